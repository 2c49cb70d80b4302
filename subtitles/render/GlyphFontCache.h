// The font files behind the renderer's GDI fonts, loaded into FreeType so
// that text words can take their outlines from glyphs, and the character to
// glyph maps HarfBuzz's shaping gives. Keys are the face name followed by the
// font size ("%f").
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/atlstr.h"
#include "subtitles/subpic/Rasterizer.h"

struct hb_font_t;

class GlyphFontCache {
 public:
  GlyphFontCache() = default;
  ~GlyphFontCache();
  GlyphFontCache(const GlyphFontCache&) = delete;
  GlyphFontCache& operator=(const GlyphFontCache&) = delete;

  // Makes an entry ready for the font selected in `dc`; false only when
  // FreeType cannot be had. A font whose file cannot be read gets no entry.
  bool LoadFont(HDC dc, const std::wstring& key);
  // Maps the characters of `text` to the glyphs shaping gives them; a
  // character mapped once keeps its glyph.
  void ShapeText(const CString& text, const std::wstring& key, const std::string& language);
  CGlyphFontMap& Map() { return m_map; }

 private:
  struct Extra {
    std::vector<unsigned char> bytes;  // the face reads from them
    hb_font_t* hbFont = nullptr;
    long size = 0;  // FreeType pixel size: one pixel of the face is one path unit
  };
  // Declared before the map: the faces go first, then the bytes they read.
  std::map<std::wstring, Extra> m_extras;
  CGlyphFontMap m_map;
};
