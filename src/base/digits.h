// The digits of the document: hexadecimal pairs, integers and fixed-point
// numbers, written without the formatter (digits.cc).
#ifndef TESSARYN_BASE_DIGITS_H_
#define TESSARYN_BASE_DIGITS_H_

#include <cstddef>

// Two lowercase hex digits per byte, from a lookup table; dst needs 2 * n.
char* AppendHex(char* dst, const unsigned char* src, size_t n);

// printf's "%d"; dst needs 11 chars. Returns the end of the text.
char* AppendInt(char* dst, int v);

// printf's "%W.Df" (W = width, D = decimals, 0..2) of a float, byte for
// byte, without the formatter; dst needs 64 chars (width at most 63).
// Returns the end of the text.
char* AppendFixed(char* dst, float v, int width, int decimals);

#endif  // TESSARYN_BASE_DIGITS_H_
