// The page geometry: the second half of Init. Every value is computed in
// double and rounded to float only where it is stored; later steps read the
// stored value, so the figures match the worked values bit for bit.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "run/run.h"

namespace {

// Float to int truncated toward zero, saturating instead of overflowing
// (NaN gives 0), so that absurd option values cannot cause undefined
// behaviour.
int TruncToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

bool IsFinitePage() {
  const float values[] = {pcont.lm,      pcont.rm,        pcont.bm,
                          pcont.tm,      pcont.dbscale,   pcont.sbwidth,
                          pcont.linespace};
  for (float v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// The document gives PT and AW with two decimals ("%5.2f"): what it prints
// is what the printer gets.
double AsPrinted(float v) {
  char buf[64];
  snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
  return strtod(buf, nullptr);
}

// Values that pass the checks above and still cannot print: a size or an
// ASCII advance shown as 0.00 (a font scaled by 0 cannot be used), an
// advance wider than the paper (far beyond, ashow fails), a line space too
// small to move the top baseline of a page so far up.
bool IsPrintablePage() {
  return AsPrinted(pcont.dbscale) >= 0.01 && AsPrinted(pcont.sbwidth) >= 0.01 &&
         pcont.sbwidth <= pcont.pw &&
         static_cast<float>(static_cast<double>(pcont.tm) - pcont.linespace) <
             pcont.tm;
}

// An ASCII character wider than the column would be drawn across the next
// one; margins further out than 2^20 points (some 370 m) leave a float's
// steps coarser than a 64th of a point, where baselines stop moving.
bool FitsColumnsAndFloats() {
  constexpr double kFar = 1 << 20;
  const float margins[] = {pcont.lm, pcont.rm, pcont.bm, pcont.tm};
  for (float m : margins) {
    if (std::fabs(static_cast<double>(m)) > kFar) return false;
  }
  return static_cast<double>(pcont.sbwidth) <= pcont.colw;
}

}  // namespace

bool InitGeometry() {
  if (homedir.empty() || homedir.back() != '/') homedir += '/';

  if (pcont.flag & LANDSCAPE) {
    if (static_cast<double>(pcont.tm) - pcont.bm >
        static_cast<double>(pcont.rm) - pcont.lm) {
      std::swap(pcont.lm, pcont.bm);
      std::swap(pcont.rm, pcont.tm);
    }
    std::swap(pcont.pw, pcont.ph);
  }

  // The cell count: cpl + 1 cells per column and the gaps between columns.
  // 64-bit, since the 16-bit settings multiplied can leave the 16-bit range.
  long long ncol = pcont.ncol;
  if (pcont.flag & CHARSIZE) {
    long long n = (pcont.cpl + 1LL) * ncol + (ncol - 1) * pcont.tabwidth;
    float w = static_cast<float>(static_cast<double>(n) * pcont.dbscale);
    pcont.lm = static_cast<float>((static_cast<double>(pcont.pw) - w) / 2);
    pcont.rm = static_cast<float>(static_cast<double>(pcont.lm) + w);
  } else {
    // The gap counts two cells here whatever tabwidth is.
    long long n = (pcont.cpl + 1LL) * ncol + (ncol - 1) * 2;
    pcont.dbscale = static_cast<float>(
        (static_cast<double>(pcont.rm) - pcont.lm) / static_cast<double>(n));
  }

  pcont.colgap = TruncToInt(static_cast<double>(pcont.tabwidth) * pcont.dbscale);
  pcont.colw = TruncToInt(((static_cast<double>(pcont.rm) - pcont.lm) -
                           static_cast<double>(ncol - 1) * pcont.colgap) /
                          static_cast<double>(ncol));
  pcont.sbwidth =
      static_cast<float>(static_cast<double>(pcont.dbscale) * pcont.sbratio);
  pcont.linespace = static_cast<float>(static_cast<double>(pcont.dbscale) * 1.276);

  fprintf(stderr,
          "Page Margins: Left %4.1f, Bottom %4.1f, Right %4.1f, Top %4.1f\n",
          pcont.lm, pcont.bm, pcont.rm, pcont.tm);
  fprintf(stderr, "Character Size: %4.1f\n", pcont.dbscale);

  // A page whose values are not finite (absurd option values) cannot be
  // printed either, nor one whose character size rounds to zero as a float.
  if (!(pcont.dbscale > 0) || 2.0 * pcont.dbscale > pcont.colw ||
      static_cast<double>(pcont.tm) - pcont.bm < pcont.dbscale ||
      !IsFinitePage() || !IsPrintablePage() || !FitsColumnsAndFloats()) {
    fprintf(stderr, "Invalid page specifications, Quit.\n");
    return false;
  }
  return true;
}
