// The program's PDF against its PostScript of the same text and options,
// on the sample and on pages of real text, in portrait, landscape, two
// columns, 16 dots, on A4, and with characters beyond GB 2312: the same
// messages; a file the PDF tools read without a word (qpdf, pdfinfo,
// pdffonts, mutool); every glyph where the PostScript puts it (the
// project's own readers); the text pdftotext gives back and the pages
// Ghostscript draws the same as for ps2pdf's PDF of the PostScript; and the
// pages drawn from the PDF the same as those drawn from the PostScript.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/document.h"
#include "support/ghostscript.h"
#include "support/pdfcompare.h"
#include "support/pdfread.h"
#include "support/runner.h"

namespace {

constexpr int kDpi = 100;
constexpr double kMostDiffering = 0.5;  // percent of a page's pixels

// Real text from the Debian reference (scripts/deps.sh installs it), in
// simplified Chinese and, for the characters beyond GB 2312, traditional.
const char kSimplified[] = "/usr/share/debian-reference/debian-reference.zh-cn.txt.gz";
const char kTraditional[] = "/usr/share/debian-reference/debian-reference.zh-tw.txt.gz";

// Lines first..last (from 1) of a gzip file.
std::string GzLines(const char* path, int first, int last) {
  std::string text;
  gzFile f = gzopen(path, "rb");
  if (f == nullptr) return text;
  char buf[1 << 14];
  int line = 1;
  while (line <= last && gzgets(f, buf, sizeof buf) != nullptr) {
    if (line >= first) text += buf;
    if (strchr(buf, '\n') != nullptr) line++;
  }
  gzclose(f);
  return text;
}

enum Text { kSample, kReal, kBeyond };

// A text of a few pages: prose, lists and shell sessions, Chinese and ASCII
// in every mix; beyond GB 2312, traditional characters from the companion,
// Latin-1 letters in Courier's upper half and a no-break space.
std::string TextOf(Text t) {
  switch (t) {
    case kSample:
      return ReadFile(SourceDir() + "/examples/sample.txt");
    case kReal:
      return GzLines(kSimplified, 1700, 1850);
    case kBeyond:
      return GzLines(kTraditional, 1700, 1780) +
             "Latin-1: na\xc3\xafve caf\xc3\xa9 \xc3\x85ngstr\xc3\xb6m \xc2\xa9 "
             "\xc2\xb1 \xc3\x97 \xc5\x92uvre a\xc2\xa0" "b\n"
             "\xe9\x95\x95\xe5\x95\x8a\n";
  }
  return "";
}

struct Case {
  const char* name;  // for the test's name
  Text text;
  std::vector<std::string> args;
  const char* paper = "letter";  // as gs and ps2pdf name it
  const char* size = "612 x 792 pts (letter)";  // as pdfinfo gives it
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"Sample", kSample, {}},
    {"SampleLandscape", kSample, {"-o", "landscape"}},
    {"SampleTwoColumns", kSample, {"-n", "2"}},
    {"Sample16Dots", kSample, {"-b", "16"}},
    {"SampleA4", kSample, {"-M", "a4"}, "a4", "595 x 842 pts (A4)"},
    {"Real", kReal, {}},
    {"RealLandscape", kReal, {"-o", "landscape"}},
    {"RealTwoColumns", kReal, {"-n", "2"}},
    {"Real16Dots", kReal, {"-b", "16"}},
    {"RealA4", kReal, {"-M", "a4"}, "a4", "595 x 842 pts (A4)"},
    {"BeyondGb2312", kBeyond, {}},
    {"BeyondGb2312Landscape16Dots", kBeyond, {"-o", "landscape", "-b", "16"}},
};

bool Has(const std::vector<std::string>& args, const std::string& a, const std::string& b) {
  for (size_t i = 0; i + 1 < args.size(); i++) {
    if (args[i] == a && args[i + 1] == b) return true;
  }
  return false;
}

class PdfOutputTest : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (GhostscriptBin().empty()) GTEST_SKIP() << "gs not found";
    // A build without FreeType makes no font files.
    for (const char* font : {"cclib.24", "cclib.16", "cclib.24u", "cclib.16u"}) {
      if (!FileExists(BuildDir() + "/" + font)) GTEST_SKIP() << "no " << font;
    }
  }

  // The checks of the PDF tools on the file.
  void CheckTools(int pages, size_t fonts, bool landscape) {
    RunResult r = RunTool("qpdf", {"--check", pdf_}, "qpdf");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("No syntax or stream encoding errors found"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");

    r = RunTool("pdfinfo", {"-f", "1", "-l", std::to_string(pages), pdf_}, "poppler-utils");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\nPages:           " + std::to_string(pages) + "\n"),
              std::string::npos)
        << r.out;
    for (int p = 1; p <= pages; p++) {
      char page[32];
      snprintf(page, sizeof page, "\nPage %4d ", p);
      EXPECT_NE(r.out.find(page + std::string("size:  ") + GetParam().size + "\n"),
                std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find(page + std::string("rot:   ") + (landscape ? "90\n" : "0\n")),
                std::string::npos)
          << r.out;
    }

    r = RunTool("pdffonts", {pdf_}, "poppler-utils");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    size_t type3 = 0, courier = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      // name, type, encoding, then emb sub uni as yes or no.
      type3 += line.find(" Type 3 ") != std::string::npos &&
               line.find(" yes no  yes ") != std::string::npos;
      courier += line.compare(0, 8, "Courier ") == 0 &&
                 line.find(" Type 1 ") != std::string::npos &&
                 line.find(" no  no  ") != std::string::npos;
    }
    EXPECT_EQ(type3, fonts) << r.out;
    EXPECT_EQ(courier, 1u) << r.out;

    r = RunTool("mutool",
                {"draw", "-q", "-N", "-A", "0", "-r", std::to_string(kDpi), "-F", "pgm", "-o",
                 "/dev/null", pdf_},
                "mupdf-tools");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "") << "mutool has something to say";
  }

  // Every page of got against the same page of want (turned as a reader
  // shows a landscape page): at most kMostDiffering percent of the pixels
  // differ. Gives the largest share.
  double ComparePages(const GsRun& want, const GsRun& got, bool turn, const char* what) {
    double most = 0;
    EXPECT_TRUE(CleanRun(want)) << what << ": " << want.log;
    EXPECT_TRUE(CleanRun(got)) << what << ": " << got.log;
    EXPECT_FALSE(want.pages.empty()) << what << ": no page drawn";
    EXPECT_EQ(got.pages.size(), want.pages.size()) << what << ": pages drawn";
    for (size_t i = 0; i < want.pages.size() && i < got.pages.size(); i++) {
      const GsPage w = turn ? TurnedClockwise(want.pages[i]) : want.pages[i];
      const GsPage& g = got.pages[i];
      const long n = DifferingPixels(w, g);
      if (n < 0) {
        ADD_FAILURE() << what << ", page " << i + 1 << ": " << g.width << " x " << g.height
                      << " pixels, not " << w.width << " x " << w.height;
        continue;
      }
      const double share = 100.0 * static_cast<double>(n) / static_cast<double>(w.gray.size());
      EXPECT_LE(share, kMostDiffering) << what << ", page " << i + 1 << ": " << n << " pixels";
      most = std::max(most, share);
    }
    return most;
  }

  ScratchDir dir_;
  std::string ps_ = dir_.File("out.ps"), pdf_ = dir_.File("out.pdf");
};

TEST_P(PdfOutputTest, SamePagesAsThePostScript) {
  const Case& c = GetParam();
  const std::string text = TextOf(c.text);
  ASSERT_GT(text.size(), 1000u) << "the text is missing (Debian: debian-reference-zh-cn, "
                                   "debian-reference-zh-tw)";
  const std::string in = dir_.File("in.txt");
  WriteFile(in, text);
  std::vector<std::string> args = {"-d", BuildDir()};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.push_back(in);
  args.push_back(ps_);
  const RunResult ps = RunTessarynIn(args, "", dir_.path());
  args.back() = pdf_;
  const RunResult pdf = RunTessarynIn(args, "", dir_.path());
  ASSERT_EQ(ps.status, 0) << ps.err;
  ASSERT_EQ(pdf.status, 0) << pdf.err;
  EXPECT_EQ(pdf.err, ps.err) << "the messages differ";
  EXPECT_EQ(pdf.err.find("Ignore"), std::string::npos) << pdf.err;

  const bool landscape = Has(c.args, "-o", "landscape");
  const std::string doc = ReadFile(ps_);
  DocExpect expect;
  expect.prologue = ReadFile(BuildDir() + "/tessaryn.pro");
  expect.size = Has(c.args, "-b", "16") ? 16 : 24;
  expect.landscape = landscape;
  expect.fixture_font = false;
  Document read;
  std::string err;
  ASSERT_TRUE(ReadDocument(doc, expect, &read, &err)) << err;
  const int pages = TrailerPages(doc);
  ASSERT_GE(pages, 1);
  CheckTools(pages, read.fonts.size(), landscape);

  PdfFileInfo file;
  ASSERT_TRUE(ReadPdfFile(ReadFile(pdf_), &file, &err)) << err;
  EXPECT_EQ(ComparePdfWithDocument(doc, expect, file), "");

  // ps2pdf, given the paper: the PostScript names none but for -M.
  const std::string theirs = dir_.File("ps2pdf.pdf");
  RunResult r = RunTool("ps2pdf", {"-sPAPERSIZE=" + std::string(c.paper), ps_, theirs},
                        "ghostscript");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const RunResult text_ours = RunTool("pdftotext", {"-raw", pdf_, "-"}, "poppler-utils");
  const RunResult text_theirs = RunTool("pdftotext", {"-raw", theirs, "-"}, "poppler-utils");
  EXPECT_EQ(text_ours.status, 0) << text_ours.err;
  EXPECT_EQ(text_ours.err, "");
  EXPECT_GT(text_ours.out.size(), text.size() / 2);
  EXPECT_TRUE(text_ours.out == text_theirs.out) << "pdftotext gives another text than for "
                                                   "ps2pdf's PDF";

  // Ghostscript's PDF interpreter (the default) fills an image mask's
  // pixels by their centres, its PostScript interpreter every pixel the
  // mask touches, so a PDF's glyphs come out thinner: the PDF is drawn by
  // the older PDF interpreter, which runs through the PostScript one, for
  // the comparison with the PostScript, and by the default one against
  // ps2pdf's PDF of the same PostScript. No glyph cache: a cached glyph is
  // set at its origin rounded to a pixel, and Courier's raise, inside the
  // font's matrix in the PostScript but a move of the origin in any PDF,
  // would put whole lines of Courier a pixel apart.
  const GsRun from_ps =
      RunGhostscript(ps_, kDpi, {"-dNOCACHE", "-sPAPERSIZE=" + std::string(c.paper)});
  const GsRun from_pdf = RunGhostscript(pdf_, kDpi, {"-dNOCACHE", "-dNEWPDF=false"});
  EXPECT_EQ(static_cast<int>(from_ps.pages.size()), pages);
  const double against_ps = ComparePages(from_ps, from_pdf, landscape, "against the PostScript");
  const double against_theirs = ComparePages(RunGhostscript(theirs, kDpi),
                                             RunGhostscript(pdf_, kDpi), false,
                                             "against ps2pdf's PDF");
  printf("%s: %d pages; pixels differing, most on a page: %.3f%% against the PostScript, "
         "%.3f%% against ps2pdf's PDF\n",
         c.name, pages, against_ps, against_theirs);
}

INSTANTIATE_TEST_SUITE_P(Texts, PdfOutputTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
