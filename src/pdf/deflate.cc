// Flate for the streams: one zlib state for the small streams compressed
// whole (glyphs, maps), one for a page's content, compressed as it comes.
// Each is made once and reset per stream: making one costs more than
// compressing a glyph.
#include <cstdlib>
#include <cstring>
#include <new>

#include <zlib.h>

#include "pdf/pdf.h"

namespace {

// Content and glyphs are text of a few kinds of token; level 6 gains
// little over less work on them.
constexpr int kLevel = 6;

struct Deflater {
  z_stream z;
  bool made;
};
Deflater whole, piecewise;

unsigned char* wholebuf = nullptr;
size_t wholecap = 0;

void Make(Deflater& d) {
  if (d.made) {
    deflateReset(&d.z);
    return;
  }
  memset(&d.z, 0, sizeof d.z);
  if (deflateInit(&d.z, kLevel) != Z_OK) throw std::bad_alloc();
  d.made = true;
}

size_t piecewise_out = 0;

}  // namespace

const unsigned char* PdfDeflate(const void* data, size_t* n) {
  Make(whole);
  const uLong bound = deflateBound(&whole.z, static_cast<uLong>(*n));
  if (bound > wholecap) {
    void* grown = realloc(wholebuf, bound);
    if (grown == nullptr) throw std::bad_alloc();
    wholebuf = static_cast<unsigned char*>(grown);
    wholecap = bound;
  }
  whole.z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  whole.z.avail_in = static_cast<uInt>(*n);
  whole.z.next_out = wholebuf;
  whole.z.avail_out = static_cast<uInt>(wholecap);
  // With deflateBound's room one call finishes.
  deflate(&whole.z, Z_FINISH);
  *n = wholecap - whole.z.avail_out;
  return wholebuf;
}

void PdfDeflateStart() {
  Make(piecewise);
  piecewise_out = 0;
}

size_t PdfDeflateMore(const void* data, size_t n, bool last) {
  unsigned char out[1 << 14];
  const Bytef* in = static_cast<const Bytef*>(data);
  // avail_in is 32 bits: larger text goes in slices.
  constexpr size_t kSlice = 1u << 30;
  do {
    const size_t take = n < kSlice ? n : kSlice;
    const bool end = last && take == n;
    piecewise.z.next_in = const_cast<Bytef*>(in);
    piecewise.z.avail_in = static_cast<uInt>(take);
    do {
      piecewise.z.next_out = out;
      piecewise.z.avail_out = sizeof out;
      deflate(&piecewise.z, end ? Z_FINISH : Z_NO_FLUSH);
      const size_t got = sizeof out - piecewise.z.avail_out;
      PdfWrite(out, got);
      piecewise_out += got;
    } while (piecewise.z.avail_out == 0);
    in += take;
    n -= take;
  } while (n > 0);
  return piecewise_out;
}

void PdfDeflateEnd() {
  if (whole.made) deflateEnd(&whole.z);
  if (piecewise.made) deflateEnd(&piecewise.z);
  whole.made = piecewise.made = false;
  free(wholebuf);
  wholebuf = nullptr;
  wholecap = 0;
}
