/*
 * Builds each record from a formula of its number and byte offset, so decoding needs no table: the
 * number is read back and the bytes compared with a rebuilt record.
 */
#include "fixture_font.h"

#include "fuzz_support.h"

namespace {
constexpr unsigned char kMark = 0x5a;  // never 0xFF: no record looks missing
}

// Needs fontbyte of at least 3, and r below 65536 to fit its two bytes: record 300 starts 5a 01
// 2c.
std::vector<unsigned char> FixtureRecord(int r, int fontbyte) {
  std::vector<unsigned char> b(fontbyte);
  b[0] = kMark;
  b[1] = static_cast<unsigned char>(r >> 8);
  b[2] = static_cast<unsigned char>(r);
  for (int j = 3; j < fontbyte; j++) {
    b[j] = static_cast<unsigned char>(r * 7 + j * 13);
  }
  return b;
}

void WriteFixtureFont(const std::string& path, int fontbyte, int rows) {
  std::vector<unsigned char> file;
  for (int r = 0; r < rows * 94; r++) {
    std::vector<unsigned char> rec = FixtureRecord(r, fontbyte);
    file.insert(file.end(), rec.begin(), rec.end());
  }
  WriteWholeFile(path, file.data(), file.size());
}

int DecodeGlyph(const std::vector<unsigned char>& bytes) {
  bool all_ff = true;
  for (unsigned char c : bytes) all_ff = all_ff && c == 0xff;
  // An empty vector ends here too.
  if (all_ff) return -1;
  if (bytes.size() < 3 || bytes[0] != kMark) return -2;
  int r = bytes[1] << 8 | bytes[2];
  if (bytes != FixtureRecord(r, static_cast<int>(bytes.size()))) return -2;
  return r;
}
