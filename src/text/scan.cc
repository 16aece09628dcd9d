// The input pass: the text is normalised into the intermediate file and
// every GB 2312 character is counted for the font section.
#include <cstdio>

#include "run/run.h"
#include "text/text.h"

CCharInfo cchar[kCharCount];
FreqInfo ccfrq[kCharCount];

void FillCharTables() {
  for (int i = 0; i < kCharCount; i++) {
    cchar[i].psfont = -1;
    cchar[i].code = 0;
    ccfrq[i].index = static_cast<int16_t>(i);
    ccfrq[i].freq = 0;
  }
}

void CharStat(int hi, int lo) {
  int i = (hi - 33) * 94 + (lo - 33);
  if (ccfrq[i].freq < 127) ccfrq[i].freq++;
}

void ScanInput(FILE* fin, FILE* tempf) {
  fputs("Scanning Input ...", stderr);
  int chi;
  while ((chi = GetNextChar(fin)) != -1) {
    int hi = (chi & 0x7F00) >> 8;
    int lo = chi & 0x7F;
    if (hi != 0) {
      CharStat(hi, lo);
      putc_unlocked(hi | 0x80, tempf);
      lo |= 0x80;
    }
    if (lo == 9) {
      // Two ASCII blanks make one Chinese cell at the default width ratio;
      // being plain blanks, they need no font and are trimmed at a line end.
      for (int n = 0; n < pcont.tabwidth; n++) {
        putc_unlocked(' ', tempf);
        putc_unlocked(' ', tempf);
      }
    } else if (lo != 13) {
      putc_unlocked(lo, tempf);
    }
  }
  fputs(" Done.\n", stderr);
}
