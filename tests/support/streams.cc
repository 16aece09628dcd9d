/*
 * Turns strings into FILE streams and captured output back into strings, and converts UTF-8 text
 * to GB 18030.
 */
#include "support/streams.h"

#include <gtest/gtest.h>
#include <iconv.h>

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
  // Closing flushes the stream and brings buf and size up to date, so it must come before they are
  // read.
  fclose(out);
  std::string s(buf, size);
  free(buf);
  return s;
}

std::string ToGB18030(const std::string& utf8) {
  iconv_t cd = iconv_open("GB18030", "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // A GB 18030 character takes at most four bytes, so this is room enough.
  std::string out(4 * utf8.size() + 4, '\0');
  char* ip = const_cast<char*>(utf8.data());
  size_t il = utf8.size();
  char* op = &out[0];
  size_t ol = out.size();
  EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << utf8;
  iconv_close(cd);
  // ol is the room left over.
  out.resize(out.size() - ol);
  return out;
}
