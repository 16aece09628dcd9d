// The document side of the reliability tests: a bitmap font file whose
// glyphs name their own character, a checker that reads a whole document
// line by line and accepts only the forms the converter writes, and what a
// text should show.
#ifndef TESSARYN_TESTS_SUPPORT_STRESS_DOC_H_
#define TESSARYN_TESTS_SUPPORT_STRESS_DOC_H_

#include <string>
#include <vector>

// Writes a font file of all 8836 records of size * size / 8 bytes. The first
// two bytes of record k hold k (high byte first), so that a glyph in a
// document tells which character it is; the rest is ink that depends on k.
void WriteFixtureFont(const std::string& path, int size);

// The record WriteFixtureFont writes for index k.
std::string FixtureRecord(int index, int size);

// Shown characters: an ASCII character as its byte value, a Chinese
// character as kShownChinese + its index (taken from the first two bytes of
// its glyph, so only meaningful with a fixture font).
constexpr int kShownChinese = 0x10000;

struct DocExpect {
  std::string prologue;  // copied in unchanged after the header
  int size = 24;         // dot size of the bitmap font: 16 or 24
  bool landscape = false;
  bool pagenum = true;
};

struct DocCheck {
  std::string error;        // empty, or the first line out of form
  int fonts = 0;            // Type 3 fonts in the font section
  int glyphs = 0;           // glyph lines over all fonts
  int pages = 0;            // page comments in the body
  int trailer_pages = -1;   // the count in the trailer
  long long line_starts = 0;
  long long runs = 0;
  long long saves = 0;      // save lines: column changes and refreshes
  size_t longest_hex = 0;   // hex digits of the longest string in the body
  // Every character the pages show, in order, except the ASCII blank.
  std::vector<int> shown;
  // Glyph bitmaps as hex text, by font (from 1) and code.
  std::vector<std::vector<std::string>> bitmaps;
};

// Reads a complete document: the header, the prologue, the font section,
// the page parameters and aliases, the body and the trailer. Every line of
// the body must be one of the page structure lines, a line start or a run
// whose text is a hex string; page numbers must run 1, 2, ...; baselines and
// column origins must lie within the margins of the bounding box.
DocCheck CheckDocument(const std::string& doc, const DocExpect& expect);

// The characters a text should show, in order, read as the converter reads
// its input: valid GB 2312 pairs, an invalid pair (which swallows the byte
// after its lead byte) as the ideographic space, other bytes with bit 7
// cleared. Leaves out line ends, carriage returns and blanks; a TAB shows
// tabwidth times tab_unit (what a TAB expands to is the converter's own
// choice: TabShown in stress_run.h finds it out).
std::vector<int> ExpectedShown(const std::string& text,
                               const std::vector<int>& tab_unit = {},
                               int tabwidth = 0);

#endif  // TESSARYN_TESTS_SUPPORT_STRESS_DOC_H_
