// The one reader of the converter's documents, for the unit tests, the
// end-to-end tests and the fuzz harnesses: it reads a document back into
// fonts, pages, columns, lines and runs, and accepts only the forms the
// converter writes. Beside it the fixture font file, whose glyphs name their
// own record, so that a document tells which characters it shows.
//
// Uses nothing but the standard library: the fuzz harnesses link it too.
#ifndef TESSARYN_TESTS_SUPPORT_DOCUMENT_H_
#define TESSARYN_TESTS_SUPPORT_DOCUMENT_H_

#include <cstddef>
#include <string>
#include <vector>

// ---- the fixture font file ------------------------------------------------

// Record index (0..8835) of a font file of size-dot glyphs: the index, high
// byte first, then ink that depends on it. Its first byte is never 0xFF, so
// no record looks like the all-0xFF glyph of a missing character.
std::string FixtureRecord(int index, int size);

// Writes a font file of the first rows * 94 records; false when it cannot.
bool WriteFixtureFont(const std::string& path, int size, int rows = 94);

// What a glyph's bitmap is: the index of the fixture record it copies whole,
// kShownMissing for the all-0xFF bitmap, or kForeignGlyph.
int DecodeGlyph(const std::string& bitmap);

// ---- shown characters -----------------------------------------------------

// The characters a document shows, in order, leaving out the ASCII blank:
// an ASCII character as its byte value, a Chinese character as
// kShownChinese + the record of its glyph, or kShownMissing.
constexpr int kShownChinese = 0x10000;
constexpr int kShownMissing = -1;
// Only in what a text should show: a Chinese character whose glyph cannot
// be foretold.
constexpr int kShownAnyChinese = -2;
// A glyph that is no fixture record and not the missing glyph.
constexpr int kForeignGlyph = -3;

// The characters a text should show, in order, read as the converter reads
// its input: valid GB 2312 pairs, an invalid pair (which swallows the byte
// after its lead byte) as the ideographic space, other bytes with bit 7
// cleared. Leaves out line ends, carriage returns and blanks; a TAB shows
// tabwidth times tab_unit (what a TAB expands to is the converter's own
// choice: TabShown in stress_run.h finds it out).
std::vector<int> ExpectedShown(const std::string& text,
                               const std::vector<int>& tab_unit = {},
                               int tabwidth = 0);

// Empty when got is want (where want holds kShownAnyChinese, any Chinese
// character); else where they first differ.
std::string CompareShown(const std::vector<int>& got,
                         const std::vector<int>& want);

// ---- the document -----------------------------------------------------------

struct DocExpect {
  std::string prologue;  // copied in unchanged after the header
  int size = 24;         // dot size of the bitmap font: 16 or 24
  bool landscape = false;
  bool pagenum = true;
  // The font file is a fixture font: every glyph must be one of its records
  // copied whole, or the missing glyph.
  bool fixture_font = true;
  // Baselines and column origins lie within the bounding box: not so where
  // a line is taller than the text area.
  bool within_margins = true;
};

struct DocRun {
  int font = 0;          // 0: Courier ("fa"), n: CCF-n ("fn")
  bool spaced = false;   // shown by "a" with the spacing, else by "s"
  double spacing = 0;    // points between characters
  std::string bytes;     // the string: ASCII bytes, or codes in the font
};

struct DocLine {
  double baseline = 0;   // points
  std::vector<DocRun> runs;
};

// What follows one column origin: a column, or the rest of one after the
// save is refreshed ("restore save").
struct DocColumn {
  double origin = 0;     // points
  std::vector<DocLine> lines;
};

struct DocPage {
  std::vector<DocColumn> columns;
};

struct DocFont {
  std::vector<std::string> glyphs;  // by code: size * size / 8 bytes each
  std::vector<int> records;         // by code: DecodeGlyph of the glyph
  std::vector<int> unicode;         // by code: the Unicode map's value
};

// The page parameters the document defines (/LM ... /LS), points.
struct DocParams {
  double lm = 0, rm = 0, bm = 0, tm = 0, pw = 0, ph = 0, pt = 0, aw = 0, ls = 0;
};

struct Document {
  double lm = 0, bm = 0, rm = 0, tm = 0;  // the bounding box, points
  DocParams params;
  std::vector<DocFont> fonts;             // CCF-1, CCF-2, ...
  std::vector<DocPage> pages;
  int trailer_pages = -1;                 // the trailer's count
  int glyphs = 0;                         // over all fonts
  long long line_starts = 0;
  long long runs = 0;
  long long saves = 0;                    // column changes and refreshes
  size_t longest_string = 0;              // bytes of the longest run
};

// Reads a complete document: the header, the prologue, the font blocks, the
// page parameters and aliases, the pages and the trailer. Every line must be
// in one of the converter's forms; fonts before the last hold 256 glyphs;
// page numbers run 1, 2, ... and the trailer counts the pages; baselines and
// column origins lie within the bounding box (when expected); runs select a font after every
// page, column and save, and show only codes their font holds; no byte above
// 0x7F outside the prologue. False with the first fault, its line and the
// line's text in err.
bool ReadDocument(const std::string& text, const DocExpect& expect,
                  Document* doc, std::string* err);

// Reads only the pages and the trailer, as the page pass writes them: with
// no header and no fonts, any font number is taken, codes and positions are
// not bounded. The rules of ReadDocument otherwise.
bool ReadPages(const std::string& text, const DocExpect& expect,
               Document* doc, std::string* err);

// The characters the pages of a whole document show.
std::vector<int> ShownText(const Document& doc);

// Empty when the fonts hold the characters a text uses as the font section
// writes them: each used character once, by descending count. uses: by
// record index, the count stopped at 127.
std::string CompareFontOrder(const Document& doc, const std::vector<int>& uses);

// The N of the trailer's "%%Pages: N 1", or -1 when there is none.
int TrailerPages(const std::string& text);

#endif  // TESSARYN_TESTS_SUPPORT_DOCUMENT_H_
