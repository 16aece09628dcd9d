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

// The document text of the page pass, written as the characters are set.
// The breaking loop appends the two hex digits of each character at the
// end of the text, `at`, while at < linetext.room; the functions below do
// everything else and give the new end. The text of the line being set
// stays in the buffer until LineEnd: its trailing blanks, its spacing and
// its show operators are known only then.
struct LineText {
  char* room;  // the open string takes digits up to here
};
extern LineText linetext;

// The text goes to fout; returns where it begins.
char* StartText(FILE* fout);
// A line with characters: the new baseline (with the column or page change
// and the save refresh it needs) and the line start.
char* LineStart(char* at);
// An empty line: only the new baseline.
char* EmptyLine(char* at);
// A run of the font begins: the string before it is closed, the font is
// selected if it is not already, and the string opened.
char* OpenRun(char* at, int font);
// No room left below linetext.room: the string is full (it goes on in
// another, the same run) or the buffer is.
char* MoreRoom(char* at);
// The line ends: trailing blanks are dropped (if trim), and the line is
// justified and its runs closed as adjust and the width decide.
char* LineEnd(char* at, int adjust, bool trim);
// Writes the text out; returns the empty buffer.
char* FlushText(char* at);

#endif  // TESSARYN_PS_PS_H_
