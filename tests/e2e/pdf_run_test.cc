// Whole conversions to PDF against the PostScript of the same text and
// options: the same messages and status, a file the strict reader takes,
// and every page showing the PostScript's glyphs where the PostScript puts
// them; to standard output the same bytes as to a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/document.h"
#include "support/pdfcompare.h"
#include "support/runner.h"

namespace {

// 100 lines of ASCII, blanks, a TAB and five Chinese characters each, in
// runs of either: three pages at the default size.
std::string Text() {
  std::string text;
  for (int i = 0; i < 100; i++) {
    text += "Line " + std::to_string(i) + ":\t";
    for (int j = 0; j < 5; j++) {
      const int index = 1410 + i * 5 + j;
      text += static_cast<char>(0xA1 + index / 94);
      text += static_cast<char>(0xA1 + index % 94);
    }
    text += " and 'quoted' `text`\n";
  }
  return text;
}

RunResult Convert(const std::vector<std::string>& args) {
  RunSpec spec;
  spec.args.push_back(TessarynBin());
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.cwd = BuildDir();
  spec.env = {{"SOURCE_DATE_EPOCH", "0"}};
  return RunProgram(spec);
}

std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(PdfRun, ShowsThePostScriptPages) {
  ScratchDir dir;
  ASSERT_TRUE(WriteFixtureFont(dir.File("font24"), 24));
  ASSERT_TRUE(WriteFixtureFont(dir.File("font16"), 16));
  const std::string in = dir.File("in.txt");
  WriteFile(in, Text());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool landscape, pagenum;
    int size;
  };
  const Case cases[] = {
      {"default", {}, false, true, 24},
      {"landscape, two columns", {"-o", "landscape", "-n", "2"}, true, true, 24},
      {"16 dots, no page numbers, spaced runs", {"-b", "16", "-p", "no", "-w", "17"},
       false, false, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> args =
        Plus(c.args, {"-c", dir.File(c.size == 16 ? "font16" : "font24")});
    const RunResult ps = Convert(Plus(args, {in, dir.File("out.ps")}));
    ASSERT_EQ(ps.status, 0) << ps.err;
    const RunResult pdf = Convert(Plus(args, {in, dir.File("out.pdf")}));
    EXPECT_EQ(pdf.status, 0);
    EXPECT_EQ(pdf.err, ps.err);

    DocExpect expect;
    expect.prologue = ReadFile(BuildDir() + "/tessaryn.pro");
    expect.landscape = c.landscape;
    expect.pagenum = c.pagenum;
    expect.size = c.size;
    Document doc;
    std::string err;
    ASSERT_TRUE(ReadDocument(ReadFile(dir.File("out.ps")), expect, &doc, &err)) << err;
    EXPECT_GE(doc.pages.size(), 2u);
    const std::string file = ReadFile(dir.File("out.pdf"));
    EXPECT_EQ(ComparePdf(file, doc, expect), "");

    const RunResult out = Convert(Plus(args, {"-f", "pdf", in}));
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.err, ps.err);
    EXPECT_TRUE(out.out == file) << "standard output differs from the file";
  }
}

}  // namespace
