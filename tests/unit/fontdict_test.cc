// The font section: gathering and sorting the used characters, the font
// blocks and glyph lines, the page parameters and the aliases.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "fonts/fonts.h"
#include "run/run.h"
#include "support/document.h"
#include "support/runner.h"
#include "support/streams.h"
#include "text/text.h"

namespace {

// Gives two lowercase digits for each byte, high half first, the way the glyph lines hold a
// bitmap: 0xEE becomes ee. The loop takes bytes as unsigned char because a negative char would
// index before kDigits.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

// The text for the default page that SetUp prepares, so a changed default shows here. PW and PH
// are differences of the margins, 558 - 54 = 504 and 738 - 54 = 684. LS is 15.312 printed with two
// decimals, and AW has two spaces because its number is padded to five places.
const char kParametersAndAliases[] =
    "/LM 54.00 def\n"
    "/RM 558.00 def\n"
    "/BM 54.00 def\n"
    "/TM 738.00 def\n"
    "/PW 504.00 def\n"
    "/PH 684.00 def\n"
    "/PT 12.00 def\n"
    "/AW  6.00 def\n"
    "/LS 15.31 def\n"
    "%!\n"
    "% Useful aliases for fonts\n"
    "/Fa PT /Courier f def /fa {Fa setfont} bd\n"
    "/Fa Fa [AW Fa setfont (X) stringwidth pop div 0 0 1 0 PT .1 mul] "
    "makefont def\n"
    "/Fb PT /Courier-Bold f def\n";

class GenFontDictTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    // InitGeometry reports the margins and the character size on stderr; the text is caught and
    // dropped to keep it out of the test log.
    testing::internal::CaptureStderr();
    InitGeometry();  // the default page: PT 12, AW 6, LS 15.312
    testing::internal::GetCapturedStderr();
  }
  void TearDown() override { ResetSettings(); }  // closes the font file

  // Call it after ResetSettings: an open font file is kept and read on, so a new one is seen only
  // once the old one is closed. A 24-dot record takes 24 * 24 / 8 = 72 bytes, a 16-dot one 32.
  void UseFont(const std::string& data, int size) {
    WriteFile(dir.File("font"), data);
    cfont[0].fontname = dir.File("font");
    cfont[0].size = size;
    cfont[0].fontbyte = size * size / 8;
  }

  // For runs that must succeed: a false return fails the test but does not stop it. Returns what
  // GenFontDict wrote to the file; err gets the stderr text.
  std::string Generate(std::string* err) {
    return CaptureOutput(
        [](FILE* fout) {
          std::string failure;
          EXPECT_TRUE(GenFontDict(fout, &failure)) << failure;
        },
        err);
  }

  ScratchDir dir;
};

TEST_F(GenFontDictTest, WorkedExample) {
  // A (index 1410) three times, B (index 5) once; B's record is zeros.
  std::string font(1411 * 72, '\x5a');
  font.replace(5 * 72, 72, std::string(72, '\0'));
  // Bytes 0x00 to 0x47 in order, so that a shifted or reordered bitmap shows. The 0x5a filler of
  // the other records would betray a read from a wrong one.
  for (int k = 0; k < 72; k++) font[1410 * 72 + k] = static_cast<char>(k);
  UseFont(font, 24);
  // The higher count must win over the lower index: 1410 gets code 00 and 5 gets code 01.
  ccfrq[1410].freq = 3;
  ccfrq[5].freq = 1;

  std::string err;
  std::string out = Generate(&err);
  EXPECT_EQ(err, "Generating Font Dictionaries . Done.\n");
  EXPECT_EQ(out,
            std::string("%%BeginFont: /CCF-1\n"
                        "8 dict dup begin\n"
                        " /FontType 3 def\n"
                        " /FontMatrix Matrix24 def\n"
                        " /FontBBox BBox24 def\n"
                        " /BuildChar /BuildChar24 ld\n"
                        " /Encoding GBencoding def\n"
                        " /CharData 256 dict def\n"
                        " CharData begin\n"
                        "\t/C00 <000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f4041424344454647> d\n"
                        "\t/C01 <000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000> d\n"
                        " end\n"
                        // A is B0A1 (U+554A), B is A1A6 (U+02C7).
                        " /FontInfo 1 dict dup begin\n"
                        "  /GlyphNames2Unicode 2 dict dup begin\n"
                        "\t/C00 16#554A def\n"
                        "\t/C01 16#02C7 def\n"
                        "  end def\n"
                        " end def\n"
                        "end\n"
                        "/CCF-1 exch definefont pop\n"
                        "%%EndFont\n") +
                kParametersAndAliases +
                "/F1 PT /CCF-1 f def /f1 {F1 setfont} bd\n"
                "%!\n");
  EXPECT_EQ(cchar[1410].psfont, 1);
  EXPECT_EQ(cchar[1410].code, 0x00);
  EXPECT_EQ(cchar[5].psfont, 1);
  EXPECT_EQ(cchar[5].code, 0x01);
  // psfont counts fonts from 1, leaving 0 for a character not placed; in tcont it is the number of
  // the last font made, hence also how many there are.
  EXPECT_EQ(tcont.psfont, 1);
}

TEST_F(GenFontDictTest, NoChineseNeedsNoFontFile) {
  // The missing file does not matter here, because without used characters no bitmap is fetched.
  cfont[0].fontname = dir.File("absent");
  std::string err;
  EXPECT_EQ(Generate(&err), std::string(kParametersAndAliases) + "%!\n");
  // No font, no dot: the space before the dots and the one before Done stand side by side.
  EXPECT_EQ(err, "Generating Font Dictionaries  Done.\n");
  EXPECT_EQ(tcont.psfont, 0);
}

// A font file that cannot be opened stops the section at once: its message
// comes back to be printed where the progress stopped.
TEST_F(GenFontDictTest, MissingFontFileStopsAtOnce) {
  cfont[0].fontname = dir.File("absent");
  ccfrq[1410].freq = 3;
  std::string failure;
  bool ok = true;
  std::string err;
  // Called directly, since Generate expects success. ok starts as true so that the false must come
  // from GenFontDict. Neither a dot nor Done nor the message may reach stderr; the message is
  // handed back in failure.
  CaptureOutput([&](FILE* fout) { ok = GenFontDict(fout, &failure); }, &err);
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "Generating Font Dictionaries ");
  EXPECT_EQ(failure,
            "Cannot open font file " + dir.File("absent") + ", Quit.\n");
}

// A file of more than 8836 records of the chosen size holds records of
// another size (a 24-dot file read with -b 16): refused when the first
// character opens it. A full file or a shorter one is taken.
TEST_F(GenFontDictTest, FontFileOfAnotherSizeIsRefused) {
  const struct {
    int size;     // the dot size chosen
    long bytes;   // the file's size
    bool taken;
  } cases[] = {
      {16, 8836L * 32, true},      {16, 8836L * 32 + 1, false},
      {16, 8836L * 72, false},     {24, 8836L * 72, true},
      {24, 8836L * 72 + 1, false}, {24, 1411L * 72, true},
      {16, 1411L * 32, true},
  };
  for (const auto& c : cases) {
    SetUp();
    UseFont(std::string(static_cast<size_t>(c.bytes), '\x5a'), c.size);
    ccfrq[1410].freq = 1;
    std::string failure;
    bool ok = false;
    std::string err;
    CaptureOutput([&](FILE* fout) { ok = GenFontDict(fout, &failure); }, &err);
    EXPECT_EQ(ok, c.taken) << c.size << " " << c.bytes;
    if (c.taken) {
      EXPECT_EQ(err, "Generating Font Dictionaries . Done.\n");
    } else {
      EXPECT_EQ(err, "Generating Font Dictionaries ");
      EXPECT_EQ(failure, "Font file " + dir.File("font") + " is not a " +
                             std::to_string(c.size) +
                             "-dot font file, Quit.\n");
    }
    TearDown();
  }
}

// The Unicode value of the character with the index under GB 18030, as
// the system's converter gives it.
unsigned GbToUnicode(int index) {
  // UTF-32BE yields four bytes, high byte first and with no byte order mark, so the value can be
  // put together the same way on every host.
  iconv_t cd = iconv_open("UTF-32BE", "GB18030");
  // Without the converter 0 comes back, and the comparison of the map lines then fails on 16#0000.
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  // 94 characters a row, row and cell both counted from 0xA1: 1410 is 15 * 94 + 0, giving B0 A1.
  char gb[2] = {static_cast<char>(0xA1 + index / 94),
                static_cast<char>(0xA1 + index % 94)};
  unsigned char u[4] = {0, 0, 0, 0};
  char* in = gb;
  char* out = reinterpret_cast<char*>(u);
  size_t inleft = 2, outleft = 4;
  iconv(cd, &in, &inleft, &out, &outleft);
  iconv_close(cd);
  // Widened to unsigned before the shift, as a byte shifted by 24 as an int could reach the sign
  // bit.
  return unsigned{u[0]} << 24 | unsigned{u[1]} << 16 | unsigned{u[2]} << 8 |
         u[3];
}

// The font section for a set of used characters, rebuilt from the codes
// that cchar was given and checked against the output and the counts.
void CheckFontSection(const std::string& out, const std::string& err,
                      int used, int size, const FreqInfo* counts) {
  // Rounded up: 256 characters need one font, 257 need two.
  int fonts = (used + 255) / 256;
  EXPECT_EQ(tcont.psfont, fonts);
  EXPECT_EQ(err, "Generating Font Dictionaries " + std::string(fonts, '.') +
                     " Done.\n");

  std::map<std::pair<int, int>, int> placed;  // (font, code) -> index
  for (int i = 0; i < kCharCount; i++) {
    bool is_used = counts[i].freq > 0;
    // Checked in both directions, so an unused character that was placed fails as well as a used
    // one left out.
    ASSERT_EQ(cchar[i].psfont > 0, is_used) << i;
    if (is_used) {
      auto key = std::make_pair(int{cchar[i].psfont}, int{cchar[i].code});
      // emplace reports false for a key already present, which catches two characters given the
      // same font and code.
      ASSERT_TRUE(placed.emplace(key, i).second)
          << "two characters on font " << cchar[i].psfont << " code "
          << int(cchar[i].code);
    }
  }
  ASSERT_EQ(static_cast<int>(placed.size()), used);

  std::string expected;
  // No int8_t count exceeds 127, so the first character passes; after that the limit carries on
  // from one font to the next.
  int last_freq = 127;
  int n = 0;
  for (int f = 1; f <= fonts; f++) {
    char buf[256];
    snprintf(buf, sizeof buf,
             "%%%%BeginFont: /CCF-%d\n8 dict dup begin\n /FontType 3 def\n"
             " /FontMatrix Matrix%d def\n /FontBBox BBox%d def\n"
             " /BuildChar /BuildChar%d ld\n",
             f, size, size, size);
    expected += buf;
    expected += " /Encoding GBencoding def\n"
                " /CharData 256 dict def\n CharData begin\n";
    std::string map;
    int glyphs = 0;
    // n runs on over all fonts while code starts anew in each, so the last font can stop early:
    // with 257 used, font 2 has code 00 alone and glyphs is 1. A gap in the codes fails at the
    // lookup.
    for (int code = 0; code < 256 && n < used; code++, n++, glyphs++) {
      auto it = placed.find({f, code});
      ASSERT_NE(it, placed.end()) << "font " << f << " code " << code;
      // Characters with equal counts may come in either order, so the index is taken from what
      // cchar says rather than predicted.
      int index = it->second;
      // Codes are given out by descending count.
      EXPECT_LE(counts[index].freq, last_freq) << index;
      last_freq = counts[index].freq;
      snprintf(buf, sizeof buf, "\t/C%02x <", code);
      expected += buf + Hex(FixtureRecord(index, size)) + "> d\n";
      snprintf(buf, sizeof buf, "\t/C%02x 16#%04X def\n", code,
               GbToUnicode(index));
      // Collected apart because the map follows the closed CharData, and its dictionary size is
      // known only when the glyphs of the font are counted.
      map += buf;
    }
    snprintf(buf, sizeof buf,
             " end\n /FontInfo 1 dict dup begin\n"
             "  /GlyphNames2Unicode %d dict dup begin\n",
             glyphs);
    expected += buf + map + "  end def\n end def\n";
    snprintf(buf, sizeof buf,
             "end\n/CCF-%d exch definefont pop\n%%%%EndFont\n", f);
    expected += buf;
  }
  expected += kParametersAndAliases;
  for (int f = 1; f <= fonts; f++) {
    expected += "/F" + std::to_string(f) + " PT /CCF-" + std::to_string(f) +
                " f def /f" + std::to_string(f) + " {F" + std::to_string(f) +
                " setfont} bd\n";
  }
  expected += "%!\n";
  EXPECT_EQ(out, expected);
}

TEST_F(GenFontDictTest, FontsOf256Characters) {
  // A font exactly filled, one character over, the same with 16 dots, and the whole table: 8836 =
  // 34 * 256 + 132, so font 35 ends on code 131, which is 0x83.
  struct Case {
    int used;
    int size;
    int last_code;  // of the last font
  } cases[] = {{256, 24, 0xff}, {257, 24, 0x00}, {257, 16, 0x00},
               {kCharCount, 24, 0x83}};
  for (const Case& c : cases) {
    ResetSettings();
    testing::internal::CaptureStderr();
    InitGeometry();
    testing::internal::GetCapturedStderr();
    std::string font;
    for (int r = 0; r < kRecordCount; r++) font += FixtureRecord(r, c.size);
    UseFont(font, c.size);
    // Used characters spread over the table, with counts in no order and
    // many of them equal.
    int step = kCharCount / c.used;
    // For 257 characters step is 34 and the last index 256 * 34 = 8704, still inside the table.
    for (int k = 0; k < c.used; k++) {
      // The count stays within 1 to 127, so no character drops out as unused and int8_t can hold
      // it; k = 0, 1 and 4 give 1, 38 and 22.
      ccfrq[k * step].freq = static_cast<int8_t>(1 + (k * 37) % 127);
    }
    FreqInfo counts[kCharCount];
    // Copied before Generate runs, so that the check does not depend on what GenFontDict does to
    // ccfrq.
    for (int i = 0; i < kCharCount; i++) counts[i] = ccfrq[i];

    std::string err;
    std::string out = Generate(&err);
    SCOPED_TRACE(testing::Message()
                 << c.used << " characters, " << c.size << " dots");
    CheckFontSection(out, err, c.used, c.size, counts);
    int last_font = (c.used + 255) / 256;
    // The highest code on the last font is searched for; -1 remains if nothing was placed there.
    int last_code = -1;
    for (const CCharInfo& ci : cchar) {
      if (ci.psfont == last_font && ci.code > last_code) last_code = ci.code;
    }
    EXPECT_EQ(last_code, c.last_code);
  }
}

// Unicode values as UTF-8 text has them (GB 18030's mapping, not the
// GB2312 table's U+30FB and U+2015 at A1A4 and A1AA).
TEST_F(GenFontDictTest, UnicodeMapValues) {
  // index is row * 94 + cell, both from 0: D6D0 is row 53, cell 47, so 53 * 94 + 47 = 5029.
  static const struct {
    int index;
    const char* line;
  } cases[] = {
      {0, "16#3000"},     // A1A1 ideographic space
      {3, "16#00B7"},     // A1A4 middle dot
      {9, "16#2014"},     // A1AA em dash
      {12, "16#2026"},    // A1AD ellipsis
      {188, "16#FF01"},   // A3A1 fullwidth !
      {1410, "16#554A"},  // B0A1 first hanzi
      {5029, "16#4E2D"},  // D6D0
      {8177, "16#9F44"},  // F7FE last hanzi
  };
  std::string font;
  for (int r = 0; r < kRecordCount; r++) font += FixtureRecord(r, 16);
  UseFont(font, 16);
  // Counts that put the cases on codes 00, 01, ... in table order.
  int8_t freq = 127;
  // 127 down to 120, all different, so that the sort meets no ties and each code equals the
  // position in cases.
  for (const auto& c : cases) ccfrq[c.index].freq = freq--;
  std::string err;
  std::string out = Generate(&err);
  std::string want = "  /GlyphNames2Unicode 8 dict dup begin\n";
  for (size_t code = 0; code < sizeof cases / sizeof cases[0]; code++) {
    char buf[64];
    snprintf(buf, sizeof buf, "\t/C%02zx %s def\n", code, cases[code].line);
    want += buf;
    // Each line is looked for alone first, to name the wrong character; the block below then
    // proves the order and that nothing stands in between.
    EXPECT_NE(out.find(buf), std::string::npos) << cases[code].index;
  }
  want += "  end def\n end def\nend\n";
  EXPECT_NE(out.find(want), std::string::npos) << out;
}

// The companion's characters go into the fonts after GB 2312's of the
// same count, by code point, with their code points in the map; the ASCII
// font gets its upper half's names where the text uses it, before Fa and
// Fb are made from it.
TEST_F(GenFontDictTest, CompanionCharactersAndTheUpperHalf) {
  std::string font;
  for (int r = 0; r < kRecordCount; r++) font += FixtureRecord(r, 16);
  UseFont(font, 16);
  std::string companion(32u << 16, '\0');
  for (unsigned cp : {0x00E9u, 0x9555u}) companion.replace(cp * 32, 32, FixtureRecord(cp % 8836, 16));
  WriteFile(dir.File("fontu"), companion);
  FillCompanionTables();  // as the input pass does for a text read by Unicode
  ccfrq[kCharCount + 0x9555].freq = 2;
  ccfrq[kCharCount + 0x00E9].freq = 2;
  ccfrq[1410].freq = 2;
  ccfrq[5029].freq = 3;
  std::string err;
  std::string out = Generate(&err);
  EXPECT_EQ(err, "Generating Font Dictionaries . Done.\n");
  EXPECT_NE(out.find("\t/C00 16#4E2D def\n\t/C01 16#554A def\n"
                     "\t/C02 16#00E9 def\n\t/C03 16#9555 def\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("\t/C03 <" + Hex(FixtureRecord(0x9555 % 8836, 16)) + "> d\n"),
            std::string::npos);
  EXPECT_EQ(cchar[kCharCount + 0x9555].psfont, 1);
  EXPECT_EQ(cchar[kCharCount + 0x9555].code, 3);
  EXPECT_EQ(out.find("ASCIIencoding"), std::string::npos) << "no upper half used";

  ResetSettings();
  UseFont(font, 16);
  upperused = true;
  out = Generate(&err);
  const size_t names = out.find("ASCIIencoding 128 [\n/OE /oe /Scaron");
  ASSERT_NE(names, std::string::npos) << out;
  EXPECT_NE(out.find("/udieresis /yacute /thorn /ydieresis\n] putinterval\n", names),
            std::string::npos);
  EXPECT_LT(names, out.find("/Fa PT /Courier f def"));
}

TEST_F(GenFontDictTest, AddFontEntrySkipsBadAndPlacedIndexes) {
  UseFont(FixtureRecord(0, 24) + FixtureRecord(1, 24), 24);
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  testing::internal::CaptureStderr();
  std::string failure;
  EXPECT_TRUE(AddFontEntry(1, out, &failure));
  fflush(out);
  size_t after_first = len;
  EXPECT_TRUE(AddFontEntry(1, out, &failure));
  EXPECT_TRUE(AddFontEntry(-1, out, &failure));
  EXPECT_TRUE(AddFontEntry(kGlyphCount, out, &failure));
  std::string err = testing::internal::GetCapturedStderr();
  fclose(out);
  std::string s(buf, len);
  free(buf);
  EXPECT_EQ(len, after_first);
  EXPECT_EQ(err, ".");
  EXPECT_EQ(cchar[1].psfont, 1);
  EXPECT_EQ(cchar[1].code, 0);
  EXPECT_EQ(tcont.code, 0);
  EXPECT_NE(s.find("\t/C00 <" + Hex(FixtureRecord(1, 24)) + "> d\n"),
            std::string::npos);
}

// Most used first; equal counts by index, so that the companion's
// characters come after GB 2312's, by code point.
TEST(FreqCompare, DescendingCountThenIndex) {
  FreqInfo a{1, 5}, b{2, 127}, c{kCharCount + 0x9555, 5};
  EXPECT_LT(FreqCompare(&b, &a), 0);
  EXPECT_GT(FreqCompare(&a, &b), 0);
  EXPECT_LT(FreqCompare(&a, &c), 0);
  EXPECT_GT(FreqCompare(&c, &a), 0);
  EXPECT_EQ(FreqCompare(&c, &c), 0);
}

}  // namespace
