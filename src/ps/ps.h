// PostScript document and pages: the header and prologue, line assembly and
// breaking, and line rendering into columns and pages.
#ifndef TESSARYN_PS_PS_H_
#define TESSARYN_PS_PS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/settings.h"

// A run of characters of one font within a line. Lengths and offsets are
// 32-bit: an unbreakable ASCII word can be longer than any 16-bit count.
struct StringSection {
  int psfont;  // 0 = ASCII (fa), n >= 1 = CCF-n (fn)
  int start;   // index in the line buffer of the run's first byte
  int length;  // bytes, one per character; <= 0 is an empty run
};

// Lines written in the current column since the last column or page change.
extern int linecounter;

// The seven header lines and the prologue, copied unchanged. Returns false
// with the message in err when the prologue cannot be opened or read.
bool StartPS(FILE* fout, std::string* err);

// Reads the intermediate file, sets lines and writes them by the functions
// below, as WriteLine would, then closes the last page and writes the
// trailer.
void WriteOutput(FILE* fin, FILE* fout);

// Writes one line: column and page changes, the line start, trimmed and
// justified runs. adjust is 1 for a line ended by wrapping. The line goes
// through the functions below, run by run.
void WriteLine(FILE* fout, unsigned char* line, StringSection* section,
               int nsec, int adjust);

// The longest string a PostScript interpreter must accept.
constexpr size_t kMaxStringBytes = 65535;

// The document text of the page pass, written as the characters are set.
// The text of the line being set stays in the buffer until LineEnd: its
// trailing blanks, its spacing and its show operators are known only then.
// Each of its strings is a piece: where its bracket is, its font, the
// length of the font selection before the bracket (0 for none) and
// whether it goes on with the run of the piece before (a run longer than
// one string). A piece's characters are the digits up to the next piece,
// or to the end of the line, less the three bytes that close it (">s\n").
struct Piece {
  size_t open;
  int font;
  uint8_t sel;
  uint8_t more;
};

// The breaking loop appends to the text itself, as long as it stays below
// room: the end of the open string's room, or of the buffer's (runroom),
// whichever comes first; the buffer when the line has no string yet. Up to
// runroom there is room for a new string and its piece. The loop keeps
// room where a string it opens itself would have a later end: so it is
// never past the room of the string open. The functions
// below do everything else and give the new end of the text. The loop
// keeps these in its own variables and gives the count of pieces and of
// characters back before each call.
struct LineText {
  char* buf;
  char* room;
  char* runroom;
  Piece* pieces;
  size_t npieces;
  int sbchars, dbchars;  // the line's characters of either side
};
extern LineText linetext;

// The text goes to fout; returns where it begins.
char* StartText(FILE* fout);
// A line with characters: the new baseline (with the column or page change
// and the save refresh it needs) and the line start.
char* LineStart(char* at);
// The same, and the line's first run, of the font, opened.
char* LineStart(char* at, int font);
// A line ended by a newline and the next line's start with its first run,
// of the font, in one, where the line ends plainly (its last string ends
// in no blank, and it is not wider than the column): as LineEnd(at, 0,
// true) and LineStart(at, font) would. nullptr, with nothing done, where it
// does not.
char* NextLine(char* at, int font);
// The same where the caller has seen that the line has a run, of the font
// runfont, whose string is not empty and ends in no blank, and that the
// line is not wider than PlainWidthMost(): nullptr, with nothing done, for
// a line whose end has more to write. It reads none of the ending line's
// counts or pieces, so the loop need not give them back first; it leaves
// the next line its one piece, and the loop counts that line's first
// character itself.
char* NextLine(char* at, int runfont, int font);
// An empty line: only the new baseline.
char* EmptyLine(char* at);
// A run of the font begins: the string before it is closed, the font is
// selected if it is not already, and the string opened.
char* OpenRun(char* at, int font);
// No room left below room: the string is full (the run goes on in
// another) or the buffer is.
char* MoreRoom(char* at);
// The line ends: trailing blanks are dropped (if trim), and the line is
// justified and its strings closed as adjust and the width decide.
char* LineEnd(char* at, int adjust, bool trim);
// Sums of character widths, single bytes' and Chinese characters' in any
// mix, are exact in float while below this (0 where they may never be):
// then a line's width is that of its counts, whatever the order of adding.
double ExactSumLimit();
// The widest line that ends plainly at a newline, as its float width sums
// it in any order: -inf where none does by that test alone.
double PlainWidthMost();
// Writes the text out; returns the empty buffer.
char* FlushText(char* at);

#endif  // TESSARYN_PS_PS_H_
