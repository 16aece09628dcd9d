// The page text as the page pass writes it, drawn as PDF pages: the same
// file however the writes cut it into pieces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pdf/pdf.h"
#include "ps/ps.h"
#include "support/pdfmake.h"
#include "support/pdfread.h"

namespace {

// Two pages: a column change, font changes, a justified line.
const char kPageText[] =
    "%%Page: Page1 1\n"
    "b\n"
    "(1) pnum\n"
    "/CM 54.0 def\n"
    "692.06 n\n"
    "fa <48656c6c6f2c20>s\n"
    "f1 <0001>s\n"
    "676.75 n\n"
    "fa 0.37<4c696e65>a\n"
    "f1 0.74<0100>a\n"
    "restore save\n"
    "/CM 311.0 def\n"
    "692.06 n\n"
    "<00>s\n"
    "e\n"
    "%%Page: Page2 2\n"
    "b\n"
    "(2) pnum\n"
    "/CM 54.0 def\n"
    "692.06 n\n"
    "fa <656e64>s\n"
    "e\n";

// The file of the page text written in pieces of the given lengths (the
// rest in one).
std::string Drawn(const std::vector<size_t>& pieces) {
  return BuildPdf(LetterLayout(), "t.txt", [&] {
    EXPECT_TRUE(PdfAddGlyph(1, 0, RandomRecord(24, 1).data(), 0x554A));
    EXPECT_TRUE(PdfAddGlyph(1, 1, RandomRecord(24, 2).data(), 0x963F));
    const std::string text = kPageText;
    size_t at = 0;
    for (size_t n : pieces) {
      PdfPageText(text.data() + at, n);
      at += n;
    }
    PdfPageText(text.data() + at, text.size() - at);
  });
}

TEST(PdfPageText, TheSameFileHoweverTheWritesCutTheText) {
  setenv("SOURCE_DATE_EPOCH", "0", 1);
  const std::string whole = Drawn({});
  PdfFileInfo pdf;
  std::string err;
  ASSERT_TRUE(ReadPdfFile(whole, &pdf, &err)) << err;
  std::vector<int> pages;
  ASSERT_TRUE(PdfPageList(pdf, &pages, &err)) << err;
  ASSERT_EQ(pages.size(), 2u);
  std::vector<PdfShownGlyph> shown;
  ASSERT_TRUE(PdfShowPage(pdf, pages[0], &shown, &err)) << err;
  EXPECT_EQ(shown.size(), 1u + 7 + 2 + 4 + 2 + 1);

  const size_t size = sizeof kPageText - 1;
  // Cut once at every offset: at line ends (nothing kept for the next
  // write), within a line, within a number and a string.
  for (size_t cut = 0; cut <= size; cut++) {
    EXPECT_TRUE(Drawn({cut}) == whole) << "cut at " << cut;
  }
  EXPECT_TRUE(Drawn(std::vector<size_t>(size, 1)) == whole) << "a byte at a time";
  EXPECT_TRUE(Drawn({0, 0, 16, 0, 2}) == whole) << "empty writes";
  unsetenv("SOURCE_DATE_EPOCH");
}

}  // namespace
