// The fonts: each CCF-n as a Type 3 font whose glyphs are the image masks
// of their records, drawn as the prologue's BuildChar16/24 draw them; the
// standard Courier, not embedded; and the /Resources dict naming them all.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "pdf/pdf.h"
#include "base/digits.h"

PdfFonts pdffonts;

namespace {

void Append(std::string& s, int v) {
  char num[16];
  s.append(num, static_cast<size_t>(AppendInt(num, v) - num));
}

// /C<xx>: the glyph names of the PostScript's GBencoding.
void AppendGlyphName(std::string& s, int code) {
  const unsigned char c = static_cast<unsigned char>(code);
  char name[3];
  AppendHex(name + 1, &c, 1);
  name[0] = 'C';
  s += '/';
  s.append(name, 3);
}

// "<code> <UTF-16BE>": a code point above the Basic Multilingual Plane as
// its surrogate pair.
void AppendMapping(std::string& s, int code, uint32_t u) {
  char text[32];
  snprintf(text, sizeof text, "<%02X> <", code);
  s += text;
  if (u >= 0x10000) {
    u -= 0x10000;
    snprintf(text, sizeof text, "%04X", 0xD800 | u >> 10);
    s += text;
    u = 0xDC00 | (u & 0x3FF);
  }
  snprintf(text, sizeof text, "%04X>\n", u);
  s += text;
}

// The /ToUnicode CMap of the open font; 0 when no code has a text.
int WriteUnicodeMap() {
  const PdfOpenFont& f = pdffonts.open;
  int count = 0;
  for (int c = 0; c < 256; c++) count += f.glyphs[c] != 0 && f.unicode[c] != 0;
  if (count == 0) return 0;
  std::string s =
      "/CIDInit /ProcSet findresource begin\n"
      "12 dict begin\n"
      "begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n"
      "/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
  // At most 100 entries to a block.
  int done = 0;
  for (int c = 0; c < 256; c++) {
    if (f.glyphs[c] == 0 || f.unicode[c] == 0) continue;
    if (done % 100 == 0) {
      if (done > 0) s += "endbfchar\n";
      Append(s, count - done < 100 ? count - done : 100);
      s += " beginbfchar\n";
    }
    AppendMapping(s, c, f.unicode[c]);
    done++;
  }
  s += "endbfchar\n"
       "endcmap\n"
       "CMapName currentdict /CMap defineresource pop\n"
       "end\n"
       "end\n";
  const int num = PdfNewObject();
  PdfWriteStream(num, "", s.data(), s.size());
  return num;
}

void AppendTables(std::string& s, int first, int last) {
  const PdfOpenFont& f = pdffonts.open;
  const int dots = pdf.layout.dots;
  s += "/CharProcs <<";
  for (int c = first; c <= last; c++) {
    if (f.glyphs[c] == 0) continue;
    s += c % 8 == 0 ? "\n" : " ";
    AppendGlyphName(s, c);
    s += ' ';
    Append(s, f.glyphs[c]);
    s += " 0 R";
  }
  s += " >>\n/Encoding << /Type /Encoding /Differences [";
  for (int c = first; c <= last; c++) {
    if (f.glyphs[c] == 0) continue;
    if (c == first || f.glyphs[c - 1] == 0) {
      s += c % 16 == 0 || c == first ? "\n" : " ";
      Append(s, c);
    }
    AppendGlyphName(s, c);
  }
  s += "] >>\n/FirstChar ";
  Append(s, first);
  s += " /LastChar ";
  Append(s, last);
  s += "\n/Widths [";
  for (int c = first; c <= last; c++) {
    s += (c - first) % 32 == 31 ? "\n" : c == first ? "" : " ";
    Append(s, f.glyphs[c] != 0 ? dots : 0);
  }
  s += "]";
}

// Writes the font being filled, if any: its map, then its dictionary.
void CloseFont() {
  PdfOpenFont& f = pdffonts.open;
  if (f.number == 0) return;
  int first = 0, last = 255;
  while (f.glyphs[first] == 0) first++;  // a font is opened by a glyph
  while (f.glyphs[last] == 0) last--;
  const int map = WriteUnicodeMap();
  const int dots = pdf.layout.dots;
  std::string s = "<< /Type /Font /Subtype /Type3 /Name /CCF-";
  Append(s, f.number);
  s += dots == 16 ? "\n/FontBBox [0 -2 16 14] /FontMatrix [0.0625 0 0 0.0625 0 0]\n"
                  : "\n/FontBBox [0 -3 24 21]"
                    " /FontMatrix [0.041666667 0 0 0.041666667 0 0]\n";
  AppendTables(s, first, last);
  if (map != 0) {
    s += "\n/ToUnicode ";
    Append(s, map);
    s += " 0 R";
  }
  s += " >>\n";
  const int num = PdfNewObject();
  PdfStartObject(num);
  PdfWrite(s.data(), s.size());
  PdfEndObject();
  if (pdffonts.count + 1 >= pdffonts.cap) {
    const int cap = pdffonts.cap < 16 ? 16 : 2 * pdffonts.cap;
    void* grown = realloc(pdffonts.objects, static_cast<size_t>(cap) * sizeof(int));
    if (grown == nullptr) throw std::bad_alloc();
    pdffonts.objects = static_cast<int*>(grown);
    pdffonts.cap = cap;
  }
  pdffonts.objects[++pdffonts.count] = num;
  memset(&f, 0, sizeof f);
}

// n bytes (a multiple of 4) in ASCII base-85, "z" for four zero bytes,
// ended by "~>".
char* AppendAscii85(char* p, const unsigned char* data, size_t n) {
  for (size_t i = 0; i < n; i += 4) {
    uint32_t v = static_cast<uint32_t>(data[i]) << 24 | data[i + 1] << 16 |
                 data[i + 2] << 8 | data[i + 3];
    if (v == 0) {
      *p++ = 'z';
      continue;
    }
    for (int k = 4; k >= 0; k--, v /= 85) p[k] = static_cast<char>('!' + v % 85);
    p += 5;
  }
  memcpy(p, "~>", 2);
  return p + 2;
}

// The glyph procedure: the advance and the cell of setcachedevice, the
// cell as the unit square of the image, the record as its mask (a set bit
// paints: /D [1 0]), in base 85. Not compressed: a stream's Flate costs
// more than the glyph, and base 85 with its "z" for empty rows comes
// close to it in size.
void WriteGlyph(int num, const unsigned char* record) {
  const int dots = pdf.layout.dots;
  const char* head = dots == 16
      ? "16 0 0 -2 16 14 d1\n16 0 0 16 0 -2 cm\n"
        "BI /W 16 /H 16 /IM true /D [1 0] /F /A85 ID\n"
      : "24 0 0 -3 24 21 d1\n24 0 0 24 0 -3 cm\n"
        "BI /W 24 /H 24 /IM true /D [1 0] /F /A85 ID\n";
  char text[160 + 5 * kPdfMaxRecord / 4];
  const size_t headlen = strlen(head);
  memcpy(text, head, headlen);
  char* p = AppendAscii85(text + headlen, record, static_cast<size_t>(dots * dots / 8));
  memcpy(p, "\nEI\n", 4);
  PdfWritePlainStream(num, text, static_cast<size_t>(p + 4 - text));
}

}  // namespace

void PdfResetFonts() {
  free(pdffonts.objects);
  memset(&pdffonts, 0, sizeof pdffonts);
  pdffonts.courier_names[39] = "quotesingle";
  pdffonts.courier_names[96] = "grave";
}

bool PdfAddGlyph(int font, int code, const unsigned char* record,
                 uint32_t unicode) {
  PdfOpenFont& f = pdffonts.open;
  const int next = (f.number != 0 ? f.number : pdffonts.count) + 1;
  const bool same = f.number != 0 && font == f.number;
  if (pdffonts.written || code < 0 || code > 255 || (!same && font != next) ||
      (same && f.glyphs[code] != 0)) {
    return false;
  }
  if (!same) {
    CloseFont();
    f.number = font;
  }
  f.glyphs[code] = PdfNewObject();
  f.unicode[code] = unicode;
  WriteGlyph(f.glyphs[code], record);
  return true;
}

void PdfWriteFonts() {
  if (pdffonts.written) return;
  CloseFont();
  std::string s =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier\n"
      "/Encoding << /Type /Encoding /Differences [";
  for (int c = 0; c < 256; c++) {
    if (pdffonts.courier_names[c] == nullptr) continue;
    if (c == 0 || pdffonts.courier_names[c - 1] == nullptr) {
      s += ' ';
      Append(s, c);
    }
    s += '/';
    s += pdffonts.courier_names[c];
  }
  s += "] >> >>\n";
  const int courier = PdfNewObject();
  PdfStartObject(courier);
  PdfWrite(s.data(), s.size());
  PdfEndObject();

  s = "<< /Font << /Fa ";
  Append(s, courier);
  s += " 0 R";
  for (int n = 1; n <= pdffonts.count; n++) {
    s += n % 8 == 0 ? "\n/F" : " /F";
    Append(s, n);
    s += ' ';
    Append(s, pdffonts.objects[n]);
    s += " 0 R";
  }
  s += " >> >>\n";
  PdfStartObject(pdf.resources);
  PdfWrite(s.data(), s.size());
  PdfEndObject();
  pdffonts.written = true;
}
