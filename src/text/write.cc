// Writing the passes' blocks: straight to the descriptor, with the disk
// blocks of the run's own files allocated ahead.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "text/text.h"

namespace {

constexpr off_t kAhead = off_t{4} << 20;  // bytes allocated past a write
// Bytes into a file before blocks go ahead: below that the allocation
// and the release at the end cost more than they save.
constexpr off_t kFrom = off_t{8} << 20;
constexpr long kExt4Magic = 0xEF53;        // statfs's f_type of ext4

// A file written with blocks ahead, allocated up to end; fd -1 is none.
struct Ahead {
  int fd = -1;
  off_t end = 0;
};
Ahead ahead[2];
int next_slot = 0;

// Allocates a's blocks to cover n bytes from where its file stands, and
// kAhead more. A file system that cannot, or a full one, ends it: the
// writes then go as they would have.
void Extend(Ahead& a, size_t n) {
  const off_t at = lseek(a.fd, 0, SEEK_CUR);
  if (at < 0) {
    a.fd = -1;
    return;
  }
  const off_t need = at + static_cast<off_t>(n);
  if (need <= a.end || at < kFrom) return;
  const off_t from = a.end > at ? a.end : at;
  if (fallocate(a.fd, FALLOC_FL_KEEP_SIZE, from, need + kAhead - from) != 0) {
    a.fd = -1;
    return;
  }
  a.end = need + kAhead;
}

}  // namespace

void AllocateAhead(int fd) {
  // Measured faster on ext4 alone: on tmpfs the same allocation is slower.
  struct statfs fs;
  if (fd < 0 || fstatfs(fd, &fs) != 0 || fs.f_type != kExt4Magic) return;
  for (Ahead& a : ahead) {
    if (a.fd == fd) a = Ahead{};  // a closed file's, whose number came again
  }
  ahead[next_slot] = Ahead{fd, 0};
  next_slot = (next_slot + 1) % 2;
}

void ReleaseAhead(int fd) {
  for (Ahead& a : ahead) {
    if (a.fd != fd) continue;
    // Truncating to the size it has frees the blocks past it. A failure
    // leaves them allocated, the file's bytes as they are.
    struct stat st;
    if (a.end > 0 && fstat(fd, &st) == 0) {
      const int ignored = ftruncate(fd, st.st_size);
      (void)ignored;
    }
    a = Ahead{};
  }
}

size_t WriteDescriptor(int fd, const void* bytes, size_t n) {
  for (Ahead& a : ahead) {
    if (a.fd == fd && fd >= 0) Extend(a, n);
  }
  const char* p = static_cast<const char*>(bytes);
  size_t done = 0;
  while (done < n) {
    const ssize_t k = write(fd, p + done, n - done);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    done += static_cast<size_t>(k);
  }
  return done;
}
