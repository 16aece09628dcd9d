// Bitmap font files for the fuzzers. Every record names its own record
// number, so a glyph line in the document tells which record it came from
// and whether it was copied whole.
#ifndef TESSARYN_FUZZ_FIXTURE_FONT_H_
#define TESSARYN_FUZZ_FIXTURE_FONT_H_

#include <string>
#include <vector>

// Record r of a file with fontbyte-byte records.
std::vector<unsigned char> FixtureRecord(int r, int fontbyte);

// Writes a file of the first rows * 94 records.
void WriteFixtureFont(const std::string& path, int fontbyte, int rows);

// The record number that a glyph's bytes came from, -1 for the all-0xFF
// bitmap of a missing character, -2 for bytes that are neither.
int DecodeGlyph(const std::vector<unsigned char>& bytes);

#endif  // TESSARYN_FUZZ_FIXTURE_FONT_H_
