// Runs one command and prints its wall time in seconds, its peak resident
// memory in KiB (from the child's own rusage), its exit status and the
// processor time (user + system) in seconds of it and the children it
// waited for:
//   "<seconds> <peak KiB> <status> <processor seconds>"
// Kept to plain libc calls and linked as needed only: the child's peak
// counts the launcher's pages it had before exec, which must stay below the
// measured program's.
// Usage: tessaryn-benchrun [-i IN] [-o OUT] [-e ERR] -- PROGRAM [ARGS...]
// IN, OUT and ERR default to /dev/null.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

void Redirect(const char* name, int flags, int target) {
  int fd = open(name, flags, 0644);
  if (fd < 0) {
    fprintf(stderr, "tessaryn-benchrun: cannot open %s\n", name);
    _exit(127);
  }
  dup2(fd, target);
  close(fd);
}

double Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const char* in = "/dev/null";
  const char* out = "/dev/null";
  const char* err = "/dev/null";
  int i = 1;
  for (; i + 1 < argc && strcmp(argv[i], "--") != 0; i += 2) {
    if (strcmp(argv[i], "-i") == 0) {
      in = argv[i + 1];
    } else if (strcmp(argv[i], "-o") == 0) {
      out = argv[i + 1];
    } else if (strcmp(argv[i], "-e") == 0) {
      err = argv[i + 1];
    } else {
      break;
    }
  }
  if (i >= argc || strcmp(argv[i], "--") != 0 || i + 1 >= argc) {
    fprintf(stderr,
            "Usage: tessaryn-benchrun [-i IN] [-o OUT] [-e ERR] -- PROGRAM "
            "[ARGS...]\n");
    return 2;
  }
  char** command = argv + i + 1;

  double start = Now();
  pid_t pid = fork();
  if (pid < 0) {
    perror("tessaryn-benchrun: fork");
    return 2;
  }
  if (pid == 0) {
    Redirect(in, O_RDONLY, 0);
    Redirect(out, O_WRONLY | O_CREAT | O_TRUNC, 1);
    Redirect(err, O_WRONLY | O_CREAT | O_TRUNC, 2);
    execvp(command[0], command);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) {
    perror("tessaryn-benchrun: wait4");
    return 2;
  }
  double seconds = Now() - start;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  printf("%.4f %ld %d %.4f\n", seconds, usage.ru_maxrss, code, cpu);
  return 0;
}
