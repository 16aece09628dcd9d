// A PDF run as a user sees it, as for PostScript: the same messages,
// progress lines and exit statuses, the same refusals of an output that is
// a file the run reads, the output replaced whole or not at all, standard
// output through a pipe, the same bytes for the same SOURCE_DATE_EPOCH, and
// the format chosen by -f or by the output's name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/document.h"
#include "support/pdfread.h"
#include "support/runner.h"

namespace {

const char kPdfHead[] = "%PDF-1.4\n";
const char kPsHead[] = "%!PS-Adobe-2.1\n";

bool StartsWith(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

// The converter run in the build folder with SOURCE_DATE_EPOCH at 0.
RunResult Convert(const std::vector<std::string>& args, const std::string& tmpdir,
                  void (*prepare)() = nullptr, const char* tessaryn = nullptr) {
  RunSpec spec;
  spec.args = {TessarynBin()};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.cwd = BuildDir();
  spec.env = {{"SOURCE_DATE_EPOCH", "0"}, {"TMPDIR", tmpdir.c_str()}};
  if (tessaryn != nullptr) spec.env.emplace_back("TESSARYN", tessaryn);
  spec.prepare = prepare;
  return RunProgram(spec);
}

// Runs that fail, warn or refuse: with -f pdf the status and every byte of
// standard error as with -f ps, and neither leaves an output file.
TEST(PdfRun, MessagesAndStatusesAsForPostScript) {
  ScratchDir dir;
  const std::string in = dir.File("in.txt"), out = dir.File("out");
  WriteFile(in, "Some text \xb0\xa1\xb0\xa2\n");
  // A font file whose record of 啊 (16-01) is missing: all 0xFF.
  ASSERT_TRUE(WriteFixtureFont(dir.File("holed.24"), 24));
  std::string holed = ReadFile(dir.File("holed.24"));
  holed.replace(15 * 94 * 72, 72, std::string(72, '\xff'));
  WriteFile(dir.File("holed.24"), holed);
  WriteFile(dir.File("gbk.txt"), "\x81\x40\x81\x41 GBK\n");
  WriteFile(dir.File("utf8.txt"), "\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80\n");
  const std::string gone = dir.File("gone");
  const struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string tmpdir;
    void (*prepare)() = nullptr;
  } cases[] = {
      {"a whole run", {in, out}, 0, ""},
      {"a missing glyph", {"-c", dir.File("holed.24"), in, out}, 0, ""},
      {"GBK read as GB 2312", {dir.File("gbk.txt"), out}, 0, ""},
      {"UTF-8 with a character no font has", {dir.File("utf8.txt"), out}, 0, ""},
      {"no input file", {dir.File("no-such.txt"), out}, 1, ""},
      {"no font file", {"-c", "no-such.24", in, out}, 1, ""},
      {"a 24-dot file for 16-dot records",
       {"-b", "16", "-c", BuildDir() + "/cclib.24", in, out}, 1, ""},
      {"an invalid page", {"-t", "5", "-n", "2", "-w", "1", in, out}, 1, ""},
      {"no folder for the output", {in, dir.File("no-dir/out")}, 1, ""},
      {"a full device", {in, "/dev/full"}, 1, ""},
      {"standard output closed", {in}, 1, "", [] { close(1); }},
      {"standard output a full device", {in}, 1, "",
       [] { dup2(open("/dev/full", O_WRONLY), 1); }},
      {"no temporary folder", {in, out}, 1, gone},
      // The usage text shows the format -f gives where it comes first.
      {"an unknown option", {"-q", in, out}, 255, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult got[2];
    int k = 0;
    for (const char* format : {"ps", "pdf"}) {
      std::vector<std::string> args = {"-d", BuildDir()};
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.insert(args.end(), {"-f", format});
      got[k] = Convert(args, c.tmpdir.empty() ? dir.path() : c.tmpdir, c.prepare);
      EXPECT_EQ(got[k].status, c.status) << format << ": " << got[k].err;
      EXPECT_EQ(FileExists(out), c.status == 0) << format;
      if (c.status == 0) {
        EXPECT_TRUE(StartsWith(ReadFile(out), k == 0 ? kPsHead : kPdfHead)) << format;
      }
      unlink(out.c_str());
      k++;
    }
    EXPECT_EQ(got[1].err, got[0].err);
    EXPECT_EQ(got[1].out, got[0].out);
  }
}

// A PDF run reads no prologue: none is needed, and an output that is the
// prologue's file is written like any other.
TEST(PdfRun, NoPrologueRead) {
  ScratchDir home;
  WriteFile(home.File("cclib.24"), ReadFile(BuildDir() + "/cclib.24"));
  WriteFile(home.File("a.txt"), "Some text \xb0\xa1\n");
  RunResult pdf =
      Convert({"-d", home.path(), home.File("a.txt"), home.File("a.pdf")}, home.path());
  EXPECT_EQ(pdf.status, 0) << pdf.err;
  EXPECT_TRUE(StartsWith(ReadFile(home.File("a.pdf")), kPdfHead));
  RunResult ps = Convert({"-d", home.path(), home.File("a.txt"), home.File("a.ps")}, home.path());
  EXPECT_EQ(ps.status, 1);
  EXPECT_NE(ps.err.find("Cannot open prologue file " + home.path() + "/tessaryn.pro, Quit\n"),
            std::string::npos)
      << ps.err;

  WriteFile(home.File("tessaryn.pro"), "%!PS prologue\n");
  pdf = Convert({"-d", home.path(), "-f", "pdf", home.File("a.txt"), home.File("tessaryn.pro")},
                home.path());
  EXPECT_EQ(pdf.status, 0) << pdf.err;
  EXPECT_TRUE(StartsWith(ReadFile(home.File("tessaryn.pro")), kPdfHead));
}

// An output that is a file the run reads is refused as for PostScript,
// whatever name reaches it, the file untouched.
TEST(PdfRun, OutputThatIsAFileReadIsRefused) {
  ScratchDir dir;
  const std::string text = "Some text \xb0\xa1\n";
  WriteFile(dir.File("a.txt"), text);
  const std::string font = ReadFile(BuildDir() + "/cclib.24");
  ASSERT_FALSE(font.empty());
  WriteFile(dir.File("cclib.24"), font);
  WriteFile(dir.File("tessaryn.pro"), ReadFile(BuildDir() + "/tessaryn.pro"));
  ASSERT_EQ(symlink("a.txt", dir.File("sym.pdf").c_str()), 0);
  ASSERT_EQ(link(dir.File("a.txt").c_str(), dir.File("hard.PDF").c_str()), 0);
  ASSERT_EQ(symlink("cclib.24", dir.File("font.pdf").c_str()), 0);
  const struct Case {
    std::vector<std::string> args;  // after -d and the input
    const char* message;
  } cases[] = {
      {{"-f", "pdf", "a.txt"}, "Input and output are the same file a.txt. Abort.\n"},
      {{"-f", "pdf", "./a.txt"}, "Input and output are the same file ./a.txt. Abort.\n"},
      {{"sym.pdf"}, "Input and output are the same file sym.pdf. Abort.\n"},
      {{"hard.PDF"}, "Input and output are the same file hard.PDF. Abort.\n"},
      {{"-f", "pdf", "cclib.24"}, "Font file and output are the same file cclib.24. Abort.\n"},
      {{"font.pdf"}, "Font file and output are the same file font.pdf. Abort.\n"},
  };
  const std::string head =
      "Page Margins: Left 54.0, Bottom 54.0, Right 558.0, Top 738.0\n"
      "Character Size: 12.0\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    RunSpec spec;
    spec.args = {TessarynBin(), "-d", dir.path(), "a.txt"};
    spec.args.insert(spec.args.end(), c.args.begin(), c.args.end());
    spec.cwd = dir.path();
    RunResult r = RunProgram(spec);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, head + c.message);
    EXPECT_TRUE(ReadFile(dir.File("a.txt")) == text);
    EXPECT_TRUE(ReadFile(dir.File("cclib.24")) == font);
  }
  // Standard output onto a file the run reads.
  const struct {
    void (*prepare)();
    const char* message;
  } stdout_cases[] = {
      {[] { dup2(open("a.txt", O_WRONLY | O_APPEND), 1); },
       "Input and output are the same file a.txt. Abort.\n"},
      {[] { dup2(open("cclib.24", O_WRONLY | O_APPEND), 1); },
       "Font file and output are the same file "},
  };
  for (const auto& c : stdout_cases) {
    SCOPED_TRACE(c.message);
    RunSpec spec;
    spec.args = {TessarynBin(), "-d", dir.path(), "-f", "pdf", "a.txt"};
    spec.cwd = dir.path();
    spec.prepare = c.prepare;
    RunResult r = RunProgram(spec);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(head + c.message, 0), 0u) << r.err;
    EXPECT_TRUE(ReadFile(dir.File("a.txt")) == text);
    EXPECT_TRUE(ReadFile(dir.File("cclib.24")) == font);
  }
}

// A failed run leaves an older file under the name as it was and no file
// of its own; a run that fails while it writes (a file-size limit) reports
// it on a line of its own after the page numbers, with no total.
TEST(PdfRun, OutputReplacedWholeOrNotAtAll) {
  ScratchDir dir;
  WriteFile(dir.File("in.txt"), "\xb0\xa1\n");
  const std::string older = "an older file\n";
  for (bool old : {false, true}) {
    SCOPED_TRACE(old ? "over an older file" : "a new name");
    if (old) WriteFile(dir.File("out.pdf"), older);
    RunResult r =
        Convert({"-c", "no-such.24", dir.File("in.txt"), dir.File("out.pdf")}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Cannot open font file "), std::string::npos) << r.err;
    EXPECT_EQ(dir.List(), old ? (std::vector<std::string>{"in.txt", "out.pdf"})
                              : std::vector<std::string>{"in.txt"});
    if (old) {
      EXPECT_EQ(ReadFile(dir.File("out.pdf")), older);
    }
  }

  // 1,000 pages of a line each: some 80 KB of intermediate file, 335 KB of
  // PDF.
  std::string text;
  for (int i = 0; i < 42000; i++) text += "x\n";
  WriteFile(dir.File("in.txt"), text);
  RunResult r = Convert({dir.File("in.txt"), dir.File("out.pdf")}, dir.path(), [] {
    struct rlimit lim = {200000, 200000};
    setrlimit(RLIMIT_FSIZE, &lim);
    signal(SIGXFSZ, SIG_IGN);
  });
  EXPECT_EQ(r.status, 1);
  const std::string msg = "\nCannot write output file " + dir.File("out.pdf") + ". Abort.\n";
  ASSERT_GE(r.err.size(), msg.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - msg.size()), msg);
  EXPECT_NE(r.err.find("Generating Postscript Pages: 1 2 3"), std::string::npos);
  EXPECT_EQ(r.err.find("Total"), std::string::npos) << r.err;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.txt", "out.pdf"}));
  EXPECT_EQ(ReadFile(dir.File("out.pdf")), older);

  // A whole run replaces the older file.
  r = Convert({dir.File("in.txt"), dir.File("out.pdf")}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err.substr(r.err.size() > 200 ? r.err.size() - 200 : 0);
  EXPECT_TRUE(StartsWith(ReadFile(dir.File("out.pdf")), kPdfHead));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.txt", "out.pdf"}));
}

// -f pdf writes to standard output through a pipe the same bytes as to a
// file, which the project's reader takes; read from standard input the
// file has no title. Without -f standard output gets PostScript.
TEST(PdfRun, StandardOutputThroughAPipe) {
  ScratchDir dir;
  const std::string in = dir.File("in.txt");
  WriteFile(in, ReadFile(SourceDir() + "/examples/sample.txt"));
  const std::string file = dir.File("out.pdf");
  ASSERT_EQ(Convert({in, file}, dir.path()).status, 0);
  const struct {
    const char* command;  // $0 the program, $1 the input
    bool pdf, title;
  } cases[] = {
      {"\"$0\" -f pdf \"$1\" | cat", true, true},
      {"\"$0\" -f PDF < \"$1\" | cat", true, false},
      {"\"$0\" \"$1\" | cat", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    RunSpec spec;
    spec.args = {"/bin/sh", "-c", c.command, TessarynBin(), in};
    spec.cwd = BuildDir();
    spec.env = {{"SOURCE_DATE_EPOCH", "0"}, {"TMPDIR", dir.path().c_str()}};
    RunResult r = RunProgram(spec);
    ASSERT_EQ(r.status, 0) << r.err;
    if (!c.pdf) {
      EXPECT_TRUE(StartsWith(r.out, kPsHead));
      continue;
    }
    if (c.title) {
      EXPECT_TRUE(r.out == ReadFile(file)) << "other bytes than to a file";
    }
    PdfFileInfo pdf;
    std::string err;
    ASSERT_TRUE(ReadPdfFile(r.out, &pdf, &err)) << err;
    EXPECT_EQ(pdf.objects.at(pdf.info).value.Get("Title") != nullptr, c.title);
  }
}

// The same text and options with the same SOURCE_DATE_EPOCH give the same
// bytes; another epoch changes the date alone.
TEST(PdfRun, SourceDateEpochMakesTheSameBytes) {
  ScratchDir dir;
  const std::string in = dir.File("in.txt");
  WriteFile(in, ReadFile(SourceDir() + "/examples/sample.txt"));
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"-o", "landscape", "-n", "2", "-b", "16", "-M", "a4"}}) {
    SCOPED_TRACE(testing::PrintToString(options));
    std::string bytes[3];
    const char* epochs[3] = {"736214400", "736214400", "0"};
    for (int k = 0; k < 3; k++) {
      RunSpec spec;
      spec.args = {TessarynBin()};
      spec.args.insert(spec.args.end(), options.begin(), options.end());
      spec.args.insert(spec.args.end(), {in, dir.File("out.pdf")});
      spec.cwd = BuildDir();
      spec.env = {{"SOURCE_DATE_EPOCH", epochs[k]}, {"TMPDIR", dir.path().c_str()}};
      ASSERT_EQ(RunProgram(spec).status, 0);
      bytes[k] = ReadFile(dir.File("out.pdf"));
    }
    EXPECT_TRUE(bytes[0] == bytes[1]) << "two runs differ";
    const std::string date = "/CreationDate (D:19930501000000Z)";
    const size_t at = bytes[0].find(date);
    ASSERT_NE(at, std::string::npos);
    bytes[0].replace(at, date.size(), "/CreationDate (D:19700101000000Z)");
    EXPECT_TRUE(bytes[0] == bytes[2]) << "more than the date differs";
  }
}

// -f in any case wins over the output's name; without it a name ending in
// .pdf in any case gives PDF. The documents are the bytes of the plain runs.
TEST(PdfRun, FormatByOptionOrName) {
  ScratchDir dir;
  const std::string in = dir.File("in.txt");
  WriteFile(in, "Some text \xb0\xa1\n");
  ASSERT_EQ(Convert({in, dir.File("ref.ps")}, dir.path()).status, 0);
  ASSERT_EQ(Convert({in, dir.File("ref.pdf")}, dir.path()).status, 0);
  const std::string ps = ReadFile(dir.File("ref.ps")), pdf = ReadFile(dir.File("ref.pdf"));
  ASSERT_TRUE(StartsWith(ps, kPsHead));
  ASSERT_TRUE(StartsWith(pdf, kPdfHead));
  const struct {
    std::vector<std::string> options;
    const char* name;
    const char* env;  // TESSARYN
    bool is_pdf;
  } cases[] = {
      {{}, "OUT.PDF", nullptr, true},
      {{}, "out.Pdf", nullptr, true},
      {{}, "out.ps", nullptr, false},
      {{}, "out.pdf.ps", nullptr, false},
      {{}, "outpdf", nullptr, false},
      {{"-f", "ps"}, "out.pdf", nullptr, false},
      {{"-f", "PS"}, "OUT.PDF", nullptr, false},
      {{"-f", "pdf"}, "out.ps", nullptr, true},
      {{"-f", "Pdf"}, "out", nullptr, true},
      {{}, "out.ps", "-f pdf", true},
      {{"-f", "ps"}, "out", "-f pdf", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options) + " " + c.name);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {in, dir.File(c.name)});
    ASSERT_EQ(Convert(args, dir.path(), nullptr, c.env).status, 0);
    EXPECT_TRUE(ReadFile(dir.File(c.name)) == (c.is_pdf ? pdf : ps));
    unlink(dir.File(c.name).c_str());
  }
}

}  // namespace
