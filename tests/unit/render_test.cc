// Line rendering: page and column changes, save refresh, trimming,
// justification and font selection, written to a memory stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ps/ps.h"
#include "run/run.h"
#include "support/streams.h"
#include "text/text.h"

namespace {

// A line as WriteOutput hands it over: bytes and runs.
struct Line {
  std::vector<unsigned char> bytes;
  std::vector<StringSection> runs;

  Line& Run(int font, const std::string& b) {
    runs.push_back({font, static_cast<int>(bytes.size()),
                    static_cast<int>(b.size())});
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  // count Chinese codes first, first + 1, ... (mod 256) in font.
  Line& Codes(int font, int first, int count) {
    std::string b;
    for (int i = 0; i < count; i++) b += static_cast<char>((first + i) & 0xFF);
    return Run(font, b);
  }
  // A run with no bytes, as the trimming must skip it.
  Line& Empty(int font) {
    runs.push_back({font, static_cast<int>(bytes.size()), 0});
    return *this;
  }
};

std::string Hex(const std::string& b) {
  std::string s;
  char d[3];
  for (unsigned char c : b) {
    snprintf(d, sizeof d, "%02x", c);
    s += d;
  }
  return s;
}

std::string HexCodes(int first, int count) {
  std::string b;
  for (int i = 0; i < count; i++) b += static_cast<char>((first + i) & 0xFF);
  return Hex(b);
}

class WriteLineTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
  }

  // Geometry from the settings, as Init leaves it, and the state the page
  // pass starts with.
  void Geometry() {
    testing::internal::CaptureStderr();
    InitGeometry();
    testing::internal::GetCapturedStderr();
    Start();
  }

  // The state WriteOutput sets before the first line; again after a test
  // has changed the page.
  void Start() {
    tcont.pspage = 0;
    tcont.pscol = pcont.ncol;
    tcont.xposition = pcont.lm;
    tcont.yposition = pcont.bm;
  }

  // A page 50 points high without page numbers, for tests of page changes.
  void ShortPage(float linespace) {
    Geometry();
    pcont.flag = 0;
    pcont.tm = 100;
    pcont.bm = 50;
    pcont.linespace = linespace;
    Start();
  }

  // Writes the lines in order; returns the output, and the progress in err.
  std::string Write(std::vector<Line> lines, std::vector<int> adjust,
                    std::string* err = nullptr) {
    std::string progress;  // kept out of the test's own output
    std::string s = CaptureOutput(
        [&](FILE* out) {
          for (size_t i = 0; i < lines.size(); i++) {
            Line& l = lines[i];
            WriteLine(out, l.bytes.data(), l.runs.data(),
                      static_cast<int>(l.runs.size()) - 1, adjust[i]);
          }
        },
        &progress);
    if (err != nullptr) *err = progress;
    return s;
  }
};

TEST_F(WriteLineTest, WorkedCalls) {
  Geometry();
  std::string err;
  std::string out = Write({Line().Run(0, "Hello").Codes(1, 0, 2),
                           Line().Run(0, "ABC"), Line().Codes(1, 2, 41)},
                          {0, 0, 1}, &err);
  EXPECT_EQ(out,
            "%%Page: Page1 1\n"
            "b\n"
            "(1) pnum\n"
            "/CM 54.0 def\n"
            "692.06 n\n"
            "fa <48656c6c6f>s\n"
            "f1 <0001>s\n"
            "676.75 n\n"
            "fa <414243>s\n"
            "661.44 n\n"
            "f1 0.29<" + HexCodes(2, 41) + ">a\n");
  EXPECT_EQ(err, " 1");
}

// One line in the middle of a column: what trimming and justification make
// of its runs.
TEST_F(WriteLineTest, TrimmingAndJustification) {
  struct Case {
    const char* name;
    Line line;
    int adjust;
    const char* runs;  // the output after the line start
  };
  const std::string x82(82, 'x');
  const std::string x10k(10000, 'x');
  const std::vector<Case> cases = {
      {"41 Chinese, wrapped", Line().Codes(1, 2, 41), 1,
       "f1 0.29<!>a\n"},
      {"41 Chinese, newline", Line().Codes(1, 2, 41), 0, "f1 <!>s\n"},
      {"42 Chinese fill the column", Line().Codes(1, 2, 42), 1, "f1 <!>s\n"},
      {"43 Chinese are squeezed", Line().Codes(1, 2, 43), 0,
       "f1 -0.28<!>a\n"},
      {"82 ASCII, wrapped", Line().Run(0, x82), 1, "fa 0.15<!>a\n"},
      {"trailing blanks do not count", Line().Run(0, "ab   "), 1,
       "fa 246.00<6162>a\n"},
      {"leading blanks count", Line().Run(0, "  ab"), 1,
       "fa 120.00<20206162>a\n"},
      {"blanks only", Line().Run(0, "   "), 1, ""},
      {"blank run after Chinese dropped",
       Line().Codes(1, 0, 2).Run(0, "  "), 0, "f1 <0001>s\n"},
      {"empty runs at the end dropped",
       Line().Run(0, "a ").Empty(1).Empty(0), 0, "fa <61>s\n"},
      {"blanks trimmed across ASCII runs",
       Line().Run(0, "a  ").Run(0, "  "), 1, "fa 498.00<61>a\n"},
      {"blank before Chinese stays", Line().Run(0, "a ").Codes(1, 0, 1), 0,
       "fa <6120>s\nf1 <00>s\n"},
      {"justified runs each get their spacing",
       Line().Codes(1, 0, 20).Run(0, "ab"), 1,
       "f1 12.00<!>a\nfa 6.00<6162>a\n"},
      {"a run longer than any buffer", Line().Run(0, x10k), 0,
       "fa -5.95<!>a\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    Geometry();
    // Mid-column: page 1 open, the font selection unknown.
    tcont.pspage = 1;
    tcont.pscol = 0;
    tcont.yposition = 500;
    tcont.psfont = -1;
    linecounter = 1;
    std::string runs = c.runs;
    size_t bang = runs.find('!');
    if (bang != std::string::npos) {
      // '!' stands for the whole first run in hexadecimal.
      const StringSection& s = c.line.runs[0];
      std::string b(c.line.bytes.begin() + s.start,
                    c.line.bytes.begin() + s.start + s.length);
      runs.replace(bang, 1, Hex(b));
    }
    EXPECT_EQ(Write({c.line}, {c.adjust}), "484.69 n\n" + runs) << c.name;
  }
}

// An interpreter accepts strings of at most 65,535 bytes: a longer run is
// shown as several strings, each with the run's spacing, and the font is
// selected once.
TEST_F(WriteLineTest, RunLongerThanAStringIsSplit) {
  Geometry();
  tcont.pspage = 1;
  tcont.pscol = 0;
  tcont.yposition = 500;
  tcont.psfont = -1;
  linecounter = 1;
  const std::string word(2 * 65535 + 3, 'x');
  std::string out = Write({Line().Run(0, word)}, {0});
  const std::string full = Hex(std::string(65535, 'x'));
  EXPECT_EQ(out, "484.69 n\nfa -6.00<" + full + ">a\n-6.00<" + full +
                     ">a\n-6.00<787878>a\n");
}

// dbsp alone decides: below -0.005 the line is squeezed, up to 0.005 it is
// set as it is, from 0.005 the caller's choice stands.
TEST_F(WriteLineTest, JustificationThresholds) {
  struct Case {
    int count;  // Chinese characters 1 point wide in a 1000 point column
    int adjust;
    const char* spacing;  // nullptr: not justified
  } cases[] = {
      {1006, 0, "-0.01"},  // dbsp -0.00596
      {1005, 1, nullptr},  // -0.00498
      {996, 1, nullptr},   // 0.00402
      {995, 0, nullptr},   // 0.00503
      {995, 1, "0.01"},
  };
  for (const Case& c : cases) {
    SetUp();
    Geometry();
    pcont.colw = 1000;
    pcont.dbscale = 1;
    pcont.sbwidth = 0.5;
    tcont.pspage = 1;
    tcont.pscol = 0;
    tcont.yposition = 500;
    tcont.psfont = 1;
    linecounter = 1;
    std::string expect = "484.69 n\n";
    expect += c.spacing ? std::string(c.spacing) : "";
    expect += "<" + HexCodes(0, c.count) + (c.spacing ? ">a\n" : ">s\n");
    EXPECT_EQ(Write({Line().Codes(1, 0, c.count)}, {c.adjust}), expect)
        << c.count << " adjust " << c.adjust;
  }
}

TEST_F(WriteLineTest, FontSelectionOnlyOnChange) {
  // Two lines a page: the third and the fifth line open a page.
  ShortPage(20);
  std::string out = Write({Line().Codes(1, 0, 1), Line().Codes(1, 1, 1),
                           Line().Codes(1, 2, 1).Run(0, "a"),
                           Line().Run(0, "b"), Line().Run(0, "c")},
                          {0, 0, 0, 0, 0});
  EXPECT_EQ(out,
            "%%Page: Page1 1\nb\n/CM 54.0 def\n"
            "80.00 n\nf1 <00>s\n"
            "60.00 n\n<01>s\n"
            "e\n%%Page: Page2 2\nb\n/CM 54.0 def\n"
            "80.00 n\nf1 <02>s\nfa <61>s\n"
            "60.00 n\n<62>s\n"
            "e\n%%Page: Page3 3\nb\n/CM 54.0 def\n"
            "80.00 n\nfa <63>s\n");
}

TEST_F(WriteLineTest, BaselineOnBottomMarginStays) {
  ShortPage(10);
  std::vector<Line> lines(6, Line().Run(0, "A"));
  std::string err;
  EXPECT_EQ(Write(lines, std::vector<int>(6, 0), &err),
            "%%Page: Page1 1\nb\n/CM 54.0 def\n"
            "90.00 n\nfa <41>s\n80.00 n\n<41>s\n70.00 n\n<41>s\n"
            "60.00 n\n<41>s\n50.00 n\n<41>s\n"
            "e\n%%Page: Page2 2\nb\n/CM 54.0 def\n90.00 n\nfa <41>s\n");
  EXPECT_EQ(err, " 1 2");
}

// Empty lines move the baseline and count, but write nothing themselves.
TEST_F(WriteLineTest, EmptyLines) {
  Geometry();
  std::string out = Write({Line(), Line(), Line().Run(0, "A")}, {0, 0, 0});
  EXPECT_EQ(out,
            "%%Page: Page1 1\nb\n(1) pnum\n/CM 54.0 def\n"
            "661.44 n\nfa <41>s\n");
  EXPECT_EQ(linecounter, 3);
}

// Two 200-line columns: the refresh comes before the 62nd line of each
// column and again 60 lines later; a column change starts the count again.
TEST_F(WriteLineTest, SaveRefresh) {
  Geometry();
  pcont.flag = 0;
  pcont.ncol = 2;
  pcont.tm = 200;
  pcont.bm = 0;
  pcont.linespace = 1;
  Start();
  const int kLines = 470;
  std::string out = Write(std::vector<Line>(kLines, Line().Run(0, "A")),
                          std::vector<int>(kLines, 0));
  // Where page begins and save lines come, by the number of the line that
  // follows them.
  std::vector<std::string> events;
  int n = 0;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    std::string l = out.substr(pos, end - pos);
    pos = end + 1;
    if (l.size() > 2 && l.compare(l.size() - 2, 2, " n") == 0) n++;
    if (l == "b") events.push_back("page " + std::to_string(n + 1));
    if (l == "restore save") events.push_back("save " + std::to_string(n + 1));
  }
  EXPECT_EQ(events, (std::vector<std::string>{
                        "page 1", "save 62", "save 122", "save 182",
                        "save 201", "save 262", "save 322", "save 382",
                        "page 401", "save 462"}));
  EXPECT_EQ(n, kLines);
  // The refresh sets the column again, and the font.
  EXPECT_NE(out.find("139.00 n\n<41>s\n"
                     "restore save\n/CM 54.0 def\n"
                     "138.00 n\nfa <41>s\n"),
            std::string::npos);
  EXPECT_NE(out.find("restore save\n/CM 582.0 def\n"
                     "199.00 n\nfa <41>s\n"),
            std::string::npos)
      << "second column at lm + colw + colgap";
}

// Landscape turns every page begin and every save line.
TEST_F(WriteLineTest, Landscape) {
  pcont.flag |= LANDSCAPE;
  Geometry();
  pcont.tm = 200;
  pcont.bm = 0;
  pcont.linespace = 1;
  pcont.ncol = 2;
  Start();
  const int kLines = 200;
  std::string out = Write(std::vector<Line>(kLines, Line().Run(0, "A")),
                          std::vector<int>(kLines, 0));
  const char* turn = "90 rotate 0 -612.0 translate\n";
  const std::string begin = std::string("%%Page: Page1 1\nb\n") + turn +
                            "(1) pnum\n/CM 54.0 def\n197.00 n\nfa <41>s\n";
  EXPECT_EQ(out.substr(0, begin.size()), begin);
  EXPECT_NE(out.find(std::string("restore save\n") + turn +
                     "/CM 54.0 def\n136.00 n\nfa <41>s\n"),
            std::string::npos)
      << "refresh";
  EXPECT_NE(out.find(std::string("restore save\n") + turn +
                     "/CM 770.0 def\n197.00 n\nfa <41>s\n"),
            std::string::npos)
      << "second column";
}

}  // namespace
