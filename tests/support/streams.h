// Streams for unit tests of functions that read and write FILE streams.
#ifndef TESSARYN_TESTS_SUPPORT_STREAMS_H_
#define TESSARYN_TESTS_SUPPORT_STREAMS_H_

#include <cstdio>
#include <functional>
#include <string>

// A temporary file holding bytes, positioned at its start, so that reading
// it behaves as reading a file. The caller closes it.
FILE* OpenBytes(const std::string& bytes);

// What write puts on the memory stream it is given; the standard error
// stream of the call goes to *err when err is not null.
std::string CaptureOutput(const std::function<void(FILE*)>& write,
                          std::string* err = nullptr);

// UTF-8 text in GB 18030, through the C library's converter.
std::string ToGB18030(const std::string& utf8);

#endif  // TESSARYN_TESTS_SUPPORT_STREAMS_H_
