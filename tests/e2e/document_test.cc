// The document reader that the other tests and the fuzz harnesses trust:
// it reads a converted document back whole, and refuses one broken in any of
// the ways a fault of the converter would break it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/document.h"
#include "support/runner.h"

namespace {

// 60 lines of ASCII and five Chinese characters each, 300 in all: two
// fonts, two pages.
std::string Text() {
  std::string text;
  for (int i = 0; i < 60; i++) {
    text += "Hello";
    for (int j = 0; j < 5; j++) {
      // No index repeats, so the text needs 300 different glyphs, more than the 256 codes of one
      // font. 1410 is 15 * 94, giving 0xB0 0xA1 first; the last index, 1709, is 18 * 94 + 17,
      // giving 0xB3 0xB2.
      int index = 1410 + i * 5 + j;
      text += static_cast<char>(0xA1 + index / 94);
      text += static_cast<char>(0xA1 + index % 94);
    }
    text += "\n";
  }
  return text;
}

// Replaces the first from at or after the first after.
std::string Replace(std::string doc, const std::string& from,
                    const std::string& to, const std::string& after = "") {
  // If after is absent, the search starts at npos and finds nothing, so the result is empty, as it
  // is for an absent from. With "Page2 2" as after, matches in page 1 are skipped.
  size_t at = doc.find(from, after.empty() ? 0 : doc.find(after));
  if (at == std::string::npos) return "";
  return doc.replace(at, from.size(), to);
}

class ReadDocumentTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running on an empty doc_.
    ASSERT_TRUE(WriteFixtureFont(dir_.File("font.24"), 24));
    RunResult r = RunTessarynIn({"-c", dir_.File("font.24")}, Text());
    ASSERT_EQ(r.status, 0) << r.err;
    doc_ = r.out;
    expect_.prologue = ReadFile(BuildDir() + "/tessaryn.pro");
  }

  ScratchDir dir_;
  std::string doc_;
  DocExpect expect_;
};

TEST_F(ReadDocumentTest, ReadsTheConvertedText) {
  Document doc;
  std::string err;
  ASSERT_TRUE(ReadDocument(doc_, expect_, &doc, &err)) << err;
  EXPECT_EQ(doc.fonts.size(), 2u);
  EXPECT_EQ(doc.glyphs, 300);
  // Baselines start at 692.06 and fall by 15.31: the 42nd is at 64.35, a 43rd would be at 49.04,
  // under the margin of 54. So 60 lines split into 42 and 18.
  EXPECT_EQ(doc.pages.size(), 2u);
  EXPECT_EQ(doc.trailer_pages, 2);
  EXPECT_EQ(doc.line_starts, 60);
  EXPECT_EQ(CompareShown(ShownText(doc), ExpectedShown(Text())), "");
  // Letter, the default size.
  EXPECT_EQ(doc.params.lm, 54);
  EXPECT_EQ(doc.params.tm, 738);
  EXPECT_EQ(doc.params.pw, 504);
  EXPECT_EQ(doc.params.pt, 12);
  EXPECT_EQ(doc.params.aw, 6);
  EXPECT_DOUBLE_EQ(doc.params.ls, 15.31);

  // One character shown wrong, in a document of good form.
  std::string wrong = Replace(doc_, "fa <48", "fa <49");
  // 48 to 49 turns Hello into Iello, still printable ASCII, so the reader must accept it and only
  // the comparison with the input can tell.
  ASSERT_TRUE(ReadDocument(wrong, expect_, &doc, &err)) << err;
  EXPECT_NE(CompareShown(ShownText(doc), ExpectedShown(Text())), "");

  // The page section alone, as the page pass writes it.
  ASSERT_TRUE(ReadPages(doc_.substr(doc_.find("%%Page: ")), expect_, &doc, &err))
      << err;
  // doc still held two pages from the read before, so this count also shows that a read does not
  // add to old contents.
  EXPECT_EQ(doc.pages.size(), 2u);
  EXPECT_EQ(doc.line_starts, 60);
}

TEST_F(ReadDocumentTest, RefusesBrokenDocuments) {
  const std::string kFirstGlyph = "\t/C00 <";
  struct Case {
    const char* fault;
    std::function<std::string(const std::string&)> breaks;
    // False leaves ReadPages untried, as for faults in the header or the fonts, which the page
    // section alone does not hold.
    bool in_pages;  // ReadPages must refuse it too
  } cases[] = {
      {"a wrong page count in the trailer",
       [](const std::string& d) { return Replace(d, "%%Pages: 2 1", "%%Pages: 3 1"); },
       true},
      {"an unclosed string",
       [](const std::string& d) { return Replace(d, ">s\n", "s\n", "\nfa <"); }, true},
      {"upper-case hex",
       [](const std::string& d) { return Replace(d, "fa <48656c6c6f", "fa <48656C6C6F"); },
       true},
      {"a TAB in an ASCII run",
       [](const std::string& d) { return Replace(d, "fa <48", "fa <09"); }, true},
      {"a code its font lacks",
       [](const std::string& d) { return Replace(d, "\nf2 <", "\nf2 <ff"); }, false},
      {"a font that was not made",
       [](const std::string& d) { return Replace(d, "\nf2 <", "\nf3 <"); }, false},
      {"a glyph no record of the font file holds",
       [&](const std::string& d) {
         std::string broken = d;
         // The seventh hex digit of the first glyph's bitmap. It stays a valid digit and the
         // length stays the same, so only a comparison with the font file shows the change.
         char& ink = broken[d.find(kFirstGlyph) + kFirstGlyph.size() + 6];
         ink = ink == '0' ? '1' : '0';
         return broken;
       },
       false},
      {"a glyph line cut short",
       [&](const std::string& d) { return Replace(d, "> d\n", " d\n", kFirstGlyph); },
       false},
      {"a Unicode map line lost",
       [](const std::string& d) {
         std::string broken = d;
         // The 16# tells the map's entry for C00 from its bitmap line. The line goes with its
         // newline, so the lines left are still well formed.
         size_t at = d.find("\t/C00 16#");
         return broken.erase(at, d.find('\n', at) + 1 - at);
       },
       false},
      {"pages out of order",
       [](const std::string& d) { return Replace(d, "%%Page: Page2 2", "%%Page: Page3 3"); },
       true},
      {"a run without its font after a page",
       [](const std::string& d) { return Replace(d, "\nfa <", "\n<", "Page2 2"); },
       true},
      {"a run before any line start",
       [](const std::string& d) { return Replace(d, "692.06 n\n", ""); }, true},
      {"a page without its end",
       [](const std::string& d) { return Replace(d, "\ne\n%%Page: ", "\n%%Page: "); },
       true},
      {"a baseline below the bottom margin",
       [](const std::string& d) { return Replace(d, "\n692.06 n\n", "\n10.00 n\n"); },
       false},
      {"a byte above 0x7F in the header",
       [](const std::string& d) { return Replace(d, "%%Creator: ", "%%Creator: \xb0"); },
       false},
      {"the prologue changed",
       [&](const std::string& d) {
         std::string broken = d;
         // Flipping one bit in the middle keeps the length, so a check of size or ends alone would
         // miss it.
         broken[d.find(expect_.prologue) + expect_.prologue.size() / 2] ^= 1;
         return broken;
       },
       false},
      {"text behind the trailer",
       [](const std::string& d) { return d + "%%EOF\n"; }, true},
      {"no line end at the end",
       [](const std::string& d) { return d.substr(0, d.size() - 1); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const std::string broken = c.breaks(doc_);
    // Replace gives an empty string when its pattern is gone. The reader's refusal of that would
    // prove nothing about the fault named.
    ASSERT_FALSE(broken.empty()) << "the document has changed its form";
    ASSERT_NE(broken, doc_);
    // Fresh for each case, so an earlier case's message cannot pass for this one's.
    Document doc;
    std::string err;
    EXPECT_FALSE(ReadDocument(broken, expect_, &doc, &err));
    EXPECT_NE(err, "");
    if (c.in_pages) {
      // A case marked in_pages must keep a "%%Page: " line: without one, find gives npos and
      // substr throws.
      EXPECT_FALSE(ReadPages(broken.substr(broken.find("%%Page: ")), expect_,
                             &doc, &err));
    }
  }
}

}  // namespace
