// The input pass: the text is normalised into the intermediate file and
// every GB 2312 character is counted for the font section.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <mutex>
#include <system_error>
#include <thread>

#include "run/run.h"
#include "text/text.h"

CCharInfo cchar[kCharCount];
FreqInfo ccfrq[kCharCount];

bool scan_on_threads = true;

void FillCharTables() {
  for (int i = 0; i < kCharCount; i++) {
    cchar[i].psfont = -1;
    cchar[i].code = 0;
    ccfrq[i].index = static_cast<int16_t>(i);
    ccfrq[i].freq = 0;
  }
}

namespace {

// The calling thread reads the text in chunks and cuts each where decoding
// starts afresh; workers decode the chunks, each into its own buffers and
// its own counts; the calling thread writes the chunks in their order.
// Without workers it decodes each chunk itself as it is read.

// Input bytes of a chunk at most, and room for its decoded bytes: fewer
// input bytes when TABs could expand past that room.
constexpr size_t kChunk = 1 << 16;
constexpr size_t kChunkOut = 4 * kChunk;
constexpr int kMaxWorkers = 4;
constexpr int kSlotsPerWorker = 2;
// The longest message of a chunk: the lead byte is a GB byte (two digits),
// the end of the text the longest second part (ffff).
constexpr size_t kChunkMessage = sizeof "Invalid GB code 0xb0ffff ignored.\n" - 1;
// Chunks decoded by a worker between two cuts of its counts to 127: at
// most kChunk / 2 + 1 uses each, the counts stay far below 2^32.
constexpr unsigned kChunksPerCut = 1u << 14;

struct Chunk {
  unsigned char* in;   // chunkbytes bytes
  unsigned char* out;  // room for the decoded bytes of chunkbytes input bytes
  char* msg;           // the messages of the chunk's invalid codes
  size_t n;            // input bytes to decode, from in[0]
  size_t outlen;
  size_t msglen;
  bool done;           // decoded; under mutex
};

struct Worker {
  std::thread thread;
  uint32_t count[kCharCount];
  unsigned chunks;  // decoded since the last cut of count
};

Chunk* chunks;
size_t nslots;
Worker* workers;
int nworkers;
int steps;  // of a TAB
size_t chunkbytes;  // input bytes of a chunk, even
size_t perbyte;     // decoded bytes of one input byte at most
size_t outcap;      // room for the decoded bytes of a chunk
size_t msgcap;      // room for its messages

std::mutex mutex;
std::condition_variable queued_cv;    // a chunk queued, or stopping
std::condition_variable finished_cv;  // a chunk decoded
size_t nqueued;  // chunks handed to the workers so far
size_t ntaken;   // of them taken by a worker
bool stopping;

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

// Decodes the chunk into the worker's counts, which are cut to 127 now and
// then so that they cannot overflow.
void DecodeCounted(Chunk& ch, Worker& w) {
  Decode(ch, w.count);
  if (++w.chunks == kChunksPerCut) {
    for (uint32_t& c : w.count) c = std::min<uint32_t>(c, 127);
    w.chunks = 0;
  }
}

void WorkerLoop(Worker* w) {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    queued_cv.wait(lock, [] { return stopping || ntaken < nqueued; });
    if (ntaken == nqueued) return;  // stopping, and nothing left
    Chunk& ch = chunks[ntaken++ % nslots];
    lock.unlock();
    DecodeCounted(ch, *w);
    lock.lock();
    ch.done = true;
    finished_cv.notify_one();
  }
}

// Writes the chunk once decoded: its messages, then its bytes.
void WriteChunk(Chunk& ch, FILE* tempf) {
  {
    std::unique_lock<std::mutex> lock(mutex);
    finished_cv.wait(lock, [&ch] { return ch.done; });
  }
  if (ch.msglen > 0) fwrite(ch.msg, 1, ch.msglen, stderr);
  fwrite_unlocked(ch.out, 1, ch.outlen, tempf);
}

bool IsDone(const Chunk& ch) {
  std::lock_guard<std::mutex> lock(mutex);
  return ch.done;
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

void StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  queued_cv.notify_all();
  for (int i = 0; i < nworkers; i++) workers[i].thread.join();
}

// The slot and the counts of a pass without workers, which needs no
// memory it might not get.
Worker own;
Chunk ownchunk;
unsigned char* ownstore;

// Sizes of a chunk for the TAB width.
void SizeChunks() {
  steps = std::max(pcont.tabwidth, 0);
  // A byte decodes to at most two bytes, or a TAB to its steps.
  perbyte = static_cast<size_t>(std::max(2, 2 * steps));
  chunkbytes = std::min(kChunk, kChunkOut / perbyte) & ~static_cast<size_t>(1);
  outcap = chunkbytes * perbyte;
  msgcap = (chunkbytes / 2 + 1) * kChunkMessage + kInvalidGBCodeMax + 1;
}

Chunk SlotAt(unsigned char* s) {
  return Chunk{s, s + chunkbytes, reinterpret_cast<char*>(s + chunkbytes + outcap),
               0, 0, 0, false};
}

// Starts the workers with their slots, or none (nworkers 0) when no
// thread or memory is to be had, or threads is false.
void StartWorkers(bool threads, std::unique_ptr<Worker[]>& workerstore,
                  std::unique_ptr<unsigned char[]>& store,
                  std::unique_ptr<Chunk[]>& chunkstore) {
  nworkers = 0;
  nqueued = 0;
  ntaken = 0;
  stopping = false;
  const int want = std::clamp(Processors() - 1, 1, kMaxWorkers);
  const size_t slotbytes = chunkbytes + outcap + msgcap;
  if (threads) {
    nslots = static_cast<size_t>(want * kSlotsPerWorker + 2);
    workerstore.reset(new (std::nothrow) Worker[want]);
    store.reset(new (std::nothrow) unsigned char[nslots * slotbytes]);
    chunkstore.reset(new (std::nothrow) Chunk[nslots]);
    if (workerstore && store && chunkstore) {
      workers = workerstore.get();
      chunks = chunkstore.get();
      for (size_t i = 0; i < nslots; i++) chunks[i] = SlotAt(store.get() + i * slotbytes);
      for (int i = 0; i < want; i++) {
        Worker& w = workers[i];
        std::fill(w.count, w.count + kCharCount, 0u);
        w.chunks = 0;
        try {
          w.thread = std::thread(WorkerLoop, &w);
        } catch (const std::system_error&) {
          break;  // go on with the workers there are
        }
        nworkers++;
      }
    }
  }
  if (nworkers > 0) return;
  // One slot of static memory, its pages taken as they are used.
  static unsigned char* const fixed = [] {
    static unsigned char bytes[kChunk + kChunkOut +
                               (kChunk / 2 + 1) * kChunkMessage +
                               kInvalidGBCodeMax + 1];
    return bytes;
  }();
  ownstore = fixed;
  ownchunk = SlotAt(ownstore);
  chunks = &ownchunk;
  nslots = 1;
  workers = &own;
  std::fill(own.count, own.count + kCharCount, 0u);
  own.chunks = 0;
}

void ScanChunks(FILE* fin, FILE* tempf, bool threads) {
  SizeChunks();
  std::unique_ptr<Worker[]> workerstore;
  std::unique_ptr<unsigned char[]> store;
  std::unique_ptr<Chunk[]> chunkstore;
  StartWorkers(threads, workerstore, store, chunkstore);
  const bool inline_decode = nworkers == 0;

  size_t next = 0;     // the chunk to fill next
  size_t written = 0;  // chunks written so far
  const unsigned char* carryfrom = nullptr;
  size_t carry = 0;    // bytes after the cut of the last chunk filled
  bool last = false;
  while (!last) {
    if (next - written == nslots) {
      WriteChunk(chunks[written % nslots], tempf);
      written++;
    }
    Chunk& ch = chunks[next % nslots];
    // The bytes after the last chunk's cut start this one; that chunk's
    // worker reads only those before the cut.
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
    ch.done = false;
    if (inline_decode) {
      DecodeCounted(ch, own);
      ch.done = true;
      next++;
      WriteChunk(ch, tempf);
      written++;
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      nqueued = ++next;
    }
    queued_cv.notify_one();
    while (written < next && IsDone(chunks[written % nslots])) {
      WriteChunk(chunks[written % nslots], tempf);
      written++;
    }
  }
  while (written < next) {
    WriteChunk(chunks[written % nslots], tempf);
    written++;
  }
  const int counted = inline_decode ? 1 : nworkers;
  if (!inline_decode) StopWorkers();

  for (int i = 0; i < kCharCount; i++) {
    int64_t uses = ccfrq[i].freq;
    for (int k = 0; k < counted; k++) uses += workers[k].count[i];
    ccfrq[i].freq = static_cast<int8_t>(std::min<int64_t>(uses, 127));
  }
  chunks = nullptr;
  workers = nullptr;
}

}  // namespace

void ScanInput(FILE* fin, FILE* tempf) {
  fputs("Scanning Input ...", stderr);
  const long long left = BytesLeft(fin);
  ScanChunks(fin, tempf, scan_on_threads && !(left >= 0 && left <= kShortText));
  fputs(" Done.\n", stderr);
}
