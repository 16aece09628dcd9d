// The PDF writer through the project's reader: the file's structure, the
// fonts' glyphs and maps, and where the page helpers put every glyph,
// against the places the PostScript's operators give.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/settings.h"
#include "pdf/pdf.h"
#include "support/pdfmake.h"
#include "support/pdfread.h"
#include "support/runner.h"

namespace {



const PdfValue* Obj(const PdfFileInfo& pdf, const PdfValue* v) { return PdfResolve(pdf, v); }

void ReadOk(const std::string& file, PdfFileInfo* pdf, std::vector<int>* pages) {
  std::string err;
  ASSERT_TRUE(ReadPdfFile(file, pdf, &err)) << err;
  ASSERT_TRUE(PdfPageList(*pdf, pages, &err)) << err;
}

// ---- structure ---------------------------------------------------------------------

struct StructureCase {
  const char* name;
  int glyphs;        // added in font order, 256 to a font
  int font_every;    // > 0: a page line changes font every character
  int pages;
  size_t big_line;   // > 0: one line of this many codes, settled as it goes
};

TEST(PdfFile, StructureOfEveryShape) {
  const StructureCase cases[] = {
      {"empty", 0, 0, 0, 0},
      {"one page", 3, 0, 1, 0},
      {"font change every character", 600, 1, 2, 0},
      {"257 characters", 257, 0, 1, 0},
      {"a line past 65535 bytes", 1, 0, 1, 200000},
  };
  for (const StructureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = BuildPdf(LetterLayout(), "t.txt", [&] {
      for (int i = 0; i < c.glyphs; i++) {
        EXPECT_TRUE(PdfAddGlyph(i / 256 + 1, i % 256, RandomRecord(24, i).data(), 0x4E00 + i));
      }
      for (int p = 0; p < c.pages; p++) {
        PdfBeginPage();
        PdfPageNumber(p + 1);
        PdfLineStart(5400, 69206);
        for (int i = 0; c.font_every && i < c.glyphs; i++) {
          PdfSelectFont(i % 2 == 0 ? 0 : i / 256 + 1);
          const unsigned char code = static_cast<unsigned char>(i % 256);
          PdfShow(&code, 1, 0);
        }
        if (c.big_line > 0) {
          PdfSelectFont(1);
          const std::vector<unsigned char> codes(1000, 0);
          for (size_t done = 0; done < c.big_line; done += codes.size()) {
            PdfShow(codes.data(), codes.size(), 50);
            PdfSettle();
          }
        }
        PdfEndPage();
      }
    });
    PdfFileInfo pdf;
    std::vector<int> pages;
    ReadOk(file, &pdf, &pages);
    // A text of no page gives one blank page: readers refuse a file without.
    EXPECT_EQ(static_cast<int>(pages.size()), c.pages > 0 ? c.pages : 1);
    const int fonts = (c.glyphs + 255) / 256;
    int type3 = 0, glyphs = 0;
    for (const auto& o : pdf.objects) {
      const PdfValue* sub = o.second.value.Get("Subtype");
      if (sub != nullptr && sub->text == "Type3") {
        type3++;
        glyphs += static_cast<int>(Obj(pdf, o.second.value.Get("CharProcs"))->entries.size());
      }
    }
    EXPECT_EQ(type3, fonts);
    EXPECT_EQ(glyphs, c.glyphs);
    if (c.big_line > 0) {
      const std::string content = PdfPageContent(pdf, pages[0]);
      EXPECT_GT(content.size(), c.big_line);  // a byte a code at least
      const PdfValue* len = pdf.objects.at(pdf.objects.at(pages[0]).value.Get("Contents")->ref)
                                .value.Get("Length");
      EXPECT_EQ(len->kind, PdfValue::kRef) << "a settled stream's length follows it";
    }
  }
}

// Through a pipe, where the output cannot be seeked, the offsets are those
// the bytes give.
TEST(PdfFile, WrittenThroughAPipe) {
  ScratchDir dir;
  const std::string path = dir.File("out.pdf");
  FILE* f = popen(("cat > " + path).c_str(), "w");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ftell(f), -1) << "the pipe must not be seekable";
  ASSERT_TRUE(PdfBegin(f, nullptr, LetterLayout()));
  PdfAddGlyph(1, 0, RandomRecord(24, 1).data(), 0x554A);
  PdfBeginPage();
  PdfLineStart(5400, 70000);
  PdfSelectFont(1);
  const unsigned char code = 0;
  PdfShow(&code, 1, 0);
  PdfSettle();
  PdfEndPage();
  EXPECT_TRUE(PdfFinish());
  ASSERT_EQ(pclose(f), 0);
  PdfFileInfo pdf;
  std::vector<int> pages;
  ReadOk(ReadFile(path), &pdf, &pages);
  EXPECT_EQ(pages.size(), 1u);
  EXPECT_EQ(pdf.objects.at(pdf.info).value.Get("Title"), nullptr);
}

TEST(PdfFile, FailedWriteIsReported) {
  FILE* f = fopen("/dev/full", "w");
  ASSERT_NE(f, nullptr);
  setvbuf(f, nullptr, _IONBF, 0);
  PdfBegin(f, "x", LetterLayout());
  PdfBeginPage();
  PdfEndPage();
  EXPECT_FALSE(PdfFinish());
  fclose(f);
}

TEST(PdfFile, InfoAndReproducibleBytes) {
  setenv("SOURCE_DATE_EPOCH", "736214400", 1);  // 1993-05-01 00:00:00 UTC
  auto body = [] {
    PdfAddGlyph(1, 0, RandomRecord(24, 7).data(), 0x554A);
    PdfBeginPage();
    PdfEndPage();
  };
  const std::string a = BuildPdf(LetterLayout(), "notes (1).txt", body);
  const std::string b = BuildPdf(LetterLayout(), "notes (1).txt", body);
  const std::string utf8 = BuildPdf(LetterLayout(), "\xe7\xac\x94\xe8\xae\xb0-\xff.txt", body);
  unsetenv("SOURCE_DATE_EPOCH");
  EXPECT_EQ(a, b);
  PdfFileInfo pdf;
  std::vector<int> pages;
  ReadOk(a, &pdf, &pages);
  const PdfValue& info = pdf.objects.at(pdf.info).value;
  EXPECT_EQ(info.Get("Producer")->text, version);
  EXPECT_EQ(info.Get("Title")->text, "notes (1).txt");
  EXPECT_EQ(info.Get("CreationDate")->text, "D:19930501000000Z");
  ReadOk(utf8, &pdf, &pages);
  // 笔记-<U+FFFD for the lone byte>.txt in UTF-16BE with its mark.
  EXPECT_EQ(pdf.objects.at(pdf.info).value.Get("Title")->text,
            std::string("\xFE\xFF\x7B\x14\x8B\xB0\0-\xFF\xFD\0.\0t\0x\0t", 18));
}

TEST(PdfFonts, GlyphsInAnyOtherOrderAreRefused) {
  BuildPdf(LetterLayout(), nullptr, [] {
    const auto r = RandomRecord(24, 0);
    EXPECT_FALSE(PdfAddGlyph(2, 0, r.data(), 0)) << "font 2 before font 1";
    EXPECT_TRUE(PdfAddGlyph(1, 5, r.data(), 0));
    EXPECT_FALSE(PdfAddGlyph(1, 5, r.data(), 0)) << "a code twice";
    EXPECT_FALSE(PdfAddGlyph(1, 256, r.data(), 0));
    EXPECT_FALSE(PdfAddGlyph(3, 0, r.data(), 0)) << "a font left out";
    EXPECT_TRUE(PdfAddGlyph(2, 0, r.data(), 0));
    EXPECT_FALSE(PdfAddGlyph(1, 6, r.data(), 0)) << "back to a closed font";
    PdfWriteFonts();
    EXPECT_FALSE(PdfAddGlyph(2, 1, r.data(), 0)) << "after the fonts";
  });
}

}  // namespace

// The offsets of a file of many objects go to a scratch file block by
// block and come back for the table; where no scratch file can be made
// they stay in memory. Either way the same file, every object where the
// table says.
TEST(PdfFile, TableOfManyObjectsWithAndWithoutScratchFile) {
  setenv("SOURCE_DATE_EPOCH", "0", 1);
  const char* tmpdir = getenv("TMPDIR");
  const std::string saved = tmpdir != nullptr ? tmpdir : "";
  std::string files[2];
  for (int i = 0; i < 2; i++) {
    if (i == 1) setenv("TMPDIR", "/nonexistent/folder", 1);
    files[i] = BuildPdf(LetterLayout(), "t.txt", [] {
      PdfAddGlyph(1, 0, RandomRecord(24, 1).data(), 0x554A);
      for (int p = 0; p < 6000; p++) {  // two objects a page: three blocks
        PdfBeginPage();
        PdfEndPage();
      }
    });
  }
  if (saved.empty()) unsetenv("TMPDIR");
  else setenv("TMPDIR", saved.c_str(), 1);
  unsetenv("SOURCE_DATE_EPOCH");
  EXPECT_TRUE(files[0] == files[1]);
  PdfFileInfo pdf;
  std::vector<int> pages;
  ReadOk(files[0], &pdf, &pages);
  EXPECT_EQ(pages.size(), 6000u);
}
