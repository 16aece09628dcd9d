// Makes a benchmark corpus of SIZE bytes:
//   tessaryn-mkcorpus BASE SIZE OUTPUT     the text BASE repeated, cut at the
//                                          last line end within that size so
//                                          that no two-byte character is split
//   tessaryn-mkcorpus --invalid SIZE OUTPUT  0xb0 'A' repeated, one invalid
//                                          code after another on one line
//   tessaryn-mkcorpus --random SIZE OUTPUT   bytes of a fixed pseudo-random
//                                          sequence, the same on every run
//   tessaryn-mkcorpus --fonts SIZE OUTPUT    lines of Chinese characters in
//                                          which every character is in
//                                          another font than the one before
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

// The k-th character of the first level of GB 2312, in code order.
void AppendHanzi(std::string* text, int k) {
  text->push_back(static_cast<char>(0xb0 + k / 94));
  text->push_back(static_cast<char>(0xa1 + k % 94));
}

// Fonts hold 256 characters each, the most frequent first. The 256
// characters of set A come twice as often as the 512 of set B, so they fill
// the first font and B the next two; every line alternates A and B.
std::string FontChanges() {
  std::string text;
  for (int half = 0; half < 2; half++) {
    for (int i = 0; i < 256; i++) {
      AppendHanzi(&text, i);
      AppendHanzi(&text, 256 + 256 * half + i);
    }
    text += '\n';
  }
  return text;
}

void WriteRepeated(const std::string& text, unsigned long long size, FILE* out) {
  unsigned long long written = 0;
  while (written + text.size() <= size) {
    fwrite(text.data(), 1, text.size(), out);
    written += text.size();
  }
  // The tail: the longest run of whole lines of the text that still fits.
  size_t cut = text.rfind('\n', static_cast<size_t>(size - written));
  if (cut != std::string::npos && written + cut + 1 <= size) {
    fwrite(text.data(), 1, cut + 1, out);
  }
}

void WriteRandom(unsigned long long size, FILE* out) {
  uint64_t state = 0x9e3779b97f4a7c15ull;  // xorshift64*, a fixed seed
  char block[1 << 16];
  while (size > 0) {
    size_t n = size < sizeof block ? static_cast<size_t>(size) : sizeof block;
    for (size_t i = 0; i < n; i += 8) {
      state ^= state >> 12;
      state ^= state << 25;
      state ^= state >> 27;
      uint64_t word = state * 0x2545f4914f6cdd1dull;
      memcpy(block + i, &word, n - i < 8 ? n - i : 8);
    }
    fwrite(block, 1, n, out);
    size -= n;
  }
}

void WriteInvalid(unsigned long long size, FILE* out) {
  char block[1 << 16];
  for (size_t i = 0; i < sizeof block; i += 2) {
    block[i] = static_cast<char>(0xb0);
    block[i + 1] = 'A';
  }
  size -= size % 2;
  while (size > 0) {
    size_t n = size < sizeof block ? static_cast<size_t>(size) : sizeof block;
    fwrite(block, 1, n, out);
    size -= n;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr,
            "Usage: tessaryn-mkcorpus BASE|--invalid|--random|--fonts SIZE "
            "OUTPUT\n");
    return 2;
  }
  const char* kind = argv[1];
  const unsigned long long size = strtoull(argv[2], nullptr, 10);
  std::string text;
  if (strcmp(kind, "--fonts") == 0) {
    text = FontChanges();
  } else if (strcmp(kind, "--invalid") != 0 && strcmp(kind, "--random") != 0) {
    FILE* base = fopen(kind, "rb");
    if (base == nullptr) {
      fprintf(stderr, "tessaryn-mkcorpus: cannot open %s\n", kind);
      return 1;
    }
    char block[1 << 16];
    size_t n;
    while ((n = fread(block, 1, sizeof block, base)) > 0) text.append(block, n);
    fclose(base);
    if (text.empty() || text.back() != '\n') text += '\n';
  }

  FILE* out = fopen(argv[3], "wb");
  if (out == nullptr) {
    fprintf(stderr, "tessaryn-mkcorpus: cannot create %s\n", argv[3]);
    return 1;
  }
  if (strcmp(kind, "--invalid") == 0) {
    WriteInvalid(size, out);
  } else if (strcmp(kind, "--random") == 0) {
    WriteRandom(size, out);
  } else {
    WriteRepeated(text, size, out);
  }
  if (fclose(out) != 0) {
    fprintf(stderr, "tessaryn-mkcorpus: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
