// How many processors the run may use.
#include <sched.h>

#include <thread>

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
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}
