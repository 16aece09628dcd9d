// Placeholder until the input pass lands: copies the input unchanged.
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

void CharStat(int, int) {}

void ScanInput(FILE* fin, FILE* tempf) {
  int c;
  while ((c = getc(fin)) != EOF) putc(c, tempf);
}
