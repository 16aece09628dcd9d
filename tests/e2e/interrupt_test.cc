// Runs that cannot finish: a full disk, a closed pipe, a signal. Each must
// fail visibly and leave no intermediate file behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/runner.h"

namespace {

TEST(FailedRun, FullDiskIsAFailure) {
  ScratchDir dir;
  WriteFile(dir.File("in.txt"), std::string(200000, 'x') + "\n");
  RunResult r = RunTessarynIn({dir.File("in.txt"), "/dev/full"}, "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Cannot write output file /dev/full. Abort.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dir.List(), std::vector<std::string>{"in.txt"});
}

// Starts the converter with its standard input and output on pipes.
struct Child {
  pid_t pid;
  int in;   // write end of its standard input
  int out;  // read end of its standard output
};

Child StartConverter(const std::string& tmpdir) {
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(in[1]);
    close(out[0]);
    setenv("TMPDIR", tmpdir.c_str(), 1);
    unsetenv("TESSARYN");
    signal(SIGPIPE, SIG_DFL);
    std::string bin = TessarynBin();
    if (chdir(BuildDir().c_str()) != 0) _exit(126);
    execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  return Child{pid, in[1], out[0]};
}

int WaitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(FailedRun, SignalsRemoveTheIntermediateFile) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    ScratchDir dir;
    Child c = StartConverter(dir.path());
    std::string chunk(4096, 'y');
    // Feed until the intermediate file exists, then interrupt the run while
    // it is still reading.
    for (int i = 0; i < 2000 && dir.List().empty(); i++) {
      ASSERT_EQ(write(c.in, chunk.data(), chunk.size()),
                static_cast<ssize_t>(chunk.size()));
      usleep(1000);
    }
    ASSERT_EQ(dir.List().size(), 1u);
    kill(c.pid, sig);
    EXPECT_EQ(WaitStatus(c.pid), 128 + sig) << sig;
    close(c.in);
    close(c.out);
    EXPECT_TRUE(dir.List().empty()) << sig;
  }
}

TEST(FailedRun, ClosedPipeEndsQuietly) {
  ScratchDir dir;
  signal(SIGPIPE, SIG_IGN);  // should the child die before reading it all
  Child c = StartConverter(dir.path());
  close(c.out);
  std::string text;
  for (int i = 0; i < 20000; i++) text += "some words on a line\n";
  ASSERT_EQ(write(c.in, text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
  close(c.in);
  EXPECT_NE(WaitStatus(c.pid), 0);
  EXPECT_TRUE(dir.List().empty());
}

}  // namespace
