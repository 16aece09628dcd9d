// Flate for the streams: libdeflate for those compressed whole (the maps,
// a page's content up to a megabyte), a zlib state for the content of a
// larger page, compressed as it comes so that memory stays flat. Each is
// made once and reused.
#include <cstdlib>
#include <cstring>
#include <new>

#include <libdeflate.h>
#include <zlib.h>

#include "pdf/pdf.h"

namespace {

// Content is text of a few kinds of token, repeated: the fastest level
// comes within a tenth of the best.
constexpr int kLevel = 1;

struct Deflater {
  z_stream z;
  bool made;
};
Deflater piecewise;
size_t piecewise_out = 0;  // compressed bytes of the stream so far
libdeflate_compressor* whole = nullptr;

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

void Room(size_t bound) {
  if (bound <= wholecap) return;
  void* grown = realloc(wholebuf, bound);
  if (grown == nullptr) throw std::bad_alloc();
  wholebuf = static_cast<unsigned char*>(grown);
  wholecap = bound;
}

}  // namespace

const unsigned char* PdfDeflate(const void* data, size_t* n) {
  if (whole == nullptr) {
    whole = libdeflate_alloc_compressor(kLevel);
    if (whole == nullptr) throw std::bad_alloc();
  }
  Room(libdeflate_zlib_compress_bound(whole, *n));
  *n = libdeflate_zlib_compress(whole, data, *n, wholebuf, wholecap);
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
  libdeflate_free_compressor(whole);
  whole = nullptr;
  if (piecewise.made) deflateEnd(&piecewise.z);
  piecewise.made = false;
  free(wholebuf);
  wholebuf = nullptr;
  wholecap = 0;
}
