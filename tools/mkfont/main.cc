// tessaryn-mkfont: writes the bitmap font file that the converter prints
// its Chinese characters from.
#include <getopt.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fonts/fonts.h"
#include "mkfont.h"

namespace {

const char kProg[] = "tessaryn-mkfont";
// Covers indexes 0 to 845, since records follow each other row by row, 94 cells to a row.
constexpr int kSymbolRecords = 9 * 94;  // rows 1 to 9
constexpr size_t kListed = 8;           // characters named in a report

const char kUsage[] =
    "Usage: tessaryn-mkfont [-s 16|24] [-i INDEX] [--symbols FONT[:INDEX]]"
    " INPUT OUTPUT\n"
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
    "  -s 16|24          dots per side (default 24; 16 for a .hex INPUT)\n"
    "  -i INDEX          face INDEX of a font collection (default 0)\n"
    "  --symbols FONT[:INDEX]\n"
    "                    take the symbol rows 1 to 9 from FONT (face INDEX)\n"
    "                    wherever it has the character\n"
    "  --show FONTFILE CHAR...\n"
    "                    print records of a built font file as '#' and '.';\n"
    "                    CHAR is UTF-8 text or a GB code such as d6d0\n"
    "  -h, --help        print this text\n";

// Returns 1 so that a caller can print its one line of error and hand back the exit status in a
// single return statement.
int Fail(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kProg, line.c_str());
  return 1;
}

// Accepts a whole non-negative decimal number.
bool ParseIndex(const char* text, int* value) {
  if (*text == '\0') return false;
  long v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    // The limit is tested before the next digit is added, so v never passes 10000009 and fits an
    // int on the way. A failure leaves *value as it was.
    if (*p < '0' || *p > '9' || v > 1000000) return false;
    v = v * 10 + (*p - '0');
  }
  *value = static_cast<int>(v);
  return true;
}

// Index 1410 is row offset 15, cell offset 0, and so comes out as "B0A1" followed by the code
// point.
std::string GbName(int index, char32_t ch) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02X%02X U+%04X", index / 94 + 0xA1,
                index % 94 + 0xA1, static_cast<unsigned>(ch));
  return buf;
}

// The count is that of the whole list, though at most kListed characters are named; with 9 entries
// the line shows 8 and then " ...". An empty list prints nothing.
void Report(const char* what, const std::vector<int>& list,
            const std::vector<char32_t>& map) {
  if (list.empty()) return;
  std::string line = std::to_string(list.size()) + " " + what + ":";
  for (size_t i = 0; i < list.size() && i < kListed; ++i) {
    line += " " + GbName(list[i], map[list[i]]);
  }
  if (list.size() > kListed) line += " ...";
  std::fprintf(stderr, "%s\n", line.c_str());
}

// Indexes of the characters named by one --show argument, or a reason.
bool ShowIndexes(const char* arg, std::vector<int>* out, std::string* error) {
  auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
           (c >= 'A' && c <= 'F');
  };
  // Four hex digits are taken as a code before the argument is tried as text. For d6d0 the row
  // offset is 0x35 = 53 and the cell offset 0x2F = 47, which gives index 53 * 94 + 47 = 5029.
  if (std::strlen(arg) == 4 && hex(arg[0]) && hex(arg[1]) && hex(arg[2]) &&
      hex(arg[3])) {
    unsigned code = static_cast<unsigned>(std::strtoul(arg, nullptr, 16));
    unsigned row = code >> 8, cell = code & 0xFF;
    // Both bytes must lie in this range to keep the index within 0 to 8835, because Show uses it
    // to address the font data without another check.
    if (row < 0xA1 || row > 0xFE || cell < 0xA1 || cell > 0xFE) {
      *error = std::string(arg) + " is not a GB code (A1A1 to FEFE)";
      return false;
    }
    out->push_back(static_cast<int>((row - 0xA1) * 94 + (cell - 0xA1)));
    return true;
  }
  iconv_t cd = iconv_open("GB2312", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *error = "iconv cannot convert UTF-8 to GB2312";
    return false;
  }
  std::string in(arg);
  // A character takes at least one byte in UTF-8 and at most two in GB2312, so twice the input
  // length always holds the result.
  std::vector<char> gb(in.size() * 2 + 4);
  char* ip = &in[0];
  char* op = gb.data();
  size_t il = in.size(), ol = gb.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  size_t n = static_cast<size_t>(op - gb.data());
  bool ok = r != static_cast<size_t>(-1) && il == 0;
  // ASCII characters convert to single bytes below 0xA1, so an argument that mixes them with
  // Chinese text is refused here. Indexes already added stay in the list; Show gives up at the
  // first failure and never uses them.
  for (size_t i = 0; ok && i < n; i += 2) {
    unsigned char a = static_cast<unsigned char>(gb[i]);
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
  int size = 0;
  // The dot size is known from the file length alone: 8836 records of 72 bytes make 636192 bytes,
  // of 32 bytes 282752.
  if (data.size() == static_cast<size_t>(kRecordCount) * RecordBytes(24))
    size = 24;
  if (data.size() == static_cast<size_t>(kRecordCount) * RecordBytes(16))
    size = 16;
  if (size == 0) {
    return Fail(std::string(fontfile) +
                " is not a font file of 8836 records of 32 or 72 bytes");
  }
  if (count == 0) return Fail("--show needs at least one CHAR (try -h)");
  // All arguments are resolved before anything is printed, so a bad one leaves standard output
  // empty.
  std::vector<int> indexes;
  for (int i = 0; i < count; ++i) {
    std::string error;
    if (!ShowIndexes(args[i], &indexes, &error)) return Fail(error);
  }
  std::string text;
  for (int index : indexes) {
    char head[64];
    std::snprintf(head, sizeof head, "%02X%02X (row %d, cell %d):\n",
                  index / 94 + 0xA1, index % 94 + 0xA1, index / 94 + 1,
                  index % 94 + 1);
    text += head;
    const unsigned char* rec =
        &data[static_cast<size_t>(index) * RecordBytes(size)];
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        // A dot row takes size / 8 bytes, with the leftmost dot in the highest bit. At 24 dots, x
        // = 10 and y = 2 lead to byte 2 * 3 + 1 = 7 and mask 0x80 >> 2 = 0x20.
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
};

// Splits FONT[:INDEX]; a colon not followed by digits belongs to the name.
void SplitSymbols(const char* arg, Options* opt) {
  std::string s(arg);
  size_t colon = s.rfind(':');
  int index = 0;
  // The last colon counts, so "a:b.ttc:2" gives the name "a:b.ttc" and face 2. A name that ends in
  // a colon stays whole, because ParseIndex refuses empty text.
  if (colon != std::string::npos && ParseIndex(s.c_str() + colon + 1, &index)) {
    opt->symbols = s.substr(0, colon);
    opt->symbols_index = index;
  } else {
    opt->symbols = s;
  }
}

// Opens INPUT and the symbols font; returns why one cannot serve, or "".
std::string OpenFonts(const Options& opt, const std::string& input, int size,
                      const std::vector<char32_t>& map, FontSource* main_src,
                      FontSource* symbol_src) {
  std::vector<char32_t> wanted;
  for (char32_t ch : map) {
    if (ch != 0) wanted.push_back(ch);
  }
  std::string error;
  if (!OpenSource(input, opt.index, size, wanted, main_src, &error))
    return error;
  if (!HasAny(main_src, wanted))
    return input + " has none of the GB 2312 characters";
  // Without a symbols font symbol_src is left unopened, and Build must not load glyphs from it.
  if (opt.symbols.empty()) return "";
  std::vector<char32_t> symbol_chars(map.begin(), map.begin() + kSymbolRecords);
  if (!OpenSource(opt.symbols, opt.symbols_index, size, symbol_chars,
                  symbol_src, &error)) {
    return error;
  }
  if (!HasAny(symbol_src, symbol_chars)) {
    return opt.symbols + " has none of the GB 2312 symbols (rows 1 to 9)";
  }
  return "";
}

// Collects all records in memory, each at index * fontbyte, and writes them in one go once both
// fonts are closed. The exit status is 0 only if the write and the close both succeed.
int Build(const Options& opt, const std::string& input,
          const std::string& output) {
  int size = opt.size != 0 ? opt.size : (IsHexName(input) ? 16 : 24);
  std::vector<char32_t> map = GbToUnicode();
  if (map.empty()) return Fail("iconv cannot convert GB2312 to UCS-4BE");
  // Every refusal comes before the first progress line, so it stands alone.
  FontSource main_src, symbol_src;
  bool symbols = !opt.symbols.empty();
  std::string error = OpenFonts(opt, input, size, map, &main_src, &symbol_src);
  FILE* out = nullptr;
  if (error.empty()) {
    // Opening for writing empties an existing file, so this waits until both fonts have proved
    // usable.
    out = std::fopen(output.c_str(), "wb");
    if (out == nullptr)
      error = "cannot create " + output + ": " + std::strerror(errno);
  }
  if (!error.empty()) {
    // Both sources are closed whichever step failed, so CloseSource can be given one that was
    // never opened.
    CloseSource(&main_src);
    CloseSource(&symbol_src);
    return Fail(error);
  }
  std::fprintf(stderr, "%s: %s (%s)\n", kProg, input.c_str(),
               main_src.what.c_str());
  if (symbols) {
    std::fprintf(stderr, "%s: rows 1 to 9 from %s (%s)\n", kProg,
                 opt.symbols.c_str(), symbol_src.what.c_str());
  }

  int fontbyte = RecordBytes(size);
  // The zero fill is what makes the record of a missing character blank: the loop below simply
  // leaves it alone.
  std::vector<unsigned char> data(static_cast<size_t>(kRecordCount) * fontbyte,
                                  0);
  std::vector<int> missing, cropped;
  int chars = 0, from_symbols = 0;
  std::fprintf(stderr, "Building %s ", output.c_str());
  GlyphImage g;
  for (int index = 0; index < kRecordCount; ++index) {
    // One dot for every two rows, 47 in a full run.
    if (index % (2 * 94) == 0) std::fputc('.', stderr);
    char32_t ch = map[index];
    // Positions without a character are skipped before the count, so they show up neither as found
    // nor as missing.
    if (ch == 0) {
      DrawHollowBox(size, &data[static_cast<size_t>(index) * fontbyte]);
      continue;
    }
    ++chars;
    bool got = false;
    if (symbols && index < kSymbolRecords) {
      got = LoadGlyph(&symbol_src, ch, &g);
      from_symbols += got;
    }
    // The main font is the fallback for a symbol that the symbols font lacks, and the only source
    // from index 846 on.
    if (!got) got = LoadGlyph(&main_src, ch, &g);
    if (!got) {
      missing.push_back(index);
      continue;
    }
    AlignPunctuation(ch, size, &g);
    // A cropped glyph is reported but still counts as found, since only missing characters are
    // subtracted below.
    if (!PlaceGlyph(g, size, &data[static_cast<size_t>(index) * fontbyte])) {
      cropped.push_back(index);
    }
  }
  std::fputc('\n', stderr);
  CloseSource(&main_src);
  CloseSource(&symbol_src);

  int found = chars - static_cast<int>(missing.size());
  std::string line = std::to_string(found) + " of " + std::to_string(chars) +
                     " GB 2312 characters found";
  if (symbols)
    line += " (" + std::to_string(from_symbols) + " from " + opt.symbols + ")";
  std::fprintf(stderr, "%s\n", line.c_str());
  Report("not found, left blank", missing, map);
  Report("cropped to fit the cell", cropped, map);

  bool ok = std::fwrite(data.data(), 1, data.size(), out) == data.size();
  // Saved at once because fclose may change errno, and the message should give the reason of the
  // first failure.
  int err = errno;
  // Closing flushes what is still buffered, so a full disk may show up only here. The file is
  // closed even after a failed write.
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    // A partly written file is removed so that it cannot be taken for a finished font.
    std::remove(output.c_str());
    return Fail("cannot write " + output + ": " + std::strerror(err));
  }
  std::fprintf(stderr, "Wrote %s: %d records of %d bytes\n", output.c_str(),
               kRecordCount, fontbyte);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Values from 1000 on lie above every character code, so the long options cannot collide with
  // the option letters in the switch.
  enum { kSymbolsOpt = 1000, kShowOpt };
  static const option longopts[] = {
      {"symbols", required_argument, nullptr, kSymbolsOpt},
      {"show", required_argument, nullptr, kShowOpt},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0}};
  Options opt;
  const char* show = nullptr;
  opterr = 0;  // one line of our own instead of getopt's
  int c;
  // The leading colon makes getopt_long return ':' for a missing value and '?' for an unknown
  // option, which gives the two cases separate messages.
  while ((c = getopt_long(argc, argv, ":s:i:h", longopts, nullptr)) != -1) {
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
      case kSymbolsOpt:
        SplitSymbols(optarg, &opt);
        break;
      case kShowOpt:
        // Only noted here; the characters to show are the arguments left over once all options
        // have been read.
        show = optarg;
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        return 0;
      case ':':
        return Fail(std::string("option ") + argv[optind - 1] +
                    " needs a value (try -h)");
      default: {
        // For an unknown letter optopt holds that letter; for an unknown long option it is 0, and
        // the whole word is taken from argv.
        std::string name = optopt != 0
                               ? std::string("-") + static_cast<char>(optopt)
                               : std::string(argv[optind - 1]);
        return Fail("unknown option " + name + " (try -h)");
      }
    }
  }
  // Showing takes precedence over building, and the size, index and symbols options have no effect
  // on it.
  if (show != nullptr) return Show(show, argv + optind, argc - optind);
  if (argc - optind != 2) return Fail("needs INPUT and OUTPUT (try -h)");
  return Build(opt, argv[optind], argv[optind + 1]);
}
