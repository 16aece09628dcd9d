// The font section: the used characters, most frequent first, as Type 3
// fonts of 256 characters each; then the page parameters and font aliases.
#include <iconv.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fonts/fonts.h"
#include "pdf/pdf.h"
#include "base/digits.h"
#include "base/settings.h"
#include "text/text.h"

namespace {

bool Pdf() { return outformat == OutputFormat::kPDF; }

void OpenFont(FILE* fout, int n) {
  if (Pdf()) return;  // the PDF writer makes its fonts of the glyphs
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

// The Unicode values of the characters of the open font, by code, for its
// map; filled by AddFontEntry, 0 where there is none.
uint16_t fontuni[256];

// Writes the FontInfo entry that gives each glyph of the open font, codes 0
// to last, its Unicode value: PDF writers take the text of a Type 3 font
// from it, and without it they guess from the glyph names (/Cbb as U+2102).
// GB 2312 characters by the GB 18030 table, which agrees with UTF-8 text at
// A1A4 and A1AA, where the GB2312 table does not. Left out where a
// character has none (or the converter is missing), which leaves the pages
// as they are.
void WriteUnicodeMap(FILE* fout, int last) {
  const size_t count = static_cast<size_t>(last) + 1;
  for (size_t code = 0; code < count; code++) {
    if (fontuni[code] == 0) return;
  }
  static const char kUpperHex[] = "0123456789ABCDEF";
  // "\t/Ccc 16#XXXX def\n" per glyph.
  constexpr size_t kGlyphLine = 18;
  char block[128 + kGlyphLine * 256];
  char* p = block;
  const char kHead[] =
      " /FontInfo 1 dict dup begin\n"
      "  /GlyphNames2Unicode ";
  memcpy(p, kHead, sizeof kHead - 1);
  p = AppendInt(p + sizeof kHead - 1, last + 1);
  memcpy(p, " dict dup begin\n", 16);
  p += 16;
  for (size_t code = 0; code < count; code++) {
    const unsigned u = fontuni[code];
    unsigned char c = static_cast<unsigned char>(code);
    memcpy(p, "\t/C", 3);
    p = AppendHex(p + 3, &c, 1);
    memcpy(p, " 16#", 4);
    p += 4;
    for (int shift = 12; shift >= 0; shift -= 4) *p++ = kUpperHex[u >> shift & 15];
    memcpy(p, " def\n", 5);
    p += 5;
  }
  const char kTail[] = "  end def\n end def\n";
  memcpy(p, kTail, sizeof kTail - 1);
  p += sizeof kTail - 1;
  fwrite(block, 1, static_cast<size_t>(p - block), fout);
}

// last: the last code given out in font n.
void CloseFont(FILE* fout, int n, int last) {
  if (Pdf()) return;
  fputs(" end\n", fout);
  WriteUnicodeMap(fout, last);
  fputs("end\n", fout);
  fprintf(fout, "/CCF-%d exch definefont pop\n", n);
  fputs("%%EndFont\n", fout);
}

// A file of more records than there are characters holds records of
// another size: a 24-dot file read as 16-dot records draws garbage. Checked
// once, when the first character opens the file.
bool FontFileFits(std::string* err) {
  struct stat st;
  const CFontInfo& f = cfont[0];
  if (f.fp == nullptr || fstat(fileno(f.fp), &st) != 0 ||
      !S_ISREG(st.st_mode) ||
      st.st_size <= static_cast<off_t>(kRecordCount) * f.fontbyte) {
    return true;
  }
  *err = "Font file " + ResolveFileName(f.fontname) + " is not a " +
         std::to_string(f.size) + "-dot font file, Quit.\n";
  return false;
}

}  // namespace

// Most used first; equal counts in index order: GB 2312 characters, then
// the companion's by code point.
int FreqCompare(const void* a, const void* b) {
  const FreqInfo& x = *static_cast<const FreqInfo*>(a);
  const FreqInfo& y = *static_cast<const FreqInfo*>(b);
  if (x.freq != y.freq) return static_cast<int>(y.freq) - static_cast<int>(x.freq);
  return (x.index > y.index) - (x.index < y.index);
}

bool AddFontEntry(int index, FILE* fout, std::string* err) {
  if (index < 0 || index >= kGlyphCount || cchar[index].psfont > 0) return true;
  unsigned char fbm[kMaxFontByte];
  const bool opening = cfont[0].fp == nullptr;
  if (!GetFontBitMap(index, fbm, err)) return false;
  if (opening && !FontFileFits(err)) return false;
  if (tcont.code < 255) {
    tcont.code++;
  } else {
    if (tcont.psfont > 0) CloseFont(fout, tcont.psfont, tcont.code);
    fputc('.', stderr);
    tcont.psfont++;
    tcont.code = 0;
    OpenFont(fout, tcont.psfont);
  }
  cchar[index].psfont = static_cast<int16_t>(tcont.psfont);
  cchar[index].code = tcont.code;
  fontuni[tcont.code] = index < kCharCount ? gbunicode[index]
                                            : static_cast<uint16_t>(index - kCharCount);
  if (Pdf()) {
    PdfAddGlyph(tcont.psfont, tcont.code, fbm, fontuni[tcont.code]);
    return true;
  }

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
  return true;
}

bool GenFontDict(FILE* fout, std::string* err) {
  fputs("Generating Font Dictionaries ", stderr);
  MakeGbUnicode();  // the fonts' maps; without the converter they are left out

  // Move the used characters to the front, keeping index order, so that
  // only they are sorted.
  int j = 0;
  while (j < glyphcount && ccfrq[j].freq > 0) j++;
  for (int i = 0; i < glyphcount; i++) {
    if (ccfrq[i].freq > 0 && i > j) {
      ccfrq[j] = ccfrq[i];
      ccfrq[i].freq = 0;
      j++;
      while (j < glyphcount && ccfrq[j].freq > 0) j++;
    }
  }
  qsort(ccfrq, j, sizeof(FreqInfo), FreqCompare);
  bool ok = true;
  for (int i = 0; i < j && ok; i++) {
    ok = AddFontEntry(ccfrq[i].index, fout, err);
  }
  // The pages need no bitmap: their memory goes before theirs comes.
  ReleaseFontRecords();
  if (ok && tcont.psfont > 0) CloseFont(fout, tcont.psfont, tcont.code);
  if (!ok) return false;
  if (Pdf()) {
    if (upperused) {
      for (int c = 0; c < 128; c++) pdffonts.courier_names[128 + c] = kUpperNames[c];
    }
    PdfWriteFonts();
    fputs(" Done.\n", stderr);
    return true;
  }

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
  if (upperused) {
    // The ASCII font's upper half, before the fonts that copy it are made.
    fputs("ASCIIencoding 128 [", fout);
    for (int c = 0; c < 128; c++) fprintf(fout, "%s/%s", c % 8 == 0 ? "\n" : " ", kUpperNames[c]);
    fputs("\n] putinterval\n", fout);
  }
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
  return true;
}
