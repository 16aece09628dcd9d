// PostScript document and pages: the header and prologue, line assembly and
// breaking, and line rendering into columns and pages.
#ifndef TESSARYN_PS_PS_H_
#define TESSARYN_PS_PS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "run/run.h"

// A run of characters of one font within a line. Lengths and offsets are
// 32-bit: an unbreakable ASCII word can be longer than any 16-bit count.
struct StringSection {
  int psfont;  // 0 = ASCII (fa), n >= 1 = CCF-n (fn)
  int start;   // index in the line buffer of the run's first byte
  int length;  // bytes, one per character; <= 0 is an empty run
};

// Room for the line being set: its bytes, indexes 0 to lastbyte, and its
// runs, 0 to lastrun.
struct LineSlot {
  unsigned char* bytes;
  StringSection* runs;
  int lastbyte;
  int lastrun;
};

// The set lines on their way to WriteLine, which a thread of its own calls
// for them in order. StartLines begins the pass and gives the first slot.
// FinishLine hands the line in the slot over (noff its last byte, nsec its
// last run; the runs need only their font and start) and gives the slot for
// the next; GrowLine gives more room to the line being set, keeping it;
// DrainLines returns once every line handed over is written, keeping the
// line being set; StopLines writes the rest and ends the thread.
LineSlot StartLines(FILE* fout, bool thread);
// Whether StartLines may start the thread (both it and its argument must
// allow it); without it every batch of lines is written where it fills (as
// when the system has no thread to give).
extern bool lines_on_thread;
LineSlot FinishLine(int noff, int nsec, int adjust);
LineSlot GrowLine(int noff, int nsec);
LineSlot DrainLines(int noff, int nsec);
void StopLines();

// Lines written in the current column since the last column or page change.
extern int linecounter;

// The seven header lines and the prologue, copied unchanged.
void StartPS(FILE* fout);

// Reads the intermediate file, sets lines and hands them to WriteLine, then
// closes the last page and writes the trailer.
void WriteOutput(FILE* fin, FILE* fout);

// Writes one line: column and page changes, the line start, trimmed and
// justified runs. adjust is 1 for a line ended by wrapping.
void WriteLine(FILE* fout, unsigned char* line, StringSection* section,
               int nsec, int adjust);

// Where the text of lines goes: a buffer, and what empties it (writes
// buf[0, n) on and sets n to 0). size is at least 4 KiB.
struct TextSink {
  char* buf;
  size_t size;
  size_t n;
  void (*flush)(TextSink& sink);
  void* owner;
};

// Where the page pass stands: the page-pass fields of tcont and
// linecounter, so that lines can also be written from a copy.
struct PageState {
  int pspage;
  int pscol;
  float xposition;
  float yposition;
  int psfont;
  int linecounter;
};
PageState CurrentPage();        // from tcont and linecounter
void SetCurrentPage(const PageState& s);

// The text of a number in one format, kept with the value it was made from:
// baselines repeat from column to column and spacings from line to line.
struct CachedNumber {
  static constexpr size_t kText = 24;  // longer texts are not kept
  uint32_t bits = 0;  // the float's bits: 0.0 and -0.0 print differently
  size_t len = 0;     // 0: empty
  char text[kText];
};

// A line writer: its page state, where the document text and the progress
// text go, and its kept numbers.
struct Pen {
  PageState page;
  TextSink* out;
  TextSink* progress;
  CachedNumber baselines[128];
  CachedNumber dbspacing, sbspacing;
};

// WriteLine with a pen: the same text, from and to the pen's page state,
// into its sinks.
void PenLine(Pen& pen, unsigned char* line, StringSection* section, int nsec,
             int adjust);

// What writing a line does to the page state, without the text: column and
// page changes, the save refresh, the baseline, the line count. Not the
// font: a line that prints runs leaves its last run's font selected.
void PassLine(PageState& s);

// The runs a line prints once trailing blanks are dropped: the index of its
// last run, -1 for none (runs as for PenLine; lengths are shortened).
int TrimLine(const unsigned char* line, StringSection* section, int nsec);

// The lines of a stretch of text, set and kept to be written later: their
// bytes and runs one after the other, grown as needed. A line whose adjust
// is kInvalidCode stands for the message of an invalid code instead: its
// lead byte in runs, the byte after it in bytes (0xffff for none).
struct KeptLine {
  size_t bytes;  // offset of the line's bytes
  size_t runs;   // offset of its runs
  int nsec;
  int adjust;
};
constexpr int kInvalidCode = -1;
struct KeptLines {
  unsigned char* bytes;
  size_t bytecap, nbytes;
  StringSection* runs;
  size_t runcap, nruns;
  KeptLine* lines;
  size_t linecap, nlines;
};

// What the lines of a stretch come to: how many, and the last that prints
// runs (-1 none) with the font of its last run.
struct StretchLines {
  int lines;
  int lastprint;
  int lastfont;
};

// The breaking loop on a stretch of the intermediate file that starts a
// line and holds whole characters (it ends with a newline, or at the end
// of the text): its lines are kept, and what they come to is set in sum.
// PenKept then writes them with the pen, an invalid code's message going
// with the progress text. StretchOutOfMemory ends the run when the kept
// lines cannot grow.
void KeepStretch(const unsigned char* p, const unsigned char* end,
                 KeptLines& kept, StretchLines* sum);
void PenKept(KeptLines& kept, Pen& pen);
[[noreturn]] void StretchOutOfMemory();

// The page pass on threads: how many set lines besides the thread that
// reads (0: every line on the calling thread; below 0, the default: as
// the processors allow, at most 8).
extern int page_threads;

// The page pass of WriteOutput on page_threads threads, from the page state
// in tcont and linecounter, which it leaves as the last line left them.
// False when it sets no line itself (page_threads 0, or not one thread
// could be started); nothing is read then.
bool WriteOutputThreaded(FILE* fin, FILE* fout);

// The page pass on the calling thread (with the writer thread of the
// batches if thread), from the page state in tcont and linecounter; the
// text is the n bytes at pending, then fin. pending starts a line.
void WriteOutputFrom(FILE* fin, FILE* fout, const unsigned char* pending,
                     size_t n, bool thread);

#endif  // TESSARYN_PS_PS_H_
