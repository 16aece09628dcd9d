// The input pass on any text. By the scalar decoder alone and with the
// window kernel, its windows classified either way, it must write, count
// and say the same, byte for byte. As
// GB 2312 it must write and count what the pass character by character
// does; as UTF-8 its intermediate text must be of the same form, each box
// said on standard error no more than the rules allow.
//
// Data: one byte (bits 0..2 the TAB width 0..7, bit 3 UTF-8), then the
// text.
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
Result Scan(const uint8_t* data, size_t size, int tabwidth, bool utf8) {
  ResetCore();
  pcont.tabwidth = tabwidth;
  utf8in = utf8;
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
// CR, and GB 2312 pairs, each counted.
void CheckForm(const Result& r) {
  std::vector<int> uses(kCharCount);
  const std::string& s = r.out;
  for (size_t i = 0; i < s.size(); i++) {
    const unsigned c = static_cast<unsigned char>(s[i]);
    if (c == 9 || c == 13) Fail("byte %u at %zu", c, i);
    if (c < 0x80) continue;
    if (!IsGBByte(c) || i + 1 == s.size() ||
        !IsGBByte(static_cast<unsigned char>(s[i + 1]))) {
      Fail("byte 0x%02x at %zu is no part of a pair", c, i);
    }
    uses[(c - 0xA1) * 94 + (static_cast<unsigned char>(s[i + 1]) - 0xA1)]++;
    i++;
  }
  for (int k = 0; k < kCharCount; k++) {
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
  const bool utf8 = data[0] & 8;
  data++;
  size--;
  UseScanKernel(ScanKernel::kOff);
  const Result scalar = Scan(data, size, tabwidth, utf8);
  UseScanKernel(ScanKernel::kScalar);
  const Result twin = Scan(data, size, tabwidth, utf8);
  UseScanKernel(ScanKernel::kVector);
  const Result r = Scan(data, size, tabwidth, utf8);
  for (const Result* k : {&twin, &r}) {
    if (k->out != scalar.out) Fail("the kernel's intermediate text differs");
    if (k->err != scalar.err) Fail("the kernel's messages differ");
    if (k->freq != scalar.freq) Fail("the kernel's counts differ");
  }
  CheckForm(r);
  if (!utf8) {
    // The hint is the UTF-8 tests' business.
    const std::string hint = "The input looks like UTF-8: use -e utf-8.\n";
    Result got = r;
    if (got.err.compare(0, hint.size(), hint) == 0) got.err.erase(0, hint.size());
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
  if (lines > 101 + 1 || (lines > 1 && lines - 1 > boxes)) {
    Fail("%zu lines for %zu boxes", lines, boxes);
  }
  return 0;
}
