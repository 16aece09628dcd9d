// Line assembly and breaking: the page pass reads the intermediate file
// back, fills lines to the measure under the breaking rules and writes
// each character's text as it sets it (render.cc keeps the line until it
// ends). At the end it closes the last page and writes the trailer.
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/digits.h"
#include "ps/ps.h"
#include "base/settings.h"
#include "text/text.h"

namespace {

// What prints a character: the two hex digits of its code and its font
// (kOther for a font the table of openings has not, which no font of the
// font section is). Made from cchar once the font section has given out
// the codes.
struct Glyph {
  char hex[2];
  uint8_t code;
  uint8_t psfont;  // the top byte, one shift away when the glyph is loaded whole
};

inline unsigned PairKey(const unsigned char* p) {
  uint16_t key;
  memcpy(&key, p, sizeof key);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  key = __builtin_bswap16(key);
#endif
  return key;
}

// What opens a run of a font within a line: the string before it closed,
// the font selected, its string opened (">s\nfN <"), copied 8 bytes at a
// time. Fonts 0 to kFonts - 1 (the font section makes 35 at most); a run
// of any other font opens by way of OpenRun.
constexpr int kFonts = 100;
constexpr int kOther = 255;
struct RunOpening {
  char text[8];
  size_t len;
  Piece piece;  // the string's piece, but for where it opens
};

// The page pass's tables, in one record: the breaking loop then reaches
// all of them from one register.
struct Tables {
  // The Chinese characters by their two bytes as one 16-bit number, the
  // first byte high (a pair's key): so that a pair is looked up with no
  // arithmetic but a byte swap, and the characters of a row, in the order
  // of their second bytes, lie side by side: the frequent ones, of the
  // first rows, share cache lines. A key whose second byte is no GB byte
  // has font kOther: the breaking loop stops at it as at any run it cannot
  // open, without a test of its own.
  Glyph pairs[1 << 16];
  // The openings again, as words in tables of their own, for the bulk
  // setting of Chinese characters, which writes an opening for every
  // character and keeps it or not: a word is found by the font alone. (One
  // table for both loops came out more instructions with this compiler.)
  uint64_t opentext[kFonts];
  uint64_t openlen[kFonts];
  uint64_t opentail[kFonts];  // a piece's 8 bytes after where it opens
  // How far the text and the pieces move on for a character of font f in
  // a run of font r: by the opening and by one piece where they differ,
  // else not at all. Row r for fonts 0 to kFonts - 1, row kFonts for
  // any other run (every font opens a run in it).
  static constexpr int kRow = 128;
  uint8_t openstep[(kFonts + 1) * kRow];
  uint8_t piecestep[(kFonts + 1) * kRow];
  RunOpening openings[kFonts];
  // The single bytes, each standing for its low 7 bits; a newline has font
  // kOther too.
  Glyph singles[256];
  // The two hex digits of each code.
  char hexpairs[256][2];
};
Tables tables;

void FillGlyphs() {
  static const char kDigits[] = "0123456789abcdef";
  for (int b = 0; b < 256; b++) {
    tables.hexpairs[b][0] = kDigits[b >> 4];
    tables.hexpairs[b][1] = kDigits[b & 15];
  }
  auto glyph = [](int font, int code) {
    const char* hex = tables.hexpairs[code];
    return Glyph{{hex[0], hex[1]}, static_cast<uint8_t>(code),
                 static_cast<uint8_t>(font >= 0 && font < kFonts ? font : kOther)};
  };
  for (Glyph& g : tables.pairs) g = glyph(kOther, 0);
  for (int i = 0; i < kCharCount; i++) {
    const unsigned char pair[2] = {static_cast<unsigned char>(0xA1 + i / 94),
                                   static_cast<unsigned char>(0xA1 + i % 94)};
    tables.pairs[PairKey(pair)] = glyph(cchar[i].psfont, cchar[i].code);
  }
  for (int b = 0; b < 256; b++) {
    const int code = b & 0x7F;
    tables.singles[b] = glyph(code == 10 ? kOther : 0, code);
  }
  for (int f = 0; f < kFonts; f++) {
    RunOpening& o = tables.openings[f];
    char text[16] = ">s\nf";
    int n = 4;
    if (f == 0) {
      text[n++] = 'a';
    } else {
      n = static_cast<int>(AppendInt(text + n, f) - text);
    }
    text[n++] = ' ';
    o.piece = Piece{0, f, static_cast<uint8_t>(n - 3), 0};
    text[n++] = '<';
    o.len = static_cast<size_t>(n);
    memcpy(o.text, text, sizeof o.text);
    memcpy(&tables.opentext[f], o.text, 8);
    tables.openlen[f] = o.len;
    memcpy(&tables.opentail[f], reinterpret_cast<const char*>(&o.piece) + 8, 8);
  }
  for (int r = 0; r <= kFonts; r++) {
    for (int f = 0; f < kFonts; f++) {
      const bool opens = r != f;
      tables.openstep[r * Tables::kRow + f] =
          static_cast<uint8_t>(opens ? tables.openings[f].len : 0);
      tables.piecestep[r * Tables::kRow + f] = static_cast<uint8_t>(opens ? sizeof(Piece) : 0);
    }
  }
}

// No font has this number: the first character of a line starts a run.
constexpr int kNoRun = -32768 - 1;

// The intermediate file is read a block at a time and decoded with the
// rules of GetNextChar, the position kept in locals of the loop.
constexpr size_t kInBlock = 1 << 18;
// The byte past the data is a newline, which stops the breaking loop's
// fast path as the font it has no opening for; so that path needs no test
// for the block's end.
constexpr unsigned char kStop = '\n';
// Sixteen bytes are read at a time from the fast path's position, as far
// as 15 past the stop byte.
unsigned char inblock[kInBlock + 16] = {kStop};

// Whether the intermediate file is read with read, by its descriptor:
// through stdio every block would first be copied into the stream's
// buffer. Set by WriteOutput once the stream is at the descriptor's
// position with an empty buffer.
bool direct = false;

// Fills buf[0, n) from the stream; gives how many bytes it got, fewer only
// at the end of the text (or at a read error, which stdio then keeps for
// the run to find).
size_t ReadText(FILE* fin, unsigned char* buf, size_t n) {
  size_t got = 0;
  while (direct && got < n) {
    const ssize_t k = read(fileno(fin), buf + got, n - got);
    if (k < 0 && errno == EINTR) continue;
    if (k == 0) return got;
    if (k < 0) direct = false;
    if (k > 0) got += static_cast<size_t>(k);
  }
  return got + fread_unlocked(buf + got, 1, n - got, fin);
}

// The unread bytes of the block, and whether the stream may have more.
// Handed back by value: a position whose address is taken would be stored
// and loaded again around every byte the breaking loop writes.
struct Unread {
  const unsigned char* p;
  const unsigned char* end;
  bool more;
};

// Keeps the unread bytes from p onwards and fills the block behind them;
// more is false at the end of the stream (or at a read error), where fewer
// than two bytes may be left.
Unread Refill(FILE* fin, const unsigned char* p, const unsigned char* end) {
  const size_t keep = static_cast<size_t>(end - p);
  if (keep > 0) memmove(inblock, p, keep);
  const size_t want = kInBlock - keep;
  const size_t got = ReadText(fin, inblock + keep, want);
  inblock[keep + got] = kStop;
  return Unread{inblock, inblock + keep + got, got == want};
}

// The code of the last character set, from its digits at the end of the
// text.
int LastCode(const char* at) {
  auto value = [](char d) { return d <= '9' ? d - '0' : d - 'a' + 10; };
  return value(at[-2]) * 16 + value(at[-1]);
}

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

// The largest line width to which a character w wide can still be added
// within the measure: the width l fits w where l <= Fits(w), as
// l + w > measure would say in double. -inf where the figures are not
// finite: every character then goes by the exact test.
float Fits(float w, double measure) {
  if (!std::isfinite(w) || !std::isfinite(measure)) return -INFINITY;
  return LastNotOver([&](float l) { return static_cast<double>(l) + w > measure; });
}

#if defined(__SSE2__)
// Characters are set many at a time (count of them, each w wide) where
// all of them fit as they would one by one, and their sums are exact, so
// that the width after them is the same however they are added: the line
// width l allows that where l <= BulkFits(...). -inf where sums are never
// exact.
constexpr int kBulk = 16;     // single bytes at a time
constexpr int kBulkPairs = 8;  // Chinese characters at a time
float BulkFits(float w, int count, float fits, double exact) {
  if (!(w > 0) || !(exact > 0) || !std::isfinite(fits)) return -INFINITY;
  return LastNotOver([&](float l) {
    return static_cast<double>(l) + (count - 1) * static_cast<double>(w) > fits ||
           static_cast<double>(l) + count * static_cast<double>(w) >= exact;
  });
}

// How many of the sixteen bytes come before the first that stops the bulk
// setting: a byte with bit 7 set (a GB byte, or one the slow path takes)
// or a newline.
inline unsigned BeforeStop(__m128i v) {
  const unsigned stops = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))));
  return static_cast<unsigned>(__builtin_ctz(stops | 1u << kBulk));
}

// The hex digits of the sixteen bytes, 32 chars at at, right for the
// bytes below 0x80, the only ones kept: their first digit is never a
// letter.
inline void StoreHex(char* at, __m128i v) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i hi =
      _mm_add_epi8(_mm_and_si128(_mm_srli_epi16(v, 4), nibble), _mm_set1_epi8('0'));
  const __m128i lo4 = _mm_and_si128(v, nibble);
  const __m128i letter =
      _mm_and_si128(_mm_cmpgt_epi8(lo4, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
  const __m128i lo = _mm_add_epi8(_mm_add_epi8(lo4, _mm_set1_epi8('0')), letter);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_unpacklo_epi8(hi, lo));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), _mm_unpackhi_epi8(hi, lo));
}
#endif

// A run of the font opens at at within a line that has a run: its
// string's piece goes to pc, which moves on. (The room of the open string
// stays: a string that opens later has its room end later.)
// The piece goes in as two 8-byte stores: where its bracket is, and the
// rest as the opening has it.
static_assert(sizeof(Piece) == 16 && offsetof(Piece, open) == 0 && sizeof(Piece::open) == 8,
              "a piece is where it opens and 8 bytes more");
inline char* OpenHere(char* at, const char* buf, Piece*& pc, unsigned font) {
  const RunOpening& o = tables.openings[font];
  memcpy(at, o.text, sizeof o.text);
  char* const next = at + o.len;
  const size_t open = static_cast<size_t>(next - 1 - buf);
  memcpy(pc, &open, 8);
  memcpy(reinterpret_cast<char*>(pc) + 8, reinterpret_cast<const char*>(&o.piece) + 8, 8);
  pc++;
  return next;
}

// The breaking loop, from an empty line to the end of the text.
void SetLines(FILE* fin, FILE* fout) {
  // Compared in double, as the sum is not stored.
  const double measure = static_cast<double>(pcont.colw) - pcont.dbscale;
  // Where a word or a run of marks that does not break at the measure is
  // cut after all: past this a line squeezed to the column could not be
  // read, and it would grow without end.
  const double longest = 1.1 * pcont.colw;
  const float dbwidth = pcont.dbscale;
  const float sbwidth = pcont.sbwidth;
  const float dbfits = Fits(dbwidth, measure);
  const float sbfits = Fits(sbwidth, measure);
#if defined(__SSE2__)
  const float bulkfits = BulkFits(sbwidth, kBulk, sbfits, ExactSumLimit());
  const float pairsfits = BulkFits(dbwidth, kBulkPairs, dbfits, ExactSumLimit());
  float pairswidth[kBulkPairs + 1];
  for (int k = 0; k <= kBulkPairs; k++) pairswidth[k] = static_cast<float>(k) * dbwidth;
  // What the Chinese characters of a bulk step write at most: each a run
  // opening and two digits.
  constexpr size_t kPairsRoom = kBulkPairs * (sizeof(RunOpening::text) + 2);
  // The widths of 0 to 16 single bytes, exact where used.
  float bulkwidth[kBulk + 1];
  for (int k = 0; k <= kBulk; k++) bulkwidth[k] = static_cast<float>(k) * sbwidth;
  // What a bulk step writes at most: a run opening and the digits.
  constexpr size_t kBulkRoom = sizeof(RunOpening::text) + 2 * kBulk;
#endif
  // Whether a single byte alone is set without the rule for a word past
  // the measure (below), as the first character of a line.
  const bool firstfits = !(static_cast<double>(sbwidth) > measure - sbwidth);
  // A line whose width (the sum of its characters' widths, as the line
  // adds them) is no more than this ends plainly by that test: below the
  // limit of exact sums it is the width of its counts, and from there on
  // it stays above.
  const double plainmost = PlainWidthMost();

  // The line's state and the text's are kept in locals, and the inner loop
  // below, which takes nearly every character, calls no function: so they
  // stay in registers (a call could change any global, and no
  // floating-point register survives one).
  float linewidth = 0;
  int runfont = kNoRun;  // the font of the line's last run
  char* at = StartText(fout);
  char* buf;
  char* room;
  Piece* pc;
  // The line's characters of either side.
  int sbchars, dbchars;
  auto reload = [&] {
    buf = linetext.buf;
    room = linetext.room;
    pc = linetext.pieces + linetext.npieces;
    sbchars = linetext.sbchars;
    dbchars = linetext.dbchars;
  };
  auto sync = [&] {
    linetext.npieces = static_cast<size_t>(pc - linetext.pieces);
    linetext.sbchars = sbchars;
    linetext.dbchars = dbchars;
  };
  reload();

  const unsigned char* p = inblock;
  const unsigned char* end = inblock;
  bool more = true;  // the stream may have more
  for (;;) {
    // Characters that fit within the measure, within a line that has a
    // run: Chinese characters in one loop, single bytes in the other, each
    // with its width and its test in registers. The step is chosen by a
    // branch: a step computed from the test would make every load wait for
    // the one before. The byte past the block stops both loops.
    // Every way out goes to the slow path below, at the character that
    // stopped the loop.
    {
      unsigned c = p[0];
      for (;;) {
        while (IsGBByte(c)) {
#if defined(__SSE2__)
          // Up to eight at a time, where every test below would pass for
          // each of them but the font's. The font's test alone ends them
          // at the first two bytes that are no counted GB 2312 pair
          // (kOther): a single byte or a newline, the byte past the block
          // too, in either place makes the key one.
          if (linewidth <= pairsfits && at + kPairsRoom <= room) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // The keys of the eight, each pair's bytes swapped at once.
            alignas(16) uint16_t keys[kBulkPairs];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            _mm_store_si128(reinterpret_cast<__m128i*>(keys),
                            _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
#else
            _mm_store_si128(reinterpret_cast<__m128i*>(keys), v);
#endif
            // The row of the open run's font in the tables of steps.
            size_t row = static_cast<unsigned>(runfont) < kFonts
                             ? static_cast<size_t>(runfont) * Tables::kRow
                             : size_t{kFonts} * Tables::kRow;
            unsigned j = 0;
            for (; j < kBulkPairs; j++) {
              const Glyph g = tables.pairs[static_cast<size_t>(keys[j])];
              const unsigned f = g.psfont;
              if (f >= kFonts) break;
              // Whether a run opens here is all but random in most texts:
              // the opening and its piece are written either way, and
              // kept or written over.
              memcpy(at, &tables.opentext[f], 8);
              at += tables.openstep[row + f];
              const size_t open = static_cast<size_t>(at - 1 - buf);
              memcpy(pc, &open, 8);
              memcpy(reinterpret_cast<char*>(pc) + 8, &tables.opentail[f], 8);
              pc = reinterpret_cast<Piece*>(reinterpret_cast<char*>(pc) + tables.piecestep[row + f]);
              runfont = static_cast<int>(f);
              row = static_cast<size_t>(f) * Tables::kRow;
              memcpy(at, g.hex, 2);
              at += 2;
            }
            if (j > 0) {
              linewidth += pairswidth[j];
              dbchars += static_cast<int>(j);
              p += 2 * j;
              c = p[0];
              continue;
            }
          }
#endif
          const Glyph g = tables.pairs[PairKey(p)];
          if (linewidth > dbfits) goto slow;
          if (at >= room) goto slow;
          if (g.psfont != runfont) {
            if (g.psfont >= kFonts) goto slow;
            at = OpenHere(at, buf, pc, g.psfont);
            runfont = g.psfont;
          }
          memcpy(at, g.hex, 2);
          at += 2;
          // The sum of two floats rounded once to a float is the same as
          // when computed in double and then stored: a double holds it
          // exactly enough (53 bits >= 2 * 24 + 2).
          linewidth += dbwidth;
          dbchars += 1;
          p += 2;
          c = p[0];
        }
#if defined(__SSE2__)
        // Single bytes of font 0 up to sixteen at a time, where every test
        // below would pass for each of them. The digits of all sixteen
        // are written; those past the bytes taken are written over next.
        while (linewidth <= bulkfits && at + kBulkRoom <= room) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
          const unsigned k = BeforeStop(v);
          if (k == 0) break;
          if (runfont != 0) {
            at = OpenHere(at, buf, pc, 0);
            runfont = 0;
          }
          StoreHex(at, v);
          at += 2 * k;
          linewidth += bulkwidth[k];
          sbchars += static_cast<int>(k);
          p += k;
          if (k < kBulk) break;
        }
        c = p[0];
        if (IsGBByte(c)) continue;
#endif
        do {
          const Glyph g = tables.singles[c];
          if (linewidth > sbfits) goto slow;
          if (at >= room) goto slow;
          if (g.psfont != runfont) {
            // A newline stops here, and so does the byte past the block.
            if (g.psfont >= kFonts) {
              if (c == '\n' && end - p > 2) goto newline;
              goto slow;
            }
            at = OpenHere(at, buf, pc, g.psfont);
            runfont = g.psfont;
          }
          memcpy(at, g.hex, 2);
          at += 2;
          linewidth += sbwidth;
          sbchars += 1;
          p += 1;
          c = p[0];
        } while (!IsGBByte(c));
      }
    }
  newline: {
    // A newline within the block, in a line that has a run, followed by
    // both bytes of the next character: where the line ends plainly and
    // that character is a plain one, the line's end, the next line's
    // start and its first character are set here, with no other rule
    // applying; else the slow path sets them.
    const unsigned b = p[1];
    const bool pair = IsGBByte(b);
    const Glyph ng = pair ? tables.pairs[PairKey(p + 1)] : tables.singles[b];
    if (ng.psfont >= kFonts || !(pair || firstfits) ||
        !(static_cast<double>(linewidth) <= plainmost) || at[-1] == '<' ||
        (runfont == 0 && at[-2] == '2' && at[-1] == '0')) {
      goto slow;
    }
    char* const next = NextLine(at, runfont, ng.psfont);
    if (next == nullptr) goto slow;
    buf = linetext.buf;
    room = linetext.room;
    pc = linetext.pieces + 1;
    memcpy(next, ng.hex, 2);
    at = next + 2;
    runfont = ng.psfont;
    if (pair) {
      linewidth = dbwidth;
      sbchars = 0;
      dbchars = 1;
      p += 3;
    } else {
      linewidth = sbwidth;
      sbchars = 1;
      dbchars = 0;
      p += 2;
    }
    continue;
  }
  slow:
    // The character the loop stopped at, with the rules and the calls it
    // needs.
    if (end - p < 2 && more) {
      const Unread u = Refill(fin, p, end);
      p = u.p;
      end = u.end;
      more = u.more;
      continue;
    }
    if (p == end) break;
    sync();
    const unsigned c = p[0];
    int key;       // the character's index, for a Chinese one
    const Glyph* glyph;
    int dbch = 0;  // the character value of a Chinese character
    if (IsGBByte(c)) {
      if (end - p >= 2 && IsGBByte(p[1])) {
        key = (c - 0xA1) * 94 + (p[1] - 0xA1);
        glyph = &tables.pairs[PairKey(p)];
        dbch = static_cast<int>(((c & 0x7F) << 8) | (p[1] & 0x7F));
        p += 2;
      } else {
        // A lead byte without its trail byte: the byte after it goes too.
        const bool pair = end - p >= 2;
        dbch = InvalidGBCode(static_cast<int>(c), pair ? p[1] : -1);
        key = 0;  // the replacement, an ideographic space
        static const unsigned char kReplacement[2] = {0xA1, 0xA1};
        glyph = &tables.pairs[PairKey(kReplacement)];
        p += pair ? 2 : 1;
      }
    } else {
      p += 1;
      if ((c & 0x7F) == 10) {
        // The next line's first character, where it is a plain one, is
        // set here with the line's end and the next line's start in one
        // call: no rule but its width applies to it.
        if (runfont != kNoRun && end - p >= 2) {
          const unsigned b = p[0];
          const bool pair = IsGBByte(b);
          const Glyph& ng = pair ? tables.pairs[PairKey(p)] : tables.singles[b];
          if (ng.psfont < kFonts && (pair || firstfits)) {
            if (char* next = NextLine(at, ng.psfont)) {
              at = next;
              reload();
              memcpy(at, ng.hex, 2);
              at += 2;
              if (pair) {
                linewidth = dbwidth;
                dbchars = 1;
                p += 2;
              } else {
                linewidth = sbwidth;
                sbchars = 1;
                p += 1;
              }
              runfont = ng.psfont;
              continue;
            }
          }
        }
        at = runfont == kNoRun ? EmptyLine(at) : LineEnd(at, 0, true);
        reload();
        linewidth = 0;
        runfont = kNoRun;
        // The fast path starts no line.
        goto slow;
      }
      key = -1;
      glyph = &tables.singles[c];
    }
    const Glyph& g = *glyph;
    const bool wide = key >= 0;
    const int font = wide ? cchar[key].psfont : 0;
    const float w = wide ? dbwidth : sbwidth;

    // An empty line is never broken, also where one ASCII character alone
    // is wider than the measure: the character is added.
    if (runfont != kNoRun && static_cast<double>(linewidth) + w > measure) {
      bool brk;
      if (wide) {
        // Closing punctuation hangs.
        brk = !isGBSYM(dbch);
      } else {
        brk = runfont != 0 || isASCBRK(LastCode(at));
      }
      brk = brk || static_cast<double>(linewidth) + w > longest;
      if (brk) {
        at = LineEnd(at, 1, true);
        linewidth = 0;
        runfont = kNoRun;
      }
    }
    if (runfont == kNoRun) {
      at = LineStart(at, font);
      runfont = font;
    } else if (font != runfont) {
      at = OpenRun(at, font);
      runfont = font;
    }
    if (at >= linetext.room) at = MoreRoom(at);
    memcpy(at, g.hex, 2);
    at += 2;
    linewidth += w;
    linetext.dbchars += wide;
    linetext.sbchars += !wide;

    // A word past the measure: each further ASCII character after one that
    // allows no break joins the line by the rules above, here without
    // going round by the loop above for each.
    if (runfont == 0 && static_cast<double>(linewidth) > measure - sbwidth) {
      int last = c & 0x7F;
      for (;;) {
        if (end - p < 2) {
          if (!more) break;
          const Unread u = Refill(fin, p, end);
          p = u.p;
          end = u.end;
          more = u.more;
          continue;
        }
        const unsigned b = p[0];
        if (IsGBByte(b) || (b & 0x7F) == 10 || isASCBRK(last) ||
            !(static_cast<double>(linewidth) + sbwidth > measure) ||
            static_cast<double>(linewidth) + sbwidth > longest) {
          break;
        }
        if (at >= linetext.room) at = MoreRoom(at);
        last = static_cast<int>(b & 0x7F);
        memcpy(at, tables.hexpairs[last], 2);
        at += 2;
        linewidth += sbwidth;
        linetext.sbchars += 1;
        p += 1;
      }
    }
    reload();
  }

  sync();
  if (runfont != kNoRun) at = LineEnd(at, 0, true);
  FlushText(at);
}

}  // namespace

void WriteOutput(FILE* fin, FILE* fout) {
  tcont.pspage = 0;
  tcont.pscol = pcont.ncol;
  tcont.xposition = pcont.lm;
  tcont.yposition = pcont.bm;

  FillGlyphs();

  fprintf(stderr, "Generating Postscript Pages:");
  // A seek to where the stream stands empties its buffer and puts the
  // descriptor there; a stream that cannot seek is read by stdio.
  direct = fileno(fin) >= 0 && fseek(fin, 0, SEEK_CUR) == 0;
  SetLines(fin, fout);
  if (tcont.pspage != 0) fputs("e\n", fout);
  fprintf(fout, "%%%%Trailer\n%%%%Pages: %d 1\n", tcont.pspage);
}
