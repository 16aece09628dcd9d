// The program run as a user sees it: files and standard streams, exit
// statuses, messages, and no intermediate file left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/document.h"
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
  EXPECT_NE(r.err.find("Invalid page specifications, Quit.\n"),
            std::string::npos);

  r = RunTessarynIn({"-q"}, "", dir.path());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.txt"}));
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

// -b 16 reads 16-dot glyphs from cclib.16 unless -c names the font file; a
// 24-dot file named for 16-dot records is refused, not drawn as garbage.
TEST(ProgramRun, DotSizeChoosesTheFontFile) {
  ScratchDir dir;
  WriteFile(dir.File("tessaryn.pro"), ReadFile(BuildDir() + "/tessaryn.pro"));
  ASSERT_TRUE(WriteFixtureFont(dir.File("cclib.24"), 24));
  ASSERT_TRUE(WriteFixtureFont(dir.File("cclib.16"), 16));
  const std::string text = "\xb0\xa1\n";  // index 1410
  const struct {
    std::vector<std::string> args;
    int size;  // of the glyph drawn; 0: refused
  } cases[] = {
      {{"-b", "16"}, 16},
      {{"-b", "16", "-b", "24"}, 24},
      {{"-b", "24", "-b", "16"}, 16},
      {{"-c", "cclib.16", "-b", "16"}, 16},
      {{"-b", "16", "-c", "cclib.24"}, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-d", dir.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = RunTessarynIn(args, text, dir.path());
    const std::string shown = testing::PrintToString(c.args);
    if (c.size == 0) {
      EXPECT_EQ(r.status, 1) << shown;
      const std::string msg = "Generating Font Dictionaries Font file " +
                              dir.path() +
                              "/cclib.24 is not a 16-dot font file, Quit.\n";
      ASSERT_GE(r.err.size(), msg.size()) << r.err;
      EXPECT_EQ(r.err.substr(r.err.size() - msg.size()), msg) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 0) << shown << r.err;
    EXPECT_NE(r.out.find("<" + Hex(FixtureRecord(1410, c.size)) + ">"),
              std::string::npos)
        << shown;
  }
}

// An output that is a file the run reads is refused before anything is
// truncated, whatever name reaches it.
TEST(ProgramRun, OutputThatIsAFileReadIsRefused) {
  ScratchDir dir;
  const std::string text = "Some text \xb0\xa1\n";
  WriteFile(dir.File("a.txt"), text);
  const std::string pro = ReadFile(BuildDir() + "/tessaryn.pro");
  const std::string font = ReadFile(BuildDir() + "/cclib.24");
  ASSERT_FALSE(font.empty());
  WriteFile(dir.File("tessaryn.pro"), pro);
  WriteFile(dir.File("cclib.24"), font);
  ASSERT_EQ(symlink("a.txt", dir.File("sym.txt").c_str()), 0);
  ASSERT_EQ(link(dir.File("a.txt").c_str(), dir.File("hard.txt").c_str()), 0);
  ASSERT_EQ(symlink("cclib.24", dir.File("font.lnk").c_str()), 0);
  struct Case {
    const char* out;
    const char* first;  // words of the message before the name
  } cases[] = {
      {"a.txt", "Input"},          {"./a.txt", "Input"},
      {"sym.txt", "Input"},        {"hard.txt", "Input"},
      {"tessaryn.pro", "Prologue"}, {"cclib.24", "Font file"},
      {"font.lnk", "Font file"},
  };
  for (const Case& c : cases) {
    RunSpec spec;
    spec.args = {TessarynBin(), "-d", dir.path(), "a.txt", c.out};
    spec.cwd = dir.path();
    RunResult r = RunProgram(spec);
    EXPECT_EQ(r.status, 1) << c.out;
    EXPECT_EQ(r.err,
              "Page Margins: Left 54.0, Bottom 54.0, Right 558.0, Top 738.0\n"
              "Character Size: 12.0\n" +
                  std::string(c.first) + " and output are the same file " +
                  c.out + ". Abort.\n")
        << c.out;
    EXPECT_TRUE(ReadFile(dir.File("a.txt")) == text) << c.out;
    EXPECT_TRUE(ReadFile(dir.File("tessaryn.pro")) == pro) << c.out;
    EXPECT_TRUE(ReadFile(dir.File("cclib.24")) == font) << c.out;
  }
  // Standard output onto a file the run reads (a.txt >> a.txt, 1<>a.txt):
  // the same refusals, naming the input as given or the full name of the
  // prologue or font file.
  struct StdoutCase {
    void (*prepare)();
    const char* in;  // the input name, or null for standard input
    std::string message;
  } stdout_cases[] = {
      {[] { dup2(open("a.txt", O_WRONLY | O_APPEND), 1); }, "a.txt",
       "Input and output are the same file a.txt. Abort.\n"},
      {[] { dup2(open("hard.txt", O_RDWR), 1); }, "a.txt",
       "Input and output are the same file a.txt. Abort.\n"},
      {[] {
         dup2(open("a.txt", O_RDONLY), 0);
         dup2(open("a.txt", O_WRONLY | O_APPEND), 1);
       },
       nullptr,
       "Standard input and standard output are the same file. Abort.\n"},
      {[] { dup2(open("tessaryn.pro", O_WRONLY | O_APPEND), 1); }, "a.txt",
       "Prologue and output are the same file " + dir.File("tessaryn.pro") +
           ". Abort.\n"},
      {[] { dup2(open("cclib.24", O_WRONLY | O_APPEND), 1); }, "a.txt",
       "Font file and output are the same file " + dir.File("cclib.24") +
           ". Abort.\n"},
  };
  for (const StdoutCase& c : stdout_cases) {
    RunSpec spec;
    spec.args = {TessarynBin(), "-d", dir.path()};
    if (c.in != nullptr) spec.args.push_back(c.in);
    spec.cwd = dir.path();
    spec.prepare = c.prepare;
    RunResult r = RunProgram(spec);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.err,
              "Page Margins: Left 54.0, Bottom 54.0, Right 558.0, Top 738.0\n"
              "Character Size: 12.0\n" +
                  c.message);
    EXPECT_TRUE(ReadFile(dir.File("a.txt")) == text) << c.message;
    EXPECT_TRUE(ReadFile(dir.File("tessaryn.pro")) == pro) << c.message;
    EXPECT_TRUE(ReadFile(dir.File("cclib.24")) == font) << c.message;
  }

  // A PDF is made without the prologue: onto the prologue's name it is no
  // refusal (the font file still is).
  for (const char* out : {"tessaryn.pro", "cclib.24"}) {
    RunSpec spec;
    spec.args = {TessarynBin(), "-d", dir.path(), "-f", "pdf", "a.txt", out};
    spec.cwd = dir.path();
    RunResult pdf = RunProgram(spec);
    const bool font_file = strcmp(out, "cclib.24") == 0;
    EXPECT_EQ(pdf.status, font_file ? 1 : 0) << pdf.err;
    EXPECT_EQ(ReadFile(dir.File(out)).compare(0, 8, "%PDF-1.4") == 0, !font_file) << out;
  }
  EXPECT_TRUE(ReadFile(dir.File("cclib.24")) == font);
  WriteFile(dir.File("tessaryn.pro"), pro);

  // A device is no file that the output empties.
  RunResult r = RunTessarynIn({"/dev/null", "/dev/null"}, "", dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  r = RunTessarynIn({"/dev/null"}, "", dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
}

// A third file name (tessaryn ch1.txt ch2.txt ch3.txt > book.ps) is a slip
// that would overwrite ch2.txt: it is refused with the usage text, and no
// file is touched.
TEST(ProgramRun, ExtraOperandTouchesNothing) {
  ScratchDir dir;
  for (const char* name : {"ch1.txt", "ch2.txt", "ch3.txt"}) {
    WriteFile(dir.File(name), std::string("text of ") + name + "\n");
  }
  RunSpec spec;
  spec.args = {TessarynBin(), "ch1.txt", "ch2.txt", "ch3.txt"};
  spec.cwd = dir.path();
  RunResult r = RunProgram(spec);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Replace(r.err, TessarynBin(), "tessaryn"),
            "tessaryn: extra operand `ch3.txt'\n" +
                ReadFile(SourceDir() + "/tests/golden/usage.txt"));
  EXPECT_EQ(dir.List(),
            (std::vector<std::string>{"ch1.txt", "ch2.txt", "ch3.txt"}));
  EXPECT_EQ(ReadFile(dir.File("ch2.txt")), "text of ch2.txt\n");
}

// A standard descriptor the caller closed is not handed to a file of the
// run: the messages stay out of the document, and a closed standard output
// or input is still a failure.
TEST(ProgramRun, ClosedStandardDescriptors) {
  ScratchDir dir;
  RunSpec spec;
  spec.args = {TessarynBin()};
  spec.input = "hello\n";
  spec.cwd = BuildDir();
  spec.env = {{"TMPDIR", dir.path().c_str()}, {"SOURCE_DATE_EPOCH", "0"}};
  RunResult open = RunProgram(spec);
  ASSERT_EQ(open.status, 0) << open.err;

  spec.prepare = [] { close(2); };
  RunResult r = RunProgram(spec);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == open.out) << r.out.substr(0, 2000);

  // The output is tried once the prologue is in, before the input is read.
  spec.prepare = [] { close(1); };
  r = RunProgram(spec);
  EXPECT_EQ(r.status, 1);
  const std::string report = "Character Size: 12.0\n";
  EXPECT_EQ(r.err, open.err.substr(0, open.err.find(report) + report.size()) +
                       "Cannot write standard output. Abort.\n");

  spec.prepare = [] { close(0); };
  r = RunProgram(spec);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(r.err.find("Scanning")),
            "Scanning Input ... Done.\nCannot read standard input. Abort.\n");
  EXPECT_TRUE(dir.List().empty());
}

// A failed run leaves the older document under the output's name as it
// was, and no file of its own; standard output is left alone.
TEST(ProgramRun, FailedRunKeepsTheOlderDocument) {
  ScratchDir dir;
  WriteFile(dir.File("in.txt"), "\xb0\xa1\n");
  const std::string older = "an older document\n";
  WriteFile(dir.File("out.ps"), older);
  RunResult r = RunTessarynIn(
      {"-c", "no-such.24", dir.File("in.txt"), dir.File("out.ps")}, "",
      dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Cannot open font file "), std::string::npos) << r.err;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.txt", "out.ps"}));
  EXPECT_EQ(ReadFile(dir.File("out.ps")), older);

  r = RunTessarynIn({"-c", "no-such.24", dir.File("in.txt")}, "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("%!PS-Adobe-2.1\n"), 0u);

  // A write error that shows only in the page pass (a file-size limit,
  // SIGXFSZ ignored): no total is reported, the message starts a line of
  // its own after the page numbers, and the older document stays.
  std::string text;
  while (text.size() < 60000) text += "words of a line that fill the page\n";
  WriteFile(dir.File("in.txt"), text);
  RunSpec spec;
  spec.args = {TessarynBin(), dir.File("in.txt"), dir.File("out.ps")};
  spec.cwd = BuildDir();
  spec.env = {{"TMPDIR", dir.path().c_str()}};
  spec.prepare = [] {
    struct rlimit lim = {100000, 100000};
    setrlimit(RLIMIT_FSIZE, &lim);
    signal(SIGXFSZ, SIG_IGN);
  };
  r = RunProgram(spec);
  EXPECT_EQ(r.status, 1);
  const std::string msg =
      "Cannot write output file " + dir.File("out.ps") + ". Abort.\n";
  ASSERT_GE(r.err.size(), msg.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - msg.size()), msg);
  const size_t pages = r.err.rfind("Generating Postscript Pages: 1 2");
  ASSERT_NE(pages, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n', pages), r.err.size() - msg.size() - 1) << r.err;
  EXPECT_EQ(r.err.find("Total"), std::string::npos) << r.err;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.txt", "out.ps"}));
  EXPECT_EQ(ReadFile(dir.File("out.ps")), older);
}

// The page pass ends at its first failed write: with files cut off at
// 2 MB, which the intermediate file stays below, most pages of a document
// four times as long are never set (the pages shown run ahead of what is
// written by the buffer, a megabyte).
TEST(ProgramRun, PagePassStopsAtTheFirstFailedWrite) {
  ScratchDir dir;
  // Chinese characters of a new font each: some 9 bytes of document each.
  std::string text;
  for (int i = 0; text.size() < 1800000; i++) {
    const int index = 15 * 94 + (i * 257) % 3755;
    text += static_cast<char>(0xA1 + index / 94);
    text += static_cast<char>(0xA1 + index % 94);
    if (i % 40 == 39) text += '\n';
  }
  WriteFile(dir.File("in.txt"), text);
  RunSpec spec;
  spec.args = {TessarynBin(), dir.File("in.txt"), dir.File("out.ps")};
  spec.cwd = BuildDir();
  spec.env = {{"TMPDIR", dir.path().c_str()}};
  RunResult whole = RunProgram(spec);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const size_t total = whole.err.find("Total ");
  ASSERT_NE(total, std::string::npos) << whole.err;
  const int pages = atoi(whole.err.c_str() + total + 6);
  ASSERT_GT(ReadFile(dir.File("out.ps")).size(), 8000000u);
  spec.prepare = [] {
    struct rlimit lim = {2000000, 2000000};
    setrlimit(RLIMIT_FSIZE, &lim);
    signal(SIGXFSZ, SIG_IGN);
  };
  RunResult cut = RunProgram(spec);
  EXPECT_EQ(cut.status, 1);
  const size_t end = cut.err.rfind("\nCannot write output file ");
  ASSERT_NE(end, std::string::npos) << cut.err;
  const size_t last = cut.err.rfind(' ', end);
  ASSERT_NE(last, std::string::npos);
  const int shown = atoi(cut.err.c_str() + last + 1);
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, pages / 2) << "pages set after the write failed";
}

}  // namespace
