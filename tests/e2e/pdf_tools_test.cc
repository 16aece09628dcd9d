// PDF files made by the PDF writer from the fixture font, read by the
// readers people use: qpdf checks the file, pdfinfo and pdffonts report
// the pages, the paper and the fonts, mutool draws the glyphs dot for dot,
// pdftotext gives the text back, the Chinese through the Unicode maps.
// scripts/deps.sh installs all of them (qpdf, poppler-utils, mupdf-tools).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pdf/pdf.h"
#include "support/document.h"
#include "support/pdfmake.h"
#include "support/runner.h"

namespace {

// GB 2312 index of row and cell (from 1).
constexpr int Gb(int row, int cell) { return (row - 1) * 94 + cell - 1; }

// The characters of the fonts: CCF-1 holds 中 文 、, CCF-2 holds 啊 阿.
struct Glyph {
  int index;
  uint32_t unicode;
};
const Glyph kFont1[] = {{Gb(54, 48), 0x4E2D}, {Gb(46, 36), 0x6587}, {Gb(1, 2), 0x3001}};
const Glyph kFont2[] = {{Gb(16, 1), 0x554A}, {Gb(16, 2), 0x963F}};

void Courier(const std::string& s, long long spacing = 0) {
  PdfSelectFont(0);
  PdfShow(reinterpret_cast<const unsigned char*>(s.data()), s.size(), spacing);
}

void Chinese(int font, std::vector<unsigned char> codes, long long spacing = 0) {
  PdfSelectFont(font);
  PdfShow(codes.data(), codes.size(), spacing);
}

class PdfToolsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteFixtureFont(dir_.File("font.24"), 24));
    font_ = ReadFile(dir_.File("font.24"));
    setenv("SOURCE_DATE_EPOCH", "736214400", 1);
    portrait_ = Write("portrait.pdf", false);
    landscape_ = Write("landscape.pdf", true);
    unsetenv("SOURCE_DATE_EPOCH");
  }

  void AddFonts() {
    int code = 0;
    for (const Glyph& g : kFont1) AddGlyph(1, code++, g);
    code = 0;
    for (const Glyph& g : kFont2) AddGlyph(2, code++, g);
  }

  void AddGlyph(int font, int code, const Glyph& g) {
    const unsigned char* rec =
        reinterpret_cast<const unsigned char*>(font_.data()) + 72 * g.index;
    EXPECT_TRUE(PdfAddGlyph(font, code, rec, g.unicode));
  }

  // Page 1: ASCII with both quotes, then 中文、 at 600 (the glyph whose dots
  // are checked), a justified line; page 2: 啊阿 in the second font.
  std::string Write(const std::string& name, bool landscape) {
    const std::string path = dir_.File(name);
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    EXPECT_TRUE(PdfBegin(f, "sample.txt", LetterLayout(landscape)));
    AddFonts();
    PdfBeginPage();
    PdfPageNumber(1);
    PdfLineStart(5400, 69206);
    Courier("Hello, it's `quoted'.");
    PdfLineStart(5400, 60000);
    Chinese(1, {0, 1, 2});
    PdfLineStart(5400, 58469);
    Courier("Line", 15);
    Chinese(1, {1, 0}, 29);
    PdfBeginPage();
    PdfPageNumber(2);
    PdfLineStart(5400, 69206);
    Chinese(2, {0, 1});
    Courier(" end");
    EXPECT_TRUE(PdfFinish());
    EXPECT_EQ(fclose(f), 0);
    return path;
  }

  ScratchDir dir_;
  std::string font_, portrait_, landscape_;
};

TEST_F(PdfToolsTest, QpdfFindsNoFault) {
  for (const std::string& file : {portrait_, landscape_}) {
    RunResult r = RunTool("qpdf", {"--check", file}, "qpdf");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("No syntax or stream encoding errors found"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(PdfToolsTest, PdfinfoGivesPagesPaperTurnAndInfo) {
  RunResult r = RunTool("pdfinfo", {portrait_}, "poppler-utils");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Pages:           2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Page size:       612 x 792 pts (letter)\n"), std::string::npos);
  EXPECT_NE(r.out.find("Page rot:        0\n"), std::string::npos);
  EXPECT_NE(r.out.find("Title:           sample.txt\n"), std::string::npos);
  EXPECT_NE(r.out.find("Producer:        Tessaryn version 1.11 (07/05/1993)\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("CreationDate:    Sat May  1 00:00:00 1993 UTC\n"), std::string::npos)
      << r.out;
  r = RunTool("pdfinfo", {landscape_}, "poppler-utils");
  EXPECT_NE(r.out.find("Page size:       612 x 792 pts (letter)\n"), std::string::npos);
  EXPECT_NE(r.out.find("Page rot:        90\n"), std::string::npos) << r.out;
}

TEST_F(PdfToolsTest, PdffontsListsTheType3FontsAndCourier) {
  RunResult r = RunTool("pdffonts", {portrait_}, "poppler-utils");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  int type3 = 0, courier = 0;
  size_t start = 0;
  for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = r.out.substr(start, end - start);
    // name, type, encoding, then emb sub uni as yes or no.
    if (line.find(" Type 3 ") != std::string::npos &&
        line.find(" yes no  yes ") != std::string::npos) {
      type3++;
    }
    if (line.compare(0, 8, "Courier ") == 0 && line.find(" Type 1 ") != std::string::npos &&
        line.find(" no  no  ") != std::string::npos) {
      courier++;
    }
  }
  EXPECT_EQ(type3, 2) << r.out;
  EXPECT_EQ(courier, 1) << r.out;
}

// At 144 dpi a dot of the 12-point glyph is one pixel; the glyph's cell
// at x 54, baseline 600 (from 598.5 up to 610.5) is pixels 108..131 across
// and 24 rows down from the row of 610.5: 363 on the portrait page, 3 on
// the landscape one, shown upright.
TEST_F(PdfToolsTest, MutoolDrawsEveryDotOfTheRecords) {
  for (const std::string& file : {portrait_, landscape_}) {
    SCOPED_TRACE(file);
    const std::string out = dir_.File("page%d.pgm");
    RunResult r = RunTool("mutool", {"draw", "-q", "-N", "-A", "0", "-r", "144", "-F", "pgm",
                                     "-o", out, file},
                          "mupdf-tools");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "") << "mutool has something to say";
    const std::string pgm = ReadFile(dir_.File("page1.pgm"));
    const bool turned = file == landscape_;
    const std::string head = turned ? "P5\n1584 1224\n255\n" : "P5\n1224 1584\n255\n";
    ASSERT_EQ(pgm.compare(0, head.size(), head), 0) << "shown upright";
    const int width = turned ? 1584 : 1224;
    const int top = turned ? 3 : 363;
    const std::string rec = FixtureRecord(kFont1[0].index, 24);
    int wrong = 0;
    for (int j = 0; j < 24; j++) {
      for (int i = 0; i < 24; i++) {
        const bool ink = (static_cast<unsigned char>(rec[j * 3 + i / 8]) >> (7 - i % 8)) & 1;
        const size_t at = head.size() + static_cast<size_t>((top + j) * width + 108 + i);
        wrong += ink != (static_cast<unsigned char>(pgm[at]) < 128);
      }
    }
    EXPECT_EQ(wrong, 0) << "dots drawn otherwise than the record";
  }
}

TEST_F(PdfToolsTest, PdftotextGivesTheTextBack) {
  RunResult r =
      RunTool("pdftotext", {"-raw", "-enc", "UTF-8", portrait_, "-"}, "poppler-utils");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "1\nHello, it's `quoted'.\n"
            "\xe4\xb8\xad\xe6\x96\x87\xe3\x80\x81\n"   // 中文、
            "Line\xe6\x96\x87\xe4\xb8\xad\n"           // Line文中
            "\f2\n\xe5\x95\x8a\xe9\x98\xbf end\n\f");  // 啊阿 end
}

}  // namespace
