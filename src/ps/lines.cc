// The lines between the breaking loop and WriteLine. Lines are set into
// batches; a full batch goes to a thread of its own, which hands each of
// its lines to WriteLine in order while the loop sets the next batch. The
// loop writes to neither stream meanwhile, so the document and the
// progress text come out as from one thread. Without a thread, a batch is
// written where it fills.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "ps/ps.h"
#include "run/run.h"

namespace {

// A batch holds about this many bytes of lines and as many runs; a line
// longer than that gets a batch of its own, grown to fit.
constexpr size_t kBatchBytes = 1 << 14;
constexpr size_t kBatchLines = 1 << 11;
// A batch is sent on once less room than this is left for the next line.
constexpr size_t kLowRoom = 1 << 10;
// Three batches: one being set, one waiting, one being written.
constexpr int kBatches = 3;

struct SetLine {
  size_t bytes;  // offset of the line's bytes in the batch
  size_t runs;   // offset of its runs
  int nsec;
  int adjust;
};

struct Batch {
  unsigned char* bytes = nullptr;
  StringSection* runs = nullptr;
  size_t bytecap = 0;
  size_t runcap = 0;
  SetLine lines[kBatchLines];
  size_t nlines = 0;
  size_t used = 0;      // bytes taken by the lines set
  size_t runsused = 0;  // runs taken by them
};

Batch batches[kBatches];
FILE* out = nullptr;

// The batch being set.
Batch* current = nullptr;

// Handing batches over: a ring of the batches waiting, and the free ones.
std::mutex mutex;
std::condition_variable changed;
Batch* waiting[kBatches];
int nwaiting = 0;
Batch* spare[kBatches];
int nspare = 0;
bool busy = false;  // the thread is writing a batch
bool stopping = false;
std::thread writer;
bool threaded = false;

// The lines set so far are written first, as they would have been before
// the line that needs the memory.
[[noreturn]] void OutOfMemory() {
  StopLines();
  fprintf(stderr, "Out of memory. Abort.\n");
  Exit(1);
}

// Room for want entries in the array; its first keep entries stay (a
// reallocation, which the C library can often make without a copy).
template <typename T>
void Resize(T*& array, size_t* cap, size_t want, size_t keep) {
  if (want > SIZE_MAX / sizeof(T)) OutOfMemory();
  T* p;
  if (keep > 0) {
    p = static_cast<T*>(realloc(array, want * sizeof(T)));
  } else {
    free(array);
    array = nullptr;
    p = static_cast<T*>(malloc(want * sizeof(T)));
  }
  if (p == nullptr) OutOfMemory();
  array = p;
  *cap = want;
}

void Empty(Batch& b) {
  b.nlines = 0;
  b.used = 0;
  b.runsused = 0;
  // A batch grown for one long line goes back to its usual size.
  if (b.bytecap != kBatchBytes) Resize(b.bytes, &b.bytecap, kBatchBytes, 0);
  if (b.runcap != kBatchBytes) Resize(b.runs, &b.runcap, kBatchBytes, 0);
}

void Write(Batch& b) {
  for (size_t i = 0; i < b.nlines; i++) {
    const SetLine& l = b.lines[i];
    WriteLine(out, b.bytes + l.bytes, b.runs + l.runs, l.nsec, l.adjust);
  }
}

void WriterLoop() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    changed.wait(lock, [] { return nwaiting > 0 || stopping; });
    if (nwaiting == 0) return;
    Batch* b = waiting[0];
    for (int i = 1; i < nwaiting; i++) waiting[i - 1] = waiting[i];
    nwaiting--;
    busy = true;
    lock.unlock();
    Write(*b);
    lock.lock();
    busy = false;
    spare[nspare++] = b;
    changed.notify_all();
  }
}

// A free batch, emptied; waits while all are in use.
Batch* Acquire() {
  Batch* b;
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [] { return nspare > 0; });
    b = spare[--nspare];
  }
  Empty(*b);
  return b;
}

void Queue(Batch* b) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    waiting[nwaiting++] = b;
  }
  changed.notify_all();
}

// Room for the line being set, bytes bytes and runs runs at the start of
// the batch, to grow to twice its size.
void Fit(Batch& b, size_t bytes, size_t runs) {
  if (b.bytecap < 2 * bytes) Resize(b.bytes, &b.bytecap, 2 * bytes, bytes);
  if (b.runcap < 2 * runs) Resize(b.runs, &b.runcap, 2 * runs, runs);
}

// Sends the lines set so far on. The line being set, bytes bytes and runs
// runs, moves to the start of the next batch.
void MoveOn(size_t bytes, size_t runs) {
  Batch* b = current;
  const unsigned char* from = b->bytes + b->used;
  const StringSection* runsfrom = b->runs + b->runsused;
  if (!threaded) {
    Write(*b);
    memmove(b->bytes, from, bytes);
    memmove(b->runs, runsfrom, runs * sizeof(StringSection));
    b->nlines = 0;
    b->used = 0;
    b->runsused = 0;
    Fit(*b, bytes, runs);
    return;
  }
  Batch* n = Acquire();
  Fit(*n, bytes, runs);
  memcpy(n->bytes, from, bytes);
  memcpy(n->runs, runsfrom, runs * sizeof(StringSection));
  Queue(b);
  current = n;
}

LineSlot Slot() {
  Batch& b = *current;
  return LineSlot{b.bytes + b.used, b.runs + b.runsused,
                  static_cast<int>(b.bytecap - b.used) - 1,
                  static_cast<int>(b.runcap - b.runsused) - 1};
}

}  // namespace

bool lines_on_thread = true;

LineSlot StartLines(FILE* fout, bool thread) {
  out = fout;
  for (Batch& b : batches) Empty(b);
  current = &batches[0];
  nwaiting = 0;
  nspare = 0;
  for (int i = 1; i < kBatches; i++) spare[nspare++] = &batches[i];
  busy = false;
  stopping = false;
  threaded = false;
  if (lines_on_thread && thread) {
    try {
      writer = std::thread(WriterLoop);
      threaded = true;
    } catch (const std::system_error&) {
      // No thread to be had: every batch is written where it fills.
    }
  }
  return Slot();
}

LineSlot FinishLine(int noff, int nsec, int adjust) {
  Batch& b = *current;
  StringSection* runs = b.runs + b.runsused;
  for (int i = 0; i < nsec; i++) {
    runs[i].length = runs[i + 1].start - runs[i].start;
  }
  if (nsec >= 0) runs[nsec].length = noff + 1 - runs[nsec].start;
  b.lines[b.nlines++] = SetLine{b.used, b.runsused, nsec, adjust};
  b.used += static_cast<size_t>(noff + 1);
  b.runsused += static_cast<size_t>(nsec + 1);
  if (b.nlines == kBatchLines || b.bytecap - b.used < kLowRoom ||
      b.runcap - b.runsused < kLowRoom) {
    MoveOn(0, 0);
  }
  return Slot();
}

LineSlot GrowLine(int noff, int nsec) {
  const size_t bytes = static_cast<size_t>(noff + 1);
  const size_t runs = static_cast<size_t>(nsec + 1);
  if (current->nlines > 0) {
    // The lines before go on; the line being set moves to the next batch.
    MoveOn(bytes, runs);
  } else {
    Fit(*current, bytes, runs);
  }
  return Slot();
}

LineSlot DrainLines(int noff, int nsec) {
  if (current->nlines > 0) {
    MoveOn(static_cast<size_t>(noff + 1), static_cast<size_t>(nsec + 1));
  }
  if (threaded) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [] { return nwaiting == 0 && !busy; });
  }
  return Slot();
}

void StopLines() {
  if (current == nullptr) return;
  Batch* b = current;
  current = nullptr;
  if (!threaded) {
    Write(*b);
    return;
  }
  Queue(b);
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  changed.notify_all();
  writer.join();
  threaded = false;
}
