// Line rendering: column and page changes, the line start, trailing-blank
// trimming, justification and the runs as hexadecimal strings.
//
// The page pass writes each character's digits as it sets it; a run's
// string is opened when its first character comes and closed when the next
// run opens or the line ends. Only at the end of the line are its trailing
// blanks cut off again and, for a justified line, the spacing put before
// each string: so the text of the line being set is kept in the buffer,
// and each string is remembered as a piece (where it starts, its font).
//
// Stored values (newy, yposition, xposition, width, r and the spacings) are
// 32-bit floats; every expression is evaluated in double and rounded only
// where it is stored, so that the printed figures and the comparisons come
// out the same on every machine.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/digits.h"
#include "ps/ps.h"
#include "base/settings.h"
#include "text/text.h"

int linecounter = 0;
LineText linetext;

namespace {

// The buffer is written out once a line ends with this much in it: the
// file system's cost per write is paid less often with larger writes,
// which measured some 4% less time than writes of a quarter of this.
constexpr size_t kFlushAt = 1 << 20;
// The buffer's first size: room for the line being set beyond that.
constexpr size_t kFirstCap = kFlushAt + (1 << 18);
// Room kept free behind the digits for what the slow paths write without
// looking: a string's end, a font selection, a number.
constexpr size_t kSlack = 256;
// What a line start writes at most: the page end, the page begin with two
// numbers, the landscape line, the page number, the column origin, two
// save lines and the line start (numbers of 64 characters at most).
constexpr size_t kLineStartMost = 1024;

struct Text {
  FILE* out = nullptr;
  size_t cap = 0;
  size_t piececap = 0;
  // The page number of a page the line being set opened, written when the
  // line ends: a line is written once it is complete, after the messages
  // of the invalid codes read within it.
  char note[16];
  size_t nnote = 0;
};
Text text;

// As new would: the program run prints the message and ends the run.
[[noreturn]] void ThrowOutOfMemory() { throw std::bad_alloc(); }

// The text of a number in one format, kept with the value it was made from:
// baselines repeat from column to column and spacings from line to line.
struct CachedNumber {
  static constexpr size_t kText = 24;  // longer texts are not kept
  uint32_t bits = 0;  // the float's bits: 0.0 and -0.0 print differently
  size_t len = 0;     // 0: empty
  char text[kText];
};
CachedNumber baselines[128];
// The spacings of a justified line, of both sides, by the bits of the
// ratio they are made from: it depends on the line's counts of
// characters, and the wrapped lines of a text have some hundreds of
// different counts. Texts of up to 16 chars are kept, padded with zero
// bytes to 16; emptied when the widths change (NewExactSums).
struct alignas(64) CachedSpacings {  // a cache line, found by a shift
  static constexpr size_t kText = 16;
  uint32_t bits = 0;
  bool kept = false;
  // By side: 0 single bytes, 1 Chinese. The length is a word after its
  // text, so that the piece loop reads both by one index.
  struct Side {
    char text[kText];
    size_t len;
  } side[2] = {};
};
CachedSpacings spacings[1024];

// The text of v in the format, made anew and kept in the cache entry.
[[gnu::noinline]] char* NewCachedFixed(char* dst, CachedNumber& c, float v, int width,
                                       int decimals) {
  uint32_t bits;
  memcpy(&bits, &v, sizeof bits);
  char* end = AppendFixed(dst, v, width, decimals);
  size_t len = static_cast<size_t>(end - dst);
  c.len = 0;
  if (len <= CachedNumber::kText) {
    memcpy(c.text, dst, len);
    c.bits = bits;
    c.len = len;
  }
  return end;
}

// The text of v in the format, by way of the cache entry; dst needs 64
// chars.
inline char* CachedFixed(char* dst, CachedNumber& c, float v, int width, int decimals) {
  uint32_t bits;
  memcpy(&bits, &v, sizeof bits);
  if (c.len == 0 || c.bits != bits) return NewCachedFixed(dst, c, v, width, decimals);
  memcpy(dst, c.text, CachedNumber::kText);
  return dst + c.len;
}

// The font selections of fonts 0..99, "fa " and "f%d ", padded to four
// bytes with blanks that the text after them overwrites, and their lengths.
struct Selections {
  static constexpr int kFonts = 100;
  char text[kFonts][4];
  unsigned char len[kFonts];
  constexpr Selections() : text(), len() {
    for (int f = 0; f < kFonts; f++) {
      int n = 0;
      text[f][n++] = 'f';
      if (f == 0) {
        text[f][n++] = 'a';
      } else {
        if (f >= 10) text[f][n++] = static_cast<char>('0' + f / 10);
        text[f][n++] = static_cast<char>('0' + f % 10);
      }
      text[f][n++] = ' ';
      len[f] = static_cast<unsigned char>(n);
      while (n < 4) text[f][n++] = ' ';
    }
  }
};
constexpr Selections kSelections;

// "fa " for font 0, else "f%d " with the font number; writes 16 chars at
// most.
char* FontSelection(char* p, int font) {
  if (font >= 0 && font < Selections::kFonts) {
    memcpy(p, kSelections.text[font], 4);
    return p + kSelections.len[font];
  }
  *p++ = 'f';
  p = AppendInt(p, font);
  *p++ = ' ';
  return p;
}

char* Put(char* p, const char* s, size_t n) {
  memcpy(p, s, n);
  return p + n;
}

// After a page begin and after every save line.
// The paper height and the column origins repeat from page to page.
CachedNumber paperheight;
CachedNumber origins[32];  // by column, modulo 32

char* Landscape(char* p) {
  if (pcont.flag & LANDSCAPE) {
    p = Put(p, "90 rotate 0 -", 13);
    p = CachedFixed(p, paperheight, pcont.ph, 4, 1);
    p = Put(p, " translate\n", 11);
  }
  return p;
}

char* ColumnOrigin(char* p, float xposition) {
  p = Put(p, "/CM ", 4);
  p = CachedFixed(p, origins[tcont.pscol & 31], xposition, 4, 1);
  return Put(p, " def\n", 5);
}

// The page comment, the page begin, the landscape line and the page number
// of a new page; the number, made once, is copied 16 bytes at a time.
char* PageBegin(char* p, const char* num, size_t n) {
  p = Put(p, "%%Page: Page", 12);
  memcpy(p, num, 16);
  p += n;
  *p++ = ' ';
  memcpy(p, num, 16);
  p += n;
  p = Put(p, "\nb\n", 3);
  p = Landscape(p);
  if (pcont.flag & PAGENUM) {
    *p++ = '(';
    memcpy(p, num, 16);
    p += n;
    p = Put(p, ") pnum\n", 7);
  }
  return p;
}

// The text goes out with write: through stdio each block would first be
// copied into the stream's buffer, which StartText has emptied. A stream
// without a descriptor, or a write that fails, goes by stdio, which then
// keeps the error for the run to find.
void WriteOut(const char* p, size_t n) {
  const int fd = fileno(text.out);
  if (fd >= 0) {
    const size_t done = WriteDescriptor(fd, p, n);
    p += done;
    n -= done;
  }
  if (n > 0) fwrite_unlocked(p, 1, n, text.out);
}

void WriteNote() {
  if (text.nnote > 0) {
    fwrite_unlocked(text.note, 1, text.nnote, stderr);
    text.nnote = 0;
  }
}

// The baseline below y.
inline float Below(float y) {
  return static_cast<float>(static_cast<double>(y) - pcont.linespace);
}

// The column or page change of a line below the bottom margin, written at
// p; the baseline in the new column is the one below yposition.
[[gnu::noinline]] char* NextColumn(char* p) {
  tcont.pscol += 1;
  tcont.yposition = pcont.tm;
  if (pcont.flag & PAGENUM) {
    tcont.yposition = static_cast<float>(
        static_cast<double>(tcont.yposition) - 2.0 * pcont.linespace);
  }
  if (tcont.pscol >= pcont.ncol) {
    tcont.pscol = 0;
    if (tcont.pspage > 0) p = Put(p, "e\n", 2);
    tcont.pspage += 1;
    tcont.xposition = pcont.lm;
    char num[16] = {};
    const size_t n = static_cast<size_t>(AppendInt(num, tcont.pspage) - num);
    p = PageBegin(p, num, n);
    text.note[0] = ' ';
    memcpy(text.note + 1, num, n);
    text.nnote = n + 1;
  } else {
    // The whole-point sum is added to the float column edge.
    long long step = static_cast<long long>(pcont.colw) + pcont.colgap;
    tcont.xposition = static_cast<float>(
        static_cast<double>(tcont.xposition) + static_cast<double>(step));
    p = Put(p, "restore save\n", 13);
    p = Landscape(p);
  }
  p = ColumnOrigin(p, tcont.xposition);
  tcont.psfont = -1;
  linecounter = 0;
  return p;
}

// The baseline of the next line, with the column or page change and the
// save refresh it needs, written at p (kLineStartMost chars).
inline char* NewBaseline(char* p, float* baseline) {
  float newy = Below(tcont.yposition);
  // A baseline exactly on the bottom margin still fits. (The new column's
  // is made by the caller: no float is kept in memory for the call.)
  if (newy < pcont.bm) {
    p = NextColumn(p);
    newy = Below(tcont.yposition);
  }

  // Save refresh before the 62nd, 122nd, ... line of a column, so that the
  // printer's memory is given back now and then within a long column.
  if (linecounter > 60 && linecounter % 60 == 1) {
    p = Put(p, "restore save\n", 13);
    p = Landscape(p);
    p = ColumnOrigin(p, tcont.xposition);
    tcont.psfont = -1;
  }
  linecounter += 1;
  tcont.yposition = newy;
  *baseline = newy;
  return p;
}

// Where the text of the line begins that may still change: its first
// string; before that everything is final.
size_t Start(const Piece& p) { return p.open - p.sel; }

size_t Settled(char* at) {
  return linetext.npieces > 0 ? Start(linetext.pieces[0])
                              : static_cast<size_t>(at - linetext.buf);
}

// The characters of piece i, whose strings are closed up to end.
int Chars(size_t i, size_t end) {
  const size_t next = i + 1 < linetext.npieces ? Start(linetext.pieces[i + 1]) : end;
  return static_cast<int>((next - 3 - linetext.pieces[i].open - 1) / 2);
}

// The font selected last: that of the line's last string, if it has one.
int Selected() {
  return linetext.npieces > 0 ? linetext.pieces[linetext.npieces - 1].font
                              : tcont.psfont;
}

// Digits go up to the end of the open string's room or of the buffer's.
// Without a string, none: the first opens by way of OpenRun.
void SetRoom() {
  linetext.runroom = linetext.buf + text.cap - kSlack;
  linetext.room = linetext.buf;
  if (linetext.npieces > 0) {
    const size_t full = linetext.pieces[linetext.npieces - 1].open + 1 + 2 * kMaxStringBytes;
    linetext.room = full < text.cap - kSlack ? linetext.buf + full : linetext.runroom;
  }
}

// Every string takes more than 6 bytes of the buffer: with room for this
// many pieces the breaking loop never runs out of them before the buffer
// is full.
size_t PiecesFor(size_t cap) { return cap / 6 + 64; }

[[gnu::noinline]] void GrowPieces(size_t want) {
  Piece* p = static_cast<Piece*>(realloc(linetext.pieces, want * sizeof(Piece)));
  if (p == nullptr) ThrowOutOfMemory();
  linetext.pieces = p;
  text.piececap = want;
}

inline void FitPieces(size_t want) {
  if (want > text.piececap) GrowPieces(want);
}

// Room for k more chars behind at (and kSlack), where there is none: the
// settled text is written out and the rest moved to the front, or the
// buffer grows.
char* MakeRoom(char* at, size_t k) {
  size_t used = static_cast<size_t>(at - linetext.buf);
  const size_t settled = Settled(at);
  if (settled > 0) {
    WriteOut(linetext.buf, settled);
    memmove(linetext.buf, linetext.buf + settled, used - settled);
    for (size_t i = 0; i < linetext.npieces; i++) linetext.pieces[i].open -= settled;
    used -= settled;
  }
  if (text.cap - used < k + kSlack) {
    size_t want = std::max(2 * text.cap, used + k + kSlack);
    char* b = static_cast<char*>(realloc(linetext.buf, want));
    if (b == nullptr) ThrowOutOfMemory();
    linetext.buf = b;
    text.cap = want;
    FitPieces(PiecesFor(want));
  }
  SetRoom();
  return linetext.buf + used;
}

// Room for k more chars behind at (and kSlack); the test is made at every
// line start, the work seldom.
inline char* Reserve(char* at, size_t k) {
  const size_t used = static_cast<size_t>(at - linetext.buf);
  return text.cap - used >= k + kSlack ? at : MakeRoom(at, k);
}

char* NewPiece(char* at, int font, bool more) {
  FitPieces(linetext.npieces + 1);
  const int selected = Selected();
  char* sel = at;
  if (font != selected) at = FontSelection(at, font);
  linetext.pieces[linetext.npieces++] =
      Piece{static_cast<size_t>(at - linetext.buf), font,
            static_cast<uint8_t>(at - sel), static_cast<uint8_t>(more)};
  *at++ = '<';
  SetRoom();
  return at;
}

// Trailing blanks: 0x20 bytes at the end of ASCII strings, string by
// string from the end until a Chinese one or another byte ends them; a
// string left empty goes with its font selection. The strings are closed.
char* TrimPieces(char* at) {
  char* const buf = linetext.buf;
  const Piece* const pieces = linetext.pieces;
  size_t n = linetext.npieces;
  size_t blanks = 0;
  while (n > 0) {
    const Piece& p = pieces[n - 1];
    if (p.font != 0) break;
    // The digits, after the bracket up to the string's end at at.
    const char* const digits = buf + p.open + 1;
    char* const end = at - 3;
    char* e = end;
    // Four blanks at a time while there are as many, then one at a time.
    // (The digits of the blanks as numbers, in this machine's byte order.)
    uint64_t four, fourblanks;
    memcpy(&fourblanks, "20202020", 8);
    while (e - digits >= 8 && (memcpy(&four, e - 8, 8), four == fourblanks)) e -= 8;
    uint16_t one, oneblank;
    memcpy(&oneblank, "20", 2);
    while (e > digits && (memcpy(&one, e - 2, 2), one == oneblank)) e -= 2;
    blanks += static_cast<size_t>(end - e) / 2;
    if (e > digits) {
      if (e < end) at = Put(e, ">s\n", 3);
      break;
    }
    at = buf + Start(p);
    n--;
  }
  linetext.npieces = n;
  linetext.sbchars -= static_cast<int>(blanks);
  return at;
}

// The largest power of two that both widths are whole multiples of; 0
// when there is none (a width not above 0, or not finite).
double Grain(float a, float b) {
  double grain = 0;
  for (float v : {a, b}) {
    if (!(v > 0) || !std::isfinite(v)) return 0;
    int e;
    double m = std::frexp(static_cast<double>(v), &e);  // v = m * 2^e
    // 24 bits of m make a whole number; its trailing zero bits go to e.
    uint32_t bits = static_cast<uint32_t>(std::ldexp(m, 24));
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

// The widths the exact sums were made for, and 2^24 of their grains.
// Made anew by StartText for the settings of the pass.
struct ExactSums {
  // The widths and the column's, as the sums take them (exact in double).
  double sbwidth = -1, dbscale = -1, colw = 0;
  double limit = 0;
  // The largest exact width of a line that is set as it is when a newline
  // ends it: below the limit and not wider than the column.
  double plainmax = -INFINITY;
};
ExactSums exactsums;

void NewExactSums() {
  ExactSums& e = exactsums;
  if (e.sbwidth != pcont.sbwidth || e.dbscale != pcont.dbscale) {
    for (CachedSpacings& c : spacings) c.kept = false;
  }
  e.sbwidth = pcont.sbwidth;
  e.dbscale = pcont.dbscale;
  e.colw = pcont.colw;
  e.limit = std::ldexp(Grain(pcont.sbwidth, pcont.dbscale), 24);
  e.plainmax = -INFINITY;
  if (e.limit > 0 && pcont.dbscale > 0) {
    e.plainmax = std::min(static_cast<double>(pcont.colw), std::nextafter(e.limit, 0.0));
  }
}

// The width of the line's runs: each run's length times its side's width
// added to a float, run by run. (Where every sum of such widths below the
// limit is a whole multiple of the grain below 2^24 grains, no sum is
// rounded and the width is that of the counts.)
[[gnu::noinline]] float RunsWidth(size_t lineend) {
  float width = 0;
  const size_t n = linetext.npieces;
  for (size_t i = 0; i < n;) {
    const bool ascii = linetext.pieces[i].font == 0;
    int length = 0;
    do {
      length += Chars(i, lineend);
      i++;
    } while (i < n && linetext.pieces[i].more);
    width = static_cast<float>(static_cast<double>(width) +
                               static_cast<double>(length) *
                                   (ascii ? pcont.sbwidth : pcont.dbscale));
  }
  return width;
}

// Where a justified line is written anew: a block of its own where the
// line fits, which stays in the nearest cache; else behind the line, in
// room made for it (most: the line's length with its spacing, at most).
char* RewriteRoom(char*& at, size_t len, size_t most) {
  static char scratch[1 << 14];
  if (most + 64 <= sizeof scratch) return scratch;
  at = Reserve(at, len + most + 32);
  return at + 16;
}

// The spacings of r, made anew: kept in the entry where both fit its
// texts; false where they do not.
[[gnu::noinline]] bool NewSpacings(CachedSpacings& c, uint32_t bits, float sbsp, float dbsp) {
  char sbmade[64 + CachedSpacings::kText] = {}, dbmade[64 + CachedSpacings::kText] = {};
  const size_t sblen = static_cast<size_t>(AppendFixed(sbmade, sbsp, 4, 2) - sbmade);
  const size_t dblen = static_cast<size_t>(AppendFixed(dbmade, dbsp, 4, 2) - dbmade);
  c.kept = sblen <= CachedSpacings::kText && dblen <= CachedSpacings::kText;
  if (c.kept) {
    c.bits = bits;
    memcpy(c.side[0].text, sbmade, CachedSpacings::kText);
    memcpy(c.side[1].text, dbmade, CachedSpacings::kText);
    c.side[0].len = sblen;
    c.side[1].len = dblen;
  }
  return c.kept;
}

// Justify for spacings longer than the table keeps: each piece copied by
// its lengths.
[[gnu::noinline]] char* JustifyLong(char* at, float sbsp, float dbsp) {
  char sbtext[64], dbtext[64];
  const size_t sblen = static_cast<size_t>(AppendFixed(sbtext, sbsp, 4, 2) - sbtext);
  const size_t dblen = static_cast<size_t>(AppendFixed(dbtext, dbsp, 4, 2) - dbtext);
  const size_t n = linetext.npieces;
  const size_t len = static_cast<size_t>(at - linetext.buf) - Start(linetext.pieces[0]);
  char* w = RewriteRoom(at, len, len + n * std::max(sblen, dblen));
  char* const written_from = w;
  char* const b = linetext.buf;
  const Piece* const pieces = linetext.pieces;
  const size_t lineend = static_cast<size_t>(at - b);
  const char* const spacing[2] = {sbtext, dbtext};
  const size_t spacinglen[2] = {sblen, dblen};
  for (size_t i = 0; i < n; i++) {
    const Piece& p = pieces[i];
    const size_t from = Start(p);
    const size_t to = i + 1 < n ? Start(pieces[i + 1]) : lineend;
    const int side = p.font != 0;
    memcpy(w, b + from, p.sel);
    w += p.sel;
    memcpy(w, spacing[side], spacinglen[side]);
    w += spacinglen[side];
    memcpy(w, b + p.open, to - p.open);
    w += to - p.open;
    w[-2] = 'a';
  }
  const size_t start = Start(pieces[0]);
  const size_t written = static_cast<size_t>(w - written_from);
  memmove(b + start, written_from, written);
  return b + start + written;
}

// The spacing goes right before each string's bracket, and every string
// shows with a. The line is written anew elsewhere, piece by piece in
// blocks of 16 bytes (what a block copies past its piece is written over),
// and copied back. The spacings sbsp and dbsp are made from r.
char* Justify(char* at, float r, float sbsp, float dbsp) {
  constexpr size_t kBlock = CachedSpacings::kText;
  // Both spacings, kept in the table: cheaper than finding which sides the
  // line has. (A text of up to 16 chars is read 16 bytes at a time.)
  uint32_t bits;
  memcpy(&bits, &r, sizeof bits);
  CachedSpacings& c = spacings[(bits * 0x9E3779B1u) >> 22];
  if (!c.kept || c.bits != bits) {
    if (!NewSpacings(c, bits, sbsp, dbsp)) return JustifyLong(at, sbsp, dbsp);
  }
  const size_t n = linetext.npieces;
  const size_t len = static_cast<size_t>(at - linetext.buf) - Start(linetext.pieces[0]);
  char* const written_from = RewriteRoom(at, len, len + n * kBlock);
  char* const b = linetext.buf;
  const size_t start = Start(linetext.pieces[0]);
  const size_t lineend = static_cast<size_t>(at - b);
  // A piece past the last, where the line ends, so that every piece's end
  // is where the next begins. (PiecesFor leaves room for it.)
  FitPieces(n + 1);
  const Piece* const pieces = linetext.pieces;
  linetext.pieces[n].open = lineend;  // (the loop reads no more of it)
  linetext.pieces[n].sel = 0;
  // The first font selection (16 bytes at most); then for each piece its
  // spacing and the text from its bracket to the next piece's, which ends
  // in the next font selection. A piece's text goes to its offset in the
  // buffer from here, which moves on by each spacing written.
  memcpy(written_from, b + start, kBlock);
  char* to = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(written_from) - start);
  const CachedSpacings::Side* const sides = c.side;
  for (const Piece* p = pieces; p != pieces + n; p++) {
    const size_t open = p->open;
    const CachedSpacings::Side& side = sides[p->font != 0];
    memcpy(to + open, side.text, kBlock);
    to += side.len;
    // Two blocks whatever the text's length, which nearly every piece
    // fits with the next selection; the loop takes the rest. (With one,
    // the loop's end, taken by a sixth of the pieces, was missed often
    // enough to cost 4% of the time on wrapping text.)
    const size_t next = p[1].open;
    memcpy(to + open, b + open, kBlock);
    memcpy(to + open + kBlock, b + open + kBlock, kBlock);
    for (size_t k = open + 2 * kBlock; k < next; k += kBlock) memcpy(to + k, b + k, kBlock);
    // The string shows with a: its end is before the next selection.
    to[next - p[1].sel - 2] = 'a';
  }
  char* const w = to + lineend;
  const size_t written = static_cast<size_t>(w - written_from);
  memmove(b + start, written_from, written);
  return b + start + written;
}

}  // namespace

char* StartText(FILE* fout) {
  text.out = fout;
  fflush(fout);
  if (linetext.buf == nullptr) {
    text.cap = kFirstCap;
    linetext.buf = static_cast<char*>(malloc(text.cap));
    if (linetext.buf == nullptr) ThrowOutOfMemory();
    FitPieces(PiecesFor(text.cap));
  }
  linetext.npieces = 0;
  linetext.sbchars = 0;
  linetext.dbchars = 0;
  text.nnote = 0;
  NewExactSums();
  SetRoom();
  return linetext.buf;
}

namespace {

// After a line end the text is below kFlushAt: then the buffer has room for
// a line start without asking.
static_assert(kFirstCap - kFlushAt >= kLineStartMost + kSlack, "a line start fits");

// roomy: the text is below kFlushAt.
template <bool roomy = false>
inline char* Baseline(char* at) {
  if (!roomy) at = Reserve(at, kLineStartMost);
  float newy;
  at = NewBaseline(at, &newy);
  at = CachedFixed(at, baselines[linecounter & 127], newy, 5, 2);
  return Put(at, " n\n", 3);
}

}  // namespace

char* LineStart(char* at) { return Baseline(at); }

namespace {

// The line's first string, its bracket at at, sel the start of its font
// selection: no piece before it, and room for one.
inline char* FirstPiece(char* at, char* sel, int font) {
  const size_t open = static_cast<size_t>(at - linetext.buf);
  // SetRoom, for the one piece: the string's room where the buffer's goes
  // beyond it (runroom is the buffer's end less kSlack).
  char* const runroom = linetext.runroom;
  linetext.room = runroom - at > static_cast<ptrdiff_t>(2 * kMaxStringBytes + 1)
                      ? at + 1 + 2 * kMaxStringBytes
                      : runroom;
  linetext.pieces[0] = Piece{open, font, static_cast<uint8_t>(at - sel), 0};
  linetext.npieces = 1;
  *at++ = '<';
  return at;
}

// The new baseline and the line's first run.
template <bool roomy>
[[gnu::noinline]] char* AnyBaselineAndRun(char* at, int font) {
  at = Baseline<roomy>(at);
  char* sel = at;
  if (font != tcont.psfont) at = FontSelection(at, font);
  return FirstPiece(at, sel, font);
}

// The same, where most lines go: room at hand, no column change or save
// refresh, the baseline's text kept and a font of the selections' table.
// All is tested before anything is done, so that this way makes no call
// and keeps nothing across one; else AnyBaselineAndRun does it all.
template <bool roomy = false>
inline char* BaselineAndRun(char* at, int font) {
  const float newy = Below(tcont.yposition);
  const int count = linecounter;
  const CachedNumber& c = baselines[(count + 1) & 127];
  uint32_t bits;
  memcpy(&bits, &newy, sizeof bits);
  const bool selects = font != tcont.psfont;
  if ((!roomy && text.cap - static_cast<size_t>(at - linetext.buf) < kLineStartMost + kSlack) ||
      newy < pcont.bm || (count > 60 && count % 60 == 1) || c.len == 0 || c.bits != bits ||
      (selects && static_cast<unsigned>(font) >= static_cast<unsigned>(Selections::kFonts))) {
    return AnyBaselineAndRun<roomy>(at, font);
  }
  linecounter = count + 1;
  tcont.yposition = newy;
  memcpy(at, c.text, CachedNumber::kText);
  at = Put(at + c.len, " n\n", 3);
  char* sel = at;
  if (selects) {
    memcpy(at, kSelections.text[font], 4);
    at += kSelections.len[font];
  }
  return FirstPiece(at, sel, font);
}

}  // namespace

char* LineStart(char* at, int font) { return BaselineAndRun(at, font); }

namespace {

[[gnu::noinline]] char* AnyEmptyLine(char* at) {
  at = Reserve(at, kLineStartMost);
  float newy;
  at = NewBaseline(at, &newy);
  WriteNote();
  if (static_cast<size_t>(at - linetext.buf) >= kFlushAt) at = FlushText(at);
  return at;
}

}  // namespace

// Most empty lines only move the baseline: all else is tested first, as for
// BaselineAndRun.
char* EmptyLine(char* at) {
  const float newy = Below(tcont.yposition);
  const int count = linecounter;
  const size_t used = static_cast<size_t>(at - linetext.buf);
  if (text.cap - used < kLineStartMost + kSlack || used >= kFlushAt || newy < pcont.bm ||
      (count > 60 && count % 60 == 1) || text.nnote > 0) {
    return AnyEmptyLine(at);
  }
  linecounter = count + 1;
  tcont.yposition = newy;
  return at;
}

char* OpenRun(char* at, int font) {
  if (linetext.npieces > 0) at = Put(at, ">s\n", 3);
  return NewPiece(at, font, false);
}

char* MoreRoom(char* at) {
  const Piece& p = linetext.pieces[linetext.npieces - 1];
  if (static_cast<size_t>(at - linetext.buf) - p.open - 1 >= 2 * kMaxStringBytes) {
    // A string longer than the interpreters' limit would stop the printer
    // with limitcheck: the run goes on in another string, on a line of its
    // own, with the same spacing.
    const int font = p.font;
    at = Put(at, ">s\n", 3);
    at = NewPiece(at, font, true);
  }
  at = Reserve(at, 2 * kSlack);
  SetRoom();
  return at;
}

namespace {

// Out of the way of the paths that call it now and then.
[[gnu::noinline]] char* Flush(char* at) { return FlushText(at); }

// The end of most lines ended by a newline: the last string ends in no
// blank, and the line is not wider than the column by the width of its
// counts (exact for the usual sizes, RunsWidth). Only the string is
// closed. Gives nullptr for a line that needs LineEnd's whole work.
inline char* PlainLineEnd(char* at) {
  const size_t n = linetext.npieces;
  if (n == 0 || at[-1] == '<' || text.nnote > 0) return nullptr;
  const int last = linetext.pieces[n - 1].font;
  if (last == 0 && at[-2] == '2' && at[-1] == '0') return nullptr;
  const double width = static_cast<double>(linetext.sbchars) * exactsums.sbwidth +
                       static_cast<double>(linetext.dbchars) * exactsums.dbscale;
  if (!(width <= exactsums.plainmax)) return nullptr;
  at = Put(at, ">s\n", 3);
  tcont.psfont = last;
  linetext.npieces = 0;
  linetext.sbchars = 0;
  linetext.dbchars = 0;
  linetext.room = linetext.buf;
  if (static_cast<size_t>(at - linetext.buf) >= kFlushAt) at = Flush(at);
  return at;
}

// Whether a last string, closed at at, that is ASCII may have trailing
// blanks to trim: it ends in a blank, or is empty.
inline bool EndsInBlank(const char* at) {
  return at[-4] == '<' || (at[-5] == '2' && at[-4] == '0');
}

// The end of any line.
[[gnu::noinline]] char* AnyLineEnd(char* at, int adjust, bool trim) {
  size_t n = linetext.npieces;
  if (n > 0) {
    // Read before the string's end is written, which could be any of them.
    int last = linetext.pieces[n - 1].font;
    at = Put(at, ">s\n", 3);
    if (trim && last == 0 && EndsInBlank(at)) {
      at = TrimPieces(at);
      n = linetext.npieces;
      last = n > 0 ? linetext.pieces[n - 1].font : tcont.psfont;
    }
    tcont.psfont = last;
  }
  const int sbc = linetext.sbchars;
  const int dbc = linetext.dbchars;
  linetext.sbchars = 0;
  linetext.dbchars = 0;

  // The width of the counts, which the spacing is in proportion to; the
  // line's width too where that is exact. (The widths as StartText found
  // them in the settings.)
  const ExactSums& e = exactsums;
  const double counts = static_cast<double>(sbc) * e.sbwidth +
                        static_cast<double>(dbc) * e.dbscale;
  const float width = counts < e.limit
                          ? static_cast<float>(counts)
                          : RunsWidth(static_cast<size_t>(at - linetext.buf));

  // A line ended by a newline that is not wider than the column is set as
  // it is: its spacing cannot be negative, so it is not worked out.
  const bool fits = adjust == 0 && e.dbscale > 0 && e.colw - width >= 0;
  if (static_cast<long long>(sbc) + dbc > 0 && !fits) {
    // Extra space after every character in proportion to its own width, so
    // that a justified line is exactly colw wide.
    float r = static_cast<float>((e.colw - width) / counts);
    float dbsp = static_cast<float>(static_cast<double>(r) * e.dbscale);
    float sbsp = static_cast<float>(static_cast<double>(r) * e.sbwidth);
    if (dbsp < -0.005) {
      adjust = 1;  // overfull: always squeezed to the column
    } else if (dbsp < 0.005) {
      adjust = 0;  // fits already
    }
    if (adjust == 1) at = Justify(at, r, sbsp, dbsp);
  }

  linetext.npieces = 0;
  WriteNote();
  if (static_cast<size_t>(at - linetext.buf) >= kFlushAt) at = Flush(at);
  linetext.room = linetext.buf;
  return at;
}

// A line ended by a newline, trimmed.
[[gnu::noinline]] char* NewlineEnd(char* at) {
  if (char* end = PlainLineEnd(at)) return end;
  return AnyLineEnd(at, 0, true);
}

}  // namespace

char* LineEnd(char* at, int adjust, bool trim) {
  // A wrapped line goes straight on, with nothing set up for the plain end.
  if (adjust != 0 || !trim) return AnyLineEnd(at, adjust, trim);
  return NewlineEnd(at);
}

double ExactSumLimit() {
  NewExactSums();
  return exactsums.limit;
}

char* NextLine(char* at, int font) {
  char* end = PlainLineEnd(at);
  return end == nullptr ? nullptr : BaselineAndRun<true>(end, font);
}

char* NextLine(char* at, int runfont, int font) {
  if (text.nnote > 0) return nullptr;
  at = Put(at, ">s\n", 3);
  tcont.psfont = runfont;
  // The pieces and the room are the next line's from BaselineAndRun on;
  // nothing on the way reads them.
  if (static_cast<size_t>(at - linetext.buf) >= kFlushAt) at = Flush(at);
  return BaselineAndRun<true>(at, font);
}

double PlainWidthMost() {
  NewExactSums();
  return exactsums.plainmax;
}

char* FlushText(char* at) {
  const size_t used = static_cast<size_t>(at - linetext.buf);
  if (used > 0) WriteOut(linetext.buf, used);
  return linetext.buf;
}

// The runs of the line as the page pass would set them, each its own
// string or strings; trimmed first with the rule for runs, where an empty
// Chinese run also ends the trimming.
void WriteLine(FILE* fout, unsigned char* line, StringSection* section,
               int nsec, int adjust) {
  char* at = StartText(fout);
  if (nsec >= 0) {
    at = LineStart(at);
  } else {
    float newy;
    at = NewBaseline(Reserve(at, kLineStartMost), &newy);
  }
  while (nsec >= 0 && section[nsec].length <= 0) nsec--;
  while (nsec >= 0 && section[nsec].psfont == 0) {
    StringSection& s = section[nsec];
    while (s.length > 0 && line[s.start + s.length - 1] == 0x20) s.length--;
    if (s.length > 0) break;
    nsec--;
  }
  for (int i = 0; i <= nsec; i++) {
    const StringSection& s = section[i];
    if (s.length <= 0) continue;
    at = OpenRun(Reserve(at, kSlack), s.psfont);
    const unsigned char* bytes = line + s.start;
    size_t left = static_cast<size_t>(s.length);
    while (left > 0) {
      if (at >= linetext.room) at = MoreRoom(at);
      size_t take = static_cast<size_t>(linetext.room - at + 1) / 2;
      take = std::min(take, left);
      at = AppendHex(at, bytes, take);
      bytes += take;
      left -= take;
      (s.psfont == 0 ? linetext.sbchars : linetext.dbchars) += static_cast<int>(take);
    }
  }
  at = LineEnd(at, adjust, false);
  FlushText(at);
}
