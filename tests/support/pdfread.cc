// The PDF reader of the tests (pdfread.h).
#include "support/pdfread.h"

#include <zlib.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool IsWhite(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
// strchr also finds the terminating zero of its string, so '\0' has to be ruled out first.
bool IsDelim(char c) { return c != '\0' && strchr("()<>[]{}/%", c) != nullptr; }
bool IsRegular(char c) { return !IsWhite(c) && !IsDelim(c); }

// A comment counts as white space. It is skipped up to its line end, which the next round takes as
// white, and pos may come to rest at the end of the text.
void SkipWhite(const std::string& t, size_t* pos) {
  while (*pos < t.size()) {
    if (IsWhite(t[*pos])) {
      ++*pos;
    } else if (t[*pos] == '%') {
      while (*pos < t.size() && t[*pos] != '\n' && t[*pos] != '\r') ++*pos;
    } else {
      break;
    }
  }
}

std::string Where(size_t pos) { return " at byte " + std::to_string(pos); }

// Expects *pos on the opening parenthesis. depth counts the unescaped parentheses open inside the
// string; they belong to the text, so (a(b)c) gives a(b)c.
bool ParseLiteral(const std::string& t, size_t* pos, PdfValue* v, std::string* err) {
  const size_t start = *pos;
  int depth = 0;
  v->kind = PdfValue::kString;
  for (size_t i = *pos + 1; i < t.size(); i++) {
    char c = t[i];
    if (c == '\\' && i + 1 < t.size()) {
      c = t[++i];
      if (c >= '0' && c <= '7') {
        int n = 0;
        // Takes one to three octal digits, so \101 gives 65, an 'A', and in \0534 the 4 is a
        // character of its own.
        for (int k = 0; k < 3 && i < t.size() && t[i] >= '0' && t[i] <= '7'; k++) {
          n = n * 8 + (t[i++] - '0');
        }
        // The digit loop has stepped past the last digit, and the outer loop will step once more.
        i--;
        v->text += static_cast<char>(n);
        continue;
      }
      static const char kFrom[] = "nrtbf", kTo[] = "\n\r\t\b\f";
      const char* at = strchr(kFrom, c);
      // A backslash before a newline adds nothing, as the string goes on in the next line. A
      // letter in kFrom becomes the control character at the same place in kTo; other characters,
      // such as a parenthesis, stand for themselves.
      if (c != '\n') v->text += at != nullptr && c != '\0' ? kTo[at - kFrom] : c;
      continue;
    }
    if (c == '(') depth++;
    // The depth falls only on a closing parenthesis, and the one met at depth 0 is the string's
    // own end.
    if (c == ')' && depth-- == 0) {
      *pos = i + 1;
      return true;
    }
    v->text += c;
  }
  *err = "unterminated string" + Where(start);
  return false;
}

bool ParseHex(const std::string& t, size_t* pos, PdfValue* v, std::string* err) {
  const size_t start = *pos;
  v->kind = PdfValue::kString;
  std::string digits;
  size_t i = *pos + 1;
  for (; i < t.size() && t[i] != '>'; i++) {
    if (IsWhite(t[i])) continue;
    if (!isxdigit(static_cast<unsigned char>(t[i]))) {
      *err = "bad hex string" + Where(start);
      return false;
    }
    digits += t[i];
  }
  if (i == t.size()) {
    *err = "unterminated hex string" + Where(start);
    return false;
  }
  // An odd last digit counts as if a 0 followed it: <ABC> gives the bytes AB and C0.
  if (digits.size() % 2 != 0) digits += '0';
  for (size_t k = 0; k < digits.size(); k += 2) {
    v->text += static_cast<char>(strtol(digits.substr(k, 2).c_str(), nullptr, 16));
  }
  *pos = i + 1;
  return true;
}

// A number, or "<n> <g> R".
bool ParseNumber(const std::string& t, size_t* pos, PdfValue* v, std::string* err) {
  const size_t start = *pos;
  size_t i = *pos;
  while (i < t.size() && IsRegular(t[i])) i++;
  const std::string tok = t.substr(start, i - start);
  char* end = nullptr;
  v->kind = PdfValue::kNumber;
  v->number = strtod(tok.c_str(), &end);
  v->integer = tok.find('.') == std::string::npos;
  // strtod would also take an exponent such as 1e5, which PDF numbers do not have, so a token with
  // an e is refused.
  if (*end != '\0' || tok.find_first_of("eE") != std::string::npos) {
    *err = "bad number '" + tok + "'" + Where(start);
    return false;
  }
  *pos = i;
  // A reference: two integers and R.
  size_t j = i;
  // The look ahead works on copies of the position. *pos moves past the second integer only once R
  // is found, so in "0 0 612 792" each number is returned by itself.
  SkipWhite(t, &j);
  size_t k = j;
  while (k < t.size() && isdigit(static_cast<unsigned char>(t[k]))) k++;
  if (v->integer && k > j && k < t.size() && IsWhite(t[k])) {
    size_t r = k;
    SkipWhite(t, &r);
    // R must be a whole token, or the start of an operator such as RG would turn the numbers
    // before it into a reference.
    if (r < t.size() && t[r] == 'R' && (r + 1 == t.size() || !IsRegular(t[r + 1]))) {
      v->kind = PdfValue::kRef;
      // Only the object number is kept; the generation is skipped.
      v->ref = static_cast<int>(v->number);
      *pos = r + 1;
    }
  }
  return true;
}

bool ParseDict(const std::string& t, size_t* pos, PdfValue* v, std::string* err) {
  v->kind = PdfValue::kDict;
  *pos += 2;
  for (;;) {
    SkipWhite(t, pos);
    if (t.compare(*pos, 2, ">>") == 0) {
      *pos += 2;
      return true;
    }
    PdfValue key, value;
    const size_t at = *pos;
    // At the end of the text this call fails with a missing value, which is what ends the loop for
    // a dict that is never closed.
    if (!ParsePdfValue(t, pos, &key, err)) return false;
    if (key.kind != PdfValue::kName) {
      *err = "dict key is no name" + Where(at);
      return false;
    }
    if (!ParsePdfValue(t, pos, &value, err)) return false;
    // A bare word is no value. This catches a key without one, where the parser has run on into
    // something like endobj.
    if (value.kind == PdfValue::kOp) {
      *err = "keyword '" + value.text + "' in a dict" + Where(at);
      return false;
    }
    // Refusing a repeated key means that Get, which returns the first match, has only one to find.
    if (v->Get(key.text) != nullptr) {
      *err = "key /" + key.text + " twice" + Where(at);
      return false;
    }
    v->entries.emplace_back(key.text, value);
  }
}

bool ParseArray(const std::string& t, size_t* pos, PdfValue* v, std::string* err) {
  v->kind = PdfValue::kArray;
  ++*pos;
  for (;;) {
    SkipWhite(t, pos);
    if (*pos < t.size() && t[*pos] == ']') {
      ++*pos;
      return true;
    }
    PdfValue item;
    const size_t at = *pos;
    if (!ParsePdfValue(t, pos, &item, err)) return false;
    // Operators are values only to a caller that reads a content stream; within an array they are
    // an error.
    if (item.kind == PdfValue::kOp) {
      *err = "keyword '" + item.text + "' in an array" + Where(at);
      return false;
    }
    v->items.push_back(item);
  }
}

}  // namespace

const PdfValue* PdfValue::Get(const std::string& key) const {
  for (const auto& e : entries) {
    if (e.first == key) return &e.second;
  }
  return nullptr;
}

// Reads one value at *pos and leaves *pos just behind it, so repeated calls walk through a text.
// The first character picks the parser; arrays and dicts call back here for their members, and *v
// is reset on entry.
bool ParsePdfValue(const std::string& t, size_t* pos, PdfValue* v, std::string* err) {
  *v = PdfValue();
  SkipWhite(t, pos);
  if (*pos >= t.size()) {
    *err = "value missing at the end";
    return false;
  }
  const char c = t[*pos];
  if (c == '/') {
    size_t i = *pos + 1;
    while (i < t.size() && IsRegular(t[i])) i++;
    v->kind = PdfValue::kName;
    v->text = t.substr(*pos + 1, i - *pos - 1);
    *pos = i;
    return true;
  }
  if (c == '(') return ParseLiteral(t, pos, v, err);
  // This test has to come before the one for '<', or a dict would be read as a hex string.
  if (t.compare(*pos, 2, "<<") == 0) return ParseDict(t, pos, v, err);
  if (c == '<') return ParseHex(t, pos, v, err);
  if (c == '[') return ParseArray(t, pos, v, err);
  if (c == '+' || c == '-' || c == '.' || isdigit(static_cast<unsigned char>(c))) {
    return ParseNumber(t, pos, v, err);
  }
  // What is left here is a delimiter that opens nothing, such as a stray ')' or '>'.
  if (!IsRegular(c)) {
    *err = std::string("unexpected '") + c + "'" + Where(*pos);
    return false;
  }
  size_t i = *pos;
  while (i < t.size() && IsRegular(t[i])) i++;
  v->text = t.substr(*pos, i - *pos);
  *pos = i;
  // null keeps the kind of a fresh PdfValue, and any word other than these three is returned as an
  // operator.
  if (v->text == "true" || v->text == "false") {
    v->kind = PdfValue::kBool;
    v->number = v->text == "true";
  } else if (v->text != "null") {
    v->kind = PdfValue::kOp;
  }
  return true;
}

// ---- the file -------------------------------------------------------------------

namespace {

bool Inflate(const std::string& in, std::string* out) {
  z_stream z;
  memset(&z, 0, sizeof z);
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int r = Z_OK;
  char buf[1 << 14];
  // Each round offers zlib a fresh buffer of 16384 bytes and appends what it filled, until the
  // stream ends or inflate reports anything but Z_OK.
  while (r == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    out->append(buf, sizeof buf - z.avail_out);
    if (r == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  // Both conditions count: data cut short does not reach Z_STREAM_END, and bytes after the end of
  // the compressed data leave avail_in above zero.
  const bool ok = r == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return ok;
}

// Reads "<digits>" at *pos; -1 when there are none.
long long ReadDigits(const std::string& t, size_t* pos) {
  long long n = -1;
  while (*pos < t.size() && isdigit(static_cast<unsigned char>(t[*pos]))) {
    n = (n < 0 ? 0 : n * 10) + (t[*pos] - '0');
    // Stopping above 2^50 keeps the next multiplication by ten within a long long.
    if (n > (1ll << 50)) return -1;
    ++*pos;
  }
  return n;
}

// Moves *pos only on a match. *pos must not lie beyond the end of t, where compare would throw.
bool Expect(const std::string& t, size_t* pos, const char* s, std::string* err) {
  if (t.compare(*pos, strlen(s), s) != 0) {
    *err = std::string("expected '") + s + "'" + Where(*pos);
    return false;
  }
  *pos += strlen(s);
  return true;
}

// The table and the trailer, from "startxref" at the end.
bool ReadTail(const std::string& f, std::vector<size_t>* offsets, PdfFileInfo* pdf,
              std::string* err) {
  const char kEof[] = "\n%%EOF\n";
  const size_t sx = f.rfind("startxref\n");
  // sizeof kEof counts the terminating zero, so the mark itself is sizeof kEof - 1 = 7 bytes.
  if (sx == std::string::npos || f.size() < sizeof kEof ||
      f.compare(f.size() - (sizeof kEof - 1), sizeof kEof - 1, kEof) != 0) {
    *err = "no startxref ... %%EOF at the end";
    return false;
  }
  size_t p = sx + 10;
  const long long xref = ReadDigits(f, &p);
  // The digits must run right up to the end mark, and the table they point to must lie before
  // startxref.
  if (xref < 0 || p != f.size() - (sizeof kEof - 1) || static_cast<size_t>(xref) >= sx) {
    *err = "bad startxref" + Where(sx);
    return false;
  }
  pdf->xref = static_cast<size_t>(xref);
  p = pdf->xref;
  if (!Expect(f, &p, "xref\n0 ", err)) return false;
  // The count includes entry 0, the head of the free list, so a file with n - 1 objects gives n.
  const long long n = ReadDigits(f, &p);
  if (n < 1 || !Expect(f, &p, "\n", err) ||
      !Expect(f, &p, "0000000000 65535 f \n", err)) {
    // Expect has not run when the count itself is bad, so the message is filled in here.
    if (err->empty()) *err = "bad xref section" + Where(p);
    return false;
  }
  offsets->assign(static_cast<size_t>(n), 0);
  for (long long i = 1; i < n; i++) {
    size_t q = p;
    const long long off = ReadDigits(f, &q);
    // An entry is 20 bytes: ten digits, which is why q must have moved by exactly 10, and ten more
    // for the generation, the n and the line end.
    if (q != p + 10 || off < 0 || f.compare(q, 10, " 00000 n \n") != 0) {
      *err = "bad xref entry " + std::to_string(i) + Where(p);
      return false;
    }
    (*offsets)[static_cast<size_t>(i)] = static_cast<size_t>(off);
    p += 20;
  }
  PdfValue trailer;
  if (!Expect(f, &p, "trailer\n", err) || !ParsePdfValue(f, &p, &trailer, err)) return false;
  if (!Expect(f, &p, "\n", err)) return false;
  // Reading forward from the table has to arrive at the very startxref that was found from the
  // end.
  if (p != sx) {
    *err = "bytes between the trailer and startxref" + Where(p);
    return false;
  }
  const PdfValue* size = trailer.Get("Size");
  const PdfValue* root = trailer.Get("Root");
  const PdfValue* info = trailer.Get("Info");
  // Three entries in all, with these three present and no key allowed twice, rule out any other
  // key.
  if (trailer.kind != PdfValue::kDict || size == nullptr || size->number != n ||
      root == nullptr || root->kind != PdfValue::kRef || info == nullptr ||
      info->kind != PdfValue::kRef || trailer.entries.size() != 3) {
    *err = "the trailer is not << /Size n /Root r /Info i >> of the table";
    return false;
  }
  pdf->size = static_cast<int>(n);
  pdf->root = root->ref;
  pdf->info = info->ref;
  return true;
}

// The integer of object num, read at its offset from the table.
bool LengthObject(const std::string& f, const std::vector<size_t>& offsets, int num,
                  long long* n, std::string* err) {
  // Entry 0 is the free list's and never an object, so valid numbers run from 1 to offsets.size()
  // - 1.
  if (num <= 0 || static_cast<size_t>(num) >= offsets.size()) {
    *err = "/Length refers to no object " + std::to_string(num);
    return false;
  }
  // The table is used and not pdf->objects, because the length object may stand after the stream
  // that needs it and so not be read yet.
  size_t p = offsets[static_cast<size_t>(num)];
  const std::string head = std::to_string(num) + " 0 obj\n";
  if (!Expect(f, &p, head.c_str(), err)) return false;
  *n = ReadDigits(f, &p);
  return *n >= 0 && Expect(f, &p, "\nendobj\n", err);
}

bool ReadStream(const std::string& f, const std::vector<size_t>& offsets, size_t* p,
                PdfObject* obj, std::string* err) {
  const PdfValue* len = obj->value.Get("Length");
  long long n = -1;
  if (len != nullptr && len->kind == PdfValue::kNumber && len->integer) {
    n = static_cast<long long>(len->number);
  } else if (len != nullptr && len->kind == PdfValue::kRef) {
    if (!LengthObject(f, offsets, len->ref, &n, err)) return false;
  }
  // Comparing with the bytes left, rather than adding n to *p, keeps the sum from overflowing.
  if (n < 0 || static_cast<size_t>(n) > f.size() - *p) {
    *err = "stream without a fitting /Length" + Where(*p);
    return false;
  }
  obj->is_stream = true;
  obj->raw = f.substr(*p, static_cast<size_t>(n));
  *p += static_cast<size_t>(n);
  // The newline before endstream is not part of the length, so a /Length off by even one byte
  // fails here.
  if (!Expect(f, p, "\nendstream\n", err)) {
    *err = "/Length does not end at endstream: " + *err;
    return false;
  }
  // Without a filter data is the same as raw. Otherwise only the single name /FlateDecode is
  // accepted, not an array of filters.
  const PdfValue* filter = obj->value.Get("Filter");
  if (filter == nullptr) {
    obj->data = obj->raw;
  } else if (filter->kind != PdfValue::kName || filter->text != "FlateDecode" ||
             !Inflate(obj->raw, &obj->data)) {
    *err = "stream does not inflate whole" + Where(*p);
    return false;
  }
  return true;
}

bool ReadObject(const std::string& f, const std::vector<size_t>& offsets, size_t* p,
                PdfFileInfo* pdf, std::string* err) {
  const size_t at = *p;
  const long long num = ReadDigits(f, p);
  if (num <= 0 || !Expect(f, p, " 0 obj\n", err)) {
    *err = "expected an object" + Where(at);
    return false;
  }
  // The range test comes first, as it guards the index into offsets. The number must then lead
  // back to this very position and not have been read before.
  if (static_cast<size_t>(num) >= offsets.size() || offsets[num] != at ||
      pdf->objects.count(static_cast<int>(num)) != 0) {
    *err = "object " + std::to_string(num) + " not at its table offset" + Where(at);
    return false;
  }
  // The object is entered before its value is parsed, so after a failed read pdf may hold one that
  // is incomplete.
  PdfObject& obj = pdf->objects[static_cast<int>(num)];
  obj.offset = at;
  pdf->order.push_back(static_cast<int>(num));
  if (!ParsePdfValue(f, p, &obj.value, err)) return false;
  if (obj.value.kind == PdfValue::kOp) {
    *err = "keyword in object " + std::to_string(num);
    return false;
  }
  if (!Expect(f, p, "\n", err)) return false;
  if (f.compare(*p, 7, "stream\n") == 0) {
    *p += 7;
    if (obj.value.kind != PdfValue::kDict || !ReadStream(f, offsets, p, &obj, err)) {
      if (err->empty()) *err = "stream without a dict" + Where(at);
      return false;
    }
  }
  // This is the shared end of plain objects and streams; ReadStream has already consumed
  // endstream.
  return Expect(f, p, "endobj\n", err);
}

}  // namespace

bool ReadPdfFile(const std::string& f, PdfFileInfo* pdf, std::string* err) {
  *pdf = PdfFileInfo();
  err->clear();
  size_t p = 0;
  if (!Expect(f, &p, "%PDF-1.4\n%", err)) return false;
  pdf->header = "%PDF-1.4";
  for (int i = 0; i < 4; i++, p++) {
    if (p >= f.size() || static_cast<unsigned char>(f[p]) < 0x80) {
      *err = "the second line is no comment of four bytes above 0x7F";
      return false;
    }
  }
  if (!Expect(f, &p, "\n", err)) return false;
  std::vector<size_t> offsets;
  // The table at the end has to be read before the objects, since each one is checked against its
  // offset and a stream's /Length may need it.
  if (!ReadTail(f, &offsets, pdf, err)) return false;
  // The objects must follow one another without a gap from the header to the table, for ReadObject
  // starts exactly where the last one ended.
  while (p < pdf->xref) {
    if (!ReadObject(f, offsets, &p, pdf, err)) return false;
  }
  if (p != pdf->xref) {
    *err = "the last object runs into the table";
    return false;
  }
  // The added 1 is for entry 0. As every object was found at its own offset and none twice, equal
  // counts mean that each entry of the table has its object.
  if (pdf->objects.size() + 1 != offsets.size()) {
    *err = "the table has " + std::to_string(offsets.size() - 1) +
           " objects, the file " + std::to_string(pdf->objects.size());
    return false;
  }
  if (pdf->objects.count(pdf->root) == 0 || pdf->objects.count(pdf->info) == 0) {
    *err = "/Root or /Info is no object";
    return false;
  }
  return true;
}

const PdfValue* PdfResolve(const PdfFileInfo& pdf, const PdfValue* v) {
  // The limit of eight steps ends a circle of references. What is returned then is still a
  // reference, so callers need to check the kind; a reference to no object gives null.
  for (int hops = 0; v != nullptr && v->kind == PdfValue::kRef && hops < 8; hops++) {
    auto it = pdf.objects.find(v->ref);
    v = it == pdf.objects.end() ? nullptr : &it->second.value;
  }
  return v;
}

// *end stays npos unless the end mark "~>" is found. A character outside the alphabet stops the
// decoding, and the bytes so far are returned.
std::string PdfDecodeAscii85(const std::string& text, size_t start, size_t* end) {
  std::string out;
  uint64_t v = 0;
  int n = 0;
  *end = std::string::npos;
  for (size_t i = start; i < text.size(); i++) {
    const char c = text[i];
    if (text.compare(i, 2, "~>") == 0) {
      if (n > 0) {
        // A last group of n characters gives n - 1 bytes, after being filled up with the highest
        // digit, 84. For "5l" the digits 20 75 84 84 84 make 1090685999, whose top byte is 65, so
        // the result is "A".
        for (int k = n; k < 5; k++) v = v * 85 + 84;
        for (int k = 3; k > 4 - n; k--) out += static_cast<char>(v >> (8 * k) & 0xFF);
      }
      *end = i + 2;
      return out;
    }
    if (isspace(static_cast<unsigned char>(c))) continue;
    // z is short for four zero bytes, but only between groups; inside one it falls to the range
    // check below and ends the decoding.
    if (c == 'z' && n == 0) {
      out.append(4, '\0');
      continue;
    }
    if (c < '!' || c > 'u') return out;
    v = v * 85 + static_cast<uint64_t>(c - '!');
    if (++n == 5) {
      // Five digits make one 32-bit number, written with its highest byte first.
      for (int k = 3; k >= 0; k--) out += static_cast<char>(v >> (8 * k) & 0xFF);
      v = 0;
      n = 0;
    }
  }
  return out;
}
