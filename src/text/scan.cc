// The input pass: the text is normalised into the intermediate file and
// every GB 2312 character is counted for the font section.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "run/run.h"
#include "text/text.h"

CCharInfo cchar[kCharCount];
FreqInfo ccfrq[kCharCount];

void FillCharTables() {
  for (int i = 0; i < kCharCount; i++) {
    cchar[i].psfont = -1;
    cchar[i].code = 0;
    ccfrq[i].index = static_cast<int16_t>(i);
    ccfrq[i].freq = 0;
  }
}

namespace {

// The text is read in chunks, each cut where decoding starts afresh, and
// each chunk is decoded and written before the next is read.

// Input bytes of a chunk at most, and room for its decoded bytes: fewer
// input bytes when TABs could expand past that room.
constexpr size_t kChunk = 1 << 16;
constexpr size_t kChunkOut = 4 * kChunk;
// The longest message of a chunk: the lead byte is a GB byte (two digits),
// the end of the text the longest second part (ffff).
constexpr size_t kChunkMessage = sizeof "Invalid GB code 0xb0ffff ignored.\n" - 1;
// Chunks decoded between two cuts of the counts to 127: at most
// kChunk / 2 + 1 uses each, the counts stay far below 2^32.
constexpr unsigned kChunksPerCut = 1u << 14;

struct Chunk {
  unsigned char* in;   // chunkbytes bytes
  unsigned char* out;  // room for the decoded bytes of chunkbytes input bytes
  char* msg;           // the messages of the chunk's invalid codes
  size_t n;            // input bytes to decode, from in[0]
  size_t outlen;
  size_t msglen;
};

uint32_t count[kCharCount];
unsigned chunks_counted;  // since the last cut of count
int steps;  // of a TAB
size_t chunkbytes;  // input bytes of a chunk, even
size_t perbyte;     // decoded bytes of one input byte at most
size_t outcap;      // room for the decoded bytes of a chunk

void Decode(Chunk& ch, uint32_t* count) {
  const unsigned char* p = ch.in;
  const unsigned char* const end = ch.in + ch.n;
  unsigned char* o = ch.out;
  char* m = ch.msg;
  while (p < end) {
    const unsigned c = *p;
    if (IsGBByte(c)) {
      if (p + 1 < end) {
        const unsigned d = p[1];
        p += 2;
        if (IsGBByte(d)) {
          count[(c - 0xA1) * 94 + (d - 0xA1)]++;
          o[0] = static_cast<unsigned char>(c);
          o[1] = static_cast<unsigned char>(d);
          o += 2;
          continue;
        }
        m += FormatInvalidGBCode(m, static_cast<int>(c), static_cast<int>(d));
      } else {
        // Only the last chunk can end in a lead byte: the others are cut
        // just after a character.
        p += 1;
        m += FormatInvalidGBCode(m, static_cast<int>(c), -1);
      }
      count[0]++;
      o[0] = 0xA1;
      o[1] = 0xA1;
      o += 2;
      continue;
    }
    p += 1;
    const unsigned lo = c & 0x7F;
    if (lo == 9) {
      memset(o, ' ', static_cast<size_t>(2 * steps));
      o += 2 * steps;
    } else {
      *o = static_cast<unsigned char>(lo);
      o += lo != 13;
    }
  }
  ch.outlen = static_cast<size_t>(o - ch.out);
  ch.msglen = static_cast<size_t>(m - ch.msg);
}

// The end of the part of in[0..n) that decodes alone: just after its last
// byte that is no GB byte (a single byte, or the second byte of an invalid
// pair, ends a character), else after an even number of GB bytes.
size_t Cut(const unsigned char* in, size_t n) {
  for (size_t i = n; i > 0; i--) {
    if (!IsGBByte(in[i - 1])) return i;
  }
  return n & ~static_cast<size_t>(1);
}

// Sizes of a chunk for the TAB width.
void SizeChunks() {
  steps = std::max(pcont.tabwidth, 0);
  // A byte decodes to at most two bytes, or a TAB to its steps.
  perbyte = static_cast<size_t>(std::max(2, 2 * steps));
  chunkbytes = std::min(kChunk, kChunkOut / perbyte) & ~static_cast<size_t>(1);
  outcap = chunkbytes * perbyte;
}

void ScanChunks(FILE* fin, FILE* tempf) {
  SizeChunks();
  static unsigned char store[kChunk + kChunkOut +
                             (kChunk / 2 + 1) * kChunkMessage +
                             kInvalidGBCodeMax + 1];
  Chunk ch{store, store + chunkbytes,
           reinterpret_cast<char*>(store + chunkbytes + outcap), 0, 0, 0};
  std::fill(count, count + kCharCount, 0u);
  chunks_counted = 0;

  size_t carry = 0;  // bytes after the cut of the last chunk
  const unsigned char* carryfrom = nullptr;
  bool last = false;
  while (!last) {
    if (carry > 0) memmove(ch.in, carryfrom, carry);
    const size_t want_bytes = chunkbytes - carry;
    const size_t got = fread_unlocked(ch.in + carry, 1, want_bytes, fin);
    // Short only at the end of the stream or at a read error; either ends
    // the text, as for the character reader.
    last = got < want_bytes;
    const size_t n = carry + got;
    const size_t cut = last ? n : Cut(ch.in, n);
    carry = n - cut;
    carryfrom = ch.in + cut;
    if (cut == 0) break;  // only at the end: nothing left to decode
    ch.n = cut;
    Decode(ch, count);
    if (++chunks_counted == kChunksPerCut) {
      for (uint32_t& c : count) c = std::min<uint32_t>(c, 127);
      chunks_counted = 0;
    }
    if (ch.msglen > 0) fwrite(ch.msg, 1, ch.msglen, stderr);
    fwrite_unlocked(ch.out, 1, ch.outlen, tempf);
  }
  for (int i = 0; i < kCharCount; i++) {
    const int64_t uses = ccfrq[i].freq + static_cast<int64_t>(count[i]);
    ccfrq[i].freq = static_cast<int8_t>(std::min<int64_t>(uses, 127));
  }
}

}  // namespace

void ScanInput(FILE* fin, FILE* tempf) {
  fputs("Scanning Input ...", stderr);
  ScanChunks(fin, tempf);
  fputs(" Done.\n", stderr);
}
