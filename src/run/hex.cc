/*
 * Turns bytes into lowercase hex through a table of ready digit pairs, 0xa5 giving "a5"; dst needs
 * 2 * n characters, and no terminator is written.
 */
#include "run/run.h"

namespace {
struct HexTable {
  char pair[256][2];
  HexTable() {
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 256; i++) {
      pair[i][0] = kDigits[i >> 4];
      pair[i][1] = kDigits[i & 15];
    }
  }
};
const HexTable kHex;
}  // namespace

char* AppendHex(char* dst, const unsigned char* src, size_t n) {
  for (size_t i = 0; i < n; i++) {
    dst[0] = kHex.pair[src[i]][0];
    dst[1] = kHex.pair[src[i]][1];
    dst += 2;
  }
  return dst;
}
