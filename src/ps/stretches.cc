// The page pass on threads. The reading thread cuts the intermediate file
// into stretches of whole lines (each ends with a newline, where a line
// always starts afresh) and queues them in order. A setting thread takes
// the next stretch and sets its lines, keeping them; then it waits for the
// page state at its start: the stretch before it left that state, and
// passed it on as soon as its own lines were counted, long before its text
// was written. It then writes its lines with a pen of its own into a text
// of the stretch and hands that over; the texts go out in the order of
// their stretches (TextDone). So the document and the progress text come
// out byte for byte as from one thread.
//
// A paragraph too long for a stretch ends this: once every stretch before
// it is written, the rest of the text is set on the reading thread.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ps/ps.h"
#include "run/run.h"
#include "text/text.h"

namespace {

// A stretch is cut at its last newline before this many bytes; to find
// one it grows up to kLongest bytes.
constexpr size_t kStretchBytes = 1 << 13;
constexpr size_t kLongest = 1 << 18;
// The text buffers of a stretch.
constexpr size_t kTextBytes = 1 << 15;
constexpr size_t kNoteBytes = 1 << 12;
constexpr size_t kMostText = 1 << 20;
constexpr int kMostThreads = 16;
// Beyond this many the lines come no faster: the text is written by one
// thread at a time.
constexpr int kDefaultThreads = 8;
// Stretches read ahead: enough that the reading thread and the setting
// threads seldom wait for one another.
constexpr int kStretchesPerSetter = 4;
// Texts set and waiting to be written, by setting thread.
constexpr int kTextsPerSetter = 2;
// How often a waiting thread looks before it sleeps: some microseconds.
constexpr int kLooks = 1 << 9;

struct Stretch {
  unsigned char* bytes = nullptr;
  size_t cap = 0;
  size_t len = 0;
  long index = 0;  // its place in the text, from 0
};

struct Setter {
  std::thread thread;
  KeptLines kept{};
  Pen pen{};
  long index = 0;  // the stretch being set
};

// The text of a stretch: its part of the document and of the progress
// text. Stretch i takes text i % ntexts once text i - ntexts is written.
struct Text {
  TextSink out{};
  TextSink progress{};
  Setter* setter = nullptr;
};

// A count that threads wait on: the stretch whose page state is known, or
// how many texts are written.
struct Chain {
  std::atomic<long> at{0};
  std::atomic<int> sleepers{0};
  std::condition_variable more;
};

// Everything the threads share. Made once and never destroyed, so that a
// run ending in the middle (Exit) finds no waited-on object gone.
struct Shared {
  std::mutex mutex;
  // One for each thing waited for, so that a change wakes only those
  // waiting for it: a queued stretch, a spare one.
  std::condition_variable queued_more;
  std::condition_variable spare_more;
  Stretch stretches[kStretchesPerSetter * kMostThreads];
  Stretch* queued[kStretchesPerSetter * kMostThreads];
  int nqueued = 0;
  int head = 0;  // the oldest queued
  Stretch* spare[kStretchesPerSetter * kMostThreads];
  int nspare = 0;
  bool ended = false;  // nothing more is queued
  Chain stated;  // the stretch whose start the state is
  PageState state{};
  Chain turn;    // how many texts are written
  Setter setters[kMostThreads];
  Text texts[kTextsPerSetter * kMostThreads];
  // Under the lock: which texts are set and not yet written, and whether a
  // thread is writing texts.
  bool ready[kTextsPerSetter * kMostThreads] = {};
  bool writing = false;
  FILE* out = nullptr;
};
Shared& shared = *new Shared;
int nstretches = 0;
int ntexts = 0;

thread_local Setter* self = nullptr;

// Waits until the chain reaches index (or passes it). What it waits for is
// usually about to come, and a thread put to sleep takes long to wake: so
// it first looks for a while, and only then sleeps until told.
void Await(Chain& chain, long index) {
  for (int i = 0; i < kLooks; i++) {
    if (chain.at.load(std::memory_order_acquire) >= index) return;
#if defined(__SSE2__)
    _mm_pause();
#endif
  }
  std::unique_lock<std::mutex> lock(shared.mutex);
  chain.sleepers.fetch_add(1);
  chain.more.wait(lock, [&chain, index] { return chain.at.load() >= index; });
  chain.sleepers.fetch_sub(1);
}

// Moves the chain on. Only a sleeper needs the lock and the call: one that
// counted itself in before this looks sees it asleep or sees the move
// (both orders are total), and the lock waits until it sleeps.
void Advance(Chain& chain, long to) {
  chain.at.store(to);
  if (chain.sleepers.load() > 0) {
    { std::lock_guard<std::mutex> lock(shared.mutex); }
    chain.more.notify_all();
  }
}

// Waits until every stretch before this one is written.
void WaitTurn(long index) { Await(shared.turn, index); }

void WriteSink(TextSink& sink, FILE* to) {
  if (sink.n > 0) fwrite_unlocked(sink.buf, 1, sink.n, to);
  sink.n = 0;
}

// A full buffer grows while it is small. Past that, the stretch waits for
// its turn, when the writing thread waits for its text, and writes what it
// has itself.
void FlushText(TextSink& sink) {
  if (sink.size < kMostText) {
    auto* p = static_cast<char*>(realloc(sink.buf, 2 * sink.size));
    if (p != nullptr) {
      sink.buf = p;
      sink.size *= 2;
      return;
    }
  }
  Text& t = *static_cast<Text*>(sink.owner);
  WaitTurn(t.setter->index);
  WriteSink(sink, &sink == &t.progress ? stderr : shared.out);
}

// A buffer grown for a long paragraph goes back to its usual size.
void Shrink(TextSink& sink, size_t usual) {
  if (sink.size <= usual) return;
  auto* p = static_cast<char*>(realloc(sink.buf, usual));
  if (p != nullptr) {
    sink.buf = p;
    sink.size = usual;
  }
}

// Hands the text of stretch index over. Texts are written in the order of
// their stretches by whichever setting thread finds the next one set when
// its turn comes: the thread that sets the next in turn writes it and then
// every text after it that is set already; a thread whose text is not next
// goes on setting, and its text is written by the one that reaches it.
void TextDone(long index) {
  std::unique_lock<std::mutex> lock(shared.mutex);
  shared.ready[index % ntexts] = true;
  if (shared.writing || shared.turn.at.load() != index) return;
  shared.writing = true;
  for (long next = index;; next++) {
    const int slot = static_cast<int>(next % ntexts);
    if (!shared.ready[slot]) break;
    lock.unlock();
    Text& t = shared.texts[slot];
    WriteSink(t.out, shared.out);
    WriteSink(t.progress, stderr);
    Shrink(t.out, kTextBytes);
    Shrink(t.progress, kNoteBytes);
    lock.lock();
    shared.ready[slot] = false;
    shared.turn.at.store(next + 1);
    if (shared.turn.sleepers.load() > 0) shared.turn.more.notify_all();
  }
  shared.writing = false;
}

void SetterLoop(Setter* s) {
  self = s;
  for (;;) {
    Stretch* st;
    {
      std::unique_lock<std::mutex> lock(shared.mutex);
      shared.queued_more.wait(lock,
                              [] { return shared.nqueued > 0 || shared.ended; });
      if (shared.nqueued == 0) return;
      st = shared.queued[shared.head];
      shared.head = (shared.head + 1) % nstretches;
      shared.nqueued--;
    }
    s->index = st->index;
    const unsigned char* begin = st->bytes;
    const unsigned char* end = st->bytes + st->len;

    StretchLines sum;
    KeepStretch(begin, end, s->kept, &sum);
    const long index = st->index;
    {
      // The stretch's bytes are no longer needed.
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.spare[shared.nspare++] = st;
    }
    shared.spare_more.notify_one();
    // The state is written only by the stretch before, and read once it
    // has moved the counter on.
    Await(shared.stated, index);
    const PageState start = shared.state;
    PageState after = start;
    for (int i = 0; i < sum.lines; i++) {
      PassLine(after);
      if (i == sum.lastprint) after.psfont = sum.lastfont;
    }
    shared.state = after;
    Advance(shared.stated, index + 1);

    // The text of the stretch ntexts before is written: its room is free.
    WaitTurn(index - ntexts + 1);
    Text& t = shared.texts[index % ntexts];
    t.setter = s;
    s->pen.out = &t.out;
    s->pen.progress = &t.progress;
    s->pen.page = start;
    PenKept(s->kept, s->pen);
    s->pen.out = nullptr;
    s->pen.progress = nullptr;
    TextDone(index);
  }
}

// A free stretch; waits while all are in use.
Stretch* Acquire() {
  std::unique_lock<std::mutex> lock(shared.mutex);
  shared.spare_more.wait(lock, [] { return shared.nspare > 0; });
  return shared.spare[--shared.nspare];
}

void Queue(Stretch* st) {
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.queued[(shared.head + shared.nqueued) % nstretches] = st;
    shared.nqueued++;
  }
  shared.queued_more.notify_one();
}

// Ends the setting threads once they have set everything queued, and the
// writing thread once it has written the texts of the stretches queued.
void EndSetters(int nsetters, long queued) {
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.ended = true;
  }
  shared.queued_more.notify_all();
  for (int i = 0; i < nsetters; i++) shared.setters[i].thread.join();
  WaitTurn(queued);
}

[[noreturn]] void OutOfMemory(long queued) {
  WaitTurn(queued);
  fprintf(stderr, "Out of memory. Abort.\n");
  Exit(1);
}

// Room for want bytes in the stretch, keeping keep.
bool Fit(Stretch& st, size_t want) {
  if (st.cap >= want) return true;
  auto* p = static_cast<unsigned char*>(realloc(st.bytes, want));
  if (p == nullptr) return false;
  st.bytes = p;
  st.cap = want;
  return true;
}

// Just after the last newline in bytes[from, to) that ends a line, 0 for
// none; bytes[0] starts a character. A newline right after a lead byte is
// the lost second byte of an invalid code and ends nothing: whether a GB
// byte before it is a lead byte shows from where the run of GB bytes that
// it ends begins, as a character always starts after any other byte.
size_t LastLineEnd(const unsigned char* bytes, size_t from, size_t to) {
  while (to > from) {
    const void* nl = memrchr(bytes + from, '\n', to - from);
    if (nl == nullptr) return 0;
    const size_t at = static_cast<size_t>(static_cast<const unsigned char*>(nl) - bytes);
    size_t run = at;
    while (run > 0 && IsGBByte(bytes[run - 1])) run--;
    if ((at - run) % 2 == 0) return at + 1;
    to = at;
  }
  return 0;
}

bool StartSetter(int i) {
  Setter& s = shared.setters[i];
  try {
    s.thread = std::thread(SetterLoop, &s);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace

// The lines set so far are written first, as they would have been before
// the line that needs the memory.
void StretchOutOfMemory() {
  Setter& s = *self;
  WaitTurn(s.index);
  if (s.pen.out != nullptr) {
    WriteSink(*s.pen.out, shared.out);
    WriteSink(*s.pen.progress, stderr);
  }
  fprintf(stderr, "Out of memory. Abort.\n");
  Exit(1);
}

int page_threads = -1;

bool WriteOutputThreaded(FILE* fin, FILE* fout) {
  int nsetters = page_threads;
  if (nsetters < 0) {
    // The reading thread is mostly idle; on a machine with fewer than
    // three processors the lines are set on it instead.
    const int cpus = Processors();
    nsetters = cpus >= 3 ? cpus - 1 : 0;
    if (nsetters > kDefaultThreads) nsetters = kDefaultThreads;
  }
  if (nsetters <= 0) return false;
  if (nsetters > kMostThreads) nsetters = kMostThreads;
  nstretches = kStretchesPerSetter * nsetters;
  shared.out = fout;
  shared.nqueued = 0;
  shared.head = 0;
  shared.nspare = 0;
  shared.ended = false;
  shared.stated.at = 0;
  shared.state = CurrentPage();
  shared.turn.at = 0;
  shared.writing = false;
  for (int i = 0; i < nstretches; i++) {
    Stretch& st = shared.stretches[i];
    if (!Fit(st, kStretchBytes)) OutOfMemory(0);
    shared.spare[shared.nspare++] = &st;
  }
  ntexts = kTextsPerSetter * nsetters;
  for (int i = 0; i < ntexts; i++) {
    Text& t = shared.texts[i];
    if (t.out.buf == nullptr) {
      t.out = TextSink{static_cast<char*>(malloc(kTextBytes)), kTextBytes, 0,
                       FlushText, &t};
      t.progress = TextSink{static_cast<char*>(malloc(kNoteBytes)),
                            kNoteBytes, 0, FlushText, &t};
      if (t.out.buf == nullptr || t.progress.buf == nullptr) OutOfMemory(0);
    }
    t.out.n = 0;
    t.progress.n = 0;
    shared.ready[i] = false;
  }
  for (int i = 0; i < nsetters; i++) shared.setters[i].pen.out = nullptr;

  // Threads start as stretches come, so that a short text needs one.
  int started = 0;
  if (!StartSetter(0)) return false;
  started = 1;

  long index = 0;
  Stretch* last = nullptr;  // its bytes after len start the next stretch
  size_t tail = 0;
  bool eof = false;
  while (!eof) {
    Stretch* st = Acquire();
    if (st->cap > 2 * kStretchBytes && st != last) {
      // Grown for a long paragraph: back to its usual size.
      auto* p = static_cast<unsigned char*>(realloc(st->bytes, kStretchBytes));
      if (p != nullptr) {
        st->bytes = p;
        st->cap = kStretchBytes;
      }
    }
    if (last != nullptr && tail > 0) {
      if (!Fit(*st, tail + kStretchBytes)) OutOfMemory(index);
      // The stretch may be the last one itself, free again.
      memmove(st->bytes, last->bytes + last->len, tail);
    }
    st->index = index;
    st->len = 0;
    size_t have = tail;
    size_t cut = 0;  // after the last newline, 0 for none yet
    for (;;) {
      const size_t want = (have < kStretchBytes ? kStretchBytes : st->cap) - have;
      if (!Fit(*st, have + want)) OutOfMemory(index);
      const size_t got = fread_unlocked(st->bytes + have, 1, want, fin);
      // Short only at the end of the stream or at a read error; either
      // ends the text, as for the breaking loop on one thread.
      eof = got < want;
      cut = LastLineEnd(st->bytes, have, have + got);
      have += got;
      if (cut > 0) break;
      if (eof) break;
      if (2 * st->cap > kLongest) {
        // A paragraph too long for a stretch: the rest on this thread.
        EndSetters(started, index);
        SetCurrentPage(shared.state);
        WriteOutputFrom(fin, fout, st->bytes, have, true);
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.spare[shared.nspare++] = st;
        return true;
      }
      if (!Fit(*st, 2 * st->cap)) OutOfMemory(index);
    }
    if (eof) cut = have;
    st->len = cut;
    tail = have - cut;
    last = st;
    if (cut == 0) {
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.spare[shared.nspare++] = st;
      continue;
    }
    Queue(st);
    index += 1;
    if (started < nsetters && index >= started && StartSetter(started)) {
      started += 1;
    }
  }
  EndSetters(started, index);
  SetCurrentPage(shared.state);
  return true;
}
