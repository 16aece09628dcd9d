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

namespace {
// The intermediate file is gathered here and written a block at a time.
constexpr size_t kBlock = 1 << 16;
char block[kBlock];
}  // namespace

void ScanInput(FILE* fin, FILE* tempf) {
  fputs("Scanning Input ...", stderr);
  const int tabwidth = pcont.tabwidth;
  size_t n = 0;
  int chi;
  while ((chi = GetNextChar(fin)) != -1) {
    // Room for one character or one step of a TAB: two bytes.
    if (n > kBlock - 2) {
      fwrite_unlocked(block, 1, n, tempf);
      n = 0;
    }
    int hi = (chi & 0x7F00) >> 8;
    int lo = chi & 0x7F;
    if (hi != 0) {
      CharStat(hi, lo);
      block[n++] = static_cast<char>(hi | 0x80);
      block[n++] = static_cast<char>(lo | 0x80);  // no TAB or CR, being >= 0xA1
    } else if (lo == 9) {
      // Two ASCII blanks make one Chinese cell at the default width ratio;
      // being plain blanks, they need no font and are trimmed at a line end.
      for (int k = 0; k < tabwidth; k++) {
        if (n > kBlock - 2) {
          fwrite_unlocked(block, 1, n, tempf);
          n = 0;
        }
        block[n++] = ' ';
        block[n++] = ' ';
      }
    } else if (lo != 13) {
      block[n++] = static_cast<char>(lo);
    }
  }
  fwrite_unlocked(block, 1, n, tempf);
  fputs(" Done.\n", stderr);
}
