#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mkfont.h"

namespace {

// A glyph from rows of '#' and '.', its top left dot at (left, top).
GlyphImage Art(const std::vector<std::string>& rows, int left, int top) {
  GlyphImage g;
  g.height = static_cast<int>(rows.size());
  g.width = static_cast<int>(rows[0].size());
  g.left = left;
  g.top = top;
  for (const std::string& r : rows) {
    for (char c : r) g.dots.push_back(c == '#');
  }
  return g;
}

// The record of a 16-dot cell as rows of '#' and '.'.
std::vector<std::string> Cell16(const unsigned char* rec) {
  std::vector<std::string> rows;
  for (int y = 0; y < 16; ++y) {
    std::string r;
    for (int x = 0; x < 16; ++x)
      r += (rec[y * 2 + x / 8] & (0x80 >> (x % 8))) ? '#' : '.';
    rows.push_back(r);
  }
  return rows;
}

// Where the ink of a placed 16-dot record lies: x0, y0, x1, y1 inclusive.
std::vector<int> InkBox(const std::vector<std::string>& cell) {
  std::vector<int> box = {99, 99, -1, -1};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      if (cell[y][x] != '#') continue;
      box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x),
             std::max(box[3], y)};
    }
  }
  return box;
}

TEST(PlaceGlyph, KeepsOrShiftsInkInsideTheCell) {
  struct Case {
    const char* name;
    int left, top;
    std::vector<int> box;  // expected ink box
  } cases[] = {
      {"inside", 3, 4, {4, 5, 6, 6}},  // blank border trimmed, ink stays
      {"left of the cell", -5, 2, {0, 3, 2, 4}},
      {"above the cell", 6, -3, {7, 0, 9, 1}},
      {"right and below", 14, 15, {13, 14, 15, 15}},
  };
  for (const Case& c : cases) {
    GlyphImage g = Art({"....", ".###", ".#.#", "...."}, c.left, c.top);
    unsigned char rec[32];
    EXPECT_TRUE(PlaceGlyph(g, 16, rec)) << c.name;
    std::vector<std::string> cell = Cell16(rec);
    EXPECT_EQ(InkBox(cell), c.box) << c.name;
    int x = c.box[0], y = c.box[1];
    EXPECT_EQ(cell[y].substr(x, 3), "###") << c.name;
    EXPECT_EQ(cell[y + 1].substr(x, 3), "#.#") << c.name;
  }
}

TEST(PlaceGlyph, CropsOnlyWhatExceedsTheCellWhereItLosesLeast) {
  // 18 x 17: a lone dot on top, a stem, a full bar at the foot; the last
  // column holds two more dots than the first.
  std::vector<std::string> rows(18, std::string(17, '.'));
  rows[0][5] = '#';
  for (int y = 1; y < 17; ++y) rows[y][8] = '#';
  rows[9][16] = rows[10][16] = '#';
  rows[17] = std::string(17, '#');
  unsigned char rec[32];
  EXPECT_FALSE(PlaceGlyph(Art(rows, -1, -1), 16, rec));
  std::vector<std::string> cell = Cell16(rec);
  // Cut: the top two rows (lone dot, one stem dot) and the first column
  // (one bar dot); the bar and the dots of the last column stay.
  EXPECT_EQ(cell[15], std::string(16, '#'));
  EXPECT_EQ(cell[7][15], '#');
  EXPECT_EQ(cell[8][15], '#');
  int ink = 0;
  for (int y = 0; y < 15; ++y) {
    EXPECT_EQ(cell[y][7], '#') << y;
    for (char c : cell[y]) ink += c == '#';
  }
  EXPECT_EQ(ink, 15 + 2);
}

TEST(PlaceGlyph, BlankGlyphGivesBlankRecord) {
  unsigned char rec[72];
  for (unsigned char& b : rec) b = 0xAA;
  EXPECT_TRUE(PlaceGlyph(Art({"...", "..."}, 2, 2), 24, rec));
  for (unsigned char b : rec) EXPECT_EQ(b, 0);
}

TEST(AlignPunctuation, PlacesMarksByKindOthersUnchanged) {
  // A 2 x 1 mark at x 6 and a 1 x 3 bar at x 9, both of a 16-dot cell.
  struct Case {
    char32_t ch;
    bool bar;              // the tall bar instead of the mark
    std::vector<int> box;  // expected ink box
  } cases[] = {
      {0x2018, false, {14, 2, 15, 2}},  // ‘ flush right
      {0x201C, false, {14, 2, 15, 2}},  // “
      {0x3016, false, {14, 2, 15, 2}},  // 〖
      {0xFF08, false, {14, 2, 15, 2}},  // （
      {0x2019, false, {0, 2, 1, 2}},    // ’ flush left
      {0x300D, false, {0, 2, 1, 2}},    // 」
      {0xFF1A, false, {3, 2, 4, 2}},    // ： centred in the left half
      {0xFF1F, false, {3, 2, 4, 2}},    // ？
      {0x30FB, false, {7, 2, 8, 2}},    // ・ centred
      {0x3005, false, {7, 2, 8, 2}},    // 々
      {0x3127, true, {6, 7, 8, 7}},     // ㄧ drawn upright: turned, centred
      {0x3127, false, {7, 7, 8, 7}},    // ㄧ already a bar: centred
      {0x4E2D, false, {7, 2, 8, 2}},    // 中 not a mark: unchanged
      {0x3002, false, {7, 2, 8, 2}},    // 。 keeps the place its font gives
  };
  for (const Case& c : cases) {
    GlyphImage g = c.bar ? Art({"...", ".#.", ".#.", ".#."}, 8, 0)
                         : Art({"....", ".##.", "...."}, 6, 1);
    AlignPunctuation(c.ch, 16, &g);
    unsigned char rec[32];
    PlaceGlyph(g, 16, rec);
    EXPECT_EQ(InkBox(Cell16(rec)), c.box)
        << std::hex << static_cast<unsigned>(c.ch) << (c.bar ? " bar" : "");
  }
}

TEST(AlignPunctuation, WideMarkStartsAtTheLeftEdge) {
  GlyphImage g = Art({std::string(10, '#')}, 3, 5);  // wider than the half
  AlignPunctuation(0xFF1F, 16, &g);                  // ？
  EXPECT_EQ(g.left, 0);
}

TEST(OneDotShare, CountsShortRunsOneDotLongByDirection) {
  struct Case {
    const char* name;
    std::vector<std::string> art;
    double rows, columns;  // expected shares along rows and along columns
  } cases[] = {
      // The arms are runs of 5 (not counted); every cross-section is 1.
      {"one-dot cross", {"..#..", "..#..", "#####", "..#..", "..#.."}, 1, 1},
      {"two-dot cross",
       {"..##..", "..##..", "######", "######", "..##..", "..##.."},
       0,
       0},
      // Uprights two wide (runs of 2 along rows, of 3 along columns), the
      // bar one high (runs of 1 along columns 2 to 5).
      {"H, thin bar", {"##....##", "########", "##....##"}, 0, 4.0 / 8},
      // Rows: four runs of 1 and one of 2; columns: 5 (not counted) and 1.
      {"L", {"#....", "#....", "#....", "#....", "##..."}, 4.0 / 5, 1},
      {"blank", {"...", "..."}, 0, 0},
  };
  for (const Case& c : cases) {
    GlyphImage g = Art(c.art, 0, 0);
    EXPECT_DOUBLE_EQ(OneDotShare(g, true), c.rows) << c.name;
    EXPECT_DOUBLE_EQ(OneDotShare(g, false), c.columns) << c.name;
  }
}

TEST(DrawHollowBox, OutlineInsideTheCell) {
  unsigned char rec[32];
  std::memset(rec, 0xAA, sizeof rec);
  DrawHollowBox(16, rec);
  std::vector<std::string> want(16, std::string(16, '.'));
  for (int i = 2; i <= 13; ++i)
    want[2][i] = want[13][i] = want[i][2] = want[i][13] = '#';
  EXPECT_EQ(Cell16(rec), want);

  unsigned char big[72];
  DrawHollowBox(24, big);
  int dots = 0;
  for (unsigned char b : big) {
    for (int bit = 0; bit < 8; ++bit) dots += (b >> bit) & 1;
  }
  EXPECT_EQ(dots, 4 * 15);           // a 16 x 16 outline from dot 4 to dot 19
  EXPECT_EQ(big[4 * 3], 0x0F);       // row 4 starts at dot 4
  EXPECT_EQ(big[19 * 3 + 2], 0xF0);  // row 19 ends at dot 19
}

TEST(GbToUnicode, MapsTheAssignedPositions) {
  std::vector<char32_t> map = GbToUnicode();
  ASSERT_EQ(map.size(), 8836u);
  int assigned = 0;
  for (char32_t ch : map) assigned += ch != 0;
  EXPECT_EQ(assigned, 7445);
  EXPECT_EQ(map[0], 0x3000u);  // A1A1 ideographic space
  EXPECT_EQ(map[2], 0x3002u);  // A1A3 ideographic full stop
  EXPECT_EQ(map[(0xD6 - 0xA1) * 94 + (0xD0 - 0xA1)], 0x4E2Du);
  EXPECT_EQ(map[9 * 94], 0u);  // row 10 is empty
  EXPECT_EQ(map[8835], 0u);    // FEFE
}

}  // namespace
