// Line assembly and breaking: the page pass reads the intermediate file
// back, fills lines to the measure under the breaking rules and hands each
// line on to be written: stretch by stretch on several threads
// (stretches.cc), or on this one by way of the batches of lines.cc. At the
// end it closes the last page and writes the trailer.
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
// file, refilled from what is pending and then from the stream; a stretch
// in memory is all there is from the start (last).
struct Source {
  const unsigned char* p;
  const unsigned char* end;
  bool last;
  FILE* fin;
  const unsigned char* pending;
  size_t npending;

  // Keeps the unread bytes from p onwards and fills the block behind them;
  // at the end of the stream (or at a read error) fewer than two bytes may
  // be left, and last is set.
  void Refill() {
    size_t keep = static_cast<size_t>(end - p);
    if (keep > 0) memmove(inblock, p, keep);
    size_t want = kInBlock - keep;
    size_t got = 0;
    if (npending > 0) {
      got = npending < want ? npending : want;
      memcpy(inblock + keep, pending, got);
      pending += got;
      npending -= got;
    }
    if (got < want) {
      const size_t more = fread_unlocked(inblock + keep + got, 1, want - got, fin);
      last = more < want - got;
      got += more;
    }
    p = inblock;
    end = inblock + keep + got;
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

// The lines on their way to WriteLine by way of the batches.
struct BatchSink {
  FILE* fout;
  bool thread;
  LineSlot First() { return StartLines(fout, thread); }
  LineSlot Finish(int noff, int nsec, int adjust) {
    return FinishLine(noff, nsec, adjust);
  }
  LineSlot Grow(int noff, int nsec) { return GrowLine(noff, nsec); }
  LineSlot Invalid(int noff, int nsec, int ca, int cb) {
    // The message follows the lines before it.
    const LineSlot s = DrainLines(noff, nsec);
    InvalidGBCode(ca, cb);
    return s;
  }
};

void SetLengths(StringSection* runs, int noff, int nsec) {
  for (int i = 0; i < nsec; i++) runs[i].length = runs[i + 1].start - runs[i].start;
  if (nsec >= 0) runs[nsec].length = noff + 1 - runs[nsec].start;
}

// Room for want entries in the array, keeping those it has.
template <typename T>
void Enlarge(T*& array, size_t* cap, size_t want) {
  if (want > SIZE_MAX / sizeof(T)) StretchOutOfMemory();
  T* p = static_cast<T*>(realloc(array, want * sizeof(T)));
  if (p == nullptr) StretchOutOfMemory();
  array = p;
  *cap = want;
}

// Frees the array if it holds more than usual entries.
template <typename T>
void GiveBack(T*& array, size_t* cap, size_t usual) {
  if (*cap <= usual) return;
  free(array);
  array = nullptr;
  *cap = 0;
}

// The lines of a stretch kept one after the other: a slot is the room
// behind the lines kept so far.
struct KeepSink {
  KeptLines& kept;
  StretchLines& sum;
  // Room for a line of this many bytes and runs at least; the room grows
  // by a quarter, as it is kept from stretch to stretch.
  static constexpr size_t kLeast = 256;

  LineSlot Slot(size_t bytes, size_t runs) {
    KeptLines& k = kept;
    if (k.bytecap - k.nbytes < bytes + 1) {
      Enlarge(k.bytes, &k.bytecap, (k.nbytes + bytes) / 4 * 5 + kLeast);
    }
    if (k.runcap - k.nruns < runs + 1) {
      Enlarge(k.runs, &k.runcap, (k.nruns + runs) / 4 * 5 + kLeast);
    }
    if (k.nlines == k.linecap) Enlarge(k.lines, &k.linecap, k.linecap / 4 * 5 + 64);
    // The breaking loop counts in int; a stretch is far smaller.
    const size_t bytesleft = k.bytecap - k.nbytes;
    const size_t runsleft = k.runcap - k.nruns;
    return LineSlot{k.bytes + k.nbytes, k.runs + k.nruns,
                    static_cast<int>(bytesleft < INT32_MAX ? bytesleft : INT32_MAX) - 1,
                    static_cast<int>(runsleft < INT32_MAX ? runsleft : INT32_MAX) - 1};
  }
  LineSlot First() { return Slot(kLeast, kLeast); }
  LineSlot Finish(int noff, int nsec, int adjust) {
    KeptLines& k = kept;
    StringSection* runs = k.runs + k.nruns;
    SetLengths(runs, noff, nsec);
    const int last = TrimLine(k.bytes + k.nbytes, runs, nsec);
    if (last >= 0) {
      sum.lastprint = sum.lines;
      sum.lastfont = runs[last].psfont;
    }
    sum.lines += 1;
    k.lines[k.nlines++] = KeptLine{k.nbytes, k.nruns, nsec, adjust};
    k.nbytes += static_cast<size_t>(noff + 1);
    k.nruns += static_cast<size_t>(nsec + 1);
    return Slot(kLeast, kLeast);
  }
  LineSlot Grow(int noff, int nsec) {
    return Slot(2 * static_cast<size_t>(noff + 1), 2 * static_cast<size_t>(nsec + 1));
  }
  LineSlot Invalid(int noff, int nsec, int ca, int cb) {
    KeptLines& k = kept;
    k.lines[k.nlines++] = KeptLine{static_cast<size_t>(cb & 0xFFFF),
                                   static_cast<size_t>(ca), 0, kInvalidCode};
    return Slot(static_cast<size_t>(noff + 1), static_cast<size_t>(nsec + 1));
  }
};

}  // namespace

void KeepStretch(const unsigned char* p, const unsigned char* end,
                 KeptLines& kept, StretchLines* sum) {
  // Room grown for a long paragraph is given back: memory follows the
  // stretch being set, not the longest so far.
  constexpr size_t kUsual = 1 << 16;
  GiveBack(kept.bytes, &kept.bytecap, kUsual);
  GiveBack(kept.runs, &kept.runcap, kUsual / 4);
  GiveBack(kept.lines, &kept.linecap, kUsual / 8);
  kept.nbytes = 0;
  kept.nruns = 0;
  kept.nlines = 0;
  *sum = StretchLines{0, -1, 0};
  Source src{p, end, true, nullptr, nullptr, 0};
  KeepSink sink{kept, *sum};
  SetLines(src, sink);
}

void PenKept(KeptLines& kept, Pen& pen) {
  for (size_t i = 0; i < kept.nlines; i++) {
    const KeptLine& l = kept.lines[i];
    if (l.adjust == kInvalidCode) {
      TextSink& t = *pen.progress;
      if (t.size - t.n <= kInvalidGBCodeMax) t.flush(t);
      t.n += FormatInvalidGBCode(t.buf + t.n, static_cast<int>(l.runs),
                                 static_cast<int>(l.bytes));
      continue;
    }
    PenLine(pen, kept.bytes + l.bytes, kept.runs + l.runs, l.nsec, l.adjust);
  }
}

void WriteOutputFrom(FILE* fin, FILE* fout, const unsigned char* pending,
                     size_t n, bool thread) {
  Source src{inblock, inblock, false, fin, pending, n};
  BatchSink sink{fout, thread};
  SetLines(src, sink);
  StopLines();
}

void WriteOutput(FILE* fin, FILE* fout) {
  tcont.pspage = 0;
  tcont.pscol = pcont.ncol;
  tcont.xposition = pcont.lm;
  tcont.yposition = pcont.bm;

  FillGlyphs();

  fprintf(stderr, "Generating Postscript Pages:");
  const long long left = BytesLeft(fin);
  if (left >= 0 && left <= kShortText) {
    WriteOutputFrom(fin, fout, nullptr, 0, false);
  } else if (!WriteOutputThreaded(fin, fout)) {
    WriteOutputFrom(fin, fout, nullptr, 0, true);
  }
  if (tcont.pspage != 0) fputs("e\n", fout);
  fprintf(fout, "%%%%Trailer\n%%%%Pages: %d 1\n", tcont.pspage);
}
