// Helpers for tests that run the built binaries: a scratch folder, file
// contents, and a child process with its own environment.
#ifndef TESSARYN_TESTS_SUPPORT_RUNNER_H_
#define TESSARYN_TESTS_SUPPORT_RUNNER_H_

#include <string>
#include <utility>
#include <vector>

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // standard output
  std::string err;  // standard error
};

struct RunSpec {
  std::vector<std::string> args;  // args[0] is the program path
  std::string input;              // fed to standard input
  // Variables set (or, with a null value, removed) on top of the test's own
  // environment. TESSARYN, _POSIX_OPTION_ORDER and SOURCE_DATE_EPOCH are
  // removed unless given here.
  std::vector<std::pair<std::string, const char*>> env;
  std::string cwd;  // empty: the test's working directory
  // Called in the child just before the program starts, to close a
  // descriptor, set a limit or ignore a signal.
  void (*prepare)() = nullptr;
};

RunResult RunProgram(const RunSpec& spec);

// The converter with args, run in the build folder (where the prologue and
// the font files are), with TMPDIR set to tmpdir when it is not empty.
RunResult RunTessarynIn(const std::vector<std::string>& args,
                        const std::string& input = "",
                        const std::string& tmpdir = "");

// A fresh folder below the system's temporary folder, removed with its
// contents when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Names of the entries in the folder, sorted.
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
bool FileExists(const std::string& path);

// The file of a program on PATH (/usr/bin:/bin when PATH is not set), or
// empty when there is none.
std::string FindProgram(const std::string& name);

// A program found on PATH run with args, as a test runs a tool of a Debian
// package that scripts/deps.sh installs: a missing program fails the test
// (naming the package) and gives an empty result with status -1.
RunResult RunTool(const std::string& name, const std::vector<std::string>& args,
                  const char* package);

// Paths from the build.
std::string TessarynBin();
std::string BuildDir();
std::string SourceDir();
std::string GhostscriptBin();  // empty when gs was not found

#endif  // TESSARYN_TESTS_SUPPORT_RUNNER_H_
