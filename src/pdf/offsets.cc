// The objects' offsets for the cross-reference table, in blocks of
// kBlock numbers. A block whose objects are all written goes to a
// scratch file, read back block by block when the table is written, so
// that memory stays flat however many pages the file has: only blocks with
// an object still to come stay (the first, which holds the page tree's
// root, and the last few). Where the scratch file cannot be made or
// written, blocks stay in memory.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "pdf/pdf.h"

namespace {

constexpr int kBlock = 4096;

struct Block {
  unsigned long long offsets[kBlock];  // 0: not written yet
  int written;                         // slots set (object 0's counts)
};

// By block number; null once in the file. A plain array: a vector's
// destructor at exit would leave the blocks of a failed run unreachable.
Block** blocks = nullptr;
size_t nblocks = 0, capblocks = 0;
int scratch = -1;            // the scratch file's descriptor
bool unspillable = false;    // it could not be made or written
Block readback;              // the block last read back from it
long readback_block = -1;

// Made in $TMPDIR (default /tmp) and its name removed at once; every
// signal waits while the name exists, so that none leaves it behind.
int MakeScratch() {
  const char* dir = getenv("TMPDIR");
  std::string name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
                     "/tessarynXXXXXX";
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  const int fd = mkstemp(path.data());
  if (fd >= 0) unlink(path.data());
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return fd;
}

// n bytes at offset at of the file, written from data or read into it;
// false when the file takes or gives fewer.
bool Transfer(int fd, void* data, size_t n, off_t at, bool write) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t k = write ? pwrite(fd, p, n, at) : pread(fd, p, n, at);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
    at += k;
  }
  return true;
}

void Spill(size_t b) {
  if (unspillable) return;
  if (scratch < 0) scratch = MakeScratch();
  const off_t at = static_cast<off_t>(b * sizeof readback.offsets);
  if (scratch < 0 || !Transfer(scratch, blocks[b]->offsets, sizeof readback.offsets, at, true)) {
    unspillable = true;
    return;
  }
  delete blocks[b];
  blocks[b] = nullptr;
}

}  // namespace

void PdfOffsetsReset() {
  for (size_t b = 0; b < nblocks; b++) delete blocks[b];
  free(blocks);
  blocks = nullptr;
  nblocks = capblocks = 0;
  if (scratch >= 0) close(scratch);
  scratch = -1;
  unspillable = false;
  readback_block = -1;
}

void PdfOffsetNew(int num) {
  const size_t b = static_cast<size_t>(num) / kBlock;
  while (nblocks <= b) {
    if (nblocks == capblocks) {
      capblocks = capblocks < 16 ? 16 : 2 * capblocks;
      void* grown = realloc(blocks, capblocks * sizeof *blocks);
      if (grown == nullptr) throw std::bad_alloc();
      blocks = static_cast<Block**>(grown);
    }
    Block* block = new Block();
    block->written = nblocks == 0;  // object 0 is the table's free entry
    blocks[nblocks++] = block;
  }
}

void PdfOffsetSet(int num, unsigned long long offset) {
  const size_t b = static_cast<size_t>(num) / kBlock;
  Block* block = blocks[b];
  block->offsets[num % kBlock] = offset;
  if (++block->written == kBlock) Spill(b);
}

unsigned long long PdfOffsetOf(int num) {
  const size_t b = static_cast<size_t>(num) / kBlock;
  if (blocks[b] != nullptr) return blocks[b]->offsets[num % kBlock];
  if (readback_block != static_cast<long>(b)) {
    const off_t at = static_cast<off_t>(b * sizeof readback.offsets);
    if (!Transfer(scratch, readback.offsets, sizeof readback.offsets, at, false)) return 0;
    readback_block = static_cast<long>(b);
  }
  return readback.offsets[num % kBlock];
}
