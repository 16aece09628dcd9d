// The option scanner, the merge of TESSARYN with the command line, and the
// refusals that end in the usage text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/run.h"
#include "text/text.h"

namespace {

// An argument vector that owns its words, as main receives them.
struct Args {
  // The program name goes in before any pointer is taken, because inserting at the front moves the
  // strings and would leave earlier pointers dangling. The trailing null ends the vector as
  // argv[argc] does in main. Copying an Args would copy pointers into the original's words.
  explicit Args(std::vector<std::string> words) : words(std::move(words)) {
    this->words.insert(this->words.begin(), "tessaryn");
    for (auto& w : this->words) ptrs.push_back(&w[0]);
    ptrs.push_back(nullptr);
  }
  // Counts the program name but not the closing null: {"-n", "2"} gives 3.
  int argc() const { return static_cast<int>(words.size()); }
  char** argv() { return ptrs.data(); }
  std::vector<std::string> words;
  std::vector<char*> ptrs;
};

class ScanCommandLineTest : public testing::Test {
 protected:
  // The table tests call this again before each row, so it has to undo both the settings and the
  // environment that the previous row left.
  void SetUp() override {
    ResetSettings();
    unsetenv("TESSARYN");
    unsetenv("_POSIX_OPTION_ORDER");
  }
  void TearDown() override {
    unsetenv("TESSARYN");
    unsetenv("_POSIX_OPTION_ORDER");
  }
  // ScanCommandLine's result; what it printed on stderr goes to err.
  int Scan(std::vector<std::string> words, std::string* err = nullptr) {
    // These words are destroyed when Scan returns, before a test looks at ifilename or homedir. A
    // setting kept as a pointer into argv would dangle by then.
    Args a(std::move(words));
    // The scanner's messages start with this name, and ScannerMessages compares them from their
    // first character.
    progname = "tessaryn";
    testing::internal::CaptureStderr();
    const int code = ScanCommandLine(a.argc(), a.argv());
    const std::string printed = testing::internal::GetCapturedStderr();
    if (err != nullptr) *err = printed;
    return code;
  }
};

TEST_F(ScanCommandLineTest, FileNamesAmongOptions) {
  struct Case {
    std::vector<std::string> words;
    const char* in;
    const char* out;
  } cases[] = {
      {{"a.txt", "-m", "72", "72", "540", "720", "out.ps"}, "a.txt", "out.ps"},
      {{"-m", "72", "72", "540", "720", "a.txt", "out.ps"}, "a.txt", "out.ps"},
      {{"a.txt", "out.ps", "-m", "72", "72", "540", "720"}, "a.txt", "out.ps"},
      {{"a.txt", "-p", "no", "-m72", "72", "540", "720", "out.ps"},
       "a.txt", "out.ps"},
      {{"-", "-n", "2"}, "-", ""},
      {{"--", "-a.txt"}, "-a.txt", ""},
      {{}, "", ""},
  };
  for (const Case& c : cases) {
    SetUp();
    Scan(c.words);
    std::string row = testing::PrintToString(c.words);
    EXPECT_EQ(ifilename, c.in) << row;
    EXPECT_EQ(ofilename, c.out) << row;
    if (std::find(c.words.begin(), c.words.end(), "540") != c.words.end()) {
      EXPECT_EQ(pcont.lm, 72) << row;
      EXPECT_EQ(pcont.bm, 72) << row;
      EXPECT_EQ(pcont.rm, 540) << row;
      EXPECT_EQ(pcont.tm, 720) << row;
    }
  }
}

TEST_F(ScanCommandLineTest, AcceptedValues) {
  Scan({"-b", "16", "-t0", "-o", "Landscape", "-p", "YES", "-n", " 3x",
        "-w", "+20", "-r", "0.75", "-c", "my.16", "-d", "/opt/t", "-g", "9",
        "14"});
  EXPECT_EQ(cfont[0].size, 16);
  EXPECT_EQ(cfont[0].fontbyte, 32);
  EXPECT_EQ(cfont[0].fontname, "my.16");
  EXPECT_EQ(cfont[0].gapbegin, 9);
  EXPECT_EQ(cfont[0].gapend, 14);
  EXPECT_EQ(pcont.tabwidth, 0);
  EXPECT_EQ(pcont.ncol, 3);
  EXPECT_EQ(pcont.cpl, 20);
  EXPECT_EQ(pcont.sbratio, 0.75f);
  EXPECT_EQ(pcont.flag, PAGENUM | LANDSCAPE);
  EXPECT_EQ(homedir, "/opt/t");
  EXPECT_EQ(ifilename, "");
  EXPECT_EQ(inputenc, InputEncoding::kAuto);
}

// -b 16 reads cclib.16 unless -c names a font; the last -b decides, once
// every option is read.
TEST_F(ScanCommandLineTest, FontNameFollowsTheDotSize) {
  const struct {
    std::vector<std::string> words;
    const char* name;
  } cases[] = {
      {{}, "cclib.24"},
      {{"-b", "16"}, "cclib.16"},
      {{"-b16", "-b", "24"}, "cclib.24"},
      {{"-b", "24", "-b", "16"}, "cclib.16"},
      {{"-c", "my.24", "-b", "16"}, "my.24"},
      {{"-b", "16", "-c", "cclib.24"}, "cclib.24"},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(Scan(c.words), kGoOn);
    EXPECT_EQ(cfont[0].fontname, c.name) << testing::PrintToString(c.words);
  }
}

// -M sets the paper and every margin that no -m number has set, 54 points
// in from the paper's edges; -m wins in either order.
TEST_F(ScanCommandLineTest, PaperSizes) {
  const struct {
    std::vector<std::string> words;
    const char* name;
    float pw, ph, lm, bm, rm, tm;
  } cases[] = {
      {{}, "", 612, 792, 54, 54, 558, 738},
      {{"-M", "a3"}, "A3", 842, 1191, 54, 54, 788, 1137},
      {{"-M", "A4"}, "A4", 595, 842, 54, 54, 541, 788},
      {{"-M", "a5"}, "A5", 420, 595, 54, 54, 366, 541},
      {{"-M", "b5"}, "B5", 499, 709, 54, 54, 445, 655},
      {{"-M", "Letter"}, "Letter", 612, 792, 54, 54, 558, 738},
      {{"-M", "legal"}, "Legal", 612, 1008, 54, 54, 558, 954},
      {{"-Ma4"}, "A4", 595, 842, 54, 54, 541, 788},
      {{"-M", "400x600"}, "400x600", 400, 600, 54, 54, 346, 546},
      {{"-M", "0072X14400"}, "72x14400", 72, 14400, 54, 54, 18, 14346},
      {{"-M", "612x792"}, "612x792", 612, 792, 54, 54, 558, 738},
      // The last -M decides; -m before or after it keeps its margins.
      {{"-M", "a3", "-M", "a5"}, "A5", 420, 595, 54, 54, 366, 541},
      {{"-m", "72", "72", "300", "400", "-M", "a3"}, "A3", 842, 1191, 72, 72,
       300, 400},
      {{"-M", "a3", "-m", "72", "72", "300", "400"}, "A3", 842, 1191, 72, 72,
       300, 400},
      // A word that is no number sets no margin.
      {{"-m", "72", "x", "300", "x", "-M", "a3"}, "A3", 842, 1191, 72, 54, 300,
       1137},
      {{"-M", "a4", "-m", "default"}, "A4", 595, 842, 54, 54, 541, 788},
  };
  for (const auto& c : cases) {
    SetUp();
    const std::string shown = testing::PrintToString(c.words);
    ASSERT_EQ(Scan(c.words), kGoOn) << shown;
    EXPECT_EQ(paper.name, c.name) << shown;
    EXPECT_EQ(pcont.pw, c.pw) << shown;
    EXPECT_EQ(pcont.ph, c.ph) << shown;
    EXPECT_EQ(pcont.lm, c.lm) << shown;
    EXPECT_EQ(pcont.bm, c.bm) << shown;
    EXPECT_EQ(pcont.rm, c.rm) << shown;
    EXPECT_EQ(pcont.tm, c.tm) << shown;
    EXPECT_EQ(paper.width, static_cast<int>(c.pw)) << shown;
    EXPECT_EQ(paper.height, static_cast<int>(c.ph)) << shown;
  }
  // Anything else is a bad value: the usage text, the paper unchanged.
  for (const char* bad :
       {"a6", "letterx", "", "400", "400x", "x600", "71x600", "400x14401",
        "400x600x", "400x600 ", " 400x600", "+400x600", "400x+600",
        "4e2x600", "400.0x600", "400*600", "99999999999x600"}) {
    SetUp();
    EXPECT_EQ(Scan({"-M", bad}), -1) << bad;
    EXPECT_EQ(paper.name, "") << bad;
    EXPECT_EQ(pcont.pw, 612) << bad;
  }
}

TEST_F(ScanCommandLineTest, InputEncoding) {
  using E = InputEncoding;
  const struct {
    std::vector<std::string> words;
    E enc;
  } cases[] = {
      {{}, E::kAuto},
      {{"-e", "utf-8"}, E::kUTF8},
      {{"-eUTF-8"}, E::kUTF8},
      {{"-e", "Utf8"}, E::kUTF8},
      {{"-e", "utf8", "-e", "GB2312"}, E::kGB2312},
      {{"-e", "gb2312"}, E::kGB2312},
      {{"-e", "GB18030"}, E::kGB18030},
      {{"-e", "gbk"}, E::kGB18030},
      {{"-e", "gb2312", "-e", "AUTO"}, E::kAuto},
  };
  for (const auto& c : cases) {
    SetUp();
    Scan(c.words);
    EXPECT_EQ(inputenc, c.enc) << testing::PrintToString(c.words);
  }
  for (const char* bad : {"big5", "utf-16", "gb", ""}) {
    SetUp();
    EXPECT_EQ(Scan({"-e", bad}), -1) << bad;
  }
}

// -f names the format in any case and wins over the name; without it an
// output name ending in .pdf (any case) gives PDF, anything else
// PostScript, standard output included.
TEST_F(ScanCommandLineTest, OutputFormat) {
  using F = OutputFormat;
  const struct {
    std::vector<std::string> words;
    F format;
  } cases[] = {
      {{}, F::kPostScript},
      {{"-f", "pdf"}, F::kPDF},
      {{"-f", "PDF"}, F::kPDF},
      {{"-fPdF"}, F::kPDF},
      {{"-f", "ps"}, F::kPostScript},
      {{"-f", "PS"}, F::kPostScript},
      {{"-f", "pdf", "-f", "Ps"}, F::kPostScript},
      {{"a.txt"}, F::kPostScript},
      {{"a.txt", "b.ps"}, F::kPostScript},
      {{"a.txt", "b.pdf"}, F::kPDF},
      {{"a.txt", "OUT.PDF"}, F::kPDF},
      {{"a.txt", "dir/b.Pdf"}, F::kPDF},
      {{"a.txt", ".pdf"}, F::kPDF},
      {{"a.txt", "pdf"}, F::kPostScript},
      {{"a.txt", "b.pdf.ps"}, F::kPostScript},
      {{"a.txt", "b.pdf "}, F::kPostScript},
      // Only the output's name counts.
      {{"b.pdf"}, F::kPostScript},
      {{"-f", "ps", "a.txt", "b.pdf"}, F::kPostScript},
      {{"a.txt", "b.pdf", "-f", "ps"}, F::kPostScript},
      {{"-f", "pdf", "a.txt", "b.ps"}, F::kPDF},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(Scan(c.words), kGoOn) << testing::PrintToString(c.words);
    EXPECT_EQ(outformat, c.format) << testing::PrintToString(c.words);
  }
}

// A long option stands alone; "--" still ends the options.
TEST_F(ScanCommandLineTest, LongOptionWords) {
  // The word after -c is its value even when it looks like a long option, so no help is printed
  // and the scan goes on. After "--" the same kind of word is a file name.
  Scan({"-c", "--help", "--", "--version"});
  EXPECT_EQ(cfont[0].fontname, "--help");
  EXPECT_EQ(ifilename, "--version");
}

TEST_F(ScanCommandLineTest, SizeAndMarginsModes) {
  Scan({"-s", "10"});
  EXPECT_TRUE(pcont.flag & CHARSIZE);
  EXPECT_EQ(pcont.dbscale, 10);
  // Sizes and margins exclude each other and the later option wins: -m clears the CHARSIZE that -s
  // has just set.
  Scan({"-s", "10", "-m", "DEFAULT"});
  EXPECT_FALSE(pcont.flag & CHARSIZE);
  EXPECT_EQ(pcont.lm, 54);
  SetUp();
  Scan({"-s", "default"});
  EXPECT_TRUE(pcont.flag & CHARSIZE);
  EXPECT_EQ(pcont.dbscale, 12);
  // A word without a number leaves that one margin as it was.
  SetUp();
  Scan({"-m", "60", "x", "500", "700"});
  EXPECT_EQ(pcont.lm, 60);
  EXPECT_EQ(pcont.bm, 54);
  EXPECT_EQ(pcont.rm, 500);
}

// With the variable set, everything after the first file name is a file name too: "-p" becomes the
// output, "no" is a dropped third word, and PAGENUM keeps its default.
TEST_F(ScanCommandLineTest, PosixOrderStopsAtFirstWord) {
  setenv("_POSIX_OPTION_ORDER", "", 1);
  Scan({"a.txt", "-p", "no"});
  EXPECT_EQ(ifilename, "a.txt");
  EXPECT_EQ(ofilename, "-p");
  EXPECT_TRUE(pcont.flag & PAGENUM);
}

TEST_F(ScanCommandLineTest, RefusedValuesPrintUsage) {
  const std::vector<std::vector<std::string>> refused = {
      {"-b", "20"}, {"-n", "0"},      {"-w", "0"},       {"-r", "0"},
      {"-s", "0"},  {"-s", "-5"},     {"-t", "-1"},      {"-n", "x"},
      {"-n", "40000"}, {"-w", "32768"}, {"-t", "99999999999"},
      {"-o", "sideways"}, {"-p", "maybe"}, {"-h"},
      {"-m", "72", "72", "540"}, {"-g", "9"}, {"-s", "nan"},
      {"-e", "latin1"}, {"-e", "utf-16"}, {"-e", "utf"}, {"-e"},
      {"-f", "eps"}, {"-f", "pdfa"}, {"-f", "p"}, {"-f", ""}, {"-f"},
      {"a.txt", "b.pdf", "-f", "txt"},
  };
  for (const auto& words : refused) {
    SetUp();
    std::string err;
    EXPECT_EQ(Scan(words, &err), -1) << testing::PrintToString(words);
    EXPECT_NE(err.find("Usage: "), std::string::npos)
        << testing::PrintToString(words);
  }
}

// The run goes on, or ends with the status: 0 after the text on standard
// output, -1 (reported as 255) after the usage text on stderr.
TEST_F(ScanCommandLineTest, ExitCodes) {
  // --help ends the scan at once: the "-n x" after it would otherwise turn the status into -1.
  const struct Case {
    std::vector<std::string> words;
    int code;
    const char* out;  // the start of standard output
  } cases[] = {
      {{}, kGoOn, ""},
      {{"-n", "2", "a.txt", "b.ps"}, kGoOn, ""},
      {{"--help", "-n", "x"}, 0, "Tessaryn version 1.11 (07/05/1993)\nUsage: "},
      {{"--version"}, 0, "Tessaryn version 1.11 (07/05/1993)\n"},
      {{"-h"}, -1, ""},
  };
  for (const Case& c : cases) {
    SetUp();
    testing::internal::CaptureStdout();
    std::string err;
    EXPECT_EQ(Scan(c.words, &err), c.code) << testing::PrintToString(c.words);
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind from position 0 can match only at the start, which makes it a prefix test. An empty
    // prefix matches any output, hence the separate check for emptiness below.
    EXPECT_EQ(out.rfind(c.out, 0), 0u) << out;
    EXPECT_EQ(out.empty(), *c.out == '\0') << out;
    EXPECT_EQ(err.empty(), c.code != -1) << err;
  }
}

// The scanner's message, then the usage text: stderr starts with text.
TEST_F(ScanCommandLineTest, ScannerMessages) {
  // Characters that cannot be printed are shown in octal after a 0: 0xe4 is 3 * 64 + 4 * 8 + 4, so
  // 0344.
  const struct Case {
    std::vector<std::string> words;
    const char* text;
  } cases[] = {
      {{"-x"}, "tessaryn: unrecognized option `-x'\nTessaryn version"},
      {{"-\x01"}, "tessaryn: unrecognized option, character code 01\n"},
      {{"-\xe4"}, "tessaryn: unrecognized option, character code 0344\n"},
      {{"a.txt", "-n"}, "tessaryn: option `-n' requires an argument\nTessaryn"},
      // Only --help and --version are long options.
      {{"--helpme"}, "tessaryn: unrecognized option `--'\nTessaryn version"},
  };
  for (const Case& c : cases) {
    SetUp();
    std::string err;
    EXPECT_EQ(Scan(c.words, &err), -1) << testing::PrintToString(c.words);
    EXPECT_EQ(err.rfind(c.text, 0), 0u) << testing::PrintToString(c.words)
                                        << ": " << err;
  }
}

TEST_F(ScanCommandLineTest, UsageShowsValuesOfTheMoment) {
  const struct Case {
    std::vector<std::string> words;
    const char* text;
  } cases[] = {
      // Margins refused after they were stored are shown as read.
      {{"-m", "540", "72", "72", "720"}, "Set margins (540.0 72.0 72.0 720.0)"},
      {{"-n", "3", "-h"}, "multiple columns per one page (3)"},
      // The font name follows -b only once all options are read.
      {{"-b", "16", "-h"}, "Set Chinese font name (cclib.24)"},
      {{"-b", "16", "a", "b", "c"}, "Set Chinese font name (cclib.24)"},
      // The paper and the margins -M gave, or the margins -m set after it.
      {{"-h"}, "|<w>x<h> (Letter)\n"},
      {{"-M", "a4", "-h"}, "Set margins (54.0 54.0 541.0 788.0)"},
      {{"-M", "a4", "-h"}, "|<w>x<h> (A4)\n"},
      {{"-M", "LEGAL", "-h"}, "|<w>x<h> (Legal)\n"},
      {{"-M", "612X792", "-h"}, "|<w>x<h> (612x792)\n"},
      {{"-M", "a3", "-m", "1", "2", "3", "4", "-h"},
       "Set margins ( 1.0  2.0  3.0  4.0)"},
      // The format as -f stands; the output's name is not read yet.
      {{"-h"}, "\n    -f ps|pdf                         Output format (PostScript)\n"},
      {{"-f", "pdf", "-h"},
       "\n    -f ps|pdf                         Output format (PDF)\n"},
      {{"-f", "PDF", "-f", "ps", "-h"}, "Output format (PostScript)\n"},
      {{"-h", "a.txt", "b.pdf"}, "Output format (PostScript)\n"},
      {{"-f", "pdf", "-f", "eps"}, "Output format (PDF)\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    std::string err;
    EXPECT_EQ(Scan(c.words, &err), -1) << testing::PrintToString(c.words);
    EXPECT_NE(err.find(c.text), std::string::npos) << err;
  }
}

class InitTest : public ScanCommandLineTest {
 protected:
  void RunInit(std::vector<std::string> words) {
    Args a(std::move(words));
    testing::internal::CaptureStderr();
    // A failed EXPECT does not leave the function, so the capture is still closed; an ASSERT here
    // would leave stderr captured for the next test.
    EXPECT_EQ(Init(a.argc(), a.argv()), kGoOn);
    testing::internal::GetCapturedStderr();
  }
};

TEST_F(InitTest, EnvironmentComesFirst) {
  setenv("TESSARYN", "  -n 2\t-p no ", 1);
  RunInit({"-n", "3", "a.txt"});
  EXPECT_EQ(pcont.ncol, 3);
  EXPECT_FALSE(pcont.flag & PAGENUM);
  EXPECT_EQ(ifilename, "a.txt");
  EXPECT_EQ(ofilename, "");

  SetUp();
  setenv("TESSARYN", "a.txt", 1);
  RunInit({"b.txt"});
  EXPECT_EQ(ifilename, "a.txt");
  EXPECT_EQ(ofilename, "b.txt");

  // The paper for every run; landscape and -m from the command line.
  SetUp();
  setenv("TESSARYN", "-M a4", 1);
  RunInit({"-o", "landscape"});
  EXPECT_EQ(paper.name, "A4");
  EXPECT_EQ(pcont.pw, 842);
  EXPECT_EQ(pcont.ph, 595);
  EXPECT_EQ(pcont.rm, 788);
  EXPECT_EQ(pcont.tm, 541);
  SetUp();
  setenv("TESSARYN", "-M a4", 1);
  RunInit({"-m", "72", "72", "300", "400"});
  EXPECT_EQ(pcont.pw, 595);
  EXPECT_EQ(pcont.rm, 300);
}

TEST_F(InitTest, LongValuesAreNotCut) {
  std::string dir(5000, 'd');
  setenv("TESSARYN", ("-d /" + dir).c_str(), 1);
  std::string name(3000, 'n');
  RunInit({name});
  // Init ends the directory with a slash; ScanCommandLine alone leaves it as given, as
  // AcceptedValues shows with "/opt/t".
  EXPECT_EQ(homedir, "/" + dir + "/");
  EXPECT_EQ(ifilename, name);
}

// A third file name is refused, whether the environment or the command
// line gave it: most often it is a slip that would overwrite a file.
TEST_F(InitTest, ExtraOperandIsRefused) {
  const struct {
    const char* env;
    std::vector<std::string> words;
    const char* name;
  } cases[] = {
      {nullptr, {"ch1.txt", "ch2.txt", "ch3.txt"}, "ch3.txt"},
      {nullptr, {"a", "-n", "2", "b", "c", "d"}, "c"},
      {"x.txt", {"a.txt", "b.ps"}, "b.ps"},
      {"x.txt y.ps z.ps", {}, "z.ps"},
      {nullptr, {"a", "b", "--", "-c"}, "-c"},
  };
  for (const auto& c : cases) {
    SetUp();
    if (c.env != nullptr) setenv("TESSARYN", c.env, 1);
    Args a(c.words);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Init(a.argc(), a.argv()), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("tessaryn: extra operand `" + std::string(c.name) +
                            "'\nTessaryn version 1.11 (07/05/1993)\nUsage: ",
                        0),
              0u)
        << err;
  }
}

}  // namespace
