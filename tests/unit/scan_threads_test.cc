// The input pass on worker threads against the pass on the calling thread
// alone: texts whose characters, invalid codes, TABs and ends fall on the
// places where the text is cut into chunks.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "run/run.h"
#include "support/streams.h"
#include "text/text.h"

namespace {

struct ScanResult {
  std::string out;
  std::string err;
  std::vector<int> freq;
};

class ScanInputThreadsTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    FillCharTables();
    scan_on_threads = true;
  }
  void TearDown() override { scan_on_threads = true; }

  static ScanResult Run(FILE* fin, bool threads, int tabwidth) {
    ResetSettings();
    FillCharTables();
    pcont.tabwidth = tabwidth;
    scan_on_threads = threads;
    ScanResult r;
    r.out = CaptureOutput([fin](FILE* tempf) { ScanInput(fin, tempf); },
                          &r.err);
    for (const FreqInfo& f : ccfrq) r.freq.push_back(f.freq);
    return r;
  }
  static ScanResult Scan(const std::string& in, bool threads, int tabwidth) {
    FILE* fin = OpenBytes(in);
    ScanResult r = Run(fin, threads, tabwidth);
    EXPECT_TRUE(feof(fin));
    EXPECT_FALSE(ferror(fin));
    fclose(fin);
    return r;
  }
};

void ExpectSame(const ScanResult& serial, const ScanResult& threads) {
  // The intermediate file can hold megabytes: say where it first differs.
  size_t at = 0;
  const size_t n = std::min(serial.out.size(), threads.out.size());
  while (at < n && serial.out[at] == threads.out[at]) at++;
  EXPECT_EQ(at, serial.out.size()) << "first difference at byte " << at;
  EXPECT_EQ(threads.out.size(), serial.out.size());
  EXPECT_TRUE(threads.err == serial.err)
      << "stderr: " << threads.err.size() << " against " << serial.err.size()
      << " bytes";
  for (int i = 0; i < kCharCount; i++) {
    ASSERT_EQ(threads.freq[i], serial.freq[i]) << "count of index " << i;
  }
}

std::string GB(unsigned row, unsigned cell) {
  return {static_cast<char>(0xA0 + row), static_cast<char>(0xA0 + cell)};
}

// Chinese text with ASCII words, line ends (some CR LF), TABs, an invalid
// pair now and then and high-bit single bytes. Characters are drawn with a
// skewed weight: many counts end below 127, many at it.
std::string MixedText(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    const unsigned k = rng() % 100;
    if (k < 70) {
      const double u = std::uniform_real_distribution<double>(0, 1)(rng);
      const unsigned index = static_cast<unsigned>(u * u * u * kCharCount);
      s += GB(index / 94 + 1, index % 94 + 1);
    } else if (k < 80) {
      s += "word";
    } else if (k < 85) {
      s += ' ';
    } else if (k < 89) {
      s += "\n";
    } else if (k < 91) {
      s += "\r\n";
    } else if (k < 93) {
      s += '\t';
    } else if (k < 94) {
      s += "\xb0" "A";  // invalid pair: the letter is lost
    } else if (k < 95) {
      s += static_cast<char>(0x80 + rng() % 0x21);  // 0x80..0xA0
    } else {
      s += GB(1, 3);  // ideographic full stop
    }
  }
  return s;
}

// GB bytes only, a run of n from a set of characters.
std::string GBRun(size_t n, std::mt19937& rng) {
  std::string s;
  while (s.size() < n) s += static_cast<char>(0xB0 + rng() % 8);
  return s;
}

// Runs of GB bytes of odd and even lengths around and above powers of two,
// with single bytes between them.
std::string LongRuns() {
  std::mt19937 rng(7);
  std::string s;
  const size_t lengths[] = {65535, 1, 65536, 65537, 2, 131071, 3,
                            262144, 262145, 200001, 4, 131074};
  const char seps[] = {'\n', 'a', '\xff', '\t', '\r', ' ', '\xa0', '\x8a',
                       'b', '\n', '\x89', 'z'};
  for (size_t i = 0; i < sizeof lengths / sizeof lengths[0]; i++) {
    s += GBRun(lengths[i], rng);
    s += seps[i];
  }
  s += GBRun(300001, rng);  // ends in a lone lead byte
  return s;
}

// GB bytes, with a short pattern just before or across every multiple of
// 4 KiB: wherever chunks end, one of the patterns meets their end.
std::string Boundaries() {
  static const char* const patterns[] = {
      "\xb0" "A",          // invalid pair across the boundary
      "\xb0\xff",          // invalid pair, 0xFF is no trail byte
      "A\xb0\xa1",         // a pair right after a single byte
      "\n\xb0",            // a lead byte first after the boundary
      "\xb0\n",            // the line end is eaten
      "\r\t",              // nothing, then a TAB
      "\xb0\r",            // the CR is eaten
      "\x89\x8d",          // TAB and CR with bit 7 set
      "\xb0\xa1\xb0",      // a lone lead byte inside the run
      "\xa0",              // no trail byte, a single byte
  };
  const size_t np = sizeof patterns / sizeof patterns[0];
  std::mt19937 rng(11);
  std::string s;
  for (size_t m = 1; m <= 200; m++) {
    const std::string p = patterns[m % np];
    const size_t shift = m % 3;  // the pattern ends 0, 1 or 2 bytes past
    const size_t at = m * 4096 + shift - p.size();
    s += GBRun(at - s.size(), rng);
    s += p;
  }
  s += GBRun(1001, rng);
  return s;
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  for (size_t i = 0; i < n; i++) s += static_cast<char>(rng());
  return s + "\xfe";  // and a lone lead byte last
}

TEST_F(ScanInputThreadsTest, SameAsOnCallingThread) {
  struct Case {
    const char* name;
    int tabwidth;
    std::string in;
  } cases[] = {
      {"empty", 2, ""},
      {"lone lead byte", 2, "\xb0"},
      {"mixed text", 2, MixedText(3u << 20, 1)},
      {"mixed text, no TAB steps", 0, MixedText(1u << 20, 2)},
      {"mixed text, wide TABs (small chunks)", 40, MixedText(1u << 20, 3)},
      {"TABs and CRs", 3,
       [] {
         std::string s;
         for (int i = 0; i < 200000; i++) {
           s += (i % 3 == 0) ? "\t" : (i % 3 == 1) ? "\r\x89" : "\xb0\xa1\x8d";
         }
         return s;
       }()},
      {"long GB runs", 2, LongRuns()},
      {"GB only, even", 2, std::string(400000, '\xc1')},
      {"GB only, odd", 2, std::string(400001, '\xc1')},
      {"chunk boundaries", 2, Boundaries()},
      {"random bytes", 2, RandomBytes(2u << 20, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScanResult serial = Scan(c.in, false, c.tabwidth);
    const ScanResult threads = Scan(c.in, true, c.tabwidth);
    ExpectSame(serial, threads);
  }
}

// A stream that fails or ends early after `at` bytes of its text, though
// more would follow: both ways stop reading there.
struct Cut {
  std::string text;
  size_t at;
  size_t pos;
  bool fail;
  bool stopped;  // the short read has been given
};

ssize_t CutRead(void* cookie, char* buf, size_t size) {
  Cut& c = *static_cast<Cut*>(cookie);
  if (c.pos == c.at && !c.stopped) {
    c.stopped = true;
    if (c.fail) return -1;
    return 0;
  }
  size_t n = std::min(size, c.text.size() - c.pos);
  if (c.pos < c.at) n = std::min(n, c.at - c.pos);
  memcpy(buf, c.text.data() + c.pos, n);
  c.pos += n;
  return static_cast<ssize_t>(n);
}

TEST_F(ScanInputThreadsTest, StopsAtShortRead) {
  // The text up to the cut ends in a lone lead byte: its message closes it.
  const size_t at = 700001;
  std::string text = MixedText(1u << 20, 9);
  text[at - 2] = '\n';
  text[at - 1] = '\xb0';
  for (bool fail : {true, false}) {
    SCOPED_TRACE(fail ? "read error" : "early end");
    ScanResult r[2];
    size_t pos[2];
    for (int threads = 0; threads < 2; threads++) {
      Cut cut{text, at, 0, fail, false};
      FILE* fin = fopencookie(&cut, "r", {CutRead, nullptr, nullptr, nullptr});
      ASSERT_NE(fin, nullptr);
      r[threads] = Run(fin, threads == 1, 2);
      EXPECT_EQ(ferror(fin) != 0, fail);
      EXPECT_TRUE(cut.stopped);
      pos[threads] = cut.pos;
      fclose(fin);
    }
    ExpectSame(r[0], r[1]);
    EXPECT_EQ(pos[0], at);
    EXPECT_EQ(pos[1], at);
    EXPECT_NE(r[1].err.find("ffff ignored.\n Done.\n"), std::string::npos)
        << r[1].err.substr(r[1].err.size() - 60);
  }
}

}  // namespace
