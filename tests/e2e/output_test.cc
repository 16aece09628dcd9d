// The named output is replaced whole or not at all: a failed, concurrent or
// killed run leaves the older document under the name, links keep their
// meaning, and the new document takes the old one's permission bits.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/runner.h"

namespace {

const char kOlder[] = "an older document\n";

// The document of text with the default settings, to standard output.
std::string DocumentOf(const std::string& text) {
  RunSpec spec;
  spec.args = {TessarynBin()};
  spec.input = text;
  spec.cwd = BuildDir();
  spec.env = {{"SOURCE_DATE_EPOCH", "0"}};
  RunResult r = RunProgram(spec);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// The converter run in dir with the build folder as its home, so that
// relative names are in dir.
RunResult RunIn(const ScratchDir& dir, const std::vector<std::string>& args,
                const std::string& input = "") {
  RunSpec spec;
  spec.args = {TessarynBin(), "-d", BuildDir()};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.input = input;
  spec.cwd = dir.path();
  spec.env = {{"SOURCE_DATE_EPOCH", "0"}, {"TMPDIR", dir.path().c_str()}};
  return RunProgram(spec);
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Every way a run can fail after it has chosen its output leaves the older
// document as it was, and no file of its own beside it.
TEST(NamedOutput, FailedRunsKeepTheOlderDocument) {
  ScratchDir dir;
  WriteFile(dir.File("in.txt"), "\xb0\xa1\n");
  WriteFile(dir.File("Fonts"), "a file that the environment names\n");
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* tessaryn = nullptr;  // the environment variable
    const char* tmpdir = nullptr;    // TMPDIR; null: the scratch folder
  } cases[] = {
      {"prologue missing", {"-d", "/nonexistent", "in.txt", "out.ps"}},
      {"font file missing", {"-c", "nofont", "in.txt", "out.ps"}},
      {"temporary folder missing", {"in.txt", "out.ps"}, nullptr,
       "/nonexistent"},
      {"folder as input", {".", "out.ps"}},
      // "Fonts" becomes the input and out.ps the output; the prologue is
      // looked for in /opt/My.
      {"blank in the environment", {"out.ps"}, "-d /opt/My Fonts"},
  };
  for (const auto& c : cases) {
    WriteFile(dir.File("out.ps"), kOlder);
    chmod(dir.File("out.ps").c_str(), 0640);
    RunSpec spec;
    spec.args = {TessarynBin()};
    spec.args.insert(spec.args.end(), c.args.begin(), c.args.end());
    spec.cwd = dir.path();
    spec.env = {{"TMPDIR", c.tmpdir != nullptr ? c.tmpdir : dir.path().c_str()},
                {"TESSARYN", c.tessaryn}};
    RunResult r = RunProgram(spec);
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
    EXPECT_EQ(ReadFile(dir.File("out.ps")), kOlder) << c.name;
    EXPECT_EQ(ModeOf(dir.File("out.ps")), S_IFREG | 0640) << c.name;
    EXPECT_EQ(dir.List(),
              (std::vector<std::string>{"Fonts", "in.txt", "out.ps"}))
        << c.name;
  }
}

// A whole document replaces the older one; the file it lands in has the
// older file's permission bits, or, for a new name, 0666 less the umask.
TEST(NamedOutput, WholeDocumentTakesTheName) {
  ScratchDir dir;
  const std::string text = "Hello, world.\n\xb0\xa1\n";
  const std::string doc = DocumentOf(text);
  WriteFile(dir.File("in.txt"), text);

  WriteFile(dir.File("out.ps"), kOlder);
  chmod(dir.File("out.ps").c_str(), 0604);
  RunResult r = RunIn(dir, {"in.txt", "out.ps"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFile(dir.File("out.ps")) == doc);
  EXPECT_EQ(ModeOf(dir.File("out.ps")), S_IFREG | 0604);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.txt", "out.ps"}));

  RunSpec spec;
  spec.args = {TessarynBin(), "-d", BuildDir(), "in.txt", "new.ps"};
  spec.cwd = dir.path();
  spec.env = {{"SOURCE_DATE_EPOCH", "0"}, {"TMPDIR", dir.path().c_str()}};
  spec.prepare = [] { umask(027); };
  r = RunProgram(spec);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFile(dir.File("new.ps")) == doc);
  EXPECT_EQ(ModeOf(dir.File("new.ps")), S_IFREG | 0640);
}

// A document past the size from which its blocks are allocated ahead of
// the writes keeps none of them past its end, and the same bytes as the
// one written to standard output.
TEST(NamedOutput, LargeDocumentKeepsNoBlocksPastItsEnd) {
  ScratchDir dir;
  std::string text;
  for (int i = 0; i < 220000; i++) text += "\xb0\xa1\xb0\xa2 ab \xb0\xa3\xb0\xa4\xb0\xa5\n";
  const std::string doc = DocumentOf(text);
  ASSERT_GT(doc.size(), size_t{9} << 20);  // past the 8 MiB where it begins
  WriteFile(dir.File("in.txt"), text);
  RunResult r = RunIn(dir, {"in.txt", "out.ps"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFile(dir.File("out.ps")) == doc);
  struct stat st;
  ASSERT_EQ(stat(dir.File("out.ps").c_str(), &st), 0);
  // 512-byte units; a file system may round up to its block of 4 KiB.
  EXPECT_LE(st.st_blocks * 512, (st.st_size + 4095) / 4096 * 4096);
}

// A symbolic link is followed: the file it names is replaced and the link
// stays. Another hard link keeps the older document.
TEST(NamedOutput, LinksToTheOutput) {
  ScratchDir dir;
  const std::string text = "Hello, world.\n\xb0\xa1\n";
  const std::string doc = DocumentOf(text);
  WriteFile(dir.File("in.txt"), text);
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub/real.ps", dir.File("link.ps").c_str()), 0);
  ASSERT_EQ(symlink("link.ps", dir.File("chain.ps").c_str()), 0);
  for (const char* name : {"link.ps", "chain.ps"}) {
    for (bool fail : {true, false}) {
      WriteFile(dir.File("sub/real.ps"), kOlder);
      std::vector<std::string> args = {"in.txt", name};
      if (fail) args.insert(args.begin(), {"-c", "nofont"});
      RunResult r = RunIn(dir, args);
      EXPECT_EQ(r.status, fail ? 1 : 0) << name << r.err;
      EXPECT_TRUE(S_ISLNK(ModeOf(dir.File(name)))) << name;
      EXPECT_TRUE(ReadFile(dir.File("sub/real.ps")) == (fail ? kOlder : doc))
          << name << " " << fail;
      EXPECT_EQ(dir.List(), (std::vector<std::string>{"chain.ps", "in.txt",
                                                      "link.ps", "sub"}));
    }
  }
  // A link to a name not taken yet: the file is made where it points.
  unlink(dir.File("sub/real.ps").c_str());
  RunResult r = RunIn(dir, {"in.txt", "link.ps"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(S_ISLNK(ModeOf(dir.File("link.ps"))));
  EXPECT_TRUE(ReadFile(dir.File("sub/real.ps")) == doc);

  for (bool fail : {true, false}) {
    unlink(dir.File("a.ps").c_str());
    unlink(dir.File("b.ps").c_str());
    WriteFile(dir.File("a.ps"), kOlder);
    ASSERT_EQ(link(dir.File("a.ps").c_str(), dir.File("b.ps").c_str()), 0);
    std::vector<std::string> args = {"in.txt", "a.ps"};
    if (fail) args.insert(args.begin(), {"-c", "nofont"});
    r = RunIn(dir, args);
    EXPECT_EQ(r.status, fail ? 1 : 0) << r.err;
    EXPECT_TRUE(ReadFile(dir.File("a.ps")) == (fail ? kOlder : doc)) << fail;
    EXPECT_EQ(ReadFile(dir.File("b.ps")), kOlder) << fail;
  }
}

// The page pass of a child onto name in dir, until its input is closed.
struct Writer {
  pid_t pid;
  int in;  // write end of its standard input
};

Writer StartWriter(const ScratchDir& dir, const std::string& name) {
  int in[2];
  // Not inherited by the other writers, which would keep it open.
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  const std::string bin = TessarynBin(), home = BuildDir();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[1]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    setenv("SOURCE_DATE_EPOCH", "0", 1);
    setenv("TMPDIR", dir.path().c_str(), 1);
    unsetenv("TESSARYN");
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    execl(bin.c_str(), bin.c_str(), "-d", home.c_str(), "/dev/stdin",
          name.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  return Writer{pid, in[1]};
}

int WaitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Runs at once onto one name: each finished run leaves its whole document,
// the last to finish wins, and a run that fails meanwhile takes nothing
// away.
TEST(NamedOutput, ConcurrentRunsOntoOneName) {
  ScratchDir dir;
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> texts, docs;
  for (int i = 0; i < 12; i++) {
    std::string text;
    for (int j = 0; j < 800 + 300 * i; j++) {
      text += "line " + std::to_string(j) + " of run " + std::to_string(i) +
              " \xb0\xa1\xb0\xa2\n";
    }
    texts.push_back(text);
    docs.push_back(DocumentOf(text));
  }
  std::vector<Writer> writers;
  for (size_t i = 0; i < texts.size(); i++) {
    writers.push_back(StartWriter(dir, "same.ps"));
  }
  // All are fed; each stays in its input pass until its input is closed.
  for (size_t i = 0; i < texts.size(); i++) {
    const std::string& t = texts[i];
    EXPECT_EQ(write(writers[i].in, t.data(), t.size()),
              static_cast<ssize_t>(t.size()));
  }
  WriteFile(dir.File("in.txt"), "\xb0\xa1\n");
  RunResult failed = RunIn(dir, {"-c", "nofont", "in.txt", "same.ps"});
  EXPECT_EQ(failed.status, 1);
  // The last one is closed after all the others have ended.
  for (size_t i = 0; i + 1 < writers.size(); i++) close(writers[i].in);
  for (size_t i = 0; i + 1 < writers.size(); i++) {
    EXPECT_EQ(WaitFor(writers[i].pid), 0) << i;
  }
  const std::string got = ReadFile(dir.File("same.ps"));
  bool whole = false;
  for (size_t i = 0; i + 1 < docs.size(); i++) whole = whole || got == docs[i];
  EXPECT_TRUE(whole) << got.size() << " bytes match no run's document";

  close(writers.back().in);
  EXPECT_EQ(WaitFor(writers.back().pid), 0);
  EXPECT_TRUE(ReadFile(dir.File("same.ps")) == docs.back());
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.txt", "same.ps"}));
}

// What is no regular file is written in place: a FIFO stays a FIFO and
// carries the document.
TEST(NamedOutput, FifoIsWrittenInPlace) {
  ScratchDir dir;
  const std::string text = "Hello, world.\n";
  const std::string doc = DocumentOf(text);
  WriteFile(dir.File("in.txt"), text);
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  // Held open for reading and writing here, so that the run's open does not
  // wait; room for the whole document.
  int fd = open(dir.File("fifo").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_GE(fcntl(fd, F_SETPIPE_SZ, 1 << 20), static_cast<int>(doc.size()));
  RunResult r = RunIn(dir, {"in.txt", "fifo"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string got(doc.size() + 1, '\0');
  const ssize_t n = read(fd, &got[0], got.size());
  close(fd);
  EXPECT_EQ(n, static_cast<ssize_t>(doc.size()));
  EXPECT_TRUE(got.substr(0, n > 0 ? n : 0) == doc);
  EXPECT_TRUE(S_ISFIFO(ModeOf(dir.File("fifo"))));
}

// /dev/stdout onto a regular file is the file standard output has open:
// written in place, the same file, not replaced by a new one.
TEST(NamedOutput, StandardOutputByNameIsWrittenInPlace) {
  ScratchDir dir;
  const std::string text = "Hello, world.\n";
  const std::string doc = DocumentOf(text);
  WriteFile(dir.File("in.txt"), text);
  WriteFile(dir.File("log"), kOlder);
  struct stat before, after;
  ASSERT_EQ(stat(dir.File("log").c_str(), &before), 0);
  RunSpec spec;
  spec.args = {TessarynBin(), "-d", BuildDir(), "in.txt", "/dev/stdout"};
  spec.cwd = dir.path();
  spec.env = {{"SOURCE_DATE_EPOCH", "0"}, {"TMPDIR", dir.path().c_str()}};
  spec.prepare = [] { dup2(open("log", O_WRONLY), 1); };
  RunResult r = RunProgram(spec);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(stat(dir.File("log").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(ReadFile(dir.File("log")) == doc);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.txt", "log"}));
}

}  // namespace
