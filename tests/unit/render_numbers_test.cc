// Line rendering where the numbers and strings of a line are copied rather
// than made afresh: baselines and spacings that print differently although
// they compare equal, and lines of many runs, against the text the format
// rules give.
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

class WriteLineNumbers : public testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    testing::internal::CaptureStderr();
    InitGeometry();
    testing::internal::GetCapturedStderr();
    linecounter = 1;
    // Mid-column on page 1, far from the bottom margin.
    tcont.pspage = 1;
    tcont.pscol = 0;
    tcont.psfont = -1;
    pcont.bm = -1000;
  }

  // One line at the baseline yposition - linespace, as linecounter has it.
  std::string Write(std::vector<unsigned char> bytes,
                    std::vector<StringSection> runs, int adjust) {
    return CaptureOutput([&](FILE* out) {
      WriteLine(out, bytes.data(), runs.data(),
                static_cast<int>(runs.size()) - 1, adjust);
    });
  }
};

// 0.0 and -0.0 compare equal, but printf shows the sign of -0.0: the text
// kept for one must not stand for the other, in the same line of a column.
TEST_F(WriteLineNumbers, SignOfZeroKept) {
  pcont.linespace = 0;
  const std::vector<unsigned char> a = {'A'};
  const std::vector<StringSection> run = {{0, 0, 1}};
  const float starts[] = {0.0f, -0.0f, 0.0f, -0.0f};
  const char* lines[] = {" 0.00 n\nfa <41>s\n", "-0.00 n\n<41>s\n",
                         " 0.00 n\n<41>s\n", "-0.00 n\n<41>s\n"};
  for (int i = 0; i < 4; i++) {
    linecounter = 1;
    tcont.yposition = starts[i];
    EXPECT_EQ(Write(a, run, 0), lines[i]) << i;
  }

  // Without ASCII width the ASCII spacing is r times zero: -0.00 on a
  // squeezed line, 0.00 on a stretched one, both justified.
  pcont.sbwidth = 0;
  pcont.linespace = 10;
  tcont.yposition = 500;
  tcont.psfont = 0;
  std::vector<unsigned char> squeezed(51, 1);
  squeezed[0] = 'x';
  std::string ones;
  for (int i = 0; i < 50; i++) ones += "01";
  EXPECT_EQ(Write(squeezed, {{0, 0, 1}, {1, 1, 50}}, 0),
            "490.00 n\n-0.00<78>a\nf1 -1.92<" + ones + ">a\n");
  std::vector<unsigned char> stretched = {'x', '\1'};
  EXPECT_EQ(Write(stretched, {{0, 0, 1}, {1, 1, 1}}, 1),
            "480.00 n\nfa 0.00<78>a\nf1 492.00<01>a\n");
}

// Runs alternating between the two sides, from a few to more than the
// line's buffer takes in one piece, set as they are and justified: every
// run its selection, spacing and string, in order.
TEST_F(WriteLineNumbers, ManyRunsOneLine) {
  for (int count : {3, 40, 130, 400}) {
    std::vector<unsigned char> bytes;
    std::vector<StringSection> runs;
    std::string plain, justified;
    int width = 0;
    // ASCII runs of 1..3 letters, Chinese runs of 1..17 codes in fonts 1..3.
    for (int i = 0; i < count; i++) {
      const bool ascii = i % 2 == 0;
      const int font = ascii ? 0 : 1 + i % 3;
      const int len = ascii ? 1 + i % 3 : 1 + i % 17;
      runs.push_back({font, static_cast<int>(bytes.size()), len});
      std::string hex;
      for (int k = 0; k < len; k++) {
        const int b = ascii ? 'a' + (i + k) % 26 : (i * 7 + k) & 0xFF;
        bytes.push_back(static_cast<unsigned char>(b));
        char d[3];
        snprintf(d, sizeof d, "%02x", b);
        hex += d;
      }
      width += len * (ascii ? 6 : 12);
      const std::string sel = ascii ? "fa " : "f" + std::to_string(font) + " ";
      plain += sel + "<" + hex + ">s\n";
      // Twice the natural width: every character gets its own width again.
      justified += sel + (ascii ? "6.00<" : "12.00<") + hex + ">a\n";
    }
    SCOPED_TRACE(count);
    pcont.colw = 2 * width;
    tcont.yposition = 500;
    tcont.psfont = -1;
    EXPECT_EQ(Write(bytes, runs, 0), "484.69 n\n" + plain);
    tcont.psfont = -1;
    EXPECT_EQ(Write(bytes, runs, 1), "469.38 n\n" + justified);
  }
}

}  // namespace
