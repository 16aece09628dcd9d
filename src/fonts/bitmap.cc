// Access to the bitmap font file: one fixed-size record per GB 2312
// position, optionally with a run of whole rows left out.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fonts/fonts.h"
#include "base/settings.h"

namespace {

// What reading a record found.
enum class Read { kWhole, kShort, kError };

// The n bytes at offset, read by the descriptor: one call a record, where
// through the stream each would seek it and fill its whole buffer. Short
// at the file's end, or where the file cannot seek (as a seek of the
// stream would fail).
Read ReadAt(int fd, unsigned char* buf, size_t n, off_t offset) {
  size_t got = 0;
  while (got < n) {
    const ssize_t k = pread(fd, buf + got, n - got, offset + static_cast<off_t>(got));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return errno == ESPIPE ? Read::kShort : Read::kError;
    if (k == 0) return Read::kShort;
    got += static_cast<size_t>(k);
  }
  return Read::kWhole;
}

}  // namespace

bool GetFontBitMap(int index, unsigned char* fbm, std::string* err) {
  CFontInfo* cfip = &cfont[0];
  if (cfip->fp == nullptr) {
    std::string fullname = ResolveFileName(cfip->fontname);
    // Opened at first use only: a text without Chinese needs no font file.
    cfip->fp = fopen(fullname.c_str(), "rb");
    // A directory (-c "" names the home directory) opens but holds no
    // records: it is no font file.
    struct stat st;
    if (cfip->fp != nullptr && fstat(fileno(cfip->fp), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
      fclose(cfip->fp);
      cfip->fp = nullptr;
    }
    if (cfip->fp == nullptr) {
      *err = "Cannot open font file " + fullname + ", Quit.\n";
      return false;
    }
  }
  int fontbyte = cfip->fontbyte;
  int zone = index / 94;
  bool missing = cfip->gapbegin <= zone && zone <= cfip->gapend;
  if (!missing) {
    // 64-bit: -g takes any integers, and the difference must not overflow.
    int64_t record = index;
    if (cfip->gapend >= cfip->gapbegin && zone > cfip->gapend) {
      record -= (static_cast<int64_t>(cfip->gapend) - cfip->gapbegin + 1) * 94;
    }
    // A gap starting below row 1 moves later rows before the file's start.
    const Read read = record < 0 ? Read::kShort
                                 : ReadAt(fileno(cfip->fp), fbm, static_cast<size_t>(fontbyte),
                                          static_cast<off_t>(record * fontbyte));
    missing = read != Read::kWhole;
    // A short file only lacks characters; a read error would print every
    // later one as missing too.
    if (read == Read::kError) {
      *err = "Cannot read font file " + ResolveFileName(cfip->fontname) +
             ", Quit.\n";
      return false;
    }
  }
  if (missing) {
    fprintf(stderr, "GB 0x%02x%02x bitmap missing. Ignore.\n",
            index / 94 + 0xA1, index % 94 + 0xA1);
    memset(fbm, 0xFF, fontbyte);
  }
  return true;
}
