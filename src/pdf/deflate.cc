// Flate for the streams, by their size:
//   glyphs (under kSmall bytes)  a zlib state of a small window and hash,
//                                which is reset at no cost; libdeflate
//                                clears tables larger than a glyph first
//   maps, a page's content       libdeflate, compressed whole
//   a page over a megabyte       a zlib state, compressed as it comes, so
//                                that memory stays flat
// Each state is made once: making one costs more than compressing a glyph.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include <libdeflate.h>
#include <zlib.h>

#include "pdf/pdf.h"

namespace {

// Content is text of a few kinds of token, repeated: the fastest level
// comes within a tenth of the best.
constexpr int kLevel = 1;
// A glyph's stream is a few hundred bytes: its best level costs little.
constexpr int kSmallLevel = 6;
constexpr size_t kSmall = 1024;

struct Deflater {
  z_stream z;
  bool made;
};
Deflater piecewise, small;
libdeflate_compressor* whole = nullptr;

unsigned char* wholebuf = nullptr;
size_t wholecap = 0;

// windowbits and memlevel as deflateInit2 takes them.
void Make(Deflater& d, int level, int windowbits, int memlevel) {
  if (d.made) {
    deflateReset(&d.z);
    return;
  }
  memset(&d.z, 0, sizeof d.z);
  if (deflateInit2(&d.z, level, Z_DEFLATED, windowbits, memlevel, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
  d.made = true;
}

void Room(size_t bound) {
  if (bound <= wholecap) return;
  void* grown = realloc(wholebuf, bound);
  if (grown == nullptr) throw std::bad_alloc();
  wholebuf = static_cast<unsigned char*>(grown);
  wholecap = bound;
}

const unsigned char* DeflateSmall(const void* data, size_t* n) {
  Make(small, kSmallLevel, 9, 1);  // a 512-byte window
  Room(deflateBound(&small.z, static_cast<uLong>(*n)));
  small.z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  small.z.avail_in = static_cast<uInt>(*n);
  small.z.next_out = wholebuf;
  small.z.avail_out = static_cast<uInt>(wholecap);
  deflate(&small.z, Z_FINISH);  // with deflateBound's room one call finishes
  *n = wholecap - small.z.avail_out;
  return wholebuf;
}

size_t piecewise_out = 0;

}  // namespace

const unsigned char* PdfDeflate(const void* data, size_t* n) {
  if (*n < kSmall) return DeflateSmall(data, n);
  if (whole == nullptr) {
    whole = libdeflate_alloc_compressor(kLevel);
    if (whole == nullptr) throw std::bad_alloc();
  }
  Room(libdeflate_zlib_compress_bound(whole, *n));
  *n = libdeflate_zlib_compress(whole, data, *n, wholebuf, wholecap);
  return wholebuf;
}

void PdfDeflateStart() {
  Make(piecewise, kLevel, 15, 8);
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
  libdeflate_free_compressor(whole);
  whole = nullptr;
  for (Deflater* d : {&piecewise, &small}) {
    if (d->made) deflateEnd(&d->z);
    d->made = false;
  }
  free(wholebuf);
  wholebuf = nullptr;
  wholecap = 0;
}
