// The page text as PDF: in PDF output the page pass sets its lines exactly
// as for PostScript, and the text it would write (its format: ps.h) is read
// here line by line and drawn by the PDF writer's content helpers. The
// PostScript text is so the one definition of where every glyph goes; the
// numbers are taken as printed, in hundredths of a point.
//
// The lines of the page text, told apart by their last char:
//   "%%Page: Page<n> <n>"           a new page
//   "b", "restore save", "90 rotate 0 -<PH> translate"
//                                   nothing to draw: the PDF page is turned
//                                   once, and its fonts need no restore
//   "(<n>) pnum"                    the page number
//   "/CM <x> def"                   the column edge
//   "<y> n"                         a line start at the column edge
//   "[fa |f<n> ][<sp>]<hex>s|a"     a string, of the font selected, with
//                                   the added advance sp for "a"
//   "e"                             the end of the page
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pdf/pdf.h"
#include "ps/ps.h"

namespace {

// The column edge, in hundredths.
long long column = 0;

// A line cut by the end of a write, kept for the next.
char* carry = nullptr;
size_t carrylen = 0, carrycap = 0;

// A fixed-point number as the PostScript prints it ("%5.2f", "%4.1f"),
// blanks before it, in hundredths; p moves past it.
long long Hundredths(const char*& p, const char* end) {
  while (p < end && *p == ' ') p++;
  const bool minus = p < end && *p == '-';
  if (minus) p++;
  long long v = 0;
  while (p < end && *p >= '0' && *p <= '9') v = 10 * v + (*p++ - '0');
  int decimals = 0;
  if (p < end && *p == '.') {
    for (p++; p < end && *p >= '0' && *p <= '9'; p++, decimals++) {
      if (decimals < 2) v = 10 * v + (*p - '0');
    }
  }
  for (; decimals < 2; decimals++) v *= 10;
  return minus ? -v : v;
}

// "[fa |f<n> ][<sp>]<hex>s|a", without its newline.
void String(const char* p, const char* end) {
  if (*p == 'f') {
    p++;
    int font = 0;
    if (*p == 'a') {
      p++;
    } else {
      while (*p >= '0' && *p <= '9') font = 10 * font + (*p++ - '0');
    }
    PdfSelectFont(font);
    p++;  // its blank
  }
  long long spacing = 0;
  if (*p != '<') spacing = Hundredths(p, end);
  assert(*p == '<' && end[-2] == '>');
  if (end[-1] == 's') spacing = 0;
  PdfShowDigits(p + 1, static_cast<size_t>(end - 2 - (p + 1)), spacing);
}

// One line, without its newline.
void Line(const char* p, const char* end) {
  if (p == end) return;
  switch (end[-1]) {
    case 'n':  // "<y> n"
      PdfLineStart(column, Hundredths(p, end));
      break;
    case 's':
    case 'a':
      String(p, end);
      break;
    case 'f':  // "/CM <x> def"
      p += 3;
      column = Hundredths(p, end);
      break;
    case 'm':  // "(<n>) pnum"
      PdfPageNumber(atoi(p + 1));
      break;
    case 'e':
      if (end - p == 1) PdfEndPage();
      break;
    default:
      if (*p == '%') PdfBeginPage();
      break;
  }
}

// The complete lines of text; gives where the last one ends.
const char* Lines(const char* p, const char* end) {
  for (;;) {
    const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    if (nl == nullptr) return p;
    Line(p, nl);
    p = nl + 1;
  }
}

void Keep(const char* p, size_t n) {
  if (n == 0) return;  // carry may still be null, which memcpy must not get
  if (carrycap < carrylen + n) {
    carrycap = 2 * (carrylen + n);
    char* grown = static_cast<char*>(realloc(carry, carrycap));
    if (grown == nullptr) throw std::bad_alloc();
    carry = grown;
  }
  memcpy(carry + carrylen, p, n);
  carrylen += n;
}

// A page's content is compressed out once it holds this much.
constexpr size_t kSettleAt = 1 << 20;

}  // namespace

void PdfPageText(const char* text, size_t n) {
  const char* end = text + n;
  if (carrylen > 0) {
    const char* nl = static_cast<const char*>(memchr(text, '\n', n));
    if (nl == nullptr) return Keep(text, n);
    Keep(text, static_cast<size_t>(nl - text));
    Line(carry, carry + carrylen);
    carrylen = 0;
    text = nl + 1;
  }
  const char* rest = Lines(text, end);
  Keep(rest, static_cast<size_t>(end - rest));
  if (pdfpage.open && pdfpage.len >= kSettleAt) PdfSettle();
}

bool PdfEndText() {
  if (carrylen > 0) Line(carry, carry + carrylen);
  carrylen = 0;
  column = 0;
  return PdfFinish();
}
