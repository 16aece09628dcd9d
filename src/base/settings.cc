// The global settings and state records, with their initial values: the
// program's defaults.
#include "base/settings.h"

#include <cerrno>
#include <cstdlib>

#ifndef TESSARYN_HOMEDIR
#define TESSARYN_HOMEDIR "."
#endif

PageContext pcont;
PaperInfo paper;
TextContext tcont;
CFontInfo cfont[1];

std::string homedir;
std::string pfilename;
std::string ifilename;
std::string ofilename;
std::string tfilename;
const char* progname = nullptr;
OutputFormat outformat = OutputFormat::kPostScript;
const char* const version = "Tessaryn version 1.11 (07/05/1993)";

void ResetRecords() {
  pcont = PageContext{PAGENUM, 612, 792, 1,   504, 0, 41, 54,
                      558,     54,  738, 2,   12,  0.5, 0, 0};
  paper = PaperInfo{"", 612, 792};
  tcont = TextContext{0, 0, 255, 0, 0, 0, 0};
  cfont[0].fontname = "cclib.24";
  if (cfont[0].fp != nullptr) fclose(cfont[0].fp);
  cfont[0].fp = nullptr;
  cfont[0].fontbyte = 72;
  cfont[0].size = 24;
  cfont[0].gapbegin = 1;
  cfont[0].gapend = 0;
  homedir = TESSARYN_HOMEDIR;
  pfilename = "tessaryn.pro";
  ifilename.clear();
  ofilename.clear();
  tfilename.clear();
  progname = nullptr;
  outformat = OutputFormat::kPostScript;
}

namespace {
// Gives the records their initial values before main runs.
struct InitialValues {
  InitialValues() { ResetRecords(); }
} initial_values;
}  // namespace

// A name that starts with "." or "/" is taken as it stands; any other is
// looked up in the home directory.
std::string ResolveFileName(const std::string& name) {
  if (!name.empty() && (name[0] == '.' || name[0] == '/')) return name;
  return homedir + name;
}

bool CreationTime(struct tm* tmv, bool* utc) {
  const char* epoch = getenv("SOURCE_DATE_EPOCH");
  if (epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    errno = 0;
    const long long secs = strtoll(epoch, &end, 10);
    const time_t t = static_cast<time_t>(secs);
    if (errno == 0 && *end == '\0' && gmtime_r(&t, tmv) != nullptr) {
      *utc = true;
      return true;
    }
  }
  *utc = false;
  const time_t now = time(nullptr);
  return localtime_r(&now, tmv) != nullptr;
}
