/*
 * Runs Ghostscript on a PostScript file and reduces the result to values a test can check.
 * GhostscriptArgs builds the command line and ReadGhostscript parses the finished run's output,
 * and RunGhostscript joins the two and loads the rendered pages. InkIn then measures dark pixels
 * on such a page in points, with y counted upwards from the bottom of the sheet. QuadrantRecord
 * and QuadrantInk supply a test glyph and the box its ink should fill, which ExpectInk compares
 * with the measured one.
 */
#include "support/ghostscript.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/runner.h"

namespace {

// Must match the -sPAPERSIZE passed to Ghostscript: InkIn flips y with the height, FromLandscape
// turns boxes with the width.
constexpr double kSheetHeight = 792;  // letter, points
constexpr double kSheetWidth = 612;

// Binary PGM as Ghostscript writes it: "P5", width, height, maxval (comment
// lines allowed between them), one blank, then the rows.
bool ReadPgm(const std::string& data, GsPage* page) {
  size_t pos = 0;
  int fields[4] = {0, 0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    for (;;) {
      while (pos < data.size() && isspace(static_cast<unsigned char>(data[pos])))
        ++pos;
      if (pos < data.size() && data[pos] == '#') {
        while (pos < data.size() && data[pos] != '\n') ++pos;
        continue;
      }
      break;
    }
    if (k == 0) {
      if (data.compare(pos, 2, "P5") != 0) return false;
      pos += 2;
      continue;
    }
    size_t start = pos;
    while (pos < data.size() && isdigit(static_cast<unsigned char>(data[pos])))
      ++pos;
    if (pos == start) return false;
    fields[k] = atoi(data.substr(start, pos - start).c_str());
  }
  ++pos;  // the single blank after maxval
  page->width = fields[1];
  page->height = fields[2];
  size_t n = static_cast<size_t>(page->width) * page->height;
  // With maxval 255 each pixel is one byte, so n bytes must follow; a truncated file is refused.
  if (fields[3] != 255 || data.size() < pos + n) return false;
  page->gray.assign(data.begin() + pos, data.begin() + pos + n);
  return true;
}

}  // namespace

std::vector<std::string> GhostscriptArgs(const std::string& ps_path, int dpi,
                                         const std::string& page_files,
                                         const std::vector<std::string>& options) {
  // The documents name no paper size; this machine's default is A4.
  std::vector<std::string> args = {GhostscriptBin(), "-q", "-dSAFER", "-dBATCH",
                                   "-dNOPAUSE", "-sPAPERSIZE=letter"};
  // With dpi 0 or less the bbox device writes bounding boxes to stderr instead of rendering, and
  // page_files goes unused.
  if (dpi > 0) {
    args.insert(args.end(), {"-r" + std::to_string(dpi), "-sDEVICE=pgmraw",
                             "-sOutputFile=" + page_files});
  } else {
    args.push_back("-sDEVICE=bbox");
  }
  args.insert(args.end(), options.begin(), options.end());
  // Runs after the document. print consumes its string before count runs, so the number is what
  // the document left on the operand stack.
  args.insert(args.end(),
              {ps_path, "-c", "(TESSARYN-STACK ) print count == flush"});
  return args;
}

GsRun ReadGhostscript(int status, const std::string& out,
                      const std::string& err) {
  GsRun r;
  r.status = status;
  r.out = out;
  r.err = err;
  size_t mark = out.find("TESSARYN-STACK ");
  // 15 is the length of the marker, blank included. Without a marker r.stack keeps its default.
  if (mark != std::string::npos) r.stack = atoi(out.c_str() + mark + 15);
  r.error = out.find("Error") != std::string::npos ||
            err.find("Error") != std::string::npos;
  std::string rest;
  for (size_t begin = 0; begin < err.size();) {
    size_t end = err.find('\n', begin);
    if (end == std::string::npos) end = err.size();
    // The %%HiResBoundingBox line that the bbox device adds for a page fails this test, so it is
    // not counted as a second box; the next branch keeps it out of the log.
    if (err.compare(begin, 14, "%%BoundingBox:") == 0) {
      r.boxes++;
    } else if (err.compare(begin, 2, "%%") != 0 && rest.size() < 4000) {
      rest += err.substr(begin, end - begin + 1);
    }
    begin = end + 1;
  }
  r.log = out.substr(0, 4000) + rest;
  return r;
}

GsRun RunGhostscript(const std::string& ps_path, int dpi,
                     const std::vector<std::string>& options) {
  ScratchDir dir;
  RunSpec spec;
  spec.args = GhostscriptArgs(ps_path, dpi, dir.File("page%04d.pgm"), options);
  RunResult run = RunProgram(spec);
  GsRun r = ReadGhostscript(run.status, run.out, run.err);
  r.dpi = dpi;
  for (const std::string& name : dir.List()) {
    GsPage page;
    // Stops at the first unreadable page rather than skipping it, so later pages never move to a
    // wrong index.
    if (!ReadPgm(ReadFile(dir.File(name)), &page)) break;
    r.pages.push_back(std::move(page));
  }
  return r;
}

bool CleanRun(const GsRun& r) {
  return r.status == 0 && r.stack == 0 && !r.error;
}

GsPage TurnedClockwise(const GsPage& page) {
  GsPage t;
  t.width = page.height;
  t.height = page.width;
  t.gray.resize(page.gray.size());
  // Row y of the turned page is column y of the page, read upwards.
  for (int y = 0; y < t.height; ++y) {
    for (int x = 0; x < t.width; ++x) {
      t.gray[static_cast<size_t>(y) * t.width + x] =
          page.gray[static_cast<size_t>(page.height - 1 - x) * page.width + y];
    }
  }
  return t;
}

// Returns -1 when the sizes differ, so 0 means identical pages.
long DifferingPixels(const GsPage& a, const GsPage& b) {
  if (a.width != b.width || a.height != b.height || a.gray.size() != b.gray.size()) {
    return -1;
  }
  long n = 0;
  for (size_t i = 0; i < a.gray.size(); ++i) n += a.gray[i] != b.gray[i];
  return n;
}

// Landscape (x, y) lies at (612 - y, x) on the upright sheet, so y1 gives the left edge: y
// 100..200 becomes x 412..512.
Box FromLandscape(const Box& b) {
  return Box{kSheetWidth - b.y1, b.x0, kSheetWidth - b.y0, b.x1};
}

std::optional<Box> InkIn(const GsRun& r, int page, const Box& region) {
  if (page < 0 || page >= static_cast<int>(r.pages.size())) return std::nullopt;
  const GsPage& p = r.pages[page];
  double scale = r.dpi / 72.0;
  // The region is rounded outwards to whole pixels and clipped to the page. Rows count from the
  // top: at 144 dpi, y 700..720 covers rows 144 to 183.
  int px0 = std::max(0, static_cast<int>(std::floor(region.x0 * scale)));
  int px1 = std::min(p.width, static_cast<int>(std::ceil(region.x1 * scale)));
  int py0 = std::max(
      0, static_cast<int>(std::floor((kSheetHeight - region.y1) * scale)));
  int py1 = std::min(
      p.height,
      static_cast<int>(std::ceil((kSheetHeight - region.y0) * scale)));
  int minx = px1, maxx = -1, miny = py1, maxy = -1;
  for (int y = py0; y < py1; ++y) {
    const unsigned char* row = &p.gray[static_cast<size_t>(y) * p.width];
    for (int x = px0; x < px1; ++x) {
      if (row[x] >= 128) continue;
      minx = std::min(minx, x);
      maxx = std::max(maxx, x);
      miny = std::min(miny, y);
      maxy = std::max(maxy, y);
    }
  }
  if (maxx < 0) return std::nullopt;
  // The + 1 takes in the full extent of the last dark pixel; at 144 dpi a lone one in row 150
  // spans y 716.5 to 717.
  return Box{minx / scale, kSheetHeight - (maxy + 1) / scale,
             (maxx + 1) / scale, kSheetHeight - miny / scale};
}

std::string QuadrantRecord(int size) {
  std::string rec(static_cast<size_t>(size) * size / 8, '\0');
  int row_bytes = size / 8;
  for (int row = 0; row < size / 2; ++row) {
    for (int dot = 0; dot < size / 2; ++dot) {
      // The leftmost dot is the high bit: at size 24 each of the first 12 rows is FF F0 00.
      rec[row * row_bytes + dot / 8] |= static_cast<char>(0x80 >> (dot % 8));
    }
  }
  return rec;
}

// Takes the glyph cell to reach from pt/8 below the baseline to 7/8 pt above, the inked quadrant
// being its upper left: pt 24 on baseline 100 gives y 109..121.
Box QuadrantInk(double x, double baseline, double pt) {
  return Box{x, baseline + pt * 3 / 8, x + pt / 2, baseline + pt * 7 / 8};
}

void ExpectInk(const std::optional<Box>& got, const Box& want, double tol) {
  // Leaves only this function on failure, before got is dereferenced; the calling test runs on.
  ASSERT_TRUE(got.has_value()) << "no ink";
  EXPECT_NEAR(got->x0, want.x0, tol) << "left edge";
  EXPECT_NEAR(got->y0, want.y0, tol) << "bottom edge";
  EXPECT_NEAR(got->x1, want.x1, tol) << "right edge";
  EXPECT_NEAR(got->y1, want.y1, tol) << "top edge";
}
