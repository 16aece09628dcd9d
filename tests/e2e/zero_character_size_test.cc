// Found by the option fuzzer: margins only 1e-44 points wide give a
// character size that rounds to zero as a float. Such a page has no line
// space, so no line ever opened a page: the lines came out before the first
// page comment, and the run reported 0 pages with status 0.
#include <gtest/gtest.h>

#include <string>

#include "support/runner.h"

namespace {

TEST(InitGeometry, RefusesCharacterSizeRoundedToZero) {
  ScratchDir dir;
  RunResult r = RunTessarynIn({"-m", "0", "0", "1e-44", "10"}, "Hello\n",
                              dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Page Margins: Left  0.0, Bottom  0.0, Right  0.0, Top 10.0\n"
            "Character Size:  0.0\n"
            "Invalid page specifications, Quit.\n");
  EXPECT_TRUE(dir.List().empty());
}

}  // namespace
