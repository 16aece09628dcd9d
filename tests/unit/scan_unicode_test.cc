// The input pass on UTF-8 and GB 18030 text: the intermediate bytes of each
// kind of character, the counts and the messages, by every kernel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings.h"
#include "run/run.h"
#include "support/streams.h"
#include "text/text.h"

namespace {

// Scans short texts held in memory and compares what ScanInput writes, reports and counts with
// values worked out by hand or with a second scan. ScanAs makes each run from fresh settings; the
// counts stay in the global ccfrq until the next run, so a test has to read or copy them before it
// calls ScanAs again. In the expected bytes a GB 2312 character is its two-byte code, 0x80 leads
// one byte for the ASCII font's upper half, and 0x81 leads the two bytes of a companion code
// point. kBox is printed for what has no glyph.
const std::string kBox = "\xa1\xf5";

// The companion font of these tests draws 镕 (U+9555), 們 (U+5011) and
// Ā (U+0100).
bool SomeGlyphs(unsigned cp) { return cp == 0x9555 || cp == 0x5011 || cp == 0x0100; }

struct Scanned {
  std::string out;
  std::string err;  // between "Scanning Input ..." and " Done.\n"
};

// companion_has is a global, set for the one scan and cleared after it. With a tabwidth of 1 a TAB
// comes out as two spaces, which the TAB case below relies on.
Scanned ScanAs(InputEncoding enc, const std::string& in, bool (*has)(unsigned)) {
  ResetSettings();
  inputenc = enc;
  companion_has = has;
  pcont.tabwidth = 1;
  FILE* fin = OpenBytes(in);
  Scanned r;
  r.out = CaptureOutput(
      [fin](FILE* tempf) {
        std::string failure;
        EXPECT_TRUE(ScanInput(fin, tempf, &failure)) << failure;
      },
      &r.err);
  fclose(fin);
  companion_has = nullptr;
  const std::string open = "Scanning Input ...", close = " Done.\n";
  if (r.err.compare(0, open.size(), open) == 0 && r.err.size() >= open.size() + close.size() &&
      r.err.compare(r.err.size() - close.size(), close.size(), close) == 0) {
    r.err = r.err.substr(open.size(), r.err.size() - open.size() - close.size());
  } else {
    // The mark makes a scan without the usual opening and closing text fail even where the
    // expected message is empty.
    r.err = "?" + r.err;
  }
  return r;
}


const ScanKernel kKernels[] = {ScanKernel::kOff, ScanKernel::kScalar, ScanKernel::kVector};

class ScanUnicodeTest : public testing::Test {
 protected:
  // Runs also when an ASSERT ends a test in the middle of its kernel loop, so the next test does
  // not inherit that kernel.
  void TearDown() override {
    UseScanKernel(ScanKernel::kVector);
    companion_has = nullptr;
  }
};

TEST_F(ScanUnicodeTest, WhatEachCharacterBecomes) {
  const std::string lines = "some ASCII text, longer than sixteen bytes\n" +
                            std::string(40, 'x') + "\n";
  const struct {
    const char* name;
    std::string in;
    bool companion;  // SomeGlyphs, else no companion at all
    // The companion case gives its length, 10, because U+0100 ends in a zero byte that would
    // otherwise end the string.
    std::string out;
    std::string err;
  } cases[] = {
      {"GB 2312 letters", "中é·—\n", false, "\xd6\xd0\xa8\xa6\xa1\xa4\xa1\xaa\n", ""},
      {"Latin-1 in the ASCII font", "na\xc3\xafve\xc2\xa0\xc2\xa9", false,
       "na\x80\xef" "ve\x80\xa0\x80\xa9", ""},
      {"Courier's set beyond Latin-1", "\xe2\x80\x93\xe2\x80\xa2\xc5\x92\xef\xac\x82", false,
       "\x80\x8d\x80\x92\x80\x80\x80\x97", ""},
      {"dropped marks", "\xef\xbb\xbf" "a\xc2\xad" "b\xe2\x80\x8b\xef\xb8\x8f\xef\xbb\xbf" "c",
       false, "abc", ""},
      {"TAB and CR as in GB 2312 text", "\t中\r\n", false, "  \xd6\xd0\n", ""},
      {"companion glyphs", "镕們\xc4\x80\n", true,
       std::string("\x81\x95\x55\x81\x50\x11\x81\x01\x00\n", 10), ""},
      {"no companion", lines + "镕", false, lines + kBox,
       "U+9555 镕 at line 3 has no glyph: printed as \u25a1.\n"},
      {"not in the companion", "a\n\xe3\x90\x80\xe3\x90\x80", true, "a\n" + kBox + kBox,
       "U+3400 \xe3\x90\x80 at line 2 has no glyph: printed as \u25a1.\n"},
      {"beyond the plane", "😀", true, kBox,
       "U+1F600 😀 at line 1 has no glyph: printed as \u25a1.\n"},
      {"controls and formats by code point", "\xe2\x80\xae\xc2\x85\n\xf3\xa0\x80\x81", true,
       kBox + kBox + "\n" + kBox,
       "U+202E at line 1 has no glyph: printed as \u25a1.\n"
       "U+0085 at line 1 has no glyph: printed as \u25a1.\n"
       "U+E0001 at line 2 has no glyph: printed as \u25a1.\n"},
      {"malformed", "x\xffy\n" + lines + "\xe4\xb8", false,
       "x" + kBox + "y\n" + lines + kBox,
       "Malformed UTF-8 at line 1: printed as \u25a1.\n"
       "Malformed UTF-8 at line 4: printed as \u25a1.\n"},
  };
  for (const ScanKernel k : kKernels) {
    UseScanKernel(k);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const Scanned r = ScanAs(InputEncoding::kUTF8, c.in, c.companion ? SomeGlyphs : nullptr);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
    }
  }
}

TEST_F(ScanUnicodeTest, Counts) {
  std::string in;
  for (int i = 0; i < 300; i++) in += "镕";
  in += "們中中\xc3\xaf";
  ScanAs(InputEncoding::kUTF8, in, SomeGlyphs);
  // A count stops at 127, here after 300 occurrences. Companion glyphs are counted at kCharCount
  // plus the code point, GB 2312 characters below that by row and cell.
  EXPECT_EQ(ccfrq[kCharCount + 0x9555].freq, 127);
  EXPECT_EQ(ccfrq[kCharCount + 0x5011].freq, 1);
  EXPECT_EQ(ccfrq[(0xD6 - 0xA1) * 94 + (0xD0 - 0xA1)].freq, 2);
  EXPECT_EQ(ccfrq[kCharCount + 0xEF].freq, 0);  // the ASCII font's
  const int box = (0xA1 - 0xA1) * 94 + (0xF5 - 0xA1);
  EXPECT_EQ(ccfrq[box].freq, 0);
  // Without the companion: boxes, counted as the GB 2312 character they are.
  ScanAs(InputEncoding::kUTF8, "镕們" + in, nullptr);
  EXPECT_EQ(ccfrq[kCharCount + 0x9555].freq, 0);
  // 303 characters of this text print as the box, two in front and 301 from the text above, and
  // the count again stops at 127.
  EXPECT_EQ(ccfrq[box].freq, 127);
  ScanAs(InputEncoding::kUTF8, "😀 \xff", nullptr);
  // Each scan starts its counts from zero, or this would still be 127.
  EXPECT_EQ(ccfrq[box].freq, 2);
  // A GB 2312 text after a UTF-8 one keeps none of its counts.
  ScanAs(InputEncoding::kUTF8, in, SomeGlyphs);
  ScanAs(InputEncoding::kGB2312, "\xd6\xd0", SomeGlyphs);
  for (int i = 0; i < kGlyphCount; i++) {
    ASSERT_EQ(ccfrq[i].freq, i == (0xD6 - 0xA1) * 94 + (0xD0 - 0xA1)) << i;
  }
}

// The message lines stop at 100; the boxes after them are counted.
TEST_F(ScanUnicodeTest, HundredLines) {
  std::string in, err;
  for (unsigned cp = 0x3400; cp < 0x3400 + 105; cp++) {
    // Writes out three-byte UTF-8, which holds for U+0800 to U+FFFF: U+3400 becomes E3 90 80.
    const std::string c = {static_cast<char>(0xE0 | cp >> 12),
                           static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
                           static_cast<char>(0x80 | (cp & 0x3F))};
    in += c + "\n";
    if (cp < 0x3400 + 100) {
      char line[80];
      snprintf(line, sizeof line, "U+%04X %s at line %u has no glyph: printed as \u25a1.\n", cp,
               c.c_str(), cp - 0x3400 + 1);
      err += line;
    }
  }
  in += "\xff";
  const Scanned r = ScanAs(InputEncoding::kUTF8, in, nullptr);
  // 105 characters and one malformed byte make 106 boxes; 100 have a line of their own, and 6 are
  // left for the closing one.
  EXPECT_EQ(r.err, err + "6 more characters were printed as \u25a1.\n");
}

// GB 18030 text gives the intermediate bytes of the same text in UTF-8.
TEST_F(ScanUnicodeTest, GB18030AsUTF8) {
  // One byte short of 256 KiB, in ASCII with a line end every 61 bytes. The 镕 that follows thus
  // lies across offset 262144 in both encodings.
  std::string pad;
  while (pad.size() < 262143) pad += pad.size() % 61 == 60 ? '\n' : 'a';
  const std::string texts[] = {
      "中文，ASCII 混排。\n——·\t\r\n",
      "镕堃喆們\xc4\x80 na\xc3\xafve \xe2\x80\x93 \xc2\xa0\n",
      "\xe2\x80\xae 😀 \xe3\x90\x80\n",
      pad + "镕" + pad + "😀\n",  // cut by the ends of blocks
  };
  for (const ScanKernel k : kKernels) {
    UseScanKernel(k);
    for (const std::string& t : texts) {
      const Scanned u = ScanAs(InputEncoding::kUTF8, t, SomeGlyphs);
      const std::vector<int> ucount = [] {
        std::vector<int> v;
        for (const FreqInfo& f : ccfrq) v.push_back(f.freq);
        return v;
      }();
      const Scanned g = ScanAs(InputEncoding::kGB18030, ToGB18030(t), SomeGlyphs);
      EXPECT_TRUE(g.out == u.out) << t.substr(0, 60);
      EXPECT_EQ(g.err, u.err);
      for (int i = 0; i < kGlyphCount; i++) ASSERT_EQ(ccfrq[i].freq, ucount[i]) << i;
    }
  }
}

// Neighbouring bad bytes share one box, while a good character between them, like the b in the
// first case, makes two; both are on one line and give a single message. A lead byte followed by a
// space loses only itself, and a four-byte character cut after three bytes is one box.
TEST_F(ScanUnicodeTest, MalformedGB18030) {
  const struct {
    const char* name;
    std::string in;
    std::string out;
    std::string err;
  } cases[] = {
      {"bytes no character begins with", "a\x80" "b\xff\n", "a" + kBox + "b" + kBox + "\n",
       "Malformed GB 18030 at line 1: printed as \u25a1.\n"},
      {"a stretch is one box", "\x80\xff\x80\n", kBox + "\n",
       "Malformed GB 18030 at line 1: printed as \u25a1.\n"},
      {"the ASCII after a lead byte stays", "\n\x81 (C)", "\n" + kBox + " (C)",
       "Malformed GB 18030 at line 2: printed as \u25a1.\n"},
      {"cut by the end", "\xd6\xd0\x81\x30\x81", "\xd6\xd0" + kBox,
       "Malformed GB 18030 at line 1: printed as \u25a1.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Scanned r = ScanAs(InputEncoding::kGB18030, c.in, nullptr);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
