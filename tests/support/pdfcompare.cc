#include "support/pdfcompare.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr double kTolerance = 0.01;  // points

// The value of "/<name> <v> def" among the page parameters, or of the
// landscape turn's "0 -<v> translate": NaN where there is none.
double Parameter(const std::string& ps, const std::string& key) {
  const size_t at = ps.find(key);
  if (at == std::string::npos) return NAN;
  return strtod(ps.c_str() + at + key.size(), nullptr);
}

struct Layout {
  double lm, tm, pw, pt, aw, ls;
  double turn;  // the landscape turn's page height, 0 in portrait
};

bool ReadLayout(const std::string& ps, bool landscape, Layout* l) {
  l->lm = Parameter(ps, "\n/LM ");
  l->tm = Parameter(ps, "\n/TM ");
  l->pw = Parameter(ps, "\n/PW ");
  l->pt = Parameter(ps, "\n/PT ");
  l->aw = Parameter(ps, "\n/AW ");
  l->ls = Parameter(ps, "\n/LS ");
  l->turn = landscape ? Parameter(ps, "\n90 rotate 0 -") : 0;
  for (double v : {l->lm, l->tm, l->pw, l->pt, l->aw, l->ls, l->turn}) {
    if (std::isnan(v)) return false;
  }
  return true;
}

std::string FontName(int font) { return font == 0 ? "Fa" : "F" + std::to_string(font); }

// The glyphs a page of the document shows, in order, where the
// PostScript's operators put their origins.
std::vector<PdfShownGlyph> PageGlyphs(const DocPage& page, int number, const Layout& l,
                                      bool pagenum) {
  std::vector<PdfShownGlyph> out;
  const double rise = l.pt * 0.1;  // Fa's makefont
  auto add = [&](int font, int code, double x, double y) {
    PdfShownGlyph g;
    g.font = FontName(font);
    g.code = code;
    g.x = x;
    g.y = font == 0 ? y + rise : y;
    out.push_back(g);
  };
  if (pagenum) {
    // pnum: centred over the text area, PT .4 below the first free line.
    const std::string digits = std::to_string(number);
    double x = l.lm + (l.pw - static_cast<double>(digits.size()) * l.aw) / 2;
    for (char c : digits) {
      add(0, static_cast<unsigned char>(c), x, l.tm - l.ls - l.pt * 0.4);
      x += l.aw;
    }
  }
  for (const DocColumn& column : page.columns) {
    for (const DocLine& line : column.lines) {
      double x = column.origin;
      for (const DocRun& run : line.runs) {
        const double advance = (run.font == 0 ? l.aw : l.pt) + (run.spaced ? run.spacing : 0);
        for (char c : run.bytes) {
          add(run.font, static_cast<unsigned char>(c), x, line.baseline);
          x += advance;
        }
      }
    }
  }
  // "90 rotate 0 -PH translate": (x, y) lands at (PH - y, x).
  if (l.turn != 0) {
    for (PdfShownGlyph& g : out) {
      const double x = g.x;
      g.x = l.turn - g.y;
      g.y = x;
    }
  }
  return out;
}

std::string ComparePage(const PdfFileInfo& pdf, int object, const DocPage& page, int number,
                        const Layout& l, bool pagenum) {
  std::vector<PdfShownGlyph> got;
  std::string err;
  const std::string where = "page " + std::to_string(number) + ": ";
  if (!PdfShowPage(pdf, object, &got, &err)) return where + err;
  const std::vector<PdfShownGlyph> want = PageGlyphs(page, number, l, pagenum);
  for (size_t i = 0; i < want.size() && i < got.size(); i++) {
    const PdfShownGlyph& w = want[i];
    const PdfShownGlyph& g = got[i];
    if (g.font != w.font || g.code != w.code || std::fabs(g.x - w.x) > kTolerance ||
        std::fabs(g.y - w.y) > kTolerance) {
      char text[256];
      snprintf(text, sizeof text, "glyph %zu is %s %d at %.3f %.3f, not %s %d at %.3f %.3f", i,
               g.font.c_str(), g.code, g.x, g.y, w.font.c_str(), w.code, w.x, w.y);
      return where + text;
    }
  }
  if (got.size() != want.size()) {
    return where + std::to_string(got.size()) + " glyphs, not " + std::to_string(want.size());
  }
  return "";
}

// The codes an /Encoding's /Differences names, by code.
std::map<int, std::string> Differences(const PdfFileInfo& pdf, const PdfValue* font) {
  std::map<int, std::string> names;
  const PdfValue* enc = PdfResolve(pdf, font->Get("Encoding"));
  const PdfValue* diff = enc == nullptr ? nullptr : PdfResolve(pdf, enc->Get("Differences"));
  if (diff == nullptr) return names;
  int code = 0;
  for (const PdfValue& v : diff->items) {
    if (v.kind == PdfValue::kNumber) {
      code = static_cast<int>(v.number);
    } else {
      names[code++] = v.text;
    }
  }
  return names;
}

// The image data of a glyph procedure: the base-85 data after "ID".
std::string GlyphDots(const std::string& proc) {
  const size_t id = proc.find(" ID");
  if (id == std::string::npos) return "";
  size_t end = 0;
  return PdfDecodeAscii85(proc, id + 3, &end);
}

// The /ToUnicode CMap's "<code> <UTF-16BE>" entries as code points.
std::map<int, int> UnicodeMap(const PdfFileInfo& pdf, const PdfValue* font) {
  std::map<int, int> map;
  const PdfValue* ref = font->Get("ToUnicode");
  if (ref == nullptr || ref->kind != PdfValue::kRef || pdf.objects.count(ref->ref) == 0) {
    return map;
  }
  const std::string& cmap = pdf.objects.at(ref->ref).data;
  for (size_t at = cmap.find("beginbfchar"); at != std::string::npos;
       at = cmap.find("beginbfchar", at + 1)) {
    const size_t end = cmap.find("endbfchar", at);
    unsigned code = 0;
    char hex[16];
    for (size_t p = cmap.find('<', at); p < end; p = cmap.find('<', cmap.find('\n', p))) {
      if (sscanf(cmap.c_str() + p, "<%x> <%15[0-9A-Fa-f]>", &code, hex) != 2) break;
      unsigned u = static_cast<unsigned>(strtoul(hex, nullptr, 16));
      if (strlen(hex) == 8) u = 0x10000 + ((u >> 16) - 0xD800) * 0x400 + ((u & 0xFFFF) - 0xDC00);
      map[static_cast<int>(code)] = static_cast<int>(u);
    }
  }
  return map;
}

std::string CompareFont(const PdfFileInfo& pdf, const PdfValue* font, const DocFont& want,
                        int n) {
  const std::string where = "/F" + std::to_string(n) + ": ";
  const PdfValue* sub = font->Get("Subtype");
  const PdfValue* name = font->Get("Name");
  if (sub == nullptr || sub->text != "Type3" || name == nullptr ||
      name->text != "CCF-" + std::to_string(n)) {
    return where + "not the Type 3 font CCF-" + std::to_string(n);
  }
  const PdfValue* procs = PdfResolve(pdf, font->Get("CharProcs"));
  if (procs == nullptr || procs->entries.size() != want.glyphs.size()) {
    return where + "not " + std::to_string(want.glyphs.size()) + " glyph procedures";
  }
  const std::map<int, std::string> names = Differences(pdf, font);
  const std::map<int, int> text = UnicodeMap(pdf, font);
  for (size_t code = 0; code < want.glyphs.size(); code++) {
    char glyph[8];
    snprintf(glyph, sizeof glyph, "C%02x", static_cast<unsigned>(code));
    const std::string at = where + "code " + std::to_string(code) + ": ";
    const auto named = names.find(static_cast<int>(code));
    if (named == names.end() || named->second != glyph) return at + "not named /" + glyph;
    const PdfValue* proc = procs->Get(glyph);
    if (proc == nullptr || proc->kind != PdfValue::kRef || pdf.objects.count(proc->ref) == 0) {
      return at + "no glyph procedure";
    }
    if (GlyphDots(pdf.objects.at(proc->ref).data) != want.glyphs[code]) {
      return at + "other dots than the PostScript's glyph";
    }
    if (!want.unicode.empty()) {
      const auto u = text.find(static_cast<int>(code));
      if (u == text.end() || u->second != want.unicode[code]) {
        return at + "another text than the PostScript's map";
      }
    }
  }
  return "";
}

std::string CompareCourier(const PdfFileInfo& pdf, const PdfValue* font, const Document& doc) {
  const PdfValue* base = font == nullptr ? nullptr : font->Get("BaseFont");
  if (base == nullptr || base->text != "Courier") return "/Fa is not Courier";
  std::map<int, std::string> want = {{39, "quotesingle"}, {96, "grave"}};
  for (size_t i = 0; i < doc.upper_names.size(); i++) {
    want[128 + static_cast<int>(i)] = doc.upper_names[i];
  }
  if (Differences(pdf, font) != want) return "/Fa's encoding differs from the PostScript's";
  return "";
}

std::string CompareFonts(const PdfFileInfo& pdf, const std::vector<int>& pages,
                         const Document& doc) {
  size_t type3 = 0;
  for (const auto& o : pdf.objects) {
    const PdfValue* sub = o.second.value.Get("Subtype");
    type3 += sub != nullptr && sub->text == "Type3";
  }
  if (type3 != doc.fonts.size()) {
    return std::to_string(type3) + " Type 3 fonts, not " + std::to_string(doc.fonts.size());
  }
  if (pages.empty()) return "";
  const PdfValue* res = PdfResolve(pdf, pdf.objects.at(pages[0]).value.Get("Resources"));
  const PdfValue* dict = res == nullptr ? nullptr : PdfResolve(pdf, res->Get("Font"));
  if (dict == nullptr || dict->entries.size() != doc.fonts.size() + 1) {
    return "the page's fonts are not Courier and the document's";
  }
  std::string err = CompareCourier(pdf, PdfResolve(pdf, dict->Get("Fa")), doc);
  for (size_t n = 1; err.empty() && n <= doc.fonts.size(); n++) {
    const PdfValue* font = PdfResolve(pdf, dict->Get(FontName(static_cast<int>(n))));
    if (font == nullptr) return "no /" + FontName(static_cast<int>(n));
    err = CompareFont(pdf, font, doc.fonts[n - 1], static_cast<int>(n));
  }
  return err;
}

}  // namespace

std::string ComparePdfWithDocument(const std::string& ps, const DocExpect& expect,
                                   const PdfFileInfo& pdf) {
  Document doc;
  std::string err;
  if (!ReadDocument(ps, expect, &doc, &err)) return "the PostScript: " + err;
  std::vector<int> pages;
  if (!PdfPageList(pdf, &pages, &err)) return err;
  // A text of no page gives one blank page: readers refuse a file without.
  const size_t want = doc.pages.empty() ? 1 : doc.pages.size();
  if (pages.size() != want) {
    return std::to_string(pages.size()) + " pages, not " + std::to_string(want);
  }
  if (doc.pages.empty()) {
    std::vector<PdfShownGlyph> shown;
    if (!PdfShowPage(pdf, pages[0], &shown, &err)) return err;
    return shown.empty() ? CompareFonts(pdf, pages, doc) : "a glyph on the blank page";
  }
  Layout l;
  if (!ReadLayout(ps, expect.landscape && !pages.empty(), &l)) {
    return "the PostScript's page parameters";
  }
  for (size_t i = 0; i < pages.size(); i++) {
    err = ComparePage(pdf, pages[i], doc.pages[i], static_cast<int>(i + 1), l, expect.pagenum);
    if (!err.empty()) return err;
  }
  return CompareFonts(pdf, pages, doc);
}
