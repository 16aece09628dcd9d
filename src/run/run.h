// The program run: the options, the page geometry and the one way out.
#ifndef TESSARYN_RUN_RUN_H_
#define TESSARYN_RUN_RUN_H_

#include <signal.h>

#include <cstdio>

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

// The named output (output.cc). A regular file, or a name not taken yet,
// is written to a new file in the same folder, with the old file's
// permission bits (a new name: 0666 less the umask), and CommitOutput
// renames it over the name (the file a symbolic link leads to) once the
// document is whole; until then the old file is untouched. A device, a FIFO
// or a folder that takes no new file: written in place, a regular file
// truncated. Refuses a regular file that the run reads, with its message.
FILE* OpenOutput(FILE* fin);
// Flushes, closes and puts the document in place; false when any of that
// fails (the old file is then still untouched, or, in place, removed by
// Exit).
bool CommitOutput(FILE* fout);
// Standard output that is a regular file the run reads (a.txt >> a.txt):
// the message and Exit with 1.
void RefuseSameStandardOutput(FILE* fin);
// Removes the new file, or the output truncated in place, unless its name
// has come to mean another file. Safe in a signal handler.
void RemoveOutputFile();
// Holds off the signals that end the run (their handler removes the file
// above), while a file and the handler's knowledge of it change together.
void BlockEndSignals(sigset_t* old);

// Ends the process with code; after a failure (code not 0) it first removes
// the output's new file, or the output file the run truncated in place,
// leaving no cut-off document. A build that runs conversions in-process
// (the fuzzers) defines TESSARYN_EXIT_THROWS, and Exit throws ExitRequest
// instead of exiting.
[[noreturn]] void Exit(int code);
struct ExitRequest {
  int code;
};

#endif  // TESSARYN_RUN_RUN_H_
