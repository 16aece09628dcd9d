// The input pass: the text is normalised into the intermediate file and
// every GB 2312 character is counted for the font section.
//
// The text is read in blocks. DecodeScalar holds the rule, one character at
// a time. With the kernel on (the default), DecodeWindows takes a block
// first, 64 bytes at a time from where a character starts: ClassifyWindow
// (by SSE2, or by its scalar twin) marks the GB bytes and the single bytes
// that change, a window of plain bytes or of whole pairs passes at once,
// and in a mixed window the pairs and the changes are found from the two
// masks. The rest of the block, fewer bytes than a window and the one
// after it, goes by DecodeScalar. UTF-8 and GB 18030 text go by their own
// decoder, through the table of what each character prints as.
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
#endif

#include "base/settings.h"
#include "text/text.h"

CCharInfo cchar[kGlyphCount];
FreqInfo ccfrq[kGlyphCount];

int glyphcount = kCharCount;

namespace {

void Fill(int first, int end) {
  for (int i = first; i < end; i++) {
    cchar[i].psfont = -1;
    cchar[i].code = 0;
    ccfrq[i].index = i;
    ccfrq[i].freq = 0;
  }
}

}  // namespace

unsigned char readblock[kReadBlock + kReadPad];

void FillCharTables() {
  Fill(0, glyphcount);  // with the companion part, where the last text used it
  glyphcount = kCharCount;
}

void FillCompanionTables() {
  Fill(kCharCount, kGlyphCount);
  glyphcount = kGlyphCount;
}

namespace {

// Input bytes read at a time: as many as the input stream's buffer holds
// (the run gives it 256 KiB), so that the C library reads each block
// straight into inbuf instead of copying it through that buffer.
constexpr size_t kBlock = kReadBlock;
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
unsigned char* const inbuf = readblock;
static_assert(3 + kBlock <= sizeof readblock, "the carry and a block");
unsigned char outbuf[kOutRoom];
char msgbuf[kMessageRoom];
// Uses of each pair, by its key (PairKey), so that counting takes no
// arithmetic. Cut to 127 every kBlocksPerCut blocks (AfterBlock).
uint32_t count[1 << 16];
// Uses of each companion character by code point, cut with count.
uint32_t compcount[1 << 16];

// The key of the character with index i.
unsigned KeyOf(int i) {
  const unsigned char pair[2] = {static_cast<unsigned char>(0xA1 + i / 94),
                                 static_cast<unsigned char>(0xA1 + i % 94)};
  return PairKey(pair);
}

inline void CountPair(const unsigned char* p) { count[PairKey(p)]++; }

// How blocks are decoded (UseScanKernel).
ScanKernel kernel = ScanKernel::kVector;

struct Scan {
  FILE* tempf;
  size_t tabbytes;              // bytes of one TAB's expansion
  size_t msglen;                // message bytes in msgbuf
  unsigned char* out;           // end of the decoded bytes in outbuf
  const unsigned char* copied;  // input before it is in outbuf or written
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
  Write(s, outbuf, static_cast<size_t>(s.out - outbuf));
  s.out = outbuf;
}

// The unchanged input from s.copied to at goes out: copied after outbuf's
// bytes, or, from kWriteInPlace bytes on, written from where it lies.
void Take(Scan& s, const unsigned char* at) {
  const size_t k = static_cast<size_t>(at - s.copied);
  if (k >= kWriteInPlace) {
    FlushOut(s);
    Write(s, s.copied, k);
  } else {
    memcpy(s.out, s.copied, k);
    s.out += k;
  }
  s.copied = at;
}

// The single byte at q changes: TAB (0x09, 0x89) becomes tabbytes blanks,
// CR (0x0D, 0x8D) goes, any other byte loses bit 7.
void Change(Scan& s, const unsigned char* q) {
  Take(s, q);
  s.copied = q + 1;
  const unsigned lo = *q & 0x7Fu;
  if (lo == '\t') {
    // Room for this TAB and for all that is left of the block: at most
    // two bytes for each of its bytes and of those carried into it.
    const size_t used = static_cast<size_t>(s.out - outbuf);
    if (kOutRoom - used < s.tabbytes + 2 * (kBlock + 3)) FlushOut(s);
    memset(s.out, ' ', s.tabbytes);
    s.out += s.tabbytes;
  } else if (lo != '\r') {
    *s.out++ = static_cast<unsigned char>(lo);
  }
}

// The lead byte at q is followed by cb, no GB byte (-1: the text ends): the
// pair is invalid and prints as the ideographic space; cb is lost with it.
void Invalid(Scan& s, const unsigned char* q, int cb) {
  Take(s, q);
  s.copied = q + (cb < 0 ? 1 : 2);
  if (kMessageRoom - s.msglen <= kInvalidGBCodeMax) FlushMessages(s);
  s.msglen += FormatInvalidGBCode(msgbuf + s.msglen, q[0], cb);
  static const unsigned char kIdeographicSpace[2] = {0xA1, 0xA1};
  CountPair(kIdeographicSpace);
  s.out[0] = 0xA1;
  s.out[1] = 0xA1;
  s.out += 2;
}

// The rule, from p (where a character starts) to end: a GB byte and the
// GB byte after it are a pair, counted and kept; a GB byte followed by any
// other byte, or by the end with last, is invalid; every other byte is a
// single byte, kept unless it changes. Gives where it stopped: end, or a
// lead byte at end - 1 whose second byte is still to be read.
const unsigned char* DecodeScalar(Scan& s, const unsigned char* p,
                                  const unsigned char* end, bool last) {
  while (p < end) {
    const unsigned c = *p;
    if (!IsGBByte(c)) {
      if (c >= 0x80 || c == '\t' || c == '\r') Change(s, p);
      p++;
    } else if (end - p >= 2) {
      if (IsGBByte(p[1])) {
        CountPair(p);
      } else {
        Invalid(s, p, p[1]);
      }
      p += 2;
    } else if (last) {
      Invalid(s, p, -1);
      p++;
    } else {
      break;
    }
  }
  return p;
}

// The masks of the kWindow bytes at p, bit k for byte p[k]: the GB bytes,
// and the single bytes that change (TAB, CR, the other bytes with bit 7
// set). ClassifyScalar holds the rule; ClassifySse2 is its twin.
void ClassifyScalar(const unsigned char* p, uint64_t* gb, uint64_t* change) {
  uint64_t g = 0, x = 0;
  for (unsigned k = 0; k < kWindow; k++) {
    const unsigned c = p[k];
    if (IsGBByte(c)) {
      g |= uint64_t{1} << k;
    } else if (c >= 0x80 || c == '\t' || c == '\r') {
      x |= uint64_t{1} << k;
    }
  }
  *gb = g;
  *change = x;
}

#if defined(__SSE2__)
void ClassifySse2(const unsigned char* p, uint64_t* gb, uint64_t* change) {
  uint64_t g = 0, x = 0;
  for (unsigned k = 0; k < kWindow; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    // v + 0x81 puts 0xA1..0xFE, and no other byte, above 0x21 as signed
    // bytes.
    const __m128i gv =
        _mm_cmpgt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x81))),
                       _mm_set1_epi8(0x21));
    // TAB and CR are the two bytes that are 0x0D with bit 2 set.
    const __m128i tabcr = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x04)),
                                         _mm_set1_epi8(0x0D));
    // Bit 7 of the bytes that are no GB bytes, and the TABs and CRs.
    const __m128i xv = _mm_or_si128(_mm_andnot_si128(gv, v), tabcr);
    g |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(gv))} << k;
    x |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(xv))} << k;
  }
  *gb = g;
  *change = x;
}
#endif

void ClassifyWindow(const unsigned char* p, uint64_t* gb, uint64_t* change) {
#if defined(__SSE2__)
  if (kernel == ScanKernel::kVector) return ClassifySse2(p, gb, change);
#endif
  ClassifyScalar(p, gb, change);
}

// A window at p with GB bytes g and changes x, neither all of it: counts
// its pairs and makes its changes in order. Gives the bytes done: the
// window, and the byte after it where a pair begins at its last byte.
size_t DecodeMixed(Scan& s, const unsigned char* p, uint64_t g, uint64_t x) {
  constexpr uint64_t kOdd = ~(~uint64_t{0} / 3);  // bits 1, 3, 5, ...
  // A run of GB bytes starts with a lead, and its leads lie at even
  // distances from its start. Adding one at the start of each run that
  // starts at an odd place clears that run (a carry out of bit 63 is of no
  // account), leaving the runs that start at even places.
  const uint64_t odd_starts = g & ~(g << 1) & kOdd;
  const uint64_t even_runs = (g + odd_starts) & g;
  // The even bits of those runs and the odd bits of the others.
  const uint64_t leads = g & (even_runs ^ kOdd);
  // The bytes after GB bytes, up to the one past the window.
  const uint64_t before_gb =
      g >> 1 | uint64_t{IsGBByte(p[kWindow])} << (kWindow - 1);
  const uint64_t pairs = leads & before_gb;
  const uint64_t bad = leads & ~before_gb;  // invalid: the next byte is lost
  for (uint64_t b = pairs; b != 0; b &= b - 1) {
    CountPair(p + __builtin_ctzll(b));
  }
  for (uint64_t events = (x & ~(bad << 1)) | bad; events != 0;
       events &= events - 1) {
    const int k = __builtin_ctzll(events);
    if (bad >> k & 1) {
      Invalid(s, p + k, p[k + 1]);
    } else {
      Change(s, p + k);
    }
  }
  return kWindow + (leads >> (kWindow - 1));
}

// Whole windows from p (where a character starts), while more than a
// window is left before end: the byte after a window ends a pair begun at
// its end. Gives where it stopped, where a character starts.
const unsigned char* DecodeWindows(Scan& s, const unsigned char* p,
                                   const unsigned char* end) {
  while (static_cast<size_t>(end - p) > kWindow) {
    uint64_t g, x;
    ClassifyWindow(p, &g, &x);
    if ((g | x) == 0) {  // plain bytes
      p += kWindow;
    } else if (g == ~uint64_t{0}) {  // whole pairs
      for (size_t k = 0; k < kWindow; k += 2) CountPair(p + k);
      p += kWindow;
    } else {
      p += DecodeMixed(s, p, g, x);
    }
  }
  return p;
}

// Decodes in[0..n) into outbuf; gives the bytes left undecoded at the end
// (a lead byte whose second byte is still to be read), 0 or 1. With last,
// nothing is left: a lead byte at the end is an invalid code.
size_t DecodeBlock(Scan& s, const unsigned char* in, size_t n, bool last) {
  const unsigned char* const end = in + n;
  s.copied = in;
  const unsigned char* p =
      kernel == ScanKernel::kOff ? in : DecodeWindows(s, in, end);
  p = DecodeScalar(s, p, end, last);
  if (s.copied == in && s.out == outbuf) {
    // Nothing changed: the block goes out as it came in.
    Write(s, in, static_cast<size_t>(p - in));
  } else {
    Take(s, p);
  }
  return static_cast<size_t>(end - p);
}

// Blocks decoded between two cuts of the counts to 127: a block adds at
// most kBlock / 2 + 5 uses to a count, so that 32 bits hold them.
constexpr unsigned kBlocksPerCut = 1u << 14;
static_assert(uint64_t{kBlocksPerCut} * (kBlock / 2 + 5) < uint64_t{1} << 32,
              "a count of uses could pass 32 bits");
unsigned blocks_uncut;

// After each block: outbuf is written once it holds 2 * kBlock bytes, and
// the counts are cut to 127 every kBlocksPerCut blocks.
void AfterBlock(Scan& s) {
  if (static_cast<size_t>(s.out - outbuf) >= 2 * kBlock) FlushOut(s);
  if (++blocks_uncut < kBlocksPerCut) return;
  blocks_uncut = 0;
  for (int i = 0; i < kCharCount; i++) {
    uint32_t& c = count[KeyOf(i)];
    c = std::min<uint32_t>(c, 127);
  }
  for (uint32_t& c : compcount) c = std::min<uint32_t>(c, 127);
}

// The first n bytes of the text are in inbuf already.
void ScanGB(FILE* fin, Scan& s, size_t n) {
  bool last = n < kBlock;
  while (n > 0) {
    const size_t carry = DecodeBlock(s, inbuf, n, last);
    if (carry > 0) inbuf[0] = inbuf[n - 1];  // a lead byte kept back
    AfterBlock(s);
    if (last) break;
    const size_t got = fread_unlocked(inbuf + carry, 1, kBlock, fin);
    // Short only at the end of the stream or at a read error; either ends
    // the text, as for the character reader.
    last = got < kBlock;
    n = carry + got;
  }
}

// --- UTF-8 and GB 18030 input -----------------------------------------------
// UTF-8 text decodes one code point at a time, each through unitable; a run
// of ASCII bytes that pass unchanged goes 16 at a time (PlainRun, by SSE2 or
// by its scalar twin, unless the kernel is off). GB 18030 text is converted
// into UTF-8 by the C library a block at a time and then decodes the same
// way, each malformed stretch of it marked by one byte kMalformedMark, which
// the converter's UTF-8 never holds.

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
constexpr unsigned char kMalformedMark = 0xFF;

struct Uni {
  const char* encoding;           // as the malformed message names it
  uint8_t told[0x10000 / 8];      // BMP code points reported, a bit each
  uint32_t told_beyond[kMaxBoxLines];  // those beyond it, the first ones
  size_t beyond;
  long line;                      // of the byte at line_from, from 1
  const unsigned char* line_from;
  long malformed_line;            // last line reported malformed, 0 none
  size_t boxlines;                // lines reported
  long more;                      // boxes not reported, after the last line
  bool marked;                    // GB 18030: the last output is a mark
};

// The line ends in [p, end).
long CountLines(const unsigned char* p, const unsigned char* end) {
  long n = 0;
#if defined(__SSE2__)
  // Each byte of sum counts the line ends at its place, 255 steps at most;
  // then the bytes are added up.
  const __m128i nl = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    __m128i sum = _mm_setzero_si128();
    for (int k = 0; k < 255 && end - p >= 16; k++, p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      sum = _mm_sub_epi8(sum, _mm_cmpeq_epi8(v, nl));
    }
    const __m128i total = _mm_sad_epu8(sum, _mm_setzero_si128());
    n += _mm_cvtsi128_si32(total) + _mm_extract_epi16(total, 4);
  }
#endif
  for (; p < end; p++) n += *p == '\n';
  return n;
}

// The line of the byte at p, counted only when a message needs it.
long LineAt(Uni& u, const unsigned char* p) {
  u.line += CountLines(u.line_from, p);
  u.line_from = p;
  return u.line;
}

void AddMessage(Scan& s, const char* text, size_t n) {
  if (kMessageRoom - s.msglen < n) FlushMessages(s);
  memcpy(msgbuf + s.msglen, text, n);
  s.msglen += n;
}

// Whether the character cp has been named; if not, it is from now on.
// Beyond the BMP, where characters are few, by the list of them: a
// character is named on one of kMaxBoxLines lines at most.
bool Told(Uni& u, uint32_t cp) {
  if (cp < 0x10000) {
    const bool told = (u.told[cp >> 3] >> (cp & 7)) & 1;
    u.told[cp >> 3] = static_cast<uint8_t>(u.told[cp >> 3] | 1u << (cp & 7));
    return told;
  }
  for (size_t k = 0; k < u.beyond; k++) {
    if (u.told_beyond[k] == cp) return true;
  }
  u.told_beyond[u.beyond++] = cp;
  return false;
}

// A box for the character cp that nothing draws (its UTF-8 bytes seq, len
// of them) or for a malformed sequence (seq null), at p of the text. Each
// character is named once, and a malformed line once, up to kMaxBoxLines
// lines; the boxes after those are only counted.
void PutBox(Scan& s, Uni& u, const unsigned char* p, uint32_t cp, const unsigned char* seq,
            size_t len) {
  s.out[0] = 0xA1;  // □, a GB 2312 character like any other
  s.out[1] = 0xF5;
  CountPair(s.out);
  s.out += 2;
  if (u.boxlines == kMaxBoxLines) {
    u.more++;
    return;
  }
  const long line = LineAt(u, p);
  if (seq == nullptr ? u.malformed_line == line : Told(u, cp)) return;
  char text[128];
  int n;
  if (seq == nullptr) {
    u.malformed_line = line;
    n = snprintf(text, sizeof text, "Malformed %s at line %ld: printed as \u25a1.\n",
                 u.encoding, line);
  } else {
    // A control or format character could act on the terminal: its code
    // point alone names it.
    const int shown = IsControlOrFormat(cp) ? 0 : static_cast<int>(len);
    n = snprintf(text, sizeof text, "U+%04X%s%.*s at line %ld has no glyph: printed as \u25a1.\n",
                 static_cast<unsigned>(cp), shown > 0 ? " " : "", shown,
                 reinterpret_cast<const char*>(seq), line);
  }
  AddMessage(s, text, static_cast<size_t>(n));
  u.boxlines++;
}

// The character cp, the len bytes of UTF-8 text at p: what unitable says
// it prints as, onto outbuf.
inline void PutCodePoint(Scan& s, Uni& u, const unsigned char* p, size_t len, uint32_t cp) {
  const unsigned v = cp < 0x10000 ? unitable[cp] : kPrintBox;
  if (v >= 0xA1A1) {  // a GB 2312 pair: its key is its two bytes in order
    const uint16_t key = static_cast<uint16_t>(v >> 8 | (v & 0xFFu) << 8);
    s.out[0] = static_cast<unsigned char>(key);
    s.out[1] = static_cast<unsigned char>(key >> 8);
    count[key]++;
    s.out += 2;
  } else if (v >= 0x80) {  // the ASCII font's upper half
    upperused = true;
    s.out[0] = kUpperEscape;
    s.out[1] = static_cast<unsigned char>(v);
    s.out += 2;
  } else if (v == kPrintBox) {
    if (cp < 0x10000 && companion_has != nullptr && companion_has(cp)) {
      s.out[0] = kCompanionEscape;
      s.out[1] = static_cast<unsigned char>(cp >> 8);
      s.out[2] = static_cast<unsigned char>(cp);
      s.out += 3;
      compcount[cp]++;
    } else {
      PutBox(s, u, p, cp, p, len);
    }
  }
}

// How many of the 16 bytes at p, from the first, pass unchanged: bytes
// below 0x80 but TAB and CR. PlainRunScalar holds the rule; PlainRunSse2 is
// its twin.
unsigned PlainRunScalar(const unsigned char* p) {
  unsigned k = 0;
  while (k < 16 && p[k] < 0x80 && p[k] != '\t' && p[k] != '\r') k++;
  return k;
}

#if defined(__SSE2__)
unsigned PlainRunSse2(const unsigned char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // TAB and CR are the two bytes that are 0x0D with bit 2 set.
  const __m128i tabcr =
      _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x04)), _mm_set1_epi8(0x0D));
  const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, tabcr)));
  return stop == 0 ? 16 : static_cast<unsigned>(__builtin_ctz(stop));
}
#endif

unsigned PlainRun(const unsigned char* p) {
#if defined(__SSE2__)
  if (kernel == ScanKernel::kVector) return PlainRunSse2(p);
#endif
  return PlainRunScalar(p);
}

// The three-byte sequence at p, of the avail bytes there, in the common
// case of a lead byte E1..EC or EE..EF whose two next bytes continue it:
// its code point, else 0 (ReadSeq decides).
inline uint32_t ThreeBytes(const unsigned char* p, size_t avail) {
  const unsigned c = p[0];
  if (avail < 3 || c < 0xE1 || c > 0xEF || c == 0xED) return 0;
  if ((p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
  return (c & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
}

// Three-byte characters from p that print as GB 2312 pairs, most of
// Chinese UTF-8 text, onto outbuf; gives where the first other one starts.
// Each is read as four bytes, the fourth left out, so that the last one
// before end is left to the caller.
const unsigned char* DecodePairs(Scan& s, const unsigned char* p, const unsigned char* end) {
  unsigned char* out = s.out;
  while (end - p >= 4) {
    const uint32_t w = static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
                       static_cast<uint32_t>(p[3]) << 24;
    // A lead byte 1110xxxx and two bytes 10xxxxxx, tested at once.
    if ((w & 0xC0C0F0u) != 0x8080E0u) break;
    const uint32_t cp = (w & 0x0Fu) << 12 | (w >> 2 & 0xFC0u) | (w >> 16 & 0x3Fu);
    const unsigned v = unitable[cp];
    // Not overlong; a surrogate prints as no pair.
    if (v < 0xA1A1 || cp < 0x800) break;
    const unsigned key = (v >> 8 | v << 8) & 0xFFFFu;  // the pair's bytes in order
    out[0] = static_cast<unsigned char>(key);
    out[1] = static_cast<unsigned char>(key >> 8);
    count[key]++;
    out += 2;
    p += 3;
  }
  s.out = out;
  return p;
}

// The characters of several bytes from p (a byte 0x80 or above) up to the
// next ASCII byte or end; gives where it stopped, with *cut when a
// sequence there is cut short by end (never with last).
const unsigned char* DecodeRun(Scan& s, Uni& u, const unsigned char* p,
                               const unsigned char* end, bool last, bool* cut) {
  while (p < end && *p >= 0x80) {
    p = DecodePairs(s, p, end);
    if (p >= end || *p < 0x80) break;
    const size_t avail = static_cast<size_t>(end - p);
    uint32_t cp = ThreeBytes(p, avail);
    size_t len = 3;
    const SeqKind kind = cp != 0 ? kValidSeq : ReadSeq(p, avail, &len, &cp);
    if (kind == kValidSeq) {
      PutCodePoint(s, u, p, len, cp);
    } else if (kind == kCutSeq && !last) {
      *cut = true;
      break;
    } else {
      PutBox(s, u, p, 0, nullptr, len);
    }
    p += len;
  }
  return p;
}

// Decodes the UTF-8 text in[0..n) into outbuf; gives the bytes of a
// sequence cut short by its end, which come again with the next block: 0
// with last, where such a sequence is malformed. ASCII bytes that pass
// unchanged stay where they are until the next change (Take).
size_t DecodeUnicode(Scan& s, Uni& u, const unsigned char* in, size_t n, bool last) {
  const unsigned char* const end = in + n;
  const unsigned char* p = in;
  const bool fast = kernel != ScanKernel::kOff;
  s.copied = in;
  u.line_from = in;
  bool cut = false;
  while (p < end && !cut) {
    const unsigned c = *p;
    if (c >= 0x80) {
      Take(s, p);
      p = DecodeRun(s, u, p, end, last, &cut);
      s.copied = p;
      continue;
    }
    if (fast && end - p >= 16) {
      const unsigned k = PlainRun(p);
      p += k;
      if (k > 0) continue;
    }
    if (c == '\t' || c == '\r') Change(s, p);
    p++;
  }
  Take(s, p);
  // The lines of the rest, while a line may still be named.
  if (u.boxlines < kMaxBoxLines) LineAt(u, p);
  return static_cast<size_t>(end - p);
}

// GB 18030 text is converted a slice of at most this many bytes at a time,
// into room for its UTF-8 form: at most 3 bytes for 2 of it, 4 for 4, 1
// for 1.
constexpr size_t kSlice = kBlock / 4;
unsigned char convbuf[2 * kSlice];

// Converts the GB 18030 text inbuf[from..to) into UTF-8 in convbuf, a mark
// for each malformed stretch; gives the bytes converted and in *stop where
// it stopped: to, or a character cut short there (never with last, where
// such a character is malformed).
size_t ConvertGB18030(iconv_t cd, Uni& u, size_t from, size_t to, bool last, size_t* stop) {
  char* ip = reinterpret_cast<char*>(inbuf + from);
  size_t il = to - from;
  char* op = reinterpret_cast<char*>(convbuf);
  size_t ol = sizeof convbuf;
  *stop = to;
  while (il > 0) {
    char* const before = op;
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    if (op != before) u.marked = false;
    if (r != static_cast<size_t>(-1)) break;
    const bool cut = errno == EINVAL;
    if (cut && !last) {
      *stop = to - il;
      break;
    }
    if (!u.marked) {
      *op++ = static_cast<char>(kMalformedMark);
      ol--;
      u.marked = true;
    }
    // A byte the converter refuses goes, and reading goes on after it; a
    // character cut by the end of the text goes whole.
    const size_t skip = cut ? il : 1;
    ip += skip;
    il -= skip;
  }
  return static_cast<size_t>(op - reinterpret_cast<char*>(convbuf));
}

// Decodes the GB 18030 text inbuf[0..n) a slice at a time; gives the bytes
// of a character cut short by the end, as DecodeUnicode.
size_t DecodeGB18030(Scan& s, Uni& u, iconv_t cd, size_t n, bool last) {
  size_t from = 0;
  for (;;) {
    const size_t to = std::min(n, from + kSlice);
    size_t stop;
    const size_t m = ConvertGB18030(cd, u, from, to, last && to == n, &stop);
    DecodeUnicode(s, u, convbuf, m, true);
    if (to == n) return n - stop;
    from = stop;
  }
}

void ResetUni(Uni& u, const char* encoding) {
  u.encoding = encoding;
  memset(u.told, 0, sizeof u.told);
  u.beyond = 0;
  u.line = 1;
  u.malformed_line = 0;
  u.boxlines = 0;
  u.more = 0;
  u.marked = false;
}

// The text as UTF-8 or, with cd open, as GB 18030; its first n bytes are
// in inbuf already.
void ScanUnicode(FILE* fin, Scan& s, size_t n, iconv_t cd, bool gb18030) {
  static Uni u;
  ResetUni(u, gb18030 ? "GB 18030" : "UTF-8");
  bool last = n < kBlock;
  for (;;) {
    size_t carry;
    carry = gb18030 ? DecodeGB18030(s, u, cd, n, last) : DecodeUnicode(s, u, inbuf, n, last);
    // Written at once: the decoded text is as long as the block, or longer.
    FlushOut(s);
    AfterBlock(s);
    if (last) break;
    memmove(inbuf, inbuf + n - carry, carry);
    const size_t got = fread_unlocked(inbuf + carry, 1, kBlock, fin);
    last = got < kBlock;
    n = carry + got;
  }
  if (u.more > 0) {
    char line[64];
    const int k = snprintf(line, sizeof line, "%ld more characters were printed as \u25a1.\n",
                           u.more);
    AddMessage(s, line, static_cast<size_t>(k));
  }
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

// Whether the first kHintBytes of the first block, n bytes, are GB 18030
// with enough two-byte characters that GB 2312 has no bytes for (a byte
// outside 0xA1..0xFE): the form only, a character cut by the end of those
// bytes no fault when the text goes on.
bool LooksLikeGBK(size_t n) {
  constexpr int kEnough = 8;
  const bool full = n >= kHintBytes;
  n = std::min(n, kHintBytes);
  int outside = 0;
  for (size_t i = 0; i < n;) {
    const unsigned c = inbuf[i];
    if (c < 0x80) {
      i++;
      continue;
    }
    if (c == 0x80 || c == 0xFF) return false;
    const unsigned d = i + 1 < n ? inbuf[i + 1] : 0x100;
    const size_t need = d >= 0x30 && d <= 0x39 ? 4 : 2;
    if (d == 0x100 || n - i < need) return full && outside >= kEnough;
    if (need == 4) {
      const unsigned e = inbuf[i + 2], f = inbuf[i + 3];
      if (e < 0x81 || e > 0xFE || f < 0x30 || f > 0x39) return false;
    } else if (d < 0x40 || d == 0x7F || d == 0xFF) {
      return false;
    } else {
      outside += !IsGBByte(c) || !IsGBByte(d);
    }
    i += need;
  }
  return outside >= kEnough;
}

// The encoding the text is read in: auto decides by the first block, n
// bytes, and says what it found where a second look may help.
InputEncoding ChooseEncoding(size_t n) {
  if (inputenc != InputEncoding::kAuto) return inputenc;
  const bool bom = n >= 3 && inbuf[0] == 0xEF && inbuf[1] == 0xBB && inbuf[2] == 0xBF;
  if (bom || LooksLikeUTF8(n)) {
    fputs("Reading the input as UTF-8 (-e gb2312 reads it as GB 2312).\n", stderr);
    return InputEncoding::kUTF8;
  }
  if (LooksLikeGBK(n)) fputs("The input looks like GBK or GB 18030: use -e gb18030.\n", stderr);
  return InputEncoding::kGB2312;
}

// The text as UTF-8 or GB 18030; its first n bytes are in inbuf.
void ScanByTable(FILE* fin, Scan& s, size_t n, bool gb18030) {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  if (gb18030) cd = iconv_open("UTF-8", "GB18030");
  if (!MakeUnicodeTable() || (gb18030 && cd == reinterpret_cast<iconv_t>(-1))) {
    FlushMessages(s);
    throw ScanFailure{gb18030 ? "Cannot convert GB 18030 to UTF-8. Abort.\n"
                              : "Cannot convert UTF-8 to GB 2312. Abort.\n"};
  }
  FillCompanionTables();
  memset(compcount, 0, sizeof compcount);
  try {
    ScanUnicode(fin, s, n, cd, gb18030);
  } catch (...) {
    if (gb18030) iconv_close(cd);
    throw;
  }
  if (gb18030) iconv_close(cd);
  for (uint32_t cp = 0; cp < 0x10000; cp++) {
    FreqInfo& f = ccfrq[kCharCount + cp];
    f.freq = static_cast<int8_t>(std::min<int64_t>(f.freq + int64_t{compcount[cp]}, 127));
  }
}

}  // namespace

InputEncoding inputenc = InputEncoding::kAuto;
bool (*companion_has)(unsigned cp) = nullptr;

void UseScanKernel(ScanKernel k) { kernel = k; }

bool ScanInput(FILE* fin, FILE* tempf, std::string* err) {
  // The first block is read first: it decides the encoding.
  const size_t n = fread_unlocked(inbuf, 1, kBlock, fin);
  const InputEncoding enc = ChooseEncoding(n);
  fputs("Scanning Input ...", stderr);
  const int steps = std::clamp(pcont.tabwidth, 0, kMaxSteps);
  Scan s{tempf, 2 * static_cast<size_t>(steps), 0, outbuf, nullptr};
  // Only the keys of pairs are ever counted.
  for (int i = 0; i < kCharCount; i++) count[KeyOf(i)] = 0;
  blocks_uncut = 0;
  try {
    if (enc == InputEncoding::kGB2312) {
      ScanGB(fin, s, n);
    } else {
      ScanByTable(fin, s, n, enc == InputEncoding::kGB18030);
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
