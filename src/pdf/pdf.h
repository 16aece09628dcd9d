// PDF output: the same pages as the PostScript document, as a PDF 1.4 file
// written front to back, so that a pipe works and memory stays flat.
//
//   file.cc     the file: objects numbered as they are given out, each
//               object's offset counted as it is written (never seeked),
//               the page tree, the cross-reference table and the trailer
//               last.
//   offsets.cc  the objects' offsets, for the table: blocks whose objects
//               are all written wait in a scratch file, so memory stays
//               flat.
//   deflate.cc  Flate (zlib) for every stream: whole for small ones,
//               piece by piece for a page's content.
//   info.cc     /Info: the banner, the title, the creation date.
//   fonts.cc    CCF-n as Type 3 fonts of image-mask glyphs, Courier, and
//               the one /Resources dict that names them all.
//   content.cc  a page's content stream, built by the page pass with the
//               helpers below, and its page object.
//   number.cc   the numbers of the content, without the formatter.
//
// Order of calls: PdfBegin; PdfAddGlyph for every glyph, font by font;
// PdfWriteFonts; then per page PdfBeginPage, the content helpers,
// PdfEndPage; last PdfFinish. Units are PostScript points; every position
// and size is taken as the PostScript prints it (lengths to two decimals,
// the column edge and the page height to one), so that both documents put
// every glyph at the same place.
#ifndef TESSARYN_PDF_PDF_H_
#define TESSARYN_PDF_PDF_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <zlib.h>

// ---- the layout the pages are drawn in --------------------------------------

// The values the PostScript defines from pcont (page parameters, Fa).
struct PdfLayout {
  float pw, ph;     // pcont.pw, pcont.ph: turned already in landscape
  bool landscape;   // pages drawn turned, shown upright by /Rotate 90
  float lm, rm, bm, tm;  // margins: LM RM BM TM
  float pt;         // PT: the size of every font
  float aw;         // AW: the advance of a Courier character
  float ls;         // LS: line to line
  int dots;         // dot size of the bitmap font: 16 or 24
};

// ---- the file (file.cc) ------------------------------------------------------

struct PdfFile {
  FILE* out;
  bool failed;                  // a write failed, or the file grew too big
  unsigned long long written;   // bytes so far: the next object's offset
  int nobjects;                 // numbers 1..nobjects given out
  // The page tree: the first kPdfPagesPerNode pages hang from the root,
  // each later run of as many from a node of its own, which hangs from the
  // root and is written once it is full; memory stays flat.
  int npages;
  int* rootkids;                // the root's kids, pages and nodes
  int nrootkids, caprootkids;
  int node;                     // the node being filled, 0: none
  int nodekids[256];
  int nnodekids;
  int catalog, info, pages, resources;  // numbers known from the start
  PdfLayout layout;
  // The layout's values as the PostScript prints them: LM, PW (RM - LM),
  // TM, LS, PT and AW in hundredths of a point, the page height of the
  // landscape turn in tenths.
  long long lm100, pw100, tm100, ls100, pt100, aw100, ph10;
};
extern PdfFile pdf;

// Starts the file on out: the header, /Info and the catalog. title is the
// input file's name, or null for standard input. The pages take the layout
// values that the PostScript prints. False when the header could not be
// written.
bool PdfBegin(FILE* out, const char* title, const PdfLayout& layout);
// A new object number; the object must be written before PdfFinish.
int PdfNewObject();
// "<num> 0 obj\n", its offset recorded.
void PdfStartObject(int num);
// "endobj\n".
void PdfEndObject();
void PdfWrite(const void* data, size_t n);
void PdfPuts(const char* s);
// Object num: the stream of data, Flate-compressed, with dict (the entries
// besides /Length and /Filter, may be "") inside its dictionary.
void PdfWriteStream(int num, const char* dict, const void* data, size_t n);
// The same without a filter.
void PdfWritePlainStream(int num, const void* data, size_t n);
// Ends the file: the fonts where PdfWriteFonts has not written them, a
// blank page where there is none (readers refuse a file without), the
// page tree, the cross-reference table and the trailer. False when any
// write failed or an object was left unwritten. Frees what PdfBegin took.
bool PdfFinish();

// ---- the objects' offsets (offsets.cc) ---------------------------------------

// Forgets every offset (PdfBegin, PdfFinish).
void PdfOffsetsReset();
// Number num is given out; its offset is 0 until it is set.
void PdfOffsetNew(int num);
// Object num starts at offset; once per object.
void PdfOffsetSet(int num, unsigned long long offset);
// The offset of object num, 0 while it is not written; read in number
// order for the table.
unsigned long long PdfOffsetOf(int num);

// ---- Flate (deflate.cc) ------------------------------------------------------

// data compressed whole into a buffer kept for the next call; its size in n.
const unsigned char* PdfDeflate(const void* data, size_t* n);
// A stream compressed piece by piece, written to the file as it comes.
void PdfDeflateStart();
// Adds data; with last, ends the stream. Gives the compressed bytes
// written so far for this stream.
size_t PdfDeflateMore(const void* data, size_t n, bool last);
// Frees zlib's state (PdfFinish).
void PdfDeflateEnd();

// ---- between the parts ----------------------------------------------------------

constexpr int kPdfPagesPerNode = 256;
// The parent of the next page in the page tree, and the page object page
// added after it there (content.cc).
int PdfPageParent();
void PdfAddKid(int page);
// Back to the state of a new file (PdfBegin).
void PdfResetFonts();
void PdfResetPage();
// Makes the font selections' texts anew, for the layout of a new file.
void PdfResetSelections();

// ---- /Info (info.cc) ---------------------------------------------------------

// The date "D:YYYYMMDDHHmmSSZ" of SOURCE_DATE_EPOCH (decimal seconds, UTC)
// when it is set and valid, else "D:YYYYMMDDHHmmSS+HH'mm'" of the local
// time now. buf needs 32 chars.
void PdfDate(char* buf);
// A PDF text string of the bytes s: a literal "(...)" for printable ASCII,
// else UTF-16BE in hex with its byte order mark, from UTF-8, each byte that
// is no part of a valid UTF-8 sequence as U+FFFD.
void PdfTextString(const char* s, char** out, size_t* n);  // malloc'd

// ---- fonts (fonts.cc) --------------------------------------------------------

constexpr int kPdfMaxRecord = 72;  // bytes of a 24-dot record

// Resource names: /Fa for Courier, /F<n> for CCF-n.
struct PdfOpenFont {
  int number;               // n of the font being filled; 0: none yet
  int glyphs[256];          // glyph procedure objects by code; 0: none
  uint32_t unicode[256];    // the text of each code; 0: none
};
struct PdfFonts {
  PdfOpenFont open;
  int* objects;             // font objects by n (index 0: Courier)
  int count, cap;           // fonts CCF-1..CCF-count
  bool written;             // PdfWriteFonts has run
  // Courier's glyph names where they differ from its standard encoding:
  // quotesingle at 39 and grave at 96, as the PostScript's ASCIIencoding.
  // More may be set before PdfWriteFonts.
  const char* courier_names[256];
};
extern PdfFonts pdffonts;

// Adds the glyph of code (0..255) to font (CCF-font) from its record in
// the bitmap font file (layout.dots squared bits, rows top to bottom, most
// significant bit leftmost, a set bit is ink), with the Unicode value that
// its text is (0: none). The glyph procedure is written at once. Fonts come
// in order 1, 2, ...: the next font closes the one being filled, which is
// then written whole. Codes may come in any order and leave gaps. False
// (and nothing written) for any other font, a code out of range or given
// before, or after PdfWriteFonts.
bool PdfAddGlyph(int font, int code, const unsigned char* record,
                 uint32_t unicode);
// Closes the font being filled, writes Courier and the /Resources dict.
void PdfWriteFonts();

// ---- a page (content.cc) -----------------------------------------------------

// The content of the page being made. The caller may append operator text
// itself (PdfRoom, then advance len) between the helpers; the helpers keep
// the text state, and text appended by hand must leave it as it found it.
struct PdfPage {
  char* buf;             // the content not yet compressed, len of cap
  size_t len, cap;
  bool open;             // between PdfBeginPage and PdfEndPage
  int number;            // page number, from 1
  int contents;          // the content stream object
  int length;            // its /Length object once the stream is begun
  bool begun;            // the stream's head is written, content follows
  size_t compressed;     // bytes of the stream written so far
  // Text state in force in the content:
  int font;              // -1 none, 0 Courier, n CCF-n
  bool courier_scale;    // Tz and Ts are Courier's (else 100 and 0)
  long long tc;          // Tc in force, in 1e-5 units of text space
  bool placed;           // the line matrix is at (x100, y100)
  long long x100, y100;  // in hundredths of a point
};
extern PdfPage pdfpage;

// Opens the next page: in landscape the turn (as the PostScript's "90
// rotate 0 -PH translate"), then "BT".
void PdfBeginPage();
// Room for n more bytes at pdfpage.buf + pdfpage.len.
char* PdfRoom(size_t n);
void PdfAppend(const char* s, size_t n);
// Moves to the line start: x the column edge, y the baseline, both in
// hundredths of a point as the PostScript prints them ("/CM %4.1f def",
// "%5.2f n").
void PdfLineStart(long long x100, long long y100);
// Selects font (0: Courier, scaled to AW and raised PT/10 as Fa; n: CCF-n),
// at size PT. Writes nothing when it is the one selected.
void PdfSelectFont(int font);
// Shows n codes of the selected font as a literal string ("(...)Tj"), each
// character's advance raised by spacing hundredths of a point (the
// PostScript's "a" with the value it prints as "%4.2f"; 0 for its "s").
// digits: the codes already as 2n hex digits.
void PdfShow(const unsigned char* codes, size_t n, long long spacing);
void PdfShowDigits(const char* digits, size_t ndigits, long long spacing);
// The page number where the PostScript's pnum puts it: centred over the
// text area, on the first of the two lines left free.
void PdfPageNumber(int page);
// Everything appended so far is final: compresses it out and empties buf.
// The page pass calls it between lines once buf is large.
void PdfSettle();
// Ends the page: "ET", the rest of the content, the page object.
void PdfEndPage();

// ---- numbers (number.cc) -----------------------------------------------------

// v in hundredths as a PDF number: "-15.31", "54", "0.5".
char* PdfAppendHundredths(char* dst, long long v);
// v rounded to at most decimals (0..6) places, without trailing zeros and
// never in exponent form; dst needs 32 chars. |v| must be below 1e12.
char* PdfAppendNumber(char* dst, double v, int decimals);

#endif  // TESSARYN_PDF_PDF_H_
