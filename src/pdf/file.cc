// The file front to back: every object is written once, where it is made;
// its offset is the count of bytes written before it, so the output is never
// seeked and may be a pipe. What is known only at the end (the page tree)
// has its number from the start and is written last, before the
// cross-reference table and the trailer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pdf/pdf.h"
#include "base/digits.h"
#include "base/settings.h"

PdfFile pdf;

namespace {

// The cross-reference table has ten digits for an offset.
constexpr unsigned long long kMaxOffset = 9999999999ull;

template <typename T>
void Grow(T*& buf, int& cap, int need) {
  if (need <= cap) return;
  int n = cap < 64 ? 64 : cap;
  while (n < need) n *= 2;
  T* grown = static_cast<T*>(realloc(buf, static_cast<size_t>(n) * sizeof(T)));
  if (grown == nullptr) throw std::bad_alloc();
  buf = grown;
  cap = n;
}

// A value as the PostScript prints it with "%5.2f" (or "%4.1f"), in units
// of its last place: printed and read back, once per document.
long long Printed(double v, int decimals) {
  char text[64];
  snprintf(text, sizeof text, "%.*f", decimals, v);
  long long n = 0;
  for (const char* p = text; *p != '\0'; p++) {
    if (*p >= '0' && *p <= '9') n = n * 10 + (*p - '0');
  }
  return text[0] == '-' ? -n : n;
}

void PrintLayout(const PdfLayout& l) {
  pdf.layout = l;
  pdf.lm100 = Printed(l.lm, 2);
  pdf.pw100 = Printed(static_cast<double>(l.rm) - static_cast<double>(l.lm), 2);
  pdf.tm100 = Printed(l.tm, 2);
  pdf.ls100 = Printed(l.ls, 2);
  pdf.pt100 = Printed(l.pt, 2);
  pdf.aw100 = Printed(l.aw, 2);
  pdf.ph10 = Printed(l.ph, 1);
}

void WriteInfo(int num, const char* title) {
  char date[32];
  PdfDate(date);
  PdfStartObject(num);
  PdfPuts("<< /Producer ");
  char* text = nullptr;
  size_t n = 0;
  PdfTextString(version, &text, &n);
  PdfWrite(text, n);
  free(text);
  if (title != nullptr) {
    PdfPuts("\n/Title ");
    PdfTextString(title, &text, &n);
    PdfWrite(text, n);
    free(text);
  }
  PdfPuts("\n/CreationDate (");
  PdfPuts(date);
  PdfPuts(") >>\n");
  PdfEndObject();
}

// A node of the page tree: the root (parent 0) or one below it.
void WriteNode(int num, int parent, int count, const int* kids, int n) {
  PdfStartObject(num);
  char text[48];
  PdfPuts("<< /Type /Pages");
  if (parent != 0) {
    PdfWrite(text, static_cast<size_t>(snprintf(text, sizeof text, " /Parent %d 0 R", parent)));
  }
  PdfWrite(text, static_cast<size_t>(snprintf(text, sizeof text, " /Count %d\n/Kids [", count)));
  for (int i = 0; i < n; i++) {
    char* p = AppendInt(text, kids[i]);
    memcpy(p, i % 10 == 9 ? " 0 R\n" : " 0 R ", 5);
    PdfWrite(text, static_cast<size_t>(p + 5 - text));
  }
  PdfPuts("] >>\n");
  PdfEndObject();
}

void CloseNode() {
  if (pdf.node == 0) return;
  WriteNode(pdf.node, pdf.pages, pdf.nnodekids, pdf.nodekids, pdf.nnodekids);
  pdf.node = 0;
  pdf.nnodekids = 0;
}

void AddRootKid(int num) {
  Grow(pdf.rootkids, pdf.caprootkids, pdf.nrootkids + 1);
  pdf.rootkids[pdf.nrootkids++] = num;
}



// The cross-reference table and the trailer; false for an object never
// written.
bool WriteXref() {
  const unsigned long long start = pdf.written;
  char line[64];
  snprintf(line, sizeof line, "xref\n0 %d\n", pdf.nobjects + 1);
  PdfPuts(line);
  PdfPuts("0000000000 65535 f \n");
  bool whole = true;
  for (int i = 1; i <= pdf.nobjects; i++) {
    const unsigned long long offset = PdfOffsetOf(i);
    if (offset == 0) whole = false;
    snprintf(line, sizeof line, "%010llu 00000 n \n", offset);
    PdfWrite(line, 20);
  }
  snprintf(line, sizeof line, "trailer\n<< /Size %d /Root %d 0 R /Info %d 0 R >>\n",
           pdf.nobjects + 1, pdf.catalog, pdf.info);
  PdfPuts(line);
  snprintf(line, sizeof line, "startxref\n%llu\n%%%%EOF\n", start);
  PdfPuts(line);
  return whole;
}

void FreeTables() {
  PdfOffsetsReset();
  free(pdf.rootkids);
  pdf.rootkids = nullptr;
}

}  // namespace

void PdfWrite(const void* data, size_t n) {
  if (n == 0) return;
  if (fwrite_unlocked(data, 1, n, pdf.out) != n) pdf.failed = true;
  pdf.written += n;
}

void PdfPuts(const char* s) { PdfWrite(s, strlen(s)); }

int PdfNewObject() {
  pdf.nobjects++;
  PdfOffsetNew(pdf.nobjects);
  return pdf.nobjects;
}

void PdfStartObject(int num) {
  if (pdf.written > kMaxOffset) pdf.failed = true;
  PdfOffsetSet(num, pdf.written);
  char head[24];
  char* p = AppendInt(head, num);
  memcpy(p, " 0 obj\n", 7);
  PdfWrite(head, static_cast<size_t>(p + 7 - head));
}

void PdfEndObject() { PdfWrite("endobj\n", 7); }

namespace {

void WriteStream(int num, const char* dict, const void* data, size_t n, bool flate) {
  PdfStartObject(num);
  char head[64];
  PdfWrite(head, static_cast<size_t>(snprintf(head, sizeof head, "<< /Length %zu%s", n,
                                              flate ? " /Filter /FlateDecode" : "")));
  if (*dict != '\0') {
    PdfWrite(" ", 1);
    PdfPuts(dict);
  }
  PdfWrite(" >>\nstream\n", 11);
  PdfWrite(data, n);
  PdfWrite("\nendstream\n", 11);
  PdfEndObject();
}

}  // namespace

void PdfWriteStream(int num, const char* dict, const void* data, size_t n) {
  const unsigned char* z = PdfDeflate(data, &n);  // n becomes its length
  WriteStream(num, dict, z, n, true);
}

void PdfWritePlainStream(int num, const void* data, size_t n) {
  WriteStream(num, "", data, n, false);
}

bool PdfBegin(FILE* out, const char* title, const PdfLayout& layout) {
  FreeTables();
  memset(&pdf, 0, sizeof pdf);
  pdf.out = out;
  PrintLayout(layout);
  PdfResetFonts();
  PdfResetPage();
  PdfResetSelections();
  // The comment of bytes above 0x7F tells file transfers that the file is
  // binary.
  PdfWrite("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 15);
  pdf.catalog = PdfNewObject();
  pdf.info = PdfNewObject();
  pdf.pages = PdfNewObject();
  pdf.resources = PdfNewObject();
  char text[96];
  snprintf(text, sizeof text, "<< /Type /Catalog /Pages %d 0 R >>\n", pdf.pages);
  PdfStartObject(pdf.catalog);
  PdfPuts(text);
  PdfEndObject();
  WriteInfo(pdf.info, title);
  return !pdf.failed;
}

bool PdfFinish() {
  if (pdfpage.open) PdfEndPage();
  if (!pdffonts.written) PdfWriteFonts();
  // Readers refuse a file without a page: an empty text gives one blank
  // page of the paper.
  if (pdf.npages == 0) {
    PdfBeginPage();
    PdfEndPage();
  }
  CloseNode();
  WriteNode(pdf.pages, 0, pdf.npages, pdf.rootkids, pdf.nrootkids);
  const bool whole = WriteXref();
  if (fflush(pdf.out) != 0) pdf.failed = true;
  PdfDeflateEnd();
  FreeTables();
  free(pdfpage.buf);
  pdfpage.buf = nullptr;
  pdfpage.cap = 0;
  free(pdffonts.objects);
  pdffonts.objects = nullptr;
  return whole && !pdf.failed;
}

int PdfPageParent() {
  if (pdf.npages < kPdfPagesPerNode) return pdf.pages;
  if (pdf.node == 0) {
    pdf.node = PdfNewObject();
    AddRootKid(pdf.node);
  }
  return pdf.node;
}

void PdfAddKid(int page) {
  if (pdf.npages++ < kPdfPagesPerNode) return AddRootKid(page);
  pdf.nodekids[pdf.nnodekids++] = page;
  if (pdf.nnodekids == kPdfPagesPerNode) CloseNode();
}
