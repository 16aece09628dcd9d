// The program run: the two passes over the text through the intermediate
// file, and the one way out. The parts below return their failures with
// the message; only this file prints it and ends the process.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fonts/fonts.h"
#include "ps/ps.h"
#include "run/run.h"
#include "text/text.h"

namespace {

// The C library takes the size passed with a null buffer only as a hint and
// gives every file stream a 4 KiB buffer: the run's three streams get real
// buffers of their own. The intermediate file is written and read back
// through the same stream. The output's is smaller: the PostScript pages
// go out by write, so it takes the prologue and the font section, or the
// PDF's pieces, for which writes of 64 KiB cost no more than larger ones,
// and a short run touches less memory.
constexpr size_t kStreamBuffer = 1 << 18;
constexpr size_t kOutputBuffer = 1 << 16;
char in_buffer[kStreamBuffer];
char out_buffer[kOutputBuffer];
char temp_buffer[kStreamBuffer];

}  // namespace

// Signals that end the run. Their handler removes the file that would
// otherwise hold a document cut short. SIGXFSZ is not among them: it is
// ignored, so that a file-size limit is a write error like a full disk.
const int kEndSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,
                           SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU};

void BlockEndSignals(sigset_t* old) {
  sigset_t block;
  sigemptyset(&block);
  for (int sig : kEndSignals) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, old);
}

namespace {

void RemoveOutputOnSignal(int sig) {
  FlushProgress();
  RemoveOutputFile();
  signal(sig, SIG_DFL);
  raise(sig);
}

// A signal the caller ignores (nohup, a shell's trap '' PIPE) stays ignored.
void InstallSignalHandlers() {
  for (int sig : kEndSignals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = RemoveOutputOnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
}

// A closed standard descriptor would be taken by the next file opened (the
// intermediate file on 2 gets the progress lines). /dev/null in the other
// direction keeps it failing as a closed one does.
void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

// Creates the intermediate file in $TMPDIR (default /tmp) and removes its
// name at once: written and read back through the one descriptor, it goes
// with the process however the process ends. Messages still name it. The
// signals wait while the name exists.
FILE* CreateTempFile() {
  const char* dir = getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  std::string name = std::string(dir) + "/tessarynXXXXXX";
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  sigset_t old;
  BlockEndSignals(&old);
  int fd = mkstemp(path.data());
  if (fd >= 0) unlink(path.data());
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (fd < 0) {
    fprintf(stderr, "Cannot create temporary file %s. Abort\n", name.c_str());
    Exit(1);
  }
  tfilename = path.data();
  FILE* f = fdopen(fd, "w+");
  if (f == nullptr) {
    fprintf(stderr, "Cannot create temporary file %s. Abort\n",
            tfilename.c_str());
    close(fd);
    Exit(1);
  }
  setvbuf(f, temp_buffer, _IOFBF, kStreamBuffer);
  AllocateAhead(fd);
  return f;
}

// Set once the page numbers have begun: a message then starts a line of
// its own.
bool in_pages = false;

void StartMessageLine() {
  FlushProgress();
  if (in_pages) fputc('\n', stderr);
  in_pages = false;
}

// Every write is checked: a full disk must not give a cut-off
// document and status 0.
[[noreturn]] void FailOutput() {
  StartMessageLine();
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

// The message a lower level gave back, and the end of the run.
[[noreturn]] void Fail(const std::string& err) {
  StartMessageLine();
  fputs(err.c_str(), stderr);
  Exit(1);
}

int Run(int argc, char** argv) {
  OpenStandardDescriptors();
  in_pages = false;
  InstallSignalHandlers();
  const int code = Init(argc, argv);
  if (code != kGoOn) Exit(code);

  FILE* fin = stdin;
  if (!ifilename.empty()) {
    fin = fopen(ifilename.c_str(), "r");
    if (fin == nullptr) {
      fprintf(stderr, "Cannot open input file %s. Abort.\n", ifilename.c_str());
      Exit(1);
    }
  }
  setvbuf(fin, in_buffer, _IOFBF, kStreamBuffer);
  if (ofilename.empty()) RefuseSameStandardOutput(fin);
  FILE* fout = ofilename.empty() ? stdout : OpenOutput(fin);
  setvbuf(fout, out_buffer, _IOFBF, kOutputBuffer);

  std::string err;
  if (!StartPS(fout, &err)) Fail(err);
  // An output that cannot be written fails here, before the input pass
  // reads an endless input into the temporary folder.
  CheckOutput(fout);

  FILE* tempf = CreateTempFile();
  companion_has = CompanionHas;  // the input pass asks the font files
  if (!ScanInput(fin, tempf, &err)) Fail(err);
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
  if (fflush(tempf) != 0 || ferror(tempf)) {
    fprintf(stderr, "Cannot write temporary file %s. Abort.\n",
            tfilename.c_str());
    Exit(1);
  }

  if (!GenFontDict(fout, &err)) Fail(err);
  fflush(stderr);
  CheckOutput(fout);

  if (fseeko(tempf, 0, SEEK_SET) != 0) {
    fprintf(stderr, "Temporary file %s lost. Abort.\n", tfilename.c_str());
    Exit(1);
  }
  in_pages = true;
  if (!WriteOutput(tempf, fout)) FailOutput();
  if (ferror(tempf)) {
    StartMessageLine();
    fprintf(stderr, "Cannot read temporary file %s. Abort.\n",
            tfilename.c_str());
    Exit(1);
  }
  ReleaseAhead(fileno(tempf));
  fclose(tempf);
  CheckOutput(fout);
  // The document is whole: it takes the output's name, and stays whatever
  // comes now.
  if (fout == stdout ? fclose(fout) != 0 : !CommitOutput(fout)) FailOutput();
  fprintf(stderr, "\n=> Total %d Pages.\n", tcont.pspage);
  return 0;
}

}  // namespace

void Exit(int code) {
  // A failed run leaves no document that a script could take for whole.
  if (code != 0) RemoveOutputFile();
#ifdef TESSARYN_EXIT_THROWS
  throw ExitRequest{code};
#else
  exit(code);
#endif
}

int RunTessaryn(int argc, char** argv) {
  // The page pass's buffers grow with the longest line; a failed growth
  // comes here as from new.
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    StartMessageLine();
    fprintf(stderr, "Out of memory. Abort.\n");
    Exit(1);
  }
}
