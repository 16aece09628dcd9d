/*
 * Lets tests feed bytes to, and collect output from, code that works on FILE streams.
 */
#include "support/streams.h"

#include <gtest/gtest.h>

#include <cstdlib>

FILE* OpenBytes(const std::string& bytes) {
  FILE* f = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), f);
  rewind(f);
  return f;
}

std::string CaptureOutput(const std::function<void(FILE*)>& write,
                          std::string* err) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buf, &size);
  if (err != nullptr) testing::internal::CaptureStderr();
  write(out);
  if (err != nullptr) *err = testing::internal::GetCapturedStderr();
  // Closing brings buf and size up to date, so both are read after it.
  fclose(out);
  std::string s(buf, size);
  free(buf);
  return s;
}
