// Chinese font subsetting: bitmap font file access and the Type 3 font
// dictionaries of the characters the text uses.
#ifndef TESSARYN_FONTS_FONTS_H_
#define TESSARYN_FONTS_FONTS_H_

#include <cstdio>
#include <string>

// Bitmap font file layout (written by tessaryn-mkfont, drawn by BuildChar16
// and BuildChar24 in data/tessaryn.pro): no header; one record of
// size * size / 8 bytes per GB 2312 position in index order, index
// (row - 1) * 94 + (cell - 1), record k at offset k * fontbyte. Within a
// record the rows run top to bottom, size / 8 bytes each; within a row the
// most significant bit of the first byte is the leftmost dot; a set bit is
// ink. A missing character is drawn from all bits set: a solid square.
constexpr int kRecordCount = 8836;
constexpr int kMaxFontByte = 72;  // 24 * 24 / 8

// Fills the first cfont[0].fontbyte bytes of fbm with the record of the
// character (an index from kRecordCount on: the companion's, of its code
// point), or with 0xFF after a message when it is missing. Opens the file
// on first use. Returns false with the message in err when the file cannot
// be opened or read: the run cannot go on.
bool GetFontBitMap(int index, unsigned char* fbm, std::string* err);
// Gives back the memory of the records read with the file; GetFontBitMap
// then reads each record by itself from the file, which stays open.
void ReleaseFontRecords();

// Whether the Unicode companion of the font file (its name with u
// appended) has a glyph for cp; false without the file.
bool CompanionHas(unsigned cp);
// Forgets the companion and what it was asked, for another run.
void CloseCompanion();

// Writes the font section, the page parameters and the font aliases. Each
// font carries a FontInfo with the Unicode value of every glyph, from the
// system's GB 18030 converter (iconv), for PDF writers to take the text from.
// Returns false with GetFontBitMap's message in err, at once: the message
// belongs among the progress dots where the font file failed.
bool GenFontDict(FILE* fout, std::string* err);
int FreqCompare(const void* a, const void* b);
bool AddFontEntry(int index, FILE* fout, std::string* err);

#endif  // TESSARYN_FONTS_FONTS_H_
