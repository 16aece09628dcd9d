// Line rendering: column and page changes, the line start, trailing-blank
// trimming, justification and the runs as hexadecimal strings.
//
// Stored values (newy, yposition, xposition, width, r and the spacings) are
// 32-bit floats; every expression is evaluated in double and rounded only
// where it is stored, so that the printed figures and the comparisons come
// out the same on every machine.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ps/ps.h"
#include "run/run.h"

int linecounter = 0;

namespace {

// The longest string a PostScript interpreter must accept.
constexpr size_t kMaxStringBytes = 65535;

// The text of one call is gathered here and written with one fwrite; only a
// run too long for the buffer is written in several pieces, so the memory
// used does not grow with the input.
struct OutBuf {
  static constexpr size_t kSize = 8192;
  FILE* fout;
  size_t n = 0;
  char buf[kSize];

  explicit OutBuf(FILE* f) : fout(f) {}
  ~OutBuf() { Flush(); }
  void Flush() {
    if (n > 0) fwrite(buf, 1, n, fout);
    n = 0;
  }
  void Reserve(size_t k) {
    if (kSize - n < k) Flush();
  }
  void Put(const char* s, size_t k) {
    Reserve(k);
    memcpy(buf + n, s, k);
    n += k;
  }
  void Put(const char* s) { Put(s, strlen(s)); }
  // One number, formatted with snprintf; the text stays well below 64
  // characters for any value the geometry can give (%f of a float).
  template <typename T>
  void Format(const char* fmt, T v) {
    Reserve(64);
    int k = snprintf(buf + n, kSize - n, fmt, v);
    if (k > 0) n += std::min(static_cast<size_t>(k), kSize - n - 1);
  }
  void Hex(const unsigned char* src, size_t len) {
    while (len > 0) {
      Reserve(2);
      size_t take = (kSize - n) / 2;
      if (take > len) take = len;
      AppendHex(buf + n, src, take);
      n += 2 * take;
      src += take;
      len -= take;
    }
  }
};

// After a page begin and after every save line.
void Landscape(OutBuf& out) {
  if (pcont.flag & LANDSCAPE) {
    out.Format("90 rotate 0 -%4.1f translate\n", static_cast<double>(pcont.ph));
  }
}

void ColumnOrigin(OutBuf& out) {
  out.Format("/CM %4.1f def\n", static_cast<double>(tcont.xposition));
}

}  // namespace

void WriteLine(FILE* fout, unsigned char* line, StringSection* section,
               int nsec, int adjust) {
  OutBuf out(fout);

  float newy = static_cast<float>(static_cast<double>(tcont.yposition) -
                                  pcont.linespace);

  // A baseline exactly on the bottom margin still fits.
  if (newy < pcont.bm) {
    tcont.pscol += 1;
    tcont.yposition = pcont.tm;
    if (pcont.flag & PAGENUM) {
      tcont.yposition = static_cast<float>(
          static_cast<double>(tcont.yposition) - 2.0 * pcont.linespace);
    }
    if (tcont.pscol >= pcont.ncol) {
      tcont.pscol = 0;
      if (tcont.pspage > 0) out.Put("e\n");
      tcont.pspage += 1;
      tcont.xposition = pcont.lm;
      char head[64];
      snprintf(head, sizeof head, "%%%%Page: Page%d %d\nb\n", tcont.pspage,
               tcont.pspage);
      out.Put(head);
      Landscape(out);
      if (pcont.flag & PAGENUM) out.Format("(%d) pnum\n", tcont.pspage);
      fprintf(stderr, " %d", tcont.pspage);
    } else {
      // The whole-point sum is added to the float column edge.
      long long step = static_cast<long long>(pcont.colw) + pcont.colgap;
      tcont.xposition = static_cast<float>(
          static_cast<double>(tcont.xposition) + static_cast<double>(step));
      out.Put("restore save\n");
      Landscape(out);
    }
    ColumnOrigin(out);
    newy = static_cast<float>(static_cast<double>(tcont.yposition) -
                              pcont.linespace);
    tcont.psfont = -1;
    linecounter = 0;
  }

  // Save refresh before the 62nd, 122nd, ... line of a column, so that the
  // printer's memory is given back now and then within a long column.
  if (linecounter > 60 && linecounter % 60 == 1) {
    out.Put("restore save\n");
    Landscape(out);
    ColumnOrigin(out);
    tcont.psfont = -1;
  }
  linecounter += 1;

  if (nsec >= 0) out.Format("%5.2f n\n", static_cast<double>(newy));
  tcont.yposition = newy;

  // Trailing blanks do not count: drop empty runs, then 0x20 bytes at the
  // end of ASCII runs, until a Chinese run or another byte ends it.
  while (nsec >= 0 && section[nsec].length <= 0) nsec--;
  while (nsec >= 0 && section[nsec].psfont == 0) {
    StringSection& s = section[nsec];
    while (s.length > 0 && line[s.start + s.length - 1] == 0x20) s.length--;
    if (s.length > 0) break;
    nsec--;
  }

  float width = 0;
  int sbc = 0;
  int dbc = 0;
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

  for (int i = 0; i <= nsec; i++) {
    const StringSection& s = section[i];
    if (s.length <= 0) continue;
    if (s.psfont != tcont.psfont) {
      if (s.psfont == 0) {
        out.Put("fa ", 3);
      } else {
        out.Format("f%d ", s.psfont);
      }
      tcont.psfont = s.psfont;
    }
    // A string longer than the interpreters' limit would stop the printer
    // with limitcheck: such a run is shown as several strings, one a line,
    // each with the same spacing.
    const unsigned char* bytes = line + s.start;
    size_t left = static_cast<size_t>(s.length);
    while (left > 0) {
      size_t piece = std::min(left, kMaxStringBytes);
      if (adjust == 1) {
        out.Format("%4.2f", static_cast<double>(s.psfont == 0 ? sbsp : dbsp));
      }
      out.Put("<", 1);
      out.Hex(bytes, piece);
      if (adjust == 1) {
        out.Put(">a\n", 3);
      } else {
        out.Put(">s\n", 3);
      }
      bytes += piece;
      left -= piece;
    }
  }
}
