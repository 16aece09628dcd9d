// What each character of the Basic Multilingual Plane prints as, for text
// read as UTF-8 or GB 18030: one table, made once from the C library's
// GB converters in two bulk conversions, and the names and classes the
// table needs.
#include <iconv.h>

#include <cstdint>
#include <cstring>

#include "text/text.h"

uint16_t unitable[1 << 16];
bool upperused = false;
uint16_t gbunicode[kCharCount];

namespace {

// The Unicode values of all GB 2312 positions by index, through the
// converter from, in one call but where a position has none (0 there).
// False without the converter.
bool ConvertAll(const char* from, uint16_t* uni) {
  // UCS-4 is the C library's own: no second converter is loaded for it.
  iconv_t cd = iconv_open("UCS-4LE", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  static char pairs[2 * kCharCount];
  static unsigned char out[4 * kCharCount];
  for (int i = 0; i < kCharCount; i++) {
    pairs[2 * i] = static_cast<char>(0xA1 + i / 94);
    pairs[2 * i + 1] = static_cast<char>(0xA1 + i % 94);
  }
  for (int i = 0; i < kCharCount;) {
    char* ip = pairs + 2 * i;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 2 * static_cast<size_t>(kCharCount - i), ol = sizeof out;
    const bool all = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1);
    // Two bytes in, four out, up to where the converter stopped: every pair
    // of GB 2312 is one character of the Basic Multilingual Plane.
    const int done = static_cast<int>(ip - (pairs + 2 * i)) / 2;
    for (int k = 0; k < done; k++) {
      uni[i + k] = static_cast<uint16_t>(out[4 * k] | out[4 * k + 1] << 8);
    }
    i += done;
    if (all) break;
    uni[i++] = 0;  // no character here
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return true;
}

// Courier's characters beyond Latin-1, by code from 0x80.
constexpr uint16_t kCourierMore[] = {
    0x0152, 0x0153, 0x0160, 0x0161, 0x017D, 0x017E, 0x0178, 0x0141,
    0x0142, 0x0131, 0x0192, 0x02C6, 0x02DC, 0x2013, 0x201A, 0x201E,
    0x2020, 0x2021, 0x2022, 0x2039, 0x203A, 0x2122, 0xFB01, 0xFB02,
};

}  // namespace

const char* const kUpperNames[128] = {
    // 0x80: the rest of Courier's set, as kCourierMore.
    "OE", "oe", "Scaron", "scaron", "Zcaron", "zcaron", "Ydieresis", "Lslash",
    "lslash", "dotlessi", "florin", "circumflex", "tilde", "endash",
    "quotesinglbase", "quotedblbase", "dagger", "daggerdbl", "bullet",
    "guilsinglleft", "guilsinglright", "trademark", "fi", "fl", ".notdef",
    ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef", ".notdef",
    // 0xA0..0xFF: Latin-1, the no-break space a blank.
    "space", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar",
    "section", "dieresis", "copyright", "ordfeminine", "guillemotleft",
    "logicalnot", "hyphen", "registered", "macron", "degree", "plusminus",
    "twosuperior", "threesuperior", "acute", "mu", "paragraph", "periodcentered",
    "cedilla", "onesuperior", "ordmasculine", "guillemotright", "onequarter",
    "onehalf", "threequarters", "questiondown", "Agrave", "Aacute",
    "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla", "Egrave",
    "Eacute", "Ecircumflex", "Edieresis", "Igrave", "Iacute", "Icircumflex",
    "Idieresis", "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde",
    "Odieresis", "multiply", "Oslash", "Ugrave", "Uacute", "Ucircumflex",
    "Udieresis", "Yacute", "Thorn", "germandbls", "agrave", "aacute",
    "acircumflex", "atilde", "adieresis", "aring", "ae", "ccedilla", "egrave",
    "eacute", "ecircumflex", "edieresis", "igrave", "iacute", "icircumflex",
    "idieresis", "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde",
    "odieresis", "divide", "oslash", "ugrave", "uacute", "ucircumflex",
    "udieresis", "yacute", "thorn", "ydieresis",
};

bool IsControlOrFormat(uint32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return true;  // Cc
  static const uint32_t kFormat[][2] = {
      {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD},
      {0x070F, 0x070F}, {0x0890, 0x0891}, {0x08E2, 0x08E2}, {0x180E, 0x180E},
      {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x2066, 0x206F},
      {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
      {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F},
  };
  for (const auto& r : kFormat) {
    if (cp >= r[0] && cp <= r[1]) return true;
  }
  return false;
}

bool MakeGbUnicode() {
  static int made = 0;  // 1 made, -1 failed
  if (made == 0) made = ConvertAll("GB18030", gbunicode) ? 1 : -1;
  return made > 0;
}

bool MakeUnicodeTable() {
  static int made = 0;  // 1 made, -1 failed
  if (made != 0) return made > 0;
  made = -1;
  static uint16_t from2312[kCharCount];
  if (!MakeGbUnicode() || !ConvertAll("GB2312", from2312)) return false;
  for (uint16_t& u : unitable) u = kPrintBox;
  // GB 2312 first: its characters print as today, by either converter's
  // table (they part at A1A4 and A1AA).
  for (int i = 0; i < kCharCount; i++) {
    const uint16_t pair = static_cast<uint16_t>((0xA1 + i / 94) << 8 | (0xA1 + i % 94));
    if (gbunicode[i] != 0) unitable[gbunicode[i]] = pair;
  }
  for (int i = 0; i < kCharCount; i++) {
    const uint16_t pair = static_cast<uint16_t>((0xA1 + i / 94) << 8 | (0xA1 + i % 94));
    if (from2312[i] != 0 && unitable[from2312[i]] == kPrintBox) unitable[from2312[i]] = pair;
  }
  for (uint16_t cp = 0xA0; cp <= 0xFF; cp++) {
    if (unitable[cp] == kPrintBox) unitable[cp] = cp;
  }
  for (size_t k = 0; k < sizeof kCourierMore / sizeof kCourierMore[0]; k++) {
    if (unitable[kCourierMore[k]] == kPrintBox) {
      unitable[kCourierMore[k]] = static_cast<uint16_t>(0x80 + k);
    }
  }
  // Marks that show nothing and that a text may hold anywhere.
  static const uint16_t kDropped[][2] = {
      {0x00AD, 0x00AD}, {0x200B, 0x200D}, {0x2060, 0x2060}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}};
  for (const auto& r : kDropped) {
    for (uint32_t cp = r[0]; cp <= r[1]; cp++) unitable[cp] = kPrintNothing;
  }
  made = 1;
  return true;
}
