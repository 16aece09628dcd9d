// Access to the bitmap font file: one fixed-size record per GB 2312
// position, optionally with a run of whole rows left out; and to its
// Unicode companion, one record per code point. The file is read
// once, when it is opened: every record a text can use, at most
// kRecordCount * kMaxFontByte bytes, kept until the font section is done.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fonts/fonts.h"
#include "base/settings.h"

namespace {

// What reading found.
enum class Read { kWhole, kShort, kError };

// The file's first bytes, up to every record there can be, read when it
// is opened (LoadRecords) and given back by ReleaseFontRecords: held bytes
// of them. got_to_end when that read reached the file's end or the last
// record, so that nothing past held is there to be read; false after a
// read error, and without records.
unsigned char* records;
size_t held;
bool got_to_end;

// The n bytes at offset, read by the descriptor. Short at the file's end,
// or where the file cannot seek (a pipe), as a seek of the stream would
// fail.
Read ReadAt(int fd, unsigned char* buf, size_t n, off_t offset, size_t* got) {
  *got = 0;
  while (*got < n) {
    const ssize_t k =
        pread(fd, buf + *got, n - *got, offset + static_cast<off_t>(*got));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return errno == ESPIPE ? Read::kShort : Read::kError;
    if (k == 0) return Read::kShort;
    *got += static_cast<size_t>(k);
  }
  return Read::kWhole;
}

// Reads the records of the file into records, in one call where the
// system gives them all at once. A read error keeps what came before it;
// a record after it is read by itself when asked for (RecordAt), so that
// the error is reported where one read a record would find it. Without
// the memory every record is read by itself.
void LoadRecords(int fd, int fontbyte) {
  assert(fontbyte <= kMaxFontByte);
  ReleaseFontRecords();
  const size_t n = static_cast<size_t>(kRecordCount) * static_cast<size_t>(fontbyte);
  records = static_cast<unsigned char*>(malloc(n));
  if (records != nullptr) {
    got_to_end = ReadAt(fd, records, n, 0, &held) != Read::kError;
  }
}

// The record of the given number, fontbyte bytes, into fbm: short where
// the file ends before the record's end.
Read RecordAt(int fd, int64_t record, int fontbyte, unsigned char* fbm) {
  // A gap starting below row 1 moves later rows before the file's start.
  if (record < 0) return Read::kShort;
  const size_t n = static_cast<size_t>(fontbyte);
  const size_t offset = static_cast<size_t>(record) * n;
  if (offset + n <= held) {
    memcpy(fbm, records + offset, n);
    return Read::kWhole;
  }
  if (got_to_end) return Read::kShort;
  size_t got;
  return ReadAt(fd, fbm, n, static_cast<off_t>(offset), &got);
}

// Opens the font file and reads its records; false with the message in err
// when it cannot be opened.
bool OpenFontFile(CFontInfo* cfip, std::string* err) {
  const std::string fullname = ResolveFileName(cfip->fontname);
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
  LoadRecords(fileno(cfip->fp), cfip->fontbyte);
  return true;
}

// The Unicode companion of the font file: its name with u appended, one
// record per code point of the Basic Multilingual Plane, all zero bits
// where it has no glyph. Opened at the first question; -1 once it cannot
// be. Read a record at a time: few characters of a text are its own.
int companion = -2;  // not opened yet
// Per code point: 0 not asked yet, 1 no glyph, 2 a glyph.
uint8_t drawn[1 << 16];

bool CompanionRecord(unsigned cp, unsigned char* fbm) {
  if (companion == -2) {
    const std::string name = ResolveFileName(cfont[0].fontname + "u");
    companion = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (companion >= 0 && (fstat(companion, &st) != 0 || !S_ISREG(st.st_mode))) {
      close(companion);
      companion = -1;
    }
  }
  if (companion < 0 || cp >= (1u << 16)) return false;
  const size_t n = static_cast<size_t>(cfont[0].fontbyte);
  size_t got;
  if (ReadAt(companion, fbm, n, static_cast<off_t>(cp * n), &got) != Read::kWhole) return false;
  for (size_t i = 0; i < n; i++) {
    if (fbm[i] != 0) return true;
  }
  return false;
}

}  // namespace

void CloseCompanion() {
  if (companion >= 0) close(companion);
  companion = -2;
  memset(drawn, 0, sizeof drawn);
}

bool CompanionHas(unsigned cp) {
  if (cp >= (1u << 16)) return false;
  if (drawn[cp] == 0) {
    unsigned char fbm[kMaxFontByte];
    drawn[cp] = CompanionRecord(cp, fbm) ? 2 : 1;
  }
  return drawn[cp] == 2;
}

void ReleaseFontRecords() {
  free(records);
  records = nullptr;
  held = 0;
  got_to_end = false;
}

bool GetFontBitMap(int index, unsigned char* fbm, std::string* err) {
  CFontInfo* cfip = &cfont[0];
  if (index >= kRecordCount) {
    // The input pass gives the companion's characters only where it has
    // their glyphs; one that went since draws as a solid square too.
    const unsigned cp = static_cast<unsigned>(index - kRecordCount);
    if (!CompanionRecord(cp, fbm)) {
      fprintf(stderr, "U+%04X bitmap missing. Ignore.\n", cp);
      memset(fbm, 0xFF, static_cast<size_t>(cfip->fontbyte));
    }
    return true;
  }
  // Opened at first use only: a text without Chinese needs no font file.
  if (cfip->fp == nullptr && !OpenFontFile(cfip, err)) return false;
  int fontbyte = cfip->fontbyte;
  int zone = index / 94;
  bool missing = cfip->gapbegin <= zone && zone <= cfip->gapend;
  if (!missing) {
    // 64-bit: -g takes any integers, and the difference must not overflow.
    int64_t record = index;
    if (cfip->gapend >= cfip->gapbegin && zone > cfip->gapend) {
      record -= (static_cast<int64_t>(cfip->gapend) - cfip->gapbegin + 1) * 94;
    }
    const Read read = RecordAt(fileno(cfip->fp), record, fontbyte, fbm);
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
