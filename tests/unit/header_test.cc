// The document header and the copied prologue.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ps/ps.h"
#include "run/run.h"
#include "support/runner.h"
#include "text/text.h"

namespace {

const char kDefaultHeader[] =
    "%!PS-Adobe-2.1\n"
    "%%Title:\n"
    "%%Creator: Tessaryn version 1.11 (07/05/1993)\n"
    "%%CreationDate: Mon Mar 01 09:05:07 1993\n"
    "%%BoundingBox: 54.00 54.00 558.00 738.00\n"
    "%%Pages: (atend)\n"
    "%%EndComments\n";

// Keeps one environment variable as the test found it.
class SavedEnv {
 public:
  explicit SavedEnv(const char* name) : name_(name) {
    const char* v = getenv(name);
    had_ = v != nullptr;
    if (had_) value_ = v;
  }
  ~SavedEnv() {
    if (had_) {
      setenv(name_, value_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
    tzset();
  }

 private:
  const char* name_;
  bool had_;
  std::string value_;
};

class StartPSTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    homedir = dir.path() + "/";
    unsetenv("SOURCE_DATE_EPOCH");
  }

  // StartPS into a file; the document as written. Whether it succeeded
  // goes to ok and its message to err.
  std::string Run(bool* ok = nullptr, std::string* err = nullptr) {
    std::string path = dir.File("out.ps");
    FILE* out = fopen(path.c_str(), "w");
    EXPECT_NE(out, nullptr);
    std::string message;
    const bool done = StartPS(out, &message);
    if (ok == nullptr) {
      EXPECT_TRUE(done) << message;
    } else {
      *ok = done;
    }
    if (err != nullptr) *err = message;
    fclose(out);
    return ReadFile(path);
  }

  ScratchDir dir;
  SavedEnv epoch{"SOURCE_DATE_EPOCH"};
  SavedEnv tz{"TZ"};
};

TEST_F(StartPSTest, HeaderWithFixedDate) {
  WriteFile(dir.File("tessaryn.pro"), "%prologue\n");
  setenv("SOURCE_DATE_EPOCH", "730976707", 1);
  // The fixed date is UTC whatever the local zone.
  setenv("TZ", "<+14>-14", 1);
  tzset();
  EXPECT_EQ(Run(), std::string(kDefaultHeader) + "%prologue\n");

  // Two-digit day, padded numbers, and margins wider than five characters.
  setenv("SOURCE_DATE_EPOCH", "0", 1);
  pcont.lm = -124, pcont.bm = 5.5f, pcont.rm = 736, pcont.tm = 1000.125f;
  std::string out = Run();
  EXPECT_NE(out.find("%%CreationDate: Thu Jan 01 00:00:00 1970\n"
                     "%%BoundingBox: -124.00  5.50 736.00 1000.12\n"),
            std::string::npos)
      << out;
}

TEST_F(StartPSTest, LocalDateWithoutFixedTime) {
  WriteFile(dir.File("tessaryn.pro"), "");
  setenv("TZ", "<+14>-14", 1);
  tzset();
  time_t before = time(nullptr);
  std::string out = Run();
  time_t after = time(nullptr);
  std::vector<std::string> accepted;
  for (time_t t = before; t <= after; ++t) {
    time_t local = t + 14 * 3600;
    struct tm tmv;
    gmtime_r(&local, &tmv);
    char buf[64];
    strftime(buf, sizeof buf, "%%%%CreationDate: %a %b %d %H:%M:%S %Y\n",
             &tmv);
    accepted.push_back(buf);
  }
  bool found = false;
  for (const std::string& line : accepted) {
    found = found || out.find(line) != std::string::npos;
  }
  EXPECT_TRUE(found) << out << "expected " << accepted.front();
}

// The prologue arrives byte for byte: nothing added at its end, nothing
// lost at the block boundaries of the copy.
TEST_F(StartPSTest, PrologueCopiedUnchanged) {
  std::string big;
  for (int i = 0; i < 100000; ++i) big += static_cast<char>((i * 7) % 256);
  struct Case {
    const char* what;
    std::string prologue;
  } cases[] = {
      {"empty", ""},
      {"no final line end", "/b {save} bind def\n% last line"},
      {"binary, several blocks", big},
  };
  setenv("SOURCE_DATE_EPOCH", "730976707", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir.File("tessaryn.pro"), c.prologue);
    EXPECT_EQ(Run(), kDefaultHeader + c.prologue);
  }
}

TEST_F(StartPSTest, NamesFromTheHomeDirectory) {
  WriteFile(dir.File("tessaryn.pro"), "home\n");
  WriteFile(dir.File("other.pro"), "absolute\n");
  setenv("SOURCE_DATE_EPOCH", "730976707", 1);
  EXPECT_EQ(Run(), std::string(kDefaultHeader) + "home\n");
  pfilename = dir.File("other.pro");
  homedir = "/nonexistent/";
  EXPECT_EQ(Run(), std::string(kDefaultHeader) + "absolute\n");
}

// A directory is no prologue, and a read error (reading /proc/self/mem
// where nothing is mapped) is no end of file: the document would not run.
TEST_F(StartPSTest, UnreadablePrologueEndsTheRun) {
  struct Case {
    std::string name, message;
  } cases[] = {
      {dir.path(), "Cannot open prologue file " + dir.path() + ", Quit\n"},
      {"/proc/self/mem", "Cannot read prologue file /proc/self/mem, Quit\n"},
  };
  for (const Case& c : cases) {
    pfilename = c.name;
    bool ok = true;
    std::string err;
    testing::internal::CaptureStderr();
    Run(&ok, &err);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(err, c.message) << c.name;
  }
}

// A missing prologue: its message, status 1, and the output file it had
// created removed again.
TEST(StartPSRun, MissingPrologue) {
  ScratchDir empty, io;
  WriteFile(io.File("in.txt"), "text\n");
  RunResult r = RunTessarynIn(
      {"-d", empty.path(), io.File("in.txt"), io.File("out.ps")}, "",
      io.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Page Margins: Left 54.0, Bottom 54.0, Right 558.0, Top 738.0\n"
            "Character Size: 12.0\n"
            "Cannot open prologue file " +
                empty.path() + "/tessaryn.pro, Quit\n");
  EXPECT_EQ(io.List(), std::vector<std::string>{"in.txt"});
}

// The whole program: the bounding box carries the margins after the page
// geometry, and the build's prologue follows the header unchanged.
TEST(StartPSRun, HeaderOfAConversion) {
  const std::string pro = ReadFile(BuildDir() + "/tessaryn.pro");
  ASSERT_FALSE(pro.empty());
  struct Case {
    std::vector<std::string> args;
    const char* box;
  } cases[] = {
      {{}, "54.00 54.00 558.00 738.00"},
      {{"-s", "10"}, "96.00 54.00 516.00 738.00"},
      {{"-o", "landscape"}, "54.00 54.00 738.00 558.00"},
      {{"-n", "2", "-s", "10"}, "-124.00 54.00 736.00 738.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    RunSpec spec;
    spec.args = {TessarynBin()};
    spec.args.insert(spec.args.end(), c.args.begin(), c.args.end());
    spec.cwd = BuildDir();
    spec.env = {{"SOURCE_DATE_EPOCH", "730976707"}};
    RunResult r = RunProgram(spec);
    std::string header = kDefaultHeader;
    header.replace(header.find("54.00 54.00 558.00 738.00"), 25, c.box);
    EXPECT_EQ(r.out.substr(0, header.size() + pro.size()), header + pro);
  }
}

// A paper named by -M: the media line after the bounding box, and the
// setup block right after the prologue, on a line of its own also when the
// prologue's last line has no line end. Landscape still names the portrait
// sheet.
TEST_F(StartPSTest, PaperNamedByTheOption) {
  setenv("SOURCE_DATE_EPOCH", "730976707", 1);
  setenv("TZ", "UTC", 1);
  tzset();
  const std::string setup =
      "%%BeginSetup\n"
      "%%BeginFeature: *PageSize A4\n"
      "/setpagedevice where {pop 1 dict dup /PageSize [595 842] put "
      "setpagedevice} if\n"
      "%%EndFeature\n"
      "%%EndSetup\n";
  std::string header = kDefaultHeader;
  header.insert(header.find("%%Pages:"),
                "%%DocumentMedia: A4 595 842 0 () ()\n");
  const struct {
    const char* prologue;
    const char* between;  // what comes between the prologue and the setup
  } cases[] = {{"%prologue\n", ""}, {"%prologue", "\n"}, {"", ""}};
  for (const auto& c : cases) {
    paper = PaperInfo{"A4", 595, 842};
    pcont.pw = 842;  // turned for landscape
    pcont.ph = 595;
    WriteFile(dir.File("tessaryn.pro"), c.prologue);
    EXPECT_EQ(Run(), header + c.prologue + c.between + setup);
  }
}

}  // namespace
