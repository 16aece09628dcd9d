// Shared by the fuzz harnesses: quiet standard error, scratch folders, the
// reset of the converter's globals between in-process runs, and the report of
// a broken invariant.
#ifndef TESSARYN_FUZZ_FUZZ_SUPPORT_H_
#define TESSARYN_FUZZ_FUZZ_SUPPORT_H_

#include <signal.h>

#include <string>
#include <vector>

// Points the converter's standard error stream at /dev/null. Only the stdio
// stream is swapped, not descriptor 2: libFuzzer took its own copy of the
// stream pointer before this runs and the sanitizers write to descriptor 2,
// so their reports stay visible.
void SilenceStderr();

// Points the converter's standard error stream at the file path instead, so
// that TakeStderr gives what each run wrote there. Unbuffered, as the C
// library starts standard error, and appending: the page numbers of the
// progress go to its descriptor straight, between the stream's messages.
void CaptureStderr(const std::string& path);

// What the converter wrote to standard error since CaptureStderr or the
// last call; the file is emptied.
std::string TakeStderr();

// A fresh folder below $TESSARYN_FUZZ_TMP (default /tmp), removed with its
// contents when the process exits normally.
std::string MakeScratchRoot(const char* name);

// Every global the converter keeps between runs, back to its initial value.
void ResetCore();

// The converter puts handlers on the signals that end a run; its SIGALRM
// handler would end the process at libFuzzer's next timer tick. Those
// signals must reach libFuzzer's handlers on the main thread alone: this
// blocks them, in LLVMFuzzerInitialize, before libFuzzer starts its threads,
// which keep the mask they start with.
void BlockConverterSignals();

// Over a run of the converter: the signals wait, and reach libFuzzer's
// handlers, put back, once this goes, so a unit that ran too long is still
// reported, at the end of its run.
class KeepSignalHandlers {
 public:
  KeepSignalHandlers();
  ~KeepSignalHandlers();
  KeepSignalHandlers(const KeepSignalHandlers&) = delete;
  KeepSignalHandlers& operator=(const KeepSignalHandlers&) = delete;

 private:
  struct sigaction saved_[NSIG];
};

// The GB 2312 text kept to what reads alike as UTF-8: bytes below 0x80, and
// the two-byte characters that convert to UTF-8 and back to the same two
// bytes; every other byte is dropped. *utf8 receives the kept text in
// UTF-8.
std::string KeepConvertible(const std::string& gb, std::string* utf8);

// Names of the entries of a folder, sorted.
std::vector<std::string> ListDir(const std::string& path);

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const void* data, size_t size);

// Reports a broken invariant on the real standard error and aborts, which
// libFuzzer records as a crash with the input that caused it.
[[noreturn]] void Fail(const char* fmt, ...)
    __attribute__((format(printf, 1, 2)));

#endif  // TESSARYN_FUZZ_FUZZ_SUPPORT_H_
