// The program run as a user sees it: files and standard streams, exit
// statuses, messages, and no intermediate file left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/runner.h"

namespace {

std::string Replace(std::string s, const std::string& from,
                    const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos;
       at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

TEST(ProgramRun, UsageTextAndStatus) {
  RunResult r = RunTessarynIn({"-h"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Replace(r.err, TessarynBin(), "tessaryn"),
            ReadFile(SourceDir() + "/tests/golden/usage.txt"));
}

// The two long options answer on standard output, and the run ends well.
TEST(ProgramRun, HelpAndVersion) {
  RunResult help = RunTessarynIn({"-n", "1", "--help", "a.txt"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(Replace(help.out, TessarynBin(), "tessaryn"),
            ReadFile(SourceDir() + "/tests/golden/usage.txt"));
  RunResult version = RunTessarynIn({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out, "Tessaryn version 1.11 (07/05/1993)\n");
}

TEST(ProgramRun, StreamsAndFileNames) {
  ScratchDir dir;
  std::string text = "Hello, world.\n";
  WriteFile(dir.File("in.txt"), text);

  RunResult piped = RunTessarynIn({}, text, dir.path());
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(piped.out.find("%%Trailer\n%%Pages: 1 1\n"), std::string::npos);

  RunResult one = RunTessarynIn({dir.File("in.txt")}, "", dir.path());
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out.size(), piped.out.size());

  RunResult two = RunTessarynIn({dir.File("in.txt"), dir.File("out.ps")}, "",
                                dir.path());
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(two.out, "");
  EXPECT_EQ(ReadFile(dir.File("out.ps")).size(), piped.out.size());
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.txt", "out.ps"}));
}

TEST(ProgramRun, ProgressOnStandardError) {
  ScratchDir dir;
  RunResult r = RunTessarynIn({}, "", dir.path());
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "Page Margins: Left 54.0, Bottom 54.0, Right 558.0, Top 738.0\n"
            "Character Size: 12.0\n"
            "Scanning Input ... Done.\n"
            "Generating Font Dictionaries  Done.\n"
            "Generating Postscript Pages:\n"
            "=> Total 0 Pages.\n");
  EXPECT_TRUE(dir.List().empty());
}

TEST(ProgramRun, FailuresAndStatuses) {
  ScratchDir dir;
  std::string missing = dir.File("no-such.txt");
  RunResult r = RunTessarynIn({missing, dir.File("out.ps")}, "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Cannot open input file " + missing + ". Abort.\n"),
            std::string::npos);
  EXPECT_FALSE(FileExists(dir.File("out.ps")));

  WriteFile(dir.File("in.txt"), "x\n");
  std::string bad_out = dir.File("no-dir/out.ps");
  r = RunTessarynIn({dir.File("in.txt"), bad_out}, "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Cannot open output file " + bad_out + ". Abort.\n"),
            std::string::npos);

  std::string gone = dir.File("gone");
  r = RunTessarynIn({dir.File("in.txt")}, "", gone);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Cannot create temporary file " + gone +
                       "/tessarynXXXXXX. Abort\n"),
            std::string::npos)
      << r.err;

  r = RunTessarynIn({"-t", "5", "-n", "2", "-w", "1"}, "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Invalid page layout, Quit.\n"),
            std::string::npos);

  r = RunTessarynIn({"-q"}, "", dir.path());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.txt"}));
}

}  // namespace
