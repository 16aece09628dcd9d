// The input pass: the bytes of the intermediate file and the usage counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "run/run.h"
#include "support/streams.h"
#include "text/text.h"

namespace {

class ScanInputTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    FillCharTables();
  }
  // The intermediate bytes for input; stderr goes to err.
  std::string Scan(const std::string& input, std::string* err) {
    FILE* fin = OpenBytes(input);
    std::string out =
        CaptureOutput([fin](FILE* tempf) { ScanInput(fin, tempf); }, err);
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
    FillCharTables();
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
  for (const CCharInfo& c : cchar) ASSERT_EQ(c.psfont, -1);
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
