// The least work any conversion of a text must do, as a yardstick for the
// converter: copy the input to a temporary file, read that back, and write
// two hex digits per byte to the output. Buffered stdio and a lookup table,
// as the converter uses. The document runs to more than two bytes per input
// byte (the text of runs and lines around the hex digits): -w gives the
// bytes written per input byte, in halves from 2 to 8, the digits followed
// by blanks.
// Usage: tessaryn-iofloor [-w WIDTH] INPUT OUTPUT
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr size_t kBlock = 1 << 16;

constexpr int kMaxWidth = 8;

char in_block[kBlock];
// Room for the widest output, and for the last 8-byte store past its end.
char hex_block[kMaxWidth * kBlock + 8];
char hex_digits[256][2];
// Per byte, its two digits and blanks: stored 8 bytes at a time, the output
// position then moves by the width, so wider outputs cost no more stores.
char wide_digits[256][8];

[[noreturn]] void Fail(const char* what, const char* name) {
  fprintf(stderr, "tessaryn-iofloor: cannot %s %s\n", what, name);
  exit(1);
}

void FillTable() {
  static const char kDigits[] = "0123456789abcdef";
  for (int b = 0; b < 256; b++) {
    hex_digits[b][0] = kDigits[b >> 4];
    hex_digits[b][1] = kDigits[b & 15];
    memset(wide_digits[b], ' ', 8);
    wide_digits[b][0] = kDigits[b >> 4];
    wide_digits[b][1] = kDigits[b & 15];
  }
}

[[noreturn]] void Usage() {
  fprintf(stderr, "Usage: tessaryn-iofloor [-w WIDTH] INPUT OUTPUT\n");
  exit(2);
}

// Writes the n bytes of in_block as hex into hex_block, `halves` / 2 bytes
// per input byte; gives back the length written.
size_t Expand(size_t n, int halves) {
  char* p = hex_block;
  if (halves == 4) {
    for (size_t i = 0; i < n; i++) {
      const char* h = hex_digits[static_cast<unsigned char>(in_block[i])];
      p[0] = h[0];
      p[1] = h[1];
      p += 2;
    }
    return static_cast<size_t>(p - hex_block);
  }
  // Other widths by 8-byte stores; with an odd number of halves the bytes of
  // a pair take one step of the lower whole width and one of the upper.
  const size_t first = static_cast<size_t>(halves / 2);
  const size_t second = static_cast<size_t>(halves) - first;
  size_t i = 0;
  for (; i + 1 < n; i += 2) {
    memcpy(p, wide_digits[static_cast<unsigned char>(in_block[i])], 8);
    p += first;
    memcpy(p, wide_digits[static_cast<unsigned char>(in_block[i + 1])], 8);
    p += second;
  }
  if (i < n) {
    memcpy(p, wide_digits[static_cast<unsigned char>(in_block[i])], 8);
    p += first;
  }
  return static_cast<size_t>(p - hex_block);
}

}  // namespace

int main(int argc, char** argv) {
  int halves = 4;
  int arg = 1;
  if (argc == 5 && strcmp(argv[1], "-w") == 0) {
    char* end = nullptr;
    const double width = strtod(argv[2], &end);
    halves = static_cast<int>(width * 2);
    if (*end != '\0' || halves != width * 2 || halves < 4 ||
        halves > 2 * kMaxWidth) {
      fprintf(stderr, "tessaryn-iofloor: WIDTH is 2 to 8 in halves\n");
      return 2;
    }
    arg = 3;
  } else if (argc != 3) {
    Usage();
  }
  const char* in_name = argv[arg];
  const char* out_name = argv[arg + 1];
  FillTable();

  FILE* fin = fopen(in_name, "r");
  if (fin == nullptr) Fail("open", in_name);
  const char* dir = getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  char temp_name[4096];
  snprintf(temp_name, sizeof temp_name, "%s/iofloorXXXXXX", dir);
  int fd = mkstemp(temp_name);
  if (fd < 0) Fail("create", temp_name);
  FILE* temp = fdopen(fd, "w");
  if (temp == nullptr) Fail("create", temp_name);
  size_t n;
  while ((n = fread(in_block, 1, kBlock, fin)) > 0) fwrite(in_block, 1, n, temp);
  fclose(fin);
  if (fclose(temp) != 0) Fail("write", temp_name);

  temp = fopen(temp_name, "r");
  if (temp == nullptr) Fail("reopen", temp_name);
  FILE* fout = fopen(out_name, "w");
  if (fout == nullptr) Fail("open", out_name);
  while ((n = fread(in_block, 1, kBlock, temp)) > 0) {
    fwrite(hex_block, 1, Expand(n, halves), fout);
  }
  fclose(temp);
  unlink(temp_name);
  if (fclose(fout) != 0) Fail("write", out_name);
  return 0;
}
