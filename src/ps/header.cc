// The document header and the prologue copied in behind it.
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "pdf/pdf.h"
#include "ps/ps.h"
#include "base/settings.h"

namespace {

// The creation date as ctime would give it, but with the day in two digits:
// local time, or, with SOURCE_DATE_EPOCH set to decimal seconds, that time
// in UTC, so that the same input always gives the same document. The
// program never calls setlocale, so strftime writes the C locale's names.
void FormatDate(char* buf, size_t size) {
  struct tm tmv;
  bool utc;
  if (!CreationTime(&tmv, &utc) || strftime(buf, size, "%a %b %d %H:%M:%S %Y\n", &tmv) == 0) {
    snprintf(buf, size, "\n");
  }
}

// The paper that -M named, for spoolers and interpreters that manage
// paper: a DSC feature they may replace, skipped by a Level 1 interpreter.
// It must start a line of its own.
void WriteSetup(FILE* fout, bool at_line_start) {
  if (!at_line_start) fputc('\n', fout);
  fprintf(fout,
          "%%%%BeginSetup\n"
          "%%%%BeginFeature: *PageSize %s\n"
          "/setpagedevice where {pop 1 dict dup /PageSize [%d %d] put "
          "setpagedevice} if\n"
          "%%%%EndFeature\n"
          "%%%%EndSetup\n",
          paper.name.c_str(), paper.width, paper.height);
}

// A PDF needs no prologue: its pages are drawn by its own operators.
void StartPdf(FILE* fout) {
  PdfLayout layout;
  layout.pw = pcont.pw;
  layout.ph = pcont.ph;
  layout.landscape = (pcont.flag & LANDSCAPE) != 0;
  layout.lm = pcont.lm;
  layout.rm = pcont.rm;
  layout.bm = pcont.bm;
  layout.tm = pcont.tm;
  layout.pt = pcont.dbscale;
  layout.aw = pcont.sbwidth;
  layout.ls = pcont.linespace;
  layout.dots = cfont[0].size;
  // A failed write shows in the stream's error, which the run checks.
  PdfBegin(fout, ifilename.empty() ? nullptr : ifilename.c_str(), layout);
}

}  // namespace

bool StartPS(FILE* fout, std::string* err) {
  if (outformat == OutputFormat::kPDF) {
    StartPdf(fout);
    return true;
  }
  std::string fullname = ResolveFileName(pfilename);
  FILE* pro = fopen(fullname.c_str(), "r");
  // A directory opens but reads nothing: it is no prologue.
  struct stat st;
  if (pro != nullptr && fstat(fileno(pro), &st) == 0 && S_ISDIR(st.st_mode)) {
    fclose(pro);
    pro = nullptr;
  }
  if (pro == nullptr) {
    *err = "Cannot open prologue file " + fullname + ", Quit\n";
    return false;
  }

  char date[64];
  FormatDate(date, sizeof date);
  fprintf(fout,
          "%%!PS-Adobe-2.1\n"
          "%%%%Title:\n"
          "%%%%Creator: %s\n"
          "%%%%CreationDate: %s"
          "%%%%BoundingBox: %5.2f %5.2f %5.2f %5.2f\n",
          version, date, static_cast<double>(pcont.lm),
          static_cast<double>(pcont.bm), static_cast<double>(pcont.rm),
          static_cast<double>(pcont.tm));
  // The sheet is named portrait also in landscape: the pages turn.
  if (!paper.name.empty()) {
    fprintf(fout, "%%%%DocumentMedia: %s %d %d 0 () ()\n", paper.name.c_str(),
            paper.width, paper.height);
  }
  fputs("%%Pages: (atend)\n%%EndComments\n", fout);

  char block[1 << 14];
  size_t got;
  char last = '\n';
  while ((got = fread(block, 1, sizeof block, pro)) > 0) {
    fwrite(block, 1, got, fout);
    last = block[got - 1];
  }
  // A prologue cut short by a read error gives a document that cannot run.
  if (ferror(pro)) {
    fclose(pro);
    *err = "Cannot read prologue file " + fullname + ", Quit\n";
    return false;
  }
  fclose(pro);
  if (!paper.name.empty()) WriteSetup(fout, last == '\n');
  return true;
}
