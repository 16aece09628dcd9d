// Placeholder until line assembly lands: reads the intermediate file back.
#include "ps/ps.h"

int linecounter = 0;

void WriteOutput(FILE* fin, FILE* fout) {
  int c;
  while ((c = getc(fin)) != EOF) putc(c, fout);
}
