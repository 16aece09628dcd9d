// Makes a benchmark corpus: the base text repeated up to SIZE bytes, cut at
// the last line end within that size so that no two-byte character is split.
// Usage: tessaryn-mkcorpus BASE SIZE OUTPUT
#include <stdio.h>
#include <stdlib.h>

#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "Usage: tessaryn-mkcorpus BASE SIZE OUTPUT\n");
    return 2;
  }
  FILE* base = fopen(argv[1], "rb");
  if (base == nullptr) {
    fprintf(stderr, "tessaryn-mkcorpus: cannot open %s\n", argv[1]);
    return 1;
  }
  std::string text;
  char block[1 << 16];
  size_t n;
  while ((n = fread(block, 1, sizeof block, base)) > 0) text.append(block, n);
  fclose(base);
  if (text.empty() || text.back() != '\n') text += '\n';

  const unsigned long long size = strtoull(argv[2], nullptr, 10);
  FILE* out = fopen(argv[3], "wb");
  if (out == nullptr) {
    fprintf(stderr, "tessaryn-mkcorpus: cannot create %s\n", argv[3]);
    return 1;
  }
  unsigned long long written = 0;
  while (written + text.size() <= size) {
    fwrite(text.data(), 1, text.size(), out);
    written += text.size();
  }
  // The tail: the longest run of whole lines of the base that still fits.
  size_t cut = text.rfind('\n', static_cast<size_t>(size - written));
  if (cut != std::string::npos && written + cut + 1 <= size) {
    fwrite(text.data(), 1, cut + 1, out);
  }
  if (fclose(out) != 0) {
    fprintf(stderr, "tessaryn-mkcorpus: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
