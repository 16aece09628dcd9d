// The character reader's message for an invalid code (the reader itself is
// inline in text.h), and the two character classes of the line-breaking
// rule.
#include <cstdio>
#include <cstring>

#include "base/digits.h"
#include "text/text.h"

// The end of the stream shows as ffff, the 16-bit form of -1. The bad byte
// is not put back: it is lost with the lead byte.
int InvalidGBCode(int ca, int cb) {
  char line[kInvalidGBCodeMax + 1];
  fwrite(line, 1, FormatInvalidGBCode(line, ca, cb), stderr);
  return 0x2121;
}

namespace {

// printf's "%2x": at least two places, padded with a blank. A nibble's
// digit is the second of its byte value's pair in the hex table.
char* AppendHex2(char* dst, unsigned v) {
  char tmp[8];
  int n = 0;
  do {
    tmp[n++] = kHexDigits[2 * (v & 0xF) + 1];
    v >>= 4;
  } while (v != 0);
  if (n == 1) *dst++ = ' ';
  while (n > 0) *dst++ = tmp[--n];
  return dst;
}

}  // namespace

// Without the formatter: a text full of invalid codes has one per two bytes.
size_t FormatInvalidGBCode(char* buf, int ca, int cb) {
  static const char head[] = "Invalid GB code 0x";
  static const char tail[] = " ignored.\n";
  // The longest: a lead byte of two digits, the end of the stream as ffff.
  static_assert(sizeof head - 1 + 2 + 4 + sizeof tail - 1 <= kInvalidGBCodeMax,
                "kInvalidGBCodeMax is too small for the message");
  char* p = buf;
  memcpy(p, head, sizeof head - 1);
  p += sizeof head - 1;
  p = AppendHex2(p, static_cast<unsigned>(ca));
  p = AppendHex2(p, static_cast<unsigned>(cb) & 0xFFFFu);
  memcpy(p, tail, sizeof tail);
  return static_cast<size_t>(p - buf) + sizeof tail - 1;
}

// Closing punctuation and marks that must not begin a line.
int isGBSYM(int c) {
  switch (c) {
    case 0x2122: case 0x2123: case 0x2129: case 0x212F: case 0x2131:
    case 0x2133: case 0x2135: case 0x2137: case 0x2139: case 0x213B:
    case 0x213D: case 0x213F: case 0x2163: case 0x2164: case 0x2165:
    case 0x2166: case 0x2321: case 0x2325: case 0x2329: case 0x232C:
    case 0x232E: case 0x233A: case 0x233B: case 0x233E: case 0x233F:
    case 0x235D: case 0x237D:
      return 1;
    default:
      return 0;
  }
}
