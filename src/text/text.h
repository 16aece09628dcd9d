// Text input and character model: the character reader, the two character
// classes of the line-breaking rule, and the input pass with its tables.
#ifndef TESSARYN_TEXT_TEXT_H_
#define TESSARYN_TEXT_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// 94 rows x 94 cells of GB 2312; index = (row - 1) * 94 + (cell - 1).
constexpr int kCharCount = 8836;

// The characters the Type 3 fonts can hold, by index: GB 2312's, then
// those of the Unicode companion font file at kCharCount + code point.
constexpr int kGlyphCount = kCharCount + (1 << 16);

// The intermediate file holds single bytes below 0x80, GB 2312 pairs (both
// bytes 0xA1..0xFE) and two escapes, whose first bytes begin nothing else
// there:
//   kUpperEscape c         the ASCII font's code c, 0x80..0xFF (Latin-1 and
//                          the rest of Courier's set)
//   kCompanionEscape h l   the character U+hl, from the companion font file
constexpr unsigned char kUpperEscape = 0x80;
constexpr unsigned char kCompanionEscape = 0x81;

// Per character, by index: the Type 3 font and code that print it.
// Filled by FillCharTables, assigned by AddFontEntry, read by WriteOutput.
struct CCharInfo {
  int16_t psfont;  // n of CCF-n, -1 while the character has none
  uint8_t code;    // code within that font, 0..255
};

// Per character: its index and how often the input uses it. Counted in
// index order; reordered in place by GenFontDict.
struct FreqInfo {
  int32_t index;  // 0..kGlyphCount - 1
  int8_t freq;    // uses, stops at 127
};

extern CCharInfo cchar[kGlyphCount];
extern FreqInfo ccfrq[kGlyphCount];

// The characters the tables hold for this text: GB 2312's (kCharCount),
// or all kGlyphCount once the text is read through the Unicode table, the
// only way a companion character comes in. The companion part is 800 KiB
// that a GB 2312 text then never touches.
extern int glyphcount;

// The initial fill of both tables (first step of Init): GB 2312's part,
// and the companion part where the text before used it.
void FillCharTables();
// The fill of the companion part, made by the input pass where it reads
// the text by Unicode.
void FillCompanionTables();

// Writes the message for a lead byte ca whose second byte cb (-1 at the
// end) is no trail byte, and gives the replacement value 0x2121.
int InvalidGBCode(int ca, int cb);
// The same message into buf, which has room for kInvalidGBCodeMax + 1 bytes
// (the text and a closing zero byte); gives its length.
constexpr size_t kInvalidGBCodeMax = 40;
size_t FormatInvalidGBCode(char* buf, int ca, int cb);

// The block both passes read their input into, the input pass and then
// the page pass: kReadBlock bytes and kReadPad more behind them. A short
// text touches its memory once.
constexpr size_t kReadBlock = 1 << 18;
constexpr size_t kReadPad = 16;
extern unsigned char readblock[kReadBlock + kReadPad];

// Writes n bytes to fd with write, past interruptions; gives how many went
// out, fewer after a failed write. Both passes write their blocks this way
// rather than copy them through a stream's buffer first.
size_t WriteDescriptor(int fd, const void* bytes, size_t n);
// A file the run has made and writes front to back, with WriteDescriptor,
// gets its disk blocks some MiB ahead of the writes where its file system
// is ext4: delayed allocation otherwise reserves every page it is given,
// which costs a quarter of the write. Two such files at a time (the
// temporary file and the new output file); a third takes the place of the
// older. ReleaseAhead gives back the blocks past the file's end.
void AllocateAhead(int fd);
void ReleaseAhead(int fd);

// A byte of a GB 2312 character: row and cell bytes both lie in 0xA1..0xFE.
inline bool IsGBByte(unsigned c) { return c - 0xA1u <= 0xFEu - 0xA1u; }

// The two bytes at p as one number, a key of the tables by pair: the first
// byte low, so that a little-endian machine loads it in one step.
inline unsigned PairKey(const unsigned char* p) { return p[0] | p[1] << 8u; }

// What a character of the Basic Multilingual Plane at or above U+0080
// prints as, for text read as UTF-8 or GB 18030 (unicode.cc): a GB 2312
// pair (both bytes 0xA1..0xFE, the first high), a code of the ASCII font's
// upper half (0x80..0xFF), kPrintBox (a box, unless the Unicode companion
// font file draws it) or kPrintNothing. Made once by MakeUnicodeTable,
// false where the C library lacks the GB converters.
constexpr uint16_t kPrintNothing = 0;
constexpr uint16_t kPrintBox = 1;
extern uint16_t unitable[1 << 16];
bool MakeUnicodeTable();
// The Unicode value of each GB 2312 character by index, from the same
// conversion (0: none); the font section's maps give it. MakeGbUnicode
// makes this part alone, false without the converter.
extern uint16_t gbunicode[kCharCount];
bool MakeGbUnicode();
// The glyph names of the ASCII font's upper half, by code - 0x80, and
// whether the text uses any of them (the input pass sets it): only then
// does the document give the ASCII font those names.
extern const char* const kUpperNames[128];
extern bool upperused;
// Whether cp is a control or format character (Unicode's Cc and Cf).
bool IsControlOrFormat(uint32_t cp);

// Next character value: -1 at the end (or a read error: the caller checks
// ferror), a single byte as read, or a GB 2312 character in 7-bit form with
// the row byte in the high half. The two passes decode whole blocks by the
// same rules (ScanInput, WriteOutput).
inline int GetNextChar(FILE* fin) {
  int ca = getc_unlocked(fin);
  if (ca == EOF) return -1;
  if (!IsGBByte(static_cast<unsigned>(ca))) return ca;
  int cb = getc_unlocked(fin);
  if (IsGBByte(static_cast<unsigned>(cb))) {  // EOF is no GB byte
    return ((ca & 0x7F) << 8) | (cb & 0x7F);
  }
  return InvalidGBCode(ca, cb);
}
// Whether a line may break after the ASCII character c: a blank and the
// marks that end a clause (" !,.:;?", all below 64, one bit each).
inline int isASCBRK(int c) {
  constexpr uint64_t kBreaks = uint64_t{1} << ' ' | uint64_t{1} << '!' | uint64_t{1} << ',' |
                               uint64_t{1} << '.' | uint64_t{1} << ':' | uint64_t{1} << ';' |
                               uint64_t{1} << '?';
  return static_cast<unsigned>(c) < 64 && (kBreaks >> c & 1);
}
int isGBSYM(int c);

// The input pass: fin to its end into tempf in normalised form, counting.
// Returns false with the message in err when tempf cannot be written or the
// C library lacks the GB converters; a read error of fin is left to the caller
// (ferror).
bool ScanInput(FILE* fin, FILE* tempf, std::string* err);
// The input's encoding (option -e). kAuto reads UTF-8 when the text starts
// with its byte-order mark or its first 64 KiB look like UTF-8, else
// GB 2312. Written by ScanCommandLine, read by ScanInput.
enum class InputEncoding { kAuto, kGB2312, kGB18030, kUTF8 };
extern InputEncoding inputenc;
// Whether the Unicode companion font file draws U+cp (cp below 0x10000).
// Set by the run once the font file is known; null: it draws nothing.
extern bool (*companion_has)(unsigned cp);
// How the input pass decodes its blocks: by the scalar decoder alone,
// which holds the rule (kOff), or by the window kernel first, its windows
// classified by the scalar twin (kScalar) or by SSE2 where the build has it
// (kVector, the default; kScalar where it has not). All give the same
// bytes, counts and messages, and tests run every way.
enum class ScanKernel { kOff, kScalar, kVector };
void UseScanKernel(ScanKernel k);

#endif  // TESSARYN_TEXT_TEXT_H_
