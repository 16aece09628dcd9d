// The digits of the document: hexadecimal pairs, integers and fixed-point
// numbers, written without the formatter, which is far too slow for a
// number or two on every output line.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/digits.h"

const char kHexDigits[513] =
    "000102030405060708090a0b0c0d0e0f"
    "101112131415161718191a1b1c1d1e1f"
    "202122232425262728292a2b2c2d2e2f"
    "303132333435363738393a3b3c3d3e3f"
    "404142434445464748494a4b4c4d4e4f"
    "505152535455565758595a5b5c5d5e5f"
    "606162636465666768696a6b6c6d6e6f"
    "707172737475767778797a7b7c7d7e7f"
    "808182838485868788898a8b8c8d8e8f"
    "909192939495969798999a9b9c9d9e9f"
    "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"
    "b0b1b2b3b4b5b6b7b8b9babbbcbdbebf"
    "c0c1c2c3c4c5c6c7c8c9cacbcccdcecf"
    "d0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
    "e0e1e2e3e4e5e6e7e8e9eaebecedeeef"
    "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";

namespace {

// Decimal digits of n, right-aligned ending at end; returns the first.
char* Digits(char* end, uint64_t n) {
  do {
    *--end = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return end;
}
}  // namespace

char* AppendInt(char* dst, int v) {
  char tmp[16];
  char* end = tmp + sizeof tmp;
  uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(v))
                       : static_cast<uint64_t>(v);
  char* p = Digits(end, mag);
  if (v < 0) *--p = '-';
  size_t len = static_cast<size_t>(end - p);
  memcpy(dst, p, len);
  return dst + len;
}

char* AppendFixed(char* dst, float v, int width, int decimals) {
  static const uint64_t kScale[] = {1, 10, 100};
  const uint64_t scale = kScale[decimals];
  const double a = std::fabs(static_cast<double>(v));
  // Past 1e13 the scaled value nears 2^52, where the rounding below stops
  // working; NaN and the infinities fail the test too.
  if (!(a < 1e13)) {
    char fmt[16];
    snprintf(fmt, sizeof fmt, "%%%d.%df", width, decimals);
    int k = snprintf(dst, 64, fmt, static_cast<double>(v));
    return dst + (k < 0 ? 0 : k < 64 ? k : 63);
  }
  // a * scale is exact: a float has 24 significant bits and 100 needs 5.
  // Adding and taking away 2^52 rounds it to an integer, ties to even,
  // which is how printf rounds the exact value of a tie.
  const double x = a * static_cast<double>(scale);
  const uint64_t n = static_cast<uint64_t>((x + 0x1p52) - 0x1p52);
  char tmp[32];
  char* end = tmp + sizeof tmp;
  char* p = end;
  uint64_t frac = n % scale;
  for (int i = 0; i < decimals; i++) {
    *--p = static_cast<char>('0' + frac % 10);
    frac /= 10;
  }
  if (decimals > 0) *--p = '.';
  p = Digits(p, n / scale);
  // printf keeps the sign of a negative value that rounds to zero, and of -0.
  if (std::signbit(v)) *--p = '-';
  size_t len = static_cast<size_t>(end - p);
  for (int pad = width - static_cast<int>(len); pad > 0; pad--) *dst++ = ' ';
  memcpy(dst, p, len);
  return dst + len;
}
