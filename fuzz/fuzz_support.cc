/*
 * Supports fuzz targets that run the converter over and over in one process: scratch folders, a
 * replaceable stderr, settings and signal state put back between runs, whole-file helpers and
 * input filtering. The convert fuzzer calls ResetCore before each run, holds a KeepSignalHandlers
 * during it and collects the messages with TakeStderr after it. The real stderr and the list of
 * scratch folders are shared state, which lets Fail report to the real stream and delete the
 * folders from anywhere.
 */
#include "fuzz_support.h"

#include <dirent.h>
#include <iconv.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ps/ps.h"
#include "run/run.h"
#include "text/text.h"

namespace {

// Null until stderr is first replaced, then the stream the process started with, which Fail writes
// to.
FILE* real_stderr = nullptr;
std::vector<std::string> scratch_roots;

void RemoveScratchRoots() {
  for (const std::string& root : scratch_roots) {
    // The error code overload does not throw on a file system error, so one folder that cannot be
    // removed does not keep the others from being tried.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
}

}  // namespace

void SilenceStderr() {
  if (real_stderr != nullptr) return;
  FILE* null = fopen("/dev/null", "w");
  if (null == nullptr) Fail("cannot open /dev/null");
  // Fully buffered: the converter's progress text costs no system call.
  setvbuf(null, nullptr, _IOFBF, 1 << 16);
  real_stderr = stderr;
  stderr = null;
}

void CaptureStderr(const std::string& path) {
  // Append mode matters to TakeStderr: once the file is cut to nothing, the next write lands at
  // offset 0 instead of leaving a gap of zero bytes.
  FILE* f = fopen(path.c_str(), "a+");
  if (f == nullptr) Fail("cannot create %s", path.c_str());
  setvbuf(f, nullptr, _IONBF, 0);
  if (real_stderr == nullptr) {
    real_stderr = stderr;
  } else if (stderr != real_stderr) {
    // Only an earlier replacement is closed here, never the real stream.
    fclose(stderr);
  }
  stderr = f;
}

// Hands over what was written since the last call and empties the file, so each run's messages can
// be compared alone. Needs CaptureStderr first, as the stream must be readable.
std::string TakeStderr() {
  fflush(stderr);
  const int fd = fileno(stderr);
  std::string text;
  char buf[1 << 14];
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n < 0) Fail("cannot read back standard error");
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    at += n;
  }
  if (ftruncate(fd, 0) != 0) Fail("cannot empty the standard error file");
  return text;
}

std::string MakeScratchRoot(const char* name) {
  const char* base = getenv("TESSARYN_FUZZ_TMP");
  if (base == nullptr || *base == '\0') base = "/tmp";
  std::string templ = std::string(base) + "/tessaryn-" + name + "-XXXXXX";
  // mkdtemp overwrites the six X's in place, so it gets a writable copy ending in NUL.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) Fail("cannot create %s", templ.c_str());
  if (scratch_roots.empty()) atexit(RemoveScratchRoots);
  scratch_roots.push_back(buf.data());
  return buf.data();
}

void ResetCore() {
  ResetSettings();  // also closes the bitmap font file
}

namespace {

// The converter's signals that end a run, and SIGXFSZ, which it ignores.
const int kConverterSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,
                                 SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};

void MaskConverterSignals(int how) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kConverterSignals) sigaddset(&set, sig);
  pthread_sigmask(how, &set, nullptr);
}

}  // namespace

void BlockConverterSignals() { MaskConverterSignals(SIG_BLOCK); }

KeepSignalHandlers::KeepSignalHandlers() {
  // Blocked before the handlers are saved, so a signal arriving during the run stays pending while
  // the converter's handlers may be installed.
  MaskConverterSignals(SIG_BLOCK);
  for (int sig : kConverterSignals) sigaction(sig, nullptr, &saved_[sig]);
}

KeepSignalHandlers::~KeepSignalHandlers() {
  // Handlers go back before the signals are unblocked: a pending one then reaches the restored
  // handler.
  for (int sig : kConverterSignals) sigaction(sig, &saved_[sig], nullptr);
  MaskConverterSignals(SIG_UNBLOCK);
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  if (d == nullptr) Fail("cannot list %s", path.c_str());
  while (struct dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  // readdir promises no order; sorting lets callers compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadWholeFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) Fail("cannot read %s", path.c_str());
  std::string s;
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

void WriteWholeFile(const std::string& path, const void* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) Fail("cannot write %s", path.c_str());
  if (size > 0 && fwrite(data, 1, size, f) != size) {
    Fail("short write to %s", path.c_str());
  }
  if (fclose(f) != 0) Fail("cannot close %s", path.c_str());
}

void Fail(const char* fmt, ...) {
  FILE* out = real_stderr != nullptr ? real_stderr : stderr;
  fputs("\n*** invariant broken: ", out);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(out, fmt, ap);
  va_end(ap);
  fputs("\n", out);
  fflush(out);
  RemoveScratchRoots();  // abort runs no exit handlers
  abort();
}

namespace {

// One conversion of in by cd, or empty when it fails.
std::string Convert(iconv_t cd, const std::string& in) {
  char out[16];
  char* from = const_cast<char*>(in.data());
  char* to = out;
  size_t inleft = in.size(), outleft = sizeof out;
  // Resets the descriptor, which may hold state from an earlier failed call.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &from, &inleft, &to, &outleft) == static_cast<size_t>(-1) ||
      inleft != 0) {
    return "";
  }
  return std::string(out, to);
}

}  // namespace

// Keeps ASCII and the pairs that survive GB 18030 to UTF-8 to GB 2312 unchanged. utf8 is cleared
// first, so it must not be the same string as gb.
std::string KeepConvertible(const std::string& gb, std::string* utf8) {
  static iconv_t to_utf8 = iconv_open("UTF-8", "GB18030");
  static iconv_t to_gb = iconv_open("GB2312", "UTF-8");
  if (to_utf8 == reinterpret_cast<iconv_t>(-1) ||
      to_gb == reinterpret_cast<iconv_t>(-1)) {
    Fail("no converter between GB 2312 and UTF-8");
  }
  std::string kept;
  utf8->clear();
  for (size_t i = 0; i < gb.size(); i++) {
    const unsigned char c = gb[i];
    if (c < 0x80) {
      kept += gb[i];
      *utf8 += gb[i];
      continue;
    }
    if (i + 1 >= gb.size()) break;
    const std::string pair = gb.substr(i, 2);
    const std::string u = Convert(to_utf8, pair);
    // A rejected pair loses only its first byte: in B0 41 the B0 is dropped and 41 is then kept as
    // ASCII.
    if (c >= 0xA1 && static_cast<unsigned char>(gb[i + 1]) >= 0xA1 &&
        !u.empty() && Convert(to_gb, u) == pair) {
      kept += pair;
      *utf8 += u;
      i++;
    }
  }
  return kept;
}
