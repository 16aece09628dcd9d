// A few hundred random texts under random valid option sets, from a fixed
// seed: Chinese characters, ASCII words, hanging punctuation, tabs, control
// and invalid bytes, PostScript's special characters. Each must convert into
// a document in form that shows all of its text, and Ghostscript must run
// each without error and draw as many pages as its trailer says.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/runner.h"
#include "support/stress_run.h"

namespace {

constexpr int kTexts = 300;

// Plain arithmetic on the generator's output, the same on every platform
// (the standard's distributions are not).
struct Random {
  std::mt19937 gen{20240611u};
  unsigned Below(unsigned n) { return gen() % n; }
  unsigned Between(unsigned lo, unsigned hi) { return lo + Below(hi - lo + 1); }
  bool Percent(unsigned p) { return Below(100) < p; }
};

const char* const kHanging[] = {"\xA1\xA3", "\xA3\xAC", "\xA1\xB1", "\xA1\xA2",
                                "\xA1\xAF", "\xA3\xA1", "\xA3\xBF", "\xA1\xE6",
                                "\xA3\xA9", "\xA3\xFD", "\xA1\xB7"};

std::string RandomText(Random& r) {
  std::string t;
  const size_t target = r.Percent(25) ? r.Below(200) : r.Between(500, 8000);
  while (t.size() < target) {
    switch (r.Below(12)) {
      case 0:
      case 1:
      case 2: {  // Chinese characters, mostly from the rows in common use
        for (unsigned n = r.Between(1, 30); n > 0; n--) {
          unsigned row = r.Percent(90) ? r.Between(16, 55) : r.Between(1, 94);
          t += static_cast<char>(0xA0 + row);
          t += static_cast<char>(0xA0 + r.Between(1, 94));
        }
        break;
      }
      case 3:
      case 4: {  // an ASCII word, now and then a long one, and what ends it
        unsigned len = r.Percent(5) ? r.Between(100, 400) : r.Between(1, 12);
        for (unsigned i = 0; i < len; i++) t += static_cast<char>('a' + r.Below(26));
        const char ends[] = " !,.:;?-\"'";
        if (r.Percent(70)) t += ends[r.Below(sizeof ends - 1)];
        break;
      }
      case 5:  // hanging punctuation, sometimes several marks in a row
        for (unsigned n = r.Between(1, 4); n > 0; n--) {
          t += kHanging[r.Below(sizeof kHanging / sizeof kHanging[0])];
        }
        break;
      case 6:
        t += '\t';
        break;
      case 7: {  // a control byte
        unsigned b = r.Percent(90) ? r.Below(32) : 0x7F;
        t += static_cast<char>(b);
        break;
      }
      case 8:  // a lead byte with a bad second byte, or a byte above 0x7f
        if (r.Percent(50)) {
          t += static_cast<char>(r.Between(0xA1, 0xFE));
          const char after[] = "a\n \x80\xA0\xFF";
          t += after[r.Below(sizeof after - 1)];
        } else {
          unsigned b = r.Between(0x80, 0xA1);
          t += static_cast<char>(b == 0xA1 ? 0xFF : b);
        }
        break;
      case 9:  // line ends, now and then enough to fill a column
        t += std::string(r.Percent(5) ? r.Between(40, 200) : r.Between(1, 3), '\n');
        break;
      case 10:
        t += std::string(r.Between(1, 5), ' ');
        break;
      default: {
        const char specials[] = "()\\%<>{}[]/";
        for (unsigned n = r.Between(1, 6); n > 0; n--) {
          t += specials[r.Below(sizeof specials - 1)];
        }
        break;
      }
    }
  }
  if (r.Percent(80)) t += '\n';
  return t;
}

// Options within the ranges that always give a valid page.
void RandomOptions(Random& r, const std::string& font24,
                   const std::string& font16, Conversion* c, int* tabwidth) {
  std::vector<std::string>& a = c->args;
  const bool small = r.Percent(30);
  c->expect.size = small ? 16 : 24;
  a = {"-c", small ? font16 : font24};
  if (small) a.insert(a.end(), {"-b", "16"});
  unsigned ncol = r.Between(1, 3), cpl = r.Percent(50) ? r.Between(10, 60) : 41;
  *tabwidth = r.Percent(50) ? static_cast<int>(r.Below(5)) : 2;
  c->expect.landscape = r.Percent(30);
  c->expect.pagenum = !r.Percent(30);
  if (r.Percent(20)) {
    // Size mode: keep the text area on the paper.
    unsigned size = r.Between(6, 14);
    double width = c->expect.landscape ? 792 : 612;
    int fit = static_cast<int>((width / size - (ncol - 1) * *tabwidth) / ncol) - 1;
    if (fit >= 2) {
      if (static_cast<int>(cpl) > fit) cpl = static_cast<unsigned>(fit);
      a.insert(a.end(), {"-s", std::to_string(size)});
    }
  }
  a.insert(a.end(), {"-n", std::to_string(ncol), "-w", std::to_string(cpl), "-t",
                     std::to_string(*tabwidth)});
  if (c->expect.landscape) a.insert(a.end(), {"-o", "landscape"});
  if (!c->expect.pagenum) a.insert(a.end(), {"-p", "no"});
  if (r.Percent(30)) {
    char ratio[16];
    snprintf(ratio, sizeof ratio, "%.2f", 0.3 + r.Below(121) / 100.0);
    a.insert(a.end(), {"-r", ratio});
  }
}

TEST(RandomCorpus, GhostscriptDrawsEveryPage) {
  ASSERT_FALSE(GhostscriptBin().empty()) << "gs was not found at configure time";
  ScratchDir fonts;
  const std::string font24 = fonts.File("font.24"), font16 = fonts.File("font.16");
  ASSERT_TRUE(WriteFixtureFont(font24, 24));
  ASSERT_TRUE(WriteFixtureFont(font16, 16));
  const std::vector<int> tab_unit = TabShown(font24, 1);
  ASSERT_NE(tab_unit, std::vector<int>{-1});

  Random r;
  std::vector<Conversion> corpus(kTexts);
  std::vector<int> tabwidth(kTexts);
  for (int i = 0; i < kTexts; i++) {
    Conversion& c = corpus[i];
    RandomOptions(r, font24, font16, &c, &tabwidth[i]);
    // Now and then only empty lines without page numbers: blank pages.
    c.text = i % 40 == 7 ? std::string(r.Between(1, 400), '\n') : RandomText(r);
    if (i % 40 == 7 && c.expect.pagenum) {
      c.args.insert(c.args.end(), {"-p", "no"});
      c.expect.pagenum = false;
    }
    c.name = "text " + std::to_string(i) + ", options";
    for (const std::string& w : c.args) c.name += " " + w;
  }

  ScratchDir work, tmp;
  ConvertAll(&corpus, work.path(), tmp.path(), true);
  EXPECT_EQ(tmp.List(), std::vector<std::string>{});

  int multi_page = 0, multi_font = 0, blank = 0;
  for (int i = 0; i < kTexts; i++) {
    const Conversion& c = corpus[i];
    Document check = ExpectSoundConversion(
        c, ExpectedShown(c.text, tab_unit, tabwidth[i]), true);
    multi_page += check.pages.size() > 1;
    multi_font += check.fonts.size() > 1;
    blank += !check.pages.empty() && check.runs == 0 && !c.expect.pagenum;
  }
  // The corpus reaches what it is meant to: many pages, several fonts, blank
  // pages.
  EXPECT_GT(multi_page, kTexts / 10);
  EXPECT_GT(multi_font, kTexts / 10);
  EXPECT_GE(blank, 5);
}

}  // namespace
