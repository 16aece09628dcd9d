// The font section: the used characters, most frequent first, as Type 3
// fonts of 256 characters each; then the page parameters and font aliases.
#include <cstdio>
#include <cstdlib>

#include "fonts/fonts.h"
#include "run/run.h"
#include "text/text.h"

namespace {

void OpenFont(FILE* fout, int n) {
  int s = cfont[tcont.cfont].size;
  fprintf(fout, "%%%%BeginFont: /CCF-%d\n", n);
  fputs("8 dict dup begin\n", fout);
  fputs(" /FontType 3 def\n", fout);
  fprintf(fout, " /FontMatrix Matrix%d def\n", s);
  fprintf(fout, " /FontBBox BBox%d def\n", s);
  fprintf(fout, " /BuildChar /BuildChar%d ld\n", s);
  fputs(" /Encoding GBencoding def\n", fout);
  // No /UniqueID: a printer keeps the glyphs of a font with one in its
  // cache from job to job, and CCF-n holds other characters in every
  // document, so the next document could print the last one's glyphs.
  fputs(" /CharData 256 dict def\n", fout);
  fputs(" CharData begin\n", fout);
}

void CloseFont(FILE* fout, int n) {
  fputs(" end\n", fout);
  fputs("end\n", fout);
  fprintf(fout, "/CCF-%d exch definefont pop\n", n);
  fputs("%%EndFont\n", fout);
}

}  // namespace

int FreqCompare(const void* a, const void* b) {
  return static_cast<int>(static_cast<const FreqInfo*>(b)->freq) -
         static_cast<int>(static_cast<const FreqInfo*>(a)->freq);
}

void AddFontEntry(int index, FILE* fout) {
  if (index < 0 || index >= kCharCount || cchar[index].psfont > 0) return;
  unsigned char fbm[kMaxFontByte];
  GetFontBitMap(index, fbm);
  if (tcont.code < 255) {
    tcont.code++;
  } else {
    if (tcont.psfont > 0) CloseFont(fout, tcont.psfont);
    fputc('.', stderr);
    tcont.psfont++;
    tcont.code = 0;
    OpenFont(fout, tcont.psfont);
  }
  cchar[index].psfont = static_cast<int16_t>(tcont.psfont);
  cchar[index].code = tcont.code;

  // "\t/Ccc <" + the record in hex + "> d\n", written in one piece.
  char line[7 + 2 * kMaxFontByte + 4];
  char* p = line;
  *p++ = '\t';
  *p++ = '/';
  *p++ = 'C';
  p = AppendHex(p, &tcont.code, 1);
  *p++ = ' ';
  *p++ = '<';
  p = AppendHex(p, fbm, cfont[tcont.cfont].fontbyte);
  *p++ = '>';
  *p++ = ' ';
  *p++ = 'd';
  *p++ = '\n';
  fwrite(line, 1, p - line, fout);
}

void GenFontDict(FILE* fout) {
  fputs("Generating Font Dictionaries ", stderr);

  // Move the used characters to the front, keeping index order, so that
  // only they are sorted.
  int j = 0;
  while (j < kCharCount && ccfrq[j].freq > 0) j++;
  for (int i = 0; i < kCharCount; i++) {
    if (ccfrq[i].freq > 0 && i > j) {
      ccfrq[j] = ccfrq[i];
      ccfrq[i].freq = 0;
      j++;
      while (j < kCharCount && ccfrq[j].freq > 0) j++;
    }
  }
  qsort(ccfrq, j, sizeof(FreqInfo), FreqCompare);
  for (int i = 0; i < j; i++) AddFontEntry(ccfrq[i].index, fout);
  if (tcont.psfont > 0) CloseFont(fout, tcont.psfont);

  fprintf(fout, "/LM %5.2f def\n", static_cast<double>(pcont.lm));
  fprintf(fout, "/RM %5.2f def\n", static_cast<double>(pcont.rm));
  fprintf(fout, "/BM %5.2f def\n", static_cast<double>(pcont.bm));
  fprintf(fout, "/TM %5.2f def\n", static_cast<double>(pcont.tm));
  fprintf(fout, "/PW %5.2f def\n",
          static_cast<double>(pcont.rm) - static_cast<double>(pcont.lm));
  fprintf(fout, "/PH %5.2f def\n",
          static_cast<double>(pcont.tm) - static_cast<double>(pcont.bm));
  fprintf(fout, "/PT %5.2f def\n", static_cast<double>(pcont.dbscale));
  fprintf(fout, "/AW %5.2f def\n", static_cast<double>(pcont.sbwidth));
  fprintf(fout, "/LS %5.2f def\n", static_cast<double>(pcont.linespace));

  fputs("%!\n% Useful aliases for fonts\n", fout);
  fputs("/Fa PT /Courier f def /fa {Fa setfont} bd\n", fout);
  fputs("/Fa Fa [AW Fa setfont (X) stringwidth pop div 0 0 1 0 PT .1 mul] "
        "makefont def\n",
        fout);
  fputs("/Fb PT /Courier-Bold f def\n", fout);
  for (int n = 1; n <= tcont.psfont; n++) {
    fprintf(fout, "/F%d PT /CCF-%d f def /f%d {F%d setfont} bd\n", n, n, n, n);
  }
  fputs("%!\n", fout);

  fputs(" Done.\n", stderr);
}
