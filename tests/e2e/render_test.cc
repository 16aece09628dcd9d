// Whole conversions under Ghostscript: every document runs without a
// PostScript error and draws the pages its trailer counts, and the Chinese
// glyphs land where the page geometry puts them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/document.h"
#include "support/ghostscript.h"
#include "support/runner.h"

namespace {

constexpr int kDpi = 144;
constexpr double kTol = 0.6;  // points: a pixel and a little
const char kChar[] = "\xb0\xa1";  // GB 2312 row 16, cell 1

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class RenderingTest : public testing::Test {
 protected:
  void SetUp() override {
    if (GhostscriptBin().empty()) GTEST_SKIP() << "gs not found";
  }

  // A font file in which every record is the quadrant glyph.
  std::string FixtureFont(int size) {
    std::string path = dir.File("quadrant." + std::to_string(size));
    WriteFile(path, Repeat(QuadrantRecord(size), 8836));
    return path;
  }

  // Converts input with args; the document, or empty after a failed run.
  std::string Convert(const std::vector<std::string>& args,
                      const std::string& input) {
    std::vector<std::string> all = {"-d", BuildDir()};
    all.insert(all.end(), args.begin(), args.end());
    WriteFile(dir.File("in.txt"), input);
    all.push_back(dir.File("in.txt"));
    all.push_back(dir.File("out.ps"));
    RunResult r = RunTessarynIn(all, "", dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? ReadFile(dir.File("out.ps")) : "";
  }

  ScratchDir dir;
};

TEST_F(RenderingTest, DocumentsRunCleanWithTheirPageCount) {
  std::string lines;
  for (int i = 1; i <= 200; ++i) lines += "line " + std::to_string(i) + "\n";
  std::string chinese = Repeat(std::string(kChar) + "x" + kChar + "\n", 150);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    bool needs_font;
    int pages;
  } cases[] = {
      {"empty input", {}, "", false, 0},
      {"one line", {}, "Hello, world.\n", false, 1},
      // 42 lines a column with page numbers, 44 without.
      {"ascii pages", {}, lines.substr(0, lines.find("line 100\n")), false, 3},
      {"no page numbers", {"-p", "no"}, lines.substr(0, lines.find("line 89\n")),
       false, 2},
      // 89 lines a column: save refreshes inside the columns.
      {"two columns", {"-n", "2"}, lines, false, 2},
      // 22 lines a column in landscape.
      {"landscape", {"-o", "landscape"}, lines.substr(0, lines.find("line 61\n")),
       false, 3},
      {"wrapped, tabs, blank lines", {},
       "\tword " + Repeat("justified ", 30) + "\n\n\n" +
           Repeat("a", 300) + "\nend",
       false, 1},
      {"chinese, three columns", {"-n", "3"}, chinese, true, 1},
      {"chinese, 16 dots, landscape", {"-b", "16", "-o", "landscape"},
       chinese, true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    if (c.needs_font) {
      bool small = c.args.size() >= 2 && c.args[1] == "16";
      args.insert(args.end(), {"-c", FixtureFont(small ? 16 : 24)});
    }
    std::string doc = Convert(args, c.input);
    ASSERT_FALSE(doc.empty());
    EXPECT_EQ(TrailerPages(doc), c.pages);
    WriteFile(dir.File("out.ps"), doc);
    GsRun r = RunGhostscript(dir.File("out.ps"), 18);
    EXPECT_TRUE(CleanRun(r)) << r.out << r.err;
    EXPECT_EQ(static_cast<int>(r.pages.size()), TrailerPages(doc));
  }
}

TEST_F(RenderingTest, GlyphsWhereTheGeometryPutsThem) {
  const std::string font24 = FixtureFont(24);
  const std::string font16 = FixtureFont(16);
  const std::string two = std::string(kChar) + kChar + "\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    bool landscape;
    int page;
    double x, baseline, pt;  // of the glyph looked for
  } cases[] = {
      // First baseline: tm - 3 linespace with page numbers.
      {"portrait, left margin", {"-c", font24}, two, false, 0, 54, 692.064,
       12},
      {"portrait, second glyph", {"-c", font24}, two, false, 0, 66, 692.064,
       12},
      {"no page numbers", {"-c", font24, "-p", "no"}, two, false, 0, 54,
       722.688, 12},
      {"16 dots", {"-c", font16, "-b", "16"}, two, false, 0, 54, 692.064, 12},
      // Column 2 starts at lm + colw + colgap = 54 + 246 + 11, after the
      // 89 lines of column 1.
      {"second column", {"-c", font24, "-n", "2"},
       Repeat(std::string(kChar) + "\n", 100), false, 0, 311, 715.5661,
       5.860465},
      {"landscape", {"-c", font24, "-o", "landscape"}, two, true, 0, 54,
       495.6583, 16.285715},
      {"landscape, second page", {"-c", font24, "-o", "landscape"},
       Repeat(two, 23), true, 1, 54, 495.6583, 16.285715},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string doc = Convert(c.args, c.input);
    ASSERT_FALSE(doc.empty());
    WriteFile(dir.File("out.ps"), doc);
    GsRun r = RunGhostscript(dir.File("out.ps"), kDpi);
    ASSERT_TRUE(CleanRun(r)) << r.out << r.err;
    ASSERT_EQ(static_cast<int>(r.pages.size()), TrailerPages(doc));
    // Only the glyph: from just right of the previous cell's ink to just
    // left of the next cell, from the line below's ink to the line above's.
    Box region{c.x - c.pt / 4, c.baseline - c.pt / 4, c.x + c.pt * 0.9,
               c.baseline + c.pt};
    Box want = QuadrantInk(c.x, c.baseline, c.pt);
    if (c.landscape) {
      region = FromLandscape(region);
      want = FromLandscape(want);
    }
    ExpectInk(InkIn(r, c.page, region), want, kTol);
  }
}

// The demo's sample with the font files the build makes: every character
// valid and present, and the pages drawn.
TEST_F(RenderingTest, SampleWithTheBuiltFonts) {
  int built = 0;
  for (const char* size : {"24", "16"}) {
    SCOPED_TRACE(size);
    std::string font = BuildDir() + "/cclib." + size;
    // A build without FreeType makes no font files.
    if (!FileExists(font)) continue;
    ++built;
    RunResult r = RunTessarynIn({"-d", BuildDir(), "-b", size, "-c", font,
                                 SourceDir() + "/examples/sample.txt",
                                 dir.File("sample.ps")},
                                "", dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Ignore"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ignored"), std::string::npos) << r.err;
    std::string doc = ReadFile(dir.File("sample.ps"));
    EXPECT_GE(TrailerPages(doc), 1);
    GsRun g = RunGhostscript(dir.File("sample.ps"), 18);
    EXPECT_TRUE(CleanRun(g)) << g.out << g.err;
    EXPECT_EQ(static_cast<int>(g.pages.size()), TrailerPages(doc));
  }
  if (built == 0) GTEST_SKIP() << "no font files in " << BuildDir();
}

}  // namespace
