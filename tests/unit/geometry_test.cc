// The page geometry derived from the options, against worked values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "run/run.h"

namespace {

// The worked values are given to seven significant digits.
std::string Digits7(float v) {
  // %.7g yields at most a sign, seven digits, a point and an exponent, well within 32 bytes. It
  // drops trailing zeros, so 12 becomes "12", and both sides of a comparison must go through this
  // function to match.
  char buf[32];
  snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

// InitGeometry reads its options from the global pcont and writes its results back there, so each
// test starts from ResetSettings, and a test that calls it more than once resets in between.
class InitGeometryTest : public testing::Test {
 protected:
  void SetUp() override { ResetSettings(); }
};

// The default row shows the relations: a 504-point width over 42 characters gives dbscale 12, the
// gap is two of those (24), sbwidth is half (6) and linespace is 1.276 times dbscale (15.312).
TEST_F(InitGeometryTest, WorkedValues) {
  struct Case {
    const char* name;
    // The setters capture nothing, so they convert to plain function pointers; they act on the
    // global pcont.
    void (*set)();
    float dbscale, lm, bm, rm, tm;
    int colgap, colw;
    float sbwidth, linespace;
    const char* shown;
  } cases[] = {
      {"none", [] {}, 12, 54, 54, 558, 738, 24, 504, 6, 15.312f, "12.0"},
      {"landscape", [] { pcont.flag |= LANDSCAPE; }, 16.285715f, 54, 54, 738,
       558, 32, 684, 8.142858f, 20.780573f, "16.3"},
      {"landscape, tall box",
       [] {
         // Landscape turns a box that is taller than wide by swapping lm with bm and rm with tm:
         // 36 72 576 756 becomes 72 36 756 576. The next row is already 648 wide and 468 high, so
         // its margins stay.
         pcont.flag |= LANDSCAPE;
         pcont.lm = 36, pcont.bm = 72, pcont.rm = 576, pcont.tm = 756;
       },
       16.285715f, 72, 36, 756, 576, 32, 684, 8.142858f, 20.780573f, "16.3"},
      {"landscape, wide box kept",
       [] {
         pcont.flag |= LANDSCAPE;
         pcont.lm = 72, pcont.bm = 72, pcont.rm = 720, pcont.tm = 540;
       },
       15.428572f, 72, 72, 720, 540, 30, 648, 7.714286f, 19.686857f, "15.4"},
      {"-s 10",
       [] {
         // A fixed size no longer fills the width, so the text area is centred: 42 characters of
         // 10 take 420 of 504 points, and the spare 84 is split to give lm 54 + 42 = 96 and rm
         // 516.
         pcont.flag |= CHARSIZE;
         pcont.dbscale = 10;
       },
       10, 96, 54, 516, 738, 20, 420, 5, 12.76f, "10.0"},
      {"-n 2", [] { pcont.ncol = 2; }, 5.860465f, 54, 54, 558, 738, 11, 246,
       2.930233f, 7.477953f, " 5.9"},
      {"-n 2 -t 4",
       [] {
         // With several columns tabwidth sets the gap: 4 * 5.860465 is 23.44, kept as 23, and half
         // of the remaining width gives colw 240. Without it the gap is two characters, 11.72 kept
         // as 11.
         pcont.ncol = 2;
         pcont.tabwidth = 4;
       },
       5.860465f, 54, 54, 558, 738, 23, 240, 2.930233f, 7.477953f, " 5.9"},
      {"-n 2 -t 4 -s 5",
       [] {
         // Here the columns keep 42 characters: 2 * 210 plus a gap of 20 is 440, and centring that
         // in 504 moves lm from 54 to 86.
         pcont.ncol = 2;
         pcont.tabwidth = 4;
         pcont.flag |= CHARSIZE;
         pcont.dbscale = 5;
       },
       5, 86, 54, 526, 738, 20, 210, 2.5, 6.38f, " 5.0"},
      {"-w 1", [] { pcont.cpl = 1; }, 252, 54, 54, 558, 738, 504, 504, 126,
       321.552f, "252.0"},
  };
  for (const Case& c : cases) {
    // The reset must precede the setter, or it would wipe the case's options; without it the
    // margins and sizes computed for the previous case would feed this one.
    ResetSettings();
    c.set();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(InitGeometry()) << c.name;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Digits7(pcont.dbscale), Digits7(c.dbscale)) << c.name;
    EXPECT_EQ(pcont.lm, c.lm) << c.name;
    EXPECT_EQ(pcont.bm, c.bm) << c.name;
    EXPECT_EQ(pcont.rm, c.rm) << c.name;
    EXPECT_EQ(pcont.tm, c.tm) << c.name;
    EXPECT_EQ(pcont.colgap, c.colgap) << c.name;
    EXPECT_EQ(pcont.colw, c.colw) << c.name;
    EXPECT_EQ(Digits7(pcont.sbwidth), Digits7(c.sbwidth)) << c.name;
    EXPECT_EQ(Digits7(pcont.linespace), Digits7(c.linespace)) << c.name;
    // The size is padded to four characters, hence the leading space in " 5.9", while "252.0"
    // simply runs wider.
    EXPECT_NE(err.find(std::string("Character Size: ") + c.shown + "\n"),
              std::string::npos)
        << c.name << ": " << err;
  }
}

TEST_F(InitGeometryTest, ReportLinesAndHome) {
  testing::internal::CaptureStderr();
  InitGeometry();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Page Margins: Left 54.0, Bottom 54.0, Right 558.0, Top 738.0\n"
            "Character Size: 12.0\n");
  EXPECT_EQ(homedir, "./");
  // A slash is added only where the name lacks one, so a file name can be appended directly; an
  // empty name becomes the root directory.
  const char* homes[][2] = {{"/opt/t", "/opt/t/"}, {"/opt/t/", "/opt/t/"},
                            {"", "/"}};
  for (auto& h : homes) {
    ResetSettings();
    homedir = h[0];
    testing::internal::CaptureStderr();
    InitGeometry();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(homedir, h[1]);
  }
}

TEST_F(InitGeometryTest, WideCenteredAreaRunsOn) {
  pcont.ncol = 2;
  pcont.flag |= CHARSIZE;
  pcont.dbscale = 10;
  testing::internal::CaptureStderr();
  InitGeometry();
  testing::internal::GetCapturedStderr();
  // Two columns of 420 and a gap of 20 need 860 points, 356 more than the 504 available. Centring
  // puts half of the excess on each side: 54 - 178 = -124 and 558 + 178 = 736. This is accepted,
  // not refused.
  EXPECT_EQ(pcont.lm, -124);
  EXPECT_EQ(pcont.rm, 736);
}

TEST_F(InitGeometryTest, EdgeValidPages) {
  // 2 * dbscale equal to colw, and a text area exactly one character high.
  pcont.cpl = 1;
  testing::internal::CaptureStderr();
  InitGeometry();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(pcont.colw, 504);
  ResetSettings();
  // The bottom margin is 54, so 66 leaves 12 points, exactly the default character size.
  pcont.tm = 66;
  testing::internal::CaptureStderr();
  InitGeometry();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(pcont.dbscale, 12);
}

// The printable limits, just inside: PT and AW that print as 0.01, AW as
// wide as the column, margins at 2^20 points on every side (where a float
// still moves by a 64th of a point).
TEST_F(InitGeometryTest, PrintableEdges) {
  // No expected numbers here: a case passes when InitGeometry returns true and prints no refusal.
  struct Case {
    const char* name;
    void (*set)();
  } cases[] = {
      {"-r 0.0008 (AW 0.0096)", [] { pcont.sbratio = 0.0008f; }},
      {"-r 42 (AW 504, the column width)", [] { pcont.sbratio = 42; }},
      {"-r 2 -w 1 (AW 504 in a column of 504)",
       [] {
         pcont.sbratio = 2;
         pcont.cpl = 1;
       }},
      {"-w 32767 -s 0.006",
       [] {
         pcont.cpl = 32767;
         pcont.flag |= CHARSIZE;
         pcont.dbscale = 0.006f;
         // The ratio of 2 makes AW 0.012; at the default half it would be 0.003 and print as 0.00,
         // so the case would fail on AW rather than test PT.
         pcont.sbratio = 2;
       }},
      {"-m -2^20 -2^20 2^20 2^20",
       [] {
         pcont.lm = pcont.bm = -1048576.0f;
         pcont.rm = pcont.tm = 1048576.0f;
         pcont.cpl = 32767;
       }},
  };
  for (const Case& c : cases) {
    ResetSettings();
    c.set();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(InitGeometry()) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Invalid"),
              std::string::npos)
        << c.name;
  }
}

// The counterpart of PrintableEdges, with several cases just past a limit accepted there: AW is
// 504 for a ratio of 42, but 504.12 for 42.01.
TEST_F(InitGeometryTest, InvalidPages) {
  struct Case {
    const char* name;
    void (*set)();
  } cases[] = {
      {"-t 5 -n 2 -w 1",
       [] {
         // The gap of five characters takes most of the width, leaving each of the two columns too
         // narrow for the characters.
         pcont.tabwidth = 5;
         pcont.ncol = 2;
         pcont.cpl = 1;
       }},
      {"-m 54 54 558 60", [] { pcont.tm = 60; }},
      {"-s inf",
       [] {
         pcont.flag |= CHARSIZE;
         // HUGE_VALF is infinity, which must be refused although it is greater than zero.
         pcont.dbscale = HUGE_VALF;
       }},
      {"-r 1e38", [] { pcont.sbratio = 1e38f; }},
      // Values that would print as /AW 0.00 or /PT 0.00, an advance that
      // makes ashow fail, a line space lost against a top of 1e9.
      {"-r 0.0004", [] { pcont.sbratio = 0.0004f; }},
      {"-r 1e6", [] { pcont.sbratio = 1e6f; }},
      {"-r 51.01", [] { pcont.sbratio = 51.01f; }},
      {"-w 32767 -s 0.004",
       [] {
         pcont.cpl = 32767;
         pcont.flag |= CHARSIZE;
         pcont.dbscale = 0.004f;
         // AW is 0.008 and would still print as 0.01, so PT, printing as 0.00, is what gets this
         // page refused.
         pcont.sbratio = 2;
       }},
      {"-m 0 0 504 1e9", [] { pcont.lm = 0, pcont.rm = 504, pcont.tm = 1e9f; }},
      // An ASCII character wider than its column is drawn across the next.
      {"-r 42.01", [] { pcont.sbratio = 42.01f; }},
      {"-r 7 -n 2 -w 1",
       [] {
         pcont.sbratio = 7;
         pcont.ncol = 2;
         pcont.cpl = 1;
       }},
      // A margin past 2^20 points, on any side.
      {"-m 0 -2^28 504 738",
       [] { pcont.lm = 0, pcont.rm = 504, pcont.bm = -268435456.0f; }},
      {"-m 0 0 504 2^20+1/8",
       [] { pcont.lm = 0, pcont.rm = 504, pcont.tm = 1048576.125f; }},
      {"-m -2^20-1/8 0 504 738",
       [] { pcont.lm = -1048576.125f, pcont.rm = 504; }},
      {"-m 0 0 2^20+1/8 738",
       [] { pcont.lm = 0, pcont.rm = 1048576.125f, pcont.cpl = 32767; }},
  };
  for (const Case& c : cases) {
    ResetSettings();
    c.set();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(InitGeometry()) << c.name;
    std::string err = testing::internal::GetCapturedStderr();
    // The message follows the character size line and ends the text.
    const size_t at = err.rfind("Character Size: ");
    ASSERT_NE(at, std::string::npos) << c.name << ": " << err;
    // Taking everything after the size line's newline checks that the refusal is printed once, in
    // full, with nothing after it.
    EXPECT_EQ(err.substr(err.find('\n', at) + 1),
              "Invalid page specifications, Quit.\n")
        << c.name << ": " << err;
  }
}

}  // namespace
