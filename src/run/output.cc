// The named output: a regular file (or a name not yet taken) is written to
// a new file in its folder and put in its place only once the document is
// whole, so that a failed, killed or concurrent run never leaves a document
// cut short under the name. Anything else is written in place.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run/run.h"
#include "text/text.h"

namespace {

// The file a failure or a signal removes, by name and identity: the named
// new file, or an output truncated in place. The handler may only use these
// plain copies; a longer name is never removed.
char out_name[PATH_MAX];
dev_t out_dev;
ino_t out_ino;
volatile sig_atomic_t have_out = 0;

// Where the document goes once whole: the file the output name leads to,
// and the new file's descriptor (unnamed: no name in the folder yet).
std::string target;
std::string new_name;  // the named new file, where none could be unnamed
int new_fd = -1;
bool unnamed = false;
bool replacing = false;

// Records name as the file to remove; the signals wait meanwhile.
void RemoveOnFailure(const std::string& name, int fd) {
  struct stat st;
  if (name.size() >= sizeof out_name || fstat(fd, &st) != 0) return;
  sigset_t old;
  BlockEndSignals(&old);
  memcpy(out_name, name.c_str(), name.size() + 1);
  out_dev = st.st_dev;
  out_ino = st.st_ino;
  have_out = 1;
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

std::string FolderOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

// Whether name lies in /proc, where /dev/stdout and /dev/fd/N lead: a file
// the process already has open, which is written in place.
bool InProc(const std::string& name) {
  char* real = realpath(FolderOf(name).c_str(), nullptr);
  const bool in = real != nullptr && strncmp(real, "/proc/", 6) == 0;
  free(real);
  return in;
}

// The name a chain of symbolic links ends at, the last of which may not
// exist yet: the link stays, the file it names is replaced. *open_file is
// set when the chain passes through /proc.
std::string FollowLinks(std::string name, bool* open_file) {
  *open_file = false;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (InProc(name)) {
      *open_file = true;
      break;
    }
    if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::vector<char> buf(static_cast<size_t>(st.st_size) + PATH_MAX);
    const ssize_t n = readlink(name.c_str(), buf.data(), buf.size() - 1);
    if (n <= 0) break;
    std::string link(buf.data(), static_cast<size_t>(n));
    const size_t slash = name.rfind('/');
    if (link[0] != '/' && slash != std::string::npos) {
      link = name.substr(0, slash + 1) + link;
    }
    name = link;
  }
  return name;
}

std::string ProcName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A new file in folder with the permission bits mode, or -1. Unnamed where
// the file system can (even SIGKILL then leaves nothing), and where a name
// can be given to it later through /proc.
int CreateNewFile(const std::string& folder, mode_t mode) {
  int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0 && access(ProcName(fd).c_str(), F_OK) == 0 &&
      fchmod(fd, mode) == 0) {
    unnamed = true;
    return fd;
  }
  if (fd >= 0) close(fd);
  std::string name = folder + "/.tessarynXXXXXX";
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  sigset_t old;
  BlockEndSignals(&old);
  fd = mkstemp(path.data());
  if (fd >= 0) RemoveOnFailure(path.data(), fd);
  new_name = path.data();
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (fd >= 0 && fchmod(fd, mode) != 0) {
    RemoveOutputFile();
    close(fd);
    fd = -1;
  }
  unnamed = false;
  return fd;
}

[[noreturn]] void CannotOpen(int fd) {
  fprintf(stderr, "Cannot open output file %s. Abort.\n", ofilename.c_str());
  if (fd >= 0) close(fd);
  Exit(1);
}

FILE* Stream(int fd) {
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) CannotOpen(fd);
  return f;
}

// Writing in place: a regular file is truncated, and from then on a failure
// or a signal removes it. An empty file is not truncated: the file system
// would take that for a file rewritten in place and write the whole
// document out at close.
FILE* InPlace(int fd) {
  if (fd < 0) fd = open(ofilename.c_str(), O_WRONLY | O_CREAT, 0666);
  if (fd < 0) CannotOpen(fd);
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    sigset_t old;
    BlockEndSignals(&old);
    const bool ok = st.st_size == 0 || ftruncate(fd, 0) == 0;
    if (ok) RemoveOnFailure(target, fd);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (!ok) CannotOpen(fd);
  }
  return Stream(fd);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameFile(const std::string& path, const struct stat& out) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && SameFile(st, out);
}

// Which file the run reads is the regular file out: writing would spoil it
// before, or while, it is read. A PDF run reads no prologue.
enum class Same { kNone, kInput, kPrologue, kFont };

Same SameAsOutput(const struct stat& out, FILE* fin) {
  struct stat in;
  if (fstat(fileno(fin), &in) == 0 && SameFile(in, out)) return Same::kInput;
  // A PDF is made without the prologue.
  if (outformat == OutputFormat::kPostScript && SameFile(ResolveFileName(pfilename), out)) {
    return Same::kPrologue;
  }
  if (SameFile(ResolveFileName(cfont[0].fontname), out)) return Same::kFont;
  return Same::kNone;
}

const char* SameMessage(Same same) {
  switch (same) {
    case Same::kInput:
      return "Input and output are the same file %s. Abort.\n";
    case Same::kPrologue:
      return "Prologue and output are the same file %s. Abort.\n";
    case Same::kFont:
      return "Font file and output are the same file %s. Abort.\n";
    case Same::kNone:
      break;
  }
  return nullptr;
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

void RemoveOutputFile() {
  if (!have_out) return;
  have_out = 0;
  struct stat st;
  if (lstat(out_name, &st) == 0 && st.st_dev == out_dev &&
      st.st_ino == out_ino) {
    unlink(out_name);
  }
}

void RefuseSameStandardOutput(FILE* fin) {
  struct stat out;
  if (fstat(1, &out) != 0 || !S_ISREG(out.st_mode)) return;
  const Same same = SameAsOutput(out, fin);
  if (same == Same::kNone) return;
  if (same == Same::kInput && ifilename.empty()) {
    fputs("Standard input and standard output are the same file. Abort.\n",
          stderr);
  } else {
    const std::string name =
        same == Same::kInput      ? ifilename
        : same == Same::kPrologue ? ResolveFileName(pfilename)
                                  : ResolveFileName(cfont[0].fontname);
    fprintf(stderr, SameMessage(same), name.c_str());
  }
  Exit(1);
}

FILE* OpenOutput(FILE* fin) {
  have_out = 0;
  replacing = false;
  unnamed = false;
  new_name.clear();
  int fd = open(ofilename.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) CannotOpen(-1);
  struct stat out;
  mode_t mode = NewFileMode();
  if (fd >= 0) {
    // A device, a FIFO or /dev/stdout: written in place, never emptied.
    if (fstat(fd, &out) != 0 || !S_ISREG(out.st_mode)) return Stream(fd);
    const Same same = SameAsOutput(out, fin);
    if (same != Same::kNone) {
      fprintf(stderr, SameMessage(same), ofilename.c_str());
      close(fd);
      Exit(1);
    }
    mode = out.st_mode & 0777;
  }
  bool open_file = false;
  target = FollowLinks(ofilename, &open_file);
  new_fd = open_file ? -1 : CreateNewFile(FolderOf(target), mode);
  // A file already open (/dev/stdout), or a folder that takes no new file:
  // in place, as the only way left.
  if (new_fd < 0) return InPlace(fd);
  if (fd >= 0) close(fd);
  replacing = true;
  AllocateAhead(new_fd);
  return Stream(new_fd);
}

bool CommitOutput(FILE* fout) {
  if (!replacing) return fclose(fout) == 0;
  if (fflush(fout) != 0 || ferror(fout)) return false;
  ReleaseAhead(new_fd);
  std::string name;
  if (unnamed) {
    // The whole document gets a fresh name beside its target first; a
    // signal from here on removes it.
    const std::string base =
        FolderOf(target) + "/.tessaryn" + std::to_string(getpid()) + "-";
    bool linked = false;
    for (int n = 0; n < 1000 && !linked; n++) {
      name = base + std::to_string(n);
      sigset_t old;
      BlockEndSignals(&old);
      linked = linkat(AT_FDCWD, ProcName(new_fd).c_str(), AT_FDCWD,
                      name.c_str(), AT_SYMLINK_FOLLOW) == 0;
      if (linked) RemoveOnFailure(name, new_fd);
      sigprocmask(SIG_SETMASK, &old, nullptr);
      if (!linked && errno != EEXIST) break;
    }
    if (!linked) return false;
  } else {
    name = new_name;
  }
  if (fclose(fout) != 0) return false;
  sigset_t old;
  BlockEndSignals(&old);
  const bool done = rename(name.c_str(), target.c_str()) == 0;
  if (done) have_out = 0;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return done;
}
