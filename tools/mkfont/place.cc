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

namespace {

enum class Place {
  kFlushRight,  // opening marks, against the text they open
  kFlushLeft,   // closing marks, against the text they close
  kLeftHalf,    // centred in the left half, as mainland practice sets them
  kCentred,     // centred across
  kTurnedBar,   // a horizontal bar, centred; a vertical drawing turned
};

struct PunctPlace {
  char32_t ch;
  Place place;
};

// The GB 2312 marks whose place the fonts get wrong or leave to chance.
// Stops and commas keep the place their fonts give them (lower left).
const PunctPlace kPunctPlaces[] = {
    {0x2018, Place::kFlushRight}, {0x201C, Place::kFlushRight},  // ‘ “
    {0x3008, Place::kFlushRight}, {0x300A, Place::kFlushRight},  // 〈 《
    {0x300C, Place::kFlushRight}, {0x300E, Place::kFlushRight},  // 「 『
    {0x3010, Place::kFlushRight}, {0x3014, Place::kFlushRight},  // 【 〔
    {0x3016, Place::kFlushRight}, {0xFF08, Place::kFlushRight},  // 〖 （
    {0xFF3B, Place::kFlushRight}, {0xFF5B, Place::kFlushRight},  // ［ ｛
    {0x2019, Place::kFlushLeft},  {0x201D, Place::kFlushLeft},   // ’ ”
    {0x3009, Place::kFlushLeft},  {0x300B, Place::kFlushLeft},   // 〉 》
    {0x300D, Place::kFlushLeft},  {0x300F, Place::kFlushLeft},   // 」 』
    {0x3011, Place::kFlushLeft},  {0x3015, Place::kFlushLeft},   // 】 〕
    {0x3017, Place::kFlushLeft},  {0xFF09, Place::kFlushLeft},   // 〗 ）
    {0xFF3D, Place::kFlushLeft},  {0xFF5D, Place::kFlushLeft},   // ］ ｝
    {0xFF1A, Place::kLeftHalf},   {0xFF1B, Place::kLeftHalf},    // ： ；
    {0xFF01, Place::kLeftHalf},   {0xFF1F, Place::kLeftHalf},    // ！ ？
    {0x30FB, Place::kCentred},    {0x2236, Place::kCentred},     // ・ ∶
    {0x3005, Place::kCentred},    {0x3116, Place::kCentred},     // 々 ㄖ
    {0x3127, Place::kTurnedBar},                                 // ㄧ
};

// Swaps rows and columns: a vertical bar drawn for vertical text becomes
// the horizontal one of horizontal text.
void TurnGlyph(GlyphImage* g) {
  std::vector<unsigned char> dots(g->dots.size());
  for (int y = 0; y < g->height; ++y) {
    for (int x = 0; x < g->width; ++x) {
      dots[static_cast<size_t>(x) * g->height + y] =
          g->dots[static_cast<size_t>(y) * g->width + x];
    }
  }
  g->dots.swap(dots);
  std::swap(g->width, g->height);
}

}  // namespace

void AlignPunctuation(char32_t ch, int size, GlyphImage* g) {
  const PunctPlace* entry = nullptr;
  for (const PunctPlace& p : kPunctPlaces) {
    if (p.ch == ch) entry = &p;
  }
  if (entry == nullptr) return;
  TrimGlyph(g);
  if (g->width == 0) return;
  switch (entry->place) {
    case Place::kFlushRight:
      g->left = size - g->width;
      break;
    case Place::kFlushLeft:
      g->left = 0;
      break;
    case Place::kLeftHalf:
      g->left = std::max(size / 2 - g->width, 0) / 2;
      break;
    case Place::kTurnedBar:
      if (g->height > g->width) TurnGlyph(g);
      g->top = (size - g->height) / 2;
      g->left = (size - g->width) / 2;
      break;
    case Place::kCentred:
      g->left = (size - g->width) / 2;
      break;
  }
}

void DrawHollowBox(int size, unsigned char* record) {
  std::memset(record, 0, static_cast<size_t>(RecordBytes(size)));
  const int lo = size / 6, hi = size - 1 - size / 6, rowbytes = size / 8;
  auto dot = [&](int x, int y) {
    record[y * rowbytes + (x >> 3)] = static_cast<unsigned char>(
        record[y * rowbytes + (x >> 3)] | (0x80 >> (x & 7)));
  };
  for (int i = lo; i <= hi; ++i) {
    dot(i, lo);
    dot(i, hi);
    dot(lo, i);
    dot(hi, i);
  }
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
