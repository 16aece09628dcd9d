// Runs that cannot finish: a full disk, a closed pipe, a signal. Each must
// fail visibly and leave no intermediate file behind.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/runner.h"

namespace {

// The output is tried right after the header and the prologue: the input
// (endless, as /dev/zero would be) is not read into the temporary folder
// before the run finds that the output fails.
TEST(FailedRun, FullDiskIsAFailure) {
  ScratchDir dir;
  WriteFile(dir.File("in.txt"), std::string(200000, 'x') + "\n");
  RunResult r = RunTessarynIn({dir.File("in.txt"), "/dev/full"}, "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Page Margins: Left 54.0, Bottom 54.0, Right 558.0, Top 738.0\n"
            "Character Size: 12.0\n"
            "Cannot write output file /dev/full. Abort.\n");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"in.txt"});
}

// Starts the converter with its standard input and output on pipes.
struct Child {
  pid_t pid;
  int in;   // write end of its standard input
  int out;  // read end of its standard output
};

// args after the program name; err receives standard error; the signals in
// ignored are ignored when the program starts, as nohup leaves SIGHUP.
Child StartConverter(const std::string& tmpdir,
                     const std::vector<std::string>& args = {},
                     const std::string& err = "/dev/null",
                     const std::vector<int>& ignored = {}) {
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  std::string bin = TessarynBin();
  std::vector<char*> argv = {&bin[0]};
  std::vector<std::string> words = args;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(e, 2);
    close(in[1]);
    close(out[0]);
    setenv("TMPDIR", tmpdir.c_str(), 1);
    unsetenv("TESSARYN");
    signal(SIGPIPE, SIG_DFL);
    for (int sig : ignored) signal(sig, SIG_IGN);
    if (chdir(BuildDir().c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  return Child{pid, in[1], out[0]};
}

// Whether the process holds a file of dir open, named or already removed.
bool HoldsFileIn(pid_t pid, const std::string& dir) {
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(fds.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    char target[4096];
    std::string link = fds + "/" + e->d_name;
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::string(target).compare(0, dir.size() + 1, dir + "/") == 0) {
      found = true;
    }
  }
  closedir(d);
  return found;
}

// Feeds the child while it is in the input pass, until it holds its
// intermediate file open with the name already gone (or, should the name
// stay, for two seconds at least).
void FeedUntilIntermediateFile(const Child& c, const ScratchDir& tmpdir) {
  signal(SIGPIPE, SIG_IGN);  // should the child die before reading it all
  std::string chunk(4096, 'y');
  for (int i = 0; i < 2000; i++) {
    if (HoldsFileIn(c.pid, tmpdir.path()) && tmpdir.List().empty()) return;
    ASSERT_EQ(write(c.in, chunk.data(), chunk.size()),
              static_cast<ssize_t>(chunk.size()));
    usleep(1000);
  }
}

int WaitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

std::string ReadAll(int fd) {
  std::string s;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, n);
  return s;
}

// However the run ends, even by a signal no program can catch, the
// intermediate file is not left behind: its name is gone once it is made.
TEST(FailedRun, SignalsLeaveNoIntermediateFile) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL, SIGUSR1, SIGALRM}) {
    ScratchDir dir;
    Child c = StartConverter(dir.path());
    FeedUntilIntermediateFile(c, dir);
    kill(c.pid, sig);
    EXPECT_EQ(WaitStatus(c.pid), 128 + sig) << sig;
    close(c.in);
    close(c.out);
    EXPECT_TRUE(dir.List().empty()) << sig;
  }
}

// Progress reaches standard error when it is made: a run that waits for
// its input shows how far it is, and a signal then loses none of it.
TEST(FailedRun, SignalLosesNoProgress) {
  ScratchDir dir, log;
  const std::string err = log.File("err");
  Child c = StartConverter(dir.path(), {}, err);
  // Nothing is fed: the run waits in the input pass, its intermediate file
  // made.
  for (int i = 0; i < 5000 && !HoldsFileIn(c.pid, dir.path()); i++) {
    usleep(1000);
  }
  kill(c.pid, SIGINT);
  EXPECT_EQ(WaitStatus(c.pid), 128 + SIGINT);
  close(c.in);
  close(c.out);
  EXPECT_EQ(ReadFile(err),
            "Page Margins: Left 54.0, Bottom 54.0, Right 558.0, Top 738.0\n"
            "Character Size: 12.0\n");
}

// The page numbers are out before the document waits for its reader, and
// a signal then loses none of them.
TEST(FailedRun, PageNumbersShowWhileTheOutputWaits) {
  ScratchDir dir, log;
  const std::string err = log.File("err");
  Child c = StartConverter(dir.path(), {}, err);
  // 42 lines a page: 70 pages, some 100 KB more than a pipe holds.
  std::string text;
  for (int i = 0; i < 70 * 42; i++) text += "line " + std::to_string(i) + " of the text to print\n";
  ASSERT_EQ(write(c.in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(c.in);
  const std::string pages = "Generating Postscript Pages: 1 2 3";
  std::string shown;
  bool seen = false;
  for (int i = 0; i < 5000 && !seen; i++) {
    shown = ReadFile(err);
    seen = shown.size() >= 3 && shown.compare(shown.size() - 3, 3, " 70") == 0;
    if (!seen) usleep(1000);
  }
  EXPECT_TRUE(seen) << "the last page number, before the output is read: " << shown;
  kill(c.pid, SIGINT);
  EXPECT_EQ(WaitStatus(c.pid), 128 + SIGINT);
  close(c.out);
  shown = ReadFile(err);
  EXPECT_NE(shown.find(pages), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 6), " 69 70") << shown;
}

// Whether dir's file system makes unnamed files, which leave nothing
// behind even when the process is killed.
bool TakesUnnamedFiles(const std::string& dir) {
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// A signal, even one no program can catch, ends the run without leaving a
// document cut short under the output's name: a new name stays free, an
// older document stays whole.
TEST(FailedRun, SignalLeavesTheOutputAsItWas) {
  ScratchDir dir, out;
  std::vector<int> signals = {SIGTERM, SIGUSR1};
  if (TakesUnnamedFiles(out.path())) {
    signals.push_back(SIGKILL);
  } else {
    printf("No unnamed files in %s: SIGKILL not tried\n", out.path().c_str());
  }
  for (int sig : signals) {
    for (bool older : {false, true}) {
      if (older) WriteFile(out.File("out.ps"), "an older document\n");
      Child c = StartConverter(dir.path(), {"/dev/stdin", out.File("out.ps")});
      FeedUntilIntermediateFile(c, dir);
      kill(c.pid, sig);
      EXPECT_EQ(WaitStatus(c.pid), 128 + sig) << sig;
      close(c.in);
      close(c.out);
      if (older) {
        EXPECT_EQ(out.List(), std::vector<std::string>{"out.ps"}) << sig;
        EXPECT_EQ(ReadFile(out.File("out.ps")), "an older document\n") << sig;
        unlink(out.File("out.ps").c_str());
      } else {
        EXPECT_TRUE(out.List().empty()) << sig;
      }
    }
  }
}

// SIGKILL in the page pass, once the page numbers have begun: the older
// document stays, unless the run had already finished.
TEST(FailedRun, KillInThePagePass) {
  ScratchDir dir, out;
  if (!TakesUnnamedFiles(out.path())) {
    GTEST_SKIP() << "no unnamed files in " << out.path();
  }
  std::string text;
  while (text.size() < (8u << 20)) text += "words of a line that fill pages\n";
  WriteFile(dir.File("in.txt"), text);
  const std::string older = "an older document\n";
  WriteFile(out.File("out.ps"), older);
  const std::string err = dir.File("err");
  Child c = StartConverter(dir.path(), {dir.File("in.txt"), out.File("out.ps")},
                           err);
  close(c.in);
  for (int i = 0; i < 20000; i++) {
    if (ReadFile(err).find("Pages: 1") != std::string::npos) break;
    usleep(500);
  }
  kill(c.pid, SIGKILL);
  const int status = WaitStatus(c.pid);
  close(c.out);
  EXPECT_EQ(out.List(), std::vector<std::string>{"out.ps"});
  const std::string got = ReadFile(out.File("out.ps"));
  if (status == 0) {
    EXPECT_NE(got.find("%%Trailer\n"), std::string::npos);
  } else {
    EXPECT_EQ(status, 128 + SIGKILL);
    EXPECT_EQ(got, older);
  }
}

// A file-size limit (ulimit -f) is a write error, not a signal that kills
// the run and leaves its files.
TEST(FailedRun, FileSizeLimitIsAWriteError) {
  ScratchDir dir;
  WriteFile(dir.File("in.txt"), std::string(300000, 'x') + "\n");
  RunSpec spec;
  spec.args = {TessarynBin(), dir.File("in.txt"), dir.File("out.ps")};
  spec.cwd = BuildDir();
  spec.env = {{"TMPDIR", dir.path().c_str()}};
  spec.prepare = [] {
    struct rlimit lim = {100000, 100000};
    setrlimit(RLIMIT_FSIZE, &lim);
  };
  RunResult r = RunProgram(spec);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Cannot write temporary file " + dir.path() +
                       "/tessaryn"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dir.List(), std::vector<std::string>{"in.txt"});
}

// A signal the caller ignores stays ignored: under nohup a hangup does not
// end the run, and with SIGPIPE ignored a closed pipe is a write error.
TEST(FailedRun, IgnoredSignalsStayIgnored) {
  ScratchDir dir;
  Child c = StartConverter(dir.path(), {}, "/dev/null", {SIGHUP});
  FeedUntilIntermediateFile(c, dir);
  kill(c.pid, SIGHUP);
  usleep(20000);
  const std::string line = "the rest of the text\n";
  EXPECT_EQ(write(c.in, line.data(), line.size()),
            static_cast<ssize_t>(line.size()));
  close(c.in);
  std::string doc = ReadAll(c.out);
  close(c.out);
  EXPECT_EQ(WaitStatus(c.pid), 0);
  EXPECT_NE(doc.find("%%Trailer\n"), std::string::npos);

  std::string err = dir.File("err");
  c = StartConverter(dir.path(), {}, err, {SIGPIPE});
  close(c.out);
  // The run fails before it reads its input: the pipe may be closed by the
  // time this is written, whatever the write gives.
  std::string text;
  for (int i = 0; i < 20000; i++) text += "some words on a line\n";
  ssize_t written = write(c.in, text.data(), text.size());
  (void)written;
  close(c.in);
  EXPECT_EQ(WaitStatus(c.pid), 1);
  const std::string msg = "Cannot write standard output. Abort.\n";
  std::string got = ReadFile(err);
  ASSERT_GE(got.size(), msg.size()) << got;
  EXPECT_EQ(got.substr(got.size() - msg.size()), msg);
}

TEST(FailedRun, ClosedPipeEndsQuietly) {
  ScratchDir dir;
  signal(SIGPIPE, SIG_IGN);  // should the child die before reading it all
  Child c = StartConverter(dir.path());
  close(c.out);
  std::string text;
  for (int i = 0; i < 20000; i++) text += "some words on a line\n";
  ssize_t written = write(c.in, text.data(), text.size());
  (void)written;
  close(c.in);
  EXPECT_NE(WaitStatus(c.pid), 0);
  EXPECT_TRUE(dir.List().empty());
}

}  // namespace
