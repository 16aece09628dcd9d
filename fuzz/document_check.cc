/*
 * Checks a finished PostScript document against an expectation and aborts at the first rule it
 * breaks. The text behind the prologue is cut into lines, and one cursor moves over them from the
 * fonts to the trailer, so the sections must come in exactly that order. The font blocks are
 * turned into tables of tokens by code; the runs on the pages are then read back through these
 * tables into one token sequence. That sequence is compared with the expected text last, once the
 * structure is known to hold.
 */
#include "document_check.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "fixture_font.h"
#include "fuzz_support.h"

namespace {

// A string shorter than p compares unequal, so no length test is needed here.
bool StartsWith(const std::string& s, const char* p) {
  return s.compare(0, strlen(p), p) == 0;
}

// The length test comes first because the subtraction would wrap around for a string shorter than
// p.
bool EndsWith(const std::string& s, const char* p) {
  size_t n = strlen(p);
  return s.size() >= n && s.compare(s.size() - n, n, p) == 0;
}

// The arguments are passed twice over, so a third conversion in fmt reads a again; printf ignores
// those left over. As fmt goes through snprintf, a literal %% of the document is written %%%% by
// the callers.
std::string Format(const char* fmt, int a, int b = 0) {
  char buf[128];
  snprintf(buf, sizeof buf, fmt, a, b, a, b);
  return buf;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case is not what the output writes
}

// Lower-case hex text into bytes; false on anything else or an odd length.
bool ParseHex(const std::string& s, size_t from, size_t to,
              std::vector<unsigned char>* out) {
  // Callers must make sure that from <= to <= s.size(); the digits are read without a further
  // range test. On failure out may hold the bytes parsed so far.
  if ((to - from) % 2 != 0) return false;
  out->clear();
  for (size_t k = from; k < to; k += 2) {
    int hi = HexDigit(s[k]), lo = HexDigit(s[k + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<unsigned char>(hi << 4 | lo));
  }
  return true;
}

// A number as printf's %f writes it, possibly padded with blanks on the left.
bool IsFixedNumber(const std::string& s) {
  // Exactly one dot and at least one digit are required: "  -12.5" passes, while "12", "1e5",
  // "nan" and "inf" do not.
  size_t k = 0;
  while (k < s.size() && s[k] == ' ') k++;
  if (k < s.size() && s[k] == '-') k++;
  size_t digits = 0, dots = 0;
  for (; k < s.size(); k++) {
    if (s[k] == '.') {
      dots++;
    } else if (s[k] >= '0' && s[k] <= '9') {
      digits++;
    } else {
      return false;
    }
  }
  // Digits and a dot alone can still overflow a double, which strtod turns into infinity.
  return digits > 0 && dots == 1 && std::isfinite(strtod(s.c_str(), nullptr));
}

class Checker {
 public:
  Checker(const std::string& doc, const DocumentExpectation& ex)
      : doc_(doc), ex_(ex) {}

  // The order matters: Header finds where the body starts, SplitLines fills the lines the later
  // steps walk, and Fonts builds the tables that Aliases and Pages look into. Text needs the
  // tokens gathered by Pages.
  void Run() {
    size_t body = Header();
    for (size_t k = 0; k < doc_.size(); k++) {
      // The prologue lies in the body - prologue.size() bytes before body and may hold high bytes;
      // everything before and behind it must be ASCII.
      if (static_cast<unsigned char>(doc_[k]) > 0x7f &&
          (k < body - ex_.prologue.size() || k >= body)) {
        Fail("byte 0x%02x above 0x7F at offset %zu outside the prologue",
             static_cast<unsigned char>(doc_[k]), k);
      }
    }
    SplitLines(body);
    Fonts();
    Parameters();
    Aliases();
    Pages();
    Trailer();
    Text();
  }

 private:
  // The seven header lines and the prologue copied unchanged; returns the
  // offset behind them.
  size_t Header() {
    // The first line is compared with its line end, since the loop below tests prefixes only and
    // would let a longer version string pass.
    if (!StartsWith(doc_, "%!PS-Adobe-2.1\n")) Fail("no header line");
    const char* prefixes[] = {"%!PS-Adobe-2.1", "%%Title:", "%%Creator: ",
                              "%%CreationDate: ", "%%BoundingBox: ",
                              "%%Pages: (atend)", "%%EndComments"};
    size_t at = 0;
    for (const char* p : prefixes) {
      size_t end = doc_.find('\n', at);
      if (end == std::string::npos) Fail("header cut short");
      if (doc_.compare(at, strlen(p), p) != 0) Fail("header line %s lost", p);
      at = end + 1;
    }
    if (doc_.compare(at, ex_.prologue.size(), ex_.prologue) != 0) {
      Fail("the prologue is not copied unchanged behind the header");
    }
    return at + ex_.prologue.size();
  }

  void SplitLines(size_t from) {
    // With a line end as the last byte, every find in the loop below succeeds, so end is never
    // npos.
    if (doc_.empty() || doc_.back() != '\n') Fail("document without line end");
    for (size_t at = from; at < doc_.size();) {
      size_t end = doc_.find('\n', at);
      lines_.push_back(doc_.substr(at, end - at));
      at = end + 1;
    }
  }

  // The current line, without moving on. lines_ does not change after SplitLines, so a reference
  // taken here stays good when i_ advances.
  const std::string& Line() {
    if (i_ >= lines_.size()) Fail("document ends early, after line %zu", i_);
    return lines_[i_];
  }

  // Compares the whole line and steps past it. Code that checks a line by its parts must advance
  // i_ itself.
  void Expect(const std::string& want) {
    if (Line() != want) Bad(("expected \"" + want + "\"").c_str());
    i_++;
  }

  // Reports the current line, counted from 1 behind the prologue and cut at 160 characters. It
  // copes with a cursor past the end, as Trailer and Expect may call it anywhere.
  [[noreturn]] void Bad(const char* what) {
    std::string s = i_ < lines_.size() ? lines_[i_] : "<end>";
    if (s.size() > 160) s = s.substr(0, 160) + "...";
    Fail("%s at body line %zu: \"%s\"", what, i_ + 1, s.c_str());
  }

  void Fonts() {
    // One bit per dot: 24 * 24 / 8 = 72 bytes, or 144 hex digits; size 16 gives 32 bytes, or 64
    // digits.
    int fontbyte = ex_.size * ex_.size / 8;
    while (i_ < lines_.size() && StartsWith(Line(), "%%BeginFont: ")) {
      // Fonts are numbered from 1 without gaps, so font n has its table in glyphs_[n - 1].
      int n = static_cast<int>(glyphs_.size()) + 1;
      Expect(Format("%%%%BeginFont: /CCF-%d", n));
      Expect("8 dict dup begin");
      Expect(" /FontType 3 def");
      Expect(Format(" /FontMatrix Matrix%d def", ex_.size));
      Expect(Format(" /FontBBox BBox%d def", ex_.size));
      Expect(Format(" /BuildChar /BuildChar%d ld", ex_.size));
      Expect(" /Encoding GBencoding def");
      Expect(" /CharData 256 dict def");
      Expect(" CharData begin");
      glyphs_.emplace_back();
      std::vector<unsigned char> bytes;
      while (StartsWith(Line(), "\t/C")) {
        const std::string& s = Line();
        // The code must equal the number of glyphs read so far, which makes the index in the table
        // the character code. The line is this head, the digits and the three characters "> d";
        // the length is tested first so that ParseHex stays within the line.
        std::string head = Format("\t/C%02x <", static_cast<int>(glyphs_.back().size()));
        size_t digits = 2 * static_cast<size_t>(fontbyte);
        if (s.size() != head.size() + digits + 3 || !StartsWith(s, head.c_str()) ||
            !EndsWith(s, "> d") ||
            !ParseHex(s, head.size(), head.size() + digits, &bytes)) {
          Bad("malformed glyph line");
        }
        // A result of -2 is a bitmap that matches nothing known and is an error; another negative
        // result stands for the missing character and keeps its place in the table.
        int r = DecodeGlyph(bytes);
        if (r == -2) Bad("glyph bytes that no record of the font file holds");
        glyphs_.back().push_back(r >= 0 ? kGlyphBase + r : kMissing);
        i_++;
      }
      if (glyphs_.back().empty()) Bad("font without characters");
      if (glyphs_.back().size() > 256) Bad("font of more than 256 characters");
      Expect(" end");
      // The Unicode map: one line per glyph in code order, four upper-case
      // hex digits each.
      Expect(" /FontInfo 1 dict dup begin");
      Expect(Format("  /GlyphNames2Unicode %d dict dup begin",
                    static_cast<int>(glyphs_.back().size())));
      for (size_t code = 0; code < glyphs_.back().size(); code++) {
        const std::string& s = Line();
        // Behind the head come four digits and " def", eight characters in all. The first
        // character that is no upper-case hex digit must therefore be the blank after the fourth.
        std::string head = Format("\t/C%02x 16#", static_cast<int>(code));
        if (s.size() != head.size() + 8 || !StartsWith(s, head.c_str()) ||
            !EndsWith(s, " def") ||
            s.find_first_not_of("0123456789ABCDEF", head.size()) !=
                head.size() + 4) {
          Bad("malformed Unicode map line");
        }
        i_++;
      }
      Expect("  end def");
      Expect(" end def");
      Expect("end");
      Expect(Format("/CCF-%d exch definefont pop", n));
      Expect("%%EndFont");
    }
    size_t total = 0;
    for (size_t f = 0; f < glyphs_.size(); f++) {
      // Every font but the last must be full: 300 characters make one font of 256 and one of 44.
      if (f + 1 < glyphs_.size() && glyphs_[f].size() != 256) {
        Fail("font %zu holds %zu characters before the last font", f + 1,
             glyphs_[f].size());
      }
      total += glyphs_[f].size();
    }
    if (total != ex_.glyphs) {
      Fail("%zu characters embedded, the text uses %zu", total, ex_.glyphs);
    }
    if (!ex_.count_by_record.empty()) CountOrder();
  }

  // Walks the glyphs through all fonts in code order; the use counts may stay equal but never
  // rise. Missing glyphs are passed over, as they name no record.
  void CountOrder() {
    std::set<int> seen;
    // Counts stop at 127, so this start value lets any first record pass. Characters used 130 and
    // 200 times both count as 127 and may come in either order.
    int last = 127;
    for (const std::vector<int>& font : glyphs_) {
      for (int g : font) {
        if (g == kMissing) continue;
        int r = g - kGlyphBase;
        int count = static_cast<size_t>(r) < ex_.count_by_record.size()
                        ? ex_.count_by_record[r]
                        : 0;
        if (count == 0) Fail("record %d embedded, but its character is unused", r);
        if (count > last) Fail("record %d (count %d) after a count %d", r, count, last);
        if (!seen.insert(r).second) Fail("record %d embedded twice", r);
        last = count;
      }
    }
  }

  void Parameters() {
    const char* names[] = {"/LM ", "/RM ", "/BM ", "/TM ", "/PW ",
                           "/PH ", "/PT ", "/AW ", "/LS "};
    for (const char* name : names) {
      const std::string& s = Line();
      // The name and " def" take four characters each, leaving size - 8 for the number. In "/LM
      // def" the two share a blank and the length wraps, but substr then yields "def", which is no
      // number.
      if (!StartsWith(s, name) || !EndsWith(s, " def") ||
          !IsFixedNumber(s.substr(4, s.size() - 8))) {
        Bad("malformed page parameter");
      }
      i_++;
    }
  }

  void Aliases() {
    Expect("%!");
    Expect("% Useful aliases for fonts");
    Expect("/Fa PT /Courier f def /fa {Fa setfont} bd");
    Expect("/Fa Fa [AW Fa setfont (X) stringwidth pop div 0 0 1 0 PT .1 mul] "
           "makefont def");
    Expect("/Fb PT /Courier-Bold f def");
    // One alias line for each font block found, so a font that was embedded but not declared here,
    // or the reverse, stops the check.
    for (size_t n = 1; n <= glyphs_.size(); n++) {
      int k = static_cast<int>(n);
      char buf[128];
      snprintf(buf, sizeof buf, "/F%d PT /CCF-%d f def /f%d {F%d setfont} bd",
               k, k, k, k);
      Expect(buf);
    }
    Expect("%!");
  }

  // Closes the set-up of a page or column: the next run must select its
  // font.
  void ColumnOrigin() {
    const std::string& s = Line();
    if (!StartsWith(s, "/CM ") || !EndsWith(s, " def") ||
        !IsFixedNumber(s.substr(4, s.size() - 8))) {
      Bad("expected the column origin");
    }
    i_++;
    font_ = -1;
    line_started_ = false;
  }

  // In portrait nothing is consumed, so a rotation line there fails at whatever the caller expects
  // next.
  void Landscape() {
    if (ex_.landscape) Expect("90 rotate 0 -612.0 translate");
  }

  // Reads pages as a small state machine: open tells whether a page has begun and not yet ended.
  // It stops at the trailer line without consuming it, and Line fails if the document ends before
  // that.
  void Pages() {
    bool open = false;
    while (true) {
      const std::string& s = Line();
      if (s == "%%Trailer") break;
      if (StartsWith(s, "%%Page: ")) {
        if (open) Bad("page opened before the last one ended");
        pages_++;
        Expect(Format("%%%%Page: Page%d %d", pages_, pages_));
        Expect("b");
        Landscape();
        if (ex_.pagenum) Expect(Format("(%d) pnum", pages_));
        ColumnOrigin();
        open = true;
        // The calls above have already moved the cursor past their lines, so the step at the end
        // of the loop must be skipped.
        continue;
      }
      if (!open) Bad("text outside a page");
      if (s == "e") {
        open = false;
      } else if (s == "restore save") {
        // A new column on the same page. The restore brings back an earlier graphics state, so the
        // rotation, the origin and the font must all be set again.
        i_++;
        Landscape();
        ColumnOrigin();
        continue;
      } else if (EndsWith(s, " n")) {
        if (!IsFixedNumber(s.substr(0, s.size() - 2))) Bad("malformed line start");
        line_started_ = true;
      } else {
        Run(s);
      }
      i_++;
    }
    if (open) Bad("last page not ended");
  }

  // [fa |fN ][spacing]<hex>s|a
  void Run(const std::string& s) {
    // For "f2 0.125<0a1b>a", at is 3 and lt is 8: font 2, spacing 0.125, then codes 10 and 27
    // looked up in glyphs_[1]. Without a selection the font of the run before stays in force.
    if (!line_started_) Bad("run before any line start in the column");
    size_t at = 0;
    if (StartsWith(s, "fa ")) {
      font_ = 0;
      at = 3;
    } else if (StartsWith(s, "f") && s.size() > 1 && isdigit(s[1])) {
      size_t end = s.find(' ');
      if (end == std::string::npos) Bad("malformed font selection");
      int n = atoi(s.c_str() + 1);
      if (n < 1 || static_cast<size_t>(n) > glyphs_.size()) Bad("font that was not made");
      font_ = n;
      at = end + 1;
    } else if (font_ < 0) {
      Bad("run without font selection after a page, column or save");
    }
    size_t lt = s.find('<', at);
    // The minimum length puts the closing bracket at least one character behind the opening one,
    // so the range given to ParseHex cannot be reversed.
    if (lt == std::string::npos || s.size() < lt + 4 || s[s.size() - 2] != '>') {
      Bad("malformed run");
    }
    // Anything between the font selection and the bracket is spacing, and it decides the operator:
    // a with spacing, s without.
    bool spaced = lt > at;
    if (spaced && !IsFixedNumber(s.substr(at, lt - at))) Bad("malformed spacing");
    if (s.back() != (spaced ? 'a' : 's')) Bad("show operator does not fit the spacing");
    std::vector<unsigned char> bytes;
    if (!ParseHex(s, lt + 1, s.size() - 2, &bytes) || bytes.empty()) {
      Bad("malformed hex string");
    }
    for (unsigned char b : bytes) {
      if (font_ == 0) {
        if (b > 0x7f || b == 0x09 || b == 0x0a || b == 0x0d) {
          Bad("byte in an ASCII run that the intermediate text cannot hold");
        }
        // Blanks are dropped because the expected text leaves them out too.
        if (b != 0x20) text_.push_back(b);
      } else {
        const std::vector<int>& font = glyphs_[font_ - 1];
        if (b >= font.size()) Bad("code beyond the characters of its font");
        text_.push_back(font[b]);
      }
    }
  }

  void Trailer() {
    Expect("%%Trailer");
    Expect(Format("%%%%Pages: %d 1", pages_));
    if (i_ != lines_.size()) Bad("text behind the trailer");
  }

  void Text() {
    // The common part is compared before the lengths, so a lost or extra character is reported
    // where the texts first differ rather than as a mere difference in count.
    size_t n = std::min(text_.size(), ex_.text.size());
    for (size_t k = 0; k < n; k++) {
      int want = ex_.text[k], got = text_[k];
      bool chinese = got >= kGlyphBase || got == kMissing;
      // Where the record cannot be predicted, any Chinese token will do: 1005 and kMissing pass,
      // 65 does not.
      if (want == kAnyGlyph ? !chinese : want != got) {
        Fail("non-blank character %zu of the text is %d, the pages show %d", k,
             want, got);
      }
    }
    if (text_.size() != ex_.text.size()) {
      Fail("the text has %zu non-blank characters, the pages show %zu",
           ex_.text.size(), text_.size());
    }
  }

  // References only: the document and the expectation must outlive the checker.
  const std::string& doc_;
  const DocumentExpectation& ex_;
  std::vector<std::string> lines_;
  size_t i_ = 0;
  std::vector<std::vector<int>> glyphs_;  // per font, by code: tokens
  int pages_ = 0;
  // -1 while none is selected, 0 for the ASCII font fa, otherwise the number n of fn.
  int font_ = -1;
  bool line_started_ = false;
  std::vector<int> text_;
};

}  // namespace

// The checker gathers state as it goes, so each document gets a new one.
void CheckDocument(const std::string& doc, const DocumentExpectation& ex) {
  Checker(doc, ex).Run();
}
