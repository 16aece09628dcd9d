// The whole conversion of one text, in-process, under options chosen by the
// first bytes of the fuzz data. The rest of the data is the text. Each text
// is converted to PostScript, whose document must show the text, and to PDF
// with the same options, whose file must show the document's pages
// (support/pdfcompare.h); both with the same messages and status. The
// document must be the same bytes with the line setter's kernels off and in
// plain code, the PDF file with one of the two, as the header chooses: it
// is drawn from the same page text, so one run of three is spared.
//
// Header bytes (missing ones read as 0):
//   0  columns 1..3            1  characters per line 8..60 (1..7 narrow)
//   2  tab width 0..4          3  flags, below
//   4  mode: default, -s size, -m margins, -m margins then -s default;
//      with 4 added, -e gb18030 (the text kept to what GB 18030 reads as
//      GB 2312 reads it) where not -e utf-8
//   5..8  size, or left, width, bottom, height of the margins
//   9  width ratio 0.3..2 (0: not given)
//   10, 11  rows left out of the font file (-g), first and run length
//   12  240 and above: narrow columns, where an invalid page is no finding;
//       bit 0: PDF by "-f pdf", bit 1: PostScript by "-f PS" to a .Pdf name,
//       bit 2: the PDF compared in plain code, else with the kernels off
// Flags: 1 landscape, 2 no page numbers, 4 "-o portrait" spelt out,
// 8 "-p yes" spelt out, 16 16-dot font, 32 -g, 64 the font file holds only
// the first 20 rows, 128 the text in UTF-8 (-e utf-8): only what reads
// alike in both is kept, and the pages must show it as they would the
// GB 2312 text.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ps/ps.h"
#include "run/run.h"
#include "support/document.h"
#include "support/pdfcompare.h"
#include "support/pdfread.h"

#ifndef TESSARYN_PROLOGUE
#error "TESSARYN_PROLOGUE must name the prologue file"
#endif

namespace {

constexpr size_t kHeader = 13;
constexpr int kShortRows = 20;

std::string fixture_dir;  // prologue and font files: the home directory
std::string work_dir;     // input, output and TMPDIR
std::string prologue;

struct Setting {
  std::vector<std::string> args;
  bool landscape = false;
  bool pagenum = true;
  bool narrow = false;
  int size = 24;
  int rows = 94;  // rows of records in the font file
  bool gap = false;
  int gapbegin = 0, gapend = 0;
  bool utf8 = false;
  bool gb18030 = false;
};

std::string Number(const char* fmt, double v) {
  char buf[64];
  snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

Setting Choose(const uint8_t* h) {
  Setting s;
  std::vector<std::string>& a = s.args;
  uint8_t flags = h[3];
  s.narrow = h[12] >= 240;
  a.insert(a.end(), {"-n", std::to_string(1 + h[0] % 3)});
  a.insert(a.end(), {"-w", std::to_string(s.narrow ? 1 + h[1] % 7 : 8 + h[1] % 53)});
  a.insert(a.end(), {"-t", std::to_string(h[2] % 5)});
  s.landscape = flags & 1;
  if (s.landscape) {
    a.insert(a.end(), {"-o", "landscape"});
  } else if (flags & 4) {
    a.insert(a.end(), {"-o", "Portrait"});
  }
  s.pagenum = !(flags & 2);
  if (!s.pagenum) {
    a.insert(a.end(), {"-p", "no"});
  } else if (flags & 8) {
    a.insert(a.end(), {"-p", "YES"});
  }
  int mode = h[4] % 4;
  if (mode == 1) {
    a.insert(a.end(), {"-s", Number("%g", 4 + (h[5] % 53) / 2.0)});
  } else if (mode >= 2) {
    double left = h[5] % 200, bottom = h[7] % 200;
    a.insert(a.end(), {"-m", Number("%g", left), Number("%g", bottom),
                       Number("%g", left + 100 + h[6] * 2.5),
                       Number("%g", bottom + 100 + h[8] * 2.5)});
    if (mode == 3) a.insert(a.end(), {"-s", "default"});
  }
  if (h[9] != 0) {
    a.insert(a.end(), {"-r", Number("%.3f", 0.3 + (h[9] - 1) * 1.7 / 254)});
  }
  s.size = flags & 16 ? 16 : 24;
  s.rows = flags & 64 ? kShortRows : 94;
  if (s.size == 16) a.insert(a.end(), {"-b", "16"});
  s.gap = flags & 32;
  if (s.gap) {
    s.gapbegin = h[10] % 98 - 2;
    s.gapend = s.gapbegin + h[11] % 12 - 2;
    a.insert(a.end(), {"-g", std::to_string(s.gapbegin), std::to_string(s.gapend)});
  }
  s.utf8 = flags & 128;
  if (s.utf8) a.insert(a.end(), {"-e", "utf-8"});
  s.gb18030 = !s.utf8 && (h[4] & 4);
  if (s.gb18030) a.insert(a.end(), {"-e", "gb18030"});
  std::string font = std::string("font") + (s.size == 16 ? "16" : "24") +
                     (s.rows == 94 ? "" : "s");
  a.insert(a.end(), {"-d", fixture_dir, "-c", font});
  return s;
}

// What the pages must show for the character of index k: which record of
// the font file it is drawn from.
int GlyphToken(int k, const Setting& s) {
  int zone = k / 94, rec = k;
  if (s.gap && s.gapbegin <= s.gapend) {
    if (s.gapbegin <= zone && zone <= s.gapend) return kShownMissing;
    if (zone > s.gapend) rec -= (s.gapend - s.gapbegin + 1) * 94;
  }
  if (rec < 0) return kShownAnyChinese;  // the converter's choice
  if (rec >= s.rows * 94) return kShownMissing;
  return kShownChinese + rec;
}

DocExpect Expected(const Setting& s) {
  DocExpect expect;
  expect.prologue = prologue;
  expect.landscape = s.landscape;
  expect.pagenum = s.pagenum;
  expect.size = s.size;
  // Lines taller than the text area, as narrow columns or low margins make
  // them, reach below the bottom margin.
  expect.within_margins = false;
  return expect;
}

// The document the text must give, checked against what the pages show;
// read gets it as read.
void CheckConversion(const std::string& doc, const std::string& text,
                     const Setting& s, Document* read) {
  std::string err;
  if (!ReadDocument(doc, Expected(s), read, &err)) Fail("%s", err.c_str());

  // A TAB becomes blanks (the converter's choice), which the shown text
  // leaves out like every blank.
  std::vector<int> want = ExpectedShown(text);
  std::vector<int> uses(8836, 0);
  int used = 0;
  for (int& t : want) {
    if (t < kShownChinese) continue;
    int k = t - kShownChinese;
    used += uses[k] == 0;
    if (uses[k] < 127) uses[k]++;
    t = GlyphToken(k, s);
  }
  if (read->glyphs != used) {
    Fail("%d characters embedded, the text uses %d", read->glyphs, used);
  }
  // Without -g a record tells its character.
  if (!s.gap) {
    err = CompareFontOrder(*read, uses);
    if (!err.empty()) Fail("%s", err.c_str());
  }
  err = CompareShown(ShownText(*read), want);
  if (!err.empty()) Fail("%s", err.c_str());
}

// The text as the run reads it, written to in.txt; gives the text as GB
// 2312, which the pages must show. May name -e gb2312 in s.
std::string WriteInput(const uint8_t* text, size_t n, Setting* s) {
  std::string gb(reinterpret_cast<const char*>(text), n), input = gb;
  if (s->utf8) gb = KeepConvertible(gb, &input);
  if (s->gb18030) {
    std::string utf8;
    gb = KeepConvertible(gb, &utf8);
    input = gb;
  }
  // Without -e the text is read as UTF-8 where it looks like it, which
  // needs 8 lead bytes of several-byte sequences: where it may, GB 2312 is
  // named.
  if (!s->utf8 && !s->gb18030) {
    int leads = 0;
    for (size_t i = 0; i < gb.size() && i < 65536; i++) {
      const unsigned char c = static_cast<unsigned char>(gb[i]);
      leads += c >= 0xC2 && c <= 0xF4;
    }
    if (leads >= 8) s->args.insert(s->args.end(), {"-e", "gb2312"});
  }
  WriteWholeFile(work_dir + "/in.txt", input.data(), input.size());
  return gb;
}

// The two runs of a text: to PostScript and to PDF, with the same options.
// Header byte 12, bit 0: PDF by "-f pdf" to a file named "out", else by
// the name "out.pdf"; bit 1: PostScript by "-f PS" to "out.Pdf", else to
// "out.ps".
struct Job {
  std::string ps_name, pdf_name;
  std::vector<std::string> ps_args, pdf_args;
};

Job Jobs(const Setting& s, uint8_t h12) {
  Job job;
  job.ps_name = h12 & 2 ? "out.Pdf" : "out.ps";
  job.pdf_name = h12 & 1 ? "out" : "out.pdf";
  job.ps_args = job.pdf_args = s.args;
  if (h12 & 2) job.ps_args.insert(job.ps_args.end(), {"-f", "PS"});
  if (h12 & 1) job.pdf_args.insert(job.pdf_args.end(), {"-f", "pdf"});
  const std::string in = work_dir + "/in.txt";
  job.ps_args.insert(job.ps_args.end(), {in, work_dir + "/" + job.ps_name});
  job.pdf_args.insert(job.pdf_args.end(), {in, work_dir + "/" + job.pdf_name});
  return job;
}

// What a run gave: its status, returned or exited with, and what it wrote
// to standard error.
struct Outcome {
  int status = 0;
  bool exited = false;
  std::string err;
};

Outcome Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  static char name[] = "tessaryn";
  argv.push_back(name);
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  ResetCore();
  Outcome o;
  try {
    KeepSignalHandlers keep;
    o.status = RunTessaryn(static_cast<int>(argv.size()) - 1, argv.data());
  } catch (const ExitRequest& e) {
    o.status = e.code;
    o.exited = true;
  }
  o.err = TakeStderr();
  return o;
}

// Every run of a text ends as the first one did, with the same messages
// and progress.
void SameOutcome(const Outcome& first, const Outcome& o, const char* what) {
  if (o.status != first.status || o.exited != first.exited) {
    Fail("%s: status %d (%s), the PostScript run's %d (%s)", what, o.status,
         o.exited ? "exit" : "returned", first.status, first.exited ? "exit" : "returned");
  }
  if (o.err != first.err) {
    Fail("%s: standard error\n%s\ndiffers from the PostScript run's\n%s", what,
         o.err.c_str(), first.err.c_str());
  }
}

// The output of a run that succeeded, removed.
std::string TakeOutput(const std::string& name, const char* what) {
  if (ListDir(work_dir) != std::vector<std::string>{"in.txt", name}) {
    Fail("%s: the intermediate file was left behind, or no output", what);
  }
  const std::string path = work_dir + "/" + name;
  std::string doc = ReadWholeFile(path);
  unlink(path.c_str());
  return doc;
}

// Narrow columns may make an invalid page: refused before any file is
// opened, so no output file exists, for PostScript and PDF alike.
void CheckRefusal(const Setting& s, const Job& job, const Outcome& ps) {
  if (!(s.narrow && ps.exited && ps.status == 1)) {
    Fail("the run ended with status %d", ps.status);
  }
  if (ListDir(work_dir) != std::vector<std::string>{"in.txt"}) {
    Fail("files left behind by a refused page");
  }
  SameOutcome(ps, Run(job.pdf_args), "PDF");
  if (ListDir(work_dir) != std::vector<std::string>{"in.txt"}) {
    Fail("files left behind by a refused page in PDF");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  BlockConverterSignals();
  unsetenv("TESSARYN");
  unsetenv("_POSIX_OPTION_ORDER");
  std::string root = MakeScratchRoot("convert");
  fixture_dir = root + "/fixture";
  work_dir = root + "/work";
  if (mkdir(fixture_dir.c_str(), 0700) != 0 || mkdir(work_dir.c_str(), 0700) != 0) {
    Fail("cannot create the folders below %s", root.c_str());
  }
  CaptureStderr(root + "/stderr");
  prologue = ReadWholeFile(TESSARYN_PROLOGUE);
  WriteWholeFile(fixture_dir + "/tessaryn.pro", prologue.data(), prologue.size());
  for (int size : {24, 16}) {
    std::string font = fixture_dir + "/font" + std::to_string(size);
    if (!WriteFixtureFont(font, size) ||
        !WriteFixtureFont(font + "s", size, kShortRows)) {
      Fail("cannot write the font files in %s", fixture_dir.c_str());
    }
  }
  setenv("TMPDIR", work_dir.c_str(), 1);
  // The same document from every run of a text: the ways of setting lines
  // are compared byte for byte, and so are the PDF files made from them.
  setenv("SOURCE_DATE_EPOCH", "0", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t h[kHeader] = {0};
  memcpy(h, data, size < kHeader ? size : kHeader);
  const uint8_t* text = data + (size < kHeader ? size : kHeader);
  size_t text_size = size < kHeader ? 0 : size - kHeader;

  Setting s = Choose(h);
  const std::string gb = WriteInput(text, text_size, &s);
  const Job job = Jobs(s, h[12]);
  const Outcome ps = Run(job.ps_args);
  if (ps.exited) {
    CheckRefusal(s, job, ps);
    return 0;
  }
  if (ps.status != 0) Fail("the run returned %d", ps.status);
  const std::string doc = TakeOutput(job.ps_name, "PostScript");
  Document read;
  CheckConversion(doc, gb, s, &read);

  // The PDF is made from the same page text: the same pages, messages and
  // status.
  SameOutcome(ps, Run(job.pdf_args), "PDF");
  const std::string pdf = TakeOutput(job.pdf_name, "PDF");
  PdfFileInfo file;
  std::string err;
  if (!ReadPdfFile(pdf, &file, &err)) Fail("PDF: %s", err.c_str());
  err = ComparePdfWithDocument(doc, Expected(s), file);
  if (!err.empty()) Fail("PDF: %s", err.c_str());

  // The kernels take only what the reference setter would only store: the
  // documents must not change with them off, or in plain code.
  const KernelLevel pdf_level = h[12] & 4 ? kScalarKernels : kNoKernels;
  for (KernelLevel level : {kNoKernels, kScalarKernels}) {
    UseKernels(level);
    const std::string at = level == kNoKernels ? ", no kernels" : ", scalar kernels";
    const std::string ps_at = "PostScript" + at, pdf_at = "PDF" + at;
    SameOutcome(ps, Run(job.ps_args), ps_at.c_str());
    if (TakeOutput(job.ps_name, ps_at.c_str()) != doc) Fail("%s: other bytes", ps_at.c_str());
    if (level == pdf_level) {
      SameOutcome(ps, Run(job.pdf_args), pdf_at.c_str());
      if (TakeOutput(job.pdf_name, pdf_at.c_str()) != pdf) Fail("%s: other bytes", pdf_at.c_str());
    }
    UseKernels(kVectorKernels);
  }
  return 0;
}
