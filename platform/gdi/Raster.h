// Pixel access and raster operations shared by every drawing call. Pixels are
// handled as 0x00RRGGBB-style DWORDs (0xAARRGGBB on 32-bit targets); 24-bit,
// 16-bit, 8-bit and 1-bit targets convert on the way in and out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/Region.h"

namespace qmv::platform::gdi {

struct PixelView {
  std::uint8_t* row0 = nullptr;  // top row
  std::ptrdiff_t pitch = 0;      // bytes from one row to the next one below it
  int width = 0;
  int height = 0;
  int bpp = 0;                                      // 1, 8, 16, 24 or 32
  std::uint32_t palette[2] = {0x000000, 0xFFFFFF};  // 1 bpp: colours of bits 0 and 1
  // 8 bpp: the colour table (0x00RRGGBB) the indices name, and its length.
  const std::uint32_t* colors = nullptr;
  int colorCount = 0;
  bool rgb565 = false;  // 16 bpp: 5-6-5 rather than 5-5-5

  bool Valid() const { return row0 != nullptr && width > 0 && height > 0; }
  std::uint8_t* Row(int y) const { return row0 + static_cast<std::ptrdiff_t>(y) * pitch; }
  std::uint32_t Get(int x, int y) const;
  void Put(int x, int y, std::uint32_t value);
  // Colour (0x00RRGGBB) to the value stored by Put: identity on 24 and 32
  // bpp, the index of the nearest colour on 1 and 8 bpp, the packed
  // channels on 16 bpp.
  std::uint32_t Realize(std::uint32_t rgb) const;
  // Stored value back to 0x00RRGGBB (alpha kept on 32 bpp).
  std::uint32_t ToRgb(std::uint32_t value) const;
};

// COLORREF (0x00BBGGRR) to pixel order (0x00RRGGBB) and back.
inline std::uint32_t ColorToPixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF PixelToColor(std::uint32_t p) { return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16); }

// The ternary raster operation with the truth-table byte `code` (bit P*4+S*2+D).
inline std::uint32_t Rop3(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  switch (code) {
    case 0xCC:
      return s;
    case 0xF0:
      return p;
    case 0x00:
      return 0;
    case 0xFF:
      return 0xFFFFFFFFu;
    case 0x55:
      return ~d;
    case 0x66:
      return s ^ d;
    case 0x88:
      return s & d;
    case 0xEE:
      return s | d;
    case 0x5A:
      return p ^ d;
    case 0x33:
      return ~s;
    case 0xAA:
      return d;
    default:
      break;
  }
  std::uint32_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (!(code & (1 << i))) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r;
}

// Raster operations on 1-bpp values work on whole words of 0 or ~0.
inline std::uint32_t Wide(std::uint32_t v, int bpp) { return bpp == 1 ? (v ? ~0u : 0u) : v; }
inline std::uint32_t Narrow(std::uint32_t v, int bpp) {
  switch (bpp) {
    case 1:
      return v & 1;
    case 8:
      return v & 0xFF;
    case 16:
      return v & 0xFFFF;
    case 24:
      return v & 0xFFFFFF;
    default:
      return v;
  }
}
// The same stored values mean the same colours on both views.
bool SamePixelFormat(const PixelView& a, const PixelView& b);

// The ROP2 mix (R2_BLACK ... R2_WHITE) as a ternary code without a source.
std::uint8_t Rop2ToRop3(int rop2);
inline bool RopUsesSource(std::uint8_t code) { return ((code >> 2) & 0x33) != (code & 0x33); }
inline bool RopUsesPattern(std::uint8_t code) { return ((code >> 4) & 0x0F) != (code & 0x0F); }
inline bool RopUsesDest(std::uint8_t code) { return ((code >> 1) & 0x55) != (code & 0x55); }

// What a brush puts down: a solid colour or an 8 x 8 pattern aligned to the brush
// origin (device coordinates on the target), with a mask of the pattern pixels that
// are drawn at all (hatched brushes in transparent mode leave their gaps).
struct Paint {
  bool solid = true;
  bool none = false;               // the null brush or pen: nothing is drawn
  std::uint32_t color = 0;         // 0x00RRGGBB
  std::uint32_t pattern[64] = {};  // 0x00RRGGBB, row-major
  std::uint64_t mask = ~0ull;      // bit y * 8 + x
  int originX = 0;
  int originY = 0;

  std::uint32_t At(int x, int y) const {
    return solid ? color : pattern[((y - originY) & 7) * 8 + ((x - originX) & 7)];
  }
  bool Drawn(int x, int y) const { return solid || ((mask >> (((y - originY) & 7) * 8 + ((x - originX) & 7))) & 1); }
};

// Fills the spans [x0, x1) of row y, clipped to `clip`, with `paint` through `rop`.
void FillSpan(PixelView& view, const Region& clip, int y, int x0, int x1, const Paint& paint, std::uint8_t rop);
// Fills a rectangle (target coordinates), clipped.
void FillRectangle(PixelView& view, const Region& clip, const RECT& rect, const Paint& paint, std::uint8_t rop);
// Fills a region (target coordinates), clipped.
void FillRegion(PixelView& view, const Region& clip, const Region& region, const Paint& paint, std::uint8_t rop);

}  // namespace qmv::platform::gdi
