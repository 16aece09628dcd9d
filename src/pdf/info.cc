// The texts of /Info: the date and the strings.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "base/settings.h"
#include "pdf/pdf.h"

namespace {

// A date has four digits for the year.
bool FourDigitYear(const struct tm& tmv) {
  return tmv.tm_year >= -1900 && tmv.tm_year <= 9999 - 1900;
}

// Next code point of the UTF-8 text at *p (before end); U+FFFD for a byte
// that starts no valid sequence (overlong forms and surrogates included).
uint32_t NextCodePoint(const unsigned char** p, const unsigned char* end) {
  const unsigned char* s = *p;
  const unsigned char b = *s;
  int len = b < 0x80 ? 1 : b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3
          : b >= 0xF0 && b < 0xF5 ? 4 : 0;
  uint32_t cp = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
  bool ok = len > 0 && end - s >= len;
  for (int i = 1; ok && i < len; i++) {
    ok = (s[i] & 0xC0) == 0x80;
    cp = cp << 6 | (s[i] & 0x3F);
  }
  if (ok && len == 3) ok = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
  if (ok && len == 4) ok = cp >= 0x10000 && cp <= 0x10FFFF;
  if (!ok) {
    *p = s + 1;
    return 0xFFFD;
  }
  *p = s + len;
  return cp;
}

char* PutUnit(char* o, uint32_t u) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) *o++ = kHex[(u >> shift) & 15];
  return o;
}

}  // namespace

void PdfDate(char* buf) {
  struct tm tmv;
  bool utc;
  if (!CreationTime(&tmv, &utc) || !FourDigitYear(tmv)) {
    strcpy(buf, "D:19700101000000Z");
    return;
  }
  if (utc) {
    strftime(buf, 32, "D:%Y%m%d%H%M%SZ", &tmv);
    return;
  }
  size_t n = strftime(buf, 32, "D:%Y%m%d%H%M%S", &tmv);
  long off = tmv.tm_gmtoff / 60;
  const char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  snprintf(buf + n, 32 - n, "%c%02ld'%02ld'", sign, off / 60 % 100, off % 60);
}

void PdfTextString(const char* s, char** out, size_t* n) {
  const size_t len = strlen(s);
  bool plain = true;
  for (size_t i = 0; i < len; i++) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b > 0x7E) plain = false;
  }
  // Literal: each byte escaped at most; hex: the mark and eight digits per
  // code point at most (a surrogate pair).
  char* o = static_cast<char*>(malloc(plain ? 2 * len + 2 : 8 * len + 6));
  if (o == nullptr) throw std::bad_alloc();
  *out = o;
  if (plain) {
    *o++ = '(';
    for (size_t i = 0; i < len; i++) {
      if (s[i] == '(' || s[i] == ')' || s[i] == '\\') *o++ = '\\';
      *o++ = s[i];
    }
    *o++ = ')';
  } else {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    const unsigned char* end = p + len;
    *o++ = '<';
    o = PutUnit(o, 0xFEFF);
    while (p < end) {
      uint32_t cp = NextCodePoint(&p, end);
      if (cp >= 0x10000) {
        cp -= 0x10000;
        o = PutUnit(o, 0xD800 | cp >> 10);
        cp = 0xDC00 | (cp & 0x3FF);
      }
      o = PutUnit(o, cp);
    }
    *o++ = '>';
  }
  *n = static_cast<size_t>(o - *out);
}
