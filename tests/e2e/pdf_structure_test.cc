// The structure of the program's PDF in small cases, read by the project's
// own reader (objects, offsets, stream lengths, the page tree, every glyph
// where the PostScript of the same run puts it) and checked by qpdf: no
// page, one page, a font change at every character, a second font from the
// 257th character, a run of one font longer than a string may be, and a
// page whose content is written out as it grows.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "support/document.h"
#include "support/pdfcompare.h"
#include "support/pdfread.h"
#include "support/runner.h"

namespace {

// The GB 2312 pair of record index i.
std::string Gb(int i) {
  return {static_cast<char>(0xA1 + i / 94), static_cast<char>(0xA1 + i % 94)};
}

constexpr int kFirst = 15 * 94;  // row 16, the first of the characters

// 256 characters twice (CCF-1) and 44 once (CCF-2), each next to ASCII or
// to a character of the other font: every character a font of its own.
std::string FontChangeEveryCharacter(int* characters) {
  std::string s;
  *characters = 0;
  auto add = [&](const std::string& c) {
    s += c;
    ++*characters;
  };
  for (int k = 0; k < 256; k++) {
    add(Gb(kFirst + k));
    if (k < 44) add(Gb(kFirst + 256 + k));
    add(std::string(1, static_cast<char>('a' + k % 26)));
  }
  for (int k = 0; k < 256; k++) {
    add(Gb(kFirst + k));
    add(std::string(1, static_cast<char>('A' + k % 26)));
  }
  return s + "\n";
}

std::string Distinct(int n) {
  std::string s;
  for (int k = 0; k < n; k++) s += Gb(kFirst + k);
  return s + "\n";
}

// The bytes of the strings a content shows ("(...)Tj"), in order.
std::vector<size_t> StringLengths(const std::string& content) {
  std::vector<size_t> lengths;
  size_t pos = 0;
  size_t last = std::string::npos;  // the length of a string just read
  for (;;) {
    while (pos < content.size() && isspace(static_cast<unsigned char>(content[pos]))) pos++;
    if (pos >= content.size()) break;
    PdfValue v;
    std::string err;
    if (!ParsePdfValue(content, &pos, &v, &err)) {
      ADD_FAILURE() << err;
      break;
    }
    if (v.kind == PdfValue::kOp && v.text == "Tj" && last != std::string::npos) {
      lengths.push_back(last);
    }
    last = v.kind == PdfValue::kString ? v.text.size() : std::string::npos;
  }
  return lengths;
}

// The text converted with the fixture font and options to PostScript and
// to PDF, with the same messages and the total of pages; the PostScript
// read into *read, the PDF into *file and checked against it and by qpdf.
void ConvertBoth(const ScratchDir& dir, const std::string& text,
                 const std::vector<std::string>& options, int pages, Document* read,
                 PdfFileInfo* file) {
  WriteFile(dir.File("in.txt"), text);
  std::vector<std::string> args = {"-d", BuildDir(), "-c", dir.File("fixture.24"),
                                   "-e", "gb2312"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {dir.File("in.txt"), dir.File("out.ps")});
  const RunResult ps = RunTessarynIn(args, "", dir.path());
  args.back() = dir.File("out.pdf");
  const RunResult pdf = RunTessarynIn(args, "", dir.path());
  ASSERT_EQ(ps.status, 0) << ps.err;
  ASSERT_EQ(pdf.status, 0) << pdf.err;
  EXPECT_EQ(pdf.err, ps.err);
  EXPECT_NE(pdf.err.find("=> Total " + std::to_string(pages) + " Pages.\n"), std::string::npos)
      << pdf.err;

  const std::string doc = ReadFile(dir.File("out.ps"));
  EXPECT_EQ(TrailerPages(doc), pages);
  DocExpect expect;
  expect.prologue = ReadFile(BuildDir() + "/tessaryn.pro");
  std::string err;
  ASSERT_TRUE(ReadDocument(doc, expect, read, &err)) << err;
  ASSERT_TRUE(ReadPdfFile(ReadFile(dir.File("out.pdf")), file, &err)) << err;
  EXPECT_EQ(ComparePdfWithDocument(doc, expect, *file), "");

  RunResult r = RunTool("qpdf", {"--check", dir.File("out.pdf")}, "qpdf");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  r = RunTool("qpdf", {"--show-npages", dir.File("out.pdf")}, "qpdf");
  EXPECT_EQ(r.out, std::to_string(pages > 0 ? pages : 1) + "\n") << r.err;
}

TEST(PdfStructure, SmallCases) {
  ScratchDir dir;
  ASSERT_TRUE(WriteFixtureFont(dir.File("fixture.24"), 24));
  int every = 0;
  const std::string every_text = FontChangeEveryCharacter(&every);
  // 65,534 ASCII characters to a line: 70,000 unbroken go on one.
  const std::vector<std::string> tiny = {"-M", "a3", "-w", "32767", "-s", "0.02"};
  std::string line(70000, 'x');
  line += '\n';
  std::string sixteen;
  for (int i = 0; i < 16; i++) sixteen += line;
  const struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> args;
    int pages;
    size_t fonts;
    std::vector<size_t> strings = {};  // where not empty, the lengths shown
    bool settled = false;  // the page's content compressed out as it grew
  } cases[] = {
      // The PostScript has no page; the PDF has one blank page, since
      // readers refuse a file without.
      {"empty input", "", {}, 0, 0},
      {"one page", "Hello, " + Gb(kFirst) + " world.\n", {}, 1, 1},
      {"a font change every character", every_text, {}, 1, 2},
      {"257 characters", Distinct(257), {}, 1, 2},
      // The page number "1", then the run.
      {"a run split at 65,535 bytes", line, tiny, 1, 0, {1, 65535, 4465}, false},
      // 1.1 MB of codes: compressed as they come, the length after.
      {"a page of more than a megabyte", sixteen, tiny, 1, 0, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document read;
    PdfFileInfo file;
    ConvertBoth(dir, c.text, c.args, c.pages, &read, &file);
    if (HasFatalFailure()) return;
    std::vector<int> pages;
    std::string err;
    ASSERT_TRUE(PdfPageList(file, &pages, &err)) << err;
    EXPECT_EQ(static_cast<int>(pages.size()), c.pages > 0 ? c.pages : 1);
    ASSERT_EQ(read.fonts.size(), c.fonts);
    if (c.text == every_text) {
      EXPECT_EQ(read.runs, every) << "a run of more than one character";
    }
    if (c.fonts == 2) {
      EXPECT_EQ(read.fonts[0].glyphs.size(), 256u);
    }
    if (!c.strings.empty()) {
      EXPECT_EQ(read.longest_string, 65535u);
      EXPECT_EQ(StringLengths(PdfPageContent(file, pages.at(0))), c.strings);
    }
    if (!pages.empty()) {
      const PdfValue* contents = file.objects.at(pages[0]).value.Get("Contents");
      ASSERT_TRUE(contents != nullptr && contents->kind == PdfValue::kRef);
      const PdfValue* length = file.objects.at(contents->ref).value.Get("Length");
      ASSERT_NE(length, nullptr);
      EXPECT_EQ(length->kind == PdfValue::kRef, c.settled) << "/Length";
    }
  }
}

}  // namespace
