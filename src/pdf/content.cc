// A page: its content as the page pass builds it, compressed as it is
// settled, and its page object.
//
// One text object holds the page. Lines start by Td from the line before,
// in hundredths of a point as the PostScript prints its baselines, so that
// every line start is exact. Courier is Fa by Tz (its advance made AW) and
// Ts (raised PT/10); Tz scales Tc too, so Courier's Tc is the added advance
// divided by the scale.
#include <cstdlib>
#include <cstring>
#include <new>

#include "pdf/pdf.h"
#include "base/digits.h"

PdfPage pdfpage;

namespace {

// The text state a content stream starts with.
void ResetTextState() {
  PdfPage& p = pdfpage;
  p.font = -1;
  p.courier_scale = false;
  p.tc = 0;
  p.placed = true;  // BT sets the line matrix to the origin
  p.x100 = p.y100 = 0;
}

// Courier's horizontal scale: its advance, 600/1000 of PT, made AW.
double CourierScale() {
  if (pdf.pt100 <= 0 || pdf.aw100 <= 0) return 1;
  return static_cast<double>(pdf.aw100) / (0.6 * static_cast<double>(pdf.pt100));
}

char* Put(char* p, const char* s, size_t n) {
  memcpy(p, s, n);
  return p + n;
}

// " <Tc> Tc" where the added advance (hundredths of a point) differs from
// the one in force.
char* PutSpacing(char* p, long long s100) {
  PdfPage& pg = pdfpage;
  if (s100 == 0 && pg.tc == 0) return p;  // most strings: none, none in force
  long long tc = s100 * 1000;
  if (pg.font == 0 && pg.courier_scale) {
    tc = static_cast<long long>(static_cast<double>(s100) * 1000 / CourierScale() +
                                (s100 < 0 ? -0.5 : 0.5));
  }
  if (tc == pg.tc) return p;
  pg.tc = tc;
  *p++ = ' ';
  p = PdfAppendNumber(p, static_cast<double>(tc) / 1e5, 5);
  return Put(p, " Tc", 3);
}

void MediaBox(char* p) {
  const PdfLayout& l = pdf.layout;
  const float w = l.landscape ? l.ph : l.pw;
  const float h = l.landscape ? l.pw : l.ph;
  p = Put(p, "[0 0 ", 5);
  p = PdfAppendNumber(p, w, 3);
  *p++ = ' ';
  p = PdfAppendNumber(p, h, 3);
  Put(p, "]", 2);
}

void WritePageObject() {
  const int num = PdfNewObject();
  const int parent = PdfPageParent();
  char box[80];
  MediaBox(box);
  char text[256];
  snprintf(text, sizeof text,
           "<< /Type /Page /Parent %d 0 R /MediaBox %s%s\n"
           "/Resources %d 0 R /Contents %d 0 R >>\n",
           parent, box, pdf.layout.landscape ? " /Rotate 90" : "",
           pdf.resources, pdfpage.contents);
  PdfStartObject(num);
  PdfPuts(text);
  PdfEndObject();
  PdfAddKid(num);
}

}  // namespace

void PdfResetPage() {
  char* buf = pdfpage.buf;
  const size_t cap = pdfpage.cap;
  memset(&pdfpage, 0, sizeof pdfpage);
  pdfpage.buf = buf;
  pdfpage.cap = cap;
}

char* PdfRoom(size_t n) {
  PdfPage& p = pdfpage;
  if (p.cap - p.len < n) {
    size_t cap = p.cap < 4096 ? 4096 : p.cap;
    while (cap - p.len < n) cap *= 2;
    char* grown = static_cast<char*>(realloc(p.buf, cap));
    if (grown == nullptr) throw std::bad_alloc();
    p.buf = grown;
    p.cap = cap;
  }
  return p.buf + p.len;
}

void PdfAppend(const char* s, size_t n) {
  memcpy(PdfRoom(n), s, n);
  pdfpage.len += n;
}

void PdfBeginPage() {
  if (pdfpage.open) PdfEndPage();
  if (!pdffonts.written) PdfWriteFonts();
  PdfPage& p = pdfpage;
  p.open = true;
  p.number = pdf.npages + 1;
  p.contents = PdfNewObject();
  p.length = 0;
  p.begun = false;
  p.compressed = 0;
  p.len = 0;
  ResetTextState();
  char* q = PdfRoom(64);
  char* start = q;
  if (pdf.layout.landscape) {
    // "90 rotate 0 -PH translate": x' = PH - y, y' = x.
    q = Put(q, "0 1 -1 0 ", 9);
    q = PdfAppendNumber(q, static_cast<double>(pdf.ph10) / 10, 1);
    q = Put(q, " 0 cm\n", 6);
  }
  q = Put(q, "BT\n", 3);
  p.len += static_cast<size_t>(q - start);
}

namespace {

// The last move's text: most lines move by the same line spacing.
struct Move {
  long long dx100, dy100;
  char text[48];
  uint8_t len;  // 0: none yet
};
Move lastmove;

char* PutMove(char* q, long long dx100, long long dy100) {
  Move& m = lastmove;
  if (m.len == 0 || dx100 != m.dx100 || dy100 != m.dy100) {
    char* t = PdfAppendHundredths(m.text, dx100);
    *t++ = ' ';
    t = PdfAppendHundredths(t, dy100);
    t = Put(t, " Td\n", 4);
    m.len = static_cast<uint8_t>(t - m.text);
    m.dx100 = dx100;
    m.dy100 = dy100;
  }
  memcpy(q, m.text, sizeof m.text);
  return q + m.len;
}

}  // namespace

void PdfLineStart(long long x100, long long y100) {
  PdfPage& p = pdfpage;
  char* q = PdfRoom(96);
  char* start = q;
  if (p.placed) {
    q = PutMove(q, x100 - p.x100, y100 - p.y100);
  } else {
    q = Put(q, "1 0 0 1 ", 8);
    q = PdfAppendHundredths(q, x100);
    *q++ = ' ';
    q = PdfAppendHundredths(q, y100);
    q = Put(q, " Tm\n", 4);
  }
  p.placed = true;
  p.x100 = x100;
  p.y100 = y100;
  p.len += static_cast<size_t>(q - start);
}

namespace {

// The selection texts of the fonts "/F<n> <PT> Tf", and Courier's scale
// and rise: the same for every page of a file, made at first use.
struct Selection {
  char text[40];
  uint8_t len;  // 0: not made yet
};
Selection selections[256];
Selection to_courier, from_courier;

char* PutSelection(char* q, int font) {
  q = Put(q, font == 0 ? "/Fa" : "/F", font == 0 ? 3 : 2);
  if (font != 0) q = AppendInt(q, font);
  *q++ = ' ';
  q = PdfAppendHundredths(q, pdf.pt100);
  return Put(q, " Tf", 3);
}

char* PutMade(char* q, Selection& s, int font) {
  if (s.len == 0) {
    s.len = static_cast<uint8_t>(PutSelection(s.text, font) - s.text);
  }
  memcpy(q, s.text, sizeof s.text);  // the room asked for holds it whole
  return q + s.len;
}

}  // namespace

void PdfResetSelections() {
  for (Selection& s : selections) s.len = 0;
  char* q = to_courier.text;
  *q++ = ' ';
  q = PdfAppendNumber(q, 100 * CourierScale(), 5);
  q = Put(q, " Tz ", 4);
  q = PdfAppendNumber(q, static_cast<double>(pdf.pt100) / 1000, 3);
  q = Put(q, " Ts", 3);
  to_courier.len = static_cast<uint8_t>(q - to_courier.text);
  from_courier.len = static_cast<uint8_t>(Put(from_courier.text, " 100 Tz 0 Ts", 12) - from_courier.text);
}

void PdfSelectFont(int font) {
  PdfPage& p = pdfpage;
  if (font == p.font) return;
  char* q = PdfRoom(96);
  char* start = q;
  q = font >= 0 && font < 256 ? PutMade(q, selections[font], font) : PutSelection(q, font);
  const bool courier = font == 0;
  if (courier != p.courier_scale) {
    const Selection& s = courier ? to_courier : from_courier;
    memcpy(q, s.text, sizeof s.text);
    q += s.len;
    p.courier_scale = courier;
  }
  p.font = font;
  p.len += static_cast<size_t>(q - start);
}

namespace {

// Lowercase hex digits' values, and the code bytes a literal string
// escapes: the delimiters and the backslash take a backslash; a carriage
// return is written "\r", since a reader takes a raw one for a newline.
struct CodeTables {
  uint8_t hex[256];
  bool escaped[256];
  constexpr CodeTables() : hex(), escaped() {
    for (int c = '0'; c <= '9'; c++) hex[c] = static_cast<uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; c++) hex[c] = static_cast<uint8_t>(c - 'a' + 10);
    escaped[static_cast<int>('(')] = escaped[static_cast<int>(')')] = true;
    escaped[static_cast<int>('\\')] = escaped[static_cast<int>('\r')] = true;
  }
};
constexpr CodeTables kCodes;

inline char* PutCode(char* q, unsigned c) {
  if (kCodes.escaped[c]) {
    *q++ = '\\';
    c = c == '\r' ? 'r' : c;
  }
  *q++ = static_cast<char>(c);
  return q;
}

}  // namespace

// The codes as a literal string of their bytes: half the size of their
// hex digits, and so half the work of compressing them.
void PdfShowDigits(const char* digits, size_t ndigits, long long spacing) {
  char* q = PdfRoom(ndigits + 64);
  char* start = q;
  q = PutSpacing(q, spacing);
  *q++ = '(';
  const unsigned char* d = reinterpret_cast<const unsigned char*>(digits);
  for (size_t i = 0; i + 1 < ndigits; i += 2) {
    q = PutCode(q, static_cast<unsigned>(kCodes.hex[d[i]] << 4 | kCodes.hex[d[i + 1]]));
  }
  q = Put(q, ")Tj\n", 4);
  pdfpage.len += static_cast<size_t>(q - start);
}

void PdfShow(const unsigned char* codes, size_t n, long long spacing) {
  char* q = PdfRoom(2 * n + 64);
  char* start = q;
  q = PutSpacing(q, spacing);
  *q++ = '(';
  for (size_t i = 0; i < n; i++) q = PutCode(q, codes[i]);
  q = Put(q, ")Tj\n", 4);
  pdfpage.len += static_cast<size_t>(q - start);
}

void PdfPageNumber(int page) {
  PdfSelectFont(0);
  char num[16];
  const int n = static_cast<int>(AppendInt(num, page) - num);
  // pnum: x = (PW - width) / 2 + LM, y = TM - LS - PT * .4, in thousandths.
  const long long x = 5 * (pdf.pw100 - n * pdf.aw100) + 10 * pdf.lm100;
  const long long y = 10 * (pdf.tm100 - pdf.ls100) - 4 * pdf.pt100;
  char* q = PdfRoom(128);
  char* start = q;
  q = PutSpacing(q, 0);
  q = Put(q, " 1 0 0 1 ", 9);
  q = PdfAppendNumber(q, static_cast<double>(x) / 1000, 3);
  *q++ = ' ';
  q = PdfAppendNumber(q, static_cast<double>(y) / 1000, 3);
  q = Put(q, " Tm (", 5);
  q = Put(q, num, static_cast<size_t>(n));
  q = Put(q, ")Tj\n", 4);
  pdfpage.placed = false;
  pdfpage.len += static_cast<size_t>(q - start);
}

void PdfSettle() {
  PdfPage& p = pdfpage;
  if (!p.begun) {
    p.length = PdfNewObject();
    PdfStartObject(p.contents);
    char head[64];
    snprintf(head, sizeof head, "<< /Length %d 0 R /Filter /FlateDecode >>\nstream\n",
             p.length);
    PdfPuts(head);
    PdfDeflateStart();
    p.begun = true;
  }
  p.compressed = PdfDeflateMore(p.buf, p.len, false);
  p.len = 0;
}

void PdfEndPage() {
  PdfPage& p = pdfpage;
  if (!p.open) return;
  PdfAppend("ET\n", 3);
  if (p.begun) {
    p.compressed = PdfDeflateMore(p.buf, p.len, true);
    PdfWrite("\nendstream\n", 11);
    PdfEndObject();
    char text[64];
    snprintf(text, sizeof text, "%zu\n", p.compressed);
    PdfStartObject(p.length);
    PdfPuts(text);
    PdfEndObject();
  } else {
    PdfWriteStream(p.contents, "", p.buf, p.len);
  }
  p.len = 0;
  WritePageObject();
  p.open = false;
}
