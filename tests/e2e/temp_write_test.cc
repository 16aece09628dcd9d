// A full temporary folder: the input pass stops at the first write of the
// intermediate file that fails, even when the input never ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/runner.h"

namespace {

// A file-size limit stands in for a full disk. With SIGXFSZ ignored the
// write past the limit fails with EFBIG instead of killing the process.
TEST(TempWrite, FirstFailedWriteStopsTheRun) {
  ScratchDir dir;
  for (const char* input : {"/dev/zero", "big.txt"}) {
    SCOPED_TRACE(input);
    if (std::string(input) == "big.txt") {
      WriteFile(dir.File("big.txt"), std::string(3 << 20, 'x'));
    }
    const std::string in = input[0] == '/' ? input : dir.File(input);
    // The limit is in blocks of 512 bytes (1 MiB); the document goes to a
    // pipe, which no limit touches. timeout ends a run that would not stop.
    const std::string script = "trap '' XFSZ; ulimit -f 2048 && exec timeout 60 '" +
                               TessarynBin() + "' '" + in + "'";
    RunSpec spec;
    spec.args = {"/bin/sh", "-c", script};
    spec.env = {{"TMPDIR", dir.path().c_str()}};
    spec.cwd = BuildDir();
    RunResult r = RunProgram(spec);
    EXPECT_EQ(r.status, 1) << r.err;
    // The last line names the file, whose name ends in six random letters.
    const std::string head = "Scanning Input ...Cannot write temporary file " +
                             dir.path() + "/tessaryn";
    const std::string tail = ". Abort.\n";
    const size_t at = r.err.rfind(head);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(at + head.size() + 6), tail) << r.err;
    EXPECT_NE(r.out.find("%!PS-Adobe"), std::string::npos);
    std::vector<std::string> left = dir.List();
    left.erase(std::remove(left.begin(), left.end(), "big.txt"), left.end());
    EXPECT_TRUE(left.empty()) << left[0];
  }
}

}  // namespace
