// The input pass: the text is normalised into the intermediate file and
// every GB 2312 character is counted for the font section.
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
// The program asks for no more than SSE2; AVX2 is used where the processor
// turns out to have it, in the functions built for it alone, with BMI and
// POPCNT (which such processors have as well), so that a pair's bit is
// found and cleared in one instruction each, and a window's pairs counted.
#define TESSARYN_SCAN_WIDE 1
#include <immintrin.h>
#endif

#include "base/settings.h"
#include "text/text.h"

CCharInfo cchar[kCharCount];
FreqInfo ccfrq[kCharCount];

void FillCharTables() {
  for (int i = 0; i < kCharCount; i++) {
    cchar[i].psfont = -1;
    cchar[i].code = 0;
    ccfrq[i].index = static_cast<int16_t>(i);
    ccfrq[i].freq = 0;
  }
}

namespace {

// The text is read in blocks and classified 64 bytes at a time where it can
// be: most bytes are either plain (copied as they are) or whole GB 2312
// pairs (copied as they are and counted). Only TAB, CR, other bytes with
// bit 7 set and invalid pairs change on their way to the intermediate file.

// Input bytes read at a time: as many as the input stream's buffer holds
// (the run gives it 256 KiB), so that the C library reads each block
// straight into inbuf instead of copying it through that buffer.
constexpr size_t kBlock = 1 << 18;
// The first bytes of the text, which decide whether it looks like UTF-8.
constexpr size_t kHintBytes = 1 << 16;
constexpr int kMaxSteps = 32767;    // of a TAB (pcont.tabwidth)
// Decoded bytes kept before they are written: a block decodes to at most
// two bytes per input byte, plus its TABs, each of which finds room first.
constexpr size_t kOutRoom = 4 * kBlock + 2 * kMaxSteps;
constexpr size_t kMessageRoom = 1 << 16;
constexpr size_t kWindow = 64;  // bytes classified at a time
// Unchanged bytes, at least, written from the block rather than copied.
constexpr size_t kWriteInPlace = 1 << 16;

// The block, after the bytes carried over from the last one: a lead byte
// of GB 2312, or up to three bytes of a UTF-8 sequence.
unsigned char inbuf[3 + kBlock];
unsigned char outbuf[kOutRoom];
char msgbuf[kMessageRoom];
// Uses of each pair, by its two bytes read as one 16-bit number (a pair's
// key): no arithmetic between the bytes and the count, the most frequent
// step of the pass. Cut to 127 now and then (CutCounts).
uint32_t count[1 << 16];

// The key of the character with index i.
unsigned KeyOf(int i) {
  const unsigned char pair[2] = {static_cast<unsigned char>(0xA1 + i / 94),
                                 static_cast<unsigned char>(0xA1 + i % 94)};
  return PairKey(pair);
}

struct Scan {
  FILE* tempf;
  size_t outlen;   // decoded bytes in outbuf
  size_t msglen;   // message bytes in msgbuf
  size_t tabbytes; // bytes of one TAB's expansion
};

void FlushMessages(Scan& s) {
  if (s.msglen > 0) fwrite(msgbuf, 1, s.msglen, stderr);
  s.msglen = 0;
}

// A failure that ends the pass, thrown from deep in the decoding loops and
// caught by ScanInput alone, so that the loops need no failure paths. The
// messages read so far go out first: they came before it.
struct ScanFailure {
  std::string message;
};

// The first failed write stops the run: an endless input would otherwise
// go on failing for ever. The bytes go out with write: through stdio each
// block would first be copied into the stream's buffer, which nothing else
// writes to before the file is read back. A stream without a descriptor
// goes by stdio.
void Write(Scan& s, const unsigned char* bytes, size_t n) {
  const int fd = fileno(s.tempf);
  if (fd >= 0) {
    const size_t done = WriteDescriptor(fd, bytes, n);
    bytes += done;
    n -= done;
  }
  if (n > 0 && (fd >= 0 || fwrite_unlocked(bytes, 1, n, s.tempf) != n)) {
    FlushMessages(s);
    throw ScanFailure{"Cannot write temporary file " + tfilename +
                      ". Abort.\n"};
  }
}

void FlushOut(Scan& s) {
  Write(s, outbuf, s.outlen);
  s.outlen = 0;
}

const unsigned char kIdeographicSpace[2] = {0xA1, 0xA1};

void AddInvalid(Scan& s, unsigned char* o, int ca, int cb) {
  if (kMessageRoom - s.msglen <= kInvalidGBCodeMax) FlushMessages(s);
  s.msglen += FormatInvalidGBCode(msgbuf + s.msglen, ca, cb);
  count[PairKey(kIdeographicSpace)]++;
  o[0] = 0xA1;
  o[1] = 0xA1;
}

#if defined(__SSE2__)

// Masks of the sixteen bytes at p, byte k in bit k: the GB bytes
// (0xA1..0xFE), and the bytes that change as single bytes (TAB, CR, any
// other byte with bit 7 set).
inline void Classify16(const unsigned char* p, unsigned* gb, unsigned* change) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // v + 0x81 puts 0xA1..0xFE, and no other byte, above 0x21 as signed bytes.
  const __m128i g =
      _mm_cmpgt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x81))),
                     _mm_set1_epi8(0x21));
  // TAB and CR are the two bytes that are 0x0D with bit 2 set.
  const __m128i tabcr = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x04)),
                                       _mm_set1_epi8(0x0D));
  *gb = static_cast<unsigned>(_mm_movemask_epi8(g));
  // Bit 7 of the bytes that are no GB bytes, and the TABs and CRs.
  *change = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(g, v), tabcr)));
}

#else

inline void Classify16(const unsigned char* p, unsigned* gb, unsigned* change) {
  unsigned g = 0, x = 0;
  for (unsigned k = 0; k < 16; k++) {
    const unsigned c = p[k];
    if (IsGBByte(c)) {
      g |= 1u << k;
    } else if (c >= 0x80 || c == 0x09 || c == 0x0D) {
      x |= 1u << k;
    }
  }
  *gb = g;
  *change = x;
}

#endif

// The same for the bytes of a window, 16 at a time.
struct ClassifyBy16 {
  void operator()(const unsigned char* p, uint64_t* gb, uint64_t* change) const {
    uint64_t g = 0, x = 0;
    for (unsigned k = 0; k < kWindow; k += 16) {
      unsigned gk, xk;
      Classify16(p + k, &gk, &xk);
      g |= uint64_t{gk} << k;
      x |= uint64_t{xk} << k;
    }
    *gb = g;
    *change = x;
  }
};

#ifdef TESSARYN_SCAN_WIDE

// The same by the steps of Classify16, 32 bytes at a time: two steps a
// window instead of four.
struct ClassifyBy32 {
  __attribute__((target("avx2,bmi"))) void operator()(const unsigned char* p,
                                                  uint64_t* gb,
                                                  uint64_t* change) const {
    uint64_t g = 0, x = 0;
    for (unsigned k = 0; k < kWindow; k += 32) {
      const __m256i v =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
      const __m256i gv = _mm256_cmpgt_epi8(
          _mm256_add_epi8(v, _mm256_set1_epi8(static_cast<char>(0x81))),
          _mm256_set1_epi8(0x21));
      const __m256i tabcr = _mm256_cmpeq_epi8(
          _mm256_or_si256(v, _mm256_set1_epi8(0x04)), _mm256_set1_epi8(0x0D));
      const __m256i xv = _mm256_or_si256(_mm256_andnot_si256(gv, v), tabcr);
      g |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(gv))} << k;
      x |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(xv))} << k;
    }
    *gb = g;
    *change = x;
  }
};

#endif

inline void CountPair(const unsigned char* p) { count[PairKey(p)]++; }

// Counts the pairs whose leads are the bits of pairs, bit k the byte at
// p + k, one bit at a time. (Counting whole runs of pairs by straight code
// entered at the run's length takes fewer instructions, but its jumps
// miss often enough to take more time.)
inline void CountPairs(const unsigned char* p, uint64_t pairs) {
  uint32_t* c = count;
  // The table's address stays in a register: left alone, the compiler
  // works it out again for every pair.
  __asm__("" : "+r"(c));
  for (; pairs != 0; pairs &= pairs - 1) {
    c[PairKey(p + static_cast<size_t>(__builtin_ctzll(pairs)))]++;
  }
}

// Counts the pairs of a window one bit at a time, as a step of DecodeWith.
struct CountByBits {
  void operator()(const unsigned char* p, uint64_t pairs) const {
    CountPairs(p, pairs);
  }
};

#ifdef TESSARYN_SCAN_WIDE

// Counts the pairs of a window in straight code, one count for each two
// bytes whatever the window holds: no loop whose end is hard to foresee,
// and fewer instructions than a bit at a time once a window has more than
// ten pairs or so, as most mixed windows of verse do. Two bytes at 2i and
// 2i + 1 hold at most one lead, since two leads are never next to each
// other: slot i takes the key at the lead, or, with none, a key of its own
// that is no pair's (its first byte is i; nothing reads its count), so
// that empty slots neither count a pair nor wait for each other's counts.
// Windows with few pairs still go a bit at a time, as prose has many: the
// slots cost them more than the loop's missed end. (Thresholds of 8 to 14
// timed alike, and clearly ahead of none.)
struct CountBySlots {
  __attribute__((target("avx2,bmi,popcnt"))) void operator()(
      const unsigned char* p, uint64_t pairs) const {
    if (__builtin_popcountll(pairs) <= 10) {
      CountPairs(p, pairs);
      return;
    }
    // Each byte of slot i: byte i / 4 of pairs, which holds bits 2i and
    // 2i + 1; tested against the bit of a lead at 2i + 1, and of either.
    const __m256i m = _mm256_set1_epi64x(static_cast<long long>(pairs));
    const __m256i byte_of_slot =
        _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                         2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i odd_bit =
        _mm256_set1_epi64x(static_cast<long long>(0x8080202008080202));
    const __m256i either_bit =
        _mm256_set1_epi64x(static_cast<long long>(0xC0C030300C0C0303));
    const __m256i slot =
        _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    alignas(32) uint16_t keys[kWindow / 2];
    for (unsigned h = 0; h < 2; h++) {
      const __m256i bits = _mm256_shuffle_epi8(
          m, _mm256_add_epi8(byte_of_slot,
                             _mm256_set1_epi8(static_cast<char>(4 * h))));
      const __m256i odd =
          _mm256_cmpeq_epi8(_mm256_and_si256(bits, odd_bit), odd_bit);
      const __m256i none = _mm256_cmpeq_epi8(
          _mm256_and_si256(bits, either_bit), _mm256_setzero_si256());
      const __m256i at_even =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * h));
      const __m256i at_odd =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * h + 1));
      const __m256i own = _mm256_add_epi16(
          slot, _mm256_set1_epi16(static_cast<short>(16 * h)));
      const __m256i k = _mm256_blendv_epi8(
          _mm256_blendv_epi8(at_even, at_odd, odd), own, none);
      _mm256_store_si256(reinterpret_cast<__m256i*>(keys + 16 * h), k);
    }
    uint32_t* c = count;
    __asm__("" : "+r"(c));
    // The keys are read back from memory: left alone, the compiler takes
    // each out of its register in two steps (vpextrw), which was slower.
    __asm__("" : "+m"(keys));
#pragma GCC unroll 32
    for (size_t i = 0; i < kWindow / 2; i++) c[keys[i]]++;
  }
};

#endif

// Counts the pairs of a window of GB bytes only, in straight code.
inline void CountWindow(const unsigned char* p) {
#pragma GCC unroll 32
  for (size_t k = 0; k < kWindow; k += 2) CountPair(p + k);
}

// Decodes in[0..n) into outbuf; gives the bytes left undecoded at the end
// (a lead byte whose second byte is still to be read), 0 or 1. With last,
// nothing is left: a lead byte at the end is an invalid code. Built into
// each caller, which decides how the windows are classified and how the
// pairs of a mixed window are counted.
template <typename ClassifyWindow, typename CountLeads>
__attribute__((always_inline)) inline size_t DecodeWith(
    ClassifyWindow classify, CountLeads count_pairs, Scan& s,
    const unsigned char* in, size_t n, bool last) {
  const unsigned char* p = in;
  const unsigned char* const end = in + n;
  const unsigned char* copied = in;  // bytes before it are in outbuf
  unsigned char* o = outbuf + s.outlen;
  // Copies the bytes from copied to at, which go out unchanged. A long
  // stretch goes out from where it is instead, after what outbuf holds:
  // one more write costs less than copying it.
  auto take = [&](const unsigned char* at) {
    const size_t k = static_cast<size_t>(at - copied);
    if (k >= kWriteInPlace) {
      s.outlen = static_cast<size_t>(o - outbuf);
      FlushOut(s);
      Write(s, copied, k);
      o = outbuf;
      return;
    }
    memcpy(o, copied, k);
    o += k;
  };
  // A byte c that changes, at q: TAB, CR or a single byte with bit 7 set.
  auto change = [&](const unsigned char* q, unsigned c) {
    take(q);
    copied = q + 1;
    const unsigned lo = c & 0x7F;
    if (lo == 0x09) {
      s.outlen = static_cast<size_t>(o - outbuf);
      // Room for this TAB and for all that is left of the block.
      if (kOutRoom - s.outlen < s.tabbytes + 2 * kBlock + 2) FlushOut(s);
      o = outbuf + s.outlen;
      memset(o, ' ', s.tabbytes);
      o += s.tabbytes;
    } else if (lo != 0x0D) {
      *o++ = static_cast<unsigned char>(lo);
    }
  };
  // A lead byte at q and a second byte cb (-1: the end) that is none.
  auto invalid = [&](const unsigned char* q, int cb) {
    take(q);
    copied = q + (cb < 0 ? 1 : 2);
    AddInvalid(s, o, q[0], cb);
    o += 2;
  };

  // A window at a time, each starting where a character does; one byte
  // past the window is there to end a pair begun at its end. Bit k of a
  // mask stands for byte k of the window.
  constexpr uint64_t kAll = ~uint64_t{0}, kEven = kAll / 3, kOdd = ~kEven;
  while (static_cast<size_t>(end - p) > kWindow) {
    uint64_t g, x;
    classify(p, &g, &x);
    if ((g | x) == 0) {  // ASCII
      p += kWindow;
      continue;
    }
    if (g == kAll) {  // Chinese
      CountWindow(p);
      p += kWindow;
      continue;
    }
    // The leads of the pairs: a run of GB bytes starts a character, and
    // its leads lie at even distances from its start. Adding a one at the
    // start of each run that starts at an odd place clears that run.
    // (A run's carry past the last bit is of no account.)
    const uint64_t odd_starts = g & ~(g << 1) & kOdd;
    const uint64_t even_runs = (g + odd_starts) & g;
    // The even bits of those runs and the odd bits of the others.
    const uint64_t leads = g & (even_runs ^ kOdd);
    // The bytes after GB bytes, up to the one past the window: a lead at
    // the end of the window pairs with that one.
    const uint64_t last_lead = leads >> (kWindow - 1);
    const uint64_t before_gb =
        g >> 1 | uint64_t{IsGBByte(p[kWindow])} << (kWindow - 1);
    const uint64_t pairs = leads & before_gb;
    // Leads whose second byte is no GB byte: the pair is invalid and the
    // byte after the lead is lost, whatever it is.
    const uint64_t bad = leads & ~before_gb;
    count_pairs(p, pairs);
    const size_t next = kWindow + last_lead;
    // What goes out differently, in order.
    for (uint64_t events = (x & ~(bad << 1)) | bad; events != 0;
         events &= events - 1) {
      const unsigned k = static_cast<unsigned>(__builtin_ctzll(events));
      if (bad >> k & 1) {
        invalid(p + k, p[k + 1]);
      } else {
        change(p + k, p[k]);
      }
    }
    p += next;
  }

  // The last few bytes, one character at a time.
  while (p < end) {
    const unsigned c = *p;
    if (c < 0x80 && c != 0x09 && c != 0x0D) {
      p++;
    } else if (!IsGBByte(c)) {
      change(p, c);
      p++;
    } else if (p + 1 < end) {
      if (IsGBByte(p[1])) {
        CountPair(p);
      } else {
        invalid(p, p[1]);
      }
      p += 2;
    } else if (last) {
      invalid(p, -1);
      p++;
    } else {
      break;
    }
  }
  if (copied == in && s.outlen == 0) {
    // Nothing changed: the block goes out as it came in.
    Write(s, in, static_cast<size_t>(p - in));
  } else {
    take(p);
    s.outlen = static_cast<size_t>(o - outbuf);
  }
  return static_cast<size_t>(end - p);
}

// Whether the pass may classify 32 bytes at a time, and whether it does:
// set when it starts, from the processor.
bool wide_allowed = true;
bool wide = false;

#ifdef TESSARYN_SCAN_WIDE
// Aligned to 64 bytes, so that its loops lie the same way wherever this
// file's code ends up: how fast they are was seen to change by a tenth
// with that alone.
__attribute__((target("avx2,bmi,popcnt"), aligned(64))) size_t DecodeBy32(
    Scan& s, const unsigned char* in, size_t n, bool last) {
  return DecodeWith(ClassifyBy32{}, CountBySlots{}, s, in, n, last);
}
#endif

size_t DecodeBlock(Scan& s, const unsigned char* in, size_t n, bool last) {
#ifdef TESSARYN_SCAN_WIDE
  if (wide) return DecodeBy32(s, in, n, last);
#endif
  return DecodeWith(ClassifyBy16{}, CountByBits{}, s, in, n, last);
}

bool WideAvailable() {
#ifdef TESSARYN_SCAN_WIDE
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

// Blocks decoded between two cuts of the counts to 127: a block adds at
// most kBlock / 2 + 5 uses to a count, so that 32 bits hold them.
constexpr unsigned kBlocksPerCut = 1u << 14;
static_assert(uint64_t{kBlocksPerCut} * (kBlock / 2 + 5) < uint64_t{1} << 32,
              "a count of uses could pass 32 bits");
unsigned blocks_uncut;

// After each block.
void CutCounts() {
  if (++blocks_uncut < kBlocksPerCut) return;
  blocks_uncut = 0;
  for (int i = 0; i < kCharCount; i++) {
    uint32_t& c = count[KeyOf(i)];
    c = std::min<uint32_t>(c, 127);
  }
}

// The first n bytes of the text are in inbuf already.
void ScanGB(FILE* fin, Scan& s, size_t n) {
  size_t carry = 0;  // a lead byte kept back, at inbuf[0]
  bool last = n < kBlock;
  for (;;) {
    if (n == 0) break;
    carry = DecodeBlock(s, inbuf, n, last);
    if (carry > 0) inbuf[0] = inbuf[n - 1];
    if (s.outlen >= 2 * kBlock) FlushOut(s);
    CutCounts();
    if (last) break;
    const size_t got = fread_unlocked(inbuf + carry, 1, kBlock, fin);
    // Short only at the end of the stream or at a read error; either ends
    // the text, as for the character reader.
    last = got < kBlock;
    n = carry + got;
  }
}

// --- UTF-8 input -----------------------------------------------------------
// The text is checked as UTF-8 here and converted by the C library's
// GB18030 converter a block at a time; what comes out as ASCII or as a
// GB 2312 pair goes on as GB 2312 text would, everything else as a
// hollow box, and the pass says which characters went so.

enum SeqKind { kValidSeq, kMalformedSeq, kCutSeq };

// The UTF-8 sequence at p, of the avail bytes there: valid (len its length,
// cp its code point), malformed (len the bytes that begin it and so far
// fit, at least 1: one box stands for them) or cut short by the end of the
// bytes (len all of them).
SeqKind ReadSeq(const unsigned char* p, size_t avail, size_t* len,
                uint32_t* cp) {
  const unsigned c = p[0];
  if (c < 0x80) {
    *len = 1;
    *cp = c;
    return kValidSeq;
  }
  size_t need;
  unsigned lo = 0x80, hi = 0xBF;  // range of the next byte
  uint32_t v;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    v = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    v = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;  // no overlong form
    if (c == 0xED) hi = 0x9F;  // no surrogate
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    v = c & 0x07;
    if (c == 0xF0) lo = 0x90;  // no overlong form
    if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    *len = 1;
    return kMalformedSeq;
  }
  for (size_t k = 1; k <= need; k++) {
    if (k == avail) {
      *len = k;
      return kCutSeq;
    }
    const unsigned d = p[k];
    if (d < lo || d > hi) {
      *len = k;
      return kMalformedSeq;
    }
    lo = 0x80;
    hi = 0xBF;
    v = v << 6 | (d & 0x3F);
  }
  *len = need + 1;
  *cp = v;
  return kValidSeq;
}

constexpr size_t kMaxBoxLines = 100;
constexpr uint32_t kCodePoints = 0x110000;

struct Utf8 {
  iconv_t to18030;
  iconv_t to2312;
  bool defined[kCharCount];   // a character of GB 2312, by index
  uint8_t told[kCodePoints / 8];  // code points reported, one bit each
  long line;                  // of the byte being read, from 1
  long malformed_line;        // last line reported malformed, 0 none
  size_t boxlines;            // lines reported
  long more;                  // boxes not reported, after the last line
};

// Which of the 94 x 94 positions GB 2312 defines, as the C library's
// converter knows them.
void FillDefined(Utf8& u) {
  iconv_t from2312 = iconv_open("UTF-8", "GB2312");
  for (int i = 0; i < kCharCount; i++) {
    char in[2] = {static_cast<char>(0xA1 + i / 94),
                  static_cast<char>(0xA1 + i % 94)};
    char out[8];
    char* ip = in;
    char* op = out;
    size_t il = 2, ol = sizeof out;
    u.defined[i] = from2312 != reinterpret_cast<iconv_t>(-1) &&
                   iconv(from2312, &ip, &il, &op, &ol) != static_cast<size_t>(-1) &&
                   il == 0;
  }
  if (from2312 != reinterpret_cast<iconv_t>(-1)) iconv_close(from2312);
}

void AddMessage(Scan& s, const char* text, size_t n) {
  if (kMessageRoom - s.msglen < n) FlushMessages(s);
  memcpy(msgbuf + s.msglen, text, n);
  s.msglen += n;
}

// A box for a character that GB 2312 lacks (cp, its UTF-8 bytes seq) or
// for a malformed sequence (seq null); appends the box to gb.
unsigned char* PutBox(Scan& s, Utf8& u, unsigned char* gb, uint32_t cp,
                      const unsigned char* seq, size_t len) {
  gb[0] = 0xA1;  // □
  gb[1] = 0xF5;
  if (u.boxlines == kMaxBoxLines) {  // only counted from here on
    u.more++;
    return gb + 2;
  }
  const bool seen = seq == nullptr ? u.malformed_line == u.line
                                   : (u.told[cp >> 3] >> (cp & 7)) & 1;
  if (seen) return gb + 2;
  char line[128];
  int n;
  if (seq == nullptr) {
    u.malformed_line = u.line;
    n = snprintf(line, sizeof line,
                 "Malformed UTF-8 at line %ld: printed as \u25a1.\n", u.line);
  } else {
    u.told[cp >> 3] = static_cast<uint8_t>(u.told[cp >> 3] | 1u << (cp & 7));
    n = snprintf(line, sizeof line,
                 "U+%04X %.*s at line %ld is not in GB 2312: printed as "
                 "\u25a1.\n",
                 static_cast<unsigned>(cp), static_cast<int>(len),
                 reinterpret_cast<const char*>(seq), u.line);
  }
  AddMessage(s, line, static_cast<size_t>(n));
  u.boxlines++;
  return gb + 2;
}

// The GB 2312 pair of a character that GB18030 gives none for, through
// the GB2312 converter (whose table differs at A1A4 and A1AA); false when
// it has none.
bool PairFrom2312(Utf8& u, const unsigned char* seq, size_t len,
                  unsigned char* pair) {
  char* ip = const_cast<char*>(reinterpret_cast<const char*>(seq));
  size_t il = len;
  char out[4];
  char* op = out;
  size_t ol = sizeof out;
  iconv(u.to2312, nullptr, nullptr, nullptr, nullptr);
  if (iconv(u.to2312, &ip, &il, &op, &ol) == static_cast<size_t>(-1) ||
      il != 0 || op - out != 2 || !IsGBByte(static_cast<unsigned char>(out[0])) ||
      !IsGBByte(static_cast<unsigned char>(out[1]))) {
    return false;
  }
  pair[0] = static_cast<unsigned char>(out[0]);
  pair[1] = static_cast<unsigned char>(out[1]);
  return true;
}

// Room for the GB18030 form of a block: at most 4 bytes a character.
unsigned char convbuf[4 * (kBlock + 4)];
// UTF-8 text is converted a slice of this many bytes (and the rest of a
// character) at a time: its GB 2312 text, at most two bytes for each of
// its bytes, then decodes like a block of GB 2312 text.
constexpr size_t kSlice = kBlock / 2;
unsigned char gbbuf[2 * (kSlice + 3)];

// Converts the valid UTF-8 text in[0..n) onto gb; gives the end of gb.
unsigned char* ConvertValid(Scan& s, Utf8& u, const unsigned char* in,
                            size_t n, unsigned char* gb) {
  const unsigned char* const end = in + n;
  while (in < end) {
    char* ip = const_cast<char*>(reinterpret_cast<const char*>(in));
    size_t il = static_cast<size_t>(end - in);
    char* op = reinterpret_cast<char*>(convbuf);
    size_t ol = sizeof convbuf;
    const size_t r = iconv(u.to18030, &ip, &il, &op, &ol);
    const unsigned char* const stop = reinterpret_cast<const unsigned char*>(ip);
    // The input and the converted text character by character, side by
    // side, up to where the converter stopped.
    const unsigned char* o = convbuf;
    while (in < stop) {
      const unsigned c = *in;
      if (c < 0x80) {
        u.line += c == '\n';
        *gb++ = static_cast<unsigned char>(c);
        in++;
        o++;
        continue;
      }
      // The text is valid: its lead byte tells the length.
      const size_t len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      const size_t olen = (o[1] >= 0x30 && o[1] <= 0x39) ? 4 : 2;
      if (olen == 2 && IsGBByte(o[0]) && IsGBByte(o[1]) &&
          u.defined[(o[0] - 0xA1) * 94 + (o[1] - 0xA1)]) {
        gb[0] = o[0];
        gb[1] = o[1];
        gb += 2;
      } else if (PairFrom2312(u, in, len, gb)) {
        gb += 2;
      } else {
        size_t n;
        uint32_t cp;
        ReadSeq(in, len, &n, &cp);
        gb = PutBox(s, u, gb, cp, in, len);
      }
      in += len;
      o += olen;
    }
    if (r != static_cast<size_t>(-1) || in == end) break;
    // A character the converter refuses: GB 2312 has none for it either.
    size_t len;
    uint32_t cp;
    ReadSeq(in, static_cast<size_t>(end - in), &len, &cp);
    gb = PutBox(s, u, gb, cp, in, len);
    in += len;
  }
  return gb;
}

void ScanUTF8(FILE* fin, Scan& s, size_t n) {
  static Utf8 u;
  u.to18030 = iconv_open("GB18030", "UTF-8");
  u.to2312 = iconv_open("GB2312", "UTF-8");
  if (u.to18030 == reinterpret_cast<iconv_t>(-1) ||
      u.to2312 == reinterpret_cast<iconv_t>(-1)) {
    FlushMessages(s);
    throw ScanFailure{"Cannot convert UTF-8 to GB 2312. Abort.\n"};
  }
  FillDefined(u);
  memset(u.told, 0, sizeof u.told);
  u.line = 1;
  u.malformed_line = 0;
  u.boxlines = 0;
  u.more = 0;

  size_t from = 0;  // a byte-order mark at the start is no text
  if (n >= 3 && inbuf[0] == 0xEF && inbuf[1] == 0xBB && inbuf[2] == 0xBF) {
    from = 3;
  }
  bool last = n < kBlock;
  for (;;) {
    const unsigned char* p = inbuf + from;
    const unsigned char* const end = inbuf + n;
    size_t carry = 0;
    while (p < end && carry == 0) {
      const unsigned char* const slice =
          p + std::min(static_cast<size_t>(end - p), kSlice);
      unsigned char* gb = gbbuf;
      while (p < slice) {
        // The valid text from p, to the end of the slice or a little past.
        const unsigned char* q = p;
        size_t len = 0;
        uint32_t cp = 0;
        SeqKind kind = kValidSeq;
        while (q < slice) {
          if (*q < 0x80) {  // most of it, where it is not Chinese
            q++;
            continue;
          }
          kind = ReadSeq(q, static_cast<size_t>(end - q), &len, &cp);
          if (kind != kValidSeq) break;
          q += len;
        }
        gb = ConvertValid(s, u, p, static_cast<size_t>(q - p), gb);
        p = q;
        if (p >= slice) break;
        if (kind == kCutSeq && !last) {  // the rest comes with the next block
          carry = static_cast<size_t>(end - p);
          break;
        }
        gb = PutBox(s, u, gb, 0, nullptr, len);
        p += len;
      }
      DecodeBlock(s, gbbuf, static_cast<size_t>(gb - gbbuf), true);
      if (s.outlen >= 2 * kBlock) FlushOut(s);
      CutCounts();
    }
    if (last) break;
    memmove(inbuf, inbuf + n - carry, carry);
    const size_t got = fread_unlocked(inbuf + carry, 1, kBlock, fin);
    last = got < kBlock;
    n = carry + got;
    from = 0;
  }
  if (u.more > 0) {
    char line[64];
    const int k = snprintf(line, sizeof line,
                           "%ld more characters were printed as \u25a1.\n",
                           u.more);
    AddMessage(s, line, static_cast<size_t>(k));
  }
  iconv_close(u.to18030);
  iconv_close(u.to2312);
}

// Whether the first kHintBytes of the first block, n bytes, look like
// UTF-8: enough sequences of several bytes, and none malformed but one cut
// by the end of those bytes when the text goes on.
bool LooksLikeUTF8(size_t n) {
  constexpr int kEnough = 8;
  const bool full = n >= kHintBytes;
  n = std::min(n, kHintBytes);
  int several = 0;
  for (size_t i = 0; i < n;) {
    size_t len;
    uint32_t cp;
    const SeqKind kind = ReadSeq(inbuf + i, n - i, &len, &cp);
    if (kind == kMalformedSeq) return false;
    if (kind == kCutSeq) return full && several >= kEnough;
    several += len > 1;
    i += len;
  }
  return several >= kEnough;
}

}  // namespace

bool utf8in = false;

bool AllowWideScan(bool allow) {
  wide_allowed = allow;
  return allow && WideAvailable();
}

bool ScanInput(FILE* fin, FILE* tempf, std::string* err) {
  // The first block is read first: it decides the hint.
  const size_t n = fread_unlocked(inbuf, 1, kBlock, fin);
  if (!utf8in && LooksLikeUTF8(n)) {
    fputs("The input looks like UTF-8: use -e utf-8.\n", stderr);
  }
  fputs("Scanning Input ...", stderr);
  const int steps = std::clamp(pcont.tabwidth, 0, kMaxSteps);
  Scan s{tempf, 0, 0, 2 * static_cast<size_t>(steps)};
  // Only the keys of pairs are ever counted.
  for (int i = 0; i < kCharCount; i++) count[KeyOf(i)] = 0;
  blocks_uncut = 0;
  wide = wide_allowed && WideAvailable();
  try {
    if (utf8in) {
      ScanUTF8(fin, s, n);
    } else {
      ScanGB(fin, s, n);
    }
    FlushOut(s);
  } catch (const ScanFailure& f) {
    *err = f.message;
    return false;
  }
  FlushMessages(s);
  for (int i = 0; i < kCharCount; i++) {
    const int64_t uses = ccfrq[i].freq + static_cast<int64_t>(count[KeyOf(i)]);
    ccfrq[i].freq = static_cast<int8_t>(std::min<int64_t>(uses, 127));
  }
  fputs(" Done.\n", stderr);
  return true;
}

size_t WriteDescriptor(int fd, const void* bytes, size_t n) {
  const char* p = static_cast<const char*>(bytes);
  size_t done = 0;
  while (done < n) {
    const ssize_t k = write(fd, p + done, n - done);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    done += static_cast<size_t>(k);
  }
  return done;
}
