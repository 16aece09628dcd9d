// Line assembly and breaking: text through WriteOutput into a memory
// stream, with the page geometry derived as Init derives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ps/ps.h"
#include "run/run.h"
#include "support/document.h"
#include "support/streams.h"
#include "text/text.h"

namespace {

// GB 2312 bytes of a character with the given index, whose font and code
// are set as the font section would have set them.
std::string Gb(int index, int font, int code) {
  cchar[index].psfont = static_cast<int16_t>(font);
  cchar[index].code = static_cast<uint8_t>(code);
  return {static_cast<char>(0xA1 + index / 94),
          static_cast<char>(0xA1 + index % 94)};
}

// count Chinese characters from row 16 on, with codes first, first + 1, ...
std::string Han(int first, int count = 1, int font = 1) {
  std::string s;
  for (int i = first; i < first + count; i++) {
    s += Gb(1410 + (font - 1) * 256 + i, font, i);
  }
  return s;
}

// Closing punctuation (isGBSYM): the ideographic full stop, code 40, and
// the fullwidth comma, code 41.
std::string FullStop() { return Gb(2, 1, 0x40); }
std::string FullComma() { return Gb(2 * 94 + 11, 1, 0x41); }

std::string HexCodes(int first, int count) {
  std::string s;
  char d[3];
  for (int i = first; i < first + count; i++) {
    snprintf(d, sizeof d, "%02x", i);
    s += d;
  }
  return s;
}

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

const char kOpen[] = "%%Page: Page1 1\nb\n(1) pnum\n/CM 54.0 def\n";
const char kOpenNoNumber[] = "%%Page: Page1 1\nb\n/CM 54.0 def\n";

std::string End(int pages) {
  return std::string(pages > 0 ? "e\n" : "") + "%%Trailer\n%%Pages: " +
         std::to_string(pages) + " 1\n";
}

struct Result {
  std::string out;
  std::string err;
};

class WriteOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
  }

  // The geometry after the options that set has changed in pcont. cchar
  // keeps what Gb gave it, before or after: every character has one font
  // and code here.
  static void Geometry(void (*set)()) {
    const std::vector<CCharInfo> fonts(cchar, cchar + kCharCount);
    ResetSettings();
    std::copy(fonts.begin(), fonts.end(), cchar);
    set();
    testing::internal::CaptureStderr();
    InitGeometry();
    testing::internal::GetCapturedStderr();
  }

  // The intermediate file holding text, through WriteOutput.
  static Result Convert(const std::string& text) {
    FILE* in = OpenBytes(text);
    Result r;
    r.out = CaptureOutput([in](FILE* out) { WriteOutput(in, out); }, &r.err);
    fclose(in);
    return r;
  }
};

TEST_F(WriteOutputTest, WorkedExampleMixedLines) {
  Geometry([] {});
  Result r = Convert("Hello" + Han(0, 2) + "\nABC\n");
  EXPECT_EQ(r.out,
            "%%Page: Page1 1\n"
            "b\n"
            "(1) pnum\n"
            "/CM 54.0 def\n"
            "692.06 n\n"
            "fa <48656c6c6f>s\n"
            "f1 <0001>s\n"
            "676.75 n\n"
            "fa <414243>s\n"
            "e\n"
            "%%Trailer\n"
            "%%Pages: 1 1\n");
  EXPECT_EQ(r.err, "Generating Postscript Pages: 1");
}

TEST_F(WriteOutputTest, WorkedExampleHangingFullStop) {
  Geometry([] {});
  Result r = Convert(Han(2, 41) + FullStop() + Han(0x2b, 3) + "\n");
  EXPECT_EQ(r.out, kOpen + ("692.06 n\nf1 <" + HexCodes(2, 41) +
                            "40>s\n676.75 n\n<2b2c2d>s\n" + End(1)));
}

TEST_F(WriteOutputTest, WorkedExampleWordPastMeasure) {
  Geometry([] {});
  Result r = Convert(std::string(78, 'x') + " abcdef ghi\n");
  EXPECT_EQ(r.out, kOpen + ("692.06 n\nfa -0.07<" + Repeat("78", 78) +
                            "20616263646566>a\n676.75 n\n<676869>s\n" +
                            End(1)));
}

TEST_F(WriteOutputTest, EmptyInputWritesOnlyTheTrailer) {
  Geometry([] {});
  Result r = Convert("");
  EXPECT_EQ(r.out, "%%Trailer\n%%Pages: 0 1\n");
  EXPECT_EQ(r.err, "Generating Postscript Pages:");
}

TEST_F(WriteOutputTest, PageOfEmptyLines) {
  Geometry([] {});
  // A column holds 42 lines: the 43rd opens page 2, which shows nothing
  // but its number.
  Result r = Convert(std::string(43, '\n'));
  EXPECT_EQ(r.out, kOpen + ("e\n%%Page: Page2 2\nb\n(2) pnum\n/CM 54.0 def\n" +
                            End(2)));
  EXPECT_EQ(r.err, "Generating Postscript Pages: 1 2");
}

// The intermediate file's escapes: the ASCII font's upper half (a letter
// of a word, a no-break space that is no blank) and the companion's
// characters (at the Chinese width, breaking like Chinese).
TEST_F(WriteOutputTest, EscapedCharacters) {
  Geometry([] {});
  cchar[kCharCount + 0x9555] = CCharInfo{2, 5};
  const std::string upper_e = "\x80\xe9", nbsp = "\x80\xa0", rong = "\x81\x95\x55";
  struct Case {
    const char* name;
    std::string text;
    std::string lines;  // after the page start, before its end
  } cases[] = {
      {"Latin-1 in the ASCII font", "caf" + upper_e + "\n", "692.06 n\nfa <636166e9>s\n"},
      {"a no-break space is kept at the end", "a" + nbsp + "\n", "692.06 n\nfa <61a0>s\n"},
      {"a companion character", "x" + rong + rong + "\n",
       "692.06 n\nfa <78>s\nf2 <0505>s\n"},
      {"an escape cut off at the end is nothing", "ab\x81\x95", "692.06 n\nfa <6162>s\n"},
      {"companion characters break like Chinese", Repeat(rong, 43) + "\n",
       "692.06 n\nf2 0.29<" + Repeat("05", 41) + ">a\n676.75 n\n<0505>s\n"},
      // 84 characters: exactly the column, past the measure, kept whole.
      {"a no-break space does not break a word", std::string(81, 'x') + nbsp + "yz\n",
       "692.06 n\nfa <" + Repeat("78", 81) + "a0797a>s\n"},
  };
  for (const Case& c : cases) {
    for (KernelLevel level : {kNoKernels, kVectorKernels}) {
      UseKernels(level);
      Result r = Convert(c.text);
      EXPECT_EQ(r.out, kOpen + c.lines + End(1)) << c.name << ", kernels " << level;
    }
  }
}

// The breaking rules with the default geometry (measure 492 points: 41
// Chinese or 82 ASCII characters), unless the case sets other options.
TEST_F(WriteOutputTest, Breaking) {
  struct Case {
    const char* name;
    void (*set)();
    std::string text;
    std::string out;
  };
  const std::string x82(82, 'x');
  const std::string hex82 = Repeat("78", 82);
  auto none = [] {};
  const std::vector<Case> cases = {
      {"41 Chinese fit", none, Han(0, 41) + "\n",
       kOpen + ("692.06 n\nf1 <" + HexCodes(0, 41) + ">s\n" + End(1))},
      {"42 Chinese break before the 42nd", none, Han(0, 42) + "\n",
       kOpen + ("692.06 n\nf1 0.29<" + HexCodes(0, 41) +
                ">a\n676.75 n\n<29>s\n" + End(1))},
      {"43 Chinese", none, Han(0, 43) + "\n",
       kOpen + ("692.06 n\nf1 0.29<" + HexCodes(0, 41) +
                ">a\n676.75 n\n<292a>s\n" + End(1))},
      {"two marks hang and are squeezed", none,
       Han(0, 41) + FullStop() + FullComma() + Han(0x29) + "\n",
       kOpen + ("692.06 n\nf1 -0.28<" + HexCodes(0, 41) +
                "4041>a\n676.75 n\n<29>s\n" + End(1))},
      {"comma after a word past the measure", none,
       std::string(79, 'x') + " word, next\n",
       kOpen + ("692.06 n\nfa -0.07<" + Repeat("78", 79) +
                "20776f72642c>a\n676.75 n\n<206e657874>s\n" + End(1))},
      {"blank at the measure is trimmed", none, x82 + " y\n",
       kOpen + ("692.06 n\nfa 0.15<" + hex82 + ">a\n676.75 n\n<79>s\n" +
                End(1))},
      {"ASCII mark after Chinese begins the next line", none,
       Han(0, 41) + ",a\n",
       kOpen + ("692.06 n\nf1 0.29<" + HexCodes(0, 41) +
                ">a\n676.75 n\nfa <2c61>s\n" + End(1))},
      {"Chinese after ASCII at the measure breaks", none, x82 + Han(0) + "\n",
       kOpen + ("692.06 n\nfa 0.15<" + hex82 + ">a\n676.75 n\nf1 <00>s\n" +
                End(1))},
      {"two fonts on one line", none, Han(0) + Han(0, 1, 2) + "A\n",
       kOpen + ("692.06 n\nf1 <00>s\nf2 <00>s\nfa <41>s\n" + End(1))},
      {"a form feed is an ASCII character", none, "\f\n",
       kOpen + ("692.06 n\nfa <0c>s\n" + End(1))},
      {"last line without a newline is not justified", none, "ab",
       kOpen + ("692.06 n\nfa <6162>s\n" + End(1))},
      {"empty lines", none, "\n\nA\n",
       kOpen + ("661.44 n\nfa <41>s\n" + End(1))},
      // 4 x 100.8f is above 504 - 100.8f in double, so the 4th does not fit.
      {"-w 4 measure compared in double", [] { pcont.cpl = 4; },
       Han(0, 4) + "\n",
       kOpen + ("352.14 n\nf1 67.20<000102>a\n223.52 n\n<03>s\n" + End(1))},
      {"page numbers off: 44 lines", [] { pcont.flag = 0; },
       std::string(43, '\n') + "A\n",
       kOpenNoNumber + ("64.27 n\nfa <41>s\n" + End(1))},
      {"page numbers off: the 45th line opens page 2", [] { pcont.flag = 0; },
       std::string(44, '\n') + "A\n",
       kOpenNoNumber +
           ("e\n%%Page: Page2 2\nb\n/CM 54.0 def\n722.69 n\nfa <41>s\n" +
            End(2))},
      {"page numbers on: 42 lines", none, std::string(41, '\n') + "A\n",
       kOpen + ("64.27 n\nfa <41>s\n" + End(1))},
      {"landscape", [] { pcont.flag |= LANDSCAPE; }, "A\n",
       "%%Page: Page1 1\nb\n90 rotate 0 -612.0 translate\n(1) pnum\n"
       "/CM 54.0 def\n495.66 n\nfa <41>s\n" +
           End(1)},
      // 89 lines a column, refreshed before the 62nd.
      {"two columns", [] { pcont.ncol = 2; }, std::string(89, '\n') + "A\n",
       kOpen + ("restore save\n/CM 54.0 def\n"
                "restore save\n/CM 311.0 def\n715.57 n\nfa <41>s\n" +
                End(1))},
      // 136 lines a column, refreshed before the 62nd and the 122nd.
      {"three columns", [] { pcont.ncol = 3; },
       std::string(3 * 136, '\n') + "A\n",
       kOpen + Repeat("restore save\n/CM 54.0 def\n", 2) +
           Repeat("restore save\n/CM 224.0 def\n", 3) +
           Repeat("restore save\n/CM 394.0 def\n", 3) +
           "e\n%%Page: Page2 2\nb\n(2) pnum\n/CM 54.0 def\n"
           "723.16 n\nfa <41>s\n" +
           End(2)},
      // One ASCII character is wider than the measure: it is added to an
      // empty line, and a line is never broken before its first character;
      // the second would take the line past 1.1 column widths.
      {"ASCII wider than the measure",
       [] {
         pcont.flag = 0;
         pcont.cpl = 1;
         pcont.sbratio = 1.5;
       },
       "ab\n,x\n",
       kOpenNoNumber +
           ("416.45 n\nfa 126.00<61>a\n94.90 n\n<62>s\n"
            "e\n%%Page: Page2 2\nb\n/CM 54.0 def\n416.45 n\nfa 126.00<2c>a\n"
            "94.90 n\n<78>s\n" +
            End(2))},
      // A word and a run of marks past the measure are cut where the line
      // would pass 1.1 column widths (554.4 points): 92 letters or 41
      // Chinese characters and 5 marks make 552 points.
      {"a word is cut at 1.1 column widths", none,
       std::string(93, 'x') + "\n",
       kOpen + ("692.06 n\nfa -0.52<" + Repeat("78", 92) +
                ">a\n676.75 n\n<78>s\n" + End(1))},
      {"marks are cut at 1.1 column widths", none,
       Han(0, 41) + Repeat(FullStop(), 6) + "\n",
       kOpen + ("692.06 n\nf1 -1.04<" + HexCodes(0, 41) +
                "4040404040>a\n676.75 n\n<40>s\n" + End(1))},
      // The blank after a word that has reached the limit is cut off too.
      {"a blank past 1.1 column widths begins the next line", none,
       std::string(92, 'x') + " y\n",
       kOpen + ("692.06 n\nfa -0.52<" + Repeat("78", 92) +
                ">a\n676.75 n\n<2079>s\n" + End(1))},
  };
  for (const Case& c : cases) {
    Geometry(c.set);
    EXPECT_EQ(Convert(c.text).out, c.out) << c.name;
  }
}

// The text of the document's lines, read back from its strings: each
// string's codes are turned back into characters through the font they are
// shown in, as the fonts are filled here, 256 characters each.
std::vector<std::string> ReadBack(const std::string& out) {
  Document doc;
  std::string err;
  EXPECT_TRUE(ReadPages(out, DocExpect(), &doc, &err)) << err;
  std::vector<std::string> lines;
  for (const DocPage& page : doc.pages) {
    for (const DocColumn& column : page.columns) {
      for (const DocLine& line : column.lines) {
        lines.emplace_back();
        for (const DocRun& run : line.runs) {
          for (char c : run.bytes) {
            if (run.font == 0) {
              lines.back() += c;
              continue;
            }
            int index = (run.font - 1) * 256 + static_cast<unsigned char>(c);
            lines.back() += static_cast<char>(0xA1 + index / 94);
            lines.back() += static_cast<char>(0xA1 + index % 94);
          }
        }
      }
    }
  }
  return lines;
}

// Thousands of lines and an invalid code far into the text: every line
// comes out once, whole and in order, and the message stands between the
// page numbers where the lines before it end.
TEST_F(WriteOutputTest, ManyLinesInOrder) {
  {
    Geometry([] {});
    // Fonts as the font section fills them: 256 characters each.
    for (int i = 0; i < kCharCount; i++) Gb(i, 1 + i / 256, i % 256);
    std::string text;
    std::vector<std::string> want;
    constexpr int kLines = 12000;
    constexpr int kInvalidAt = 5000;
    for (int i = 0; i < kLines; i++) {
      std::string l;
      for (int j = 0; j < 1 + i % 20; j++) {
        int index = (i * 7919 + j * 104729) % kCharCount;
        l += Gb(index, 1 + index / 256, index % 256);
      }
      l += " " + std::to_string(i);
      std::string in = l;
      if (i == kInvalidAt) {
        // In the middle of the line: the part before it is kept.
        in = l.substr(0, 2) + "\xb0\x41" + l.substr(2);
        l = l.substr(0, 2) + Gb(0, 1, 0) + l.substr(2);
      }
      text += in + "\n";
      want.push_back(l);
    }
    Result r = Convert(text);
    EXPECT_EQ(ReadBack(r.out), want);

    // 42 lines a page.
    std::string err = "Generating Postscript Pages:";
    const int pages = (kLines + 41) / 42;
    for (int p = 1; p <= pages; p++) {
      err += " " + std::to_string(p);
      if (p == (kInvalidAt + 41) / 42) err += "Invalid GB code 0xb041 ignored.\n";
    }
    EXPECT_EQ(r.err, err);
  }
}

// The kernels take spans from the reference setter: with them off, in
// plain code or with their vector steps, every text gives the same bytes,
// under layouts whose widths add exactly and ones whose widths do not.
TEST_F(WriteOutputTest, KernelsAgreeWithTheReference) {
  for (int i = 0; i < kCharCount; i++) Gb(i, 1 + i / 256, i % 256);
  // Chinese from every font, closing punctuation, words, runs of blanks,
  // marks, an invalid code and a lone lead byte at the end.
  std::string text;
  unsigned seed = 12345;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int i = 0; i < 6000; i++) {
    switch (next(8)) {
      case 0: text += "\n"; break;
      case 1: text += std::string(1 + next(40), 'a' + static_cast<char>(next(26))); break;
      case 2: text += std::string(1 + next(6), ' '); break;
      case 3: text += next(2) ? FullStop() : FullComma(); break;
      case 4: text += ",.;:!?"[next(6)]; break;
      case 5: text += Gb(static_cast<int>(next(256)), 1, static_cast<int>(next(256))); break;
      default: {
        const int index = static_cast<int>(next(kCharCount));
        text += Gb(index, 1 + index / 256, index % 256);
      }
    }
  }
  text += "\xb0\x41" + std::string(70000, 'x') + "\n" + Repeat(Han(3), 9000) + "\xb0";
  void (*layouts[])() = {
      [] {},
      [] { pcont.cpl = 8; },
      [] { pcont.sbratio = 0.3f; },
      [] { pcont.ncol = 3; pcont.cpl = 13; pcont.sbratio = 1.7f; },
  };
  for (size_t k = 0; k < sizeof layouts / sizeof layouts[0]; k++) {
    std::vector<Result> results;
    for (KernelLevel level : {kNoKernels, kScalarKernels, kVectorKernels}) {
      Geometry(layouts[k]);
      UseKernels(level);
      results.push_back(Convert(text));
    }
    UseKernels(kVectorKernels);
    EXPECT_GT(results[0].out.size(), text.size()) << "layout " << k;
    for (size_t j = 1; j < results.size(); j++) {
      EXPECT_TRUE(results[j].out == results[0].out) << "layout " << k << ", level " << j;
      EXPECT_EQ(results[j].err, results[0].err) << "layout " << k << ", level " << j;
    }
  }
}

}  // namespace
