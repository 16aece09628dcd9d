// The character reader on byte sequences, and the two character classes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/settings.h"
#include "run/run.h"
#include "support/streams.h"
#include "text/text.h"

namespace {

// Feeds byte strings through GetNextChar and compares both the values and the exact stderr text,
// then checks isASCBRK and isGBSYM over whole ranges of codes, so that a wrong extra member shows
// up as well as a missing one.
class GetNextCharTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
  }
};

// Every value up to the end, and one more call past it.
std::vector<int> ReadAll(const std::string& bytes, std::string* err) {
  FILE* f = OpenBytes(bytes);
  testing::internal::CaptureStderr();
  std::vector<int> values;
  // c must be an int: the single byte 0xFF comes back as 255 and must not be taken for the -1 of
  // the end.
  for (int c; (c = GetNextChar(f)) != -1;) values.push_back(c);
  // The loop drops the -1 that ended it, so the -1 closing each expected list comes from this
  // call: the end must be reported again.
  values.push_back(GetNextChar(f));
  *err = testing::internal::GetCapturedStderr();
  fclose(f);
  return values;
}

TEST_F(GetNextCharTest, ByteSequences) {
  const std::string kNone;
  // A valid pair loses bit 7 of both bytes: 0xB0 0xA1 gives 0x3021. An invalid one gives 0x2121
  // and a message, where ffff stands for the end of input.
  struct Case {
    std::string bytes;
    std::vector<int> values;  // ends with the -1 of the end
    std::string err;
  } cases[] = {
      {"", {-1}, kNone},
      {"\x41\x0a\x80\xa0\xff", {0x41, 0x0A, 0x80, 0xA0, 0xFF, -1}, kNone},
      {std::string("\x00\x7f", 2), {0x00, 0x7F, -1}, kNone},
      {"\xa1\xa1\xfe\xfe\xb0\xa1", {0x2121, 0x7E7E, 0x3021, -1}, kNone},
      // A lone lead byte takes the byte after it along.
      {"\xb0\x41Z", {0x2121, 'Z', -1}, "Invalid GB code 0xb041 ignored.\n"},
      {"a\xb0\x0a" "b", {'a', 0x2121, 'b', -1},
       "Invalid GB code 0xb0 a ignored.\n"},
      {"\xb0\xff\xb0\xa0", {0x2121, 0x2121, -1},
       "Invalid GB code 0xb0ff ignored.\nInvalid GB code 0xb0a0 ignored.\n"},
      {"\xfe\xa1\xa1", {0x7E21, 0x2121, -1},
       "Invalid GB code 0xa1ffff ignored.\n"},
      {"\xb0", {0x2121, -1}, "Invalid GB code 0xb0ffff ignored.\n"},
  };
  for (const Case& c : cases) {
    std::string err;
    // ReadAll fills err here, so this check must come before the one on the messages.
    EXPECT_EQ(ReadAll(c.bytes, &err), c.values)
        << testing::PrintToString(c.bytes);
    EXPECT_EQ(err, c.err) << testing::PrintToString(c.bytes);
  }
}

TEST_F(GetNextCharTest, ReadErrorEndsTheStream) {
  FILE* f = fopen(".", "r");  // a directory opens, but every read fails
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(GetNextChar(f), -1);
  // The -1 alone looks like a normal end; only the stream's error flag tells them apart.
  EXPECT_TRUE(ferror(f));
  fclose(f);
}

TEST(isASCBRK, BreakSet) {
  const std::string breaks = " !,.:;?";
  for (int c = 0; c < 0x100; c++) {
    int expected = breaks.find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(isASCBRK(c), expected) << c;
  }
  // The low bytes are those of the blank and the comma, so the whole value must be tested.
  EXPECT_EQ(isASCBRK(0x2120), 0);
  EXPECT_EQ(isASCBRK(0x212C), 0);
}

TEST(isGBSYM, SymbolSet) {
  const int syms[] = {0x2122, 0x2123, 0x2129, 0x212F, 0x2131, 0x2133, 0x2135,
                      0x2137, 0x2139, 0x213B, 0x213D, 0x213F, 0x2163, 0x2164,
                      0x2165, 0x2166, 0x2321, 0x2325, 0x2329, 0x232C, 0x232E,
                      0x233A, 0x233B, 0x233E, 0x233F, 0x235D, 0x237D};
  int found = 0;
  for (int c = 0; c <= 0x7E7E; c++) {
    bool in = false;
    for (int s : syms) in = in || s == c;
    EXPECT_EQ(isGBSYM(c), in ? 1 : 0) << std::hex << c;
    found += isGBSYM(c);
  }
  // A duplicate in syms would leave the sum below 27.
  EXPECT_EQ(found, 27);
}

}  // namespace
