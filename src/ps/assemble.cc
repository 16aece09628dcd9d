// Line assembly and breaking: the page pass reads the intermediate file
// back, fills lines to the measure under the breaking rules and hands each
// line to WriteLine; at the end it closes the last page and writes the
// trailer.
#include <cstdio>
#include <cstdlib>

#include "ps/ps.h"
#include "run/run.h"
#include "text/text.h"

namespace {

// The line being assembled. The buffers start with room for a line of
// Chinese text plus some, and double whenever an ASCII word runs past the
// measure or a line holds more runs than that; they are kept for the rest
// of the process.
unsigned char* line = nullptr;
size_t linecap = 0;
StringSection* section = nullptr;
size_t seccap = 0;

[[noreturn]] void OutOfMemory() {
  fprintf(stderr, "Out of memory. Abort.\n");
  Exit(1);
}

void Allocate(size_t cap) {
  free(line);
  free(section);
  line = static_cast<unsigned char*>(malloc(cap));
  section = static_cast<StringSection*>(malloc(cap * sizeof(StringSection)));
  if (line == nullptr || section == nullptr) OutOfMemory();
  linecap = cap;
  seccap = cap;
}

template <typename T>
void Grow(T*& buf, size_t& cap) {
  size_t want = cap * 2;
  T* p = static_cast<T*>(realloc(buf, want * sizeof(T)));
  if (p == nullptr) OutOfMemory();
  buf = p;
  cap = want;
}

}  // namespace

void WriteOutput(FILE* fin, FILE* fout) {
  float linewidth = 0;
  int nsec = -1;
  int noff = -1;
  tcont.pspage = 0;
  tcont.pscol = pcont.ncol;
  tcont.xposition = pcont.lm;
  tcont.yposition = pcont.bm;

  int cap = TruncToInt(static_cast<double>(pcont.colw) / pcont.dbscale + 20.0);
  Allocate(cap > 1 ? static_cast<size_t>(cap) : 1);

  fprintf(stderr, "Generating Postscript Pages:");

  // Compared in double, as the sum is not stored.
  const double measure = static_cast<double>(pcont.colw) - pcont.dbscale;

  int dbch;
  while ((dbch = GetNextChar(fin)) != -1) {
    int hi = (dbch & 0x7F00) >> 8;
    int lo = dbch & 0x7F;
    int psfont;
    unsigned char code;
    float charwidth;
    if (hi != 0) {
      const CCharInfo& cc = cchar[(hi - 33) * 94 + (lo - 33)];
      psfont = cc.psfont;
      code = cc.code;
      charwidth = pcont.dbscale;
    } else {
      psfont = 0;
      code = static_cast<unsigned char>(lo);
      charwidth = pcont.sbwidth;
    }

    if (hi == 0 && lo == 10) {
      WriteLine(fout, line, section, nsec, 0);
      linewidth = 0;
      noff = -1;
      nsec = -1;
      continue;
    }

    // An empty line is never broken, also where one ASCII character alone
    // is wider than the measure: the character is added.
    if (noff >= 0 && static_cast<double>(linewidth) + charwidth > measure) {
      bool brk;
      if (hi != 0) {
        brk = !isGBSYM(dbch);  // closing punctuation hangs
      } else {
        brk = section[nsec].psfont != 0 || isASCBRK(line[noff]);
      }
      if (brk) {
        WriteLine(fout, line, section, nsec, 1);
        linewidth = 0;
        noff = -1;
        nsec = -1;
      }
    }

    noff += 1;
    if (static_cast<size_t>(noff) >= linecap) Grow(line, linecap);
    line[noff] = code;
    linewidth = static_cast<float>(static_cast<double>(linewidth) + charwidth);
    if (nsec < 0 || section[nsec].psfont != psfont) {
      nsec += 1;
      if (static_cast<size_t>(nsec) >= seccap) Grow(section, seccap);
      section[nsec].psfont = psfont;
      section[nsec].start = noff;
      section[nsec].length = 1;
    } else {
      section[nsec].length += 1;
    }
  }

  if (noff >= 0) WriteLine(fout, line, section, nsec, 0);
  if (tcont.pspage != 0) fputs("e\n", fout);
  fprintf(fout, "%%%%Trailer\n%%%%Pages: %d 1\n", tcont.pspage);
  fprintf(stderr, "\n=> Total %d Pages.\n", tcont.pspage);
}
