// The program run: the options, the page geometry and the one way out.
#ifndef TESSARYN_RUN_RUN_H_
#define TESSARYN_RUN_RUN_H_

#include "base/settings.h"

// Restores every global of the program to its initial value (the program's
// defaults): the records and texts of base/settings.h, the character
// tables, the input encoding and the page pass's line count. The process
// starts that way; tests call it between cases.
void ResetSettings();

// What Init and ScanCommandLine return when the run goes on: no exit
// status, which is 0..255 or -1 (reported as 255).
constexpr int kGoOn = 256;

// First half: progname, the character tables, TESSARYN merged with argv,
// ScanCommandLine. Second half: InitGeometry. Returns kGoOn, or the exit
// status after the usage text, --help, --version or an invalid page (the
// message already printed).
int Init(int argc, char** argv);
// Returns kGoOn, or the exit status: 0 after --help or --version, -1
// after the usage text.
int ScanCommandLine(int argc, char** argv);
// Prints the usage text on the standard error stream; returns the exit
// status that goes with it, -1.
int Usage();
// Returns false after "Invalid page specifications, Quit.": the page
// cannot be printed.
bool InitGeometry();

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

#endif  // TESSARYN_RUN_RUN_H_
