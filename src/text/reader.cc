// The character reader's message for an invalid code (the reader itself is
// inline in text.h), and the two character classes of the line-breaking
// rule.
#include <cstdio>

#include "text/text.h"

// The end of the stream shows as ffff, the 16-bit form of -1. The bad byte
// is not put back: it is lost with the lead byte.
int InvalidGBCode(int ca, int cb) {
  char line[kInvalidGBCodeMax + 1];
  fwrite(line, 1, FormatInvalidGBCode(line, ca, cb), stderr);
  return 0x2121;
}

size_t FormatInvalidGBCode(char* buf, int ca, int cb) {
  const int n = snprintf(buf, kInvalidGBCodeMax + 1,
                         "Invalid GB code 0x%2x%2x ignored.\n",
                         static_cast<unsigned>(ca),
                         static_cast<unsigned>(cb) & 0xFFFFu);
  return static_cast<size_t>(n);
}

int isASCBRK(int c) {
  switch (c) {
    case ' ':
    case '!':
    case ',':
    case '.':
    case ':':
    case ';':
    case '?':
      return 1;
    default:
      return 0;
  }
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
