// PostScript document and pages: the header and prologue, line assembly and
// breaking, and line rendering into columns and pages.
#ifndef TESSARYN_PS_PS_H_
#define TESSARYN_PS_PS_H_

#include <cstdio>

#include "run/run.h"

// A run of characters of one font within a line. Lengths and offsets are
// 32-bit: an unbreakable ASCII word can be longer than any 16-bit count.
struct StringSection {
  int psfont;  // 0 = ASCII (fa), n >= 1 = CCF-n (fn)
  int start;   // index in the line buffer of the run's first byte
  int length;  // bytes, one per character; <= 0 is an empty run
};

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
