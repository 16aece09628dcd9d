/*
 * Builds PDF files in memory for tests: a layout and a callback that writes the content go in, and
 * the finished bytes come back as a string, while glyph records come from a seeded generator so
 * that runs repeat.
 */
#include "support/pdfmake.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

std::string BuildPdf(const PdfLayout& l, const char* title,
                     const std::function<void()>& body, bool* finished) {
  char* mem = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&mem, &size);
  EXPECT_TRUE(PdfBegin(f, title, l));
  body();
  const bool ok = PdfFinish();
  if (finished != nullptr) *finished = ok;
  EXPECT_TRUE(finished != nullptr || ok);
  // The stream must be closed before mem and size are read, for only a flush or close brings them
  // up to date; the buffer is then the caller's to free.
  fclose(f);
  std::string out(mem, size);
  free(mem);
  return out;
}

std::vector<unsigned char> RandomRecord(int dots, int seed) {
  std::vector<unsigned char> r(static_cast<size_t>(dots * dots / 8));
  std::mt19937 gen(static_cast<unsigned>(seed));
  for (auto& b : r) b = static_cast<unsigned char>(gen());
  return r;
}

PdfLayout LetterLayout(bool landscape, int dots, float pt, float aw, float ls) {
  PdfLayout l;
  l.landscape = landscape;
  l.pw = landscape ? 792 : 612;
  l.ph = landscape ? 612 : 792;
  l.lm = 54;
  l.rm = l.pw - 54;
  l.bm = 54;
  l.tm = l.ph - 54;
  l.pt = pt;
  l.aw = aw;
  l.ls = ls;
  l.dots = dots;
  return l;
}
