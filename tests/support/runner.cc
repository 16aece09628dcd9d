/*
 * Runs programs as child processes and hands their exit status and output back to the tests.
 * RunProgram puts the input in a file of a ScratchDir, forks, ties the child's standard streams to
 * files there and waits. With files in place of pipes, a child that writes a lot does not block
 * waiting for a reader. RunTessarynIn and RunTool fill in a RunSpec and go through RunProgram. The
 * folder goes when RunProgram returns, so the results are read into strings first.
 */
#include "support/runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

void RemoveTree(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (d != nullptr) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string child = path + "/" + name;
      struct stat st;
      // lstat does not follow links, so a link to a folder is unlinked and the folder it points to
      // keeps its contents.
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        RemoveTree(child);
      } else {
        unlink(child.c_str());
      }
    }
    closedir(d);
  }
  rmdir(path.c_str());
}

}  // namespace

ScratchDir::ScratchDir() {
  const char* base = getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") +
                      "/tessaryn-test-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable buffer ending in a null
  // byte.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = buf.data();
}

ScratchDir::~ScratchDir() { RemoveTree(path_); }

std::vector<std::string> ScratchDir::List() const {
  std::vector<std::string> names;
  DIR* d = opendir(path_.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A folder counts too, and a link counts only when its target exists.
bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

RunResult RunProgram(const RunSpec& spec) {
  ScratchDir io;
  std::string in_path = io.File("stdin");
  std::string out_path = io.File("stdout");
  std::string err_path = io.File("stderr");
  WriteFile(in_path, spec.input);

  pid_t pid = fork();
  if (pid == 0) {
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Removed before spec.env is applied, so that a test can still set them itself.
    unsetenv("TESSARYN");
    unsetenv("_POSIX_OPTION_ORDER");
    unsetenv("SOURCE_DATE_EPOCH");
    for (const auto& kv : spec.env) {
      if (kv.second == nullptr) {
        unsetenv(kv.first.c_str());
      } else {
        setenv(kv.first.c_str(), kv.second, 1);
      }
    }
    // _exit leaves the test's copied stdio buffers unflushed and its exit handlers unrun. The
    // caller sees 126 for a failed chdir and 127 for a failed execv as if the program had returned
    // them.
    if (!spec.cwd.empty() && chdir(spec.cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // An ignored signal stays ignored across execv, so the default is restored; prepare comes
    // later and can still change it.
    signal(SIGPIPE, SIG_DFL);
    if (spec.prepare != nullptr) spec.prepare();
    // There is no PATH search, and a relative args[0] is resolved after the chdir to spec.cwd.
    execv(argv[0], argv.data());
    _exit(127);
  }
  RunResult r;
  int status = 0;
  // When fork or waitpid fails, the status stays -1.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return r;
  // A child ended by SIGKILL (9) gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFile(out_path);
  r.err = ReadFile(err_path);
  return r;
}

RunResult RunTessarynIn(const std::vector<std::string>& args,
                        const std::string& input, const std::string& tmpdir) {
  RunSpec spec;
  spec.args.push_back(TessarynBin());
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.input = input;
  spec.cwd = BuildDir();
  // env keeps a bare pointer, so tmpdir must outlive the RunProgram call, as it does here.
  if (!tmpdir.empty()) spec.env.emplace_back("TMPDIR", tmpdir.c_str());
  return RunProgram(spec);
}

std::string FindProgram(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string file = dirs.substr(start, end - start) + "/" + name;
    // Empty entries, as in "/a::/b", are skipped and do not mean the current folder.
    if (end > start && FileExists(file)) return file;
    start = end + 1;
  }
  return "";
}

RunResult RunTool(const std::string& name, const std::vector<std::string>& args,
                  const char* package) {
  const std::string bin = FindProgram(name);
  if (bin.empty()) {
    ADD_FAILURE() << name << " not found (Debian: " << package << ")";
    return RunResult();
  }
  RunSpec spec;
  spec.args = args;
  spec.args.insert(spec.args.begin(), bin);
  return RunProgram(spec);
}

std::string TessarynBin() { return TESSARYN_BIN; }
std::string BuildDir() { return TESSARYN_BUILD_DIR; }
std::string SourceDir() { return TESSARYN_SOURCE_DIR; }
std::string GhostscriptBin() { return TESSARYN_GS; }
