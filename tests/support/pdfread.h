// The project's own reader of the PDF files the converter writes, for the
// unit tests, the end-to-end tests and the fuzz harnesses. It reads the
// file's structure strictly, as the writer lays it out (objects back to back
// behind the header, the cross-reference table and the trailer last), then
// lets tests follow the objects and run a page's text operators to see where
// every glyph lands.
//
// Uses the standard library and zlib (for the Flate streams).
#ifndef TESSARYN_TESTS_SUPPORT_PDFREAD_H_
#define TESSARYN_TESTS_SUPPORT_PDFREAD_H_

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

// ---- values -------------------------------------------------------------------

struct PdfValue {
  enum Kind { kNull, kBool, kNumber, kName, kString, kArray, kDict, kRef, kOp };
  Kind kind = kNull;
  double number = 0;  // kNumber; kBool: 1 or 0
  bool integer = false;  // a kNumber written without a point
  std::string text;   // kName without "/", kString's bytes, kOp's keyword
  int ref = 0;        // kRef: the object number
  std::vector<PdfValue> items;                             // kArray
  std::vector<std::pair<std::string, PdfValue>> entries;   // kDict, in order
  // The entry of a dict; null when there is none.
  const PdfValue* Get(const std::string& key) const;
};

// Reads one value at text[*pos] (white space and comments before it
// skipped); in content, a keyword is a kOp. False with the fault in err.
bool ParsePdfValue(const std::string& text, size_t* pos, PdfValue* v,
                   std::string* err);

// ---- the file -------------------------------------------------------------------

struct PdfObject {
  size_t offset = 0;      // of "<num> 0 obj"
  PdfValue value;         // the object, the stream's dict for a stream
  bool is_stream = false;
  std::string raw;        // the stream's bytes as stored
  std::string data;       // decoded (inflated when /FlateDecode)
};

struct PdfFileInfo {
  std::string header;               // the first line, "%PDF-1.4"
  std::map<int, PdfObject> objects;  // by number, 1..size-1 all present
  std::vector<int> order;           // the numbers in file order
  int size = 0;                     // the trailer's /Size
  int root = 0, info = 0;           // the trailer's /Root and /Info
  size_t xref = 0;                  // offset of "xref"
};

// Reads a whole file: the header and its line of four bytes above 0x7F;
// objects "<n> 0 obj" ... "endobj" back to back up to the table; every
// stream's /Length (direct, or an object holding an integer) ending right
// at "endstream", Flate streams inflating to their end; the table "xref",
// one section from 0 with /Size entries of 20 bytes, each offset that of
// its object; the trailer with /Size, /Root and /Info, "startxref" with the
// table's offset and "%%EOF". False with the first fault in err.
bool ReadPdfFile(const std::string& file, PdfFileInfo* pdf, std::string* err);

// ASCII base-85 data from its start up to its "~>" (blanks skipped, "z"
// for four zero bytes, a short last group for fewer bytes); *end is past
// the "~>", or npos where there is none or a char is no digit.
std::string PdfDecodeAscii85(const std::string& text, size_t start, size_t* end);

// The object num resolved: the value itself unless it is a reference.
const PdfValue* PdfResolve(const PdfFileInfo& pdf, const PdfValue* v);

// The page objects in order through the catalog's page tree, checking
// /Type and /Count. False with the fault in err.
bool PdfPageList(const PdfFileInfo& pdf, std::vector<int>* pages,
                 std::string* err);

// ---- text on a page ----------------------------------------------------------------

// One glyph shown: where its origin lands in default user space (after the
// page's cm), its advance there, and what it was.
struct PdfShownGlyph {
  std::string font;  // resource name: "Fa", "F1", ...
  int code = 0;
  double x = 0, y = 0;  // origin, points, rise included
  double advance = 0;   // along the text direction, spacing included
};

// Runs the text operators of a page's content (BT ET Td Tm Tf Tc Tz Ts Tj
// cm), with the glyph widths of the page's fonts: a Type 3 font's /Widths
// times its matrix, Courier 600/1000. Any other operator is a fault. False
// with the fault in err.
bool PdfShowPage(const PdfFileInfo& pdf, int page,
                 std::vector<PdfShownGlyph>* shown, std::string* err);

// The content of a page, the streams joined, decoded.
std::string PdfPageContent(const PdfFileInfo& pdf, int page);

#endif  // TESSARYN_TESTS_SUPPORT_PDFREAD_H_
