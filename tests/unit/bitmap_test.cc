// Bitmap font file access on fixture fonts whose records carry their own
// record number, so that a wrong offset shows as a wrong number.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fonts/fonts.h"
#include "base/settings.h"
#include "run/run.h"
#include "support/runner.h"
#include "text/text.h"

namespace {

// Record r: r in its first two bytes (high byte first), then 0x11 up to a
// last byte 0xEE, so that a short or shifted read is seen.
std::string FixtureFont(int records, int fontbyte) {
  std::string data;
  for (int r = 0; r < records; r++) {
    std::string rec(fontbyte, '\x11');
    rec[0] = static_cast<char>(r >> 8);
    rec[1] = static_cast<char>(r & 0xFF);
    rec[fontbyte - 1] = '\xee';
    data += rec;
  }
  return data;
}

struct Case {
  int index;
  int record;  // -1: missing
};

class GetFontBitMapTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
  }
  void TearDown() override { ResetSettings(); }  // closes the font file

  void UseFont(const std::string& data, int size) {
    WriteFile(dir.File("font"), data);
    homedir = dir.path() + "/";
    cfont[0].fontname = "font";
    cfont[0].size = size;
    cfont[0].fontbyte = size * size / 8;
  }

  // The record number the bitmap of index holds, or -1 for the all-0xFF
  // bitmap of a missing character; the stderr text goes to err.
  int RecordOf(int index, std::string* err) {
    unsigned char fbm[kMaxFontByte + 1];
    fbm[cfont[0].fontbyte] = 0x5A;  // must stay untouched
    testing::internal::CaptureStderr();
    std::string failure;
    EXPECT_TRUE(GetFontBitMap(index, fbm, &failure)) << failure;
    *err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fbm[cfont[0].fontbyte], 0x5A);
    int n = cfont[0].fontbyte;
    if (std::vector<unsigned char>(fbm, fbm + n) ==
        std::vector<unsigned char>(n, 0xFF)) {
      return -1;
    }
    EXPECT_EQ(fbm[2], 0x11);
    EXPECT_EQ(fbm[n - 1], 0xEE);
    return fbm[0] << 8 | fbm[1];
  }

  void ExpectRecords(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      std::string err;
      EXPECT_EQ(RecordOf(c.index, &err), c.record) << c.index;
      if (c.record >= 0) {
        EXPECT_EQ(err, "") << c.index;
      } else {
        char msg[64];
        snprintf(msg, sizeof msg, "GB 0x%02x%02x bitmap missing. Ignore.\n",
                 c.index / 94 + 0xA1, c.index % 94 + 0xA1);
        EXPECT_EQ(err, msg) << c.index;
      }
    }
  }

  ScratchDir dir;
};

// The companion: the font file's name with u appended, record n for U+n,
// all zero where it has no glyph; read a record at a time.
TEST_F(GetFontBitMapTest, CompanionRecords) {
  for (int size : {24, 16}) {
    ResetSettings();
    const int fontbyte = size * size / 8;
    UseFont(FixtureFont(kRecordCount, fontbyte), size);
    EXPECT_FALSE(CompanionHas(0x9555)) << "no companion file";
    ResetSettings();
    UseFont(FixtureFont(kRecordCount, fontbyte), size);
    // Glyphs at U+00E9 and U+9555 only, each its code point in its first
    // two bytes.
    std::string companion(static_cast<size_t>(fontbyte) << 16, '\0');
    for (unsigned cp : {0x00E9u, 0x9555u}) {
      companion[cp * fontbyte] = static_cast<char>(cp >> 8);
      companion[cp * fontbyte + 1] = static_cast<char>(cp & 0xFF);
      companion[cp * fontbyte + 2] = '\x11';
      companion[(cp + 1) * fontbyte - 1] = '\xee';
    }
    WriteFile(dir.File("fontu"), companion);
    EXPECT_TRUE(CompanionHas(0x9555));
    EXPECT_TRUE(CompanionHas(0x00E9));
    EXPECT_FALSE(CompanionHas(0x9554));
    EXPECT_FALSE(CompanionHas(0xFFFF));
    EXPECT_FALSE(CompanionHas(0x10000));
    std::string err;
    EXPECT_EQ(RecordOf(kRecordCount + 0x9555, &err), 0x9555);
    EXPECT_EQ(err, "");
    EXPECT_EQ(RecordOf(kRecordCount + 0x00E9, &err), 0x00E9);
    EXPECT_EQ(RecordOf(kRecordCount + 0x4E00, &err), -1);
    EXPECT_EQ(err, "U+4E00 bitmap missing. Ignore.\n");
    EXPECT_EQ(RecordOf(1410, &err), 1410) << "the font file as before";
  }
}

TEST_F(GetFontBitMapTest, RecordOffsets) {
  for (int size : {24, 16}) {
    ResetSettings();
    UseFont(FixtureFont(kRecordCount, size * size / 8), size);
    ExpectRecords(
        {{1410, 1410}, {0, 0}, {8835, 8835}, {1409, 1409}, {4000, 4000}});
  }
}

TEST_F(GetFontBitMapTest, RowsLeftOut) {
  // Rows 10 to 15 absent: row 16 moves up by six rows.
  UseFont(FixtureFont(kRecordCount - 6 * 94, 72), 24);
  cfont[0].gapbegin = 9;
  cfont[0].gapend = 14;
  ExpectRecords({{1410, 846}, {8 * 94 + 93, 8 * 94 + 93}, {9 * 94, -1},
                 {14 * 94 + 93, -1}, {8835, 8835 - 6 * 94}, {5, 5}});
  std::string err;
  RecordOf(9 * 94, &err);
  EXPECT_EQ(err, "GB 0xaaa1 bitmap missing. Ignore.\n");

  // A run that starts below row 1 moves later rows before the file's start.
  ResetSettings();
  UseFont(FixtureFont(kRecordCount, 72), 24);
  cfont[0].gapbegin = -2;
  cfont[0].gapend = 0;
  ExpectRecords({{3, -1}, {94, -1}, {2 * 94 + 93, -1}, {3 * 94, 0},
                 {3 * 94 + 7, 7}});
}

TEST_F(GetFontBitMapTest, FileEndsEarly) {
  std::string data = FixtureFont(87 * 94, 72);
  UseFont(data, 24);
  ExpectRecords({{87 * 94 + 3, -1}, {87 * 94 - 1, 87 * 94 - 1}, {8835, -1}});
  std::string err;
  RecordOf(87 * 94 + 3, &err);
  EXPECT_EQ(err, "GB 0xf8a4 bitmap missing. Ignore.\n");

  // The last record cut short by one byte.
  ResetSettings();
  data.pop_back();
  UseFont(data, 24);
  ExpectRecords({{87 * 94 - 1, -1}, {87 * 94 - 2, 87 * 94 - 2}});
}

// The records are read with the first call: emptied and then removed
// after it, the file still gives every record it held then, and no more.
TEST_F(GetFontBitMapTest, ReadOnceAtFirstUse) {
  UseFont(FixtureFont(100, 72), 24);
  std::string err;
  EXPECT_EQ(RecordOf(50, &err), 50);
  WriteFile(dir.File("font"), "");
  EXPECT_EQ(RecordOf(7, &err), 7);
  EXPECT_EQ(RecordOf(99, &err), 99);
  ASSERT_EQ(remove(dir.File("font").c_str()), 0);
  EXPECT_EQ(RecordOf(50, &err), 50);
  ExpectRecords({{0, 0}, {100, -1}, {1410, -1}});
}

// Once the records are given back, each is read from the file, as it is
// then.
TEST_F(GetFontBitMapTest, ReleasedRecordsComeFromTheFile) {
  UseFont(FixtureFont(100, 72), 24);
  std::string err;
  EXPECT_EQ(RecordOf(50, &err), 50);
  ReleaseFontRecords();
  EXPECT_EQ(RecordOf(99, &err), 99);
  WriteFile(dir.File("font"), FixtureFont(10, 72));
  ExpectRecords({{5, 5}, {9, 9}, {10, -1}, {50, -1}});
}

// A pipe cannot seek: every character is missing, and nothing is taken
// from the pipe as if its bytes were records in order.
TEST_F(GetFontBitMapTest, PipeHoldsNoRecords) {
  UseFont("", 24);
  ASSERT_EQ(remove(dir.File("font").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.File("font").c_str(), 0600), 0);
  // Held open for writing here, so that opening it for reading does not
  // wait for a writer.
  const int fd = open(dir.File("font").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const std::string data = FixtureFont(20, 72);
  ASSERT_EQ(write(fd, data.data(), data.size()),
            static_cast<ssize_t>(data.size()));
  ExpectRecords({{0, -1}, {5, -1}, {1410, -1}});
  std::string left(data.size() + 1, '\0');
  EXPECT_EQ(read(fd, &left[0], left.size()), static_cast<ssize_t>(data.size()));
  left.resize(data.size());
  EXPECT_EQ(left, data);
  close(fd);
}

// A file that cannot be opened, a directory (-c "" names the home
// directory) and a read error end the run: the message comes back, nothing
// is printed. Only a short file is taken as characters missing. Reading
// /proc/self/mem where nothing is mapped fails.
TEST_F(GetFontBitMapTest, UnusableFileEndsTheRun) {
  struct Case {
    std::string name, message;
  } cases[] = {
      {dir.File("none.24"),
       "Cannot open font file " + dir.File("none.24") + ", Quit.\n"},
      {"", "Cannot open font file " + dir.path() + "/, Quit.\n"},
      {dir.path(), "Cannot open font file " + dir.path() + ", Quit.\n"},
      {"/proc/self/mem", "Cannot read font file /proc/self/mem, Quit.\n"},
  };
  for (const Case& c : cases) {
    ResetSettings();  // closes the file of the case before
    homedir = dir.path() + "/";
    cfont[0].fontname = c.name;
    unsigned char fbm[kMaxFontByte];
    std::string err;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(GetFontBitMap(1410, fbm, &err)) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    EXPECT_EQ(err, c.message) << c.name;
  }
}

}  // namespace
