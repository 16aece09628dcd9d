// Documents as users hand them on: to a spooler that redefines showpage
// (CUPS's pstops filter for n-up and page borders, when it is installed),
// and to ps2pdf, whose PDF must give back the text as typed (read with
// pdftotext).
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/document.h"
#include "support/ghostscript.h"
#include "support/runner.h"

namespace {

const char kPstops[] = "/usr/lib/cups/filter/pstops";

// Lines "line 1" ... "line n": 42 to a default page.
std::string NumberedLines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

// GB 2312 text as UTF-8, through the system's GB 18030 converter.
std::string ToUtf8(const std::string& gb) {
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string out(gb.size() * 2, '\0');
  char* in = const_cast<char*>(gb.data());
  char* o = &out[0];
  size_t inleft = gb.size(), outleft = out.size();
  iconv(cd, &in, &inleft, &o, &outleft);
  iconv_close(cd);
  out.resize(out.size() - outleft);
  return out;
}

// The text without ASCII white space and without the ideographic space
// U+3000, which a PDF reader may give as a blank or drop.
std::string WithoutSpaces(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 3, "\xe3\x80\x80") == 0) {
      i += 2;
    } else if (!isspace(static_cast<unsigned char>(s[i]))) {
      out += s[i];
    }
  }
  return out;
}

RunResult RunCommand(const std::vector<std::string>& args) {
  RunSpec spec;
  spec.args = args;
  return RunProgram(spec);
}

class ClientsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (GhostscriptBin().empty()) GTEST_SKIP() << "gs not found";
  }

  // Converts input with args into dir/name; the document's path.
  std::string Convert(const std::vector<std::string>& args,
                      const std::string& input, const std::string& name) {
    std::vector<std::string> all = {"-d", BuildDir()};
    all.insert(all.end(), args.begin(), args.end());
    WriteFile(dir.File(name + ".txt"), input);
    all.push_back(dir.File(name + ".txt"));
    all.push_back(dir.File(name + ".ps"));
    RunResult r = RunTessarynIn(all, "", dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return dir.File(name + ".ps");
  }

  // The sheets that Ghostscript's bbox device reports for the document.
  int PrintedPages(const std::string& ps) {
    RunResult r = RunCommand({GhostscriptBin(), "-q", "-dSAFER", "-dBATCH",
                              "-dNOPAUSE", "-sDEVICE=bbox", ps});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    int n = 0;
    for (size_t at = 0;
         (at = r.err.find("%%HiResBoundingBox:", at)) != std::string::npos;
         ++at) {
      ++n;
    }
    return n;
  }

  // The text of the document's PDF in the order it is drawn.
  std::string PdfText(const std::string& ps) {
    std::string ps2pdf = FindProgram("ps2pdf");
    std::string pdftotext = FindProgram("pdftotext");
    if (ps2pdf.empty() || pdftotext.empty()) {
      ADD_FAILURE() << "ps2pdf or pdftotext not found (Debian: ghostscript, "
                       "poppler-utils)";
      return "";
    }
    RunResult r =
        RunCommand({ps2pdf, "-sPAPERSIZE=letter", ps, dir.File("doc.pdf")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = RunCommand({pdftotext, "-raw", "-enc", "UTF-8", dir.File("doc.pdf"),
                    dir.File("doc.txt")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return ReadFile(dir.File("doc.txt"));
  }

  ScratchDir dir;
};

// A spooler redefines showpage once the prologue has been read; the pages
// must end through its definition, not the operator.
TEST_F(ClientsTest, ShowpageRedefinedAfterThePrologueTakesEffect) {
  std::string ps = Convert({}, NumberedLines(130), "doc");
  std::string doc = ReadFile(ps);
  ASSERT_EQ(TrailerPages(doc), 4);
  EXPECT_EQ(PrintedPages(ps), 4);

  size_t first = doc.find("%%Page:");
  ASSERT_NE(first, std::string::npos);
  doc.insert(first, "userdict /showpage {} put\n");
  WriteFile(dir.File("spooled.ps"), doc);
  EXPECT_EQ(PrintedPages(dir.File("spooled.ps")), 0);
}

TEST_F(ClientsTest, PstopsPutsPagesOnSheets) {
  if (!FileExists(kPstops)) {
    GTEST_SKIP() << kPstops << " not installed (Debian: cups-core-drivers)";
  }
  std::string ps = Convert({}, NumberedLines(420), "doc");
  ASSERT_EQ(TrailerPages(ReadFile(ps)), 10);
  struct Case {
    const char* options;
    int sheets;
  } cases[] = {
      {"number-up=2", 5},
      {"number-up=4", 3},
      {"page-border=single", 10},
      {"number-up=2 page-border=single", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // Arguments of a CUPS filter: job, user, title, copies, options, file.
    RunResult r =
        RunCommand({kPstops, "1", "user", "title", "1", c.options, ps});
    ASSERT_EQ(r.status, 0) << r.err;
    WriteFile(dir.File("sheets.ps"), r.out);
    EXPECT_EQ(PrintedPages(dir.File("sheets.ps")), c.sheets);
  }
}

// The sample through ps2pdf: its Chinese and ASCII text come back from the
// PDF (without page numbers, which the text does not hold).
TEST_F(ClientsTest, PdfOfTheSampleGivesBackItsText) {
  std::string font = BuildDir() + "/cclib.24";
  if (!FileExists(font)) GTEST_SKIP() << "no font file " << font;
  std::string sample = ReadFile(SourceDir() + "/examples/sample.txt");
  std::string ps = Convert({"-p", "no"}, sample, "sample");
  std::string text = PdfText(ps);
  std::string want = WithoutSpaces(ToUtf8(sample));
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(WithoutSpaces(text), want);
  EXPECT_EQ(text.find("\u2102"), std::string::npos) << "a glyph read as ℂ";
}

// ' and ` print as the ASCII characters, not as Courier's curly quotes,
// beside Chinese text.
TEST_F(ClientsTest, AsciiQuotesAsTyped) {
  std::string ps =
      Convert({"-p", "no"}, "echo 'it''s' `date`\n\xd6\xd0'\xce\xc4`\xd6\xd0\n",
              "quotes");
  std::string text = WithoutSpaces(PdfText(ps));
  EXPECT_EQ(text, "echo'it''s'`date`中'文`中");
  EXPECT_EQ(text.find("\u2018"), std::string::npos);
  EXPECT_EQ(text.find("\u2019"), std::string::npos);
}

// The Unicode maps leave every pixel as it was, and fit the dictionaries
// the font blocks make, as a Level 1 printer needs: before definefont the
// font holds at most 7 of its 8 entries, FontInfo its one, and the map its
// N, one per glyph. Ghostscript grows a full dictionary past the size it
// was made with, so a block that overfills one shows a larger maxlength.
TEST_F(ClientsTest, UnicodeMapsChangeNoPixelAndFitTheirDictionaries) {
  std::string text;
  for (int i = 0; i < 300; ++i) {
    // 300 characters from row 16 on: two fonts, the second of 44.
    text += static_cast<char>(0xB0 + i / 94);
    text += static_cast<char>(0xA1 + i % 94);
    if (i % 40 == 39) text += " ASCII\n";
  }
  std::string ps = Convert({}, text, "doc");
  std::string doc = ReadFile(ps);

  WriteFile(dir.File("probe.ps"),
            "/definefont { dup /CharData known {\n"
            "  (FONT ) print dup length =only ( ) print\n"
            "  dup maxlength =only ( ) print dup /FontInfo get\n"
            "  dup length =only ( ) print dup maxlength =only ( ) print\n"
            "  /GlyphNames2Unicode get dup length =only ( ) print\n"
            "  maxlength =only ( ) print dup /CharData get length =\n"
            "} if //definefont exec } bind def\n");
  RunResult r =
      RunCommand({GhostscriptBin(), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                  "-dNODISPLAY", dir.File("probe.ps"), ps});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "FONT 7 8 1 1 256 256 256\nFONT 7 8 1 1 44 44 44\n")
      << r.err;

  // The same document without the maps.
  std::string bare;
  for (size_t at = 0; at < doc.size();) {
    size_t end = doc.compare(at, 11, " /FontInfo ") == 0
                     ? doc.find("\n end def\n", at) + 10
                     : doc.find('\n', at) + 1;
    ASSERT_GT(end, at) << "no line end after " << at;
    if (doc.compare(at, 11, " /FontInfo ") != 0)
      bare += doc.substr(at, end - at);
    at = end;
  }
  ASSERT_EQ(bare.find("GlyphNames2Unicode"), std::string::npos);
  ASSERT_LT(bare.size(), doc.size());
  WriteFile(dir.File("bare.ps"), bare);

  GsRun with = RunGhostscript(ps, 300);
  GsRun without = RunGhostscript(dir.File("bare.ps"), 300);
  ASSERT_TRUE(CleanRun(with)) << with.out << with.err;
  ASSERT_TRUE(CleanRun(without)) << without.out << without.err;
  ASSERT_EQ(with.pages.size(), 1u);
  ASSERT_EQ(without.pages.size(), 1u);
  EXPECT_TRUE(with.pages[0].gray == without.pages[0].gray);
}

}  // namespace
