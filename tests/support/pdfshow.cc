// The page tree and the text of a page (pdfread.h).
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "support/pdfread.h"

namespace {

// Checks the page tree of a PDF already read in and replays a page's text operators to find where
// each glyph lands. PdfPageList starts at the catalog and lets Kids recurse, appending page
// numbers in tree order. PdfShowPage first loads the widths of the page's fonts, then parses the
// joined content: operands pile up until an operator comes, and Run applies it to one TextState
// kept for the whole page. Show records the glyphs and moves the text matrix on. The first fault
// ends the work; what was collected before it stays in the output.
bool IsName(const PdfValue* v, const char* name) {
  return v != nullptr && v->kind == PdfValue::kName && v->text == name;
}

bool Kids(const PdfFileInfo& pdf, int node, int depth, std::vector<int>* pages,
          std::string* err) {
  const PdfValue* n = PdfResolve(pdf, &pdf.objects.at(node).value);
  const PdfValue* kids = n->Get("Kids");
  const PdfValue* count = n->Get("Count");
  // The depth limit ends the recursion when a node leads back to itself through /Kids.
  if (!IsName(n->Get("Type"), "Pages") || kids == nullptr ||
      kids->kind != PdfValue::kArray || count == nullptr || depth > 16) {
    *err = "object " + std::to_string(node) + " is no page tree node";
    return false;
  }
  // The whole recursion shares pages, so this mark lets the node count only what its own subtree
  // adds.
  const size_t before = pages->size();
  for (const PdfValue& k : kids->items) {
    const PdfValue* kid = PdfResolve(pdf, &k);
    const PdfValue* parent = kid == nullptr ? nullptr : kid->Get("Parent");
    if (k.kind != PdfValue::kRef || kid == nullptr || parent == nullptr ||
        parent->kind != PdfValue::kRef || parent->ref != node) {
      *err = "a kid of " + std::to_string(node) + " without it as /Parent";
      return false;
    }
    if (IsName(kid->Get("Type"), "Page")) {
      pages->push_back(k.ref);
    } else if (!Kids(pdf, k.ref, depth + 1, pages, err)) {
      return false;
    }
  }
  // /Count covers the pages at any depth, not the direct kids: a node over two nodes of 3 and 4
  // pages needs 7.
  if (count->number != static_cast<double>(pages->size() - before)) {
    *err = "/Count of " + std::to_string(node) + " is not its pages";
    return false;
  }
  return true;
}

// Row vectors: p' = p x m, m = [a b c d e f].
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};
// Applies m first, then n, so the order matters: a move by 10 times a scale of 2 gives e = 20, the
// scale times the move gives e = 10.
Matrix Times(const Matrix& m, const Matrix& n) {
  return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d,
          m.c * n.a + m.d * n.c, m.c * n.b + m.d * n.d,
          m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

// Width of a code at size 1, by font resource name.
struct FontWidths {
  bool courier = false;
  int first = 0;
  std::vector<double> widths;
  double Of(int code) const {
    if (courier) return 0.6;
    // Widths start at the font's first code: with first = 33, code 35 reads widths[2].
    const int i = code - first;
    return i >= 0 && i < static_cast<int>(widths.size()) ? widths[i] : -1;
  }
};

// Needs a fresh w, because the widths are appended to it.
bool LoadFont(const PdfFileInfo& pdf, const PdfValue* font, FontWidths* w) {
  if (font == nullptr || !IsName(font->Get("Type"), "Font")) return false;
  if (IsName(font->Get("Subtype"), "Type1")) {
    w->courier = IsName(font->Get("BaseFont"), "Courier");
    return w->courier;
  }
  const PdfValue* fm = PdfResolve(pdf, font->Get("FontMatrix"));
  const PdfValue* widths = PdfResolve(pdf, font->Get("Widths"));
  const PdfValue* first = font->Get("FirstChar");
  if (!IsName(font->Get("Subtype"), "Type3") || fm == nullptr || fm->items.size() != 6 ||
      widths == nullptr || first == nullptr) {
    return false;
  }
  w->first = static_cast<int>(first->number);
  // Brings the width from glyph space to size 1: 500 with a matrix starting 0.001 becomes 0.5.
  for (const PdfValue& x : widths->items) w->widths.push_back(x.number * fm->items[0].number);
  return true;
}

// tm moves on with each glyph while tlm keeps the start of the line for Td. BT resets just these
// two; the font, spacing, scale, rise and ctm carry over to the next text object.
struct TextState {
  Matrix ctm, tm, tlm;
  double tc = 0, th = 1, rise = 0, size = 0;
  std::string font;
  bool in_text = false;
};

// On false, out may hold the operands before the bad one. In Run an operator's name matches just
// one of these calls, so they are not used.
bool Numbers(const std::vector<PdfValue>& ops, size_t n, std::vector<double>* out) {
  if (ops.size() != n) return false;
  for (const PdfValue& v : ops) {
    if (v.kind != PdfValue::kNumber) return false;
    out->push_back(v.number);
  }
  return true;
}

void Show(const std::string& bytes, const FontWidths& w, TextState& s,
          std::vector<PdfShownGlyph>* shown) {
  for (unsigned char c : bytes) {
    const Matrix m = Times(s.tm, s.ctm);
    PdfShownGlyph g;
    g.font = s.font;
    g.code = c;
    // The origin is the point (0, rise) put through m, which leaves no term in a or b.
    g.x = s.rise * m.c + m.e;
    g.y = s.rise * m.d + m.f;
    // Courier at size 10 with tc = 1 and th = 0.5 moves (0.6 * 10 + 1) * 0.5 = 3.5 units of text
    // space.
    const double tx = (w.Of(c) * s.size + s.tc) * s.th;
    // The length of the transformed x unit vector keeps the advance right when the text is
    // rotated.
    g.advance = tx * std::hypot(m.a, m.b);
    shown->push_back(g);
    Matrix step;
    step.e = tx;
    // The step goes on the left so that it runs along the text direction and takes on the scale of
    // tm.
    s.tm = Times(step, s.tm);
  }
}

// One operator with its operands.
bool Run(const std::string& op, const std::vector<PdfValue>& args,
         const std::map<std::string, FontWidths>& fonts, TextState& s,
         std::vector<PdfShownGlyph>* shown, std::string* err) {
  std::vector<double> n;
  // BT and cm check in_text in their own branches, as they belong outside a text object.
  const bool text = op != "cm" && op != "BT";
  if (text && !s.in_text) {
    *err = op + " outside BT ... ET";
    return false;
  }
  if (op == "BT" && args.empty() && !s.in_text) {
    s.in_text = true;
    s.tm = s.tlm = Matrix();
  } else if (op == "ET" && args.empty()) {
    s.in_text = false;
  } else if (op == "cm" && !s.in_text && Numbers(args, 6, &n)) {
    // The new matrix goes on the left: it acts before those of earlier cm operators.
    s.ctm = Times({n[0], n[1], n[2], n[3], n[4], n[5]}, s.ctm);
  } else if (op == "Tm" && Numbers(args, 6, &n)) {
    s.tm = s.tlm = {n[0], n[1], n[2], n[3], n[4], n[5]};
  } else if (op == "Td" && Numbers(args, 2, &n)) {
    Matrix t;
    t.e = n[0];
    t.f = n[1];
    // Counts from the start of the line, not from the last glyph: after "10 0 Td", a Tj and "0 -12
    // Td", x is 10 again.
    s.tm = s.tlm = Times(t, s.tlm);
  } else if (op == "Tc" && Numbers(args, 1, &n)) {
    s.tc = n[0];
  } else if (op == "Tz" && Numbers(args, 1, &n)) {
    s.th = n[0] / 100;
  } else if (op == "Ts" && Numbers(args, 1, &n)) {
    s.rise = n[0];
  } else if (op == "Tf" && args.size() == 2 && args[0].kind == PdfValue::kName &&
             args[1].kind == PdfValue::kNumber && fonts.count(args[0].text) != 0) {
    s.font = args[0].text;
    s.size = args[1].number;
  } else if (op == "Tj" && args.size() == 1 && args[0].kind == PdfValue::kString &&
             !s.font.empty()) {
    // Tf accepts only names found in fonts, so at() finds the entry; an empty font means no Tf has
    // come yet.
    Show(args[0].text, fonts.at(s.font), s, shown);
  } else {
    *err = "unexpected '" + op + "' with " + std::to_string(args.size()) + " operands";
    return false;
  }
  return true;
}

// Looks for /Resources on the page itself, not on the /Pages nodes above it. Every font listed
// must load, even one the content does not use.
bool PageFonts(const PdfFileInfo& pdf, const PdfValue* page,
               std::map<std::string, FontWidths>* fonts, std::string* err) {
  const PdfValue* res = PdfResolve(pdf, page->Get("Resources"));
  const PdfValue* dict = res == nullptr ? nullptr : PdfResolve(pdf, res->Get("Font"));
  if (dict == nullptr || dict->kind != PdfValue::kDict) {
    *err = "page without /Resources /Font";
    return false;
  }
  for (const auto& e : dict->entries) {
    if (!LoadFont(pdf, PdfResolve(pdf, &e.second), &(*fonts)[e.first])) {
      *err = "font /" + e.first + " is neither Courier nor a Type 3 font";
      return false;
    }
  }
  return true;
}

}  // namespace

// pdf.root must be a key of pdf.objects, or at() throws.
bool PdfPageList(const PdfFileInfo& pdf, std::vector<int>* pages, std::string* err) {
  pages->clear();
  const PdfValue* root = &pdf.objects.at(pdf.root).value;
  const PdfValue* tree = root->Get("Pages");
  if (!IsName(root->Get("Type"), "Catalog") || tree == nullptr ||
      tree->kind != PdfValue::kRef || pdf.objects.count(tree->ref) == 0) {
    *err = "the catalog has no /Pages";
    return false;
  }
  return Kids(pdf, tree->ref, 0, pages, err);
}

// Gives an empty string for a page without /Contents, and skips references to objects that are not
// in the map.
std::string PdfPageContent(const PdfFileInfo& pdf, int page) {
  const PdfValue* c = pdf.objects.at(page).value.Get("Contents");
  std::string out;
  std::vector<PdfValue> refs;
  if (c != nullptr && c->kind == PdfValue::kArray) refs = c->items;
  if (c != nullptr && c->kind == PdfValue::kRef) refs.push_back(*c);
  for (const PdfValue& r : refs) {
    auto it = pdf.objects.find(r.ref);
    if (it != pdf.objects.end()) out += it->second.data;
  }
  return out;
}

bool PdfShowPage(const PdfFileInfo& pdf, int page, std::vector<PdfShownGlyph>* shown,
                 std::string* err) {
  std::map<std::string, FontWidths> fonts;
  if (!PageFonts(pdf, &pdf.objects.at(page).value, &fonts, err)) return false;
  const std::string content = PdfPageContent(pdf, page);
  TextState s;
  std::vector<PdfValue> args;
  size_t pos = 0;
  for (;;) {
    while (pos < content.size() && isspace(static_cast<unsigned char>(content[pos]))) pos++;
    // Blanks are skipped before this test so that trailing ones end the loop instead of sending
    // ParsePdfValue after a value that is not there.
    if (pos >= content.size()) break;
    PdfValue v;
    if (!ParsePdfValue(content, &pos, &v, err)) return false;
    if (v.kind != PdfValue::kOp) {
      args.push_back(v);
      continue;
    }
    if (!Run(v.text, args, fonts, s, shown, err)) return false;
    args.clear();
  }
  if (!args.empty() || s.in_text) {
    *err = "content ends inside a text object or with operands";
    return false;
  }
  return true;
}
