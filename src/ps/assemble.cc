// Line assembly and breaking: the page pass reads the intermediate file
// back, fills lines to the measure under the breaking rules and hands each
// line on to WriteLine (by way of the batches of lines.cc); at the end it
// closes the last page and writes the trailer.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ps/ps.h"
#include "run/run.h"
#include "text/text.h"

namespace {

// What prints a character: by index for the Chinese characters, then the
// 128 single-byte values. Made from cchar when the pass starts, so that the
// loop finds every character the same way.
struct Glyph {
  int16_t psfont;
  uint8_t code;
  uint8_t wide;  // a Chinese character, dbscale wide
};
constexpr int kSingle = kCharCount;
Glyph glyphs[kCharCount + 128];

void FillGlyphs() {
  for (int i = 0; i < kCharCount; i++) {
    glyphs[i] = Glyph{cchar[i].psfont, cchar[i].code, 1};
  }
  for (int c = 0; c < 128; c++) {
    glyphs[kSingle + c] = Glyph{0, static_cast<uint8_t>(c), 0};
  }
}

// No font has this number: the first character of a line starts a run.
constexpr int kNoRun = -32768 - 1;

// The intermediate file is read a block at a time and decoded with the
// rules of GetNextChar, the position kept in locals of the loop.
constexpr size_t kInBlock = 1 << 18;
unsigned char inblock[kInBlock + 1];

// Keeps the unread bytes from at onwards, fills the block behind them and
// returns its new end; at the end of the stream (or at a read error) fewer
// than two bytes may be left, and *last is set.
unsigned char* Refill(FILE* fin, const unsigned char* at,
                      const unsigned char* end, bool* last) {
  size_t keep = static_cast<size_t>(end - at);
  if (keep > 0) memmove(inblock, at, keep);
  if (*last) return inblock + keep;
  size_t want = kInBlock - keep;
  size_t got = fread_unlocked(inblock + keep, 1, want, fin);
  *last = got < want;
  return inblock + keep + got;
}

}  // namespace

void WriteOutput(FILE* fin, FILE* fout) {
  float linewidth = 0;
  int nsec = -1;
  int noff = -1;
  tcont.pspage = 0;
  tcont.pscol = pcont.ncol;
  tcont.xposition = pcont.lm;
  tcont.yposition = pcont.bm;

  FillGlyphs();

  fprintf(stderr, "Generating Postscript Pages:");
  const LineSlot first = StartLines(fout);

  // Compared in double, as the sum is not stored.
  const double measure = static_cast<double>(pcont.colw) - pcont.dbscale;
  const float dbwidth = pcont.dbscale;
  const float sbwidth = pcont.sbwidth;

  // The buffers and the line's state are kept in locals, and the inner
  // loop below, which takes nearly every character, calls no function:
  // so they stay in registers (a call could change any global, and no
  // floating-point register survives one). Every character stores its
  // run's font and start, whether the run is new or not, so that no branch
  // depends on where runs change (in Chinese text nearly every other
  // character starts one).
  unsigned char* bytes = first.bytes;
  StringSection* runs = first.runs;
  int lastbyte = first.lastbyte;
  int lastrun = first.lastrun;
  int runfont = kNoRun;
  int runstart = 0;

  // The room of a slot handed back, an empty line, one more character.
  auto take = [&](const LineSlot& s) {
    bytes = s.bytes;
    runs = s.runs;
    lastbyte = s.lastbyte;
    lastrun = s.lastrun;
  };
  auto begin = [&] {
    linewidth = 0;
    noff = -1;
    nsec = -1;
    runfont = kNoRun;
  };
  auto add = [&](const Glyph& g, float charwidth) {
    noff += 1;
    bytes[noff] = g.code;
    // The sum of two floats rounded once to a float is the same as when
    // computed in double and then stored: a double holds it exactly enough
    // (53 bits >= 2 * 24 + 2), and the shorter addition keeps the line's
    // chain of sums fast.
    linewidth += charwidth;
    const bool newrun = g.psfont != runfont;
    nsec += newrun;
    runstart = newrun ? noff : runstart;
    runfont = g.psfont;
    runs[nsec].psfont = static_cast<int>(runfont);
    runs[nsec].start = runstart;
  };

  const unsigned char* p = inblock;
  const unsigned char* end = inblock;
  bool last = false;
  for (;;) {
    // The character the inner loop stopped at, if any: its glyph index.
    int key = -1;
    for (;;) {
      if (end - p < 2) break;
      const unsigned c = p[0];
      const unsigned d = p[1];
      if (IsGBByte(c)) {
        if (!IsGBByte(d)) break;
        key = static_cast<int>((c - 0xA1) * 94 + (d - 0xA1));
        p += 2;
      } else {
        key = kSingle + static_cast<int>(c & 0x7F);
        if ((c & 0x7F) == 10) {
          p += 1;
          break;
        }
        p += 1;
      }
      const Glyph g = glyphs[key];
      const float charwidth = g.wide ? dbwidth : sbwidth;
      if ((noff >= 0 &&
           static_cast<double>(linewidth) + charwidth > measure) ||
          noff == lastbyte || nsec == lastrun) {
        break;
      }
      add(g, charwidth);
      key = -1;
    }

    if (key < 0) {
      if (end - p < 2 && !last) {
        end = Refill(fin, p, end, &last);
        p = inblock;
        continue;
      }
      if (p == end) break;
      // A lead byte without its trail byte, or the last byte of the text.
      const unsigned c = *p;
      if (IsGBByte(c)) {
        const bool pair = end - p >= 2;
        // The message follows the lines before it.
        take(DrainLines(noff, nsec));
        InvalidGBCode(static_cast<int>(c), pair ? p[1] : -1);
        p += pair ? 2 : 1;
        key = 0;  // the replacement, an ideographic space
      } else {
        p += 1;
        key = kSingle + static_cast<int>(c & 0x7F);
      }
    }
    if (key == kSingle + 10) {
      take(FinishLine(noff, nsec, 0));
      begin();
      continue;
    }

    // The character that did not fit, that found the buffers full, or that
    // replaced an invalid code: the same rules with the calls they need.
    const Glyph g = glyphs[key];
    const float charwidth = g.wide ? dbwidth : sbwidth;

    // An empty line is never broken, also where one ASCII character alone
    // is wider than the measure: the character is added.
    if (noff >= 0 && static_cast<double>(linewidth) + charwidth > measure) {
      bool brk;
      if (g.wide) {
        // Closing punctuation hangs.
        brk = !isGBSYM(((key / 94 + 33) << 8) | (key % 94 + 33));
      } else {
        brk = runfont != 0 || isASCBRK(bytes[noff]);
      }
      if (brk) {
        take(FinishLine(noff, nsec, 1));
        begin();
      }
    }

    if (noff == lastbyte || nsec == lastrun) {
      take(GrowLine(noff, nsec));
    }
    add(g, charwidth);
  }

  if (noff >= 0) FinishLine(noff, nsec, 0);
  StopLines();
  if (tcont.pspage != 0) fputs("e\n", fout);
  fprintf(fout, "%%%%Trailer\n%%%%Pages: %d 1\n", tcont.pspage);
  fprintf(stderr, "\n=> Total %d Pages.\n", tcont.pspage);
}
