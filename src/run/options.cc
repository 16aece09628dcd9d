// Options from the environment variable TESSARYN and the command line, and
// the usage text.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "run/run.h"
#include "text/text.h"

namespace {

void PrintUsage(FILE* e);

const char kOptString[] = "b:c:d:e:f:g:hM:o:p:m:n:r:s:t:w:";

// The margins (lm, bm, rm, tm) that a -m number has set: -M leaves them.
bool margin_set[4];

// Reads a number as "%d" does: blanks, a sign, digits; the rest is ignored.
// Settings are 16-bit: a value beyond that range comes back outside
// -32768..32767 (saturated far beyond), so that a range check refuses it.
bool ReadInt(const char* s, long* value) {
  while (isspace(static_cast<unsigned char>(*s))) s++;
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') s++;
  // Without a digit *value stays untouched, which -g relies on to keep its earlier bound.
  if (!isdigit(static_cast<unsigned char>(*s))) return false;
  long v = 0;
  for (; isdigit(static_cast<unsigned char>(*s)); s++) {
    // Digits past this limit are skipped rather than added: v ends at 9999999999 at most, which a
    // 64-bit long holds and a 16-bit range check still refuses.
    if (v < 1000000000L) v = v * 10 + (*s - '0');
  }
  *value = negative ? -v : v;
  return true;
}

// Text after the number is ignored. When no number is found *value keeps what it had, so -m leaves
// that margin as it was.
bool ReadFloat(const char* s, float* value) {
  return sscanf(s, "%f", value) == 1;
}

bool In16(long v) { return v >= -32768 && v <= 32767; }

// A value the checks above have let through, as a setting: saturated to
// the 16-bit range, which the checks already keep it in.
int Clamp16(long v) { return static_cast<int>(std::clamp(v, -32768L, 32767L)); }

bool Is(const char* word, const char* key) {
  return strcasecmp(word, key) == 0;
}

// Whether -f named the format: else the output file's name decides.
bool format_named = false;

bool EndsInPdf(const std::string& name) {
  return name.size() >= 4 && Is(name.c_str() + name.size() - 4, ".pdf");
}

}  // namespace

// Returns kGoOn when the run may proceed; otherwise the scan's code (0 after help or version, -1
// after a usage error), or 1 when the page geometry is refused.
int Init(int argc, char** argv) {
  progname = argc > 0 && argv[0] != nullptr ? argv[0] : "tessaryn";
  FillCharTables();

  // The environment's words come first, so the command line wins. There is
  // no quoting: words are cut at blanks and tabs only.
  const char* env = getenv("TESSARYN");
  std::string value = env ? env : "";
  // A writable copy, as each word is ended in place by a zero byte. The pointers in av lead into
  // it, so it must neither be resized nor go away before the scan is done.
  std::vector<char> en(value.c_str(), value.c_str() + value.size() + 1);
  std::vector<char*> av;
  av.push_back(const_cast<char*>(progname));
  char* p = en.data();
  while (true) {
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '\0') break;
    av.push_back(p);
    while (*p != '\0' && *p != ' ' && *p != '\t') p++;
    if (*p == '\0') break;
    *p++ = '\0';
  }
  for (int i = 1; i < argc; i++) av.push_back(argv[i]);
  // The closing null follows the convention of main's argv and is left out of the count passed on.
  av.push_back(nullptr);
  const int code = ScanCommandLine(static_cast<int>(av.size()) - 1, av.data());
  if (code != kGoOn) return code;
  // The geometry has to wait for the last option, since it combines margins, columns, orientation
  // and character size.
  return InitGeometry() ? kGoOn : 1;
}

namespace {

// The options that take a number, 16 and 24 for -b; a value refused ends
// the run with the usage text.
int NumberOption(int c, const char* arg) {
  long d = 0;
  float f = 0;
  switch (c) {
    case 'b':
      if (!ReadInt(arg, &d) || (d != 16 && d != 24)) return Usage();
      cfont[0].size = Clamp16(d);
      cfont[0].fontbyte = cfont[0].size * cfont[0].size / 8;
      break;
    case 'n':
      if (!ReadInt(arg, &d) || d <= 0 || !In16(d)) return Usage();
      pcont.ncol = Clamp16(d);
      break;
    case 'r':
      if (!ReadFloat(arg, &f) || !(f > 0)) return Usage();
      pcont.sbratio = f;
      break;
    case 's':
      if (Is(arg, "default")) {
        f = pcont.dbscale;
      } else if (!ReadFloat(arg, &f) || !(f > 0)) {
        return Usage();
      }
      pcont.dbscale = f;
      pcont.flag |= CHARSIZE;
      break;
    case 't':
      if (!ReadInt(arg, &d) || d < 0 || !In16(d)) return Usage();
      pcont.tabwidth = Clamp16(d);
      break;
    case 'w':
      if (!ReadInt(arg, &d) || d <= 0 || !In16(d)) return Usage();
      pcont.cpl = Clamp16(d);
      break;
  }
  return kGoOn;
}

// The options that take one of two words.
int ChoiceOption(int c, const char* arg) {
  switch (c) {
    case 'e':
      if (Is(arg, "auto")) {
        inputenc = InputEncoding::kAuto;
      } else if (Is(arg, "gb2312")) {
        inputenc = InputEncoding::kGB2312;
      } else if (Is(arg, "gb18030") || Is(arg, "gbk")) {
        inputenc = InputEncoding::kGB18030;
      } else if (Is(arg, "utf-8") || Is(arg, "utf8")) {
        inputenc = InputEncoding::kUTF8;
      } else {
        return Usage();
      }
      break;
    case 'f':
      format_named = true;
      if (Is(arg, "ps")) {
        outformat = OutputFormat::kPostScript;
      } else if (Is(arg, "pdf")) {
        outformat = OutputFormat::kPDF;
      } else {
        return Usage();
      }
      break;
    case 'o':
      if (Is(arg, "landscape")) {
        pcont.flag |= LANDSCAPE;
      } else if (Is(arg, "portrait")) {
        pcont.flag &= ~LANDSCAPE;
      } else {
        return Usage();
      }
      break;
    case 'p':
      if (Is(arg, "yes")) {
        pcont.flag |= PAGENUM;
      } else if (Is(arg, "no")) {
        pcont.flag &= ~PAGENUM;
      } else {
        return Usage();
      }
      break;
  }
  return kGoOn;
}

// -g and -m take the words after their argument too: optind moves past
// them.
int WordsOption(int c, OptScan& st, int argc, char** argv) {
  const char* arg = st.optarg;
  long d = 0;
  if (c == 'g') {
    if (st.optind >= argc) return Usage();
    if (ReadInt(arg, &d)) cfont[0].gapbegin = static_cast<int>(d);
    if (ReadInt(argv[st.optind], &d)) cfont[0].gapend = static_cast<int>(d);
    st.optind++;
    return kGoOn;
  }
  if (Is(arg, "default")) {
    pcont.flag &= ~CHARSIZE;
    return kGoOn;
  }
  if (st.optind + 3 > argc) return Usage();
  margin_set[0] |= ReadFloat(arg, &pcont.lm);
  margin_set[1] |= ReadFloat(argv[st.optind], &pcont.bm);
  margin_set[2] |= ReadFloat(argv[st.optind + 1], &pcont.rm);
  margin_set[3] |= ReadFloat(argv[st.optind + 2], &pcont.tm);
  st.optind += 3;
  if (!(pcont.lm < pcont.rm && pcont.bm < pcont.tm)) return Usage();
  pcont.flag &= ~CHARSIZE;
  return kGoOn;
}

// The paper sizes -M knows by name, in portrait points.
struct NamedPaper {
  const char* name;
  const char* shown;
  int width, height;
};
const NamedPaper kPapers[] = {
    {"a3", "A3", 842, 1191},     {"a4", "A4", 595, 842},
    {"a5", "A5", 420, 595},      {"b5", "B5", 499, 709},
    {"letter", "Letter", 612, 792}, {"legal", "Legal", 612, 1008},
};

// A whole number of points from 72 to 14400, digits only, ending at end.
bool ReadPaperSide(const char* s, const char* end, int* side) {
  if (s == end || end - s > 5) return false;
  int v = 0;
  for (; s < end; s++) {
    if (!isdigit(static_cast<unsigned char>(*s))) return false;
    v = v * 10 + (*s - '0');
  }
  *side = v;
  return v >= 72 && v <= 14400;
}

// "<w>x<h>" (or X), shown as <w>x<h> even where it matches a name.
bool ReadPaperSize(const char* arg, PaperInfo* p) {
  const char* x = strpbrk(arg, "xX");
  if (x == nullptr || !ReadPaperSide(arg, x, &p->width) ||
      !ReadPaperSide(x + 1, x + strlen(x), &p->height)) {
    return false;
  }
  p->name = std::to_string(p->width) + "x" + std::to_string(p->height);
  return true;
}

// -M: the paper, and every margin no -m number has set 54 points in from
// its edges; the page geometry turns them for landscape.
int PaperOption(const char* arg) {
  PaperInfo p{"", 0, 0};
  for (const NamedPaper& n : kPapers) {
    if (Is(arg, n.name)) p = PaperInfo{n.shown, n.width, n.height};
  }
  if (p.name.empty() && !ReadPaperSize(arg, &p)) return Usage();
  paper = p;
  pcont.pw = static_cast<float>(p.width);
  pcont.ph = static_cast<float>(p.height);
  if (!margin_set[0]) pcont.lm = 54;
  if (!margin_set[1]) pcont.bm = 54;
  if (!margin_set[2]) pcont.rm = static_cast<float>(p.width - 54);
  if (!margin_set[3]) pcont.tm = static_cast<float>(p.height - 54);
  return kGoOn;
}

// A word of its own that starts with "--": --help, --version, or refused.
int LongOption(const char* arg, char** argv) {
  if (strcmp(arg, "help") == 0) {
    PrintUsage(stdout);
    return 0;
  }
  if (strcmp(arg, "version") == 0) {
    printf("%s\n", version);
    return 0;
  }
  // As any other word that starts with "--": its second "-" is no option
  // letter.
  fprintf(stderr, "%s: unrecognized option `--'\n", argv[0]);
  return Usage();
}

int Option(int c, OptScan& st, int argc, char** argv, bool* font_named) {
  switch (c) {
    case 'b': case 'n': case 'r': case 's': case 't': case 'w':
      return NumberOption(c, st.optarg);
    case 'e': case 'f': case 'o': case 'p':
      return ChoiceOption(c, st.optarg);
    case 'g': case 'm':
      return WordsOption(c, st, argc, argv);
    case 'M':
      return PaperOption(st.optarg);
    case 'c':
      cfont[0].fontname = st.optarg;
      *font_named = true;
      return kGoOn;
    case 'd':
      homedir = st.optarg;
      return kGoOn;
    case '-':  // a word of its own, "--" and a name
      return LongOption(st.optarg, argv);
    default:  // 'h' and '?'
      return Usage();
  }
}

}  // namespace

int ScanCommandLine(int argc, char** argv) {
  OptScan st;
  bool font_named = false;
  format_named = false;
  for (bool& set : margin_set) set = false;
  int c;
  while ((c = GetOpt(st, argc, argv, kOptString)) != -1) {
    const int code = Option(c, st, argc, argv, &font_named);
    if (code != kGoOn) return code;
  }
  if (st.optind < argc) ifilename = argv[st.optind++];
  if (st.optind < argc) ofilename = argv[st.optind++];
  // A third name is most often a slip (a shell pattern, a missing ">"):
  // nothing is touched.
  if (st.optind < argc) {
    fprintf(stderr, "%s: extra operand `%s'\n", argv[0], argv[st.optind]);
    return Usage();
  }
  if (!format_named && EndsInPdf(ofilename)) outformat = OutputFormat::kPDF;
  // 16-dot records read from the 24-dot file would draw garbage.
  if (!font_named && cfont[0].size == 16) cfont[0].fontname = "cclib.16";
  return kGoOn;
}

namespace {

const char* EncodingName(InputEncoding e) {
  switch (e) {
    case InputEncoding::kGB2312: return "GB2312";
    case InputEncoding::kGB18030: return "GB18030";
    case InputEncoding::kUTF8: return "UTF-8";
    case InputEncoding::kAuto: break;
  }
  return "auto";
}

// The usage text with the values of the moment, onto e.
void PrintUsage(FILE* e) {
  fprintf(e, "%s\n", version);
  fprintf(e,
          "Usage: [setenv TESSARYN options;] %s [options] [<inputfile> "
          "[<outputfile>]]\n\n",
          progname);
  fprintf(e, "Options: (72 points = 1 inch)         (DEFAULT VALUE)\n");
  fprintf(e, "    -h                                This message\n");
  fprintf(e, "    -b 16 | 24                        Bitmap font size (24x24)\n");
  fprintf(e,
          "    -c <font_name>                    Set Chinese font name (%s)\n",
          cfont[0].fontname.c_str());
  fprintf(e,
          "    -d <home_dir>                     Set home directory (%s)\n",
          homedir.c_str());
  fprintf(e, "    -e auto|gb2312|gb18030|utf-8      Input encoding (%s)\n",
          EncodingName(inputenc));
  fprintf(e, "    -f ps|pdf                         Output format (%s)\n",
          outformat == OutputFormat::kPDF ? "PDF" : "PostScript");
  fprintf(e,
          "    -m <left> <bottom> <right> <top>  Set margins (%4.1f %4.1f "
          "%4.1f %4.1f)\n",
          pcont.lm, pcont.bm, pcont.rm, pcont.tm);
  fprintf(e, "    -m default                        Use default margins\n");
  fprintf(e,
          "    -M <paper>                        Paper size "
          "a3|a4|a5|b5|letter|legal|<w>x<h> (%s)\n",
          paper.name.empty() ? "Letter" : paper.name.c_str());
  fprintf(e,
          "    -n <column>                       Set multiple columns per one "
          "page (%d)\n",
          pcont.ncol);
  fprintf(e,
          "    -o landscape|portrait             Print orientation (%s)\n",
          (pcont.flag & LANDSCAPE) ? "Landscape" : "Portrait");
  fprintf(e,
          "    -p yes|no                         Print page number (%s)\n",
          (pcont.flag & PAGENUM) ? "Yes" : "No");
  fprintf(e,
          "    -r <width_ratio>                  Ascii : Chinese Character "
          "(%3.1f)\n",
          pcont.sbratio);
  fprintf(e,
          "    -s <character_size>               Set character size (%3.1f)\n",
          pcont.dbscale);
  fprintf(e,
          "    -s default                        Use default character size\n");
  fprintf(e,
          "    -t <tab_width>                    Set tab width = n Chinese "
          "Character (%d)\n",
          pcont.tabwidth);
  fprintf(e,
          "    -w <column_width>                 Chinese characters per column "
          "(%d)\n",
          pcont.cpl);
}

}  // namespace

// Returns the code itself so that a refused option can end the scan with a single return
// statement.
int Usage() {
  PrintUsage(stderr);
  return -1;
}
