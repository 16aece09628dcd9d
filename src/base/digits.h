// The digits of the document: hexadecimal pairs, integers and fixed-point
// numbers, written without the formatter (digits.cc).
#ifndef TESSARYN_BASE_DIGITS_H_
#define TESSARYN_BASE_DIGITS_H_

#include <cstddef>
#include <cstring>

// The two lowercase hex digits of byte value b at 2 * b.
extern const char kHexDigits[513];

// Two lowercase hex digits per byte, from the table; dst needs 2 * n.
inline char* AppendHex(char* dst, const unsigned char* src, size_t n) {
  for (size_t i = 0; i < n; i++) memcpy(dst + 2 * i, kHexDigits + 2 * src[i], 2);
  return dst + 2 * n;
}

// printf's "%d"; dst needs 11 chars. Returns the end of the text.
char* AppendInt(char* dst, int v);

// printf's "%W.Df" (W = width, D = decimals, 0..2) of a float, byte for
// byte, without the formatter; dst needs 64 chars (width at most 63).
// Returns the end of the text.
char* AppendFixed(char* dst, float v, int width, int decimals);

#endif  // TESSARYN_BASE_DIGITS_H_
