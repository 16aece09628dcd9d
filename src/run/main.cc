#include <cstdio>

#include "run/run.h"

int main(int argc, char** argv) {
  // Messages can come by the million (one per invalid code): buffer them.
  // The run flushes after every phase, and exit flushes the rest.
  static char err_buffer[1 << 14];
  setvbuf(stderr, err_buffer, _IOFBF, sizeof err_buffer);
  return RunTessaryn(argc, argv);
}
