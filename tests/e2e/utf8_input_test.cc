// UTF-8 input (-e utf-8): the document is the one of the same text in
// GB 2312, with a box for what GB 2312 lacks, and standard error says which
// characters became boxes. Without -e, a hint when the text looks like
// UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/runner.h"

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
                  " at line 1 is not in GB 2312: printed as \u25a1.\n";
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
  } cases[] = {
      {"plain Chinese", "中文，ASCII 混排。\n", "\xd6\xd0\xce\xc4\xa3\xac"
       "ASCII \xbb\xec\xc5\xc5\xa1\xa3\n", ""},
      // U+2014 and U+00B7 from the one table, U+2015 and U+30FB from the
      // other.
      {"dashes and dots", "——·―・\n", "\xa1\xaa\xa1\xaa\xa1\xa4\xa1\xaa\xa1\xa4\n",
       ""},
      {"traditional", "我們們\n們", "\xce\xd2" + std::string(kBox) + kBox + "\n" +
       kBox, "U+5011 們 at line 1 is not in GB 2312: printed as \u25a1.\n"},
      {"emoji on line 2", "a\nb😀c\n", "a\nb" + std::string(kBox) + "c\n",
       "U+1F600 😀 at line 2 is not in GB 2312: printed as \u25a1.\n"},
      {"malformed bytes", "x\xffy\xe4\xb8z\xed\xa0\x80\n\xc0\xaf\n\xe4\xb8",
       "x" + std::string(kBox) + "y" + kBox + "z" + kBox + kBox + kBox + "\n" +
           kBox + kBox + "\n" + kBox,
       "Malformed UTF-8 at line 1: printed as \u25a1.\n"
       "Malformed UTF-8 at line 2: printed as \u25a1.\n"
       "Malformed UTF-8 at line 3: printed as \u25a1.\n"},
      {"byte-order mark", "\xef\xbb\xbf中\xef\xbb\xbf", "\xd6\xd0" + std::string(kBox),
       "U+FEFF \xef\xbb\xbf at line 1 is not in GB 2312: printed as \u25a1.\n"},
      {"CR LF lines", "一\r\n\t二\r\n", "\xd2\xbb\r\n\t\xb6\xfe\r\n", ""},
      {"split by the read", pad + "中" + pad2 + "文\n",
       pad + "\xd6\xd0" + pad2 + "\xce\xc4\n", ""},
      {"more than 100", many_utf8 + "\xe3\x90\x80", many_gb + kBox,
       many_err + "6 more characters were printed as \u25a1.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult u = Convert({"-e", "utf-8"}, c.utf8);
    RunResult g = Convert({}, c.gb);
    ASSERT_EQ(u.status, 0) << u.err;
    ASSERT_EQ(g.status, 0) << g.err;
    EXPECT_TRUE(u.out == g.out) << "documents differ";
    EXPECT_EQ(ScanMessages(u.err), c.messages);
    // Nothing else on standard error changes.
    EXPECT_EQ(u.err.substr(u.err.find(" Done.\n")),
              g.err.substr(g.err.find(" Done.\n")));
  }
}

TEST(UTF8Input, HintForGB2312) {
  const std::string hint = "The input looks like UTF-8: use -e utf-8.\n";
  const std::string eight = "一二三四五六七八";
  // The first 64 KiB decide; a character cut by their end is no fault.
  std::string cut = eight + Padding(65535 - eight.size()) + "中";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    bool hint;
  } cases[] = {
      {"eight characters", {}, eight + "\n", true},
      {"seven", {}, "一二三四五六七\n", false},
      {"a malformed byte", {}, eight + "\xff\n", false},
      {"GB 2312", {}, "\xd6\xd0\xce\xc4\xd6\xd0\xce\xc4\xd6\xd0\xce\xc4\xd6\xd0"
       "\xce\xc4\n", false},
      {"cut by the first 64 KiB", {}, cut, true},
      {"cut by the end", {}, eight + "\xe4\xb8", false},
      {"malformed after 64 KiB", {}, cut + "\xff", true},
      {"already UTF-8", {"-e", "utf-8"}, eight + "\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Convert(c.args, c.input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find(hint + "Scanning Input ...") != std::string::npos,
              c.hint)
        << r.err.substr(0, 300);
    EXPECT_EQ(r.err.find(hint) != std::string::npos, c.hint);
  }
}

}  // namespace
