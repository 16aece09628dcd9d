// Run control and configuration: the settings and state records, the program
// run, the options and the page geometry.
#ifndef TESSARYN_RUN_RUN_H_
#define TESSARYN_RUN_RUN_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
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
  std::string fontname;  // joined to homedir by FullName
  FILE* fp;              // opened at first use, open until the process ends
  int fontbyte;          // bytes per record: size * size / 8
  int size;              // 16 or 24 dots
  int gapbegin;          // first row left out of the file, as row - 1
  int gapend;            // last row left out, included; < gapbegin: none
};

// Written by ScanCommandLine and InitGeometry; read everywhere after Init.
extern PageContext pcont;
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
extern const char* const version;

// Restores every record and text above to its initial value (the program's
// defaults). The process starts that way; tests call it between cases.
void ResetSettings();

// First half: progname, the character tables, TESSARYN merged with argv,
// ScanCommandLine. Second half: InitGeometry. Ends the run itself on bad
// options or an invalid page.
void Init(int argc, char** argv);
void ScanCommandLine(int argc, char** argv);
[[noreturn]] void Usage();
void InitGeometry();

// The option scanner (GNU-style permutation, "--", "-" alone,
// _POSIX_OPTION_ORDER). The caller may advance optind past words an option
// consumes; they move with the option.
struct OptScan {
  int optind = 1;
  const char* optarg = nullptr;
  int first_nonopt = 1;
  int last_nonopt = 1;
  const char* nextchar = nullptr;
};
int GetOpt(OptScan& st, int argc, char** argv, const char* optstring);

// A name used unchanged when it starts with "." or "/", else put behind
// homedir (which ends in "/" once InitGeometry has run).
std::string FullName(const std::string& name);

// The run: Init, files, StartPS, ScanInput, GenFontDict, WriteOutput.
// Returns the process status of a complete run.
int RunTessaryn(int argc, char** argv);

// Ends the process with code; after a failure (code not 0) it first removes
// the output file the run truncated, leaving no cut-off document. A build
// that runs conversions in-process (the fuzzers) defines
// TESSARYN_EXIT_THROWS, and Exit throws ExitRequest instead of exiting.
[[noreturn]] void Exit(int code);
struct ExitRequest {
  int code;
};

// Float to int truncated toward zero, saturating instead of overflowing
// (NaN gives 0), so that absurd option values cannot cause undefined
// behaviour.
int TruncToInt(double v);

// Two lowercase hex digits per byte, from a lookup table; dst needs 2 * n.
char* AppendHex(char* dst, const unsigned char* src, size_t n);

// printf's "%d"; dst needs 11 chars. Returns the end of the text.
char* AppendInt(char* dst, int v);

// printf's "%W.Df" (W = width, D = decimals, 0..2) of a float, byte for
// byte, without the formatter; dst needs 64 chars (width at most 63).
// Returns the end of the text.
char* AppendFixed(char* dst, float v, int width, int decimals);

#endif  // TESSARYN_RUN_RUN_H_
