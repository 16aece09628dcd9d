// The PDF file against the PostScript document (pdfcompare.h).
#include "support/pdfcompare.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/pdfread.h"

namespace {

// Both documents give every position and size in hundredths of a point (the
// page number's place in thousandths); the reader adds them up in doubles.
constexpr double kNear = 0.001;
// The document reader takes Letter alone.
constexpr double kLetterWidth = 612, kLetterHeight = 792;

// The attribute makes the compiler check the arguments against fmt. It stands on a declaration of
// its own because GCC does not accept it on a definition.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  // A longer message is cut to 511 characters, since vsnprintf writes no more than the size it is
  // given.
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  return text;
}

// A null v is simply no match, so the result of a failed lookup can be passed straight in.
bool IsName(const PdfValue* v, const std::string& name) {
  return v != nullptr && v->kind == PdfValue::kName && v->text == name;
}

const PdfValue* Entry(const PdfFileInfo& pdf, const PdfValue* dict, const char* key) {
  // A null dict gives null again, so lookups can be nested without a check between them, as for
  // /Encoding and its /Differences.
  return dict == nullptr ? nullptr : PdfResolve(pdf, dict->Get(key));
}

// Unlike Entry this gives the whole object, whose stream data the callers need, and it accepts
// only a reference: a value written in place gives null.
const PdfObject* Target(const PdfFileInfo& pdf, const PdfValue* ref) {
  if (ref == nullptr || ref->kind != PdfValue::kRef) return nullptr;
  auto it = pdf.objects.find(ref->ref);
  return it == pdf.objects.end() ? nullptr : &it->second;
}

// The image data of a glyph procedure, "... ID\n<hex digits>>\nEI\n" (the
// ASCIIHex filter's end mark), decoded.
bool GlyphData(const std::string& proc, std::string* bytes) {
  size_t pos = proc.find(" ID\n");
  const size_t end = proc.find(">\nEI\n");
  // The end mark is five bytes long and must close the procedure, so nothing can be drawn after
  // the image.
  if (pos == std::string::npos || end == std::string::npos || end + 5 != proc.size()) {
    return false;
  }
  PdfValue v;
  std::string err;
  // The digits as a hex string, which the reader decodes.
  const std::string hex = "<" + proc.substr(pos + 4, end - pos - 4) + ">";
  pos = 0;
  // A stray '>' among the digits would end the string early and leave pos short of the end.
  if (!ParsePdfValue(hex, &pos, &v, &err) || pos != hex.size()) return false;
  *bytes = v.text;
  return true;
}

// One UTF-16BE character: two bytes, or a surrogate pair.
bool Utf16(const std::string& s, long* u) {
  auto unit = [&s](size_t i) {
    return static_cast<long>(static_cast<unsigned char>(s[i])) << 8 |
           static_cast<unsigned char>(s[i + 1]);
  };
  if (s.size() == 2) {
    *u = unit(0);
    // A surrogate on its own is half a pair and no character.
    return *u < 0xD800 || *u > 0xDFFF;
  }
  if (s.size() != 4) return false;
  const long high = unit(0), low = unit(2);
  // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  if (high < 0xD800 || high > 0xDBFF || low < 0xDC00 || low > 0xDFFF) return false;
  *u = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
  return true;
}

// The bfchar blocks of a ToUnicode CMap, code to Unicode value; each
// block's count is its entries, at most 100.
bool ReadUnicodeMap(const std::string& cmap, std::map<int, long>* map) {
  size_t pos = 0;
  for (size_t at; (at = cmap.find(" beginbfchar\n", pos)) != std::string::npos;) {
    // The count stands before the keyword on the same line, so it is read from just after the last
    // newline before at, or from the start of the text.
    const size_t line = cmap.rfind('\n', at);
    const long count = strtol(cmap.c_str() + (line == std::string::npos ? 0 : line + 1),
                              nullptr, 10);
    const size_t end = cmap.find("endbfchar\n", at);
    if (end == std::string::npos || count < 1 || count > 100) return false;
    long entries = 0;
    // The keyword with its space and newline takes 13 bytes; from there pos moves on from pair to
    // pair.
    for (pos = at + 13; pos < end; entries++) {
      PdfValue code, text;
      std::string err;
      long u = 0;
      // emplace refuses a code that is already in the map, so a code given twice, even in
      // different blocks, fails the read.
      if (!ParsePdfValue(cmap, &pos, &code, &err) || !ParsePdfValue(cmap, &pos, &text, &err) ||
          code.kind != PdfValue::kString || code.text.size() != 1 ||
          text.kind != PdfValue::kString || !Utf16(text.text, &u) ||
          !map->emplace(static_cast<unsigned char>(code.text[0]), u).second) {
        return false;
      }
      // Without this step pos would stop one byte before end after the last pair, and another
      // round would read endbfchar as a code.
      if (pos < end && cmap[pos] == '\n') pos++;
    }
    if (entries != count || pos != end) return false;
    pos = end + 10;
  }
  return true;
}

std::string CompareUnicode(const PdfFileInfo& pdf, const PdfValue* font, const DocFont& want) {
  std::map<int, long> map;
  const PdfValue* ref = font->Get("ToUnicode");
  // A font without the entry leaves the map empty, which passes only if the PostScript font has no
  // Unicode values either.
  if (ref != nullptr) {
    const PdfObject* cmap = Target(pdf, ref);
    if (cmap == nullptr || !cmap->is_stream || !ReadUnicodeMap(cmap->data, &map)) {
      return "the /ToUnicode CMap does not read";
    }
  }
  size_t mapped = 0;
  for (size_t c = 0; c < want.unicode.size(); c++) {
    auto it = map.find(static_cast<int>(c));
    const long got = it == map.end() ? 0 : it->second;
    // Zero stands for no value. Counting the others lets the size check after the loop find
    // surplus entries: a code past the end of want.unicode, or one mapped to U+0000.
    mapped += want.unicode[c] != 0;
    if (got != want.unicode[c]) {
      return Format("code %zu maps to U+%04lX, in the PostScript to U+%04X", c, got,
                    want.unicode[c]);
    }
  }
  if (map.size() != mapped) return "the /ToUnicode CMap maps codes without a glyph";
  return "";
}

// A Type 3 font: a glyph procedure named /Cxx for each of the PostScript
// font's codes, drawing the same record, and its Unicode values.
std::string CompareFont(const PdfFileInfo& pdf, const PdfValue* font, int n,
                        const DocFont& want) {
  const PdfValue* procs = Entry(pdf, font, "CharProcs");
  const PdfValue* diffs = Entry(pdf, Entry(pdf, font, "Encoding"), "Differences");
  if (!IsName(font->Get("Subtype"), "Type3") ||
      !IsName(font->Get("Name"), "CCF-" + std::to_string(n)) || procs == nullptr ||
      diffs == nullptr) {
    return "no Type 3 font /CCF-n with /CharProcs and /Differences";
  }
  std::vector<std::string> names(256);
  // A number sets the code of the name after it and further names take the next codes: [0 /C00
  // /C01 5 /C05] names 0, 1 and 5. The start at -1 refuses a name that comes before the first
  // number.
  int code = -1;
  for (const PdfValue& d : diffs->items) {
    if (d.kind == PdfValue::kNumber) {
      code = static_cast<int>(d.number);
    } else if (d.kind != PdfValue::kName || code < 0 || code > 255) {
      return "a bad /Differences array";
    } else {
      names[static_cast<size_t>(code++)] = d.text;
    }
  }
  const size_t glyphs = want.glyphs.size();
  // With equal counts and every wanted name looked up below, there is no room for a procedure that
  // no code uses.
  if (procs->entries.size() != glyphs) {
    return Format("%zu glyph procedures, the PostScript font has %zu glyphs",
                  procs->entries.size(), glyphs);
  }
  for (size_t c = 0; c < 256; c++) {
    char name[8];
    snprintf(name, sizeof name, "C%02zx", c);
    // Codes from glyphs up to 255 must stay unnamed. The hex digits are lower case, so code 10 is
    // C0a.
    if (names[c] != (c < glyphs ? name : "")) return Format("code %zu misnamed", c);
    if (c >= glyphs) continue;
    const PdfObject* proc = Target(pdf, procs->Get(name));
    std::string bytes;
    if (proc == nullptr || !GlyphData(proc->data, &bytes) || bytes != want.glyphs[c]) {
      return Format("the glyph of code %zu is not the PostScript's", c);
    }
  }
  return CompareUnicode(pdf, font, want);
}

// The fonts of the /Resources every page shares: Fa, and F1..Fn as the
// PostScript's CCF-1..CCF-n.
std::string CompareFonts(const PdfFileInfo& pdf, int page, const Document& doc) {
  // Looking at one page is enough, because ComparePage requires each page to refer to the same
  // resources object.
  const PdfValue* fonts = Entry(pdf, Entry(pdf, &pdf.objects.at(page).value, "Resources"), "Font");
  if (fonts == nullptr || fonts->kind != PdfValue::kDict || fonts->Get("Fa") == nullptr ||
      fonts->entries.size() != doc.fonts.size() + 1) {
    return Format("the fonts are not Fa and F1..F%zu", doc.fonts.size());
  }
  for (size_t n = 1; n <= doc.fonts.size(); n++) {
    const std::string name = "F" + std::to_string(n);
    const PdfValue* font = Entry(pdf, fonts, name.c_str());
    const std::string err =
        font == nullptr ? "missing" : CompareFont(pdf, font, static_cast<int>(n), doc.fonts[n - 1]);
    if (!err.empty()) return "font " + name + ": " + err;
  }
  return "";
}

// A glyph the PostScript shows, in the page's unturned space.
struct Want {
  std::string font;
  int code;
  double advance;      // spacing included
  double y;            // rise included
  bool starts = false;  // the first of a line: x at its start
  double x = 0;
};

// pnum: the digits in Fa, centred over the text area, the first of the two
// lines left free at the top.
void PageNumberGlyphs(size_t number, const DocParams& p, std::vector<Want>* want) {
  const std::string digits = std::to_string(number);
  for (size_t i = 0; i < digits.size(); i++) {
    // With tm 738, ls 15.312 and pt 12 this is 738 - 15.312 - 4.8 + 1.2 = 719.088; the last term
    // is the rise of Fa.
    Want w{"Fa", digits[i], p.aw, p.tm - p.ls - 0.4 * p.pt + 0.1 * p.pt};
    // Only the first digit has its x compared; the later ones are held by their advances.
    w.starts = i == 0;
    // With pw 504, aw 6 and lm 54, page number 12 starts at (504 - 12) / 2 + 54 = 300.
    w.x = (p.pw - static_cast<double>(digits.size()) * p.aw) / 2 + p.lm;
    want->push_back(w);
  }
}

// The order matters, because ComparePage pairs glyphs by index: the page number first, then column
// by column, line by line and run by run.
std::vector<Want> PageGlyphs(const Document& doc, size_t page, bool pagenum) {
  const DocParams& p = doc.params;
  std::vector<Want> want;
  if (pagenum) PageNumberGlyphs(page + 1, p, &want);
  for (const DocColumn& column : doc.pages[page].columns) {
    for (const DocLine& line : column.lines) {
      // Set for each line and not for each run, so a line of several runs has one start, and a run
      // without bytes passes the mark on to the next.
      bool first = true;
      for (const DocRun& run : line.runs) {
        // Fa advances AW and is raised PT/10; a CCF glyph is PT wide.
        const bool courier = run.font == 0;
        const std::string font = courier ? "Fa" : "F" + std::to_string(run.font);
        const double advance = (courier ? p.aw : p.pt) + (run.spaced ? run.spacing : 0);
        const double y = line.baseline + (courier ? 0.1 * p.pt : 0);
        for (unsigned char c : run.bytes) {
          Want w{font, c, advance, y};
          w.starts = first;
          // Every glyph gets the origin, but it is compared only where starts is set.
          w.x = column.origin;
          first = false;
          want.push_back(w);
        }
      }
    }
  }
  return want;
}

std::string ComparePage(const PdfFileInfo& pdf, int object, int resources,
                        const Document& doc, size_t page, const DocExpect& expect) {
  const PdfValue& po = pdf.objects.at(object).value;
  const PdfValue* box = Entry(pdf, &po, "MediaBox");
  const PdfValue* rotate = po.Get("Rotate");
  const PdfValue* res = po.Get("Resources");
  if (box == nullptr || box->items.size() != 4 || box->items[0].number != 0 ||
      box->items[1].number != 0 || box->items[2].number != kLetterWidth ||
      box->items[3].number != kLetterHeight) {
    return "the /MediaBox is not Letter";
  }
  // The entry must be there exactly when the pages are landscape, so even a /Rotate of 0 on a
  // portrait page is a difference.
  if ((rotate != nullptr) != expect.landscape || (rotate != nullptr && rotate->number != 90)) {
    return "a /Rotate where the pages are not turned, or none where they are";
  }
  // Sharing one object is what lets CompareFonts check the fonts once for the whole file. A
  // dictionary written in place fails, even on the first page.
  if (res == nullptr || res->kind != PdfValue::kRef || res->ref != resources) {
    return "the /Resources are not the first page's";
  }
  std::vector<PdfShownGlyph> shown;
  std::string err;
  if (!PdfShowPage(pdf, object, &shown, &err)) return "the content does not run: " + err;
  const std::vector<Want> want = PageGlyphs(doc, page, expect.pagenum);
  // Equal counts are needed before the loop, which uses one index for both lists.
  if (shown.size() != want.size()) {
    return Format("%zu glyphs shown, the PostScript shows %zu", shown.size(), want.size());
  }
  for (size_t i = 0; i < shown.size(); i++) {
    const PdfShownGlyph& g = shown[i];
    const Want& w = want[i];
    // The turn "90 rotate 0 -612 translate" undone.
    const double x = expect.landscape ? g.y : g.x;
    // The turn puts the landscape point (100, 500) at (612 - 500, 100) = (112, 100) on the sheet;
    // here that becomes x = 100 and y = 612 - 112 = 500 again.
    const double y = expect.landscape ? kLetterWidth - g.x : g.y;
    // Baseline and advance are compared for every glyph, x only at line starts, since Want holds
    // no exact x for the glyphs further along.
    if (g.font != w.font || g.code != w.code || std::fabs(g.advance - w.advance) > kNear ||
        std::fabs(y - w.y) > kNear || (w.starts && std::fabs(x - w.x) > kNear)) {
      // Inside a line the message repeats the PDF's own x for the PostScript, as there is no
      // expected one to print.
      return Format("glyph %zu is %s %d at (%.4f, %.4f) advancing %.4f; the PostScript's "
                    "is %s %d at (%.4f, %.4f) advancing %.4f",
                    i, g.font.c_str(), g.code, x, y, g.advance, w.font.c_str(), w.code,
                    w.starts ? w.x : x, w.y, w.advance);
    }
  }
  return "";
}

}  // namespace

// The checks run from the outside in, and the first difference ends them: file structure, page
// tree, page count, fonts, then each page's content. The later steps index by what the earlier
// ones have established.
std::string ComparePdf(const std::string& file, const Document& doc, const DocExpect& expect) {
  PdfFileInfo pdf;
  std::string err;
  if (!ReadPdfFile(file, &pdf, &err)) return "the PDF does not read: " + err;
  std::vector<int> pages;
  if (!PdfPageList(pdf, &pages, &err)) return "the PDF's page tree: " + err;
  if (pages.size() != doc.pages.size()) {
    return Format("%zu pages, the PostScript has %zu", pages.size(), doc.pages.size());
  }
  // Two documents without pages count as equal, and pages[0] below needs at least one.
  if (pages.empty()) return "";
  err = CompareFonts(pdf, pages[0], doc);
  if (!err.empty()) return err;
  const PdfValue* res = pdf.objects.at(pages[0]).value.Get("Resources");
  // The 0 covers resources that are missing or written in place; ComparePage refuses such a page
  // before it looks at the number.
  const int resources = res != nullptr && res->kind == PdfValue::kRef ? res->ref : 0;
  for (size_t i = 0; i < pages.size(); i++) {
    err = ComparePage(pdf, pages[i], resources, doc, i, expect);
    if (!err.empty()) return Format("page %zu: %s", i + 1, err.c_str());
  }
  return "";
}
