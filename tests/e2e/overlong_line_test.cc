// Words and runs of closing marks that do not break at the measure are cut
// where the line would pass 1.1 column widths (issue 14): the pieces stay
// readable and within the column, and a line no longer grows with the
// input.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/document.h"
#include "support/ghostscript.h"
#include "support/runner.h"

namespace {

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; i++) out += s;
  return out;
}

// The spacings of the justified strings, each over the advance of the
// characters it is added to: 6 points for ASCII (fa), 12 for Chinese.
std::vector<double> SpacingRatios(const std::string& text) {
  DocExpect expect;
  expect.prologue = ReadFile(BuildDir() + "/tessaryn.pro");
  expect.fixture_font = false;  // the quadrant font
  Document doc;
  std::string err;
  EXPECT_TRUE(ReadDocument(text, expect, &doc, &err)) << err;
  std::vector<double> ratios;
  for (const DocPage& page : doc.pages) {
    for (const DocColumn& column : page.columns) {
      for (const DocLine& line : column.lines) {
        for (const DocRun& run : line.runs) {
          if (run.spaced) ratios.push_back(run.spacing / (run.font == 0 ? 6.0 : 12.0));
        }
      }
    }
  }
  return ratios;
}

TEST(OverlongLine, CutPiecesAreReadableAndStayInTheColumn) {
  if (GhostscriptBin().empty()) GTEST_SKIP() << "gs not found";
  ScratchDir dir;
  // A font file whose glyphs are all the quadrant: ink within the cell.
  const std::string font = dir.File("quadrant.24");
  WriteFile(font, Repeat(QuadrantRecord(24), 8836));
  // A path without a break character: only the blanks before it allow one.
  std::string svn = "svn cp file:///srv/svn/repositories/tessaryn/branches/";
  while (svn.size() < 131) svn += "release-candidate/"[svn.size() % 18];
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"an svn command of 131 characters", svn + "\n"},
      // Two Chinese characters (zhe, shi), then a URL.
      {"a URL after Chinese text",
       "\xd5\xe2\xca\xc7https://example.org/" + std::string(150, 'a') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir.File("in.txt"), c.text);
    RunResult r = RunTessarynIn({"-d", BuildDir(), "-c", font, dir.File("in.txt"),
                                 dir.File("out.ps")},
                                "", dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string doc = ReadFile(dir.File("out.ps"));
    const std::vector<double> ratios = SpacingRatios(doc);
    ASSERT_FALSE(ratios.empty()) << doc;
    for (double ratio : ratios) EXPECT_GE(ratio, -0.1);

    // The column ends at lm + colw = 558.
    GsRun g = RunGhostscript(dir.File("out.ps"), 72);
    ASSERT_TRUE(CleanRun(g)) << g.out << g.err;
    ASSERT_EQ(g.pages.size(), 1u);
    std::optional<Box> ink = InkIn(g, 0, Box{0, 0, 612, 792});
    ASSERT_TRUE(ink.has_value());
    EXPECT_LE(ink->x1, 558.0 + 1.0);
    EXPECT_GE(ink->x0, 54.0 - 1.0);
  }
}

// The peak resident memory of the converter, in KiB, on input; its
// document and messages go to /dev/null. The child's peak counts the pages
// of this process it had before exec: the test holds no big text itself.
long PeakKiB(const std::string& input, const std::string& tmpdir) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", tmpdir.c_str(), 1);
    freopen("/dev/null", "w", stderr);
    execl(TessarynBin().c_str(), TessarynBin().c_str(), "-d", BuildDir().c_str(),
          input.c_str(), "/dev/null", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage use;
  if (pid < 0 || wait4(pid, &status, 0, &use) != pid) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return use.ru_maxrss;
}

// A 100 MB word and 100 MB of full stops were held whole (107 and 56 MB);
// cut into lines they take no more than any text.
TEST(OverlongLine, HundredMegabytesInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own memory hides the converter's";
#endif
  ScratchDir dir;
  for (const std::string unit : {"x", "\xa1\xa3"}) {
    SCOPED_TRACE(unit == "x" ? "a word" : "full stops");
    const std::string block = Repeat(unit, (1 << 20) / unit.size());
    FILE* f = fopen(dir.File("in.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int mb = 0; mb < 100; mb++) fwrite(block.data(), 1, block.size(), f);
    ASSERT_EQ(fclose(f), 0);
    const long kib = PeakKiB(dir.File("in.txt"), dir.path());
    ASSERT_GT(kib, 0);
    EXPECT_LT(kib, 8 * 1024);
  }
}

}  // namespace
