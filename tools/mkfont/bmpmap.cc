#include <locale.h>
#include <wctype.h>

#include "mkfont.h"

namespace {

// Code points that are rendered as nothing: Unicode's default ignorable
// ones of the Basic Multilingual Plane (soft hyphen, joiners, direction
// marks, fillers, variation selectors, the byte-order mark) and the
// interlinear annotation controls. Fonts that draw them at all draw a
// picture of the code, which is no rendering of the text.
constexpr struct {
  char32_t first, last;
} kIgnorable[] = {
    {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C}, {0x115F, 0x1160},
    {0x17B4, 0x17B5}, {0x180B, 0x180F}, {0x200B, 0x200F}, {0x202A, 0x202E},
    {0x2060, 0x206F}, {0x3164, 0x3164}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFB},
};

bool Ignorable(char32_t ch) {
  for (const auto& r : kIgnorable) {
    if (ch >= r.first && ch <= r.last) return true;
  }
  return false;
}

// Private use: what a text means by these is agreed outside Unicode, so a
// font's own glyph there is no rendering of it.
bool PrivateUse(char32_t ch) { return ch >= 0xE000 && ch <= 0xF8FF; }

}  // namespace

std::vector<char32_t> PrintableBmp() {
  std::vector<char32_t> chars;
  // The C.UTF-8 locale of glibc classes by Unicode: controls (Cc), line and
  // paragraph separators, surrogates, noncharacters and unassigned code
  // points are not printable.
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return chars;
  for (char32_t ch = 0; ch < kBmpRecordCount; ++ch) {
    if (iswprint_l(static_cast<wint_t>(ch), utf8) && !Ignorable(ch) &&
        !PrivateUse(ch)) {
      chars.push_back(ch);
    }
  }
  freelocale(utf8);
  return chars;
}
