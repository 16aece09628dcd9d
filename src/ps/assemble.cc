// Line assembly and breaking: the page pass reads the intermediate file
// back, fills lines to the measure under the breaking rules and hands each
// line to WriteLine. At the end it closes the last page and writes the
// trailer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Where the breaking loop takes its bytes: a block of the intermediate
// file, refilled from the stream.
struct Source {
  const unsigned char* p;
  const unsigned char* end;
  bool last;
  FILE* fin;

  // Keeps the unread bytes from p onwards and fills the block behind them;
  // at the end of the stream (or at a read error) fewer than two bytes may
  // be left, and last is set.
  void Refill() {
    size_t keep = static_cast<size_t>(end - p);
    if (keep > 0) memmove(inblock, p, keep);
    size_t want = kInBlock - keep;
    const size_t got = fread_unlocked(inblock + keep, 1, want, fin);
    last = got < want;
    p = inblock;
    end = inblock + keep + got;
  }
};

// Room for the line being set: its bytes, indexes 0 to lastbyte, and its
// runs, 0 to lastrun.
struct LineSlot {
  unsigned char* bytes;
  StringSection* runs;
  int lastbyte;
  int lastrun;
};

[[noreturn]] void OutOfMemory() {
  fprintf(stderr, "Out of memory. Abort.\n");
  Exit(1);
}

// Room for want entries in the array, keeping those it has.
template <typename T>
void Enlarge(T*& array, size_t want) {
  if (want > SIZE_MAX / sizeof(T)) OutOfMemory();
  T* p = static_cast<T*>(realloc(array, want * sizeof(T)));
  if (p == nullptr) OutOfMemory();
  array = p;
}

// The line buffers, allocated at the first pass and never released; they
// grow for a long line and keep that size: memory follows the longest line.
unsigned char* linebytes = nullptr;
StringSection* lineruns = nullptr;
size_t linecap = 0;  // of both

// The line goes to WriteLine as soon as it is set.
struct LineSink {
  FILE* fout;
  unsigned char*& bytes = linebytes;
  StringSection*& runs = lineruns;
  size_t& cap = linecap;

  LineSlot Slot() {
    const int last = static_cast<int>(cap < INT32_MAX ? cap : INT32_MAX) - 1;
    return LineSlot{bytes, runs, last, last};
  }
  void Fit(size_t want) {
    if (want <= cap) return;
    Enlarge(bytes, want);
    Enlarge(runs, want);
    cap = want;
  }
  LineSlot First() {
    Fit(1 << 12);
    return Slot();
  }
  LineSlot Finish(int noff, int nsec, int adjust) {
    for (int i = 0; i < nsec; i++) runs[i].length = runs[i + 1].start - runs[i].start;
    if (nsec >= 0) runs[nsec].length = noff + 1 - runs[nsec].start;
    WriteLine(fout, bytes, runs, nsec, adjust);
    return Slot();
  }
  LineSlot Grow(int noff, int nsec) {
    Fit(2 * static_cast<size_t>((noff > nsec ? noff : nsec) + 1));
    return Slot();
  }
  LineSlot Invalid(int, int, int ca, int cb) {
    InvalidGBCode(ca, cb);
    return Slot();
  }
};

// The breaking loop, from an empty line to the end of the source. The sink
// takes the set lines: First gives the slot for the first, Finish hands a
// line over and gives the slot for the next, Grow gives more room to the
// line being set, Invalid stands where an invalid code was read.
template <typename Sink>
void SetLines(Source& src, Sink& sink) {
  float linewidth = 0;
  int nsec = -1;
  int noff = -1;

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
  const LineSlot first = sink.First();
  unsigned char* bytes = first.bytes;
  StringSection* runs = first.runs;
  int lastbyte = first.lastbyte;
  int lastrun = first.lastrun;
  int runfont = kNoRun;
  int runstart = 0;

  // The last character's code, for the breaking rule.
  unsigned lastcode = 0;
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
    lastcode = g.code;
    // The sum of two floats rounded once to a float is the same as when
    // computed in double and then stored: a double holds it exactly enough
    // (53 bits >= 2 * 24 + 2), and the shorter addition keeps the line's
    // chain of sums fast.
    linewidth += charwidth;
    bytes[noff] = g.code;
    const bool newrun = g.psfont != runfont;
    nsec += newrun;
    runstart = newrun ? noff : runstart;
    runfont = g.psfont;
    runs[nsec].psfont = static_cast<int>(runfont);
    runs[nsec].start = runstart;
  };
  auto finish = [&](int adjust) { take(sink.Finish(noff, nsec, adjust)); };

  const unsigned char* p = src.p;
  const unsigned char* end = src.end;
  for (;;) {
    // The character the inner loop stopped at, if any: its glyph index.
    int key = -1;
    for (;;) {
      if (end - p < 2) break;
      const unsigned c = p[0];
      const unsigned d = p[1];
      // Chinese and ASCII characters alternate every few characters: the
      // index and the step are chosen without a branch on which it is.
      // Only a newline and a lead byte without its trail byte leave here.
      const bool wide = IsGBByte(c);
      if (wide ? !IsGBByte(d) : (c & 0x7F) == 10) {
        if (!wide) {
          key = kSingle + 10;
          p += 1;
        }
        break;
      }
      const int mask = -static_cast<int>(wide);
      key = (static_cast<int>((c - 0xA1) * 94 + (d - 0xA1)) & mask) |
            ((kSingle + static_cast<int>(c & 0x7F)) & ~mask);
      p += 1 + static_cast<int>(wide);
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
      if (end - p < 2 && !src.last) {
        src.p = p;
        src.end = end;
        src.Refill();
        p = src.p;
        end = src.end;
        continue;
      }
      if (p == end) break;
      // A lead byte without its trail byte, or the last byte of the text.
      const unsigned c = *p;
      if (IsGBByte(c)) {
        const bool pair = end - p >= 2;
        take(sink.Invalid(noff, nsec, static_cast<int>(c), pair ? p[1] : -1));
        p += pair ? 2 : 1;
        key = 0;  // the replacement, an ideographic space
      } else {
        p += 1;
        key = kSingle + static_cast<int>(c & 0x7F);
      }
    }
    if (key == kSingle + 10) {
      finish(0);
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
        brk = runfont != 0 || isASCBRK(static_cast<int>(lastcode));
      }
      if (brk) {
        finish(1);
        begin();
      }
    }

    if (noff == lastbyte || nsec == lastrun) {
      take(sink.Grow(noff, nsec));
    }
    add(g, charwidth);

    // A word past the measure: each further ASCII character after one that
    // allows no break joins the line by the rules above, here without
    // going round by the inner loop for each.
    while (runfont == 0 && end - p >= 2) {
      const unsigned c = p[0];
      if (IsGBByte(c) || (c & 0x7F) == 10 || isASCBRK(static_cast<int>(lastcode)) ||
          !(static_cast<double>(linewidth) + sbwidth > measure) ||
          noff == lastbyte || nsec == lastrun) {
        break;
      }
      p += 1;
      add(glyphs[kSingle + static_cast<int>(c & 0x7F)], sbwidth);
    }
  }

  if (noff >= 0) finish(0);
}

}  // namespace

void WriteOutput(FILE* fin, FILE* fout) {
  tcont.pspage = 0;
  tcont.pscol = pcont.ncol;
  tcont.xposition = pcont.lm;
  tcont.yposition = pcont.bm;

  FillGlyphs();

  fprintf(stderr, "Generating Postscript Pages:");
  Source src{inblock, inblock, false, fin};
  LineSink sink{fout};
  SetLines(src, sink);
  if (tcont.pspage != 0) fputs("e\n", fout);
  fprintf(fout, "%%%%Trailer\n%%%%Pages: %d 1\n", tcont.pspage);
  fprintf(stderr, "\n=> Total %d Pages.\n", tcont.pspage);
}
