// Runs documents through Ghostscript on letter paper: either drawing every
// page, so that tests can check where ink lands, or only counting the pages
// it would draw, which is quick enough for thousands of pages.
#ifndef TESSARYN_TESTS_SUPPORT_GHOSTSCRIPT_H_
#define TESSARYN_TESTS_SUPPORT_GHOSTSCRIPT_H_

#include <optional>
#include <string>
#include <vector>

// One page as 8-bit gray, top row first; 0 is black.
struct GsPage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> gray;
};

struct GsRun {
  int status = -1;     // exit status, or 128 + signal number
  std::string out;     // the interpreter's messages go here
  std::string err;     // and the bounding boxes
  int stack = -1;      // operands left once the document has run; -1: no probe
  bool error = false;  // a PostScript error was reported
  int boxes = 0;       // pages counted, drawn or blank (dpi 0)
  std::vector<GsPage> pages;  // pages drawn (dpi above 0)
  int dpi = 0;
  std::string log;     // both streams without the bounding boxes, cut short
};

// The command line of gs -dSAFER on letter paper over the document: at dpi
// 0 the bbox device, which reports a bounding box for every page; else
// every page drawn at dpi into a gray bitmap file named by page_files, a
// printf pattern of the page number. options go in before the document (a
// -sPAPERSIZE there replaces letter). After the document a probe prints the
// operand stack depth. The document may be a PDF file, whose pages take the
// size of their /MediaBox.
std::vector<std::string> GhostscriptArgs(const std::string& ps_path, int dpi,
                                         const std::string& page_files = "",
                                         const std::vector<std::string>& options = {});

// What a run of those arguments says: its status and its two streams.
GsRun ReadGhostscript(int status, const std::string& out, const std::string& err);

// Runs Ghostscript over the document, waits for it and reads the pages it
// drew.
GsRun RunGhostscript(const std::string& ps_path, int dpi,
                     const std::vector<std::string>& options = {});

// True when the run ended cleanly: status 0, no PostScript error, nothing
// left on the operand stack.
bool CleanRun(const GsRun& r);

// The page turned a quarter clockwise: a landscape page that the document
// draws turned on the portrait sheet, as a reader shows it upright.
GsPage TurnedClockwise(const GsPage& page);

// How many pixels of two pages of the same size differ in their gray
// value; -1 when the sizes differ.
long DifferingPixels(const GsPage& a, const GsPage& b);

// A box in PostScript points from the lower left corner of the portrait
// letter sheet.
struct Box {
  double x0, y0, x1, y1;
};

// The same box given in the coordinates of a landscape page (792 by 612,
// set up by "90 rotate 0 -612.0 translate").
Box FromLandscape(const Box& b);

// The bounding box, in points, of the ink inside region on the page.
std::optional<Box> InkIn(const GsRun& r, int page, const Box& region);

// The test glyph: a record of size x size dots whose top left quadrant is
// set, so that a glyph drawn flipped, turned, shifted or with its bits in
// the wrong order puts its ink elsewhere.
std::string QuadrantRecord(int size);
// Where that glyph's ink lies when drawn at x on the baseline at size pt:
// the cell reaches from pt / 8 below the baseline to 7 pt / 8 above it.
Box QuadrantInk(double x, double baseline, double pt);

// Expects ink with each edge of its box within tol points of want.
void ExpectInk(const std::optional<Box>& got, const Box& want, double tol);

#endif  // TESSARYN_TESTS_SUPPORT_GHOSTSCRIPT_H_
