// The line's text: its strings as they are set, then trimmed, measured and
// justified in place at the line's end (the format: ps.h), in a buffer
// that goes out a megabyte at a time.
//
// Stored values (width, r and the spacings) are 32-bit floats; every
// expression is evaluated in double and rounded only where it is stored,
// so that the printed figures and the comparisons come out the same on
// every machine.
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/digits.h"
#include "base/settings.h"
#include "pdf/pdf.h"
#include "ps/ps.h"
#include "text/text.h"

PageLine pline;

namespace {

// The text goes out between lines once it holds this much: the file
// system's cost per write is paid less often with larger writes. The
// first kShortText bytes go out in smaller pieces, so that a short
// document touches less of the buffer: each new page of memory costs
// about as much as a write of 64 KiB. Text drawn as PDF goes to the PDF
// writer, which gains nothing by larger pieces: the buffer's memory is
// spared.
constexpr size_t kFlushAt = 1 << 20;
constexpr size_t kShortFlushAt = 1 << 18;
constexpr size_t kShortText = size_t{8} << 20;
constexpr size_t kPdfFlushAt = 1 << 16;
// The page text written since StartText.
size_t written = 0;
// Kept free behind the open string's room: a string's close and the 32
// digits a kernel's vector step stores at once.
constexpr size_t kSlack = 64;
// At most a selection, a close and a "<".
constexpr size_t kOpenMost = 32;

// The font selections "fa " and "f%d " by font, padded to eight bytes
// with blanks that the text after them overwrites.
struct Selections {
  char text[256][8];
  uint8_t len[256];
  constexpr Selections() : text(), len() {
    for (int f = 0; f < 256; f++) {
      int n = 0;
      text[f][n++] = 'f';
      if (f == 0) text[f][n++] = 'a';
      if (f >= 100) text[f][n++] = static_cast<char>('0' + f / 100);
      if (f >= 10) text[f][n++] = static_cast<char>('0' + f / 10 % 10);
      if (f > 0) text[f][n++] = static_cast<char>('0' + f % 10);
      text[f][n++] = ' ';
      len[f] = static_cast<uint8_t>(n);
      while (n < 8) text[f][n++] = ' ';
    }
  }
};
constexpr Selections kSelections;

// The selection of font at at; gives its end (16 chars at most).
inline char* Select(char* at, int font) {
  if (font >= 0 && font < 256) {
    memcpy(at, kSelections.text[font], 8);
    return at + kSelections.len[font];
  }
  *at++ = 'f';
  at = AppendInt(at, font);
  *at++ = ' ';
  return at;
}

// Through stdio each block would first be copied into the stream's buffer,
// which StartText has emptied: the text goes out with write. A stream
// without a descriptor, or a write that fails, goes by stdio, which keeps
// the error for the run to find.
void WriteOut(const char* p, size_t n) {
  FlushProgress();  // the write may wait for a slow reader
  written += n;
  if (outformat == OutputFormat::kPDF) {
    PdfPageText(p, n);
    if (pdf.failed) pline.failed = true;
    return;
  }
  const int fd = fileno(pline.out);
  if (fd >= 0) {
    const size_t done = WriteDescriptor(fd, p, n);
    p += done;
    n -= done;
  }
  if (n > 0 && fwrite_unlocked(p, 1, n, pline.out) != n) pline.failed = true;
}

template <typename T>
void Resize(T*& buf, size_t n) {
  T* grown = static_cast<T*>(realloc(buf, n * sizeof(T)));
  if (grown == nullptr) throw std::bad_alloc();
  buf = grown;
}

// The open string's digits may go up to its longest or to the buffer's
// slack; without a string, nowhere.
void SetRoom() {
  PageLine& l = pline;
  l.room = l.len;
  if (l.npieces == 0) return;
  const size_t full = l.pieces[l.npieces - 1].open + 1 + 2 * kMaxStringBytes;
  l.room = full < l.cap - kSlack ? full : l.cap - kSlack;
}

// Room for n more chars behind the text and the slack: the final text
// before the line's first string goes out, the rest moves to the front;
// where that is not enough, the buffer grows.
void Compact(size_t n) {
  PageLine& l = pline;
  const size_t settled = l.npieces > 0 ? l.pieces[0].open - l.pieces[0].sel : l.len;
  WriteOut(l.buf, settled);
  memmove(l.buf, l.buf + settled, l.len - settled);
  l.len -= settled;
  for (int i = 0; i < l.npieces; i++) l.pieces[i].open -= static_cast<uint32_t>(settled);
  if (l.cap - l.len < n + kSlack) {
    l.cap = 2 * l.cap > l.len + n + kSlack ? 2 * l.cap : l.len + n + kSlack;
    if (l.cap > UINT32_MAX) throw std::bad_alloc();  // the pieces' offsets
    Resize(l.buf, l.cap);
  }
  SetRoom();
}

inline void MakeRoom(size_t n) {
  if (pline.cap - pline.len < n + kSlack) Compact(n);
}

void Put(const char* s, size_t n) {
  memcpy(pline.buf + pline.len, s, n);
  pline.len += n;
}

// The characters of piece i: its digits halved.
size_t Chars(int i) {
  const PageLine& l = pline;
  const size_t end = i + 1 < l.npieces ? l.pieces[i + 1].open - l.pieces[i + 1].sel - 3 : l.len;
  assert(l.buf[l.pieces[i].open] == '<' && (end - l.pieces[i].open - 1) % 2 == 0);
  return (end - l.pieces[i].open - 1) / 2;
}

// The blanks' digits at the end of the last strings, while they are
// ASCII; a string left empty goes, and the one before it is open again.
void Trim() {
  PageLine& l = pline;
  while (l.npieces > 0) {
    const Piece& p = l.pieces[l.npieces - 1];
    if (p.font != 0) break;
    while (l.len > p.open + 1 && memcmp(l.buf + l.len - 2, "20", 2) == 0) {
      l.len -= 2;
      l.sbchars--;
    }
    if (l.len > p.open + 1) break;
    l.len = p.open - p.sel;
    l.npieces--;
    if (l.npieces > 0) l.len -= 3;  // its ">s\n"
  }
  tcont.psfont = l.npieces > 0 ? l.pieces[l.npieces - 1].font : l.startfont;
}

// The width of the strings left, run by run, as each run's width is added
// to the sum in turn.
float Width() {
  const PageLine& l = pline;
  const double sum = static_cast<double>(l.sbchars) * pcont.sbwidth +
                     static_cast<double>(l.dbchars) * pcont.dbscale;
  if (sum < l.exact) return static_cast<float>(sum);  // every step exact
  float width = 0;
  for (int i = 0; i < l.npieces;) {
    const bool ascii = l.pieces[i].font == 0;
    long long run = 0;
    do run += static_cast<long long>(Chars(i++));
    while (i < l.npieces && l.pieces[i].more);
    width = static_cast<float>(static_cast<double>(width) +
                               static_cast<double>(run) *
                                   (ascii ? pcont.sbwidth : pcont.dbscale));
  }
  return width;
}

// A spacing's text, padded so that it is copied in one piece.
struct Spacing {
  char text[64];
  size_t len;
};

// n chars from src to dst, 16 at a time, the first `always` blocks
// whatever n is (no branch to miss on short texts): up to 16 * always - 1
// chars past both ends are read and written as well.
template <size_t always>
char* CopyBlocks(char* dst, const char* src, size_t n) {
  for (size_t k = 0; k < always; k++) memcpy(dst + 16 * k, src + 16 * k, 16);
  for (size_t k = 16 * always; k < n; k += 16) memcpy(dst + k, src + k, 16);
  return dst + n;
}

// Where the justified line is put together before it goes back in place.
char* scratch = nullptr;
size_t scratchcap = 0;

// Every string gets its side's spacing before its "<" and ends in ">a\n".
void Justify(const Spacing& sb, const Spacing& db) {
  PageLine& l = pline;
  // The spacings' room, first: it may move the line. (The blocks read
  // past the line's end stay within the slack.)
  MakeRoom(static_cast<size_t>(l.npieces) * sizeof sb.text + 16);
  Put(">s\n", 3);
  const size_t from = l.pieces[0].open - l.pieces[0].sel;
  const size_t most = l.len - from + static_cast<size_t>(l.npieces) * sizeof sb.text + 64;
  if (scratchcap < most) {
    scratchcap = most > 2 * scratchcap ? most : 2 * scratchcap;
    Resize(scratch, scratchcap);
  }
  // A piece past the last, where the line ends, so that each piece ends
  // where the next begins.
  if (l.npieces == l.piececap) GrowPieces(l.npieces + 1);
  l.pieces[l.npieces] = Piece{static_cast<uint32_t>(l.len), 0, 0, false};
  // In locals: the stores through scratch could change any field.
  const char* const buf = l.buf;
  const Piece* const pieces = l.pieces;
  const Piece* const end = pieces + l.npieces;
  const Spacing* const sides[2] = {&db, &sb};
  char* to = scratch;
  for (const Piece* p = pieces; p != end; p++) {
    const Spacing& sp = *sides[p->font == 0];
    const size_t next = p[1].open - p[1].sel;
    to = CopyBlocks<1>(to, buf + p->open - p->sel, p->sel);
    to = CopyBlocks<1>(to, sp.text, sp.len);
    to = CopyBlocks<2>(to, buf + p->open, next - p->open);
    to[-2] = 'a';
  }
  const size_t n = static_cast<size_t>(to - scratch);
  memcpy(l.buf + from, scratch, n);
  l.len = from + n;
}

// The spacings' texts by the ratio they are made from: the wrapped lines
// of a text have a few hundred different counts of characters.
struct CachedSpacings {
  uint32_t r;  // its bits
  bool kept;
  Spacing sb, db;
};
CachedSpacings spacings[64];

const CachedSpacings& SpacingsFor(float r) {
  uint32_t bits;
  memcpy(&bits, &r, sizeof bits);
  CachedSpacings& c = spacings[(bits ^ bits >> 11 ^ bits >> 17) & 63];
  if (c.kept && c.r == bits) return c;
  const float dbsp = static_cast<float>(static_cast<double>(r) * pcont.dbscale);
  const float sbsp = static_cast<float>(static_cast<double>(r) * pcont.sbwidth);
  c.sb.len = static_cast<size_t>(AppendFixed(c.sb.text, sbsp, 4, 2) - c.sb.text);
  c.db.len = static_cast<size_t>(AppendFixed(c.db.text, dbsp, 4, 2) - c.db.text);
  c.r = bits;
  c.kept = true;
  return c;
}

// The baseline and its "<y> n\n".
void StartLine() {
  PageLine& l = pline;
  MakeRoom(kLineStartMost);
  l.len = static_cast<size_t>(NewBaseline(l.buf + l.len, true) - l.buf);
  l.started = true;
  l.startfont = tcont.psfont;
}

// Where a line has strings left after trimming: measured, and justified
// where the line wraps or is overfull.
void EndStrings(int adjust) {
  const float width = Width();
  // Extra space after every character in proportion to its own width, so
  // that a justified line is exactly colw wide.
  const double counts = static_cast<double>(pline.sbchars) * pcont.sbwidth +
                        static_cast<double>(pline.dbchars) * pcont.dbscale;
  const float r = static_cast<float>((static_cast<double>(pcont.colw) - width) / counts);
  const float dbsp = static_cast<float>(static_cast<double>(r) * pcont.dbscale);
  if (dbsp < -0.005) {
    adjust = 1;  // overfull: always squeezed to the column
  } else if (dbsp < 0.005) {
    adjust = 0;  // fits already
  }
  if (adjust == 1) {
    const CachedSpacings& c = SpacingsFor(r);
    Justify(c.sb, c.db);
  } else {
    MakeRoom(3);
    Put(">s\n", 3);
  }
}

}  // namespace

void StartText(FILE* fout) {
  PageLine& l = pline;
  fflush(fout);
  l.out = fout;
  if (l.buf == nullptr) {
    l.cap = kFlushAt + (1 << 18);
    Resize(l.buf, l.cap);
    l.piececap = 1 << 10;
    Resize(l.pieces, static_cast<size_t>(l.piececap));
  }
  l.len = 0;
  written = 0;
  l.failed = false;
  l.started = false;
  l.npieces = 0;
  l.linewidth = 0;
  l.sbchars = l.dbchars = 0;
  l.exact = ExactBelow(pcont.sbwidth, pcont.dbscale);
  for (CachedSpacings& c : spacings) c.kept = false;  // the widths may differ
  SetRoom();
}

void OpenString(int font, bool more) {
  PageLine& l = pline;
  if (!l.started) StartLine();
  MakeRoom(kOpenMost);
  if (l.npieces == l.piececap) GrowPieces(l.npieces + 1);
  // In locals: a store through the buffer could change any field.
  char* const buf = l.buf;
  char* at = buf + l.len;
  if (l.npieces > 0) at = static_cast<char*>(memcpy(at, ">s\n", 3)) + 3;
  Piece& p = l.pieces[l.npieces++];
  char* const sel = at;
  if (font != tcont.psfont) {
    at = Select(at, font);
    tcont.psfont = font;
  }
  p.sel = static_cast<uint8_t>(at - sel);
  p.open = static_cast<uint32_t>(at - buf);
  p.font = static_cast<int16_t>(font);
  p.more = more;
  *at++ = '<';
  l.len = static_cast<size_t>(at - buf);
  const size_t full = p.open + 1 + 2 * kMaxStringBytes;
  l.room = full < l.cap - kSlack ? full : l.cap - kSlack;
}

void GrowPieces(int n) {
  PageLine& l = pline;
  while (l.piececap < n) l.piececap *= 2;
  Resize(l.pieces, static_cast<size_t>(l.piececap));
}

char* PutSelection(char* at, int font) { return Select(at, font); }

void MoreRoom() {
  PageLine& l = pline;
  const Piece& p = l.pieces[l.npieces - 1];
  if (l.len - p.open - 1 >= 2 * static_cast<size_t>(kMaxStringBytes)) {
    OpenString(p.font, true);
  } else {
    MakeRoom(1 << 16);
    SetRoom();
  }
}

void EndText(int adjust) {
  PageLine& l = pline;
  if (l.started) {
    Trim();
    if (l.npieces > 0) EndStrings(adjust);
  } else {
    MakeRoom(kLineStartMost);
    l.len = static_cast<size_t>(NewBaseline(l.buf + l.len, false) - l.buf);
  }
  l.started = false;
  l.npieces = 0;
  l.linewidth = 0;
  l.sbchars = l.dbchars = 0;
  SetRoom();
}

bool FlushText(bool all) {
  PageLine& l = pline;
  assert(!l.started);
  const size_t at = outformat == OutputFormat::kPDF ? kPdfFlushAt
                    : written < kShortText             ? kShortFlushAt
                                                       : kFlushAt;
  if (l.len >= (all ? 1 : at)) {
    WriteOut(l.buf, l.len);
    l.len = 0;
    SetRoom();
  }
  return !l.failed;
}

void WriteLine(FILE* fout, unsigned char* line, StringSection* section,
               int nsec, int adjust) {
  StartText(fout);
  if (nsec >= 0) StartLine();  // also where every run is empty
  for (int i = 0; i <= nsec; i++) {
    const StringSection& s = section[i];
    if (s.length <= 0) continue;
    const float w = s.psfont == 0 ? pcont.sbwidth : pcont.dbscale;
    OpenString(s.psfont, false);
    for (int k = 0; k < s.length; k++) AddCode(s.psfont, line[s.start + k], w);
  }
  EndText(adjust);
  FlushText(true);
  FlushProgress();
}
