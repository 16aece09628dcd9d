#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "mkfont.h"

#include FT_BITMAP_H
#include FT_OUTLINE_H

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Parses one line of a .hex file (line ends removed) into *code and the
// digits of its dots; false when it is no "CODE:HEXDIGITS" line.
bool ParseHexLine(const char* line, size_t len, char32_t* code, size_t* digits,
                  const char** dots) {
  size_t i = 0;
  *code = 0;
  for (; i < len && i < 8 && HexValue(line[i]) >= 0; ++i) {
    *code = *code << 4 | static_cast<char32_t>(HexValue(line[i]));
  }
  if (i < 4 || i >= len || line[i] != ':') return false;
  *dots = line + i + 1;
  *digits = len - i - 1;
  if (*digits == 0 || *digits % 2 != 0) return false;
  for (size_t j = 0; j < *digits; ++j) {
    if (HexValue((*dots)[j]) < 0) return false;
  }
  return true;
}

// Reads the file and keeps the wanted characters. zlib reads plain files as
// they are, so .hex and .hex.gz take the same road.
bool ReadHex(const std::string& name, const std::vector<char32_t>& wanted,
             FontSource* src, std::string* error) {
  error->clear();
  errno = 0;
  gzFile in = gzopen(name.c_str(), "rb");
  if (in == nullptr) {
    *error = "cannot open " + name + ": " +
             (errno != 0 ? std::strerror(errno) : "out of memory");
    return false;
  }
  std::unordered_set<char32_t> want(wanted.begin(), wanted.end());
  char line[512];
  long lineno = 0, count = 0;
  while (error->empty() && gzgets(in, line, sizeof line) != nullptr) {
    ++lineno;
    size_t len = std::strlen(line);
    bool whole = (len > 0 && line[len - 1] == '\n') || gzeof(in);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) --len;
    if (len == 0 && whole) continue;
    char32_t code;
    size_t digits;
    const char* dots;
    std::string at = name + " line " + std::to_string(lineno) + ": ";
    if (!whole || !ParseHexLine(line, len, &code, &digits, &dots)) {
      *error = at + "not a .hex glyph line (CODE:HEXDOTS)";
    } else if (want.count(code) != 0 && digits != 32 && digits != 64) {
      *error = at + "glyph is not 16 dots high and 8 or 16 wide";
    } else if (want.count(code) != 0) {
      HexGlyph& g = src->glyphs[code];
      g.width = digits == 32 ? 8 : 16;
      for (size_t j = 0; j < digits / 2; ++j) {
        g.rows[j] = static_cast<unsigned char>(HexValue(dots[2 * j]) << 4 |
                                               HexValue(dots[2 * j + 1]));
      }
    }
    ++count;
  }
  if (error->empty() && !gzeof(in)) {
    int zerr = 0;
    const char* msg = gzerror(in, &zerr);
    *error = name +
             ": read error: " + (zerr == Z_ERRNO ? std::strerror(errno) : msg);
  }
  gzclose(in);
  if (error->empty() && count == 0)
    *error = name + ": no glyphs in this .hex file";
  return error->empty();
}

bool OpenFace(const std::string& name, int index, int size, FontSource* src,
              std::string* error) {
  FILE* probe = std::fopen(name.c_str(), "rb");
  if (probe == nullptr) {
    *error = "cannot open " + name + ": " + std::strerror(errno);
    return false;
  }
  std::fclose(probe);
  if (FT_Init_FreeType(&src->library) != 0) {
    *error = "cannot start FreeType";
    return false;
  }
  // Index -1 only counts the faces, so a wrong index gets its own message.
  FT_Face face = nullptr;
  if (FT_New_Face(src->library, name.c_str(), -1, &face) != 0) {
    *error = name + ": not a font file that FreeType can read";
    return false;
  }
  long faces = face->num_faces;
  FT_Done_Face(face);
  if (index < 0 || index >= faces) {
    *error = name + " has " + std::to_string(faces) +
             (faces == 1 ? " face" : " faces") + ", no face index " +
             std::to_string(index);
    return false;
  }
  if (FT_New_Face(src->library, name.c_str(), index, &src->face) != 0) {
    *error = name + " face " + std::to_string(index) +
             ": not a font that FreeType can read";
    return false;
  }
  face = src->face;
  std::string where = name + " face " + std::to_string(index);
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    *error = where + " has no Unicode character map";
    return false;
  }
  std::string face_no = "face " + std::to_string(index);
  for (int i = 0; i < face->num_fixed_sizes; ++i) {
    if (face->available_sizes[i].y_ppem == size * 64 &&
        FT_Select_Size(face, i) == 0) {
      src->strike = true;
      src->what =
          face_no + ", embedded " + std::to_string(size) + "-pixel bitmaps";
      return true;
    }
  }
  if (!FT_IS_SCALABLE(face) || FT_Set_Pixel_Sizes(face, 0, size) != 0) {
    *error = where + " has neither outlines nor " + std::to_string(size) +
             "-pixel bitmaps";
    return false;
  }
  src->what = face_no + ", outlines at " + std::to_string(size) + " pixels";
  return true;
}

// The rendered bitmap of the glyph slot, one byte per dot.
void TakeBitmap(FT_Library library, const FT_Bitmap& bm, GlyphImage* g) {
  g->width = static_cast<int>(bm.width);
  g->height = static_cast<int>(bm.rows);
  g->dots.assign(static_cast<size_t>(g->width) * g->height, 0);
  if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
    for (int y = 0; y < g->height; ++y) {
      const unsigned char* row =
          bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
      for (int x = 0; x < g->width; ++x) {
        g->dots[static_cast<size_t>(y) * g->width + x] =
            (row[x >> 3] >> (7 - (x & 7))) & 1;
      }
    }
    return;
  }
  // Grey or colour strikes: take the darker half as ink.
  FT_Bitmap grey;
  FT_Bitmap_Init(&grey);
  if (FT_Bitmap_Convert(library, &bm, &grey, 1) == 0) {
    int half = grey.num_grays > 1 ? grey.num_grays / 2 : 1;
    for (int y = 0; y < g->height && y < static_cast<int>(grey.rows); ++y) {
      const unsigned char* row =
          grey.buffer + static_cast<ptrdiff_t>(y) * grey.pitch;
      for (int x = 0; x < g->width && x < static_cast<int>(grey.width); ++x) {
        g->dots[static_cast<size_t>(y) * g->width + x] = row[x] >= half;
      }
    }
  }
  FT_Bitmap_Done(library, &grey);
}

// How far LoadGlyph emboldens a thin ideograph, in 1/64 dots, and what
// share of one-dot runs (OneDotShare) across its strokes makes them thin.
constexpr FT_Pos kBoldStep = 4;
constexpr FT_Pos kBoldMost = 32;
constexpr double kThinShare = 0.75;

// Where the glyph of the slot sits in the cell: centred by advance, the
// baseline one eighth of the cell above its foot.
void PositionGlyph(const FontSource& src, FT_GlyphSlot slot, GlyphImage* g) {
  int size = src.size;
  g->left = slot->bitmap_left +
            static_cast<int>(std::lround(
                static_cast<double>(size * 64 - slot->advance.x) / 128.0));
  g->top = size - size / 8 - slot->bitmap_top;
}

// The embedded bitmap of the size.
bool LoadStrikeGlyph(FontSource* src, FT_UInt gi, GlyphImage* g) {
  if (FT_Load_Glyph(src->face, gi, FT_LOAD_TARGET_MONO) != 0) return false;
  FT_GlyphSlot slot = src->face->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // Without dropout control thin hairlines (corner brackets) vanish.
    slot->outline.flags &= ~FT_OUTLINE_IGNORE_DROPOUTS;
    slot->outline.flags |= FT_OUTLINE_SMART_DROPOUTS;
  }
  if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
      FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) {
    return false;
  }
  TakeBitmap(src->library, slot->bitmap, g);
  PositionGlyph(*src, slot, g);
  return true;
}

// The outline unhinted, so that strokes keep the widths the outline and the
// emboldening give them, scaled by scale/65536 about its origin, its
// strokes xbold/64 of a dot wider and ybold/64 higher, in monochrome.
bool RenderOutline(FontSource* src, FT_UInt gi, FT_Pos xbold, FT_Pos ybold,
                   FT_Fixed scale, GlyphImage* g) {
  if (FT_Load_Glyph(src->face, gi, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) !=
      0) {
    return false;
  }
  FT_GlyphSlot slot = src->face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  if (scale != 0x10000) {
    FT_Matrix m = {scale, 0, 0, scale};
    FT_Outline_Transform(&slot->outline, &m);
  }
  if ((xbold != 0 || ybold != 0) &&
      FT_Outline_EmboldenXY(&slot->outline, xbold, ybold) != 0) {
    return false;
  }
  slot->outline.flags &= ~FT_OUTLINE_IGNORE_DROPOUTS;
  slot->outline.flags |= FT_OUTLINE_SMART_DROPOUTS;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return false;
  TakeBitmap(src->library, slot->bitmap, g);
  PositionGlyph(*src, slot, g);
  return true;
}

}  // namespace

bool IsHexName(const std::string& name) {
  auto ends = [&name](const char* tail) {
    size_t n = std::strlen(tail);
    return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
  };
  return ends(".hex") || ends(".hex.gz");
}

bool OpenSource(const std::string& name, int index, int size,
                const std::vector<char32_t>& wanted, FontSource* src,
                std::string* error) {
  src->name = name;
  src->size = size;
  src->hex = IsHexName(name);
  if (src->hex) {
    if (size != 16) {
      *error = name + ": a .hex font has 16-dot glyphs; use -s 16";
      return false;
    }
    src->what = ".hex bitmaps";
    return ReadHex(name, wanted, src, error);
  }
  return OpenFace(name, index, size, src, error);
}

void CloseSource(FontSource* src) {
  if (src->face != nullptr) FT_Done_Face(src->face);
  if (src->library != nullptr) FT_Done_FreeType(src->library);
  src->face = nullptr;
  src->library = nullptr;
  src->glyphs.clear();
}

bool HasAny(FontSource* src, const std::vector<char32_t>& chars) {
  for (char32_t ch : chars) {
    if (src->hex ? src->glyphs.count(ch) != 0
                 : FT_Get_Char_Index(src->face, ch) != 0) {
      return true;
    }
  }
  return false;
}

bool LoadGlyph(FontSource* src, char32_t ch, GlyphImage* g) {
  if (src->hex) {
    auto it = src->glyphs.find(ch);
    if (it == src->glyphs.end()) return false;
    const HexGlyph& h = it->second;
    int rowbytes = h.width / 8;
    g->width = h.width;
    g->height = 16;
    g->left = (16 - h.width) / 2;
    g->top = 0;
    g->dots.assign(static_cast<size_t>(h.width) * 16, 0);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < h.width; ++x) {
        g->dots[static_cast<size_t>(y) * h.width + x] =
            (h.rows[y * rowbytes + (x >> 3)] >> (7 - (x & 7))) & 1;
      }
    }
    return true;
  }
  FT_UInt gi = FT_Get_Char_Index(src->face, ch);
  if (gi == 0) return false;
  if (src->strike) return LoadStrikeGlyph(src, gi, g);
  // The strokes of Zen Hei, for one, are about a dot and a half wide at 24
  // dots, so the plain rendering draws the level strokes of some ideographs
  // one dot high and those of others two, and likewise the upright ones.
  // Where most strokes of one direction come out one dot wide, the
  // character is drawn again from an outline bolder in that direction, by a
  // sixteenth of a dot at a time up to half a dot. Symbols keep their
  // hairlines. Ideographs: the unified ones with extension A, and the
  // compatibility ones.
  bool ideograph = (ch >= 0x3400 && ch <= 0x4DBF) ||
                   (ch >= 0x4E00 && ch <= 0x9FFF) ||
                   (ch >= 0xF900 && ch <= 0xFAFF);
  FT_Fixed scale = 0x10000;
  for (FT_Pos xbold = 0, ybold = 0;;) {
    if (!RenderOutline(src, gi, xbold, ybold, scale, g)) return false;
    bool bolder = false;
    if (ideograph && xbold + kBoldStep <= kBoldMost &&
        OneDotShare(*g, true) > kThinShare) {
      xbold += kBoldStep;
      bolder = true;
    }
    if (ideograph && ybold + kBoldStep <= kBoldMost &&
        OneDotShare(*g, false) > kThinShare) {
      ybold += kBoldStep;
      bolder = true;
    }
    if (bolder) continue;
    // Ink larger than the cell (a few tall ideographs): drawn a little
    // smaller rather than cut.
    GlyphImage ink = *g;
    TrimGlyph(&ink);
    int extent = std::max(ink.width, ink.height);
    if (extent <= src->size || scale < 0x10000 * 3 / 4) return true;
    scale = scale * (extent - 1) / extent;
  }
}
