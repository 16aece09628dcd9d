/*
 * Checks a PostScript document line by line against the exact forms it must have, and makes the
 * fixture fonts and expected characters to compare it with. CheckDocument drives a Checker, whose
 * section methods must run in document order: the bounding box limits the positions in Body, and
 * the fonts read earlier give meaning to the codes in Run. They share one Reader, which holds the
 * position, and the first Fail ends the check. Chinese characters are collected as kShownChinese
 * plus a record index, the same coding that ExpectedShown derives from the input text, so the two
 * lists can be compared directly.
 */
#include "support/stress_doc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "support/runner.h"

namespace {

constexpr int kRecords = 8836;

// ---- number forms -------------------------------------------------------

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Takes a printf "%W.Df" number from the front of s: blanks of padding, an
// optional minus, digits, a point and exactly D digits.
bool TakeFixed(std::string_view* s, int decimals, double* value) {
  // A failed match leaves s and value as they were; s moves only at the end.
  size_t i = 0;
  while (i < s->size() && (*s)[i] == ' ') i++;
  size_t begin = i;
  if (i < s->size() && (*s)[i] == '-') i++;
  size_t digits = i;
  while (i < s->size() && IsDigit((*s)[i])) i++;
  if (i == digits || i >= s->size() || (*s)[i] != '.') return false;
  i++;
  for (int d = 0; d < decimals; d++, i++) {
    if (i >= s->size() || !IsDigit((*s)[i])) return false;
  }
  // With two decimals wanted, 12.345 is refused here rather than read as 12.34 with a 5 left over.
  if (i < s->size() && IsDigit((*s)[i])) return false;
  *value = strtod(std::string(s->substr(begin, i - begin)).c_str(), nullptr);
  s->remove_prefix(i);
  return true;
}

bool Fixed(std::string_view s, int decimals, double* value) {
  return TakeFixed(&s, decimals, value) && s.empty();
}

// A "%d" that must be positive: digits only, no sign, no leading zero.
bool TakePositive(std::string_view* s, long long* value) {
  size_t i = 0;
  while (i < s->size() && IsDigit((*s)[i]) && i < 12) i++;
  // At most 12 digits were taken, which keeps stoll in range; a further digit stays in s and fails
  // the caller's next match. Zero is refused together with leading zeros, so Trailer accepts it
  // separately.
  if (i == 0 || (*s)[0] == '0') return false;
  *value = std::stoll(std::string(s->substr(0, i)));
  s->remove_prefix(i);
  return true;
}

bool TakePrefix(std::string_view* s, std::string_view prefix) {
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
  bytes->resize(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    (*bytes)[i / 2] = static_cast<char>(hi * 16 + lo);
  }
  return true;
}

// ---- the document, line by line ------------------------------------------

struct Reader {
  // Keeps a reference to the text, and line is a view into it, so the text must outlive the
  // reader.
  explicit Reader(const std::string& d) : doc(d) {}
  const std::string& doc;
  size_t pos = 0;
  long long number = 0;
  std::string_view line;
  bool unterminated = false;

  bool Next() {
    if (pos >= doc.size()) return false;
    size_t nl = doc.find('\n', pos);
    if (nl == std::string::npos) {
      unterminated = true;
      nl = doc.size();
    }
    line = std::string_view(doc).substr(pos, nl - pos);
    // After a last line without a line end this is one past the size, which the test at the top
    // takes as the end.
    pos = nl + 1;
    number++;
    return true;
  }
};

std::string Quote(std::string_view line) {
  std::string s(line.substr(0, 100));
  if (line.size() > 100) s += "...";
  return s;
}

class Checker {
 public:
  Checker(const std::string& doc, const DocExpect& expect, DocCheck* out)
      : in_(doc), expect_(expect), out_(*out) {}

  void Run() {
    if (Header() && Prologue() && Fonts() && Parameters() && Aliases()) Body();
  }

 private:
  // Returns false so that callers can report and stop in one statement. The first message is kept:
  // later calls cannot overwrite it.
  bool Fail(const std::string& what) {
    if (out_.error.empty()) {
      out_.error = "line " + std::to_string(in_.number) + ": " + what + ": \"" +
                   Quote(in_.line) + "\"";
    }
    return false;
  }

  bool Expect(std::string_view text) {
    if (!in_.Next()) return Fail("document ends early, expected \"" +
                                 std::string(text) + "\"");
    if (in_.line != text) return Fail("expected \"" + std::string(text) + "\"");
    return true;
  }

  bool Header() {
    if (!Expect("%!PS-Adobe-2.1") || !Expect("%%Title:")) return false;
    if (!in_.Next() || in_.line.substr(0, 11) != "%%Creator: ") {
      return Fail("creator line");
    }
    if (!in_.Next() || in_.line.substr(0, 16) != "%%CreationDate: ") {
      return Fail("creation date line");
    }
    if (!in_.Next()) return Fail("no bounding box");
    std::string_view s = in_.line;
    if (!TakePrefix(&s, "%%BoundingBox:")) return Fail("bounding box line");
    // Left, bottom, right, top: Body holds column origins against the first and third, and
    // baselines against the others.
    double* box[4] = {&lm_, &bm_, &rm_, &tm_};
    for (double* v : box) {
      if (!TakePrefix(&s, " ") || !TakeFixed(&s, 2, v)) {
        return Fail("bounding box numbers");
      }
    }
    if (!s.empty()) return Fail("bounding box line");
    return Expect("%%Pages: (atend)") && Expect("%%EndComments");
  }

  bool Prologue() {
    const std::string& pro = expect_.prologue;
    if (in_.doc.compare(in_.pos, pro.size(), pro) != 0) {
      in_.Next();
      return Fail("the prologue is not copied unchanged");
    }
    // The reader goes on right behind the prologue, and that place must be the start of a line.
    if (!pro.empty() && pro.back() != '\n') {
      return Fail("the prologue does not end with a line end");
    }
    in_.pos += pro.size();
    return true;
  }

  bool Fonts() {
    const int size = expect_.size;
    // Two hex digits per byte: 144 for a 24-dot glyph, which takes 72 bytes, and 64 for a 16-dot
    // one.
    const size_t digits = static_cast<size_t>(size * size / 8 * 2);
    for (;;) {
      size_t at = in_.pos;
      long long at_number = in_.number;
      if (!in_.Next()) return Fail("document ends in the font section");
      if (in_.line.substr(0, 12) != "%%BeginFont:") {
        in_.pos = at;  // not a font: the page parameters follow
        in_.number = at_number;
        break;
      }
      const int n = out_.fonts + 1;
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
      out_.bitmaps.emplace_back();
      glyph_index_.emplace_back();
      for (;;) {
        if (!in_.Next()) return Fail("document ends in a font");
        if (in_.line == " end") break;
        // The count so far is the code the next line must name, so codes run from 00 without gaps
        // and a 257th glyph is refused.
        int code = static_cast<int>(out_.bitmaps.back().size());
        char name[16];
        snprintf(name, sizeof name, "\t/C%02x <", code);
        std::string_view s = in_.line;
        std::string bytes;
        if (code > 255 || !TakePrefix(&s, name) || s.size() != digits + 3 ||
            s.substr(digits) != "> d" || !DecodeHex(s.substr(0, digits), &bytes)) {
          return Fail("glyph line");
        }
        out_.bitmaps.back().emplace_back(s.substr(0, digits));
        // The first two bytes carry the record index, high byte first, as FixtureRecord writes
        // them: 01 2c gives 300. Run looks the index up by code.
        glyph_index_.back().push_back(
            (static_cast<unsigned char>(bytes[0]) << 8) |
            static_cast<unsigned char>(bytes[1]));
        out_.glyphs++;
      }
      if (out_.bitmaps.back().empty()) return Fail("font without glyphs");
      // Judged when the next font starts, since only then is the one before known not to be the
      // last.
      if (n > 1 && out_.bitmaps[n - 2].size() != 256) {
        return Fail("a font before the last one holds fewer than 256 glyphs");
      }
      if (!UnicodeMap(out_.bitmaps.back().size())) return false;
      if (!Expect("end") || !Expect("/CCF-" + ns + " exch definefont pop") ||
          !Expect("%%EndFont")) {
        return false;
      }
      out_.fonts = n;
    }
    return true;
  }

  // The FontInfo entry: one line per glyph, in code order, giving its
  // Unicode value in four upper-case hex digits.
  bool UnicodeMap(size_t glyphs) {
    if (!Expect(" /FontInfo 1 dict dup begin") ||
        !Expect("  /GlyphNames2Unicode " + std::to_string(glyphs) +
                " dict dup begin")) {
      return false;
    }
    for (size_t code = 0; code < glyphs; code++) {
      if (!in_.Next()) return Fail("document ends in a Unicode map");
      char name[16];
      snprintf(name, sizeof name, "\t/C%02x 16#", static_cast<unsigned>(code));
      std::string_view s = in_.line;
      if (!TakePrefix(&s, name) || s.size() != 8 || s.substr(4) != " def" ||
          s.substr(0, 4).find_first_not_of("0123456789ABCDEF") !=
              std::string_view::npos) {
        return Fail("Unicode map line");
      }
    }
    return Expect("  end def") && Expect(" end def");
  }

  bool Parameters() {
    // The names must come in this order; the values are read for their form alone and then
    // dropped.
    for (const char* name : {"LM", "RM", "BM", "TM", "PW", "PH", "PT", "AW", "LS"}) {
      if (!in_.Next()) return Fail("document ends in the page parameters");
      std::string_view s = in_.line;
      double v;
      if (!TakePrefix(&s, "/") || !TakePrefix(&s, name) || !TakePrefix(&s, " ") ||
          !TakeFixed(&s, 2, &v) || s != " def") {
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
    // Relies on Fonts having counted the fonts: each must have its alias line, in order, and the
    // closing %! refuses a surplus one.
    for (int n = 1; n <= out_.fonts; n++) {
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

  // A state machine over the page lines. want queues the lines that must come next and takes
  // precedence over everything else: a landscape page with page numbers queues kB, kLandscape,
  // kPnum, kCm, while a save on it queues only kLandscape and kCm. With the queue empty, the line
  // itself tells its kind, and the flags say whether that kind is allowed at this point.
  bool Body() {
    std::vector<Want> want;  // front first
    bool page_open = false, in_column = false, need_font = true;
    // A run is taken only after a line start or another run, so kOther bars it until a baseline
    // has been set.
    enum { kOther, kLineStart, kRun } last = kOther;
    while (in_.Next()) {
      std::string_view s = in_.line;
      if (!want.empty()) {
        Want w = want.front();
        want.erase(want.begin());
        double v;
        if (w == kB) {
          if (s != "b") return Fail("expected the page begin");
        } else if (w == kLandscape) {
          if (!TakePrefix(&s, "90 rotate 0 -") || !TakeFixed(&s, 1, &v) ||
              s != " translate") {
            return Fail("expected the landscape line");
          }
        } else if (w == kPnum) {
          if (s != "(" + std::to_string(out_.pages) + ") pnum") {
            return Fail("expected the page number " + std::to_string(out_.pages));
          }
        } else {
          if (!TakePrefix(&s, "/CM ") || !TakeFixed(&s, 1, &v) || s != " def") {
            return Fail("expected the column origin");
          }
          // An origin written with one decimal can be off by 0.05 and a margin with two by 0.005;
          // 0.06 covers both.
          if (v < lm_ - 0.06 || v > rm_ + 0.06) {
            return Fail("column origin outside the margins");
          }
          in_column = true;
          need_font = true;
        }
        last = kOther;
        continue;
      }
      if (TakePrefix(&s, "%%Page: Page")) {
        long long a, b;
        if (!TakePositive(&s, &a) || !TakePrefix(&s, " ") ||
            !TakePositive(&s, &b) || !s.empty()) {
          return Fail("page comment");
        }
        if (page_open) return Fail("page comment before the page end");
        if (a != out_.pages + 1 || b != a) return Fail("page numbers out of order");
        out_.pages++;
        page_open = true;
        in_column = false;
        want.push_back(kB);
        if (expect_.landscape) want.push_back(kLandscape);
        if (expect_.pagenum) want.push_back(kPnum);
        want.push_back(kCm);
        last = kOther;
      } else if (s == "e") {
        if (!page_open) return Fail("page end outside a page");
        page_open = false;
        in_column = false;
        last = kOther;
      } else if (s == "restore save") {
        if (!page_open || !in_column) return Fail("save line outside a column");
        out_.saves++;
        if (expect_.landscape) want.push_back(kLandscape);
        want.push_back(kCm);
        last = kOther;
      } else if (s == "%%Trailer") {
        if (page_open) return Fail("trailer before the last page end");
        return Trailer();
      } else if (s.size() > 2 && s.substr(s.size() - 2) == " n") {
        // Runs end in a or s, so no run can be mistaken for a line start by its ending.
        double y;
        if (!Fixed(s.substr(0, s.size() - 2), 2, &y)) return Fail("line start");
        if (!page_open || !in_column) return Fail("line start outside a column");
        // Both numbers have two decimals, each off by up to 0.005, so rounding alone can put y
        // 0.01 outside.
        if (y < bm_ - 0.011 || y > tm_ + 0.011) {
          return Fail("baseline outside the margins");
        }
        out_.line_starts++;
        last = kLineStart;
      } else {
        if (last == kOther) return Fail("unexpected line");
        if (!Run(s, &need_font)) return false;
        last = kRun;
      }
    }
    return Fail("no trailer");
  }

  // For example, f2 0.50<0001>a selects font 2, reads the spacing 0.50 and shows the codes 0 and
  // 1. Without a selection, font_ keeps the font of the run before, even across a line start.
  bool Run(std::string_view s, bool* need_font) {
    bool selects = false;
    if (TakePrefix(&s, "fa ")) {
      font_ = 0;
      selects = true;
    } else if (s.size() > 1 && s[0] == 'f' && IsDigit(s[1])) {
      s.remove_prefix(1);
      long long n;
      if (!TakePositive(&s, &n) || !TakePrefix(&s, " ")) return Fail("font selection");
      if (n > out_.fonts) return Fail("font selection of a font not made");
      font_ = static_cast<int>(n);
      selects = true;
    }
    if (*need_font && !selects) {
      return Fail("a run without font selection after a page, column or save");
    }
    *need_font = false;
    bool spaced = false;
    if (!s.empty() && s[0] != '<') {
      double d;
      if (!TakeFixed(&s, 2, &d)) return Fail("not a line of the pages");
      spaced = true;
    }
    if (s.size() < 4 || s[0] != '<' || s[s.size() - 2] != '>') {
      return Fail("not a line of the pages");
    }
    char op = s.back();
    if (op != 'a' && op != 's') return Fail("show operator");
    if ((op == 'a') != spaced) return Fail("spacing and show operator disagree");
    std::string_view hex = s.substr(1, s.size() - 3);
    if (!DecodeHex(hex, &bytes_)) return Fail("hex string");
    out_.longest_hex = std::max(out_.longest_hex, hex.size());
    out_.runs++;
    if (font_ == 0) {
      for (char c : bytes_) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b > 0x7F) return Fail("ASCII run with a byte above 0x7f");
        // Blanks are left out here as in ExpectedShown, so their number does not affect a
        // comparison.
        if (b != 0x20) out_.shown.push_back(b);
      }
    } else {
      const std::vector<int>& glyphs = glyph_index_[font_ - 1];
      for (char c : bytes_) {
        unsigned char code = static_cast<unsigned char>(c);
        if (code >= glyphs.size()) return Fail("code without a glyph");
        // A code counts only within its font, while the record index names the character itself,
        // so texts can be compared whatever order the glyphs were given.
        out_.shown.push_back(kShownChinese + glyphs[code]);
      }
    }
    return true;
  }

  bool Trailer() {
    if (!in_.Next()) return Fail("no page count");
    std::string_view s = in_.line;
    long long n = 0;
    if (!TakePrefix(&s, "%%Pages: ")) return Fail("page count");
    // TakePositive refuses zero, so a document without pages needs the first branch, which leaves
    // n at 0. For "12 1" the second branch gives 12.
    if (!(TakePrefix(&s, "0") || TakePositive(&s, &n)) || s != " 1") {
      return Fail("page count");
    }
    out_.trailer_pages = static_cast<int>(n);
    if (in_.unterminated) return Fail("the last line has no line end");
    if (in_.Next()) return Fail("text after the trailer");
    return true;
  }

  Reader in_;
  const DocExpect& expect_;
  DocCheck& out_;
  double lm_ = 0, bm_ = 0, rm_ = 0, tm_ = 0;
  // Stays -1 until the first run, which must select a font because need_font starts true.
  int font_ = -1;
  // Record indexes by font and code, filled by Fonts in step with out_.bitmaps and read by Run;
  // font n is entry n - 1.
  std::vector<std::vector<int>> glyph_index_;
  std::string bytes_;
};

}  // namespace

std::string FixtureRecord(int index, int size) {
  const int bytes = size * size / 8;
  std::string rec(static_cast<size_t>(bytes), '\0');
  rec[0] = static_cast<char>(index >> 8);
  rec[1] = static_cast<char>(index & 0xFF);
  // Unsigned arithmetic wraps, so the same index and size give the same bytes in each run of the
  // tests.
  unsigned x = static_cast<unsigned>(index) * 2654435761u + 1;
  for (int i = 2; i < bytes; i++) {
    x = x * 1103515245u + 12345u;
    rec[i] = static_cast<char>(x >> 24);
  }
  return rec;
}

void WriteFixtureFont(const std::string& path, int size) {
  std::string data;
  // Records lie back to back without a header: at size 24, record 300 starts at byte 21600.
  for (int k = 0; k < kRecords; k++) data += FixtureRecord(k, size);
  WriteFile(path, data);
}

DocCheck CheckDocument(const std::string& doc, const DocExpect& expect) {
  DocCheck out;
  Checker(doc, expect, &out).Run();
  return out;
}

std::vector<int> ExpectedShown(const std::string& text,
                               const std::vector<int>& tab_unit, int tabwidth) {
  std::vector<int> shown;
  const size_t n = text.size();
  auto lead = [](unsigned char b) { return b >= 0xA1 && b <= 0xFE; };
  for (size_t i = 0; i < n;) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (lead(b)) {
      if (i + 1 < n && lead(static_cast<unsigned char>(text[i + 1]))) {
        unsigned char c = static_cast<unsigned char>(text[i + 1]);
        // The pair B0 A1 gives 15 * 94 + 0, record 1410.
        shown.push_back(kShownChinese + (b - 0xA1) * 94 + (c - 0xA1));
      } else {
        shown.push_back(kShownChinese);  // the ideographic space, index 0
      }
      // Two bytes go in either case: after a lead byte without a valid partner the next byte is
      // lost whatever it is, even a line end.
      i += 2;
      continue;
    }
    // Bytes 80 to A0 and FF land here too and lose their top bit, so 8A counts as a line end and
    // is left out.
    int c = b & 0x7F;
    i++;
    if (c == '\t') {
      for (int t = 0; t < tabwidth; t++) {
        shown.insert(shown.end(), tab_unit.begin(), tab_unit.end());
      }
    } else if (c != '\n' && c != '\r' && c != ' ') {
      shown.push_back(c);
    }
  }
  return shown;
}
