// The PDF's fonts and pages as the PostScript's: glyphs drawn from the
// records as BuildChar24/16 draw them, the Unicode maps, and every glyph of
// a line, a justified line, a column and the page number where the
// PostScript's n, s, a, Fa and pnum put it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pdf/pdf.h"
#include "support/pdfmake.h"
#include "support/pdfread.h"

namespace {

// Builds small PDFs through the writer, parses them back and compares the parsed objects and glyph
// positions with values worked out here on their own. The writer's calls take no document handle:
// they act on whatever file is being built, so they are made inside the function given to
// BuildPdf, with glyphs added before the first page begins. Read then turns the bytes into objects
// and a list of page object numbers, and the small helpers below pick fonts, number arrays, glyph
// procedures and Unicode maps out of them. For positions, DrawPage and PostScriptPlaces describe
// one and the same page and are compared glyph by glyph, so they have to change together.
void Read(const std::string& file, PdfFileInfo* pdf, std::vector<int>* pages) {
  std::string err;
  ASSERT_TRUE(ReadPdfFile(file, pdf, &err)) << err;
  ASSERT_TRUE(PdfPageList(*pdf, pages, &err)) << err;
}

// Goes from the page to Resources, to Font, to the named entry, resolving at each step because
// each may be held by reference. Only the page's own Resources entry is looked at, and it must be
// there.
const PdfValue* FontOf(const PdfFileInfo& pdf, int page, const std::string& name) {
  const PdfValue* res = PdfResolve(pdf, pdf.objects.at(page).value.Get("Resources"));
  return PdfResolve(pdf, PdfResolve(pdf, res->Get("Font"))->Get(name));
}

// The array must exist and hold direct numbers: references inside it are not followed, and the
// kind of an item is not checked.
std::vector<double> Numbers(const PdfValue* a) {
  std::vector<double> n;
  for (const PdfValue& v : a->items) n.push_back(v.number);
  return n;
}

// The glyph procedure's operators before the image, the image's dict and
// its data decoded from hex.
struct GlyphProc {
  std::vector<std::string> ops;  // "24 0 0 -3 24 21 d1", ...
  PdfValue image;                // the entries between BI and ID
  std::string data;
};

// Splits a procedure at "BI " and " ID\n". If either is missing, the result comes back empty with
// the failure already recorded.
GlyphProc ParseGlyph(const std::string& text) {
  GlyphProc g;
  size_t bi = text.find("BI ");
  size_t id = text.find(" ID\n");
  EXPECT_NE(bi, std::string::npos);
  EXPECT_NE(id, std::string::npos);
  if (bi == std::string::npos || id == std::string::npos) return g;
  size_t start = 0;
  // Collects each full line that ends before BI. With "a\nb\nBI " the newlines are at 1 and 3 and
  // BI at 4, so "a" and "b" are taken; the next newline lies past BI and stops the loop. npos, the
  // largest size_t, stops it too.
  for (size_t end; (end = text.find('\n', start)) <= bi; start = end + 1) {
    g.ops.push_back(text.substr(start, end - start));
  }
  // An inline image's entries have no brackets of their own, so they are wrapped in << >> to let
  // the ordinary value parser read them as a dictionary.
  std::string dict = "<<" + text.substr(bi + 2, id - bi - 2) + ">>";
  size_t pos = 0;
  std::string err;
  EXPECT_TRUE(ParsePdfValue(dict, &pos, &g.image, &err)) << err;
  const PdfValue* filter = g.image.Get("F");
  EXPECT_TRUE(filter != nullptr && filter->text == "A85");
  size_t end = 0;
  // The 4 skips " ID\n", so decoding starts at the first byte of data.
  g.data = PdfDecodeAscii85(text, id + 4, &end);
  EXPECT_NE(end, std::string::npos) << "base-85 data without its end";
  // substr would throw on npos, so this return has to come before the check of the tail, which
  // allows nothing but EI after the data.
  if (end == std::string::npos) return g;
  EXPECT_EQ(text.substr(end), "\nEI\n");
  return g;
}

// code -> Unicode code point from a /ToUnicode CMap of bfchar blocks.
std::map<int, uint32_t> UnicodeMap(const std::string& cmap) {
  std::map<int, uint32_t> m;
  for (size_t at = 0; (at = cmap.find("beginbfchar\n", at)) != std::string::npos;) {
    // 12 is the length of "beginbfchar\n"; the next search starts after it and so finds the next
    // block.
    at += 12;
    const size_t end = cmap.find("endbfchar", at);
    size_t pos = at;
    std::string err;
    // Reads code and text in pairs. The white space after each pair is skipped so that pos reaches
    // end after the last one, and "endbfchar" itself is not parsed as a value.
    while (pos < end) {
      PdfValue code, uni;
      if (!ParsePdfValue(cmap, &pos, &code, &err) || !ParsePdfValue(cmap, &pos, &uni, &err)) break;
      uint32_t cp = 0;
      const std::string& u = uni.text;
      const auto unit = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(u[i]) << 8 |
                                     static_cast<unsigned char>(u[i + 1]));
      };
      // Text is UTF-16BE. Four bytes are a surrogate pair: D840 DC00 gives 0x10000 + (0x40 << 10)
      // + 0 = 0x20000. Otherwise the first two bytes are the code point.
      cp = u.size() == 4 ? 0x10000 + ((unit(0) - 0xD800) << 10) + (unit(2) - 0xDC00) : unit(0);
      m[static_cast<unsigned char>(code.text[0])] = cp;
      while (pos < end && isspace(static_cast<unsigned char>(cmap[pos]))) pos++;
    }
  }
  return m;
}

TEST(PdfFonts, Type3GlyphsAreTheRecordsAsTheProloguesBuildChar) {
  for (int dots : {24, 16}) {
    SCOPED_TRACE(dots);
    // Codes 0, 1 and 5 (a gap), one without text, one beyond the BMP.
    const int codes[] = {0, 1, 5};
    // A zero means that the glyph has no text, so code 1 must be absent from the map checked at
    // the end.
    const uint32_t unicode[] = {0x554A, 0, 0x20000};
    const std::string file = BuildPdf(LetterLayout(false, dots, 12, 6, 15.312f), nullptr, [&] {
      for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(PdfAddGlyph(1, codes[i], RandomRecord(dots, codes[i]).data(), unicode[i]));
      }
      PdfBeginPage();
      PdfEndPage();
    });
    PdfFileInfo pdf;
    std::vector<int> pages;
    Read(file, &pdf, &pages);
    const PdfValue* f = FontOf(pdf, pages[0], "F1");
    ASSERT_NE(f, nullptr);
    const std::vector<double> fm = Numbers(f->Get("FontMatrix"));
    ASSERT_EQ(fm.size(), 6u);
    // Glyph space is counted in dots, and the matrix scales a cell of that many dots to one unit
    // of text space.
    EXPECT_NEAR(fm[0], 1.0 / dots, 1e-9);
    EXPECT_NEAR(fm[3], 1.0 / dots, 1e-9);
    EXPECT_EQ(fm[1] + fm[2] + fm[4] + fm[5], 0);
    // For 24 dots the box is 0 -3 24 21, for 16 dots 0 -2 16 14: an eighth of the cell lies below
    // the baseline.
    EXPECT_EQ(Numbers(f->Get("FontBBox")),
              (std::vector<double>{0, -dots / 8.0, double(dots), dots * 7 / 8.0}));
    EXPECT_EQ(f->Get("FirstChar")->number, 0);
    EXPECT_EQ(f->Get("LastChar")->number, 5);
    // Widths has an entry for each code from FirstChar to LastChar, so the unused codes 2 to 4
    // still take up places, with width 0.
    EXPECT_EQ(Numbers(f->Get("Widths")),
              (std::vector<double>{double(dots), double(dots), 0, 0, 0, double(dots)}));
    const PdfValue* diff = PdfResolve(pdf, f->Get("Encoding"))->Get("Differences");
    std::map<int, std::string> names;
    int code = 0;
    // A number sets the current code and each name after it takes the next one: 0 /C00 /C01 5 /C05
    // names codes 0, 1 and 5.
    for (const PdfValue& v : diff->items) {
      if (v.kind == PdfValue::kNumber) code = static_cast<int>(v.number);
      else names[code++] = v.text;
    }
    EXPECT_EQ(names, (std::map<int, std::string>{{0, "C00"}, {1, "C01"}, {5, "C05"}}));
    const PdfValue* procs = PdfResolve(pdf, f->Get("CharProcs"));
    for (int c : codes) {
      SCOPED_TRACE(c);
      const GlyphProc g = ParseGlyph(pdf.objects.at(procs->Get(names[c])->ref).data);
      const std::string d = std::to_string(dots);
      // setcachedevice's advance and cell, and the cell as the image's
      // unit square: [1 0 0 -1 0 top] maps rows top down.
      EXPECT_EQ(g.ops, (std::vector<std::string>{
                           d + " 0 0 -" + std::to_string(dots / 8) + " " + d + " " +
                               std::to_string(dots * 7 / 8) + " d1",
                           d + " 0 0 " + d + " 0 -" + std::to_string(dots / 8) + " cm"}));
      EXPECT_EQ(g.image.Get("W")->number, dots);
      EXPECT_EQ(g.image.Get("H")->number, dots);
      EXPECT_EQ(g.image.Get("IM")->kind, PdfValue::kBool);
      EXPECT_EQ(g.image.Get("IM")->number, 1);
      EXPECT_EQ(Numbers(g.image.Get("D")), (std::vector<double>{1, 0})) << "a set bit is ink";
      // The record is made afresh for the comparison, which relies on RandomRecord giving the same
      // bytes for the same dots and code.
      const std::vector<unsigned char> r = RandomRecord(dots, c);
      EXPECT_EQ(g.data, std::string(r.begin(), r.end()));
    }
    const PdfValue* map = f->Get("ToUnicode");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(UnicodeMap(pdf.objects.at(map->ref).data),
              (std::map<int, uint32_t>{{0, 0x554A}, {5, 0x20000}}));
  }
}

TEST(PdfFonts, CourierIsStandardWithTheAsciiQuotes) {
  const std::string file = BuildPdf(LetterLayout(), nullptr, [] {
    PdfBeginPage();
    PdfEndPage();
  });
  PdfFileInfo pdf;
  std::vector<int> pages;
  Read(file, &pdf, &pages);
  const PdfValue* f = FontOf(pdf, pages[0], "Fa");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Get("BaseFont")->text, "Courier");
  EXPECT_EQ(f->Get("FontDescriptor"), nullptr) << "not embedded";
  const PdfValue* enc = PdfResolve(pdf, f->Get("Encoding"));
  EXPECT_EQ(enc->Get("BaseEncoding"), nullptr) << "Courier's own, StandardEncoding";
  const PdfValue* diff = enc->Get("Differences");
  // Two pairs of code and name. StandardEncoding has the curly quotes at 39 and 96, so both are
  // replaced to get the ASCII ones.
  ASSERT_EQ(diff->items.size(), 4u);
  EXPECT_EQ(diff->items[0].number, 39);
  EXPECT_EQ(diff->items[1].text, "quotesingle");
  EXPECT_EQ(diff->items[2].number, 96);
  EXPECT_EQ(diff->items[3].text, "grave");
}

// ---- where the glyphs land -----------------------------------------------------------

struct Expected {
  std::string font;
  double x, y, advance;  // in the page's own coordinates, before the turn
};

struct PlaceCase {
  const char* name;
  PdfLayout layout;
};

// The PostScript's places: Fa advances AW and is raised PT/10; a CCF-n
// glyph advances PT; "a" adds its printed spacing to every advance.
std::vector<Expected> PostScriptPlaces(const PdfLayout& l) {
  // Rounds to the two decimals that get printed. 15.312 becomes 15.31, and that difference of
  // 0.002 alone would exceed the 1e-3 allowed in the comparison.
  const auto printed = [](float v) { return std::nearbyint(static_cast<double>(v) * 100) / 100; };
  const double pt = printed(l.pt), aw = printed(l.aw), ls = printed(l.ls);
  const double lm = l.lm, pw = l.rm - l.lm, tm = l.tm;
  std::vector<Expected> e;
  // (12) pnum
  const double px = (pw - 2 * aw) / 2 + lm, py = tm - ls - pt * .4 + pt / 10;
  // The two digits are centred between the margins: with pw 500 and aw 6 the first starts (500 -
  // 12) / 2 = 244 right of lm. They head the list because DrawPage shows the page number first.
  e.push_back({"Fa", px, py, aw});
  e.push_back({"Fa", px + aw, py, aw});
  // 692.06 n  fa <4869>s  f1 <0001>s
  double x = 54;
  // x runs on from this loop into the next, so the second font starts where the first stopped.
  // With aw 6 and pt 12 the four glyphs stand at 54, 60, 66 and 78.
  for (int i = 0; i < 2; i++, x += aw) e.push_back({"Fa", x, 692.06 + pt / 10, aw});
  for (int i = 0; i < 2; i++, x += pt) e.push_back({"F1", x, 692.06, pt});
  // 676.75 n  f1 0.29<0001>a  fa 0.15<4142>a
  x = 54;
  // The spacing also follows the last glyph of a run: with pt 12 the Fa glyphs start at 54 + 2 *
  // 12.29 = 78.58.
  for (int i = 0; i < 2; i++, x += pt + 0.29) e.push_back({"F1", x, 676.75, pt + 0.29});
  for (int i = 0; i < 2; i++, x += aw + 0.15) e.push_back({"Fa", x, 676.75 + pt / 10, aw + 0.15});
  // /CM 311.0 def 692.06 n  -0.07<43>a  f2 <00>s
  e.push_back({"Fa", 311, 692.06 + pt / 10, aw - 0.07});
  e.push_back({"F2", 311 + aw - 0.07, 692.06, pt});
  return e;
}

// Positions and spacings are passed in hundredths: 5400 is 54, 69206 is 692.06 and a spacing of 29
// is 0.29. Font 0 is Fa, font n is Fn.
void DrawPage() {
  PdfBeginPage();
  PdfPageNumber(12);
  const unsigned char hi[] = {'H', 'i'}, cc[] = {0, 1}, ab[] = {'A', 'B'}, c[] = {'C'};
  PdfLineStart(5400, 69206);
  PdfSelectFont(0);
  PdfShow(hi, 2, 0);
  PdfSelectFont(1);
  // Two hex digits make one code, so these four show codes 0 and 1.
  PdfShowDigits("0001", 4, 0);
  PdfLineStart(5400, 67675);
  // No font is selected here: font 1 must stay in force across the line start. The third line
  // relies on font 0 in the same way.
  PdfShow(cc, 2, 29);
  PdfSelectFont(0);
  PdfShow(ab, 2, 15);
  PdfLineStart(31100, 69206);
  PdfShow(c, 1, -7);
  PdfSelectFont(2);
  PdfShow(cc, 1, 0);
  PdfEndPage();
}

TEST(PdfPage, GlyphsLandWhereThePostScriptPutsThem) {
  const PlaceCase cases[] = {
      {"letter", LetterLayout()},
      {"landscape", LetterLayout(true, 24, 12, 6, 15.312f)},
      {"16 dots, narrow ASCII", LetterLayout(false, 16, 10.5f, 4.725f, 13.4004f)},
      {"wide ASCII", LetterLayout(false, 24, 9, 7.2f, 11.5f)},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = BuildPdf(c.layout, nullptr, [&] {
      // Fonts and codes go up in order, since the writer refuses a glyph that goes back to an
      // earlier font or repeats a code.
      for (int f = 1; f <= 2; f++) {
        for (int code = 0; code < 2; code++) {
          PdfAddGlyph(f, code, RandomRecord(c.layout.dots, code).data(), 0);
        }
      }
      DrawPage();
    });
    PdfFileInfo pdf;
    std::vector<int> pages;
    Read(file, &pdf, &pages);
    ASSERT_EQ(pages.size(), 1u);
    const PdfValue& page = pdf.objects.at(pages[0]).value;
    // The box stays upright for landscape too; the turn comes from Rotate alone.
    EXPECT_EQ(Numbers(page.Get("MediaBox")), (std::vector<double>{0, 0, 612, 792}));
    const PdfValue* rotate = page.Get("Rotate");
    EXPECT_EQ(rotate == nullptr ? 0 : rotate->number, c.layout.landscape ? 90 : 0);
    std::vector<PdfShownGlyph> shown;
    std::string err;
    ASSERT_TRUE(PdfShowPage(pdf, pages[0], &shown, &err)) << err;
    const std::vector<Expected> want = PostScriptPlaces(c.layout);
    // Must stop the test on a mismatch, as the loop indexes both lists with the same i.
    ASSERT_EQ(shown.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
      SCOPED_TRACE(i);
      // "90 rotate 0 -PH translate" puts (x, y) at (PH - y, x).
      const double x = c.layout.landscape ? c.layout.ph - want[i].y : want[i].x;
      // Shown positions are in the unrotated page, so the expected ones are turned to match. The
      // advance is a length along the line and needs no turning.
      const double y = c.layout.landscape ? want[i].x : want[i].y;
      EXPECT_EQ(shown[i].font, want[i].font);
      EXPECT_NEAR(shown[i].x, x, 1e-3);
      EXPECT_NEAR(shown[i].y, y, 1e-3);
      EXPECT_NEAR(shown[i].advance, want[i].advance, 1e-3);
    }
  }
}

}  // namespace

// Every code byte comes back from its string, the delimiters, the
// backslash and both line ends among them.
TEST(PdfPage, EveryCodeByteIsShownAsItself) {
  std::vector<unsigned char> all(256);
  for (int c = 0; c < 256; c++) all[c] = static_cast<unsigned char>(c);
  std::string digits;
  // Counts down so that the digits give the codes in the opposite order to the raw bytes, which
  // tells the two runs apart.
  for (int c = 255; c >= 0; c--) {
    char pair[3];
    snprintf(pair, sizeof pair, "%02x", c);
    digits += pair;
  }
  const std::string file = BuildPdf(LetterLayout(), nullptr, [&] {
    for (int code = 0; code < 256; code++) {
      PdfAddGlyph(1, code, RandomRecord(24, code).data(), 0);
    }
    PdfBeginPage();
    PdfLineStart(5400, 69206);
    PdfSelectFont(1);
    PdfShow(all.data(), all.size(), 0);
    PdfShowDigits(digits.data(), digits.size(), 0);
    PdfEndPage();
  });
  PdfFileInfo pdf;
  std::vector<int> pages;
  Read(file, &pdf, &pages);
  ASSERT_EQ(pages.size(), 1u);
  std::vector<PdfShownGlyph> shown;
  std::string err;
  ASSERT_TRUE(PdfShowPage(pdf, pages[0], &shown, &err)) << err;
  // A reader takes a raw carriage return in a string for a newline.
  EXPECT_EQ(PdfPageContent(pdf, pages[0]).find('\r'), std::string::npos);
  // 256 codes from the raw string, then 256 from the hex digits.
  ASSERT_EQ(shown.size(), 512u);
  for (int i = 0; i < 512; i++) {
    // In the second half index 256 must be code 255 and index 511 code 0, hence 511 - i.
    EXPECT_EQ(shown[i].code, i < 256 ? i : 511 - i) << i;
  }
}
