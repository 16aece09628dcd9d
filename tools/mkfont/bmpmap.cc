#include <locale.h>
#include <wctype.h>

#include "mkfont.h"

std::vector<char32_t> PrintableBmp() {
  std::vector<char32_t> chars;
  // The C.UTF-8 locale of glibc classes by Unicode: controls (Cc), line and
  // paragraph separators, surrogates, noncharacters and unassigned code
  // points are not printable.
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return chars;
  for (char32_t ch = 0; ch < kBmpRecordCount; ++ch) {
    if (iswprint_l(static_cast<wint_t>(ch), utf8)) chars.push_back(ch);
  }
  freelocale(utf8);
  return chars;
}
