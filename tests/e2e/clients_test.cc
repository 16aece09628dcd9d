// Documents as users hand them on: to a spooler that redefines showpage
// (CUPS's pstops filter for n-up and page borders, when it is installed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/ghostscript.h"
#include "support/runner.h"

namespace {

const char kPstops[] = "/usr/lib/cups/filter/pstops";

// Lines "line 1" ... "line n": 42 to a default page.
std::string NumberedLines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

RunResult RunCommand(const std::vector<std::string>& args) {
  RunSpec spec;
  spec.args = args;
  return RunProgram(spec);
}

class ClientsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (GhostscriptBin().empty()) GTEST_SKIP() << "gs not found";
  }

  // Converts input with args into dir/name; the document's path.
  std::string Convert(const std::vector<std::string>& args,
                      const std::string& input, const std::string& name) {
    std::vector<std::string> all = {"-d", BuildDir()};
    all.insert(all.end(), args.begin(), args.end());
    WriteFile(dir.File(name + ".txt"), input);
    all.push_back(dir.File(name + ".txt"));
    all.push_back(dir.File(name + ".ps"));
    RunResult r = RunTessarynIn(all, "", dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return dir.File(name + ".ps");
  }

  // The sheets that Ghostscript's bbox device reports for the document.
  int PrintedPages(const std::string& ps) {
    RunResult r = RunCommand({GhostscriptBin(), "-q", "-dSAFER", "-dBATCH",
                              "-dNOPAUSE", "-sDEVICE=bbox", ps});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    int n = 0;
    for (size_t at = 0;
         (at = r.err.find("%%HiResBoundingBox:", at)) != std::string::npos;
         ++at) {
      ++n;
    }
    return n;
  }

  ScratchDir dir;
};

// A spooler redefines showpage once the prologue has been read; the pages
// must end through its definition, not the operator.
TEST_F(ClientsTest, ShowpageRedefinedAfterThePrologueTakesEffect) {
  std::string ps = Convert({}, NumberedLines(130), "doc");
  std::string doc = ReadFile(ps);
  ASSERT_EQ(TrailerPages(doc), 4);
  EXPECT_EQ(PrintedPages(ps), 4);

  size_t first = doc.find("%%Page:");
  ASSERT_NE(first, std::string::npos);
  doc.insert(first, "userdict /showpage {} put\n");
  WriteFile(dir.File("spooled.ps"), doc);
  EXPECT_EQ(PrintedPages(dir.File("spooled.ps")), 0);
}

TEST_F(ClientsTest, PstopsPutsPagesOnSheets) {
  if (!FileExists(kPstops)) {
    GTEST_SKIP() << kPstops << " not installed (Debian: cups-core-drivers)";
  }
  std::string ps = Convert({}, NumberedLines(420), "doc");
  ASSERT_EQ(TrailerPages(ReadFile(ps)), 10);
  struct Case {
    const char *options;
    int sheets;
  } cases[] = {
      {"number-up=2", 5},
      {"number-up=4", 3},
      {"page-border=single", 10},
      {"number-up=2 page-border=single", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // Arguments of a CUPS filter: job, user, title, copies, options, file.
    RunResult r =
        RunCommand({kPstops, "1", "user", "title", "1", c.options, ps});
    ASSERT_EQ(r.status, 0) << r.err;
    WriteFile(dir.File("sheets.ps"), r.out);
    EXPECT_EQ(PrintedPages(dir.File("sheets.ps")), c.sheets);
  }
}

}  // namespace
