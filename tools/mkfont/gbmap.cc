/*
 * Builds a table from record index to Unicode by converting each two-byte code with iconv, one at
 * a time. A zero entry marks a position without a character, and an empty table tells the caller
 * that the conversion could not be opened.
 */
#include <iconv.h>

#include "fonts/fonts.h"
#include "mkfont.h"

std::vector<char32_t> GbToUnicode() {
  std::vector<char32_t> map;
  // glibc knows the 8-bit form as "GB2312"; UCS-4BE has no byte-order mark.
  iconv_t cd = iconv_open("UCS-4BE", "GB2312");
  if (cd == reinterpret_cast<iconv_t>(-1)) return map;
  map.assign(kRecordCount, 0);
  for (int index = 0; index < kRecordCount; ++index) {
    char in[2] = {static_cast<char>(index / 94 + 0xA1),
                  static_cast<char>(index % 94 + 0xA1)};
    unsigned char out[8];
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = sizeof in, ol = sizeof out;
    // Puts the descriptor back in its initial state, so a failed code leaves nothing behind for
    // the next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 ||
        ol != 4) {
      continue;  // no character at this position
    }
    map[index] = static_cast<char32_t>(out[0]) << 24 |
                 static_cast<char32_t>(out[1]) << 16 |
                 static_cast<char32_t>(out[2]) << 8 | out[3];
  }
  iconv_close(cd);
  return map;
}
