// tessaryn-mkfont: writes the bitmap font file that the converter prints
// its Chinese characters from.
#include <getopt.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fonts/fonts.h"
#include "mkfont.h"

namespace {

// Builds a bitmap font file, or prints records of one that exists. main reads the options and
// hands over to Show or to Build, whose result is the exit status. Build keeps a fixed order:
// MakePlan settles which character each record holds, OpenFonts checks that the fonts can serve
// it, DrawRecords fills the records in memory, and then the file is written. These steps share the
// Plan, so a record number means the same in drawing and in reports: a GB 2312 index, or a code
// point for the companion.
const char kProg[] = "tessaryn-mkfont";
constexpr int kSymbolRecords = 9 * 94;  // rows 1 to 9
constexpr size_t kListed = 8;           // characters named in a report

const char kUsage[] =
    "Usage: tessaryn-mkfont [-u] [-s 16|24] [-i INDEX] "
    "[--symbols FONT[:INDEX]]\n"
    "                       INPUT OUTPUT\n"
    "       tessaryn-mkfont --show FONTFILE CHAR...\n"
    "\n"
    "Writes OUTPUT, a bitmap font file of 8836 records in GB 2312 order\n"
    "(72 bytes each for 24 dots, 32 for 16 dots), from INPUT: a font file\n"
    "that FreeType reads (TrueType, OpenType, collections), or a .hex bitmap\n"
    "font (name ending in .hex or .hex.gz, 16 dots only). A face with\n"
    "embedded bitmaps of the dot size is read from those, any other from its\n"
    "outlines. Positions that GB 2312 leaves without a character get a\n"
    "hollow box; a character that the font lacks gets a blank record.\n"
    "\n"
    "  -u, --unicode     write the Unicode companion instead: 65536 records,\n"
    "                    record n for U+n, all zero where INPUT has no\n"
    "                    glyph for a printable character\n"
    "  -s 16|24          dots per side (default 24; 16 for a .hex INPUT)\n"
    "  -i INDEX          face INDEX of a font collection (default 0)\n"
    "  --symbols FONT[:INDEX]\n"
    "                    take the symbol rows 1 to 9 from FONT (face INDEX)\n"
    "                    wherever it has the character\n"
    "  --show FONTFILE CHAR...\n"
    "                    print records of a built font file or companion as\n"
    "                    '#' and '.'; CHAR is UTF-8 text, a GB code such as\n"
    "                    d6d0, or (companion) a code point such as U+4E2D\n"
    "  -h, --help        print this text\n";

int Fail(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kProg, line.c_str());
  return 1;
}

// Accepts a whole non-negative decimal number.
bool ParseIndex(const char* text, int* value) {
  if (*text == '\0') return false;
  long v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    // The limit is tested before v grows, so v ends no higher than 10000009, which fits an int. On
    // a refusal *value keeps what it had.
    if (*p < '0' || *p > '9' || v > 1000000) return false;
    v = v * 10 + (*p - '0');
  }
  *value = static_cast<int>(v);
  return true;
}

// Index 5029 gives D6D0: 5029 / 94 is 53 and 5029 % 94 is 47, each added to 0xA1.
std::string GbName(int index, char32_t ch) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02X%02X U+%04X", index / 94 + 0xA1,
                index % 94 + 0xA1, static_cast<unsigned>(ch));
  return buf;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

// A --show argument of four hexadecimal digits is a GB code. Returns false
// for any other argument; sets *error when the code is out of range.
bool ParseGbCode(const char* arg, int* index, std::string* error) {
  if (std::strlen(arg) != 4 || !IsHexDigit(arg[0]) || !IsHexDigit(arg[1]) ||
      !IsHexDigit(arg[2]) || !IsHexDigit(arg[3])) {
    return false;
  }
  unsigned code = static_cast<unsigned>(std::strtoul(arg, nullptr, 16));
  unsigned row = code >> 8, cell = code & 0xFF;
  if (row < 0xA1 || row > 0xFE || cell < 0xA1 || cell > 0xFE) {
    *error = std::string(arg) + " is not a GB code (A1A1 to FEFE)";
  } else {
    *index = static_cast<int>((row - 0xA1) * 94 + (cell - 0xA1));
  }
  // True also for a code out of range, so that callers do not go on to try it as text. They have
  // to pass an empty *error and may use *index only if it is still empty. For d6d0 the index is 53
  // * 94 + 47 = 5029.
  return true;
}

// Indexes of the characters named by one --show argument, or a reason.
bool ShowIndexes(const char* arg, std::vector<int>* out, std::string* error) {
  int index = 0;
  if (ParseGbCode(arg, &index, error)) {
    if (!error->empty()) return false;
    out->push_back(index);
    return true;
  }
  iconv_t cd = iconv_open("GB2312", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *error = "iconv cannot convert UTF-8 to GB2312";
    return false;
  }
  std::string in(arg);
  // Room for the longest result: a character takes at least one byte of UTF-8 and at most two of
  // GB 2312, so iconv cannot fail for lack of space.
  std::vector<char> gb(in.size() * 2 + 4);
  char* ip = &in[0];
  char* op = gb.data();
  size_t il = in.size(), ol = gb.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  size_t n = static_cast<size_t>(op - gb.data());
  bool ok = r != static_cast<size_t>(-1) && il == 0;
  for (size_t i = 0; ok && i < n; i += 2) {
    unsigned char a = static_cast<unsigned char>(gb[i]);
    // A byte below 0xA1 is ASCII, for which the font file has no record. The text 中A therefore
    // fails at i = 2, after 中 has gone into *out; Show gives up on a failure, so that entry is not
    // used.
    if (a < 0xA1 || i + 1 >= n) {
      ok = false;
      break;
    }
    out->push_back((a - 0xA1) * 94 +
                   (static_cast<unsigned char>(gb[i + 1]) - 0xA1));
  }
  if (!ok) *error = std::string("\"") + arg + "\" is not GB 2312 Chinese text";
  return ok;
}

// Code points of the characters named by one --show argument for a
// companion, or a reason: U+XXXX, a GB code, or UTF-8 text.
bool ShowCodes(const char* arg, std::vector<int>* out, std::string* error) {
  std::string beyond = " lies beyond U+FFFF: a companion has no record for it";
  if ((arg[0] == 'U' || arg[0] == 'u') && arg[1] == '+') {
    size_t n = std::strlen(arg + 2);
    // Six digits at most keep strtoul from overflowing. They let U+10FFFF through as well formed,
    // to be turned down below with the message about the companion's range.
    bool hex = n >= 1 && n <= 6;
    for (size_t i = 0; hex && i < n; ++i) hex = IsHexDigit(arg[2 + i]);
    if (!hex) {
      *error = std::string(arg) + " is not a code point (U+0000 to U+FFFF)";
      return false;
    }
    unsigned long code = std::strtoul(arg + 2, nullptr, 16);
    if (code >= static_cast<unsigned long>(kBmpRecordCount)) {
      *error = std::string(arg) + beyond;
      return false;
    }
    out->push_back(static_cast<int>(code));
    return true;
  }
  int index = 0;
  // Four hexadecimal digits are taken as a GB code before the argument is considered as text.
  // Records here go by code point, so the index is turned into one through GbToUnicode: d6d0 shows
  // the record of U+4E2D.
  if (ParseGbCode(arg, &index, error)) {
    if (!error->empty()) return false;
    std::vector<char32_t> map = GbToUnicode();
    if (map.empty() || map[index] == 0) {
      *error = std::string(arg) + " holds no GB 2312 character";
      return false;
    }
    out->push_back(static_cast<int>(map[index]));
    return true;
  }
  iconv_t cd = iconv_open("UCS-4BE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *error = "iconv cannot convert UTF-8 to UCS-4BE";
    return false;
  }
  std::string in(arg);
  std::vector<unsigned char> ucs(in.size() * 4 + 4);
  char* ip = &in[0];
  char* op = reinterpret_cast<char*>(ucs.data());
  size_t il = in.size(), ol = ucs.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || il != 0 || in.empty()) {
    *error = std::string("\"") + arg + "\" is not UTF-8 text";
    return false;
  }
  size_t n = static_cast<size_t>(op - reinterpret_cast<char*>(ucs.data()));
  for (size_t i = 0; i + 4 <= n; i += 4) {
    // The high byte comes first in UCS-4BE. The casts stand before the shifts because an int could
    // not hold every byte shifted by 24.
    unsigned long code = static_cast<unsigned long>(ucs[i]) << 24 |
                         static_cast<unsigned long>(ucs[i + 1]) << 16 |
                         static_cast<unsigned long>(ucs[i + 2]) << 8 |
                         ucs[i + 3];
    if (code >= static_cast<unsigned long>(kBmpRecordCount)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "U+%04lX", code);
      *error = buf + beyond;
      return false;
    }
    out->push_back(static_cast<int>(code));
  }
  return true;
}

int Show(const char* fontfile, char** args, int count) {
  FILE* f = std::fopen(fontfile, "rb");
  if (f == nullptr) {
    return Fail(std::string("cannot open ") + fontfile + ": " +
                std::strerror(errno));
  }
  std::vector<unsigned char> data;
  unsigned char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
    data.insert(data.end(), buf, buf + got);
  std::fclose(f);
  // The kind of file and its dot size follow from its length.
  int size = 0;
  bool unicode = false;
  // The four valid lengths all differ: 8836 records make 636192 or 282752 bytes, 65536 records
  // make 4718592 or 2097152. One match thus settles both size and kind; size stays 0 when none
  // fits.
  for (int s : {24, 16}) {
    if (data.size() == static_cast<size_t>(kRecordCount) * RecordBytes(s)) {
      size = s;
    } else if (data.size() ==
               static_cast<size_t>(kBmpRecordCount) * RecordBytes(s)) {
      size = s;
      unicode = true;
    }
  }
  if (size == 0) {
    return Fail(std::string(fontfile) +
                " is not a font file of 8836 records of 32 or 72 bytes"
                " nor a companion of 65536");
  }
  if (count == 0) return Fail("--show needs at least one CHAR (try -h)");
  std::vector<int> indexes;
  // Every argument is turned into record numbers before anything is printed, so a bad one leaves
  // just its message and no partial output.
  for (int i = 0; i < count; ++i) {
    std::string error;
    bool ok = unicode ? ShowCodes(args[i], &indexes, &error)
                      : ShowIndexes(args[i], &indexes, &error);
    if (!ok) return Fail(error);
  }
  std::string text;
  for (int index : indexes) {
    char head[64];
    if (unicode) {
      std::snprintf(head, sizeof head, "U+%04X:\n",
                    static_cast<unsigned>(index));
    } else {
      std::snprintf(head, sizeof head, "%02X%02X (row %d, cell %d):\n",
                    index / 94 + 0xA1, index % 94 + 0xA1, index / 94 + 1,
                    index % 94 + 1);
    }
    text += head;
    const unsigned char* rec =
        &data[static_cast<size_t>(index) * RecordBytes(size)];
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        // A row takes size / 8 bytes and its leftmost dot is the high bit of the first. In a
        // 24-dot record, x = 10 and y = 2 mean byte 2 * 3 + 1 = 7 and mask 0x20.
        text += (rec[y * (size / 8) + x / 8] & (0x80 >> (x % 8))) ? '#' : '.';
      }
      text += '\n';
    }
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

struct Options {
  int size = 0;  // 0: by the kind of INPUT
  int index = 0;
  std::string symbols;
  int symbols_index = 0;
  bool unicode = false;  // write the Unicode companion
};

// Splits FONT[:INDEX]; a colon not followed by digits belongs to the name.
void SplitSymbols(const char* arg, Options* opt) {
  std::string s(arg);
  size_t colon = s.rfind(':');
  int index = 0;
  // The search is from the end, so a:b.ttc:2 gives the name a:b.ttc and face 2. A name ending in a
  // colon stays whole, as ParseIndex refuses an empty number.
  if (colon != std::string::npos && ParseIndex(s.c_str() + colon + 1, &index)) {
    opt->symbols = s.substr(0, colon);
    opt->symbols_index = index;
  } else {
    opt->symbols = s;
  }
}

// What one run writes: the character of each record (0: none), which
// records the symbols font serves first, and how the characters are named.
struct Plan {
  bool unicode = false;
  std::vector<char32_t> chars;  // per record
  int symbol_end = 0;           // GB file: records below it are symbols
  std::vector<bool> symbol;     // companion: per code point
  std::vector<char32_t> gbmap;  // GB 2312 index to Unicode
};

std::string MakePlan(const Options& opt, Plan* plan) {
  plan->unicode = opt.unicode;
  plan->gbmap = GbToUnicode();
  if (plan->gbmap.empty()) return "iconv cannot convert GB2312 to UCS-4BE";
  if (!opt.unicode) {
    plan->chars = plan->gbmap;
    plan->symbol_end = kSymbolRecords;
    return "";
  }
  std::vector<char32_t> printable = PrintableBmp();
  if (printable.empty()) return "no C.UTF-8 locale to class the characters by";
  plan->chars.assign(kBmpRecordCount, 0);
  // The companion's record number is the code point itself, so chars maps a printable character to
  // itself and stays 0 elsewhere. PrintableBmp stops below kBmpRecordCount, which keeps the index
  // in range.
  for (char32_t ch : printable) plan->chars[ch] = ch;
  plan->symbol.assign(kBmpRecordCount, false);
  for (int k = 0; k < kSymbolRecords; ++k) {
    if (plan->gbmap[k] != 0) plan->symbol[plan->gbmap[k]] = true;
  }
  return "";
}

// symbol is filled only in a plan for the companion and symbol_end is set only in one for a GB
// file, so the kind has to be asked first.
bool FromSymbols(const Plan& plan, int record) {
  return plan.unicode ? plan.symbol[record] : record < plan.symbol_end;
}

std::string RecordName(const Plan& plan, int record) {
  if (!plan.unicode) return GbName(record, plan.chars[record]);
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(record));
  return buf;
}

// Takes record numbers, not characters. A list of ten prints its count, eight names and then the
// dots.
void Report(const char* what, const std::vector<int>& list, const Plan& plan) {
  if (list.empty()) return;
  std::string line = std::to_string(list.size()) + " " + what + ":";
  for (size_t i = 0; i < list.size() && i < kListed; ++i) {
    line += " " + RecordName(plan, list[i]);
  }
  if (list.size() > kListed) line += " ...";
  std::fprintf(stderr, "%s\n", line.c_str());
}

// Opens INPUT and the symbols font; returns why one cannot serve, or "".
std::string OpenFonts(const Options& opt, const std::string& input, int size,
                      const Plan& plan, FontSource* main_src,
                      FontSource* symbol_src) {
  std::vector<char32_t> wanted, symbol_chars;
  for (size_t k = 0; k < plan.chars.size(); ++k) {
    if (plan.chars[k] != 0) wanted.push_back(plan.chars[k]);
  }
  std::string error;
  if (!OpenSource(input, opt.index, size, wanted, main_src, &error))
    return error;
  if (!HasAny(main_src, wanted)) {
    return input + (plan.unicode ? " has none of the printable BMP characters"
                                 : " has none of the GB 2312 characters");
  }
  if (opt.symbols.empty()) return "";
  // The symbols are read from gbmap, which goes by GB 2312 index in both kinds of plan. In a
  // companion plan the first entries of plan.chars belong to the lowest code points instead.
  for (int k = 0; k < kSymbolRecords; ++k) {
    if (plan.gbmap[k] != 0) symbol_chars.push_back(plan.gbmap[k]);
  }
  if (!OpenSource(opt.symbols, opt.symbols_index, size, symbol_chars,
                  symbol_src, &error)) {
    return error;
  }
  if (!HasAny(symbol_src, symbol_chars)) {
    return opt.symbols + " has none of the GB 2312 symbols (rows 1 to 9)";
  }
  return "";
}

// The records of one run and what became of its characters.
struct Drawn {
  std::vector<unsigned char> data;
  std::vector<int> missing, cropped, inkless;
  int chars = 0, from_symbols = 0;
};

// Draws every record of the plan, each glyph from the first font that has
// it: the symbols font (none when null) for its characters, then INPUT.
void DrawRecords(const Plan& plan, int size, FontSource* main_src,
                 FontSource* symbol_src, Drawn* d) {
  int fontbyte = RecordBytes(size);
  int records = static_cast<int>(plan.chars.size());
  // A dot per two GB 2312 rows, or per 2048 code points: some 40 either way.
  int dot_every = plan.unicode ? 2048 : 2 * 94;
  // The zero fill matters: a character that no font has is skipped below, and its record stays
  // blank because of it.
  d->data.assign(static_cast<size_t>(records) * fontbyte, 0);
  GlyphImage g;
  for (int k = 0; k < records; ++k) {
    if (k % dot_every == 0) std::fputc('.', stderr);
    char32_t ch = plan.chars[k];
    unsigned char* record = &d->data[static_cast<size_t>(k) * fontbyte];
    if (ch == 0) {
      // The companion keeps such a record all zero, since there zeros stand for no glyph and a box
      // would look like a drawn character.
      if (!plan.unicode) DrawHollowBox(size, record);
      continue;
    }
    ++d->chars;
    bool got = false;
    // A symbol that this font lacks leaves got false and is then looked up in INPUT. from_symbols
    // grows only when the symbols font delivered the glyph.
    if (symbol_src != nullptr && FromSymbols(plan, k)) {
      got = LoadGlyph(symbol_src, ch, &g);
      d->from_symbols += got;
    }
    if (!got) got = LoadGlyph(main_src, ch, &g);
    if (!got) {
      d->missing.push_back(k);
      continue;
    }
    AlignPunctuation(ch, size, &g);
    if (!PlaceGlyph(g, size, record)) d->cropped.push_back(k);
    // In the companion a glyph without dots cannot be told from a missing one, so it is listed.
    if (plan.unicode &&
        std::all_of(record, record + fontbyte,
                    [](unsigned char b) { return b == 0; })) {
      d->inkless.push_back(k);
    }
  }
  std::fputc('\n', stderr);
}

void ReportDrawn(const Options& opt, const Plan& plan, const Drawn& d) {
  int found = d.chars - static_cast<int>(d.missing.size());
  std::string line = std::to_string(found) + " of " + std::to_string(d.chars) +
                     (plan.unicode ? " printable BMP characters found"
                                   : " GB 2312 characters found");
  if (!opt.symbols.empty()) {
    line +=
        " (" + std::to_string(d.from_symbols) + " from " + opt.symbols + ")";
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  // The companion lacks thousands of characters by design: only the count.
  if (!plan.unicode) Report("not found, left blank", d.missing, plan);
  Report("without ink, left blank", d.inkless, plan);
  Report("cropped to fit the cell", d.cropped, plan);
}

int Build(const Options& opt, const std::string& input,
          const std::string& output) {
  int size = opt.size != 0 ? opt.size : (IsHexName(input) ? 16 : 24);
  Plan plan;
  std::string error = MakePlan(opt, &plan);
  if (!error.empty()) return Fail(error);
  // Every refusal comes before the first progress line, so it stands alone.
  FontSource main_src, symbol_src;
  error = OpenFonts(opt, input, size, plan, &main_src, &symbol_src);
  FILE* out = nullptr;
  if (error.empty()) {
    // Opening with wb empties a file that exists, so this waits until the fonts have been
    // accepted. A refusal by then has left an old OUTPUT as it was.
    out = std::fopen(output.c_str(), "wb");
    if (out == nullptr)
      error = "cannot create " + output + ": " + std::strerror(errno);
  }
  if (!error.empty()) {
    // Both are closed whichever step failed, so CloseSource has to accept a source that was not
    // opened, such as symbol_src in a run without --symbols.
    CloseSource(&main_src);
    CloseSource(&symbol_src);
    return Fail(error);
  }
  std::fprintf(stderr, "%s: %s (%s)\n", kProg, input.c_str(),
               main_src.what.c_str());
  if (!opt.symbols.empty()) {
    std::fprintf(stderr, "%s: rows 1 to 9 from %s (%s)\n", kProg,
                 opt.symbols.c_str(), symbol_src.what.c_str());
  }
  std::fprintf(stderr, "Building %s ", output.c_str());
  Drawn d;
  DrawRecords(plan, size, &main_src,
              opt.symbols.empty() ? nullptr : &symbol_src, &d);
  CloseSource(&main_src);
  CloseSource(&symbol_src);
  ReportDrawn(opt, plan, d);

  bool ok = std::fwrite(d.data.data(), 1, d.data.size(), out) == d.data.size();
  int err = errno;
  // Buffered bytes may be written out only here, so a full disk can show up first in fclose. An
  // earlier write error keeps its own reason, saved in err before fclose could change errno.
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    // Takes away the partial file, so that a failed run leaves no OUTPUT that could be mistaken
    // for a finished font.
    std::remove(output.c_str());
    return Fail("cannot write " + output + ": " + std::strerror(err));
  }
  std::fprintf(stderr, "Wrote %s: %d records of %d bytes\n", output.c_str(),
               static_cast<int>(plan.chars.size()), RecordBytes(size));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  enum { kSymbolsOpt = 1000, kShowOpt };
  static const option longopts[] = {
      {"symbols", required_argument, nullptr, kSymbolsOpt},
      {"show", required_argument, nullptr, kShowOpt},
      {"unicode", no_argument, nullptr, 'u'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0}};
  Options opt;
  const char* show = nullptr;
  opterr = 0;  // one line of our own instead of getopt's
  int c;
  // The colon at the start makes getopt_long return ':' for a missing value and '?' for an unknown
  // option, which gives each its own message.
  while ((c = getopt_long(argc, argv, ":us:i:h", longopts, nullptr)) != -1) {
    switch (c) {
      case 's':
        if (std::strcmp(optarg, "16") == 0) {
          opt.size = 16;
        } else if (std::strcmp(optarg, "24") == 0) {
          opt.size = 24;
        } else {
          return Fail(std::string("size must be 16 or 24, not \"") + optarg +
                      "\"");
        }
        break;
      case 'i':
        if (!ParseIndex(optarg, &opt.index)) {
          return Fail(std::string("face index must be a number, not \"") +
                      optarg + "\"");
        }
        break;
      case 'u':
        opt.unicode = true;
        break;
      case kSymbolsOpt:
        SplitSymbols(optarg, &opt);
        break;
      case kShowOpt:
        show = optarg;
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        return 0;
      case ':':
        return Fail(std::string("option ") + argv[optind - 1] +
                    " needs a value (try -h)");
      default: {
        // optopt holds the letter of an unknown short option and is 0 for an unknown long one,
        // which is then named by its whole word from argv.
        std::string name = optopt != 0
                               ? std::string("-") + static_cast<char>(optopt)
                               : std::string(argv[optind - 1]);
        return Fail("unknown option " + name + " (try -h)");
      }
    }
  }
  // With --show the remaining arguments are the CHARs, and -s, -i, -u and --symbols have no
  // effect: Show works out size and kind from the file's length.
  if (show != nullptr) return Show(show, argv + optind, argc - optind);
  if (argc - optind != 2) return Fail("needs INPUT and OUTPUT (try -h)");
  return Build(opt, argv[optind], argv[optind + 1]);
}
