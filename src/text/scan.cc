// The input pass: the text is normalised into the intermediate file and
// every GB 2312 character is counted for the font section.
#include <cstdio>

#include "run/run.h"
#include "text/text.h"

CCharInfo cchar[kCharCount];
FreqInfo ccfrq[kCharCount];

void FillCharTables() {
  for (int i = 0; i < kCharCount; i++) {
    cchar[i].psfont = -1;
    cchar[i].code = 0;
    ccfrq[i].index = static_cast<int16_t>(i);
    ccfrq[i].freq = 0;
  }
}

namespace {

// The text is read and the intermediate file written a block at a time;
// each byte is looked at once, with the rules of GetNextChar.
constexpr size_t kInBlock = 1 << 18;
constexpr size_t kOutBlock = 1 << 18;
unsigned char inblock[kInBlock];
unsigned char outblock[kOutBlock];

}  // namespace

void ScanInput(FILE* fin, FILE* tempf) {
  fputs("Scanning Input ...", stderr);
  const int tabwidth = pcont.tabwidth;
  unsigned char* o = outblock;
  unsigned char* const oend = outblock + kOutBlock;
  auto flush = [&] {
    fwrite_unlocked(outblock, 1, static_cast<size_t>(o - outblock), tempf);
    o = outblock;
  };
  size_t carry = 0;  // a lead byte kept from the end of the last block
  bool last = false;
  while (!last) {
    const size_t want = kInBlock - carry;
    const size_t got = fread_unlocked(inblock + carry, 1, want, fin);
    // Short only at the end of the stream or at a read error; either ends
    // the text, as for the character reader.
    last = got < want;
    const unsigned char* p = inblock;
    const unsigned char* const end = inblock + carry + got;
    carry = 0;
    while (p < end) {
      // Room for one character or one step of a TAB: two bytes.
      if (oend - o < 2) flush();
      const unsigned c = *p;
      if (IsGBByte(c)) {
        unsigned d;
        if (p + 1 < end) {
          d = p[1];
          p += 2;
          if (IsGBByte(d)) {
            CharStat(static_cast<int>(c & 0x7F), static_cast<int>(d & 0x7F));
            o[0] = static_cast<unsigned char>(c);
            o[1] = static_cast<unsigned char>(d);
            o += 2;
            continue;
          }
          InvalidGBCode(static_cast<int>(c), static_cast<int>(d));
        } else if (!last) {
          inblock[0] = static_cast<unsigned char>(c);
          carry = 1;
          break;
        } else {
          p += 1;
          InvalidGBCode(static_cast<int>(c), -1);
        }
        // The replacement character, an ideographic space.
        CharStat(0x21, 0x21);
        o[0] = 0xA1;
        o[1] = 0xA1;
        o += 2;
        continue;
      }
      p += 1;
      const unsigned lo = c & 0x7F;
      if (lo == 9) {
        // Two ASCII blanks make one Chinese cell at the default width
        // ratio; being plain blanks, they need no font and are trimmed at
        // a line end.
        for (int k = 0; k < tabwidth; k++) {
          if (oend - o < 2) flush();
          o[0] = ' ';
          o[1] = ' ';
          o += 2;
        }
      } else if (lo != 13) {
        *o++ = static_cast<unsigned char>(lo);
      }
    }
  }
  flush();
  fputs(" Done.\n", stderr);
}
