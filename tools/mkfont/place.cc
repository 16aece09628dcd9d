#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fonts/fonts.h"
#include "mkfont.h"

static_assert(RecordBytes(24) == kMaxFontByte,
              "24-dot records are the largest");

void TrimGlyph(GlyphImage* g) {
  int x0 = g->width, x1 = -1, y0 = g->height, y1 = -1;
  for (int y = 0; y < g->height; ++y) {
    for (int x = 0; x < g->width; ++x) {
      if (g->dots[static_cast<size_t>(y) * g->width + x] == 0) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) {
    g->width = g->height = 0;
    g->dots.clear();
    return;
  }
  int w = x1 - x0 + 1, h = y1 - y0 + 1;
  std::vector<unsigned char> dots(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const unsigned char* from =
        &g->dots[static_cast<size_t>(y + y0) * g->width + x0];
    std::copy(from, from + w, &dots[static_cast<size_t>(y) * w]);
  }
  g->left += x0;
  g->top += y0;
  g->width = w;
  g->height = h;
  g->dots.swap(dots);
}

double OneDotShare(const GlyphImage& g, bool along_rows) {
  // A line of len dots, step apart, starting every line_step dots.
  int lines = along_rows ? g.height : g.width;
  int len = along_rows ? g.width : g.height;
  size_t line_step = along_rows ? g.width : 1;
  size_t step = along_rows ? 1 : g.width;
  int runs = 0, ones = 0;
  for (int line = 0; line < lines; ++line) {
    int run = 0;
    for (int i = 0; i <= len; ++i) {
      if (i < len && g.dots[line * line_step + i * step] != 0) {
        ++run;
        continue;
      }
      if (run > 0 && run <= 3) {
        ++runs;
        ones += run == 1;
      }
      run = 0;
    }
  }
  return runs == 0 ? 0.0 : static_cast<double>(ones) / runs;
}

void AlignQuote(char32_t ch, int size, GlyphImage* g) {
  bool opening = ch == 0x2018 || ch == 0x201C;
  bool closing = ch == 0x2019 || ch == 0x201D;
  if (!opening && !closing) return;
  TrimGlyph(g);
  if (g->width > 0) g->left = opening ? size - g->width : 0;
}

namespace {

// Fits a span of ink[0..n) (ink dots per row or per column) starting at
// *start into [0, size): moves it inside, and when it is longer than the
// cell keeps the size-long window that loses the fewest dots (the most
// central of equals). Returns how many leading entries to skip.
int FitSpan(int size, const std::vector<int>& ink, int* start) {
  int n = static_cast<int>(ink.size());
  if (n <= size) {
    *start = std::min(std::max(*start, 0), size - n);
    return 0;
  }
  *start = 0;
  int kept = 0;
  for (int i = 0; i < size; ++i) kept += ink[i];
  int best = 0, best_kept = kept, centre = n - size;  // twice the middle skip
  for (int skip = 1; skip <= n - size; ++skip) {
    kept += ink[skip + size - 1] - ink[skip - 1];
    if (kept > best_kept ||
        (kept == best_kept &&
         std::abs(2 * skip - centre) < std::abs(2 * best - centre))) {
      best = skip;
      best_kept = kept;
    }
  }
  return best;
}

}  // namespace

bool PlaceGlyph(GlyphImage g, int size, unsigned char* record) {
  std::memset(record, 0, static_cast<size_t>(RecordBytes(size)));
  TrimGlyph(&g);
  if (g.width == 0) return true;
  std::vector<int> cols(g.width, 0), rows(g.height, 0);
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      int dot = g.dots[static_cast<size_t>(y) * g.width + x] != 0;
      cols[x] += dot;
      rows[y] += dot;
    }
  }
  int left = g.left, top = g.top;
  int skipx = FitSpan(size, cols, &left);
  int skipy = FitSpan(size, rows, &top);
  int keepw = std::min(g.width, size), keeph = std::min(g.height, size);
  int rowbytes = size / 8;
  for (int y = 0; y < keeph; ++y) {
    const unsigned char* src =
        &g.dots[static_cast<size_t>(y + skipy) * g.width + skipx];
    unsigned char* row = record + (top + y) * rowbytes;
    for (int x = 0; x < keepw; ++x) {
      if (src[x] == 0) continue;
      int cx = left + x;
      row[cx >> 3] =
          static_cast<unsigned char>(row[cx >> 3] | (0x80 >> (cx & 7)));
    }
  }
  return keepw == g.width && keeph == g.height;
}
