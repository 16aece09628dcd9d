// Line assembly and breaking: the page pass reads the intermediate file
// back and fills lines to the measure under the breaking rules, each
// character's digits going straight into the line's text (linetext.cc),
// which EndText trims and justifies. At the end it closes the last page
// and writes the trailer.
//
// SetChar is the definition of the rules, a character at a time. The
// kernels (SetPlain, setline.cc) take the characters it would only store,
// many at a time, and hand back at anything else: a newline, a character
// that does not fit, a code with no font of theirs, the end of the block.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/settings.h"
#include "ps/ps.h"
#include "text/text.h"

namespace {

// The intermediate file is read a block at a time, and decoded with the
// rules of GetNextChar. Past the data: a newline, which stops every
// kernel, and room for their 16-byte loads.
constexpr size_t kInBlock = kReadBlock;
constexpr size_t kPad = kReadPad;
unsigned char* const inblock = readblock;
static_assert(kPad >= 16, "a kernel's load");

// Whether the intermediate file is read with read, by its descriptor:
// through stdio every block would first be copied into the stream's
// buffer. Set once the stream is at the descriptor's position with an
// empty buffer.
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

// The unread bytes of the block, from p to end; more is false at the end
// of the stream (or at a read error).
struct Unread {
  const unsigned char* p;
  const unsigned char* end;
  bool more;
};

// Keeps the unread bytes and fills the block behind them.
void Refill(FILE* fin, Unread& u) {
  const size_t keep = static_cast<size_t>(u.end - u.p);
  memmove(inblock, u.p, keep);
  const size_t want = kInBlock - keep;
  const size_t got = ReadText(fin, inblock + keep, want);
  const size_t n = keep + got;  // at most kInBlock
  memset(inblock + n, '\n', kPad);
  u = Unread{inblock, inblock + n, got == want};
}

// The next character value at u.p, as GetNextChar reads it, u.p moving
// on; and the escapes: an upper-half code of the ASCII font as itself
// (0x80..0xFF), a companion character as 0x10000 + its code point. An
// escape cut off by the end of the file is no character (-1).
int NextChar(Unread& u) {
  const unsigned ca = *u.p++;
  if (ca == kUpperEscape || ca == kCompanionEscape) {
    const size_t need = ca == kUpperEscape ? 1 : 2;
    if (static_cast<size_t>(u.end - u.p) < need) {
      u.p = u.end;
      return -1;
    }
    u.p += need;
    return ca == kUpperEscape ? u.p[-1] : 0x10000 | u.p[-2] << 8 | u.p[-1];
  }
  if (!IsGBByte(ca)) return static_cast<int>(ca);
  if (u.p == u.end) {
    FlushProgress();  // the message comes after the pages before it
    return InvalidGBCode(static_cast<int>(ca), -1);
  }
  const unsigned cb = *u.p++;
  if (!IsGBByte(cb)) {
    FlushProgress();
    return InvalidGBCode(static_cast<int>(ca), static_cast<int>(cb));
  }
  return static_cast<int>((ca & 0x7F) << 8 | (cb & 0x7F));
}

// The code of the line's last character, from its digits.
int LastCode() {
  const char* d = pline.buf + pline.len - 2;
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  return nibble(d[0]) << 4 | nibble(d[1]);
}

// The reference setter: one character value, by the rules in their order.
void SetChar(int dbch) {
  const PageLine& l = pline;
  const bool wide = dbch > 0xFF;
  // A newline ends the line; it is neither stored nor measured.
  if (dbch == '\n') return EndText(0);
  int font = 0, code = dbch;
  float w = pcont.sbwidth;
  if (wide) {
    const int index = dbch >= 0x10000 ? kCharCount + (dbch & 0xFFFF)
                                      : ((dbch >> 8) - 33) * 94 + ((dbch & 0x7F) - 33);
    font = cchar[index].psfont;
    code = cchar[index].code;
    w = pcont.dbscale;
  }
  // The measure is one Chinese character short of the column. An empty
  // line is never broken, also where one character alone is wider.
  const double measure = static_cast<double>(pcont.colw) - pcont.dbscale;
  const double sum = static_cast<double>(l.linewidth) + w;
  if (l.npieces > 0 && sum > measure) {
    // Closing punctuation hangs; an ASCII word stays whole unless the line
    // ends in Chinese text or a break character.
    const bool brk = wide ? !isGBSYM(dbch)
                          : l.pieces[l.npieces - 1].font != 0 || isASCBRK(LastCode());
    // Past 1.1 columns a word or a run of marks is cut after all: a line
    // squeezed further could not be read, and it would grow without end.
    if (brk || sum > 1.1 * pcont.colw) EndText(1);
  }
  AddCode(font, code, w);
}

// The breaking loop, from an empty line to the end of the text; false at
// the first failed write.
bool SetLines(FILE* fin) {
  Unread u{inblock, inblock, true};
  inblock[0] = '\n';
  for (;;) {
    if (kernels != kNoKernels && pline.npieces > 0 && pline.linewidth <= setbounds.anyfits) {
      u.p = SetPlain(u.p);
    }
    if (u.end - u.p < 3 && u.more) {  // the longest character: an escape
      Refill(fin, u);
      continue;
    }
    if (u.p == u.end) break;
    const int dbch = NextChar(u);
    if (dbch >= 0) SetChar(dbch);
    // Between lines the text is final.
    if (!pline.started && !FlushText(false)) return false;
  }
  if (pline.started) EndText(0);
  return FlushText(true);
}

}  // namespace

bool WriteOutput(FILE* fin, FILE* fout) {
  tcont.pspage = 0;
  tcont.pscol = pcont.ncol;
  tcont.xposition = pcont.lm;
  tcont.yposition = pcont.bm;
  MakeSetBounds();
  StartText(fout);

  fputs("Generating Postscript Pages:", stderr);
  StartProgress();
  // A seek to where the stream stands empties its buffer and puts the
  // descriptor there; a stream that cannot seek is read by stdio.
  direct = fileno(fin) >= 0 && fseek(fin, 0, SEEK_CUR) == 0;
  const bool written = SetLines(fin);
  FlushProgress();
  if (!written) return false;
  if (outformat == OutputFormat::kPDF) return PdfEndText();
  if (tcont.pspage != 0) fputs("e\n", fout);
  fprintf(fout, "%%%%Trailer\n%%%%Pages: %d 1\n", tcont.pspage);
  return true;
}
