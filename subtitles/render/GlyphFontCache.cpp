/*
 * Loads the font selected in a GDI device context into FreeType, scaled to match GDI's metrics,
 * and uses HarfBuzz to find which glyph each character of a text becomes. LoadFont must succeed
 * for a key before ShapeText does anything with it. Both meet in the map's entry for that key,
 * while m_extras holds the font bytes, size and HarfBuzz font behind it.
 */
#include "subtitles/render/GlyphFontCache.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <cmath>

#include "platform/gdi/wingdi.h"

GlyphFontCache::~GlyphFontCache() {
  // Each HarfBuzz font holds a reference to its FreeType face, so it is dropped here, before the
  // members and the font bytes go.
  for (auto& [key, extra] : m_extras)
    if (extra.hbFont) hb_font_destroy(extra.hbFont);
}

namespace {

// `size` in pixels of the face; a pixel of the face is a path unit.
bool SetSize(FT_Face face, long size) {
  FT_Size_RequestRec request{};
  request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
  request.width = size * 64;
  request.height = size * 64;
  return FT_Request_Size(face, &request) == 0;
}

}  // namespace

// False means only that there is no FreeType library. A font that can't be read or sized gives
// true but adds no entry, and ShapeText then returns early.
bool GlyphFontCache::LoadFont(HDC dc, const std::wstring& key) {
  FT_Library library = m_map.Library();
  if (!library) return false;
  if (CGlyphFontMap::Face* known = m_map.Find(key)) {
    SetSize(known->face, m_extras[key].size);
    return true;
  }
  const DWORD length = GetFontData(dc, 0, 0, nullptr, 0);
  if (length == GDI_ERROR || length == 0) return true;
  Extra extra;
  extra.bytes.resize(length);
  if (GetFontData(dc, 0, 0, extra.bytes.data(), length) != length) return true;
  FT_Face face = nullptr;
  // FreeType reads from these bytes without copying them, so they must outlive the face.
  if (FT_New_Memory_Face(library, extra.bytes.data(), static_cast<FT_Long>(length), 0, &face) != 0) return true;
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  // The size at which the face's ascender is GDI's ascent; a face whose line
  // height then differs much from GDI's is sized by the line height instead.
  long size = 0;
  long lineHeight65535 = 0;
  if (FT_Set_Pixel_Sizes(face, 65535, 65535) == 0 && face->size->metrics.ascender > 0) {
    lineHeight65535 = face->size->metrics.height;
    // Metrics are in 1/64 pixel. With an ascender of 0.8 em, a tmAscent of 41 gives 41 / 0.8 =
    // 51.25, cut to 51.
    size = static_cast<long>(static_cast<float>(tm.tmAscent) / face->size->metrics.ascender * 65535.0f * 64.0f);
    if (!SetSize(face, size)) {
      FT_Done_Face(face);
      return true;
    }
  }
  // A matching height gives a ratio of 64. For tmHeight 50, heights from 3100 to 3300 are
  // accepted.
  if (tm.tmHeight > 0 && std::fabs(64.0 - static_cast<double>(face->size->metrics.height) / tm.tmHeight) > 2 &&
      lineHeight65535 > 0) {
    size = static_cast<long>(static_cast<float>(tm.tmHeight) / lineHeight65535 * 65535.0f * 64.0f);
    if (!SetSize(face, size)) {
      FT_Done_Face(face);
      return true;
    }
  }
  extra.size = size;
  m_extras[key] = std::move(extra);
  m_map.AddFace(key, face, tm.tmAscent);
  return true;
}

void GlyphFontCache::ShapeText(const CString& text, const std::wstring& key, const std::string& language) {
  CGlyphFontMap::Face* entry = m_map.Find(key);
  if (!entry || !entry->face) return;
  Extra& extra = m_extras[key];
  if (!extra.hbFont) extra.hbFont = hb_ft_font_create_referenced(entry->face);
  if (!extra.hbFont) return;
  const int length = text.GetLength();
  std::vector<uint16_t> units(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) units[static_cast<size_t>(i)] = static_cast<uint16_t>(text[i]);
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf16(buffer, units.data(), length, 0, length);
  hb_script_t script = HB_SCRIPT_UNKNOWN;
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  // The first character with a script of its own decides for the whole text: "12 да" is shaped as
  // Cyrillic.
  for (int i = 0; i < length; ++i) {
    const hb_script_t s = hb_unicode_script(unicode, units[static_cast<size_t>(i)]);
    if (s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_COMMON && s != HB_SCRIPT_UNKNOWN) {
      script = s;
      break;
    }
  }
  hb_buffer_set_script(buffer, script);
  hb_direction_t direction = hb_script_get_horizontal_direction(script);
  // HarfBuzz reports no direction for scripts written both ways.
  if (direction == HB_DIRECTION_INVALID) direction = HB_DIRECTION_LTR;
  hb_buffer_set_direction(buffer, direction);
  hb_buffer_set_language(buffer, hb_language_from_string(language.c_str(), -1));
  hb_shape(extra.hbFont, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* glyphs = hb_buffer_get_glyph_infos(buffer, &count);
  for (unsigned i = 0; i < count; ++i) {
    if (glyphs[i].cluster >= static_cast<unsigned>(length)) continue;
    // After shaping, codepoint is a glyph index. Right-to-left glyphs come out reversed, so
    // cluster, not i, finds the source unit.
    entry->charMap.emplace(units[glyphs[i].cluster], glyphs[i].codepoint);
  }
  hb_buffer_destroy(buffer);
}
