// DejaVu Sans through the glyph-outline font map, for the rasterizer's tests.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "subtitles/subpic/Rasterizer.h"

namespace rastertest {

inline const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Opens DejaVu Sans into `map` under `name`, sized for `pixels` per em with
// outline units of 1/64 of a path unit (paths in 1/64 pixel).
inline bool AddDejaVu(CGlyphFontMap& map, const std::wstring& name, int pixels) {
  FT_Face face = nullptr;
  if (!map.Library() || FT_New_Face(map.Library(), kDejaVuSans, 0, &face) != 0) return false;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels * 64));
  map.AddFace(name, face, static_cast<int>(face->size->metrics.ascender >> 6));
  return true;
}

}  // namespace rastertest
