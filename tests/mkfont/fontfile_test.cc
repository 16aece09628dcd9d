// Looks at the font files that the build made from the system's fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mkfont.h"  // also FreeType
#include "support/runner.h"

namespace {

constexpr int kRecords = 8836;

struct Ink {
  int x0 = 99, y0 = 99, x1 = -1, y1 = -1, dots = 0;
  bool blank() const { return dots == 0; }
};

// The tool run as the build runs it for a font of size dots, with more
// options first, writing path.
RunResult Rebuild(int size, const std::vector<std::string>& more, const std::string& path) {
  const std::string zenhei = TESSARYN_ZENHEI, unifont = TESSARYN_UNIFONT;
  RunSpec spec;
  spec.args = {MKFONT_BIN};
  spec.args.insert(spec.args.end(), more.begin(), more.end());
  if (size == 24) {
    spec.args.insert(spec.args.end(), {"-s", "24", "-i", "1", zenhei});
  } else {
    spec.args.insert(spec.args.end(), {"-s", "16", "--symbols", zenhei + ":2", unifont});
  }
  spec.args.push_back(path);
  return RunProgram(spec);
}

class BuiltFont : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    size_ = GetParam();
    std::string path = BuildDir() + "/cclib." + std::to_string(size_);
    if (!FileExists(path)) GTEST_SKIP() << path << " was not built";
    font_ = ReadFile(path);
  }
  int Index(int row_byte, int cell_byte) const {
    return (row_byte - 0xA1) * 94 + (cell_byte - 0xA1);
  }
  bool Dot(int index, int x, int y) const {
    unsigned char b = static_cast<unsigned char>(
        font_[static_cast<size_t>(index) * size_ * size_ / 8 + y * (size_ / 8) +
              x / 8]);
    return (b & (0x80 >> (x % 8))) != 0;
  }
  Ink InkOf(int index) const {
    Ink ink;
    for (int y = 0; y < size_; ++y) {
      for (int x = 0; x < size_; ++x) {
        if (!Dot(index, x, y)) continue;
        ink.x0 = std::min(ink.x0, x);
        ink.y0 = std::min(ink.y0, y);
        ink.x1 = std::max(ink.x1, x);
        ink.y1 = std::max(ink.y1, y);
        ++ink.dots;
      }
    }
    return ink;
  }
  int size_ = 0;
  std::string font_;
};

TEST_P(BuiltFont, HasEveryCharacterAndABoxWhereGbHasNone) {
  ASSERT_EQ(font_.size(), static_cast<size_t>(kRecords) * size_ * size_ / 8);
  std::vector<char32_t> map = GbToUnicode();
  ASSERT_EQ(map.size(), static_cast<size_t>(kRecords));
  std::vector<unsigned char> box(static_cast<size_t>(size_) * size_ / 8);
  DrawHollowBox(size_, box.data());
  std::string box_record(box.begin(), box.end());
  int inked = 0, boxes = 0;
  for (int k = 0; k < kRecords; ++k) {
    bool blank = InkOf(k).blank();
    std::string record =
        font_.substr(static_cast<size_t>(k) * box.size(), box.size());
    if (map[k] == 0) {
      EXPECT_EQ(record, box_record)
          << "row " << k / 94 + 1 << " cell " << k % 94 + 1;
      boxes += record == box_record;
    } else {
      EXPECT_NE(record, box_record)
          << "row " << k / 94 + 1 << " cell " << k % 94 + 1;
      inked += !blank;
    }
  }
  EXPECT_EQ(boxes, kRecords - 7445);
  EXPECT_EQ(inked, 7445 - 1);  // all but the ideographic space A1A1
  EXPECT_TRUE(InkOf(Index(0xA1, 0xA1)).blank());
  // Rows 10 to 15 and 88 to 94 hold no character at all.
  EXPECT_EQ(map[Index(0xAA, 0xA1)], 0u);
  EXPECT_EQ(map[Index(0xF8, 0xFE)], 0u);
}

TEST_P(BuiltFont, PunctuationSitsInItsCorner) {
  int half = size_ / 2;
  Ink stop = InkOf(Index(0xA1, 0xA3));  // 。 lower left
  EXPECT_LT(stop.x1, half);
  EXPECT_GE(stop.y0, half);
  Ink open = InkOf(Index(0xA1, 0xB8));  // 「 from the top right
  EXPECT_GE(open.x0, half - 1);
  EXPECT_LE(open.y0, 2);
  Ink close = InkOf(Index(0xA1, 0xB9));  // 」 down to the bottom left
  EXPECT_LE(close.x1, half + 1);
  EXPECT_GE(close.y1, size_ - 3);
  Ink lq = InkOf(Index(0xA1, 0xB0));  // “ flush right, high
  EXPECT_EQ(lq.x1, size_ - 1);
  EXPECT_LT(lq.y1, half);
  Ink rq = InkOf(Index(0xA1, 0xB1));  // ” flush left, high
  EXPECT_EQ(rq.x0, 0);
  EXPECT_LT(rq.y1, half);
}

TEST_P(BuiltFont, OneIsAHorizontalBar) {
  Ink one = InkOf(Index(0xD2, 0xBB));  // 一
  EXPECT_LE(one.y1 - one.y0 + 1, size_ / 8);
  EXPECT_GE(one.x1 - one.x0 + 1, size_ * 3 / 4);
  EXPECT_GT(one.y0, size_ / 4);
  EXPECT_LT(one.y1, size_ * 3 / 4);
}

// Opening marks flush right, closing ones flush left, ： ； ！ ？ in the
// left half, ・ ∶ 々 ㄖ centred and ㄧ a horizontal bar, in both sizes.
TEST_P(BuiltFont, PunctuationPlacedByItsKind) {
  static const struct {
    int open, close;
  } pairs[] = {{0xA1AE, 0xA1AF}, {0xA1B0, 0xA1B1}, {0xA1B2, 0xA1B3},
               {0xA1B4, 0xA1B5}, {0xA1B6, 0xA1B7}, {0xA1B8, 0xA1B9},
               {0xA1BA, 0xA1BB}, {0xA1BC, 0xA1BD}, {0xA1BE, 0xA1BF},
               {0xA3A8, 0xA3A9}, {0xA3DB, 0xA3DD}, {0xA3FB, 0xA3FD}};
  auto at = [this](int code) { return InkOf(Index(code >> 8, code & 0xFF)); };
  for (const auto& p : pairs) {
    EXPECT_EQ(at(p.open).x1, size_ - 1) << std::hex << p.open;
    EXPECT_GE(at(p.open).x0, size_ / 2) << std::hex << p.open;
    EXPECT_EQ(at(p.close).x0, 0) << std::hex << p.close;
    EXPECT_LT(at(p.close).x1, size_ / 2) << std::hex << p.close;
  }
  // The mean x of the ink, in 24ths of the cell: 11 to 12.5 when centred.
  for (int code : {0xA3BA, 0xA3BB, 0xA3A1, 0xA3BF}) {
    int k = Index(code >> 8, code & 0xFF);
    double sum = 0;
    int dots = 0;
    for (int y = 0; y < size_; ++y) {
      for (int x = 0; x < size_; ++x) {
        if (!Dot(k, x, y)) continue;
        sum += x;
        ++dots;
      }
    }
    ASSERT_GT(dots, 0) << std::hex << code;
    EXPECT_LT(sum / dots * 24 / size_, 9.5) << std::hex << code;
    EXPECT_LT(at(code).x1, size_ / 2) << std::hex << code;
  }
  for (int code : {0xA1A4, 0xA1C3, 0xA1A9, 0xA8D6}) {
    Ink ink = at(code);
    EXPECT_LE(std::abs(ink.x0 - (size_ - 1 - ink.x1)), 1) << std::hex << code;
  }
  Ink bar = at(0xA8E7);  // ㄧ
  EXPECT_GE(bar.x1 - bar.x0 + 1, size_ / 2);
  EXPECT_LE(bar.y1 - bar.y0 + 1, size_ / 8);
  EXPECT_LE(std::abs(bar.x0 - (size_ - 1 - bar.x1)), 1);
}

// The build's own run of the tool, again: it crops no glyph, and the file
// the tests look at is the one it writes.
TEST_P(BuiltFont, RebuiltWithoutCroppingAnyGlyph) {
  ScratchDir dir;
  RunResult r = Rebuild(size_, {}, dir.File("font"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("cropped"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("not found"), std::string::npos) << r.err;
  EXPECT_TRUE(ReadFile(dir.File("font")) == font_);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BuiltFont, ::testing::Values(24, 16),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return "cclib" + std::to_string(i.param);
                         });

// The Unicode companions cclib.24u and cclib.16u beside their font files.
class BuiltCompanion : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    size_ = GetParam();
    bytes_ = static_cast<size_t>(size_) * size_ / 8;
    std::string path = BuildDir() + "/cclib." + std::to_string(size_);
    if (!FileExists(path + "u")) GTEST_SKIP() << path << "u was not built";
    font_ = ReadFile(path);
    companion_ = ReadFile(path + "u");
  }
  std::string Record(char32_t ch) const {
    return companion_.substr(static_cast<size_t>(ch) * bytes_, bytes_);
  }
  bool Blank(char32_t ch) const {
    return Record(ch) == std::string(bytes_, '\0');
  }
  int size_ = 0;
  size_t bytes_ = 0;
  std::string font_, companion_;
};

TEST_P(BuiltCompanion, EveryGbCharacterHasItsRecordOfTheFontFile) {
  ASSERT_EQ(companion_.size(), 65536 * bytes_);
  ASSERT_EQ(font_.size(), kRecords * bytes_);
  std::vector<char32_t> map = GbToUnicode();
  ASSERT_EQ(map.size(), static_cast<size_t>(kRecords));
  int same = 0;
  for (int k = 0; k < kRecords; ++k) {
    if (map[k] == 0) continue;
    bool equal = Record(map[k]) == font_.substr(k * bytes_, bytes_);
    EXPECT_TRUE(equal) << std::hex << "U+" << map[k] << " row " << std::dec
                       << k / 94 + 1 << " cell " << k % 94 + 1;
    same += equal;
  }
  EXPECT_EQ(same, 7445);
  // 中 at D6D0, drawn.
  EXPECT_EQ(map[(0xD6 - 0xA1) * 94 + (0xD0 - 0xA1)], 0x4E2Du);
  EXPECT_FALSE(Blank(0x4E2D));
}

TEST_P(BuiltCompanion, CharactersBeyondGbHaveInk) {
  // 們 (traditional), 㐀 (extension A), 丟 and 麼 (traditional, common),
  // 镕 堃 喆 (GBK only), ﹏, Hangul ga, © and Latin and Cyrillic letters that
  // GB 2312 lacks.
  for (char32_t ch : {0x5011, 0x3400, 0x4E1F, 0x9EBC, 0x9555, 0x5803, 0x5586,
                      0xFE4F, 0xAC00, 0x00A9, 0x00C7, 0x00DF, 0x0452}) {
    EXPECT_FALSE(Blank(ch)) << std::hex << "U+" << ch;
  }
}

// The fonts have glyphs for some controls, and Unifont pictures of the
// codes of invisible characters; those, private use and code points without
// a character stay blank, and so does a space.
TEST_P(BuiltCompanion, NoGlyphForControlsInvisiblesUnassignedAndSpaces) {
  std::vector<char32_t> none = {
      0x0020, 0x007F, 0x00A0, 0x00AD, 0x0378, 0x200B, 0x200D, 0x2028,
      0x2029, 0x202E, 0x2060, 0x3000, 0xD800, 0xDFFF, 0xE000, 0xF8FF,
      0xFDD0, 0xFE0F, 0xFEFF, 0xFFFB, 0xFFFE, 0xFFFF};
  for (char32_t ch = 0; ch < 0x20; ++ch) none.push_back(ch);
  for (char32_t ch = 0x80; ch < 0xA0; ++ch) none.push_back(ch);
  for (char32_t ch : none) EXPECT_TRUE(Blank(ch)) << std::hex << "U+" << ch;
}

// The build's own run of the tool, again: it crops no glyph and writes the
// file that the tests look at.
TEST_P(BuiltCompanion, RebuiltWithoutCroppingAnyGlyph) {
  ScratchDir dir;
  RunResult r = Rebuild(size_, {"-u"}, dir.File("font"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("cropped"), std::string::npos) << r.err;
  EXPECT_TRUE(ReadFile(dir.File("font")) == companion_);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BuiltCompanion, ::testing::Values(24, 16),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return "cclib" + std::to_string(i.param) + "u";
                         });

// Outlines placed too low or too far out would be pushed against the cell
// edges or cut there, and many glyphs would then reach all four edges; only
// a few wide and tall ideographs do by design (and the box drawing of row 9).
TEST(BuiltFont24, FewGlyphsReachAllFourEdges) {
  std::string path = BuildDir() + "/cclib.24";
  if (!FileExists(path)) GTEST_SKIP() << path << " was not built";
  std::string font = ReadFile(path);
  ASSERT_EQ(font.size(), static_cast<size_t>(kRecords) * 72);
  int full = 0;
  for (int k = 0; k < kRecords; ++k) {
    if (k / 94 + 1 == 9) continue;
    const unsigned char* rec =
        reinterpret_cast<const unsigned char*>(&font[k * 72]);
    bool top = rec[0] | rec[1] | rec[2], low = rec[69] | rec[70] | rec[71];
    bool left = false, right = false;
    for (int y = 0; y < 24; ++y) {
      left = left || (rec[y * 3] & 0x80);
      right = right || (rec[y * 3 + 2] & 0x01);
    }
    full += top && low && left && right;
  }
  EXPECT_LT(full, 10);
}

// Stroke weight of the 6,763 hanzi (rows 16 to 87) against FreeType's own
// grey rendering of Zen Hei Mono at 24 pixels.
TEST(BuiltFont24, EvenStrokeWeight) {
  std::string path = BuildDir() + "/cclib.24";
  if (!FileExists(path)) GTEST_SKIP() << path << " was not built";
  std::string font = ReadFile(path);
  ASSERT_EQ(font.size(), static_cast<size_t>(kRecords) * 72);
  std::vector<char32_t> map = GbToUnicode();
  ASSERT_EQ(map.size(), static_cast<size_t>(kRecords));

  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(library, TESSARYN_ZENHEI, 1, &face), 0);
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 24), 0);

  int hanzi = 0, thin = 0;
  double coverage = 0, grey_coverage = 0;
  for (int k = 15 * 94; k < 87 * 94; ++k) {
    if (map[k] == 0) continue;
    ++hanzi;
    const unsigned char* rec =
        reinterpret_cast<const unsigned char*>(&font[k * 72]);
    auto dot = [rec](int x, int y) {
      return (rec[y * 3 + x / 8] & (0x80 >> (x % 8))) != 0;
    };
    // Runs of ink of 3 dots or less along rows and columns; thin when more
    // than 70% of them are one dot long.
    int runs = 0, ones = 0, ink = 0;
    for (int across = 0; across < 2; ++across) {
      for (int line = 0; line < 24; ++line) {
        int run = 0;
        for (int i = 0; i <= 24; ++i) {
          bool on = i < 24 && (across ? dot(i, line) : dot(line, i));
          if (on) {
            ++run;
            continue;
          }
          if (run > 0 && run <= 3) {
            ++runs;
            ones += run == 1;
          }
          run = 0;
        }
      }
    }
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 24; ++x) ink += dot(x, y);
    }
    thin += runs > 0 && ones * 10 > runs * 7;
    coverage += ink / 576.0;

    ASSERT_EQ(FT_Load_Char(face, map[k], FT_LOAD_NO_BITMAP), 0) << k;
    ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0) << k;
    const FT_Bitmap& bm = face->glyph->bitmap;
    double grey = 0;
    for (unsigned y = 0; y < bm.rows; ++y) {
      for (unsigned x = 0; x < bm.width; ++x)
        grey += bm.buffer[static_cast<ptrdiff_t>(y) * bm.pitch + x] / 255.0;
    }
    grey_coverage += grey / 576.0;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);

  ASSERT_EQ(hanzi, 6763);
  coverage /= hanzi;
  grey_coverage /= hanzi;
  std::printf("thin hanzi %d of %d (%.2f%%); ink coverage %.4f, grey %.4f\n",
              thin, hanzi, 100.0 * thin / hanzi, coverage, grey_coverage);
  EXPECT_LE(thin * 50, hanzi);  // 2%
  EXPECT_NEAR(coverage, grey_coverage, grey_coverage * 0.05);
}

}  // namespace
