// Any byte sequence, of any size, converts into a sound document: no crash,
// every line of the pages in one of the converter's own forms, every
// character of the text shown, and Ghostscript draws the trailer's count of
// pages. Text from the input never reaches the PostScript as code.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/runner.h"
#include "support/stress_run.h"

namespace {

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; i++) out += s;
  return out;
}

// A GB 2312 character by row and cell, 1..94 each.
std::string Gb(int row, int cell) {
  return {static_cast<char>(0xA0 + row), static_cast<char>(0xA0 + cell)};
}

class ConverterStress : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(GhostscriptBin().empty()) << "gs was not found at configure time";
    font24_ = fonts_.File("font.24");
    font16_ = fonts_.File("font.16");
    ASSERT_TRUE(WriteFixtureFont(font24_, 24));
    ASSERT_TRUE(WriteFixtureFont(font16_, 16));
    tab_unit_ = TabShown(font24_, 1);
    ASSERT_NE(tab_unit_, std::vector<int>{-1});
  }

  // Converts and draws every case, and checks each as a sound conversion.
  std::vector<Document> ConvertAndCheck(std::vector<Conversion>* cases,
                                        bool draw = true) {
    ScratchDir work, tmp;
    ConvertAll(cases, work.path(), tmp.path(), draw);
    EXPECT_EQ(tmp.List(), std::vector<std::string>{});
    std::vector<Document> checks;
    for (const Conversion& c : *cases) {
      int tabwidth = 2;
      for (size_t i = 0; i + 1 < c.args.size(); i++) {
        if (c.args[i] == "-t") tabwidth = std::stoi(c.args[i + 1]);
      }
      checks.push_back(ExpectSoundConversion(
          c, ExpectedShown(c.text, tab_unit_, tabwidth), draw));
    }
    return checks;
  }

  Conversion Case(const std::string& name, const std::string& text,
                  std::vector<std::string> args = {}) {
    Conversion c;
    c.name = name;
    c.text = text;
    c.args = {"-c", font24_};
    c.args.insert(c.args.end(), args.begin(), args.end());
    for (size_t i = 0; i + 1 < c.args.size(); i++) {
      if (c.args[i] == "-b") c.expect.size = std::stoi(c.args[i + 1]);
      if (c.args[i] == "-b" && c.expect.size == 16) c.args[1] = font16_;
      if (c.args[i] == "-o") c.expect.landscape = c.args[i + 1] == "landscape";
      if (c.args[i] == "-p") c.expect.pagenum = c.args[i + 1] == "yes";
    }
    return c;
  }

  ScratchDir fonts_;
  std::string font24_, font16_;
  std::vector<int> tab_unit_;
};

TEST_F(ConverterStress, EveryByteSequenceConverts) {
  std::mt19937 rng(8836);
  std::string every_byte;
  for (int round = 0; round < 300; round++) {
    std::string bytes;
    for (int b = 0; b < 256; b++) bytes += static_cast<char>(b);
    for (int i = 255; i > 0; i--) std::swap(bytes[i], bytes[rng() % (i + 1)]);
    every_byte += bytes;
  }
  std::string high;  // the bytes that never begin a GB 2312 character
  for (int b = 0x80; b <= 0xA0; b++) high += static_cast<char>(b);
  high += '\xFF';
  std::string c0;  // control bytes but the line end
  for (int b = 0; b < 0x20; b++) {
    if (b != '\n') c0 += static_cast<char>(b);
  }
  // 300 characters used 100 times, the full stop more often and the comma
  // 99 times: the two marks land in fonts 1 and 2, and a line of them
  // alternating makes one run per character, all hanging past the measure.
  std::string fillers;
  for (int i = 0; i < 300; i++) fillers += Gb(16 + i / 94, 1 + i % 94);
  std::string two_fonts = Repeat(fillers + "\n", 100) + Repeat(Gb(1, 3), 40) +
                          Repeat(Gb(1, 3) + Gb(3, 12), 99) + "\n";

  std::vector<Conversion> cases = {
      Case("NUL bytes", std::string(60000, '\0') + "\n" +
                            Repeat(std::string("a\0b\0 ", 5), 4000)),
      Case("bytes that begin no character", Repeat(high, 3000) + "\n" +
                                                std::string(50000, '\xFF')),
      Case("control bytes", Repeat(c0 + "x", 3000)),
      Case("lead bytes with invalid second bytes",
           Repeat("\xB0\x41", 20000) + Repeat("\xFE\xFF", 3000) +
               Repeat("\xA1\xA0", 3000) + Repeat("\xC4\x80 ", 3000)),
      Case("lone lead bytes before line ends",
           Repeat("ab\xC4\n", 5000) + Repeat("\xB0\n", 3000)),
      Case("a lead byte last", "text\n\xB0"),
      Case("every byte value, shuffled", every_byte),
      Case("carriage returns", Repeat("line\r\n", 3000) + "\r\r\r\n\r"),
      Case("only hanging punctuation", Repeat(Gb(1, 3), 100000) + "\n"),
      Case("marks of two fonts alternating", two_fonts),
      Case("16-dot font, invalid bytes and tabs",
           Repeat("\t\xB0\xA1\xB0\t\xFF" + Gb(1, 2), 2000), {"-b", "16", "-t", "3"}),
  };
  std::vector<Document> checks = ConvertAndCheck(&cases);
  // 100,000 marks, which hang past the measure, cut where a line would
  // pass 1.1 column widths: 46 to a line (552 points), squeezed to the
  // column.
  EXPECT_EQ(checks[8].longest_string, 46u);
  EXPECT_NE(cases[8].doc.find("\nf1 -1.04<"), std::string::npos);
  EXPECT_EQ(checks[9].fonts.size(), 2u);
  EXPECT_GE(checks[9].runs, 99 * 2);
}

TEST_F(ConverterStress, EveryGbPositionIsEmbeddedAndShown) {
  std::string text;
  std::vector<int> all;
  for (int row = 1; row <= 94; row++) {
    for (int cell = 1; cell <= 94; cell++) {
      text += Gb(row, cell);
      all.push_back(kShownChinese + (row - 1) * 94 + (cell - 1));
    }
    text += "\n";
  }
  std::vector<Conversion> cases = {Case("24 dots", text),
                                   Case("16 dots", text, {"-b", "16"})};
  std::vector<Document> checks = ConvertAndCheck(&cases);
  for (size_t i = 0; i < checks.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    const Document& check = checks[i];
    EXPECT_TRUE(ShownText(check) == all);
    EXPECT_EQ(check.fonts.size(), 35u);
    EXPECT_EQ(check.glyphs, 8836);
    ASSERT_EQ(check.fonts.size(), 35u);
    EXPECT_EQ(check.fonts[34].glyphs.size(), 132u);
    // Each glyph is the font file's record of the character it shows.
    int wrong = 0;
    for (const DocFont& font : check.fonts) {
      for (const std::string& glyph : font.glyphs) {
        int index = static_cast<unsigned char>(glyph[0]) << 8 |
                    static_cast<unsigned char>(glyph[1]);
        if (glyph != FixtureRecord(index, cases[i].expect.size)) wrong++;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(ConverterStress, HundredThousandEmptyLines) {
  const std::string text(100000, '\n');
  std::vector<Conversion> cases = {
      Case("page numbers", text), Case("no page numbers", text, {"-p", "no"}),
      Case("three columns, landscape", text, {"-n", "3", "-o", "landscape"})};
  std::vector<Document> checks = ConvertAndCheck(&cases);
  // 42 lines to a column with page numbers, 44 without.
  EXPECT_EQ(checks[0].pages.size(), 2381u);
  EXPECT_EQ(checks[1].pages.size(), 2273u);
  EXPECT_GT(checks[2].pages.size(), 0u);
  for (const Document& check : checks) EXPECT_EQ(check.line_starts, 0);
}

// A word that does not break at the measure is cut where the line would
// pass 1.1 column widths: every piece squeezed by less than a tenth.
TEST_F(ConverterStress, LongUnbrokenWordIsCut) {
  std::vector<Conversion> cases = {
      Case("a word of 100,000 letters",
           "before " + std::string(100000, 'x') + " after\n"),
      // Wide letters in a narrow landscape column: four to a line.
      Case("a word of wide letters in a narrow landscape column",
           std::string(2000, 'y') + "\n" + Gb(16, 1) + "\n",
           {"-w", "5", "-o", "landscape", "-r", "1.5"})};
  std::vector<Document> checks = ConvertAndCheck(&cases);
  // 92 letters a line (552 points), the first with "before ".
  EXPECT_EQ(checks[0].longest_string, 92u);
  EXPECT_NE(cases[0].doc.find("\nfa -0.52<6265666f726520787878"), std::string::npos);
  // The last piece, 3 letters, takes " after".
  EXPECT_EQ(checks[0].line_starts, (7 + 100000 + 91) / 92);
  EXPECT_EQ(checks[1].longest_string, 4u);
}

TEST_F(ConverterStress, ThousandsOfPages) {
  std::string lines;
  for (int i = 0; i < 42 * 3000; i++) lines += "line " + std::to_string(i) + "\n";
  std::string text;  // Chinese and ASCII mixed, wrapping often
  for (int i = 0; i < 30000; i++) {
    text += Gb(16 + i % 50, 1 + i % 94) + "word" + std::to_string(i % 97) +
            (i % 13 == 0 ? "\n" : " ");
  }
  std::vector<Conversion> cases = {
      Case("3000 pages", lines),
      Case("two landscape columns", text, {"-n", "2", "-o", "landscape"}),
      // Small characters: more than 61 lines to a column, so saves are
      // refreshed within columns.
      Case("tall columns", lines.substr(0, 400000), {"-w", "150", "-p", "no"})};
  std::vector<Document> checks = ConvertAndCheck(&cases);
  EXPECT_EQ(checks[0].pages.size(), 3000u);
  EXPECT_GT(checks[1].pages.size(), 20u);
  EXPECT_GT(checks[2].pages.size(), 10u);
  const long long tall_pages = static_cast<long long>(checks[2].pages.size());
  EXPECT_GT(static_cast<double>(checks[2].line_starts) / tall_pages, 122.0);
  EXPECT_GE(checks[2].saves, 2 * (tall_pages - 1));
}

TEST_F(ConverterStress, TextNeverBecomesCode) {
  std::string c0;
  for (int b = 0; b < 0x20; b++) {
    if (b != '\n') c0 += static_cast<char>(b);
  }
  const std::string hostile =
      ") showpage (\n"
      "(\\) quit\n"
      "\\\\\\(\\)\\n\\r\\t\\\\\n"
      "%%Page: 99 99\n"
      "%%Trailer\n"
      "%%Pages: 7 1\n"
      "%%EOF\n"
      "%!PS-Adobe-3.0\n"
      "% comment\n"
      "} bind def { /showpage {} def\n"
      "<414243> show <> [ ] << >> stop exit quit\n"
      "\x04\x0c\x7f" + c0 + "\x7f\x04\n"
      "serverdict begin 0 exitserver\n"
      "(unbalanced \\\n"
      "%%BeginFont: /CCF-1\n"
      "  %%Page: Page1 1\n"
      "a" + Gb(16, 1) + ")" + Gb(1, 3) + "(" + Gb(3, 12) + "\\" + Gb(1, 17) +
      "%\n"
      "\x0c\n";
  const std::string text = Repeat(hostile, 60) + ")" + std::string(100, '(') +
                           Repeat(") showpage quit ", 400);
  std::vector<Conversion> cases = {
      Case("defaults", text),
      Case("landscape, two columns", text, {"-o", "landscape", "-n", "2"}),
      Case("16 dots, no page numbers, wide ASCII", text,
           {"-b", "16", "-p", "no", "-r", "1.5", "-w", "20"}),
      Case("size given, three columns", text, {"-s", "5", "-n", "3", "-t", "1"})};
  std::vector<Document> checks = ConvertAndCheck(&cases);
  for (const Document& check : checks) EXPECT_GT(check.pages.size(), 1u);
}

}  // namespace
