// Line rendering: column and page changes, the line start, trailing-blank
// trimming, justification and the runs as hexadecimal strings.
//
// Stored values (newy, yposition, xposition, width, r and the spacings) are
// 32-bit floats; every expression is evaluated in double and rounded only
// where it is stored, so that the printed figures and the comparisons come
// out the same on every machine.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ps/ps.h"
#include "run/run.h"

int linecounter = 0;

namespace {

// Where the text of lines goes: a buffer, and what empties it (writes
// buf[0, n) on and sets n to 0).
struct TextSink {
  char* buf;
  size_t size;
  size_t n;
  void (*flush)(TextSink& sink);
  void* owner;
};

// Where the page pass stands: the page-pass fields of tcont and
// linecounter.
struct PageState {
  int pspage;
  int pscol;
  float xposition;
  float yposition;
  int psfont;
  int linecounter;
};

// The text of a number in one format, kept with the value it was made from:
// baselines repeat from column to column and spacings from line to line.
struct CachedNumber {
  static constexpr size_t kText = 24;  // longer texts are not kept
  uint32_t bits = 0;  // the float's bits: 0.0 and -0.0 print differently
  size_t len = 0;     // 0: empty
  char text[kText];
};

// The line writer: its page state, where the document text and the
// progress text go, and its kept numbers.
struct Pen {
  PageState page;
  TextSink* out;
  TextSink* progress;
  CachedNumber baselines[128];
  CachedNumber dbspacing, sbspacing;
};

// The longest string a PostScript interpreter must accept.
constexpr size_t kMaxStringBytes = 65535;

// The text of a line is gathered in a sink's buffer; only a run too long
// for the buffer is written in several pieces, so the memory used does not
// grow with the input.
struct OutBuf {
  // Room for the longest item put in one piece: a number (64 characters at
  // most, AppendFixed), a font selection or a string's brackets.
  static constexpr size_t kItem = 64;
  TextSink& sink;

  explicit OutBuf(TextSink& s) : sink(s) {}
  size_t Room() const { return sink.size - sink.n; }
  void Flush() {
    if (sink.n > 0) sink.flush(sink);
  }
  void Reserve(size_t k) {
    if (Room() < k) Flush();
  }
  void Put(const char* s, size_t k) {
    Reserve(k);
    memcpy(sink.buf + sink.n, s, k);
    sink.n += k;
  }
  void Put(const char* s) { Put(s, strlen(s)); }
  // Room for kItem characters at the end of the text, for the appenders;
  // To takes the end of what they wrote.
  char* At() {
    Reserve(kItem);
    return sink.buf + sink.n;
  }
  void To(char* end) { sink.n = static_cast<size_t>(end - sink.buf); }
  void Fixed(float v, int width, int decimals) {
    To(AppendFixed(At(), v, width, decimals));
  }
  void Hex(const unsigned char* src, size_t len) {
    while (len > 0) {
      Reserve(2);
      size_t take = Room() / 2;
      if (take > len) take = len;
      AppendHex(sink.buf + sink.n, src, take);
      sink.n += 2 * take;
      src += take;
      len -= take;
    }
  }
};

// After a page begin and after every save line.
void Landscape(OutBuf& out) {
  if (pcont.flag & LANDSCAPE) {
    out.Put("90 rotate 0 -", 13);
    out.Fixed(pcont.ph, 4, 1);
    out.Put(" translate\n", 11);
  }
}

void ColumnOrigin(OutBuf& out, float xposition) {
  out.Put("/CM ", 4);
  out.Fixed(xposition, 4, 1);
  out.Put(" def\n", 5);
}

// The page comment, the page begin, the landscape line and the page number
// of a new page.
void PageBegin(OutBuf& out, int page) {
  out.Put("%%Page: Page", 12);
  char* p = AppendInt(out.At(), page);
  *p++ = ' ';
  p = AppendInt(p, page);
  memcpy(p, "\nb\n", 3);
  out.To(p + 3);
  Landscape(out);
  if (pcont.flag & PAGENUM) {
    p = out.At();
    *p++ = '(';
    p = AppendInt(p, page);
    memcpy(p, ") pnum\n", 7);
    out.To(p + 7);
  }
}

// The font selections of fonts 0..99, "fa " and "f%d ", padded to four
// bytes with blanks that the text after them overwrites, and their lengths.
struct Selections {
  static constexpr int kFonts = 100;
  char text[kFonts][4];
  unsigned char len[kFonts];
  constexpr Selections() : text(), len() {
    for (int f = 0; f < kFonts; f++) {
      int n = 0;
      text[f][n++] = 'f';
      if (f == 0) {
        text[f][n++] = 'a';
      } else {
        if (f >= 10) text[f][n++] = static_cast<char>('0' + f / 10);
        text[f][n++] = static_cast<char>('0' + f % 10);
      }
      text[f][n++] = ' ';
      len[f] = static_cast<unsigned char>(n);
      while (n < 4) text[f][n++] = ' ';
    }
  }
};
constexpr Selections kSelections;

// "fa " for font 0, else "f%d " with the font number; writes 16 chars at
// most.
char* FontSelection(char* p, int font) {
  if (font >= 0 && font < Selections::kFonts) {
    memcpy(p, kSelections.text[font], 4);
    return p + kSelections.len[font];
  }
  *p++ = 'f';
  p = AppendInt(p, font);
  *p++ = ' ';
  return p;
}

// AppendHex for a whole line: 16 bytes a step where the processor has the
// vector instructions for it (every x86-64 has), the rest from the table.
char* LineDigits(char* dst, const unsigned char* src, size_t n) {
#if defined(__SSE2__)
  const __m128i low4 = _mm_set1_epi8(0x0F);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i gap = _mm_set1_epi8('a' - '0' - 10);
  for (; n >= 16; n -= 16, src += 16, dst += 32) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), low4);
    __m128i lo = _mm_and_si128(v, low4);
    // Digit pairs in order: high nibble first.
    __m128i a = _mm_unpacklo_epi8(hi, lo);
    __m128i b = _mm_unpackhi_epi8(hi, lo);
    a = _mm_add_epi8(_mm_add_epi8(a, zero),
                     _mm_and_si128(_mm_cmpgt_epi8(a, nine), gap));
    b = _mm_add_epi8(_mm_add_epi8(b, zero),
                     _mm_and_si128(_mm_cmpgt_epi8(b, nine), gap));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), b);
  }
#endif
  return AppendHex(dst, src, n);
}

// The text of v in the format, by way of the cache entry; dst needs 64
// chars, and kText chars to copy a kept text whole.
char* CachedFixed(char* dst, CachedNumber& c, float v, int width,
                  int decimals) {
  uint32_t bits;
  memcpy(&bits, &v, sizeof bits);
  if (c.len == 0 || c.bits != bits) {
    char* end = AppendFixed(dst, v, width, decimals);
    size_t len = static_cast<size_t>(end - dst);
    c.len = 0;
    if (len <= CachedNumber::kText) {
      memcpy(c.text, dst, len);
      c.bits = bits;
      c.len = len;
    }
    return end;
  }
  memcpy(dst, c.text, CachedNumber::kText);
  return dst + c.len;
}

// The baseline of the next line, with the column or page change and the
// save refresh it needs, which are written to out unless it is null.
float NewBaseline(PageState& s, OutBuf* out, TextSink* progress) {
  float newy = static_cast<float>(static_cast<double>(s.yposition) -
                                  pcont.linespace);

  // A baseline exactly on the bottom margin still fits.
  if (newy < pcont.bm) {
    s.pscol += 1;
    s.yposition = pcont.tm;
    if (pcont.flag & PAGENUM) {
      s.yposition = static_cast<float>(static_cast<double>(s.yposition) -
                                       2.0 * pcont.linespace);
    }
    if (s.pscol >= pcont.ncol) {
      s.pscol = 0;
      if (out != nullptr && s.pspage > 0) out->Put("e\n");
      s.pspage += 1;
      s.xposition = pcont.lm;
      if (out != nullptr) {
        PageBegin(*out, s.pspage);
        OutBuf note(*progress);
        char* p = note.At();
        *p++ = ' ';
        note.To(AppendInt(p, s.pspage));
      }
    } else {
      // The whole-point sum is added to the float column edge.
      long long step = static_cast<long long>(pcont.colw) + pcont.colgap;
      s.xposition = static_cast<float>(static_cast<double>(s.xposition) +
                                       static_cast<double>(step));
      if (out != nullptr) {
        out->Put("restore save\n");
        Landscape(*out);
      }
    }
    if (out != nullptr) ColumnOrigin(*out, s.xposition);
    newy = static_cast<float>(static_cast<double>(s.yposition) -
                              pcont.linespace);
    s.psfont = -1;
    s.linecounter = 0;
  }

  // Save refresh before the 62nd, 122nd, ... line of a column, so that the
  // printer's memory is given back now and then within a long column.
  if (s.linecounter > 60 && s.linecounter % 60 == 1) {
    if (out != nullptr) {
      out->Put("restore save\n");
      Landscape(*out);
      ColumnOrigin(*out, s.xposition);
    }
    s.psfont = -1;
  }
  s.linecounter += 1;
  return newy;
}

// The numbers WriteLine keeps from call to call.
Pen serial_pen;

void FlushTo(TextSink& sink) {
  fwrite_unlocked(sink.buf, 1, sink.n, static_cast<FILE*>(sink.owner));
  sink.n = 0;
}

PageState CurrentPage() {
  return PageState{tcont.pspage,    tcont.pscol,  tcont.xposition,
                   tcont.yposition, tcont.psfont, linecounter};
}

void SetCurrentPage(const PageState& s) {
  tcont.pspage = s.pspage;
  tcont.pscol = s.pscol;
  tcont.xposition = s.xposition;
  tcont.yposition = s.yposition;
  tcont.psfont = s.psfont;
  linecounter = s.linecounter;
}

// Trailing blanks do not count: drop empty runs, then 0x20 bytes at the end
// of ASCII runs, until a Chinese run or another byte ends it.
int TrimLine(const unsigned char* line, StringSection* section, int nsec) {
  while (nsec >= 0 && section[nsec].length <= 0) nsec--;
  while (nsec >= 0 && section[nsec].psfont == 0) {
    StringSection& s = section[nsec];
    while (s.length > 0 && line[s.start + s.length - 1] == 0x20) s.length--;
    if (s.length > 0) break;
    nsec--;
  }
  return nsec;
}

void PenLine(Pen& pen, unsigned char* line, StringSection* section, int nsec,
             int adjust) {
  OutBuf out(*pen.out);
  PageState& page = pen.page;
  const float newy = NewBaseline(page, &out, pen.progress);

  if (nsec >= 0) {
    char* p = CachedFixed(out.At(), pen.baselines[page.linecounter & 127],
                          newy, 5, 2);
    memcpy(p, " n\n", 3);
    out.To(p + 3);
  }
  page.yposition = newy;

  nsec = TrimLine(line, section, nsec);
  float width = 0;
  int sbc = 0;
  int dbc = 0;
  // For the fast path below: what the runs can write at most, and the end
  // of the line's bytes.
  size_t most = 0;
  size_t limit = 0;
  bool short_runs = true;
  for (int i = 0; i <= nsec; i++) {
    const StringSection& s = section[i];
    if (s.psfont == 0) {
      width = static_cast<float>(static_cast<double>(width) +
                                 static_cast<double>(s.length) * pcont.sbwidth);
      sbc += s.length;
    } else {
      width = static_cast<float>(static_cast<double>(width) +
                                 static_cast<double>(s.length) * pcont.dbscale);
      dbc += s.length;
    }
    const size_t len = s.length > 0 ? static_cast<size_t>(s.length) : 0;
    most += 2 * len;
    limit = std::max(limit, len > 0 ? static_cast<size_t>(s.start) + len : 0);
    short_runs = short_runs && s.length <= static_cast<int>(kMaxStringBytes);
  }
  if (static_cast<long long>(sbc) + dbc <= 0) return;

  // Extra space after every character in proportion to its own width, so
  // that a justified line is exactly colw wide.
  float r = static_cast<float>(
      (static_cast<double>(pcont.colw) - width) /
      (static_cast<double>(sbc) * pcont.sbwidth +
       static_cast<double>(dbc) * pcont.dbscale));
  float dbsp = static_cast<float>(static_cast<double>(r) * pcont.dbscale);
  float sbsp = static_cast<float>(static_cast<double>(r) * pcont.sbwidth);
  if (dbsp < -0.005) {
    adjust = 1;  // overfull: always squeezed to the column
  } else if (dbsp < 0.005) {
    adjust = 0;  // fits already
  }

  // The spacing is the same for every run of a side: formatted once.
  char sbtext[OutBuf::kItem] = {}, dbtext[OutBuf::kItem] = {};
  size_t sblen = 0, dblen = 0;
  if (adjust == 1) {
    sblen = static_cast<size_t>(
        CachedFixed(sbtext, pen.sbspacing, sbsp, 4, 2) - sbtext);
    dblen = static_cast<size_t>(
        CachedFixed(dbtext, pen.dbspacing, dbsp, 4, 2) - dbtext);
  }
  const char* close = adjust == 1 ? ">a\n" : ">s\n";

  // Fast path, for nearly every line: the digits of the whole line are made
  // in one go, then each run is written without checks, its font selection,
  // spacing and digits copied as blocks of fixed size (most runs are a few
  // characters long, and copies of their own length would keep the branch
  // predictor guessing). What a block copies past the end is written over.
  constexpr size_t kBlock = 16;  // copied at once; no font selection is longer
  constexpr size_t kLineBytes = 2048;  // longer lines take the other path
  most += static_cast<size_t>(nsec + 1) * (3 * kBlock + 4);
  if (short_runs && limit <= kLineBytes && sblen <= kBlock &&
      dblen <= kBlock && most <= pen.out->size &&
      (most <= out.Room() || (out.Flush(), true))) {
    char digits[2 * kLineBytes + kBlock];
    LineDigits(digits, line, limit);
    memset(digits + 2 * limit, 0, kBlock);  // copied past the last run
    char* p = out.sink.buf + out.sink.n;
    int selected = page.psfont;
    for (int i = 0; i <= nsec; i++) {
      const StringSection& s = section[i];
      if (s.length <= 0) continue;
      if (s.psfont != selected) {
        p = FontSelection(p, s.psfont);
        selected = s.psfont;
      }
      if (adjust == 1) {
        memcpy(p, s.psfont == 0 ? sbtext : dbtext, kBlock);
        p += s.psfont == 0 ? sblen : dblen;
      }
      *p++ = '<';
      const size_t n = 2 * static_cast<size_t>(s.length);
      const char* from = digits + 2 * static_cast<size_t>(s.start);
      memcpy(p, from, kBlock);
      for (size_t k = kBlock; k < n; k += kBlock) memcpy(p + k, from + k, kBlock);
      p += n;
      memcpy(p, close, 4);
      p += 3;
    }
    page.psfont = selected;
    out.To(p);
    return;
  }

  for (int i = 0; i <= nsec; i++) {
    const StringSection& s = section[i];
    if (s.length <= 0) continue;
    if (s.psfont != page.psfont) {
      out.To(FontSelection(out.At(), s.psfont));
      page.psfont = s.psfont;
    }
    const char* spacing = s.psfont == 0 ? sbtext : dbtext;
    const size_t spacinglen = s.psfont == 0 ? sblen : dblen;
    // A string longer than the interpreters' limit would stop the printer
    // with limitcheck: such a run is shown as several strings, one a line,
    // each with the same spacing.
    const unsigned char* bytes = line + s.start;
    size_t left = static_cast<size_t>(s.length);
    while (left > 0) {
      size_t piece = std::min(left, kMaxStringBytes);
      out.Put(spacing, spacinglen);
      out.Put("<", 1);
      out.Hex(bytes, piece);
      out.Put(close, 3);
      bytes += piece;
      left -= piece;
    }
  }
}

}  // namespace

void WriteLine(FILE* fout, unsigned char* line, StringSection* section,
               int nsec, int adjust) {
  // Each call's text is written with one fwrite, its progress text with
  // another.
  char text[8192];
  char note[4096];
  TextSink out{text, sizeof text, 0, FlushTo, fout};
  TextSink progress{note, sizeof note, 0, FlushTo, stderr};
  serial_pen.page = CurrentPage();
  serial_pen.out = &out;
  serial_pen.progress = &progress;
  PenLine(serial_pen, line, section, nsec, adjust);
  SetCurrentPage(serial_pen.page);
  if (progress.n > 0) FlushTo(progress);
  if (out.n > 0) FlushTo(out);
}
