// The numbers of the content: positions, sizes and spacings, written
// without the formatter, which costs more than the rest of a line start.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "pdf/pdf.h"

namespace {

// Decimal digits of n, right-aligned ending at end; returns the first.
char* Digits(char* end, unsigned long long n) {
  do {
    *--end = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return end;
}

// v in units of 10^-decimals, trailing zeros of the fraction dropped.
char* AppendScaled(char* dst, long long v, int decimals) {
  if (v < 0) *dst++ = '-';
  unsigned long long mag = v < 0 ? 0 - static_cast<unsigned long long>(v)
                                 : static_cast<unsigned long long>(v);
  unsigned long long scale = 1;
  for (int i = 0; i < decimals; i++) scale *= 10;
  char tmp[32];
  char* end = tmp + sizeof tmp;
  char* p = Digits(end, mag / scale);
  size_t len = static_cast<size_t>(end - p);
  memcpy(dst, p, len);
  dst += len;
  unsigned long long frac = mag % scale;
  if (frac == 0) return dst;
  int places = decimals;
  while (frac % 10 == 0) {
    frac /= 10;
    places--;
  }
  *dst++ = '.';
  for (int i = places - 1; i >= 0; i--) {
    dst[i] = static_cast<char>('0' + frac % 10);
    frac /= 10;
  }
  return dst + places;
}

}  // namespace

char* PdfAppendHundredths(char* dst, long long v) {
  return AppendScaled(dst, v, 2);
}

char* PdfAppendNumber(char* dst, double v, int decimals) {
  double scale = 1;
  for (int i = 0; i < decimals; i++) scale *= 10;
  long long n = std::llround(v * scale);
  if (n == 0) {  // no "-0"
    *dst = '0';
    return dst + 1;
  }
  return AppendScaled(dst, n, decimals);
}
