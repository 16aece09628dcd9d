// The input pass: the bytes of the intermediate file and the usage counts.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/settings.h"
#include "run/run.h"
#include "support/streams.h"
#include "text/text.h"

namespace {

// The input pass character by character, as the reader gives the
// characters: what the pass must write and count, however it reads.
struct ScanResult {
  std::string out;
  std::string err;
  std::vector<int> freq;
};

ScanResult ScanByCharacter(const std::string& in, int tabwidth) {
  ScanResult r;
  std::vector<int> uses(kCharCount);
  FILE* fin = OpenBytes(in);
  testing::internal::CaptureStderr();
  for (int c; (c = GetNextChar(fin)) != -1;) {
    if (c >> 8) {
      uses[((c >> 8) - 0x21) * 94 + (c & 0xFF) - 0x21]++;
      r.out += static_cast<char>((c >> 8) | 0x80);
      r.out += static_cast<char>(c | 0x80);
    } else if ((c & 0x7F) == 9) {
      r.out += std::string(2 * static_cast<size_t>(tabwidth), ' ');
    } else if ((c & 0x7F) != 13) {
      r.out += static_cast<char>(c & 0x7F);
    }
  }
  r.err = "Scanning Input ..." + testing::internal::GetCapturedStderr() +
          " Done.\n";
  fclose(fin);
  for (int u : uses) r.freq.push_back(std::min(u, 127));
  return r;
}

// The pass as GB 2312 (-e gb2312): without -e, a text that is no GB 2312
// may get a hint first.
ScanResult ScanWhole(FILE* fin, int tabwidth) {
  ResetSettings();
  inputenc = InputEncoding::kGB2312;
  pcont.tabwidth = tabwidth;
  ScanResult r;
  r.out = CaptureOutput(
      [fin](FILE* tempf) {
        std::string failure;
        EXPECT_TRUE(ScanInput(fin, tempf, &failure)) << failure;
      },
      &r.err);
  for (const FreqInfo& f : ccfrq) r.freq.push_back(f.freq);
  return r;
}

void ExpectSame(const ScanResult& want, const ScanResult& got) {
  // The intermediate file can hold megabytes: say where it first differs.
  size_t at = 0;
  const size_t n = std::min(want.out.size(), got.out.size());
  while (at < n && want.out[at] == got.out[at]) at++;
  EXPECT_EQ(at, want.out.size()) << "first difference at byte " << at;
  EXPECT_EQ(got.out.size(), want.out.size());
  EXPECT_TRUE(got.err == want.err)
      << "stderr: " << got.err.size() << " against " << want.err.size()
      << " bytes";
  for (int i = 0; i < kCharCount; i++) {
    ASSERT_EQ(got.freq[i], want.freq[i]) << "count of index " << i;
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
// 4 KiB: wherever blocks end, one of the patterns meets their end.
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

// Runs of GB bytes of every length from 0 to 130, each after 0 to 6 plain
// bytes and before one of a few bytes that end a run, so that runs start
// and end at every place of a window, odd and even, and a lead falls on a
// window's last byte with every kind of byte after it.
std::string WindowPlaces() {
  static const char ends[] = {'a', '\n', '\xa0', '\xff', '\t', '\r', '\x89'};
  std::mt19937 rng(13);
  std::string s;
  for (size_t m = 0; m < 131 * 7 * 3; m++) {
    s += std::string(m % 7, 'x');
    s += GBRun(m % 131, rng);
    s += ends[m % sizeof ends];
  }
  return s;
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  for (size_t i = 0; i < n; i++) s += static_cast<char>(rng());
  return s + "\xfe";  // and a lone lead byte last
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

class ScanInputTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
  }
  // The intermediate bytes for input; stderr goes to err.
  std::string Scan(const std::string& input, std::string* err) {
    FILE* fin = OpenBytes(input);
    std::string out =
        CaptureOutput(
            [fin](FILE* tempf) {
              std::string failure;
              EXPECT_TRUE(ScanInput(fin, tempf, &failure)) << failure;
            },
            err);
    fclose(fin);
    return out;
  }
};

TEST_F(ScanInputTest, IntermediateBytes) {
  struct Case {
    int tabwidth;
    std::string in;
    std::string out;
  } cases[] = {
      {2, "", ""},
      {2, "AB\r\n", "AB\n"},
      {2, "\xb0\xa1\xb0\xa1", "\xb0\xa1\xb0\xa1"},
      // High-bit single bytes lose bit 7: 0x8D is a carriage return and
      // 0x89 a tab.
      {2, "\x80\x8a\xa0\xff\x8d\x89|", std::string("\x00\n \x7f    |", 9)},
      {2, "a\tb", "a    b"},
      {3, "\t\t", std::string(12, ' ')},
      {0, "a\t\x89z", "az"},
      {2, "\xb0\x41X", "\xa1\xa1X"},
      {2, "x\xb0", "x\xa1\xa1"},
  };
  for (const Case& c : cases) {
    ResetSettings();
    pcont.tabwidth = c.tabwidth;
    std::string err;
    EXPECT_EQ(Scan(c.in, &err), c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(err.rfind("Scanning Input ...", 0), 0u) << err;
    EXPECT_EQ(err.substr(err.size() - 7), " Done.\n") << err;
  }
}

TEST_F(ScanInputTest, MessagesAndCounts) {
  std::string err;
  EXPECT_EQ(Scan("", &err), "");
  EXPECT_EQ(err, "Scanning Input ... Done.\n");
  for (const FreqInfo& f : ccfrq) ASSERT_EQ(f.freq, 0);

  Scan("\xb0\xa1 \xb0\xa1\xa1\xa1\n\xb0\x41\xfe\xfe\xb0", &err);
  EXPECT_EQ(err,
            "Scanning Input ...Invalid GB code 0xb041 ignored.\n"
            "Invalid GB code 0xb0ffff ignored.\n Done.\n");
  EXPECT_EQ(ccfrq[1410].freq, 2);  // 0xB0 0xA1
  EXPECT_EQ(ccfrq[0].freq, 3);     // one ideographic space, two invalid pairs
  EXPECT_EQ(ccfrq[8835].freq, 1);  // 0xFE 0xFE
  int total = 0;
  for (const FreqInfo& f : ccfrq) total += f.freq;
  EXPECT_EQ(total, 6);
  for (int i = 0; i < kCharCount; i++) ASSERT_EQ(ccfrq[i].index, i);
  // A GB 2312 text leaves the companion part of the tables alone.
  ASSERT_EQ(glyphcount, kCharCount);
  for (int i = 0; i < glyphcount; i++) ASSERT_EQ(cchar[i].psfont, -1);
}

TEST_F(ScanInputTest, CountStopsAt127) {
  std::string in;
  for (int i = 0; i < 126; i++) in += "\xa1\xa2";
  for (int i = 0; i < 127; i++) in += "\xa1\xa3";
  for (int i = 0; i < 128; i++) in += "\xa1\xa4";
  for (int i = 0; i < 300; i++) in += "\xa1\xa5";
  std::string err;
  EXPECT_EQ(Scan(in, &err), in);
  EXPECT_EQ(ccfrq[1].freq, 126);
  EXPECT_EQ(ccfrq[2].freq, 127);
  EXPECT_EQ(ccfrq[3].freq, 127);
  EXPECT_EQ(ccfrq[4].freq, 127);
}

// A text of some megabytes, read and written in blocks: characters that
// straddle the ends of blocks, TABs that fill past them and a lone lead
// byte at the very end come out as from a text of a few bytes.
TEST_F(ScanInputTest, LongText) {
  pcont.tabwidth = 3;
  std::string in = "x", out = "x";
  for (int i = 0; out.size() < (3u << 20); i++) {
    in += "\xb0\xa1";
    out += "\xb0\xa1";
    if (i % 1000 == 999) {
      in += "\t\r";
      out += std::string(6, ' ');
    }
  }
  in += "\xb0";
  out += "\xa1\xa1";
  std::string err;
  EXPECT_EQ(Scan(in, &err), out);
  EXPECT_EQ(err,
            "Scanning Input ...Invalid GB code 0xb0ffff ignored.\n Done.\n");
  EXPECT_EQ(ccfrq[1410].freq, 127);
  EXPECT_EQ(ccfrq[0].freq, 1);
}

// Texts whose characters, invalid codes, TABs and ends fall wherever the
// pass might cut the text into blocks.
TEST_F(ScanInputTest, SameAsCharacterByCharacter) {
  struct Case {
    const char* name;
    int tabwidth;
    std::string in;
  } cases[] = {
      {"lone lead byte", 2, "\xb0"},
      {"mixed text", 2, MixedText(3u << 20, 1)},
      {"mixed text, no TAB steps", 0, MixedText(1u << 20, 2)},
      {"mixed text, wide TABs", 40, MixedText(1u << 20, 3)},
      {"widest TABs", 32767, std::string("a\t\xb0\xa1\t\t\xb0") + "\xa1\r"},
      // More than the decoded bytes kept at a time: written out between.
      {"many widest TABs", 32767, std::string(40, '\t') + "x\xb0\xa1\t\xb0"},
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
      {"block boundaries", 2, Boundaries()},
      {"invalid pairs only", 2, [] {
         std::string s;
         for (int i = 0; i < 300000; i++) s += "\xb0" "A";
         return s;
       }()},
      {"random bytes", 2, RandomBytes(2u << 20, 5)},
      {"runs at every place in a window", 2, WindowPlaces()},
  };
  // By the scalar decoder alone and with the window kernel, its windows
  // classified either way.
  for (const ScanKernel kernel :
       {ScanKernel::kOff, ScanKernel::kScalar, ScanKernel::kVector}) {
    UseScanKernel(kernel);
    SCOPED_TRACE(kernel == ScanKernel::kOff      ? "kernel off"
                 : kernel == ScanKernel::kScalar ? "windows by the scalar twin"
                                                 : "windows by SSE2");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      FILE* fin = OpenBytes(c.in);
      const ScanResult got = ScanWhole(fin, c.tabwidth);
      EXPECT_TRUE(feof(fin));
      EXPECT_FALSE(ferror(fin));
      fclose(fin);
      ExpectSame(ScanByCharacter(c.in, c.tabwidth), got);
    }
  }
}

// A read error ends the text like its end: nothing after it is read.
TEST_F(ScanInputTest, StopsAtShortRead) {
  // The text up to the cut ends in a lone lead byte: its message closes it.
  const size_t at = 700001;
  std::string text = MixedText(1u << 20, 9);
  text[at - 2] = '\n';
  text[at - 1] = '\xb0';
  const ScanResult want = ScanByCharacter(text.substr(0, at), 2);
  for (bool fail : {true, false}) {
    SCOPED_TRACE(fail ? "read error" : "early end");
    Cut cut{text, at, 0, fail, false};
    FILE* fin = fopencookie(&cut, "r", {CutRead, nullptr, nullptr, nullptr});
    ASSERT_NE(fin, nullptr);
    const ScanResult got = ScanWhole(fin, 2);
    EXPECT_EQ(ferror(fin) != 0, fail);
    EXPECT_TRUE(cut.stopped);
    EXPECT_EQ(cut.pos, at);
    fclose(fin);
    ExpectSame(want, got);
    EXPECT_NE(got.err.find("ffff ignored.\n Done.\n"), std::string::npos);
  }
}

// An intermediate file that takes no bytes stops the pass: the message
// comes back for the caller, after the messages of the text read so far,
// and the pass does not say it is done.
TEST_F(ScanInputTest, FailedWriteStopsThePass) {
  tfilename = "/tmp/tessarynXXXXXX";
  FILE* fin = OpenBytes("ab\xb0\n");
  FILE* tempf = fopen("/dev/null", "r");
  ASSERT_NE(tempf, nullptr);
  std::string failure;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ScanInput(fin, tempf, &failure));
  const std::string err = testing::internal::GetCapturedStderr();
  fclose(tempf);
  fclose(fin);
  EXPECT_EQ(failure,
            "Cannot write temporary file /tmp/tessarynXXXXXX. Abort.\n");
  char message[kInvalidGBCodeMax + 1];
  const size_t n = FormatInvalidGBCode(message, 0xb0, '\n');
  EXPECT_EQ(err, "Scanning Input ..." + std::string(message, n));
}

TEST(FillCharTables, InitialFill) {
  for (int i = 0; i < kCharCount; i++) {
    cchar[i] = CCharInfo{7, 9};
    ccfrq[i] = FreqInfo{0, 5};
  }
  FillCharTables();
  for (int i = 0; i < kCharCount; i++) {
    ASSERT_EQ(cchar[i].psfont, -1);
    ASSERT_EQ(cchar[i].code, 0);
    ASSERT_EQ(ccfrq[i].index, i);
    ASSERT_EQ(ccfrq[i].freq, 0);
  }
}

}  // namespace
