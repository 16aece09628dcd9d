// The program run: settings, the two passes over the text through the
// intermediate file, and the one way out on failure.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fonts/fonts.h"
#include "ps/ps.h"
#include "run/run.h"
#include "text/text.h"

namespace {

// The C library takes the size passed with a null buffer only as a hint and
// gives every file stream a 4 KiB buffer: the run's three streams get real
// buffers of their own. The intermediate file is written and read back
// through the same one, one stream after the other.
constexpr size_t kStreamBuffer = 1 << 18;
char in_buffer[kStreamBuffer];
char out_buffer[kStreamBuffer];
char temp_buffer[kStreamBuffer];

// The intermediate file is a full copy of the input: a signal must not leave
// it behind. The handler may only use this plain copy of its name.
char* volatile temp_path = nullptr;

void RemoveTempOnSignal(int sig) {
  char* path = temp_path;
  if (path != nullptr) unlink(path);
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallSignalHandlers() {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  for (int sig : signals) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = RemoveTempOnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

// Creates the intermediate file in $TMPDIR (default /tmp) with a fresh,
// unguessable name, and returns it open for writing.
FILE* CreateTempFile() {
  const char* dir = getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  std::string name = std::string(dir) + "/tessarynXXXXXX";
  char* path = strdup(name.c_str());
  if (path == nullptr) {
    fprintf(stderr, "Cannot create temporary file %s. Abort\n", name.c_str());
    Exit(1);
  }
  // Block the signals while the name becomes known to the handler, so that
  // no created file escapes it.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGHUP);
  sigaddset(&block, SIGPIPE);
  sigprocmask(SIG_BLOCK, &block, &old);
  int fd = mkstemp(path);
  if (fd >= 0) {
    tfilename = path;
    temp_path = path;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (fd < 0) {
    fprintf(stderr, "Cannot create temporary file %s. Abort\n", name.c_str());
    free(path);
    Exit(1);
  }
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) {
    fprintf(stderr, "Cannot create temporary file %s. Abort\n", path);
    close(fd);
    Exit(1);
  }
  setvbuf(f, temp_buffer, _IOFBF, kStreamBuffer);
  return f;
}

// Every write is checked: a full disk must not give a cut-off
// document and status 0.
[[noreturn]] void FailOutput() {
  if (ofilename.empty()) {
    fprintf(stderr, "Cannot write standard output. Abort.\n");
  } else {
    fprintf(stderr, "Cannot write output file %s. Abort.\n", ofilename.c_str());
  }
  Exit(1);
}

void CheckOutput(FILE* fout) {
  if (fflush(fout) != 0 || ferror(fout)) FailOutput();
}

void RemoveTempFile() {
  if (tfilename.empty()) return;
  char* path = temp_path;
  temp_path = nullptr;
  remove(tfilename.c_str());
  tfilename.clear();
  free(path);
}

}  // namespace

void Exit(int code) {
  RemoveTempFile();
#ifdef TESSARYN_EXIT_THROWS
  throw ExitRequest{code};
#else
  exit(code);
#endif
}

int RunTessaryn(int argc, char** argv) {
  InstallSignalHandlers();
  Init(argc, argv);

  FILE* fin = stdin;
  if (!ifilename.empty()) {
    fin = fopen(ifilename.c_str(), "r");
    if (fin == nullptr) {
      fprintf(stderr, "Cannot open input file %s. Abort.\n", ifilename.c_str());
      Exit(1);
    }
  }
  setvbuf(fin, in_buffer, _IOFBF, kStreamBuffer);
  FILE* fout = stdout;
  if (!ofilename.empty()) {
    fout = fopen(ofilename.c_str(), "w");
    if (fout == nullptr) {
      fprintf(stderr, "Cannot open output file %s. Abort.\n",
              ofilename.c_str());
      Exit(1);
    }
  }
  setvbuf(fout, out_buffer, _IOFBF, kStreamBuffer);

  StartPS(fout);

  FILE* tempf = CreateTempFile();
  ScanInput(fin, tempf);
  if (ferror(fin)) {
    if (ifilename.empty()) {
      fprintf(stderr, "Cannot read standard input. Abort.\n");
    } else {
      fprintf(stderr, "Cannot read input file %s. Abort.\n", ifilename.c_str());
    }
    Exit(1);
  }
  fclose(fin);
  fflush(stderr);
  bool temp_ok = fflush(tempf) == 0 && !ferror(tempf);
  if (fclose(tempf) != 0 || !temp_ok) {
    fprintf(stderr, "Cannot write temporary file %s. Abort.\n",
            tfilename.c_str());
    Exit(1);
  }

  GenFontDict(fout);
  fflush(stderr);
  CheckOutput(fout);

  tempf = fopen(tfilename.c_str(), "r");
  if (tempf == nullptr) {
    fprintf(stderr, "Temporary file %s lost. Abort.\n", tfilename.c_str());
    Exit(1);
  }
  setvbuf(tempf, temp_buffer, _IOFBF, kStreamBuffer);
  WriteOutput(tempf, fout);
  if (ferror(tempf)) {
    fprintf(stderr, "Cannot read temporary file %s. Abort.\n",
            tfilename.c_str());
    Exit(1);
  }
  fclose(tempf);
  CheckOutput(fout);
  if (fclose(fout) != 0) FailOutput();

  RemoveTempFile();
  return 0;
}
