// Runs the built tessaryn-mkfont on small .hex fonts written by the tests.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/runner.h"

namespace {

// GB 2312 has 94 rows of 94 cells, and 94 * 94 = 8836. At 32 bytes for a 16-dot record a whole
// file is 282752 bytes.
constexpr size_t kRecords = 8836;

// Both bytes run from 0xA1 to 0xFE. D6D0 gives (0xD6 - 0xA1) * 94 + (0xD0 - 0xA1) = 53 * 94 + 47 =
// 5029. Nothing checks the range, so a smaller byte would land on another character's record or on
// a negative index.
int Index(int row_byte, int cell_byte) {
  return (row_byte - 0xA1) * 94 + (cell_byte - 0xA1);
}

RunResult Mkfont(const std::vector<std::string>& args) {
  RunSpec spec;
  spec.args.push_back(MKFONT_BIN);
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  return RunProgram(spec);
}

// One .hex line from 16 rows of 8 or 16 dots.
std::string HexLine(const char* code, const std::vector<unsigned>& rows,
                    int width) {
  // No line end is added. The callers join the lines themselves, which lets MainHex() leave its
  // last line unterminated.
  std::string line = std::string(code) + ":";
  char buf[8];
  for (unsigned r : rows) {
    // The format pads but does not cut: a row above 0xFF at width 8 would print extra digits and
    // spoil the line. Sixteen rows make 32 or 64 digits.
    std::snprintf(buf, sizeof buf, width == 8 ? "%02X" : "%04X", r);
    line += buf;
  }
  return line;
}

// 中: a diagonal and the right-hand column, so every byte is distinct.
std::vector<unsigned> ZhongRows() {
  std::vector<unsigned> rows;
  // Row 0 is 0x8001. In row 15 the diagonal meets the right-hand column, so that row has the
  // single dot 0x0001.
  for (int y = 0; y < 16; ++y) rows.push_back((0x8000u >> y) | 1u);
  return rows;
}

// Greek capital alpha, 8 dots wide: a frame of two columns.
std::vector<unsigned> AlphaRows(unsigned bits) {
  std::vector<unsigned> rows(16, 0);
  // Rows 0, 1, 14 and 15 stay blank. The tests also pass bits shifted left by 4, which gives the
  // same glyph centred in a 16-dot row.
  for (int y = 2; y < 14; ++y) rows[y] = bits;
  return rows;
}

// A quote mark: three dots on rows 1 and 2 starting at column x.
std::vector<unsigned> QuoteRows(int x) {
  std::vector<unsigned> rows(16, 0);
  // x may go up to 13: 0xE000 >> 13 is 0x0007, the last three columns. A larger x would push dots
  // out of the row.
  rows[1] = rows[2] = 0xE000u >> x;
  return rows;
}

// Four of the five characters belong to GB 2312, which is where the expected counts of 4 found and
// 7441 missing come from. Text appended to this must begin with a line end, or it joins the last
// glyph line.
std::string MainHex() {
  return HexLine("0041", AlphaRows(0xFF), 8) + "\n" +  // not GB 2312: unused
         HexLine("0391", AlphaRows(0x81), 8) + "\n" +
         HexLine("201C", QuoteRows(4), 16) + "\n" +
         HexLine("201D", QuoteRows(9), 16) + "\n" +
         HexLine("4E2D", ZhongRows(), 16);  // last line without a line end
}

std::string Record(const std::string& file, int index) {
  // substr throws when the offset lies past the end, so the tests assert the size of the file
  // before they take records from it.
  return file.substr(static_cast<size_t>(index) * 32, 32);
}

// The record expected from 16 rows of 16 dots.
std::string Rows16(const std::vector<unsigned>& rows) {
  std::string rec;
  for (unsigned r : rows) {
    // The high byte comes first, so the leftmost dot of a row is the top bit of its first byte.
    rec += static_cast<char>(r >> 8);
    rec += static_cast<char>(r & 0xFF);
  }
  return rec;
}

// A hollow box from dot 2 to dot 13, as rows of 16 dots.
std::vector<unsigned> BoxRows() {
  std::vector<unsigned> rows(16, 0);
  // 0x2004 sets dots 2 and 13 counted from the left, the two uprights. Rows 2 and 13 are then
  // overwritten with 0x3FFC, which fills dots 2 to 13.
  for (int y = 2; y <= 13; ++y) rows[y] = 0x2004;
  rows[2] = rows[13] = 0x3FFC;
  return rows;
}

// Checks chosen records one by one, then classifies all 8836, so that a glyph written to a wrong
// place shows up even where no single check looks.
TEST(MkfontHex, PlacesEveryCharacterBlanksTheMissingBoxesTheUndefined) {
  ScratchDir dir;
  WriteFile(dir.File("f.hex"), MainHex());
  RunResult r = Mkfont({dir.File("f.hex"), dir.File("out.16")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string font = ReadFile(dir.File("out.16"));
  ASSERT_EQ(font.size(), kRecords * 32);

  EXPECT_EQ(Record(font, Index(0xD6, 0xD0)), Rows16(ZhongRows()));
  // 8 dots wide: centred, columns 4 to 11.
  std::vector<unsigned> alpha = AlphaRows(0x81u << 4);
  EXPECT_EQ(Record(font, Index(0xA6, 0xA1)), Rows16(alpha));
  // The input has this mark at column 4. Finding it at column 13 shows that the program moved it
  // instead of copying the cell.
  EXPECT_EQ(Record(font, Index(0xA1, 0xB0)),
            Rows16(QuoteRows(13)));  // “ flush right
  EXPECT_EQ(Record(font, Index(0xA1, 0xB1)),
            Rows16(QuoteRows(0)));  // ” flush left

  // A blank record means that the character exists but the font lacks it; a box means that GB 2312
  // has no character there. The length must be given with '\0', as a plain literal would end at
  // the first null.
  std::string blank(32, '\0'), box = Rows16(BoxRows());
  EXPECT_EQ(Record(font, Index(0xB0, 0xA1)), blank);  // not in the font
  EXPECT_EQ(Record(font, Index(0xAA, 0xA1)), box);    // row 10: no character
  EXPECT_EQ(Record(font, Index(0xA2, 0xA1)), box);    // A2A1: none either
  EXPECT_EQ(Record(font, Index(0xD7, 0xFA)), box);  // after the last of row 55
  size_t inked = 0, boxes = 0;
  for (size_t k = 0; k < kRecords; ++k) {
    std::string rec = Record(font, static_cast<int>(k));
    // Each comparison adds 0 or 1. Blank records are counted in neither sum.
    inked += rec != blank && rec != box;
    boxes += rec == box;
  }
  EXPECT_EQ(inked, 4u);
  // 8836 - 7445 = 1391 positions have no character.
  EXPECT_EQ(boxes, kRecords - 7445);

  // The leading line end pins the number to the start of its line; without it "14 of 7445" would
  // match too.
  EXPECT_NE(r.err.find("\n4 of 7445 GB 2312 characters found\n"),
            std::string::npos)
      << r.err;
  // 7445 - 4 = 7441. The message names the first eight missing characters in table order and then
  // breaks off with dots.
  EXPECT_NE(
      r.err.find(
          "\n7441 not found, left blank: A1A1 U+3000 A1A2 U+3001 A1A3 U+3002 "
          "A1A4 U+30FB A1A5 U+02C9 A1A6 U+02C7 A1A7 U+00A8 A1A8 U+3003 ...\n"),
      std::string::npos)
      << r.err;
  // No test glyph is larger than the cell, so nothing may be reported as cut.
  EXPECT_EQ(r.err.find("cropped"), std::string::npos) << r.err;
}

// Feeds the same text plain and compressed. The two outputs are compared with each other, so this
// test needs no knowledge of the records.
TEST(MkfontHex, GzipFileGivesTheSameFont) {
  ScratchDir dir;
  std::string hex = MainHex();
  WriteFile(dir.File("f.hex"), hex);
  gzFile gz = gzopen(dir.File("f.hex.gz").c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  gzwrite(gz, hex.data(), static_cast<unsigned>(hex.size()));
  // gzclose writes out what is still buffered and the gzip trailer, so it has to come before the
  // program reads the file.
  gzclose(gz);
  ASSERT_EQ(Mkfont({dir.File("f.hex"), dir.File("a")}).status, 0);
  RunResult r = Mkfont({dir.File("f.hex.gz"), dir.File("b")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.File("b")), ReadFile(dir.File("a")));
}

// Both fonts hold U+0391 and U+4E2D in different shapes, so each record tells which font it was
// taken from.
TEST(MkfontHex, SymbolsFontServesRowsOneToNineOnly) {
  ScratchDir dir;
  WriteFile(dir.File("main.hex"), MainHex());
  std::vector<unsigned> other(16, 0x0FF0);
  WriteFile(dir.File("sym.hex"), HexLine("0391", AlphaRows(0x18), 8) + "\n" +
                                     HexLine("4E2D", other, 16) + "\n");
  RunResult r = Mkfont({"-s", "16", "--symbols", dir.File("sym.hex"),
                        dir.File("main.hex"), dir.File("out")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string font = ReadFile(dir.File("out"));
  ASSERT_EQ(font.size(), kRecords * 32);
  // The symbols font draws 0x18, which centres to 0x0180; the main font would have given 0x0810.
  EXPECT_EQ(Record(font, Index(0xA6, 0xA1)),
            Rows16(AlphaRows(0x18u << 4)));  // symbols
  EXPECT_EQ(Record(font, Index(0xD6, 0xD0)),
            Rows16(ZhongRows()));  // row 54: main
  EXPECT_EQ(Record(font, Index(0xA1, 0xB0)),
            Rows16(QuoteRows(13)));  // only in main
  // U+0391 is counted once although both fonts have it, so the total stays 4. U+4E2D in the
  // symbols font does not count, as row 54 is not served from there.
  EXPECT_NE(r.err.find("4 of 7445 GB 2312 characters found (1 from " +
                       dir.File("sym.hex") + ")\n"),
            std::string::npos)
      << r.err;
}

// Asks for one character as UTF-8 text and one as a GB code in lower case. The records come out in
// the order of the arguments, under headings in upper case.
TEST(MkfontShow, PrintsRecordsAsArt) {
  ScratchDir dir;
  WriteFile(dir.File("f.hex"), MainHex());
  ASSERT_EQ(Mkfont({dir.File("f.hex"), dir.File("out")}).status, 0);
  RunResult r = Mkfont({"--show", dir.File("out"), "中", "a6a1"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want = "D6D0 (row 54, cell 48):\n";
  for (int y = 0; y < 16; ++y) {
    std::string row(16, '.');
    // Mirrors ZhongRows(): in row 15 both assignments hit the same dot.
    row[y] = row[15] = '#';
    want += row + "\n";
  }
  want += "A6A1 (row 6, cell 1):\n";
  for (int y = 0; y < 16; ++y) {
    // 0x81 shifted by 4 puts the two columns at dots 4 and 11.
    want += (y >= 2 && y < 14) ? "....#......#....\n" : "................\n";
  }
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, "");
}

// One record for each code point from U+0000 to U+FFFF. The code point is itself the index, so
// Index() is not used on these files.
constexpr size_t kBmpRecords = 65536;

// The main font and glyphs that the companion must leave blank although
// the font has them: a control, an unassigned code point, private use, the
// invisible U+200B and U+FEFF, a space without ink; and 們 and A, which
// GB 2312 lacks.
std::string CompanionHex() {
  // Apart from U+0020 the extra glyphs are drawn with ink. A blank record for U+0001 or U+E000
  // therefore comes from the program's choice and not from an empty glyph.
  std::vector<unsigned> full(16, 0xFF), none(16, 0), wide(16, 0xFFFF);
  return HexLine("0001", full, 8) + "\n" + HexLine("0378", full, 8) + "\n" +
         HexLine("E000", wide, 16) + "\n" + HexLine("200B", full, 8) + "\n" +
         HexLine("FEFF", wide, 16) + "\n" + HexLine("0020", none, 8) + "\n" +
         HexLine("5011", QuoteRows(5), 16) + "\n" + MainHex() + "\n";
}

// The companion differs from the GB file in that U+0041 and U+5011, which GB 2312 lacks, get
// records too.
TEST(MkfontUnicode, RecordPerCodePointBlankWhereNoPrintableGlyph) {
  ScratchDir dir;
  WriteFile(dir.File("f.hex"), CompanionHex());
  RunResult r = Mkfont({"-u", dir.File("f.hex"), dir.File("out.16u")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string font = ReadFile(dir.File("out.16u"));
  ASSERT_EQ(font.size(), kBmpRecords * 32);

  std::string blank(32, '\0');
  EXPECT_EQ(Record(font, 0x4E2D), Rows16(ZhongRows()));
  EXPECT_EQ(Record(font, 0x0391), Rows16(AlphaRows(0x81u << 4)));
  EXPECT_EQ(Record(font, 0x0041), Rows16(AlphaRows(0xFFu << 4)));
  EXPECT_EQ(Record(font, 0x5011), Rows16(QuoteRows(5)));  // not moved
  EXPECT_EQ(Record(font, 0x201C), Rows16(QuoteRows(13)));  // “ flush right
  EXPECT_EQ(Record(font, 0x201D), Rows16(QuoteRows(0)));   // ” flush left
  size_t inked = 0;
  for (size_t n = 0; n < kBmpRecords; ++n) {
    inked += Record(font, static_cast<int>(n)) != blank;
  }
  // The six are U+0041, U+0391, U+201C, U+201D, U+4E2D and U+5011.
  EXPECT_EQ(inked, 6u);  // U+0001, U+0378, U+E000, U+200B, U+FEFF and
                        // U+0020 stay blank

  // Found: the six with ink and the space.
  EXPECT_NE(r.err.find("\n7 of "), std::string::npos) << r.err;
  // The space is in the font, so it counts as found and is reported apart as a glyph without ink.
  EXPECT_NE(r.err.find(" printable BMP characters found\n"
                       "1 without ink, left blank: U+0020\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Wrote " + dir.File("out.16u") +
                       ": 65536 records of 32 bytes\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("not found"), std::string::npos) << r.err;
}

// Each character of GB 2312 has the same record in both files, the symbols
// too, whichever font they come from.
TEST(MkfontUnicode, GbCharactersMatchTheFontFile) {
  ScratchDir dir;
  WriteFile(dir.File("main.hex"), CompanionHex());
  std::vector<unsigned> other(16, 0x0FF0);
  WriteFile(dir.File("sym.hex"), HexLine("0391", AlphaRows(0x18), 8) + "\n" +
                                     HexLine("4E2D", other, 16) + "\n" +
                                     HexLine("5011", other, 16) + "\n");
  // The second round overwrites the output files of the first, so each round reads them back
  // before the next begins.
  for (bool symbols : {false, true}) {
    std::vector<std::string> args = {"-s", "16"};
    if (symbols) args.insert(args.end(), {"--symbols", dir.File("sym.hex")});
    args.push_back(dir.File("main.hex"));
    std::vector<std::string> uargs = args;
    // Both runs share the options and INPUT. -u goes in front, and each OUTPUT is appended last,
    // because the arguments are given by position.
    uargs.insert(uargs.begin(), "-u");
    args.push_back(dir.File("gb"));
    uargs.push_back(dir.File("u"));
    RunResult r = Mkfont(args);
    ASSERT_EQ(r.status, 0) << r.err;
    r = Mkfont(uargs);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string gb = ReadFile(dir.File("gb")), u = ReadFile(dir.File("u"));
    ASSERT_EQ(gb.size(), kRecords * 32);
    ASSERT_EQ(u.size(), kBmpRecords * 32);
    // The first four are drawn by the fonts, three of them being moved or centred. U+554A is in
    // neither font, so that pair compares two blank records.
    static const struct {
      int gb;  // the GB code
      char32_t ch;
    } same[] = {{0xD6D0, 0x4E2D}, {0xA6A1, 0x0391}, {0xA1B0, 0x201C},
                {0xA1B1, 0x201D}, {0xB0A1, 0x554A}};
    for (const auto& c : same) {
      EXPECT_EQ(Record(u, static_cast<int>(c.ch)),
                Record(gb, Index(c.gb >> 8, c.gb & 0xFF)))
          << std::hex << c.gb << " symbols " << symbols;
    }
    // Only the characters of rows 1 to 9 come from the symbols font.
    EXPECT_EQ(Record(u, 0x0391),
              Rows16(AlphaRows((symbols ? 0x18u : 0x81u) << 4)));
    // The symbols font holds U+5011 as well, but GB 2312 has no place for it in rows 1 to 9, so
    // the main font must win.
    EXPECT_EQ(Record(u, 0x5011), Rows16(QuoteRows(5)));
    EXPECT_EQ(Record(u, 0x4E2D), Rows16(ZhongRows()));
  }
}

TEST(MkfontShow, PrintsCompanionRecordsByCodePoint) {
  ScratchDir dir;
  WriteFile(dir.File("f.hex"), CompanionHex());
  ASSERT_EQ(Mkfont({"-u", dir.File("f.hex"), dir.File("out")}).status, 0);
  std::string zhong = "U+4E2D:\n";
  for (int y = 0; y < 16; ++y) {
    std::string row(16, '.');
    row[y] = row[15] = '#';
    zhong += row + "\n";
  }
  std::string space = "U+0020:\n";
  for (int y = 0; y < 16; ++y) space += "................\n";
  // UTF-8 text, a GB code, a code point in either case.
  RunResult r =
      Mkfont({"--show", dir.File("out"), "中 ", "d6d0", "U+4e2d", "u+20"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The first argument is two characters, 中 and a space, and yields two blocks; the other three
  // yield one each.
  EXPECT_EQ(r.out, zhong + space + zhong + zhong + space);
  EXPECT_EQ(r.err, "");

  struct Case {
    const char* arg;
    const char* says;
  } cases[] = {
      {"U+1F600", "U+1F600 lies beyond U+FFFF"},
      {"\xF0\x9F\x98\x80", "U+1F600 lies beyond U+FFFF"},
      {"U+", "U+ is not a code point"},
      {"U+12G", "U+12G is not a code point"},
      {"U+1234567", "U+1234567 is not a code point"},
      {"aaa1", "aaa1 holds no GB 2312 character"},
      {"a0a1", "a0a1 is not a GB code"},
      {"\xFF", "is not UTF-8 text"},
  };
  for (const Case& c : cases) {
    // Each bad argument gets a run of its own, so one refusal cannot hide another.
    r = Mkfont({"--show", dir.File("out"), c.arg});
    EXPECT_EQ(r.status, 1) << c.arg;
    EXPECT_EQ(r.out, "") << c.arg;
    // rfind from position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(r.err.rfind("tessaryn-mkfont: ", 0), 0u) << c.arg << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.arg << ": " << r.err;
    // The first line end must be the last character. Empty text would pass here, since both sides
    // become npos; the prefix check above catches that.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.arg << ": " << r.err;
  }
}

// Asked-for help is a success: status 0 and nothing on standard error, unlike the refusals, which
// use status 1.
TEST(MkfontUsage, HelpGoesToStandardOutput) {
  RunResult r = Mkfont({"-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: tessaryn-mkfont [-u] [-s 16|24] [-i INDEX] "
                        "[--symbols FONT[:INDEX]]\n"
                        "                       INPUT OUTPUT\n",
                        0),
            0u)
      << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(MkfontRefuses, BadInputWithOneLineAndStatusOne) {
  ScratchDir dir;
  WriteFile(dir.File("good.hex"), MainHex());
  WriteFile(dir.File("junk.ttf"), std::string(600, 'x'));
  WriteFile(dir.File("junk.hex"), MainHex() + "\nthis is no glyph\n");
  WriteFile(dir.File("short.hex"),
            HexLine("4E2D", std::vector<unsigned>(12, 0xFFFF), 16) + "\n");
  // U+0041 is a valid glyph, but GB 2312 lacks it, so the font would yield no character at all.
  WriteFile(dir.File("latin.hex"), HexLine("0041", AlphaRows(0x81), 8) + "\n");
  WriteFile(dir.File("small.font"), std::string(1000, '\0'));
  // U+0001 is a control and U+FFFF a noncharacter, so even -u finds nothing to print.
  WriteFile(dir.File("control.hex"),
            HexLine("0001", AlphaRows(0x81), 8) + "\n" +
                HexLine("FFFF", AlphaRows(0x81), 8) + "\n");
  struct Case {
    std::vector<std::string> args;
    std::string says;  // part of the line
  } cases[] = {
      {{dir.File("none.ttf"), "OUT"},
       "cannot open " + dir.File("none.ttf") + ": No such file"},
      {{dir.File("none.hex"), "OUT"},
       "cannot open " + dir.File("none.hex") + ": No such file"},
      {{dir.File("junk.ttf"), "OUT"}, "not a font file that FreeType can read"},
      {{dir.File("junk.hex"), "OUT"}, "junk.hex line 6: not a .hex glyph line"},
      {{dir.File("short.hex"), "OUT"}, "line 1: glyph is not 16 dots high"},
      {{dir.File("latin.hex"), "OUT"}, "has none of the GB 2312 characters"},
      {{"-u", dir.File("control.hex"), "OUT"},
       "has none of the printable BMP characters"},
      {{"-u", "-s", "24", dir.File("good.hex"), "OUT"},
       "a .hex font has 16-dot glyphs; use -s 16"},
      {{"-s", "24", dir.File("good.hex"), "OUT"},
       "a .hex font has 16-dot glyphs; use -s 16"},
      {{"--symbols", dir.File("junk.ttf") + ":1", dir.File("good.hex"), "OUT"},
       "not a font file that FreeType can read"},
      {{"-s", "20", dir.File("good.hex"), "OUT"},
       "size must be 16 or 24, not \"20\""},
      {{"-i", "x", dir.File("good.hex"), "OUT"}, "face index must be a number"},
      {{"-q", dir.File("good.hex"), "OUT"}, "unknown option -q"},
      {{dir.File("good.hex")}, "needs INPUT and OUTPUT"},
      {{dir.File("good.hex"), dir.File("no/such/dir/out")}, "cannot create "},
      {{"--show", dir.File("small.font"), "d6d0"},
       "is not a font file of 8836 records"},
  };
  for (Case& c : cases) {
    for (std::string& a : c.args) {
      // "OUT" stands for a path in the scratch directory. The case is changed in place, which is
      // why the loop takes a non-const reference.
      if (a == "OUT") a = dir.File("out");
    }
    RunResult r = Mkfont(c.args);
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err.rfind("tessaryn-mkfont: ", 0), 0u) << name << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << name << ": " << r.err;
    // One line: the message alone, nothing before it.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << name << ": " << r.err;
    // A refused run must leave no output behind. The cases share one directory, so a file left by
    // one would make the later ones fail too.
    EXPECT_FALSE(FileExists(dir.File("out"))) << name;
  }
}

}  // namespace
