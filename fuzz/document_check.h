// What every document must show, whatever the text and the options: the
// header and the prologue, font blocks that hold each used character once,
// a page section of nothing but the page, column and line operators, a
// trailer that counts the pages, and the text itself, character for
// character, in the runs.
#ifndef TESSARYN_FUZZ_DOCUMENT_CHECK_H_
#define TESSARYN_FUZZ_DOCUMENT_CHECK_H_

#include <string>
#include <vector>

// Tokens of the text as the pages must show it (trailing blanks aside, which
// the lines drop, every blank is left out):
//   0..127             a non-blank ASCII byte
//   kGlyphBase + r     a Chinese character drawn from fixture record r
//   kMissing           a Chinese character drawn from the all-0xFF bitmap
//   kAnyGlyph          a Chinese character whose record cannot be predicted
constexpr int kGlyphBase = 1000;
constexpr int kMissing = -1;
constexpr int kAnyGlyph = -2;

struct DocumentExpectation {
  std::string prologue;
  bool landscape = false;
  bool pagenum = true;
  int size = 24;            // dots of the bitmap font: 16 or 24
  std::vector<int> text;    // the non-blank characters in order, as tokens
  size_t glyphs = 0;        // distinct Chinese characters the fonts must hold
  // By record number, the use count stopped at 127, when a record identifies
  // its character (no rows left out): the fonts must then hold each used
  // character once, by descending count. Empty: not checked.
  std::vector<int> count_by_record;
};

// Aborts through Fail with the first rule the document breaks.
void CheckDocument(const std::string& doc, const DocumentExpectation& ex);

#endif  // TESSARYN_FUZZ_DOCUMENT_CHECK_H_
