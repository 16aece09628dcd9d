// The process side of the reliability tests: the converter and
// Ghostscript run several at a time, and the checks every sound conversion
// passes.
#ifndef TESSARYN_TESTS_SUPPORT_STRESS_RUN_H_
#define TESSARYN_TESTS_SUPPORT_STRESS_RUN_H_

#include <string>
#include <utility>
#include <vector>

#include "support/document.h"
#include "support/ghostscript.h"

// What a TAB of the given width shows besides blanks: converts a text of one
// TAB and reads the document back ({-1} when that fails). Empty when the
// expansion is blanks.
std::vector<int> TabShown(const std::string& fixture_font, int tabwidth);

// A program run with its standard streams on files.
struct Job {
  std::vector<std::string> args;  // args[0] is the program path
  std::string in;                 // standard input file; empty: /dev/null
  std::string out;                // standard output file
  std::string err;                // standard error file
  std::vector<std::pair<std::string, std::string>> env;  // set in the child
  std::string cwd;                // empty: the test's working directory
};

// Runs the jobs, at most parallel at a time, and returns each exit status
// (128 + the signal number when one ended it). The converter's TESSARYN and
// _POSIX_OPTION_ORDER are removed from every child's environment.
std::vector<int> RunJobs(const std::vector<Job>& jobs, int parallel);

// How many processes to run at once: the cores, at most 8.
int Parallelism();

// The converter in the build folder with args, input from in_path, document
// to out_path, messages to err_path, its intermediate file in tmpdir.
Job ConverterJob(const std::vector<std::string>& args, const std::string& in_path,
                 const std::string& out_path, const std::string& err_path,
                 const std::string& tmpdir);

// Ghostscript over one document on the bbox device (GhostscriptArgs at dpi
// 0); ReadGhostscript reads what it wrote.
Job GhostscriptJob(const std::string& ps_path, const std::string& out_path,
                   const std::string& err_path);

// One text to convert, and what became of it.
struct Conversion {
  std::string name;               // for messages
  std::vector<std::string> args;  // converter options
  std::string text;               // standard input
  DocExpect expect;               // ConvertAll fills in the prologue
  int status = -1;                // the converter's exit status
  std::string doc;                // standard output
  std::string err;                // standard error
  GsRun gs;                       // when drawn
};

// Converts every text, several at a time, with work files in work_dir and
// the intermediate files in tmp_dir; then, when draw is set, runs
// Ghostscript over every document that converted.
void ConvertAll(std::vector<Conversion>* all, const std::string& work_dir,
                const std::string& tmp_dir, bool draw);

// The checks every sound conversion passes (as gtest failures naming the
// case): status 0, the document in form, every character of the text shown
// in order (shown as ExpectedShown gives it), the trailer's count of pages,
// no PostScript error, and, when drawn, as many pages drawn as counted with
// the operand stack left empty. Returns the document as read.
Document ExpectSoundConversion(const Conversion& c,
                               const std::vector<int>& shown, bool drawn);

#endif  // TESSARYN_TESTS_SUPPORT_STRESS_RUN_H_
