/*
 * Checks the PostScript text of a converted document strictly, line by line, and builds from it a
 * Document of fonts, pages, columns, lines and runs. Reader moves a Lines cursor through the
 * sections in file order; the first mismatch ends the read and leaves one message with line number
 * and text. ReadPages starts at the page bodies and knows no fonts. Fixture font records carry
 * their own index, so DecodeGlyph can turn an embedded bitmap back into a character. ShownText
 * lists those characters, and CompareShown matches them against what ExpectedShown derives from
 * the source text.
 */
#include "support/document.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>
#include <utility>

namespace {

// 94 rows of 94 cells. Valid indexes are 0 to 8835.
constexpr int kRecords = 8836;

// ---- number forms -----------------------------------------------------------

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Takes a printf "%W.Df" number from the front of s: blanks of padding, an
// optional minus, digits, a point and exactly D digits.
bool TakeFixed(std::string_view* s, int decimals, double* value) {
  size_t i = 0;
  while (i < s->size() && (*s)[i] == ' ') i++;
  // The number starts after the padding. With two decimals, "  12.50 n" gives 12.5 and leaves "
  // n".
  size_t begin = i;
  if (i < s->size() && (*s)[i] == '-') i++;
  size_t digits = i;
  while (i < s->size() && IsDigit((*s)[i])) i++;
  // At least one digit must precede the point, so ".50" and "-.50" are refused.
  if (i == digits || i >= s->size() || (*s)[i] != '.') return false;
  i++;
  for (int d = 0; d < decimals; d++, i++) {
    if (i >= s->size() || !IsDigit((*s)[i])) return false;
  }
  // One more digit means a longer number than the format prints: "1.234" does not pass as 1.23
  // with a rest of "4".
  if (i < s->size() && IsDigit((*s)[i])) return false;
  *value = strtod(std::string(s->substr(begin, i - begin)).c_str(), nullptr);
  // s moves on a full match only, so after a failure the caller still has the whole text.
  s->remove_prefix(i);
  return true;
}

// s is a copy here, and the number has to fill it to the end.
bool Fixed(std::string_view s, int decimals, double* value) {
  return TakeFixed(&s, decimals, value) && s.empty();
}

// A "%d" that must be positive: digits only, no sign, no leading zero.
bool TakePositive(std::string_view* s, long long* value) {
  // The limit of 12 digits keeps stoll from overflowing. A thirteenth digit stays in s and fails
  // the caller's next check.
  size_t i = 0;
  while (i < s->size() && IsDigit((*s)[i]) && i < 12) i++;
  // The test for no digits comes first, so an empty view is not indexed. "0" and "07" are both
  // refused.
  if (i == 0 || (*s)[0] == '0') return false;
  *value = std::stoll(std::string(s->substr(0, i)));
  s->remove_prefix(i);
  return true;
}

bool TakePrefix(std::string_view* s, std::string_view prefix) {
  // substr stops at the end of s, so a text shorter than the prefix compares unequal instead of
  // reading past it.
  if (s->substr(0, prefix.size()) != prefix) return false;
  s->remove_prefix(prefix.size());
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case is not what the converter writes
}

// Lowercase hex text of bytes, nonempty, even length.
bool DecodeHex(std::string_view hex, std::string* bytes) {
  if (hex.empty() || hex.size() % 2 != 0) return false;
  // The size is set before the digits are checked, so the content of bytes counts only when the
  // result is true. "4e2d" becomes the two bytes 0x4E and 0x2D.
  bytes->resize(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    (*bytes)[i / 2] = static_cast<char>(hi * 16 + lo);
  }
  return true;
}

// The line after "%%Trailer": "%%Pages: N 1", N = 0 or positive.
bool TrailerCount(std::string_view s, long long* n) {
  *n = 0;
  // A lone "0" is taken first and leaves n at 0. With "05 1" the rest is "5 1", which is not " 1",
  // so the line is refused.
  return TakePrefix(&s, "%%Pages: ") &&
         (TakePrefix(&s, "0") || TakePositive(&s, n)) && s == " 1";
}

// ---- the document, line by line --------------------------------------------

struct Lines {
  // Keeps a reference to the text, and line is a view into it, so the string must outlive this
  // object.
  explicit Lines(const std::string& d) : doc(d) {}
  const std::string& doc;
  size_t pos = 0;
  long long number = 0;
  std::string_view line;
  bool unterminated = false;

  bool Next() {
    if (pos >= doc.size()) return false;
    size_t nl = doc.find('\n', pos);
    if (nl == std::string::npos) {
      // A last line without a line end is still delivered, with this flag set for Trailer() to
      // report. pos then ends up beyond the text, and the next call returns false.
      unterminated = true;
      nl = doc.size();
    }
    line = std::string_view(doc).substr(pos, nl - pos);
    pos = nl + 1;
    number++;
    return true;
  }
};

// Keeps messages short: glyph lines run to well over 100 characters.
std::string Quote(std::string_view line) {
  std::string s(line.substr(0, 100));
  if (line.size() > 100) s += "...";
  return s;
}

class Reader {
 public:
  // Expectations, document and message are held by reference. Both results are reset first, so
  // nothing from an earlier read mixes in.
  Reader(const std::string& text, const DocExpect& expect, Document* doc,
         std::string* err)
      : in_(text), expect_(expect), doc_(*doc), err_(*err) {
    doc_ = Document();
    err_.clear();
  }

  // Each section starts where the one before left the cursor, and && stops at the first that
  // fails. Body() relies on the bounding box from Header() and the fonts from Fonts().
  bool ReadAll() {
    fonts_known_ = true;
    bounded_ = expect_.within_margins;
    return Header() && Prologue() && Fonts() && Parameters() && Aliases() &&
           Body();
  }

  // For text that begins at the first page comment. With no fonts read, font numbers and codes go
  // unchecked; with no bounding box, bounded_ stays false and positions go unchecked too.
  bool ReadPagesOnly() {
    fonts_known_ = false;
    return Body();
  }

 private:
  bool Fail(const std::string& what) {
    // The first message wins, so a caller that fails again after a helper does not overwrite the
    // precise reason. Returning false lets callers write "return Fail(...)".
    if (err_.empty()) {
      err_ = "line " + std::to_string(in_.number) + ": " + what + ": \"" +
             Quote(in_.line) + "\"";
    }
    return false;
  }

  // The next line, which outside the prologue holds no byte above 0x7F: the
  // text reaches the document only as hex.
  bool Next() {
    if (!in_.Next()) return false;
    for (char c : in_.line) {
      if (static_cast<unsigned char>(c) > 0x7F) {
        // Only noted here; the section that is being read reports it with its own wording. The
        // flag is not cleared again.
        bad_byte_ = true;
        break;
      }
    }
    return true;
  }

  // The whole line has to match, blanks at either end included.
  bool Expect(std::string_view text) {
    if (!Next()) {
      return Fail("document ends early, expected \"" + std::string(text) + "\"");
    }
    if (in_.line != text) return Fail("expected \"" + std::string(text) + "\"");
    return true;
  }

  bool Header() {
    if (!Expect("%!PS-Adobe-2.1") || !Expect("%%Title:")) return false;
    if (!Next() || in_.line.substr(0, 11) != "%%Creator: ") {
      return Fail("creator line");
    }
    if (!Next() || in_.line.substr(0, 16) != "%%CreationDate: ") {
      return Fail("creation date line");
    }
    if (!Next()) return Fail("no bounding box");
    std::string_view s = in_.line;
    if (!TakePrefix(&s, "%%BoundingBox:")) return Fail("bounding box line");
    // Left, bottom, right, top, the order of the PostScript comment. Body() holds column origins
    // and baselines against these values.
    double* box[4] = {&doc_.lm, &doc_.bm, &doc_.rm, &doc_.tm};
    for (double* v : box) {
      if (!TakePrefix(&s, " ") || !TakeFixed(&s, 2, v)) {
        return Fail("bounding box numbers");
      }
    }
    if (!s.empty()) return Fail("bounding box line");
    if (!Expect("%%Pages: (atend)") || !Expect("%%EndComments")) return false;
    // One check covers all header lines, the free text of the creator and date lines included.
    if (bad_byte_) return Fail("a byte above 0x7F in the header");
    return true;
  }

  bool Prologue() {
    const std::string& pro = expect_.prologue;
    // Compares raw bytes and does not go through Next(), so a prologue may hold bytes above 0x7F.
    if (in_.doc.compare(in_.pos, pro.size(), pro) != 0) {
      // Moves to the line where the prologue should begin, so that the message quotes it.
      in_.Next();
      return Fail("the prologue is not copied unchanged");
    }
    // Without a final line end the next section would start in the middle of a line.
    if (!pro.empty() && pro.back() != '\n') {
      return Fail("the prologue does not end with a line end");
    }
    in_.pos += pro.size();
    return true;
  }

  bool Fonts() {
    const int size = expect_.size;
    // Two hex digits a byte: 24 dots give 72 bytes and 144 digits, 16 dots give 32 bytes and 64
    // digits.
    const size_t digits = static_cast<size_t>(size * size / 8 * 2);
    for (;;) {
      // Remembered so that the first line after the last font can be handed back unread.
      size_t at = in_.pos;
      long long at_number = in_.number;
      if (!Next()) return Fail("document ends in the font section");
      if (in_.line.substr(0, 12) != "%%BeginFont:") {
        in_.pos = at;  // not a font: the page parameters follow
        in_.number = at_number;
        break;
      }
      // Fonts are numbered from 1 in the order they are embedded, while the vector counts from 0.
      const int n = static_cast<int>(doc_.fonts.size()) + 1;
      const std::string ns = std::to_string(n), ss = std::to_string(size);
      if (in_.line != "%%BeginFont: /CCF-" + ns) return Fail("font comment");
      if (!Expect("8 dict dup begin") || !Expect(" /FontType 3 def") ||
          !Expect(" /FontMatrix Matrix" + ss + " def") ||
          !Expect(" /FontBBox BBox" + ss + " def") ||
          !Expect(" /BuildChar /BuildChar" + ss + " ld") ||
          !Expect(" /Encoding GBencoding def") ||
          !Expect(" /CharData 256 dict def") || !Expect(" CharData begin")) {
        return false;
      }
      doc_.fonts.emplace_back();
      DocFont& font = doc_.fonts.back();
      for (;;) {
        if (!Next()) return Fail("document ends in a font");
        // Tested before the glyph limit below, because a full font has 256 glyphs when this line
        // arrives.
        if (in_.line == " end") break;
        int code = static_cast<int>(font.glyphs.size());
        if (code > 255) return Fail("a font of more than 256 glyphs");
        char name[16];
        snprintf(name, sizeof name, "\t/C%02x <", code);
        std::string_view s = in_.line;
        std::string bytes;
        // Glyph names must follow the codes without a gap: the eleventh line starts with /C0a. The
        // exact length, digits plus the three characters of "> d", is checked before
        // substr(digits), which would throw on a shorter line.
        if (!TakePrefix(&s, name) || s.size() != digits + 3 ||
            s.substr(digits) != "> d" || !DecodeHex(s.substr(0, digits), &bytes)) {
          return Fail("glyph line");
        }
        int record = DecodeGlyph(bytes);
        // The all-ones bitmap of a missing character decodes to kShownMissing and passes; other
        // bytes must equal a fixture record exactly.
        if (expect_.fixture_font && record == kForeignGlyph) {
          return Fail("glyph bytes that no record of the font file holds");
        }
        font.glyphs.push_back(std::move(bytes));
        font.records.push_back(record);
        doc_.glyphs++;
      }
      if (font.glyphs.empty()) return Fail("font without glyphs");
      // Checked when the next font follows, so only the last font may be partly filled.
      if (n > 1 && doc_.fonts[n - 2].glyphs.size() != 256) {
        return Fail("a font before the last one holds fewer than 256 glyphs");
      }
      if (!UnicodeMap(&font)) return false;
      if (!Expect("end") || !Expect("/CCF-" + ns + " exch definefont pop") ||
          !Expect("%%EndFont")) {
        return false;
      }
    }
    return true;
  }

  // The FontInfo entry: one line per glyph, in code order, giving its
  // Unicode value in four upper-case hex digits.
  bool UnicodeMap(DocFont* font) {
    const size_t glyphs = font->glyphs.size();
    if (!Expect(" /FontInfo 1 dict dup begin") ||
        !Expect("  /GlyphNames2Unicode " + std::to_string(glyphs) +
                " dict dup begin")) {
      return false;
    }
    // Expects as many entries as there are glyphs, so a map that is too short or too long fails on
    // the line where they part.
    for (size_t code = 0; code < glyphs; code++) {
      if (!Next()) return Fail("document ends in a Unicode map");
      char name[16];
      snprintf(name, sizeof name, "\t/C%02x 16#", static_cast<unsigned>(code));
      std::string_view s = in_.line;
      // Eight characters remain after the name: four digits and " def".
      if (!TakePrefix(&s, name) || s.size() != 8 || s.substr(4) != " def" ||
          s.substr(0, 4).find_first_not_of("0123456789ABCDEF") !=
              std::string_view::npos) {
        return Fail("Unicode map line");
      }
      font->unicode.push_back(
          static_cast<int>(strtol(std::string(s.substr(0, 4)).c_str(), nullptr, 16)));
    }
    return Expect("  end def") && Expect(" end def");
  }

  bool Parameters() {
    DocParams& p = doc_.params;
    const std::pair<const char*, double*> params[] = {
        {"LM", &p.lm}, {"RM", &p.rm}, {"BM", &p.bm}, {"TM", &p.tm}, {"PW", &p.pw},
        {"PH", &p.ph}, {"PT", &p.pt}, {"AW", &p.aw}, {"LS", &p.ls}};
    // The order is fixed, and each value has two decimals, as in "/LM 36.00 def".
    for (const auto& [name, v] : params) {
      if (!Next()) return Fail("document ends in the page parameters");
      std::string_view s = in_.line;
      if (!TakePrefix(&s, "/") || !TakePrefix(&s, name) || !TakePrefix(&s, " ") ||
          !TakeFixed(&s, 2, v) || s != " def") {
        return Fail(std::string("page parameter ") + name);
      }
    }
    return true;
  }

  bool Aliases() {
    if (!Expect("%!") || !Expect("% Useful aliases for fonts") ||
        !Expect("/Fa PT /Courier f def /fa {Fa setfont} bd") ||
        !Expect("/Fa Fa [AW Fa setfont (X) stringwidth pop div 0 0 1 0 PT .1 "
                "mul] makefont def") ||
        !Expect("/Fb PT /Courier-Bold f def")) {
      return false;
    }
    // One line for each embedded font. It defines the name, such as f2, by which the runs select
    // that font.
    for (size_t n = 1; n <= doc_.fonts.size(); n++) {
      std::string ns = std::to_string(n);
      if (!Expect("/F" + ns + " PT /CCF-" + ns + " f def /f" + ns + " {F" + ns +
                  " setfont} bd")) {
        return false;
      }
    }
    return Expect("%!");
  }

  // The lines that must follow a page comment or a save line, in order.
  enum Want { kB, kLandscape, kPnum, kCm };

  // Lines with a fixed place are queued in want and taken first; the others are told apart by
  // their form. With landscape and page numbers a page comment queues the page begin, the
  // rotation, the page number and the column origin. Runs are accepted only after a line start or
  // another run.
  bool Body() {
    std::vector<Want> want;  // front first
    bool page_open = false, need_font = true;
    // Points into the vectors of the document, which may move their elements when they grow. It is
    // therefore cleared at each new page and set again by the next column origin.
    DocColumn* column = nullptr;  // open after a column origin
    DocLine* line = nullptr;      // open after a line start, until a column ends
    while (Next()) {
      if (bad_byte_) return Fail("a byte above 0x7F in the pages");
      std::string_view s = in_.line;
      if (!want.empty()) {
        Want w = want.front();
        want.erase(want.begin());
        double v;
        if (w == kB) {
          if (s != "b") return Fail("expected the page begin");
        } else if (w == kLandscape) {
          if (s != "90 rotate 0 -612.0 translate") {
            return Fail("expected the landscape line");
          }
        } else if (w == kPnum) {
          // The page was added at its page comment, so the size is already the number of the
          // current page.
          if (s != "(" + std::to_string(doc_.pages.size()) + ") pnum") {
            return Fail("expected the page number " +
                        std::to_string(doc_.pages.size()));
          }
        } else {
          if (!TakePrefix(&s, "/CM ") || !TakeFixed(&s, 1, &v) || s != " def") {
            return Fail("expected the column origin");
          }
          // The origin has one decimal and the box two, so rounding can part them by up to 0.05 +
          // 0.005 = 0.055.
          if (bounded_ && (v < doc_.lm - 0.06 || v > doc_.rm + 0.06)) {
            return Fail("column origin outside the margins");
          }
          doc_.pages.back().columns.emplace_back();
          column = &doc_.pages.back().columns.back();
          column->origin = v;
          // A column begins after a page begin or a restore, and restore brings back the font of
          // the saved state, so the first run must select its font again.
          need_font = true;
        }
        line = nullptr;
        last_ = kOther;
        continue;
      }
      if (TakePrefix(&s, "%%Page: Page")) {
        long long a, b;
        if (!TakePositive(&s, &a) || !TakePrefix(&s, " ") ||
            !TakePositive(&s, &b) || !s.empty()) {
          return Fail("page comment");
        }
        if (page_open) return Fail("page comment before the page end");
        // Both numbers must be the next one in sequence: the third page reads "%%Page: Page3 3".
        if (a != static_cast<long long>(doc_.pages.size()) + 1 || b != a) {
          return Fail("page numbers out of order");
        }
        doc_.pages.emplace_back();
        page_open = true;
        column = nullptr;
        want.push_back(kB);
        if (expect_.landscape) want.push_back(kLandscape);
        if (expect_.pagenum) want.push_back(kPnum);
        want.push_back(kCm);
        last_ = kOther;
      } else if (s == "e") {
        if (!page_open) return Fail("page end outside a page");
        page_open = false;
        column = nullptr;
        line = nullptr;
        last_ = kOther;
      } else if (s == "restore save") {
        if (!page_open || column == nullptr) return Fail("save line outside a column");
        doc_.saves++;
        // Restore returns to the coordinates in force at the save, so the rotation has to be
        // repeated. Page begin and page number are not, as the page goes on.
        if (expect_.landscape) want.push_back(kLandscape);
        want.push_back(kCm);
        last_ = kOther;
      } else if (s == "%%Trailer") {
        if (page_open) return Fail("trailer before the last page end");
        return Trailer();
      } else if (s.size() > 2 && s.substr(s.size() - 2) == " n") {
        double y;
        if (!Fixed(s.substr(0, s.size() - 2), 2, &y)) return Fail("line start");
        if (!page_open || column == nullptr) {
          return Fail("line start outside a column");
        }
        // Baseline and box are each rounded to two decimals, which can add up to 0.01.
        if (bounded_ && (y < doc_.bm - 0.011 || y > doc_.tm + 0.011)) {
          return Fail("baseline outside the margins");
        }
        // Growing the vector may move the older lines, so the pointer is taken afresh.
        column->lines.emplace_back();
        line = &column->lines.back();
        line->baseline = y;
        doc_.line_starts++;
        last_ = kLineStart;
      } else {
        // After a page comment, page end, save line or column origin a line start has to come
        // before text can be shown.
        if (last_ == kOther || line == nullptr) return Fail("unexpected line");
        if (!Run(s, &need_font, line)) return false;
        last_ = kRun;
      }
    }
    return Fail("no trailer");
  }

  // [fa |fN ][spacing]<hex>s|a
  bool Run(std::string_view s, bool* need_font, DocLine* line) {
    // "f2 0.35<0a1b>a" gives font 2, spacing 0.35 and the two bytes 0x0A and 0x1B.
    bool selects = false;
    if (TakePrefix(&s, "fa ")) {
      // 0 stands for the ASCII font and n for embedded font n. The choice stays in font_ for later
      // runs that select nothing.
      font_ = 0;
      selects = true;
    } else if (s.size() > 1 && s[0] == 'f' && IsDigit(s[1])) {
      s.remove_prefix(1);
      long long n;
      if (!TakePositive(&s, &n) || !TakePrefix(&s, " ")) return Fail("font selection");
      if (fonts_known_ && n > static_cast<long long>(doc_.fonts.size())) {
        return Fail("font selection of a font not made");
      }
      font_ = static_cast<int>(n);
      selects = true;
    }
    if (*need_font && !selects) {
      return Fail("a run without font selection after a page, column or save");
    }
    *need_font = false;
    DocRun run;
    run.font = font_;
    if (!s.empty() && s[0] != '<') {
      if (!TakeFixed(&s, 2, &run.spacing)) return Fail("not a line of the pages");
      run.spaced = true;
    }
    // The length test guards the index of the closing bracket and also refuses the empty string
    // "<>s".
    if (s.size() < 4 || s[0] != '<' || s[s.size() - 2] != '>') {
      return Fail("not a line of the pages");
    }
    char op = s.back();
    if (op != 'a' && op != 's') return Fail("show operator");
    // Spacing goes with "a" and its absence with "s"; a mixture is refused either way.
    if ((op == 'a') != run.spaced) return Fail("spacing and show operator disagree");
    if (!DecodeHex(s.substr(1, s.size() - 3), &run.bytes)) return Fail("hex string");
    if (font_ == 0) {
      for (char c : run.bytes) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b > 0x7F) return Fail("ASCII run with a byte above 0x7f");
        // The intermediate text holds no TAB, line end or carriage return.
        if (b == 0x09 || b == 0x0A || b == 0x0D) {
          return Fail("ASCII run with a TAB, line end or carriage return");
        }
      }
    } else if (fonts_known_) {
      // Font numbers start at 1, hence the - 1. A font of 10 glyphs accepts the codes 0 to 9.
      const size_t glyphs = doc_.fonts[font_ - 1].glyphs.size();
      for (char c : run.bytes) {
        if (static_cast<unsigned char>(c) >= glyphs) return Fail("code without a glyph");
      }
    }
    doc_.longest_string = std::max(doc_.longest_string, run.bytes.size());
    doc_.runs++;
    line->runs.push_back(std::move(run));
    return true;
  }

  bool Trailer() {
    if (!Next()) return Fail("no page count");
    long long n;
    if (!TrailerCount(in_.line, &n)) return Fail("page count");
    doc_.trailer_pages = static_cast<int>(n);
    // The stated count is compared with the pages actually read.
    if (n != static_cast<long long>(doc_.pages.size())) {
      return Fail("the trailer counts " + std::to_string(n) +
                  " pages, the body holds " + std::to_string(doc_.pages.size()));
    }
    if (bad_byte_) return Fail("a byte above 0x7F in the trailer");
    if (in_.unterminated) return Fail("the last line has no line end");
    // Next() succeeds whenever a character is left, so even an empty extra line is refused.
    if (Next()) return Fail("text after the trailer");
    return true;
  }

  Lines in_;
  const DocExpect& expect_;
  Document& doc_;
  std::string& err_;
  bool fonts_known_ = true;
  bool bounded_ = false;  // by the bounding box
  bool bad_byte_ = false;
  // No font selected yet. The first run has to select one, so -1 is not used to look up a font.
  int font_ = -1;
  enum { kOther, kLineStart, kRun } last_ = kOther;
};

}  // namespace

// Builds the same bytes for the same index and size each time, so a bitmap can be checked by
// building its record again, without a table.
std::string FixtureRecord(int index, int size) {
  const int bytes = size * size / 8;
  std::string rec(static_cast<size_t>(bytes), '\0');
  // The index goes in front, high byte first. It is at most 8835, so this byte is at most 0x22 and
  // a record is not mistaken for the all-ones bitmap of a missing character.
  rec[0] = static_cast<char>(index >> 8);
  rec[1] = static_cast<char>(index & 0xFF);
  // Unsigned arithmetic wraps, so the large products are well defined. The + 1 keeps the seed for
  // index 0 from being zero.
  unsigned x = static_cast<unsigned>(index) * 2654435761u + 1;
  for (int i = 2; i < bytes; i++) {
    x = x * 1103515245u + 12345u;
    // Takes the top byte, as the low bits of such a generator repeat after a short period.
    rec[i] = static_cast<char>(x >> 24);
  }
  return rec;
}

bool WriteFixtureFont(const std::string& path, int size, int rows) {
  std::string data;
  // Fewer than 94 rows give a short font file; more are cut at 8836 records.
  for (int k = 0; k < rows * 94 && k < kRecords; k++) data += FixtureRecord(k, size);
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  // The file is closed even after a short write. The result of fclose counts too, since buffered
  // data may fail only then.
  return fclose(f) == 0 && ok;
}

int DecodeGlyph(const std::string& bitmap) {
  // Tested before the size, so all-ones bytes of whatever length count as missing, and so does an
  // empty string.
  if (bitmap.find_first_not_of('\xFF') == std::string::npos) return kShownMissing;
  int size = bitmap.size() == 24 * 24 / 8 ? 24 : bitmap.size() == 16 * 16 / 8 ? 16 : 0;
  if (size == 0) return kForeignGlyph;
  int index = static_cast<unsigned char>(bitmap[0]) << 8 |
              static_cast<unsigned char>(bitmap[1]);
  // The range is checked first, then all bytes, so a single wrong dot makes the glyph foreign.
  if (index >= kRecords || bitmap != FixtureRecord(index, size)) return kForeignGlyph;
  return index;
}

std::vector<int> ExpectedShown(const std::string& text,
                               const std::vector<int>& tab_unit, int tabwidth) {
  // Blanks and line ends are left out, as ShownText() drops blanks and lines may be broken
  // anywhere. The ideographic space stays, because it is a glyph.
  std::vector<int> shown;
  const size_t n = text.size();
  // Serves for the second byte as well, whose range is the same.
  auto lead = [](unsigned char b) { return b >= 0xA1 && b <= 0xFE; };
  for (size_t i = 0; i < n;) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (lead(b)) {
      if (i + 1 < n && lead(static_cast<unsigned char>(text[i + 1]))) {
        unsigned char c = static_cast<unsigned char>(text[i + 1]);
        // D6 D0 gives kShownChinese + 53 * 94 + 47, that is kShownChinese + 5029.
        shown.push_back(kShownChinese + (b - 0xA1) * 94 + (c - 0xA1));
      } else {
        shown.push_back(kShownChinese);  // the ideographic space, index 0
      }
      // The second byte is used up even when it does not complete a pair. For a lead byte at the
      // very end i passes n, which ends the loop.
      i += 2;
      continue;
    }
    // Bytes outside the lead range lose their top bit, so 0x89 acts as a TAB and 0xFF becomes
    // 0x7F.
    int c = b & 0x7F;
    i++;
    if (c == '\t') {
      // A TAB shows the whole unit tabwidth times; an empty unit shows nothing.
      for (int t = 0; t < tabwidth; t++) {
        shown.insert(shown.end(), tab_unit.begin(), tab_unit.end());
      }
    } else if (c != '\n' && c != '\r' && c != ' ') {
      shown.push_back(c);
    }
  }
  return shown;
}

std::string CompareShown(const std::vector<int>& got,
                         const std::vector<int>& want) {
  // kShownAnyChinese in want is a wildcard that accepts a Chinese character or the missing glyph.
  // In got it has no such meaning.
  auto chinese = [](int t) { return t >= kShownChinese || t == kShownMissing; };
  size_t i = 0;
  while (i < got.size() && i < want.size() &&
         (want[i] == kShownAnyChinese ? chinese(got[i]) : got[i] == want[i])) {
    i++;
  }
  // Both must end together; if one is a prefix of the other, the difference is reported at
  // "(end)".
  if (i == got.size() && i == want.size()) return "";
  auto at = [](const std::vector<int>& v, size_t i) {
    if (i >= v.size()) return std::string("(end)");
    char buf[16];
    snprintf(buf, sizeof buf, "%#x", static_cast<unsigned>(v[i]));
    return std::string(buf);
  };
  return "shown " + std::to_string(got.size()) + " characters, expected " +
         std::to_string(want.size()) + "; first difference at " +
         std::to_string(i) + ": " + at(got, i) + " instead of " + at(want, i);
}

bool ReadDocument(const std::string& text, const DocExpect& expect,
                  Document* doc, std::string* err) {
  return Reader(text, expect, doc, err).ReadAll();
}

bool ReadPages(const std::string& text, const DocExpect& expect,
               Document* doc, std::string* err) {
  return Reader(text, expect, doc, err).ReadPagesOnly();
}

// Walks pages, columns, lines and runs in document order, so the result can be held against the
// source text from front to back.
std::vector<int> ShownText(const Document& doc) {
  std::vector<int> shown;
  for (const DocPage& page : doc.pages) {
    for (const DocColumn& column : page.columns) {
      for (const DocLine& line : column.lines) {
        for (const DocRun& run : line.runs) {
          for (char c : run.bytes) {
            unsigned char b = static_cast<unsigned char>(c);
            if (run.font == 0) {
              if (b != ' ') shown.push_back(b);
              continue;
            }
            // Read by ReadPages, a document holds no fonts.
            const size_t f = static_cast<size_t>(run.font - 1);
            int record = f < doc.fonts.size() && b < doc.fonts[f].records.size()
                             ? doc.fonts[f].records[b]
                             : kForeignGlyph;
            // An index is shifted into the range for Chinese characters; a negative marker passes
            // unchanged.
            shown.push_back(record >= 0 ? kShownChinese + record : record);
          }
        }
      }
    }
  }
  return shown;
}

// Returns an empty string when the glyphs, taken through all fonts in order, have falling or equal
// use counts and no record occurs twice. uses is indexed by record.
std::string CompareFontOrder(const Document& doc, const std::vector<int>& uses) {
  std::set<int> seen;
  // The ceiling for the first glyph: a count above 127 is reported at once, so uses must not hold
  // larger numbers.
  int last = 127;
  for (const DocFont& font : doc.fonts) {
    for (int r : font.records) {
      if (r == kShownMissing) continue;  // no record to tell the character
      // Foreign glyphs and records beyond uses count as 0 and are reported as unused.
      int count = r >= 0 && static_cast<size_t>(r) < uses.size() ? uses[r] : 0;
      std::string rs = "record " + std::to_string(r);
      if (count == 0) return rs + " embedded, but its character is unused";
      // Equal counts may stand in either order: 5, 3, 3, 1 passes, while 3, 5 does not.
      if (count > last) {
        return rs + " (count " + std::to_string(count) + ") after a count " +
               std::to_string(last);
      }
      if (!seen.insert(r).second) return rs + " embedded twice";
      last = count;
    }
  }
  return "";
}

// Finds the page count without reading the rest of the document. Returns -1 when the trailer is
// absent or malformed, so 0 remains a real count.
int TrailerPages(const std::string& text) {
  size_t at = text.rfind("%%Trailer\n");
  // The match must begin a line, either at the start of the text or right after a line end.
  if (at == std::string::npos || (at > 0 && text[at - 1] != '\n')) return -1;
  // 10 is the length of "%%Trailer" with its line end. If the text stops there, the view below is
  // empty and the count is refused.
  size_t begin = at + 10, end = text.find('\n', begin);
  if (end == std::string::npos) end = text.size();
  long long n;
  if (!TrailerCount(std::string_view(text).substr(begin, end - begin), &n)) return -1;
  return static_cast<int>(n);
}
