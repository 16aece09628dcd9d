// Paper sizes (-M): the layout on the chosen paper, the header and setup
// lines that name it, and what interpreters, converters and spoolers make of
// them.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/document.h"
#include "support/ghostscript.h"
#include "support/runner.h"

namespace {

const char kPstops[] = "/usr/lib/cups/filter/pstops";
const char kPsnup[] = "/usr/bin/psnup";

struct Paper {
  const char* option;  // as given to -M
  const char* name;    // as the document names it
  int width, height;   // portrait, points
};

const Paper kPapers[] = {
    {"a3", "A3", 842, 1191},        {"A4", "A4", 595, 842},
    {"a5", "A5", 420, 595},         {"b5", "B5", 499, 709},
    {"letter", "Letter", 612, 792}, {"Legal", "Legal", 612, 1008},
    {"400X600", "400x600", 400, 600},
};

std::string Text() {
  std::string s;
  for (int i = 1; i <= 70; ++i) {
    s += "line " + std::to_string(i) + " \xb0\xa1\xb0\xa2 of the text\n";
  }
  return s;
}

std::string Format(const char* fmt, double a, double b = 0, double c = 0,
                   double d = 0) {
  char buf[256];
  snprintf(buf, sizeof buf, fmt, a, b, c, d);
  return buf;
}

class PaperTest : public testing::Test {
 protected:
  // The document of Text() under args, in dir; its run's result in r.
  std::string Convert(const std::vector<std::string>& args, RunResult* r) {
    std::vector<std::string> all = {"-d", BuildDir()};
    all.insert(all.end(), args.begin(), args.end());
    WriteFile(dir.File("in.txt"), Text());
    all.push_back(dir.File("in.txt"));
    all.push_back(dir.File("doc.ps"));
    *r = RunTessarynIn(all, "", dir.path());
    return dir.File("doc.ps");
  }

  // Ghostscript's bbox device over the document, on the paper it names:
  // one box per page.
  std::vector<Box> Boxes(const std::string& ps) {
    RunSpec spec;
    spec.args = {GhostscriptBin(), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                 "-sDEVICE=bbox", ps};
    RunResult r = RunProgram(spec);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
    std::vector<Box> boxes;
    const std::string key = "%%HiResBoundingBox:";
    for (size_t at = r.err.find(key); at != std::string::npos;
         at = r.err.find(key, at + 1)) {
      Box b;
      EXPECT_EQ(sscanf(r.err.c_str() + at + key.size(), "%lf %lf %lf %lf",
                       &b.x0, &b.y0, &b.x1, &b.y1),
                4);
      boxes.push_back(b);
    }
    return boxes;
  }

  ScratchDir dir;
};

enum Kind { kDefault, kMargins, kSize, kColumns };

// The layout that the page geometry must give on paper p.
struct Layout {
  double lm, bm, rm, tm, size;
};

Layout Expected(const Paper& p, bool landscape, Kind kind) {
  // The sheet as the pages see it: turned in landscape, and a margin box
  // taller than wide turned with it.
  double pw = p.width, ph = p.height;
  Layout l = {54, 54, pw - 54, ph - 54, 0};
  if (kind == kMargins) l = Layout{72, 72, 300, 400, 0};
  if (landscape) {
    if (l.tm - l.bm > l.rm - l.lm) std::swap(l.lm, l.bm), std::swap(l.rm, l.tm);
    std::swap(pw, ph);
  }
  const int cells = kind == kColumns ? 86 : 42;
  l.size = static_cast<float>((l.rm - l.lm) / cells);
  if (kind == kSize) {
    l.size = 8;
    l.lm = (pw - 42 * 8) / 2;
    l.rm = l.lm + 42 * 8;
  }
  return l;
}

// Every page's ink lies on the paper; within the 54-point frame where the
// margins are the default ones, but for the descent of a character cell
// (an eighth of its size) below a baseline on the bottom margin. The first
// lines reach the top of the text area: the interpreter took the sheet's
// size (on a smaller one they would be cut off). In landscape the top lies
// along the sheet's left edge.
void ExpectInkOnThePaper(const std::vector<Box>& boxes, const Paper& p,
                         bool landscape, bool framed, double size) {
  const double inset = framed ? 54 - size / 8 - 0.25 : 0;
  for (const Box& b : boxes) {
    EXPECT_GE(b.x0, inset);
    EXPECT_GE(b.y0, inset);
    EXPECT_LE(b.x1, p.width - inset);
    EXPECT_LE(b.y1, p.height - inset);
  }
  if (!framed || boxes.empty()) return;
  const double lines = 3 * size * 1.276;
  if (landscape) {
    EXPECT_LE(boxes[0].x0, 54 + lines);
  } else {
    EXPECT_GE(boxes[0].y1, p.height - 54 - lines);
  }
}

// Each paper, portrait and landscape, with the default margins, -m, -s and
// -n: the geometry lines, the header lines, the setup block after the
// prologue, and where Ghostscript finds the ink.
TEST_F(PaperTest, LayoutAndHeaderOnEachPaper) {
  if (GhostscriptBin().empty()) GTEST_SKIP() << "gs not found";
  const std::string prologue = ReadFile(BuildDir() + "/tessaryn.pro");
  for (const Paper& p : kPapers) {
    for (bool landscape : {false, true}) {
      for (Kind kind : {kDefault, kMargins, kSize, kColumns}) {
        std::vector<std::string> args = {"-M", p.option};
        if (landscape) args.insert(args.end(), {"-o", "landscape"});
        if (kind == kMargins) {
          args.insert(args.end(), {"-m", "72", "72", "300", "400"});
        }
        if (kind == kSize) args.insert(args.end(), {"-s", "8"});
        if (kind == kColumns) args.insert(args.end(), {"-n", "2"});
        SCOPED_TRACE(testing::PrintToString(args));
        const Layout l = Expected(p, landscape, kind);
        RunResult r;
        const std::string ps = Convert(args, &r);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.substr(0, r.err.find("Scanning")),
                  Format("Page Margins: Left %4.1f, Bottom %4.1f, Right %4.1f, "
                         "Top %4.1f\n",
                         l.lm, l.bm, l.rm, l.tm) +
                      Format("Character Size: %4.1f\n", l.size));

        const std::string doc = ReadFile(ps);
        char media[128], feature[160];
        snprintf(media, sizeof media, "%%%%DocumentMedia: %s %d %d 0 () ()\n",
                 p.name, p.width, p.height);
        snprintf(feature, sizeof feature,
                 "/setpagedevice where {pop 1 dict dup /PageSize [%d %d] put "
                 "setpagedevice} if\n"
                 "%%%%EndFeature\n%%%%EndSetup\n%%%%BeginFont",
                 p.width, p.height);
        const std::string head =
            Format("%%%%BoundingBox: %5.2f %5.2f %5.2f %5.2f\n", l.lm, l.bm,
                   l.rm, l.tm) +
            media + "%%Pages: (atend)\n%%EndComments\n" + prologue +
            "%%BeginSetup\n%%BeginFeature: *PageSize " + p.name + "\n" +
            feature;
        EXPECT_NE(doc.find(head), std::string::npos)
            << doc.substr(0, 400);

        const std::vector<Box> boxes = Boxes(ps);
        EXPECT_EQ(static_cast<int>(boxes.size()), TrailerPages(doc));
        ExpectInkOnThePaper(boxes, p, landscape,
                            kind == kDefault || kind == kColumns, l.size);
      }
    }
  }
}

// With -M a4 the text area is the A4 sheet less the 54-point frame: 487
// points wide, characters of 11.6 (487 / 42).
TEST_F(PaperTest, A4CharacterSize) {
  RunResult r;
  Convert({"-M", "a4"}, &r);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.substr(0, r.err.find("Scanning")),
            "Page Margins: Left 54.0, Bottom 54.0, Right 541.0, Top 788.0\n"
            "Character Size: 11.6\n");
}

// A paper too small for the 54-point frame is refused by the page check.
TEST_F(PaperTest, PaperTooSmallForTheFrame) {
  for (const char* size : {"72x72", "100x14400", "14400x100"}) {
    RunResult r;
    Convert({"-M", size}, &r);
    EXPECT_EQ(r.status, 1) << size;
    const std::string msg = "Invalid page specifications, Quit.\n";
    ASSERT_GE(r.err.size(), msg.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - msg.size()), msg) << size;
  }
}

// A plain ps2pdf, with no paper option, makes pages of the chosen size.
TEST_F(PaperTest, Ps2pdfTakesThePaper) {
  const std::string ps2pdf = "/usr/bin/ps2pdf", pdfinfo = "/usr/bin/pdfinfo";
  if (!FileExists(ps2pdf) || !FileExists(pdfinfo)) {
    GTEST_SKIP() << "ps2pdf or pdfinfo not installed (Debian: ghostscript, "
                    "poppler-utils)";
  }
  const struct {
    std::vector<std::string> args;
    const char* size;  // what pdfinfo says after "Page size:"
  } cases[] = {
      {{"-M", "a4"}, "595 x 842 pts (A4)"},
      {{"-M", "a4", "-o", "landscape"}, "595 x 842 pts (A4)"},
      {{"-M", "letter"}, "612 x 792 pts (letter)"},
      {{"-M", "legal"}, "612 x 1008 pts"},
      {{"-M", "400x600"}, "400 x 600 pts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult r;
    const std::string ps = Convert(c.args, &r);
    ASSERT_EQ(r.status, 0) << r.err;
    const int want = TrailerPages(ReadFile(ps));
    RunSpec spec;
    spec.args = {ps2pdf, ps, dir.File("doc.pdf")};
    r = RunProgram(spec);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    spec.args = {pdfinfo, "-f", "1", "-l", "99", dir.File("doc.pdf")};
    r = RunProgram(spec);
    ASSERT_EQ(r.status, 0) << r.err;
    // Lines "Page    1 size: 595 x 842 pts (A4)".
    int pages = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find(" size:");
      if (line.compare(0, 5, "Page ") != 0 || at == std::string::npos) continue;
      EXPECT_EQ(line.substr(line.find_first_not_of(' ', at + 6)), c.size);
      pages++;
    }
    EXPECT_EQ(pages, want) << r.out;
  }
}

// The CUPS pstops filter and psnup -2 still make sheets of an -M a4
// document, on the A4 sheet.
TEST_F(PaperTest, SpoolersKeepWorking) {
  if (GhostscriptBin().empty()) GTEST_SKIP() << "gs not found";
  RunResult r;
  const std::string ps = Convert({"-M", "a4"}, &r);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(TrailerPages(ReadFile(ps)), 2);
  struct Tool {
    const char* path;
    const char* package;
    std::vector<std::string> args;
  } tools[] = {
      {kPstops, "cups-core-drivers",
       {kPstops, "1", "user", "title", "1", "number-up=2", ps}},
      {kPsnup, "psutils", {kPsnup, "-2", ps}},
  };
  int ran = 0;
  for (const Tool& t : tools) {
    if (!FileExists(t.path)) {
      printf("%s not installed (Debian: %s): not tried\n", t.path, t.package);
      continue;
    }
    SCOPED_TRACE(t.path);
    ran++;
    RunSpec spec;
    spec.args = t.args;
    r = RunProgram(spec);
    ASSERT_EQ(r.status, 0) << r.err;
    WriteFile(dir.File("sheets.ps"), r.out);
    const std::vector<Box> boxes = Boxes(dir.File("sheets.ps"));
    EXPECT_EQ(boxes.size(), 1u);
    for (const Box& b : boxes) {
      EXPECT_GE(b.x0, 0);
      EXPECT_GE(b.y0, 0);
      EXPECT_LE(b.x1, 595);
      EXPECT_LE(b.y1, 842);
    }
  }
  if (ran == 0) GTEST_SKIP() << "neither pstops nor psnup installed";
}

// Without -M the document names no paper.
TEST_F(PaperTest, NoPaperWithoutTheOption) {
  RunResult r;
  const std::string doc = ReadFile(Convert({}, &r));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(doc.find("%%DocumentMedia"), std::string::npos);
  EXPECT_EQ(doc.find("%%BeginSetup"), std::string::npos);
  EXPECT_EQ(doc.find("setpagedevice"), std::string::npos);
}

}  // namespace
