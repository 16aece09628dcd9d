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

// The line to WriteLine, with the length of its last run, which the loop
// keeps apart.
void HandOver(FILE* fout, int noff, int nsec, int runstart, int adjust) {
  if (nsec >= 0) section[nsec].length = noff + 1 - runstart;
  WriteLine(fout, line, section, nsec, adjust);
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
  const float dbwidth = pcont.dbscale;
  const float sbwidth = pcont.sbwidth;

  // The line buffer and the last run are kept in locals, the run stored in
  // section only when the next one starts or the line is handed over: for
  // most characters the loop touches no memory but the line byte (a byte
  // store could change any global, which the compiler would have to read
  // again).
  unsigned char* bytes = line;
  size_t bytecap = linecap;
  int runfont = 0;
  int runstart = 0;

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
      charwidth = dbwidth;
    } else {
      if (lo == 10) {
        HandOver(fout, noff, nsec, runstart, 0);
        linewidth = 0;
        noff = -1;
        nsec = -1;
        continue;
      }
      psfont = 0;
      code = static_cast<unsigned char>(lo);
      charwidth = sbwidth;
    }

    // An empty line is never broken, also where one ASCII character alone
    // is wider than the measure: the character is added.
    if (noff >= 0 && static_cast<double>(linewidth) + charwidth > measure) {
      bool brk;
      if (hi != 0) {
        brk = !isGBSYM(dbch);  // closing punctuation hangs
      } else {
        brk = runfont != 0 || isASCBRK(bytes[noff]);
      }
      if (brk) {
        HandOver(fout, noff, nsec, runstart, 1);
        linewidth = 0;
        noff = -1;
        nsec = -1;
      }
    }

    noff += 1;
    if (static_cast<size_t>(noff) >= bytecap) {
      Grow(line, linecap);
      bytes = line;
      bytecap = linecap;
    }
    bytes[noff] = code;
    linewidth = static_cast<float>(static_cast<double>(linewidth) + charwidth);
    if (nsec < 0 || runfont != psfont) {
      if (nsec >= 0) section[nsec].length = noff - runstart;
      nsec += 1;
      if (static_cast<size_t>(nsec) >= seccap) Grow(section, seccap);
      section[nsec].psfont = psfont;
      section[nsec].start = noff;
      runfont = psfont;
      runstart = noff;
    }
  }

  if (noff >= 0) HandOver(fout, noff, nsec, runstart, 0);
  if (tcont.pspage != 0) fputs("e\n", fout);
  fprintf(fout, "%%%%Trailer\n%%%%Pages: %d 1\n", tcont.pspage);
  fprintf(stderr, "\n=> Total %d Pages.\n", tcont.pspage);
}
