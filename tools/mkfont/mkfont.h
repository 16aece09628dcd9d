// tessaryn-mkfont: builds a bitmap font file (layout in src/fonts/fonts.h),
// or its Unicode companion, from an outline font or a .hex bitmap font.
#ifndef TESSARYN_TOOLS_MKFONT_MKFONT_H_
#define TESSARYN_TOOLS_MKFONT_MKFONT_H_

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <unordered_map>
#include <vector>

// The dots of one glyph, one byte per dot (nonzero = ink), and the cell
// position of its top left dot, which may lie outside the cell.
struct GlyphImage {
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  std::vector<unsigned char> dots;  // height rows of width bytes
};

// Cuts away blank rows and columns at the borders, keeping the position of
// the ink. A glyph without ink ends up 0 x 0.
void TrimGlyph(GlyphImage* g);

// Of the glyph's runs of ink of three dots or less along its rows (the
// widths of its upright strokes) or along its columns (the heights of its
// level ones), the share that are one dot long: near 1 when those strokes
// are one dot wide, 0 without such runs.
double OneDotShare(const GlyphImage& g, bool along_rows);

// Places the punctuation marks by a table of their own: opening quotes and
// brackets flush right (towards the text they open), closing ones flush
// left, ： ； ！ ？ in the left half, ・ ∶ 々 ㄖ centred, and ㄧ as a centred
// horizontal bar. Other glyphs are left as they are.
void AlignPunctuation(char32_t ch, int size, GlyphImage* g);

// Writes the record of a position that GB 2312 leaves without a character:
// a hollow box, smaller than the white square of A1F5, so that a wrong code
// shows on the page.
void DrawHollowBox(int size, unsigned char* record);

// Writes the glyph into the record of a size x size cell (record cleared
// first). Ink that would stick out is moved inside; only what is larger than
// the cell is cut, where the fewest dots are lost. Returns false when it cut.
bool PlaceGlyph(GlyphImage g, int size, unsigned char* record);

// Unicode value of every GB 2312 position, index (row - 1) * 94 + (cell - 1);
// 0 where GB 2312 has no character. Empty when iconv cannot convert.
std::vector<char32_t> GbToUnicode();

// The Unicode companion of a font file (its name with "u" appended): no
// header; one record of the font file's layout and size per code point of
// the Basic Multilingual Plane, record n for U+n at offset n * fontbyte. A
// record of all zero bits has no glyph.
constexpr int kBmpRecordCount = 65536;

// The code points of the Basic Multilingual Plane that are printable
// characters, in order: neither private use nor rendered as nothing (such as
// U+200B or U+FEFF). Empty when the C.UTF-8 locale is missing.
std::vector<char32_t> PrintableBmp();

// Byte length of one record of a size-dot font file.
constexpr int RecordBytes(int size) { return size * size / 8; }

// A source of glyphs: a .hex file or a FreeType face. Fields are private to
// source.cc.
struct HexGlyph {
  int width;  // 8 or 16
  unsigned char rows[32];
};
struct FontSource {
  std::string name;  // as given
  std::string what;  // for the progress line, e.g. "face 1, outlines"
  int size = 0;
  bool hex = false;
  std::unordered_map<char32_t, HexGlyph> glyphs;  // .hex: the wanted ones
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  bool strike = false;  // FreeType: embedded bitmaps of the size
};

// Opens name (face index for FreeType files) for size-dot glyphs; reads only
// the wanted characters of a .hex file. On failure returns false with a
// one-line reason in *error.
bool OpenSource(const std::string& name, int index, int size,
                const std::vector<char32_t>& wanted, FontSource* src,
                std::string* error);
void CloseSource(FontSource* src);

// Looks up the character and fills *g placed for the cell (before any shift
// by PlaceGlyph). Returns false when the source has no such character.
bool LoadGlyph(FontSource* src, char32_t ch, GlyphImage* g);

// True when the source has at least one of the characters.
bool HasAny(FontSource* src, const std::vector<char32_t>& chars);

// True for a file name that ends in .hex or .hex.gz.
bool IsHexName(const std::string& name);

#endif  // TESSARYN_TOOLS_MKFONT_MKFONT_H_
