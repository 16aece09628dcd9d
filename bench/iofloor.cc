// The least work any conversion of a text must do, as a yardstick for the
// converter: copy the input to a temporary file, read that back, and write
// two hex digits per byte to the output. Buffered stdio and a lookup table,
// as the converter uses. Usage: tessaryn-iofloor INPUT OUTPUT
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr size_t kBlock = 1 << 16;

char in_block[kBlock];
char hex_block[2 * kBlock];
char hex_digits[256][2];

[[noreturn]] void Fail(const char* what, const char* name) {
  fprintf(stderr, "tessaryn-iofloor: cannot %s %s\n", what, name);
  exit(1);
}

void FillTable() {
  static const char kDigits[] = "0123456789abcdef";
  for (int b = 0; b < 256; b++) {
    hex_digits[b][0] = kDigits[b >> 4];
    hex_digits[b][1] = kDigits[b & 15];
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "Usage: tessaryn-iofloor INPUT OUTPUT\n");
    return 2;
  }
  FillTable();

  FILE* fin = fopen(argv[1], "r");
  if (fin == nullptr) Fail("open", argv[1]);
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
  FILE* fout = fopen(argv[2], "w");
  if (fout == nullptr) Fail("open", argv[2]);
  while ((n = fread(in_block, 1, kBlock, temp)) > 0) {
    char* p = hex_block;
    for (size_t i = 0; i < n; i++) {
      const char* h = hex_digits[static_cast<unsigned char>(in_block[i])];
      p[0] = h[0];
      p[1] = h[1];
      p += 2;
    }
    fwrite(hex_block, 1, 2 * n, fout);
  }
  fclose(temp);
  unlink(temp_name);
  if (fclose(fout) != 0) Fail("write", argv[2]);
  return 0;
}
