// PostScript document and pages: the header and prologue, line assembly and
// breaking, and line rendering into columns and pages.
#ifndef TESSARYN_PS_PS_H_
#define TESSARYN_PS_PS_H_

#include <cstdio>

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
LineSlot StartLines(FILE* fout);
// Whether StartLines may start the thread; without it every batch of lines
// is written where it fills (as when the system has no thread to give).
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

#endif  // TESSARYN_PS_PS_H_
