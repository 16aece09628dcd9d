// Columns and pages: the line start, with the column or page change and
// the save lines before it.
//
// Stored values (newy, yposition, xposition, width, r and the spacings) are
// 32-bit floats; every expression is evaluated in double and rounded only
// where it is stored, so that the printed figures and the comparisons come
// out the same on every machine.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <cstring>

#include "base/digits.h"
#include "base/settings.h"
#include "ps/ps.h"

int linecounter = 0;

namespace {

// The page numbers shown as progress, gathered: a write for each page
// would cost more than the page. They go out a tenth of a second after the
// first one waiting at the latest, before any other message, at the end of
// the pass and from the handler of a signal that ends the run.
constexpr size_t kProgressRoom = 4096;
char progress[kProgressRoom];
volatile size_t progresslen = 0;
timespec progresssince;
int progressfd = 2;  // standard error's, taken when the pass starts

}  // namespace

void StartProgress() {
  FlushProgress();
  fflush(stderr);
  progressfd = fileno(stderr);
}

void FlushProgress() {
  const size_t n = progresslen;
  progresslen = 0;
  size_t done = 0;
  while (done < n) {
    const ssize_t k = write(progressfd, progress + done, n - done);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    done += static_cast<size_t>(k);
  }
}

namespace {

char* Put(char* p, const char* s, size_t n) {
  memcpy(p, s, n);
  return p + n;
}

// The baseline's text by the line's place in its column: baselines repeat
// from column to column, and the formatter is the line start's main cost.
struct CachedBaseline {
  float y;
  uint8_t len;  // 0: empty
  char text[27];  // with " n\n" behind, copied whole
};
CachedBaseline baselines[256];

// The baseline's "<y> n\n" at p (room for 64 chars).
char* Baseline(char* p, float y) {
  CachedBaseline& c = baselines[linecounter & 255];
  if (c.len == 0 || memcmp(&c.y, &y, sizeof y) != 0) {  // 0.0 and -0.0 differ
    char* end = Put(AppendFixed(p, y, 5, 2), " n\n", 3);
    const size_t len = static_cast<size_t>(end - p);
    c.len = len <= sizeof c.text ? static_cast<uint8_t>(len) : 0;
    memcpy(c.text, p, c.len);
    c.y = y;
    return end;
  }
  memcpy(p, c.text, sizeof c.text);
  return p + c.len;
}

// After a page begin and after every save line.
char* Landscape(char* p) {
  if (pcont.flag & LANDSCAPE) {
    p = Put(p, "90 rotate 0 -", 13);
    p = AppendFixed(p, pcont.ph, 4, 1);
    p = Put(p, " translate\n", 11);
  }
  return p;
}

char* ColumnOrigin(char* p) {
  p = Put(p, "/CM ", 4);
  p = AppendFixed(p, tcont.xposition, 4, 1);
  return Put(p, " def\n", 5);
}

// The baseline below y.
float Below(float y) {
  return static_cast<float>(static_cast<double>(y) - pcont.linespace);
}

double Seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec); }

void ShowPage(const char* num, size_t n) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (progresslen == 0) progresssince = now;
  if (kProgressRoom - progresslen < n + 1) FlushProgress();
  size_t len = progresslen;
  progress[len++] = ' ';
  memcpy(progress + len, num, n);
  progresslen = len + n;
  if (Seconds(now) - Seconds(progresssince) >= 0.1) FlushProgress();
}

// The column or page change of a line below the bottom margin.
char* NextColumn(char* p) {
  tcont.pscol += 1;
  tcont.yposition = pcont.tm;
  if (pcont.flag & PAGENUM) {
    tcont.yposition = static_cast<float>(
        static_cast<double>(tcont.yposition) - 2.0 * pcont.linespace);
  }
  if (tcont.pscol >= pcont.ncol) {
    tcont.pscol = 0;
    if (tcont.pspage > 0) p = Put(p, "e\n", 2);
    tcont.pspage += 1;
    tcont.xposition = pcont.lm;
    char num[16];
    const size_t n = static_cast<size_t>(AppendInt(num, tcont.pspage) - num);
    p = Put(p, "%%Page: Page", 12);
    p = Put(p, num, n);
    *p++ = ' ';
    p = Put(p, num, n);
    p = Put(p, "\nb\n", 3);
    p = Landscape(p);
    if (pcont.flag & PAGENUM) {
      *p++ = '(';
      p = Put(p, num, n);
      p = Put(p, ") pnum\n", 7);
    }
    ShowPage(num, n);
  } else {
    // The whole-point sum is added to the float column edge.
    const long long step = static_cast<long long>(pcont.colw) + pcont.colgap;
    tcont.xposition = static_cast<float>(static_cast<double>(tcont.xposition) +
                                         static_cast<double>(step));
    p = Put(p, "restore save\n", 13);
    p = Landscape(p);
  }
  p = ColumnOrigin(p);
  tcont.psfont = -1;
  linecounter = 0;
  return p;
}

// Before the 62nd, 122nd, ... line of a column the printer's memory is
// given back.
constexpr int kSaveEvery = 60;

}  // namespace

char* NewBaseline(char* p, bool start) {
  float newy = Below(tcont.yposition);
  if (newy < pcont.bm) {  // a baseline exactly on the bottom margin fits
    p = NextColumn(p);
    newy = Below(tcont.yposition);
  }
  if (linecounter > kSaveEvery && linecounter % kSaveEvery == 1) {
    p = Put(p, "restore save\n", 13);
    p = Landscape(p);
    p = ColumnOrigin(p);
    tcont.psfont = -1;
  }
  linecounter += 1;
  tcont.yposition = newy;
  if (start) p = Baseline(p, newy);
  return p;
}
