// The option scanner and the page geometry: Init under any environment
// value and any argument words.
//
// Data: one flag byte (1: TESSARYN is set, 2: _POSIX_OPTION_ORDER is set),
// then lines: the first is the value of TESSARYN, every further line one
// argument word.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "run/run.h"
#include "text/text.h"

namespace {

void CheckGeometry() {
  const float values[] = {pcont.pw, pcont.ph,      pcont.lm,      pcont.rm,
                          pcont.bm, pcont.tm,      pcont.dbscale, pcont.sbratio,
                          pcont.linespace, pcont.sbwidth};
  for (float v : values) {
    if (!std::isfinite(v)) Fail("a page value is not finite");
  }
  // A character of no size gives no line space: no line would ever reach
  // the bottom of a column and open a page.
  if (!(pcont.dbscale > 0)) Fail("character size %g accepted", pcont.dbscale);
  if (2.0 * pcont.dbscale > pcont.colw) {
    Fail("column width %d below two characters of %g", pcont.colw, pcont.dbscale);
  }
  if (static_cast<double>(pcont.tm) - pcont.bm < pcont.dbscale) {
    Fail("text area %g high for characters of %g",
         static_cast<double>(pcont.tm) - pcont.bm, pcont.dbscale);
  }
  if (pcont.ncol < 1 || pcont.cpl < 1 || pcont.tabwidth < 0 || pcont.colgap < 0) {
    Fail("ncol %d, cpl %d, tabwidth %d, colgap %d", pcont.ncol, pcont.cpl,
         pcont.tabwidth, pcont.colgap);
  }
  if ((pcont.flag & ~(PAGENUM | CHARSIZE | LANDSCAPE)) != 0) {
    Fail("flag 0x%x", pcont.flag);
  }
  if (!(pcont.sbratio > 0)) Fail("width ratio %g accepted", pcont.sbratio);
  const CFontInfo& f = cfont[0];
  if (!((f.size == 16 && f.fontbyte == 32) || (f.size == 24 && f.fontbyte == 72))) {
    Fail("font size %d with %d bytes a record", f.size, f.fontbyte);
  }
  if (homedir.empty() || homedir.back() != '/') {
    Fail("home directory \"%s\" without its slash", homedir.c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceStderr();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t flags = size > 0 ? data[0] : 0;
  std::vector<std::string> pieces(1);
  for (size_t i = 1; i < size; i++) {
    if (data[i] == '\n') {
      pieces.emplace_back();
    } else {
      pieces.back() += static_cast<char>(data[i]);
    }
  }
  // Words are C texts: a NUL byte ends one, as it would on a command line.
  for (std::string& p : pieces) p = p.c_str();

  if (flags & 1) {
    setenv("TESSARYN", pieces[0].c_str(), 1);
  } else {
    unsetenv("TESSARYN");
  }
  if (flags & 2) {
    setenv("_POSIX_OPTION_ORDER", "1", 1);
  } else {
    unsetenv("_POSIX_OPTION_ORDER");
  }
  static char name[] = "tessaryn";
  std::vector<char*> argv{name};
  for (size_t i = 1; i < pieces.size(); i++) argv.push_back(&pieces[i][0]);
  argv.push_back(nullptr);

  ResetSettings();
  const int code = Init(static_cast<int>(argv.size()) - 1, argv.data());
  if (code != kGoOn) {
    // -1: the usage text (status 255); 1: an invalid page; 0: --help or
    // --version.
    if (code != -1 && code != 1 && code != 0) Fail("Init returned %d", code);
    return 0;
  }
  CheckGeometry();
  return 0;
}
