// UTF-8 and GB 18030 input: where GB 2312 has the characters, the
// document is the one of the same text in GB 2312, with a box for what no
// font draws, and standard error says which characters became boxes.
// Without -e, UTF-8 is read as such when the text looks like it, and GBK
// gets a hint.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/runner.h"
#include "support/streams.h"

namespace {

const char kBox[] = "\xa1\xf5";  // □ in GB 2312

RunResult Convert(const std::vector<std::string>& args,
                  const std::string& input) {
  RunSpec spec;
  spec.args.push_back(TessarynBin());
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.input = input;
  spec.cwd = BuildDir();
  spec.env = {{"SOURCE_DATE_EPOCH", "0"}};
  return RunProgram(spec);
}

// What standard error holds between "Scanning Input ..." and " Done.".
std::string ScanMessages(const std::string& err) {
  const std::string open = "Scanning Input ...", close = " Done.\n";
  const size_t from = err.find(open);
  const size_t to = err.find(close, from);
  if (from == std::string::npos || to == std::string::npos) return "?" + err;
  return err.substr(from + open.size(), to - from - open.size());
}


std::string Padding(size_t n) {
  std::string s;
  while (s.size() < n) s += s.size() % 61 == 60 ? '\n' : 'a';
  return s;
}

TEST(UTF8Input, SameDocumentAsGB2312) {
  // Extension A characters, none of them in GB 2312.
  std::string many_utf8, many_gb, many_err;
  for (unsigned cp = 0x3400; cp < 0x3400 + 105; cp++) {
    const std::string c = {static_cast<char>(0xE0 | cp >> 12),
                           static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
                           static_cast<char>(0x80 | (cp & 0x3F))};
    many_utf8 += c;
    many_gb += kBox;
    if (cp < 0x3400 + 100) {
      char hex[8];
      snprintf(hex, sizeof hex, "%04X", cp);
      many_err += std::string("U+") + hex + " " + c +
                  " at line 1 has no glyph: printed as \u25a1.\n";
    }
  }
  // A character cut by the end of the first read, and one by the end of a
  // slice of it.
  const std::string pad = Padding(65535);
  const std::string pad2 = Padding(32767);

  const struct {
    const char* name;
    std::string utf8;
    std::string gb;
    std::string messages;
    bool malformed;  // no GB 18030 form
  } cases[] = {
      {"plain Chinese", "中文，ASCII 混排。\n", "\xd6\xd0\xce\xc4\xa3\xac"
       "ASCII \xbb\xec\xc5\xc5\xa1\xa3\n", "", false},
      // U+2014 and U+00B7 from the one table, U+2015 and U+30FB from the
      // other.
      {"dashes and dots", "——·―・\n", "\xa1\xaa\xa1\xaa\xa1\xa4\xa1\xaa\xa1\xa4\n",
       "", false},
      {"traditional, no companion here", "我們們\n們", "\xce\xd2" + std::string(kBox) + kBox +
       "\n" + kBox, "U+5011 們 at line 1 has no glyph: printed as \u25a1.\n", false},
      {"emoji on line 2", "a\nb😀c\n", "a\nb" + std::string(kBox) + "c\n",
       "U+1F600 😀 at line 2 has no glyph: printed as \u25a1.\n", false},
      {"a control character by its code point", "a\xe2\x80\xae" "b\n",
       "a" + std::string(kBox) + "b\n", "U+202E at line 1 has no glyph: printed as \u25a1.\n",
       false},
      {"malformed bytes", "x\xffy\xe4\xb8z\xed\xa0\x80\n\xc0\xaf\n\xe4\xb8",
       "x" + std::string(kBox) + "y" + kBox + "z" + kBox + kBox + kBox + "\n" +
           kBox + kBox + "\n" + kBox,
       "Malformed UTF-8 at line 1: printed as \u25a1.\n"
       "Malformed UTF-8 at line 2: printed as \u25a1.\n"
       "Malformed UTF-8 at line 3: printed as \u25a1.\n", true},
      {"byte-order marks and other marks that show nothing",
       "\xef\xbb\xbf中\xef\xbb\xbf\xc2\xad\xe2\x80\x8b\xef\xb8\x8f", "\xd6\xd0", "", false},
      {"CR LF lines", "一\r\n\t二\r\n", "\xd2\xbb\r\n\t\xb6\xfe\r\n", "", false},
      {"split by the read", pad + "中" + pad2 + "文\n",
       pad + "\xd6\xd0" + pad2 + "\xce\xc4\n", "", false},
      {"more than 100", many_utf8 + "\xe3\x90\x80", many_gb + kBox,
       many_err + "6 more characters were printed as \u25a1.\n", false},
  };
  // A home without the Unicode companion: what GB 2312 lacks is a box.
  ScratchDir home;
  for (const char* f : {"cclib.24", "tessaryn.pro"}) {
    ASSERT_EQ(symlink((BuildDir() + "/" + f).c_str(), home.File(f).c_str()), 0);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult u = Convert({"-d", home.path(), "-e", "utf-8"}, c.utf8);
    RunResult g = Convert({"-d", home.path()}, c.gb);
    ASSERT_EQ(u.status, 0) << u.err;
    ASSERT_EQ(g.status, 0) << g.err;
    EXPECT_TRUE(u.out == g.out) << "documents differ";
    EXPECT_EQ(ScanMessages(u.err), c.messages);
    // Nothing else on standard error changes.
    EXPECT_EQ(u.err.substr(u.err.find(" Done.\n")),
              g.err.substr(g.err.find(" Done.\n")));
    if (c.malformed) continue;
    // The same text in GB 18030 (as GBK has it where it can) gives the
    // same document and messages.
    RunResult b = Convert({"-d", home.path(), "-e", "gb18030"}, ToGB18030(c.utf8));
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_TRUE(b.out == u.out) << "GB 18030 document differs";
    EXPECT_EQ(b.err, u.err);
  }
}

// Without -e: UTF-8 when the text begins with its byte-order mark or its
// first 64 KiB look like it, said where the pass begins; else GB 2312, with
// a hint for GBK. An explicit -e says neither.
TEST(UTF8Input, AutomaticEncoding) {
  const std::string as_utf8 = "Reading the input as UTF-8 (-e gb2312 reads it as GB 2312).\n";
  const std::string gbk = "The input looks like GBK or GB 18030: use -e gb18030.\n";
  const std::string eight = "一二三四五六七八";
  // 堃 and 喆 in GBK, eight of them: bytes outside 0xA1..0xFE.
  const std::string gbk8 = ToGB18030("堃喆堃喆堃喆堃喆中文\n");
  // The first 64 KiB decide; a character cut by their end is no fault.
  std::string cut = eight + Padding(65535 - eight.size()) + "中";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string said;  // before "Scanning Input ..."
    bool utf8;         // read as UTF-8
  } cases[] = {
      {"eight characters", {}, eight + "\n", as_utf8, true},
      {"seven", {}, "一二三四五六七\n", "", false},
      {"a byte-order mark", {}, "\xef\xbb\xbf" "a\n", as_utf8, true},
      {"a malformed byte", {}, eight + "\xff\n", "", false},
      {"GB 2312", {}, "\xd6\xd0\xce\xc4\xd6\xd0\xce\xc4\xd6\xd0\xce\xc4\xd6\xd0"
       "\xce\xc4\n", "", false},
      {"cut by the first 64 KiB", {}, cut, as_utf8, true},
      {"cut by the end", {}, eight + "\xe4\xb8", "", false},
      {"malformed after 64 KiB", {}, cut + "\xff", as_utf8, true},
      {"-e utf-8", {"-e", "utf-8"}, eight + "\n", "", true},
      {"-e gb2312", {"-e", "gb2312"}, eight + "\n", "", false},
      {"GBK", {}, gbk8, gbk, false},
      {"GBK, seven", {}, ToGB18030("堃喆堃喆堃喆堃中文\n"), "", false},
      {"GBK, a malformed byte", {}, gbk8 + "\x80", "", false},
      {"GBK, -e gb2312", {"-e", "gb2312"}, gbk8, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Convert(c.args, c.input);
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t scan = r.err.find("Scanning Input ...");
    ASSERT_NE(scan, std::string::npos) << r.err;
    const std::string size_line = "Character Size: 12.0\n";
    EXPECT_EQ(r.err.substr(0, scan).substr(r.err.find(size_line)), size_line + c.said)
        << r.err.substr(0, 300);
    EXPECT_EQ(r.err.find(c.said == as_utf8 ? gbk : as_utf8), std::string::npos);
    // The document is the one of the text read the way said.
    RunResult as = Convert({"-e", c.utf8 ? "utf-8" : "gb2312"}, c.input);
    EXPECT_TRUE(as.out == r.out) << "documents differ";
  }
}

}  // namespace
