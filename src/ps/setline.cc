// The kernels of the page pass: plain characters set many at a time, where
// no breaking rule can touch them. The reference setter (assemble.cc) is
// the definition; a kernel takes a character only where the reference
// would do nothing but store it, and gives every other back.
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/digits.h"
#include "base/settings.h"
#include "ps/ps.h"
#include "text/text.h"

SetBounds setbounds;
Glyph glyphs[1 << 16];
KernelLevel kernels = kVectorKernels;

void UseKernels(KernelLevel level) { kernels = level; }

namespace {

// The largest float l for which over(l) is false, over being monotonic
// (false up to some l, true from there on): -inf where over(-FLT_MAX).
template <typename Over>
float LastNotOver(Over over) {
  // The finite floats in order, by a whole number each; the last that
  // passes is found by halving.
  auto key = [](float x) {
    uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    return bits >> 31 ? -static_cast<int64_t>(bits & 0x7FFFFFFF) : static_cast<int64_t>(bits);
  };
  auto value = [](int64_t k) {
    const uint32_t bits = k < 0 ? static_cast<uint32_t>(-k) | 0x80000000u
                                : static_cast<uint32_t>(k);
    float x;
    memcpy(&x, &bits, sizeof x);
    return x;
  };
  int64_t lo = key(-FLT_MAX);
  int64_t hi = key(FLT_MAX);
  if (over(value(lo))) return -INFINITY;
  if (!over(value(hi))) return FLT_MAX;
  while (hi - lo > 1) {  // lo passes, hi does not
    const int64_t mid = lo + (hi - lo) / 2;
    (over(value(mid)) ? hi : lo) = mid;
  }
  return value(lo);
}

// The widest line l to which a character w wide still fits, as
// l + w > measure says in double. -inf where the figures are not finite.
float Fits(float w, double measure) {
  if (!std::isfinite(w) || !std::isfinite(measure)) return -INFINITY;
  return LastNotOver([&](float l) { return static_cast<double>(l) + w > measure; });
}

// The largest power of two that both widths are whole multiples of; 0
// when there is none (a width not above 0, or not finite).
double Grain(float a, float b) {
  double grain = 0;
  for (float v : {a, b}) {
    if (!(v > 0) || !std::isfinite(v)) return 0;
    int e;
    const double m = std::frexp(static_cast<double>(v), &e);  // v = m * 2^e
    uint32_t bits = static_cast<uint32_t>(std::ldexp(m, 24));  // whole
    e -= 24;
    while ((bits & 1) == 0) {
      bits >>= 1;
      e++;
    }
    const double g = std::ldexp(1.0, e);
    grain = grain == 0 || g < grain ? g : grain;
  }
  return grain;
}

constexpr int kBulk = 16;  // single bytes at a time

// Where count characters w wide may be set at once: every one fits as it
// would one by one, and every sum of the two widths is exact in float
// below `exact` (whole multiples of one grain, below 2^24 of it), so that
// l + count * w is what count additions give. -inf where sums never are.
float BulkFits(float w, int count, float fits, double exact) {
  if (!(w > 0) || !(exact > 0) || !std::isfinite(fits)) return -INFINITY;
  return LastNotOver([&](float l) {
    return static_cast<double>(l) + (count - 1) * static_cast<double>(w) > fits ||
           static_cast<double>(l) + count * static_cast<double>(w) >= exact;
  });
}

// Bytes the single-byte kernel takes: below 0x80, no newline.
inline bool IsPlainSingle(unsigned char c) { return c < 0x80 && c != '\n'; }

// The vector step: how many of the 16 bytes at p are plain single bytes,
// the digits of all 16 stored at out (32 chars). Scalar twin: the loop at
// the end of SetSingles.
#if defined(__SSE2__)
inline int HexSingles16(const unsigned char* p, char* out) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const unsigned stops = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))));
  // A digit is its nibble plus '0', plus 'a' - '0' - 10 more above 9.
  const __m128i nibble = _mm_set1_epi8(0x0F);
  auto digits = [](__m128i x) {
    const __m128i letter =
        _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
    return _mm_add_epi8(_mm_add_epi8(x, _mm_set1_epi8('0')), letter);
  };
  const __m128i hi = digits(_mm_and_si128(_mm_srli_epi16(v, 4), nibble));
  const __m128i lo = digits(_mm_and_si128(v, nibble));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(hi, lo));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(hi, lo));
  return __builtin_ctz(stops | 1u << kBulk);
}
#endif

// What goes between the digits of a character and those of the next where
// its font is f and the open string's is another: the close, f's selection
// and the open; and the piece of the string it opens.
struct alignas(32) Joint {
  char text[16];
  Piece piece;  // but for where its "<" is
  size_t len;
};
Joint joints[256];
constexpr size_t kJointMost = sizeof(Joint::text);

// The line's state while the kernels set it, in locals: stores through the
// text buffer could otherwise change any global.
struct Span {
  const unsigned char* p;
  char* buf;
  char* out;    // where the next digits go
  char* limit;  // the open string's room: digits up to here
  Piece* pc;    // where the next string's piece goes
  size_t font;  // the open string's font
  float width;
};

// Before a character of font f: where f is not the open string's, its
// string is closed and one of f opened. The joint and the piece are
// written either way and kept only then: in most texts whether a font
// changes is all but random, as neighbours come from different fonts,
// and a branch on it would be missed every other time.
inline void Join(Span& s, size_t f) {
  const Joint& j = joints[f];
  const size_t opens = 0 - static_cast<size_t>(f != s.font);  // all ones or none
  const size_t len = j.len;  // read before the stores, which may alias it
  memcpy(s.out, j.text, kJointMost);
  *s.pc = j.piece;
  s.pc->open = static_cast<uint32_t>(s.out - s.buf + len - 1);
  s.pc += opens & 1;
  s.out += opens & len;
  s.font = f;
}

// A run of plain single bytes from s.p, 16 at a time while all of them fit
// and their sums are exact; gives how many it took. The vector step's
// scalar twin is SetPlain's one byte at a time.
inline size_t SetSingles16(Span& s) {
  size_t taken = 0;
#if defined(__SSE2__)
  while (s.width <= setbounds.bulkfits && s.out + 2 * kBulk <= s.limit) {
    const int k = HexSingles16(s.p, s.out);
    s.out += 2 * k;
    s.width += static_cast<float>(k) * setbounds.sbwidth;  // exact: see BulkFits
    s.p += k;
    taken += static_cast<size_t>(k);
    if (k < kBulk) break;
  }
#else
  (void)s;
#endif
  return taken;
}

}  // namespace

void MakeSetBounds() {
  SetBounds& b = setbounds;
  const double measure = static_cast<double>(pcont.colw) - pcont.dbscale;
  b.dbwidth = pcont.dbscale;
  b.sbwidth = pcont.sbwidth;
  b.dbfits = Fits(b.dbwidth, measure);
  b.sbfits = Fits(b.sbwidth, measure);
  const double exact = ExactBelow(b.sbwidth, b.dbwidth);
  b.bulkfits = BulkFits(b.sbwidth, kBulk, b.sbfits, exact);
  b.anyfits = b.dbfits > b.sbfits ? b.dbfits : b.sbfits;
  for (int f = 0; f < 256; f++) {
    Joint& j = joints[f];
    memset(j.text, ' ', sizeof j.text);
    memcpy(j.text, ">s\n", 3);
    char* end = PutSelection(j.text + 3, f);
    *end++ = '<';
    j.len = static_cast<size_t>(end - j.text);
    j.piece = Piece{0, static_cast<int16_t>(f), static_cast<uint8_t>(j.len - 4), false};
  }
  // Only the pairs' keys are ever set, so that the others stay kNoGlyph
  // (0) from the start, and their pages of the table untouched.
  for (int i = 0; i < kCharCount; i++) {
    const unsigned char pair[2] = {static_cast<unsigned char>(0xA1 + i / 94),
                                   static_cast<unsigned char>(0xA1 + i % 94)};
    const int font = cchar[i].psfont;
    Glyph g{{'0', '0'}, kNoGlyph};
    if (font >= 1 && font < 256) {
      const char* hex = kHexDigits + 2 * cchar[i].code;
      g = Glyph{{hex[0], hex[1]}, static_cast<uint16_t>(font)};
    }
    glyphs[PairKey(pair)] = g;
  }
}

double ExactBelow(float a, float b) { return std::ldexp(Grain(a, b), 24); }

const unsigned char* SetPlain(const unsigned char* p) {
  PageLine& l = pline;
  if (l.npieces == 0) return p;
  const int font = l.pieces[l.npieces - 1].font;
  if (font < 0 || font > 255) return p;  // no joint of its own
  Span s{p, l.buf, l.buf + l.len, l.buf + l.room, l.pieces + l.npieces,
         static_cast<size_t>(font), l.linewidth};
  assert(font == tcont.psfont);
  // Every new string takes more than 8 chars: a joint and two digits.
  const size_t most = static_cast<size_t>(s.limit - s.out) / 8 + 1;
  if (static_cast<size_t>(l.piececap - l.npieces) < most) {
    GrowPieces(l.npieces + static_cast<int>(most));
    s.pc = l.pieces + l.npieces;
  }
  const SetBounds b = setbounds;
  const bool vector = kernels == kVectorKernels;
  long long singles = 0, pairs = 0;
  for (;;) {
    if (IsPlainSingle(*s.p)) {
      if (s.width > b.sbfits || s.out + kJointMost + 2 > s.limit) break;
      Join(s, 0);
      const size_t k = vector ? SetSingles16(s) : 0;
      singles += static_cast<long long>(k);
      if (k > 0) continue;
      memcpy(s.out, kHexDigits + 2 * *s.p, 2);
      s.width += b.sbwidth;
      s.p++;
      singles++;
    } else {
      const Glyph g = glyphs[PairKey(s.p)];
      if (g.font == kNoGlyph || s.width > b.dbfits || s.out + kJointMost + 2 > s.limit) break;
      Join(s, g.font);
      memcpy(s.out, g.hex, 2);
      s.width += b.dbwidth;
      s.p += 2;
      pairs++;
    }
    s.out += 2;
  }
  l.len = static_cast<size_t>(s.out - l.buf);
  l.npieces = static_cast<int>(s.pc - l.pieces);
  l.linewidth = s.width;
  l.sbchars += singles;
  l.dbchars += pairs;
  tcont.psfont = static_cast<int>(s.font);
  return s.p;
}
