// Glyph outlines taken from font files through FreeType, in the frame of a
// GDI path of the same font.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cwctype>

#include "subtitles/subpic/Rasterizer.h"

namespace {

// The starting value and multiplier of 64-bit FNV-1a.
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// Only the low byte is mixed in, so callers can pass a whole code unit first and the same unit
// shifted by 8 next.
std::uint64_t Fnv(std::uint64_t hash, unsigned byte) { return (hash ^ (byte & 0xFF)) * kFnvPrime; }

// Collects one glyph during decomposition. types and points grow in step, and last stays in
// unrounded 26.6 units so that the conic conversion does not start from a truncated point.
struct GlyphPath {
  std::vector<BYTE> types;
  std::vector<POINT> points;
  int xOffset = 0;
  int yShift = 0;
  int ascent = 0;    // y is flipped about it
  FT_Vector last{};  // the current point, in 26.6
};

// Font outlines have y pointing up and GDI paths have it pointing down, so y is subtracted: ascent
// 30 with no shift puts y = 12 at 18.
void AppendGlyphPoint(GlyphPath& path, BYTE type, FT_Pos x, FT_Pos y) {
  path.types.push_back(type);
  path.points.push_back(POINT{static_cast<LONG>(x + path.xOffset), static_cast<LONG>(path.ascent + path.yShift - y)});
}

// Dividing by 64 turns 26.6 units into whole ones, truncating towards zero: 100 becomes 1 and -100
// becomes -1. Returning 0 tells FreeType to carry on.
int GlyphMoveTo(const FT_Vector* to, void* user) {
  auto& path = *static_cast<GlyphPath*>(user);
  AppendGlyphPoint(path, PT_MOVETO, to->x / 64, to->y / 64);
  path.last = *to;
  return 0;
}

int GlyphLineTo(const FT_Vector* to, void* user) {
  auto& path = *static_cast<GlyphPath*>(user);
  AppendGlyphPoint(path, PT_LINETO, to->x / 64, to->y / 64);
  path.last = *to;
  return 0;
}

// A quadratic segment as the cubic that traces the same curve: its controls lie
// two thirds of the way from each end towards the quadratic control, as in the
// Bezier paths GDI gives for the same glyph.
int GlyphConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto& path = *static_cast<GlyphPath*>(user);
  // From (0, 0) with control (96, 192) to (192, 0), the cubic controls are (64, 128) and (128,
  // 128), stored as (1, 2) and (2, 2) before the flip.
  const FT_Pos x1 = (path.last.x + 2 * control->x) / 3, y1 = (path.last.y + 2 * control->y) / 3;
  const FT_Pos x2 = (to->x + 2 * control->x) / 3, y2 = (to->y + 2 * control->y) / 3;
  AppendGlyphPoint(path, PT_BEZIERTO, x1 / 64, y1 / 64);
  AppendGlyphPoint(path, PT_BEZIERTO, x2 / 64, y2 / 64);
  AppendGlyphPoint(path, PT_BEZIERTO, to->x / 64, to->y / 64);
  path.last = *to;
  return 0;
}

int GlyphCubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
  auto& path = *static_cast<GlyphPath*>(user);
  AppendGlyphPoint(path, PT_BEZIERTO, control1->x / 64, control1->y / 64);
  AppendGlyphPoint(path, PT_BEZIERTO, control2->x / 64, control2->y / 64);
  AppendGlyphPoint(path, PT_BEZIERTO, to->x / 64, to->y / 64);
  path.last = *to;
  return 0;
}

}  // namespace

std::size_t GlyphNameHash::operator()(const std::wstring& name) const {
  std::uint64_t hash = kFnvOffset;
  for (wchar_t c : name) {
    // UTF-16 code units, low byte first; characters beyond the BMP as their pair.
    auto unit = [&hash](unsigned u) {
      hash = Fnv(hash, u);
      hash = Fnv(hash, u >> 8);
    };
    // Where wchar_t has 32 bits, a large character is split so that the hash equals that of its
    // UTF-16 form: 0x1F600 becomes 0xD83D and 0xDE00.
    const auto code = static_cast<std::uint32_t>(c);
    if (code >= 0x10000) {
      unit(0xD800 + ((code - 0x10000) >> 10));
      unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      unit(code);
    }
  }
  return static_cast<std::size_t>(hash);
}

// Takes the low byte first, so a code hashes like a name made of that one character.
std::size_t GlyphCodeHash::operator()(std::uint16_t code) const {
  return static_cast<std::size_t>(Fnv(Fnv(kFnvOffset, code), code >> 8));
}

// Faces go before the library, because FT_Done_FreeType destroys the objects the library still
// owns.
CGlyphFontMap::~CGlyphFontMap() {
  for (auto& entry : m_faces)
    if (entry.second.face) FT_Done_Face(entry.second.face);
  if (m_library) FT_Done_FreeType(m_library);
}

// The library starts on first use. A failed start returns null and is tried again on the next
// call.
FT_Library CGlyphFontMap::Library() {
  if (!m_library && FT_Init_FreeType(&m_library) != 0) m_library = nullptr;
  return m_library;
}

// The map takes over the face and releases it once per entry, so a face must not be registered
// under two names. Adding the same face again under its name keeps it open, but the character map
// is emptied either way.
CGlyphFontMap::Face& CGlyphFontMap::AddFace(const std::wstring& name, FT_Face face, int ascent) {
  Face& entry = m_faces[name];
  if (entry.face && entry.face != face) FT_Done_Face(entry.face);
  entry.face = face;
  entry.charMap.clear();
  entry.ascent = ascent;
  return entry;
}

CGlyphFontMap::Face* CGlyphFontMap::Find(const std::wstring& name) {
  auto it = m_faces.find(name);
  return it == m_faces.end() ? nullptr : &it->second;
}

// Appends one glyph to the path, so a run of calls without resetPath builds up a string. The reset
// comes before the face lookup, and a call that then fails still leaves the old path cleared.
bool Rasterizer::AddGlyphOutline(bool resetPath, const std::wstring& faceName, std::uint16_t ch, int xOffset,
                                 CGlyphFontMap& fontMap) {
  if (resetPath) ResetPath();
  CGlyphFontMap::Face* entry = fontMap.Find(faceName);
  if (!entry || !entry->face) return false;
  if (!fontMap.Library()) return false;
  FT_UInt index;
  auto known = entry->charMap.find(ch);
  // The entry's own map takes precedence over the font's. FT_Get_Char_Index returns 0 for an
  // unknown character, which loads the font's missing-glyph shape.
  index = known != entry->charMap.end() ? known->second : FT_Get_Char_Index(entry->face, ch);
  if (FT_Load_Glyph(entry->face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;

  GlyphPath path;
  path.xOffset = xOffset;
  path.ascent = entry->ascent;
  FT_Outline_Funcs funcs{};
  funcs.move_to = GlyphMoveTo;
  funcs.line_to = GlyphLineTo;
  funcs.conic_to = GlyphConicTo;
  funcs.cubic_to = GlyphCubicTo;
  const FT_Error error = FT_Outline_Decompose(&entry->face->glyph->outline, &funcs, &path);
  // A space has no contours, so an empty outline counts as success for white space and as failure
  // for other characters.
  if (path.points.empty()) return std::iswspace(ch) != 0;
  try {
    pathTypes.insert(pathTypes.end(), path.types.begin(), path.types.end());
    pathPoints.insert(pathPoints.end(), path.points.begin(), path.points.end());
  } catch (const std::bad_alloc&) {
    // pathPointCount still holds the old length here, so both arrays return to it even if only the
    // first insert succeeded.
    pathTypes.resize(static_cast<std::size_t>(pathPointCount));
    pathPoints.resize(static_cast<std::size_t>(pathPointCount));
    return false;
  }
  pathPointCount = static_cast<int>(pathPoints.size());
  return error == 0;
}
