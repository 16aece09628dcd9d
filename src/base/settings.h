// The settings and state records that every part of the program reads.
// The lowest level: includes nothing of the program, and text/, fonts/ and
// ps/ take their settings from here (settings.cc).
#ifndef TESSARYN_BASE_SETTINGS_H_
#define TESSARYN_BASE_SETTINGS_H_

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

// Lengths are PostScript points (72 to the inch) from the lower left corner
// of the page. Floats are 32-bit and are stored before they are printed or
// compared; expressions are evaluated in double.

// Bits of pcont.flag.
constexpr uint16_t PAGENUM = 1;    // page numbers on; top two lines of a column free
constexpr uint16_t CHARSIZE = 2;   // size mode: dbscale given, lm/rm derived
constexpr uint16_t LANDSCAPE = 16; // paper and margins turned, pages rotated

// The page layout. ScanCommandLine sets the option values, InitGeometry
// derives the rest; nothing changes it after Init returns.
struct PageContext {
  uint16_t flag;    // PAGENUM | CHARSIZE | LANDSCAPE
  float pw;         // paper width
  float ph;         // paper height
  int ncol;         // columns on a page, 1..32767
  int colw;         // width of one column, whole points
  int colgap;       // space between two columns, whole points
  int cpl;          // Chinese characters per line of a column, 1..32767
  float lm;         // x of the left edge of the text area
  float rm;         // x of the right edge
  float bm;         // y of the bottom edge
  float tm;         // y of the top edge
  int tabwidth;     // tab width and column gap, in Chinese cells, 0..32767
  float dbscale;    // Chinese character size: advance and font point size
  float sbratio;    // ASCII width as a fraction of dbscale
  float linespace;  // baseline to baseline
  float sbwidth;    // advance of an ASCII character
};

// Running state of the font section and of the page pass.
struct TextContext {
  uint8_t cfont;    // index into cfont; always 0
  int psfont;       // font section: font being filled (0 none). Page pass:
                    // font selected last, -1 none, 0 ASCII, n CCF-n
  uint8_t code;     // font section: last code given out, 255 = start a font
  int pspage;       // current page, 0 before the first; then the page count
  int pscol;        // current column on the page, from 0
  float xposition;  // left edge of the current column
  float yposition;  // baseline of the last line set in the current column
};

// The bitmap font file.
struct CFontInfo {
  std::string fontname;  // joined to homedir by ResolveFileName
  FILE* fp;              // opened at first use, open until the process ends
  int fontbyte;          // bytes per record: size * size / 8
  int size;              // 16 or 24 dots
  int gapbegin;          // first row left out of the file, as row - 1
  int gapend;            // last row left out, included; < gapbegin: none
};

// The paper that -M named: its name as the usage text and the document
// give it ("A4", "400x600") and its portrait size in whole points. Without
// -M the name is empty: Letter, and the document names no paper.
struct PaperInfo {
  std::string name;
  int width;
  int height;
};

// Written by ScanCommandLine and InitGeometry; read everywhere after Init.
extern PageContext pcont;
extern PaperInfo paper;
// Written by the font section and the page pass.
extern TextContext tcont;
extern CFontInfo cfont[1];

extern std::string homedir;    // "." until InitGeometry appends "/"
extern std::string pfilename;  // "tessaryn.pro"; no option changes it
extern std::string ifilename;  // empty: the standard input stream
extern std::string ofilename;  // empty: the standard output stream
extern std::string tfilename;  // the intermediate file's name, for messages
                               // only: removed once the file is made
extern const char* progname;   // argv[0]
// The document's format: -f, else PDF where the output file's name ends in
// ".pdf" (any case), else PostScript.
enum class OutputFormat { kPostScript, kPDF };
extern OutputFormat outformat;
extern const char* const version;

// Restores the records and texts above to their initial values, the
// program's defaults; the process starts that way.
void ResetRecords();

// The documents' creation time: with SOURCE_DATE_EPOCH set to decimal
// seconds, that time in UTC (*utc true), so that the same input always
// gives the same document; else the local time now. False when neither
// can be had.
bool CreationTime(struct tm* tmv, bool* utc);

// A name used unchanged when it starts with "." or "/", else put behind
// homedir (which ends in "/" once InitGeometry has run).
std::string ResolveFileName(const std::string& name);

#endif  // TESSARYN_BASE_SETTINGS_H_
