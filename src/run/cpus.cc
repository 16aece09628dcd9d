// How many processors the run may use, and how much text is left to read.
#include <sched.h>
#include <sys/stat.h>

#include <cstdio>

#include "run/run.h"

int Processors() {
  // The affinity mask is what a container or taskset leaves the process;
  // the count of processors online may be far more.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return 1;
}

long long BytesLeft(FILE* f) {
  const int fd = fileno(f);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const off_t at = ftello(f);
  if (at < 0 || at > st.st_size) return -1;
  return static_cast<long long>(st.st_size - at);
}
