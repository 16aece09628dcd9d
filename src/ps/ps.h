// PostScript document and pages: the header and prologue (header.cc), line
// assembly and breaking (assemble.cc, with the kernels of setline.cc), the
// line's text (linetext.cc), and columns and pages (render.cc).
//
// The line being set is kept as the document's text, at the end of the
// page pass's text buffer, in the order it goes out:
//
//   line start  written when the line gets its first character: the column
//               or page change and the save lines it needs, then "<y> n\n".
//   strings     one after another, each of one font:
//                 selection  "fa " or "f<n> ", where the font is not the
//                            one selected before (the last string's, or
//                            at the first string tcont.psfont)
//                 "<"        at the piece's open
//                 digits     two lowercase hex digits per character: an
//                            ASCII character's code, a Chinese character's
//                            code in its font
//                 ">s\n"     written when the next string opens; the last
//                            string stays open until the line ends
//               A string opens at every change of font, and after
//               kMaxStringBytes characters of one font, the longest string
//               an interpreter must accept: a continuation, which selects
//               nothing. A run is a string with its continuations.
//   pieces      per string: its "<", its selection's length, its font,
//               whether it continues the one before.
//
// At the line's end (EndText):
//   trimming       the blanks' digits ("20") at the end of ASCII strings
//                  go, string by string from the end until a Chinese
//                  string or another character; a string left empty goes
//                  with its selection.
//   justification  where the line wraps or is overfull, every string gets
//                  the spacing of its side ("%4.2f") before "<" and ends in
//                  ">a\n"; else in ">s\n". The line is put together anew
//                  beside the buffer and copied back in its place.
// After that everything up to the end is final.
#ifndef TESSARYN_PS_PS_H_
#define TESSARYN_PS_PS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/digits.h"
#include "base/settings.h"

struct Piece {
  uint32_t open;  // offset in buf of its "<" (the buffer stays below 4 GiB)
  int16_t font;   // 0 = ASCII (fa), n >= 1 = CCF-n (fn)
  uint8_t sel;    // the length of its selection before open, 0 without one
  bool more;      // continues the string before: same run
};

struct PageLine {
  FILE* out;
  char* buf;  // cap chars; the text ends at len
  size_t len, cap;
  bool failed;      // a write of the text has failed
  bool started;     // the line start is written
  Piece* pieces;    // npieces of piececap
  int npieces, piececap;
  size_t room;      // the open string's digits may reach this offset
  float linewidth;  // the widths of the characters set, added in turn
  long long sbchars, dbchars;  // the characters in its strings, by side
  int startfont;    // the font selected before the first string
  double exact;     // sums of both widths below this are exact in float
};
extern PageLine pline;

// Lines written in the current column since the last column or page change.
extern int linecounter;

// Writes out the page numbers the page pass has shown but not yet written
// (render.cc): they are gathered for a tenth of a second at most. Safe in a
// signal handler. StartProgress takes standard error's descriptor.
void StartProgress();
void FlushProgress();

// The longest string a PostScript interpreter must accept.
constexpr int kMaxStringBytes = 65535;

// The seven header lines and the prologue, copied unchanged. Returns false
// with the message in err when the prologue cannot be opened or read.
bool StartPS(FILE* fout, std::string* err);

// PDF output (topdf.cc): the page text, which would go out as it stands
// in PostScript, drawn as the PDF's pages instead. PdfEndText ends the
// last page and the file; false when a write failed.
void PdfPageText(const char* text, size_t n);
bool PdfEndText();

// Reads the intermediate file, sets lines and writes them, then closes the
// last page and writes the trailer. Returns false at the first write that
// fails: the rest of the document would be lost anyway.
bool WriteOutput(FILE* fin, FILE* fout);

// A run of characters of one font, as WriteLine takes them.
struct StringSection {
  int psfont;  // 0 = ASCII, n >= 1 = CCF-n
  int start;   // index in the line buffer of the run's first byte
  int length;  // bytes, one per character; <= 0 is an empty run
};

// Writes one line of runs to fout as the page pass writes each: column and
// page changes, the line start, trimmed and justified strings. adjust is 1
// for a line ended by wrapping.
void WriteLine(FILE* fout, unsigned char* line, StringSection* section,
               int nsec, int adjust);

// The page pass's text (render.cc): StartText empties it and takes fout.
void StartText(FILE* fout);
// Opens a string of font (more: a continuation), with the line start
// first where the line has none. While a string is open its font is the
// one selected (tcont.psfont).
void OpenString(int font, bool more);
// Writes the selection of font at at; gives its end (16 chars at most).
char* PutSelection(char* at, int font);
// Room for at least n pieces.
void GrowPieces(int n);
// Makes room in the open string for two more digits: a continuation where
// it is full, else room in the buffer.
void MoreRoom();
// Sets one character of font: a new string where the font changes, then
// its digits; w is its width.
inline void AddCode(int font, int code, float w) {
  PageLine& l = pline;
  if (l.npieces == 0 || l.pieces[l.npieces - 1].font != font) OpenString(font, false);
  if (l.len + 2 > l.room) MoreRoom();
  memcpy(l.buf + l.len, kHexDigits + 2 * (code & 0xFF), 2);
  l.len += 2;
  l.linewidth += w;
  l.sbchars += font == 0;
  l.dbchars += font != 0;
}
// Ends the line (adjust as for WriteLine): an empty one moves the baseline.
void EndText(int adjust);
// Between lines: writes the text out once it holds a megabyte (or always,
// with all); false once a write has failed.
bool FlushText(bool all);

// The next baseline at p, with the column or page change and the save
// lines it needs, and with start its "<y> n\n" (render.cc); p has room for
// kLineStartMost chars. Gives the end.
constexpr size_t kLineStartMost = 1024;
char* NewBaseline(char* p, bool start);

// Which way the page pass sets plain characters: by the reference setter
// alone, by the kernels in plain code, or by the kernels with their vector
// steps (the default where the processor has them). For tests and the
// fuzzers, which require the same bytes from every way.
enum KernelLevel { kNoKernels, kScalarKernels, kVectorKernels };
void UseKernels(KernelLevel level);
extern KernelLevel kernels;

// What the kernels need to know of the layout, worked out once per pass.
struct SetBounds {
  float dbwidth, sbwidth;  // pcont.dbscale and pcont.sbwidth
  // The widest line to which a Chinese character, a single byte, or 16
  // single bytes at once still fit within the measure: -inf where the
  // reference setter must test each character.
  float dbfits, sbfits, bulkfits;
  float anyfits;  // the larger of dbfits and sbfits: beyond, no kernel takes a character
};
extern SetBounds setbounds;
// The characters' fonts and the digits of their codes by their two bytes
// (PairKey): font kNoGlyph for a key that is no GB 2312 pair of a font the
// kernels take (1..255).
struct Glyph {
  char hex[2];
  uint16_t font;
};
constexpr uint16_t kNoGlyph = 0;  // font 0, ASCII's, is no pair's
extern Glyph glyphs[1 << 16];
void MakeSetBounds();
// The bound below which every sum of whole multiples of a and b is exact
// in float: 2^24 of their grain (0 where they have none).
double ExactBelow(float a, float b);
// Sets the plain characters from p on into a line that has a string:
// Chinese characters of a font and single bytes below 0x80 other than a
// newline, while each fits within the measure and the open string has
// room. Stops at anything else, for the reference setter; gives where it
// stopped. 16 bytes past the text must be readable, and a newline among
// the first two must stop it.
const unsigned char* SetPlain(const unsigned char* p);

#endif  // TESSARYN_PS_PS_H_
