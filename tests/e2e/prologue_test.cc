// The prologue under Ghostscript, with documents written by hand in the form
// the converter writes them: header, prologue, font blocks, page parameters,
// aliases, pages and trailer. Checks that every procedure draws, and draws
// where the page geometry says.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "support/ghostscript.h"
#include "support/runner.h"

namespace {

constexpr int kDpi = 144;
constexpr double kTol = 0.6;  // points: a pixel and a little

struct Layout {
  float lm, rm, bm, tm, pt, aw, ls;
};
// Default portrait and default landscape settings.
constexpr Layout kPortrait{54, 558, 54, 738, 12, 6, 15.312f};
constexpr Layout kLandscape{54,         738,       54,        558,
                            16.285715f, 8.142858f, 20.780573f};

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

std::string Solid(int size) {
  return std::string(static_cast<size_t>(size) * size / 8, '\xff');
}

std::string Format(const char* fmt, double v) {
  char buf[64];
  snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// fonts[n - 1] holds the records of CCF-n, by code.
std::string Document(const Layout& l, int size,
                     const std::vector<std::vector<std::string>>& fonts,
                     const std::string& pages, int npages) {
  std::string doc =
      "%!PS-Adobe-2.1\n%%Title:\n%%Creator: test\n"
      "%%CreationDate: Mon Mar 01 09:05:07 1993\n%%BoundingBox: " +
      Format("%5.2f ", l.lm) + Format("%5.2f ", l.bm) +
      Format("%5.2f ", l.rm) + Format("%5.2f\n", l.tm) +
      "%%Pages: (atend)\n%%EndComments\n";
  doc += ReadFile(BuildDir() + "/tessaryn.pro");
  std::string s = std::to_string(size);
  for (size_t i = 0; i < fonts.size(); ++i) {
    std::string n = std::to_string(i + 1);
    doc += "%%BeginFont: /CCF-" + n + "\n8 dict dup begin\n /FontType 3 def\n" +
           " /FontMatrix Matrix" + s + " def\n /FontBBox BBox" + s +
           " def\n /BuildChar /BuildChar" + s + " ld\n" +
           " /Encoding GBencoding def\n /CharData 256 dict def\n"
           " CharData begin\n";
    for (size_t code = 0; code < fonts[i].size(); ++code) {
      char name[16];
      snprintf(name, sizeof name, "%02x", static_cast<unsigned>(code));
      doc += std::string("\t/C") + name + " <" + Hex(fonts[i][code]) + "> d\n";
    }
    doc += " end\n /FontInfo 1 dict dup begin\n  /GlyphNames2Unicode " +
           std::to_string(fonts[i].size()) + " dict dup begin\n";
    for (size_t code = 0; code < fonts[i].size(); ++code) {
      char line[32];
      snprintf(line, sizeof line, "\t/C%02x 16#%04X def\n",
               static_cast<unsigned>(code),
               0x4E00u + static_cast<unsigned>(code));
      doc += line;
    }
    doc += "  end def\n end def\nend\n/CCF-" + n +
           " exch definefont pop\n%%EndFont\n";
  }
  doc += Format("/LM %5.2f def\n", l.lm) + Format("/RM %5.2f def\n", l.rm) +
         Format("/BM %5.2f def\n", l.bm) + Format("/TM %5.2f def\n", l.tm) +
         Format("/PW %5.2f def\n", double(l.rm) - double(l.lm)) +
         Format("/PH %5.2f def\n", double(l.tm) - double(l.bm)) +
         Format("/PT %5.2f def\n", l.pt) + Format("/AW %5.2f def\n", l.aw) +
         Format("/LS %5.2f def\n", l.ls);
  doc +=
      "%!\n% Useful aliases for fonts\n"
      "/Fa PT /Courier f def /fa {Fa setfont} bd\n"
      "/Fa Fa [AW Fa setfont (X) stringwidth pop div 0 0 1 0 PT .1 mul] "
      "makefont def\n"
      "/Fb PT /Courier-Bold f def\n";
  for (size_t i = 1; i <= fonts.size(); ++i) {
    std::string n = std::to_string(i);
    doc += "/F" + n + " PT /CCF-" + n + " f def /f" + n + " {F" + n +
           " setfont} bd\n";
  }
  doc += "%!\n" + pages + "%%Trailer\n%%Pages: " + std::to_string(npages) +
         " 1\n";
  return doc;
}

GsRun Render(const ScratchDir& dir, const std::string& doc) {
  WriteFile(dir.File("doc.ps"), doc);
  return RunGhostscript(dir.File("doc.ps"), kDpi);
}

// The band of one line: from a quarter of the size below the baseline to
// the size above it, between x0 and x1.
Box LineBand(double x0, double x1, double baseline, double pt) {
  return Box{x0, baseline - pt / 4, x1, baseline + pt};
}

// The page number's ink: centred over the text area on the first of the
// two free lines, clear of the first line below it.
void ExpectPageNumber(const std::optional<Box>& ink, const Layout& l) {
  ASSERT_TRUE(ink.has_value()) << "no page number";
  EXPECT_NEAR((ink->x0 + ink->x1) / 2, (double(l.lm) + l.rm) / 2, 1.0);
  EXPECT_NEAR((ink->y0 + ink->y1) / 2, double(l.tm) - l.ls, 1.5);
  EXPECT_GT(ink->y0, double(l.tm) - 3 * double(l.ls) + l.pt);
  EXPECT_LE(ink->y1, l.tm);
}

class PrologueTest : public testing::Test {
 protected:
  void SetUp() override {
    if (GhostscriptBin().empty()) GTEST_SKIP() << "gs not found";
  }
  ScratchDir dir;
};

TEST_F(PrologueTest, LineStartShowsAndPageNumber) {
  std::string pages =
      "%%Page: Page1 1\nb\n(1) pnum\n/CM 54.0 def\n"
      "692.06 n\nf1 <0000>s\n"
      "676.75 n\n2.00<0000>a\n"
      "661.44 n\n-3.00<0000>a\n"
      "646.13 n\nfa <5820>s\nf1 <00>s\n"
      "e\n";
  GsRun r = Render(dir, Document(kPortrait, 24, {{QuadrantRecord(24)}},
                                 pages, 1));
  ASSERT_TRUE(CleanRun(r)) << r.out << r.err;
  ASSERT_EQ(r.pages.size(), 1u);

  struct Case {
    const char* what;
    double baseline, region_x0, glyph_x;
  } cases[] = {
      {"first glyph at CM", 692.06, 50, 54},
      {"s advances by the size", 692.06, 62, 66},
      {"a adds its spacing", 676.75, 62, 68},
      {"a with negative spacing", 661.44, 61, 63},
      {"glyph after Courier", 646.13, 62, 66},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectInk(InkIn(r, 0, LineBand(c.region_x0, c.glyph_x + 8, c.baseline, 12)),
              QuadrantInk(c.glyph_x, c.baseline, 12), kTol);
  }

  // Courier is raised a tenth of the size over the baseline n sets.
  std::optional<Box> x = InkIn(r, 0, LineBand(50, 61, 646.13, 12));
  ASSERT_TRUE(x.has_value());
  EXPECT_NEAR(x->y0, 646.13 + 1.2, kTol);
  EXPECT_GE(x->x0, 54 - kTol);

  ExpectPageNumber(InkIn(r, 0, Box{54, 703, 558, 750}), kPortrait);
}

TEST_F(PrologueTest, ColumnsSaveRefreshAndPages) {
  std::string pages =
      "%%Page: Page1 1\nb\n(1) pnum\n/CM 54.0 def\n692.06 n\nf1 <00>s\n"
      "restore save\n/CM 311.0 def\n692.06 n\nf1 <00>s\n"
      "restore save\n/CM 311.0 def\n676.75 n\nf1 <00>s\n"
      "e\n"
      "%%Page: Page2 2\nb\n(2) pnum\n/CM 54.0 def\n692.06 n\nf1 <00>s\n"
      "e\n";
  GsRun r = Render(dir, Document(kPortrait, 24, {{QuadrantRecord(24)}},
                                 pages, 2));
  ASSERT_TRUE(CleanRun(r)) << r.out << r.err;
  ASSERT_EQ(r.pages.size(), 2u);

  ExpectInk(InkIn(r, 0, LineBand(40, 200, 692.06, 12)),
            QuadrantInk(54, 692.06, 12), kTol);
  ExpectInk(InkIn(r, 0, LineBand(300, 400, 692.06, 12)),
            QuadrantInk(311, 692.06, 12), kTol);
  ExpectInk(InkIn(r, 0, LineBand(300, 400, 676.75, 12)),
            QuadrantInk(311, 676.75, 12), kTol);
  // The second page starts blank: only its own glyph and number.
  ExpectInk(InkIn(r, 1, LineBand(40, 200, 692.06, 12)),
            QuadrantInk(54, 692.06, 12), kTol);
  EXPECT_FALSE(InkIn(r, 1, Box{200, 54, 558, 703}).has_value());
  ExpectPageNumber(InkIn(r, 1, Box{54, 703, 558, 750}), kPortrait);
}

TEST_F(PrologueTest, LandscapePages) {
  const double pt = kLandscape.pt;
  std::string pages =
      "%%Page: Page1 1\nb\n90 rotate 0 -612.0 translate\n(1) pnum\n"
      "/CM 54.0 def\n495.66 n\nf1 <00>s\n"
      "restore save\n90 rotate 0 -612.0 translate\n/CM 404.0 def\n"
      "495.66 n\nf1 <00>s\n"
      "e\n";
  GsRun r = Render(dir, Document(kLandscape, 24, {{QuadrantRecord(24)}},
                                 pages, 1));
  ASSERT_TRUE(CleanRun(r)) << r.out << r.err;
  ASSERT_EQ(r.pages.size(), 1u);

  for (double x : {54.0, 404.0}) {
    SCOPED_TRACE(x);
    ExpectInk(InkIn(r, 0, FromLandscape(LineBand(x - 10, x + 100, 495.66, pt))),
              FromLandscape(QuadrantInk(x, 495.66, pt)), kTol);
  }
  // Back in landscape coordinates: x along the sheet's height, y across.
  std::optional<Box> ink =
      InkIn(r, 0, FromLandscape(Box{54, 495.66 + pt + 1, 738, 570}));
  ASSERT_TRUE(ink.has_value());
  ExpectPageNumber(Box{ink->y0, 612 - ink->x1, ink->y1, 612 - ink->x0},
                   kLandscape);
}

// The pixels of the page inside the box, row by row.
std::vector<unsigned char> Pixels(const GsRun& r, const Box& b) {
  const GsPage& p = r.pages[0];
  double scale = r.dpi / 72.0;
  std::vector<unsigned char> px;
  for (int y = static_cast<int>((792 - b.y1) * scale);
       y < static_cast<int>((792 - b.y0) * scale); ++y) {
    for (int x = static_cast<int>(b.x0 * scale);
         x < static_cast<int>(b.x1 * scale); ++x) {
      px.push_back(p.gray[static_cast<size_t>(y) * p.width + x]);
    }
  }
  return px;
}

// Courier draws ' and ` as quotesingle and grave, the glyphs its standard
// encoding has at a9 and c1, not as the curly quotes it has at 27 and 60.
TEST_F(PrologueTest, CourierQuotesAsTyped) {
  std::string pages =
      "%%Page: Page1 1\nb\n/CM 54.0 def\n"
      "690 n\nfa <27>s\n672 n\n<a9>s\n"
      "636 n\n<60>s\n618 n\n<c1>s\n"
      "e\n";
  GsRun r = Render(dir, Document(kPortrait, 24, {}, pages, 1));
  ASSERT_TRUE(CleanRun(r)) << r.out << r.err;
  ASSERT_EQ(r.pages.size(), 1u);
  for (double baseline : {690.0, 636.0}) {
    SCOPED_TRACE(baseline);
    // A cell of Fa: 6 points wide, from below the baseline to above PT.
    Box typed{50, baseline - 3, 64, baseline + 13};
    Box named{50, baseline - 21, 64, baseline - 5};
    ASSERT_TRUE(InkIn(r, 0, typed).has_value());
    EXPECT_TRUE(Pixels(r, typed) == Pixels(r, named));
  }
}

// Both dot sizes, every code of a full font, and a second font.
TEST_F(PrologueTest, BitmapFontsOfBothSizes) {
  for (int size : {24, 16}) {
    SCOPED_TRACE(size);
    std::vector<std::string> font1(256, Solid(size));
    font1[0xa5] = QuadrantRecord(size);
    std::string pages =
        "%%Page: Page1 1\nb\n(1) pnum\n/CM 54.0 def\n"
        "692.06 n\nf1 <00>s\n"
        "676.75 n\n<a5>s\n"
        "661.44 n\nf2 <00>s\n";
    for (int line = 0; line < 8; ++line) {
      pages += Format("%5.2f n\n", 630.0 - 15.31 * line);
      std::string codes;
      for (int c = 0; c < 32; ++c) codes += static_cast<char>(line * 32 + c);
      pages += (line == 0 ? "f1 <" : "<") + Hex(codes) + ">s\n";
    }
    pages += "e\n";
    GsRun r = Render(dir, Document(kPortrait, size,
                                   {font1, {QuadrantRecord(size)}}, pages, 1));
    ASSERT_TRUE(CleanRun(r)) << r.out << r.err;
    ASSERT_EQ(r.pages.size(), 1u);

    // A solid record fills the whole cell: one size wide, an eighth of it
    // below the baseline.
    ExpectInk(InkIn(r, 0, LineBand(40, 90, 692.06, 12)),
              Box{54, 692.06 - 1.5, 66, 692.06 + 10.5}, kTol);
    ExpectInk(InkIn(r, 0, LineBand(40, 90, 676.75, 12)),
              QuadrantInk(54, 676.75, 12), kTol);
    ExpectInk(InkIn(r, 0, LineBand(40, 90, 661.44, 12)),
              QuadrantInk(54, 661.44, 12), kTol);
    // 8 lines of 32 solid cells each, with a5 the quadrant among them.
    std::optional<Box> all = InkIn(r, 0, Box{40, 500, 558, 645});
    ExpectInk(all, Box{54, 630 - 15.31 * 7 - 1.5, 54 + 32 * 12, 630 + 10.5},
              kTol);
  }
}

// Level 1 printers know no other operators: every name the prologue calls
// is one of them, one the prologue defines, or one the document defines.
TEST(PrologueText, LevelOneNamesOnlyAndFinalLineEnd) {
  const std::string pro = ReadFile(BuildDir() + "/tessaryn.pro");
  ASSERT_FALSE(pro.empty());
  EXPECT_EQ(pro.back(), '\n');

  std::set<std::string> allowed = {
      // stack, arithmetic, arrays, dictionaries, strings, control, types
      "pop", "exch", "dup", "copy", "index", "roll", "clear", "count", "mark",
      "cleartomark", "counttomark", "add", "div", "idiv", "mod", "mul", "sub",
      "abs", "neg", "ceiling", "floor", "round", "truncate", "sqrt", "atan",
      "cos", "sin", "exp", "ln", "log", "array", "[", "]", "length", "get",
      "put", "getinterval", "putinterval", "aload", "astore", "forall",
      "dict", "maxlength", "begin", "end", "def", "load", "store", "known",
      "where", "currentdict", "userdict", "systemdict", "string", "search",
      "anchorsearch", "eq", "ne", "ge", "gt", "le", "lt", "and", "or", "xor",
      "not", "true", "false", "bitshift", "exec", "if", "ifelse", "for",
      "repeat", "loop", "exit", "stop", "stopped", "cvlit", "cvx", "cvi",
      "cvn", "cvr", "cvrs", "cvs", "readonly", "executeonly", "type", "bind",
      "null", "save", "restore",
      // graphics, paths, painting, device, fonts
      "gsave", "grestore", "initgraphics", "setlinewidth", "setgray",
      "currentpoint", "matrix", "currentmatrix", "setmatrix", "translate",
      "scale", "rotate", "concat", "transform", "itransform", "dtransform",
      "idtransform", "newpath", "moveto", "rmoveto", "lineto", "rlineto",
      "closepath", "fill", "stroke", "clip", "image", "imagemask",
      "showpage", "findfont", "scalefont", "makefont", "setfont",
      "currentfont", "definefont", "show", "ashow", "widthshow",
      "awidthshow", "kshow", "stringwidth", "setcachedevice", "setcharwidth",
      "FontDirectory", "StandardEncoding",
      // the document's names and the font dictionary's keys
      "LM", "RM", "BM", "TM", "PW", "PH", "PT", "AW", "LS", "CM", "Fa", "Fb",
      "Encoding", "CharData"};
  std::vector<std::string> called;
  for (size_t i = 0; i < pro.size();) {
    char c = pro[i];
    if (isspace(static_cast<unsigned char>(c)) || c == '{' || c == '}') {
      ++i;
    } else if (c == '%') {
      while (i < pro.size() && pro[i] != '\n') ++i;
    } else if (c == '(') {
      for (int depth = 0; i < pro.size(); ++i) {
        if (pro[i] == '\\') ++i;
        else if (pro[i] == '(') ++depth;
        else if (pro[i] == ')' && --depth == 0) break;
      }
      ++i;
    } else if (pro.compare(i, 2, "<<") == 0 || pro.compare(i, 2, ">>") == 0) {
      called.push_back(pro.substr(i, 2));  // dictionary syntax: Level 2
      i += 2;
    } else if (c == '<') {
      while (i < pro.size() && pro[i] != '>') ++i;
      ++i;
    } else if (c == '[' || c == ']') {
      called.push_back(std::string(1, c));
      ++i;
    } else {
      bool literal = c == '/';
      size_t start = literal ? i + 1 : i;
      i = start;
      while (i < pro.size() && !isspace(static_cast<unsigned char>(pro[i])) &&
             std::string("()<>[]{}/%").find(pro[i]) == std::string::npos) {
        ++i;
      }
      if (i == start) {
        ++i;
        continue;
      }
      std::string tok = pro.substr(start, i - start);
      if (literal) {
        allowed.insert(tok);
      } else if (!isdigit(static_cast<unsigned char>(tok[0])) &&
                 tok[0] != '-' && tok[0] != '.') {
        called.push_back(tok);
      }
    }
  }
  for (const std::string& name : called) {
    EXPECT_TRUE(allowed.count(name)) << name;
  }
}

}  // namespace
