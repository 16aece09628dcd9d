// The input pass on any text, in every encoding. By the scalar decoder
// alone and with the kernel, its steps taken either way, it must write,
// count and say the same, byte for byte. As GB 2312 it must write and
// count what the pass character by character does; as UTF-8 or GB 18030
// its intermediate text must be of the one form, each character counted
// and each box said on standard error no more than the rules allow. The
// companion font draws every third code point.
//
// Data: one byte (bits 0..2 the TAB width 0..7; bits 5..6 the encoding: 0
// GB 2312, or UTF-8 with bit 3; 1 GB 18030; 2 and 3 auto), then the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "base/settings.h"
#include "text/text.h"

namespace {

struct Result {
  std::string out;
  std::string err;
  std::vector<int> freq;
};

FILE* OpenText(const uint8_t* data, size_t size) {
  FILE* f = tmpfile();
  if (f == nullptr) Fail("tmpfile");
  fwrite(data, 1, size, f);
  rewind(f);
  return f;
}

// Runs ScanInput with standard error into a memory stream.
bool EveryThird(unsigned cp) { return cp % 3 == 0; }

Result Scan(const uint8_t* data, size_t size, int tabwidth, InputEncoding enc) {
  ResetCore();
  pcont.tabwidth = tabwidth;
  inputenc = enc;
  companion_has = EveryThird;
  FILE* fin = OpenText(data, size);
  Result r;
  char* obuf = nullptr;
  size_t olen = 0;
  char* ebuf = nullptr;
  size_t elen = 0;
  FILE* out = open_memstream(&obuf, &olen);
  FILE* saved = stderr;
  stderr = open_memstream(&ebuf, &elen);
  std::string failure;
  const bool ok = ScanInput(fin, out, &failure);
  fclose(stderr);
  stderr = saved;
  if (!ok) Fail("ScanInput failed: %s", failure.c_str());
  fclose(out);
  fclose(fin);
  r.out.assign(obuf, olen);
  r.err.assign(ebuf, elen);
  free(obuf);
  free(ebuf);
  for (const FreqInfo& f : ccfrq) r.freq.push_back(f.freq);
  return r;
}

// The pass by the reader's characters, as the rules state it.
Result ByCharacter(const uint8_t* data, size_t size, int tabwidth) {
  Result r;
  std::vector<int> uses(kCharCount);
  r.err = "Scanning Input ...";
  size_t i = 0;
  auto pair = [&](unsigned a, unsigned b) {
    uses[(a - 0xA1) * 94 + (b - 0xA1)]++;
    r.out += static_cast<char>(a);
    r.out += static_cast<char>(b);
  };
  while (i < size) {
    const unsigned c = data[i++];
    if (IsGBByte(c)) {
      const int d = i < size ? data[i++] : -1;
      if (d >= 0 && IsGBByte(static_cast<unsigned>(d))) {
        pair(c, static_cast<unsigned>(d));
      } else {
        char line[kInvalidGBCodeMax + 1];
        snprintf(line, sizeof line, "Invalid GB code 0x%2x%2x ignored.\n", c,
                 static_cast<unsigned>(d) & 0xFFFF);
        r.err += line;
        pair(0xA1, 0xA1);
      }
    } else if ((c & 0x7F) == 9) {
      r.out.append(2 * static_cast<size_t>(tabwidth), ' ');
    } else if ((c & 0x7F) != 13) {
      r.out += static_cast<char>(c & 0x7F);
    }
  }
  r.err += " Done.\n";
  for (int u : uses) r.freq.push_back(u < 127 ? u : 127);
  return r;
}

// The form every intermediate text has: single bytes 0..0x7F but TAB and
// CR, GB 2312 pairs, and the two escapes, the characters of pairs and of
// the companion each counted.
void CheckForm(const Result& r) {
  std::vector<int> uses(kGlyphCount);
  const std::string& s = r.out;
  auto at = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
  for (size_t i = 0; i < s.size(); i++) {
    const unsigned c = at(i);
    if (c == 9 || c == 13) Fail("byte %u at %zu", c, i);
    if (c < 0x80) continue;
    if (c == kUpperEscape) {
      if (i + 1 == s.size() || at(i + 1) < 0x80) Fail("escape at %zu: no upper half", i);
      i++;
    } else if (c == kCompanionEscape) {
      if (i + 2 >= s.size()) Fail("companion escape at %zu cut", i);
      const unsigned cp = at(i + 1) << 8 | at(i + 2);
      if (!EveryThird(cp)) Fail("U+%04X from the companion, which lacks it", cp);
      uses[kCharCount + cp]++;
      i += 2;
    } else if (!IsGBByte(c) || i + 1 == s.size() || !IsGBByte(at(i + 1))) {
      Fail("byte 0x%02x at %zu is no part of a pair", c, i);
    } else {
      uses[(c - 0xA1) * 94 + (at(i + 1) - 0xA1)]++;
      i++;
    }
  }
  for (int k = 0; k < kGlyphCount; k++) {
    if (r.freq[k] != (uses[k] < 127 ? uses[k] : 127)) {
      Fail("count of index %d: %d, the text has %d", k, r.freq[k], uses[k]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceStderr();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int tabwidth = data[0] & 7;
  static const InputEncoding kBy[] = {InputEncoding::kGB2312, InputEncoding::kGB18030,
                                      InputEncoding::kAuto, InputEncoding::kAuto};
  InputEncoding enc = kBy[data[0] >> 5 & 3];
  if (enc == InputEncoding::kGB2312 && (data[0] & 8)) enc = InputEncoding::kUTF8;
  data++;
  size--;
  UseScanKernel(ScanKernel::kOff);
  const Result scalar = Scan(data, size, tabwidth, enc);
  UseScanKernel(ScanKernel::kScalar);
  const Result twin = Scan(data, size, tabwidth, enc);
  UseScanKernel(ScanKernel::kVector);
  const Result r = Scan(data, size, tabwidth, enc);
  for (const Result* k : {&twin, &r}) {
    if (k->out != scalar.out) Fail("the kernel's intermediate text differs");
    if (k->err != scalar.err) Fail("the kernel's messages differ");
    if (k->freq != scalar.freq) Fail("the kernel's counts differ");
  }
  CheckForm(r);
  const std::string as_utf8 = "Reading the input as UTF-8 (-e gb2312 reads it as GB 2312).\n";
  const bool read_utf8 = r.err.compare(0, as_utf8.size(), as_utf8) == 0;
  if (read_utf8 && enc != InputEncoding::kAuto) Fail("the choice of auto said without it");
  if (enc == InputEncoding::kGB2312 || (enc == InputEncoding::kAuto && !read_utf8)) {
    // The hint is the encoding tests' business.
    const std::string hint = "The input looks like GBK or GB 18030: use -e gb18030.\n";
    Result got = r;
    if (got.err.compare(0, hint.size(), hint) == 0) {
      if (enc != InputEncoding::kAuto) Fail("the hint without auto");
      got.err.erase(0, hint.size());
    }
    const Result want = ByCharacter(data, size, tabwidth);
    const Result& r = got;
    if (r.out != want.out) Fail("intermediate text differs");
    if (r.err != want.err) Fail("messages differ");
    return 0;
  }
  // Every line but the progress names a box, and there are no more of them
  // than boxes in the text.
  size_t boxes = 0;
  for (size_t i = 0; i + 1 < r.out.size(); i++) {
    if (r.out.compare(i, 2, "\xa1\xf5") == 0) boxes++;
  }
  size_t lines = 0;
  for (char c : r.err) lines += c == '\n';
  lines -= read_utf8;
  if (lines > 101 + 1 || (lines > 1 && lines - 1 > boxes)) {
    Fail("%zu lines for %zu boxes", lines, boxes);
  }
  return 0;
}
