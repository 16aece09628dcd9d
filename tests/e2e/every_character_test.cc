// Every character prints: real traditional-Chinese text read without -e,
// GBK input against the same text in UTF-8, and what the pages draw for
// the ASCII font's upper half, the companion's characters and a no-break
// space.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/ghostscript.h"
#include "support/runner.h"

namespace {

const char kTraditional[] = "/usr/share/debian-reference/debian-reference.zh-tw.txt.gz";

RunResult Convert(const std::vector<std::string>& args, const std::string& dir) {
  RunSpec spec;
  spec.args.push_back(TessarynBin());
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.cwd = BuildDir();
  spec.env = {{"SOURCE_DATE_EPOCH", "0"}, {"TMPDIR", dir.c_str()}};
  return RunProgram(spec);
}

// The output of a shell command line.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The first lines of the traditional-Chinese Debian reference.
std::string TraditionalText(size_t lines) {
  return Shell("zcat " + std::string(kTraditional) + " | head -n " + std::to_string(lines));
}

// The text read without -e is taken for UTF-8; the only boxes are for
// characters the companion draws nothing for; Ghostscript's PDF gives the
// traditional characters back.
TEST(EveryCharacter, TraditionalChineseText) {
  ScratchDir dir;
  const std::string text = TraditionalText(1500);
  ASSERT_GT(text.size(), 50000u) << "the Debian reference in traditional Chinese is missing";
  WriteFile(dir.File("ref.txt"), text);
  RunResult r = Convert({dir.File("ref.txt"), dir.File("ref.ps")}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
  EXPECT_NE(r.err.find("Reading the input as UTF-8 (-e gb2312 reads it as GB 2312).\n"),
            std::string::npos) << r.err.substr(0, 500);
  // Each box named is a character whose companion record is all zero.
  const std::string companion = ReadFile(BuildDir() + "/cclib.24u");
  ASSERT_EQ(companion.size(), 72u << 16);
  size_t named = 0;
  for (size_t at = r.err.find("U+"); at != std::string::npos; at = r.err.find("U+", at + 1)) {
    const unsigned cp = static_cast<unsigned>(strtoul(r.err.c_str() + at + 2, nullptr, 16));
    if (cp >= 0x10000) continue;
    named++;
    EXPECT_EQ(companion.substr(cp * 72, 72), std::string(72, '\0')) << std::hex << cp;
  }
  EXPECT_LT(named, 40u) << r.err.substr(0, 3000);

  const std::string pdf = dir.File("ref.pdf");
  ASSERT_EQ(system(("ps2pdf " + dir.File("ref.ps") + " " + pdf).c_str()), 0);
  const std::string back = Shell("pdftotext -raw " + pdf + " -");
  for (const char* c : {"們", "這", "說", "體", "與", "為", "軟", "體"}) {
    EXPECT_EQ(Count(back, c), Count(text, c)) << c;
  }
}

// GBK is read as GB 18030 into the same document as the same text in UTF-8.
TEST(EveryCharacter, GbkAsUtf8) {
  ScratchDir gbk, utf8;
  const std::string text = TraditionalText(400);
  ASSERT_GT(text.size(), 10000u);
  WriteFile(utf8.File("t.txt"), text);
  ASSERT_EQ(system(("iconv -c -f utf-8 -t GBK " + utf8.File("t.txt") + " > " + gbk.File("t.txt") +
                    "; iconv -f GBK -t utf-8 " + gbk.File("t.txt") + " > " + utf8.File("t.txt"))
                       .c_str()),
            0);
  RunResult a = Convert({"-e", "gb18030", gbk.File("t.txt"), gbk.File("t.ps")}, gbk.path());
  RunResult b = Convert({"-e", "utf-8", utf8.File("t.txt"), utf8.File("t.ps")}, utf8.path());
  ASSERT_EQ(a.status, 0) << a.err.substr(0, 2000);
  ASSERT_EQ(b.status, 0) << b.err.substr(0, 2000);
  // The title line names the input file, in another folder.
  auto body = [](const std::string& doc) { return doc.substr(doc.find("%%Creator")); };
  EXPECT_TRUE(body(ReadFile(gbk.File("t.ps"))) == body(ReadFile(utf8.File("t.ps"))));
}

// Ink where each glyph is, none for the no-break space: ï and Œ in Courier
// at the ASCII width, 镕 from the companion at the Chinese width.
TEST(EveryCharacter, WhatThePagesDraw) {
  ScratchDir dir;
  WriteFile(dir.File("t.txt"), "\xc3\xaf\xc5\x92\n\xe9\x95\x95\n" "a\xc2\xa0" "b\n");
  RunResult r = Convert({"-e", "utf-8", dir.File("t.txt"), dir.File("t.ps")}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("no glyph"), std::string::npos) << r.err;
  GsRun g = RunGhostscript(dir.File("t.ps"), 144);
  ASSERT_TRUE(CleanRun(g)) << g.log;
  // Baselines 692.06, 676.75, 661.44; ASCII 6 points wide, Chinese 12.
  auto ink = [&](double x0, double x1, double base) {
    return InkIn(g, 0, Box{x0 + 0.5, base - 2, x1 - 0.5, base + 9}).has_value();
  };
  EXPECT_TRUE(ink(54, 60, 692.06)) << "i diaeresis";
  EXPECT_TRUE(ink(60, 66, 692.06)) << "OE";
  EXPECT_FALSE(ink(66, 78, 692.06));
  EXPECT_TRUE(ink(54, 66, 676.75)) << "the companion's character";
  EXPECT_TRUE(ink(54, 60, 661.44)) << "a";
  EXPECT_FALSE(ink(60, 66, 661.44)) << "the no-break space";
  EXPECT_TRUE(ink(66, 72, 661.44)) << "b";
}

}  // namespace
