/*
 * Reads and writes pixels at five depths, converts between 0x00RRGGBB colours and stored values,
 * and fills areas with a paint through a ternary raster operation. The three public fills cut
 * their area to the clip region and the view, then hand pieces of rows to FillRun, which does no
 * bounds checks of its own. At 32 bpp FillRun works on the row directly; at other depths a colour
 * goes through Realize, is mixed with what Get returns, and is stored by Put. The mix therefore
 * acts on stored values, which at 8 bpp are table indices rather than colours.
 */
#include "platform/gdi/Raster.h"

#include <algorithm>
#include <cstring>

namespace qmv::platform::gdi {

// Neither coordinate is checked, so the caller must stay inside the view. An unsupported depth
// reads as 0.
std::uint32_t PixelView::Get(int x, int y) const {
  const std::uint8_t* row = Row(y);
  switch (bpp) {
    case 32:
      return reinterpret_cast<const std::uint32_t*>(row)[x];
    case 24: {
      const std::uint8_t* p = row + x * 3;
      return p[0] | (p[1] << 8) | (p[2] << 16);
    }
    case 16:
      return row[x * 2] | (row[x * 2 + 1] << 8);
    case 8:
      return row[x];
    case 1:
      // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1, shifted right by 5.
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    default:
      return 0;
  }
}

void PixelView::Put(int x, int y, std::uint32_t value) {
  std::uint8_t* row = Row(y);
  switch (bpp) {
    case 32:
      reinterpret_cast<std::uint32_t*>(row)[x] = value;
      break;
    case 24: {
      std::uint8_t* p = row + x * 3;
      p[0] = static_cast<std::uint8_t>(value);
      p[1] = static_cast<std::uint8_t>(value >> 8);
      p[2] = static_cast<std::uint8_t>(value >> 16);
      break;
    }
    case 16:
      row[x * 2] = static_cast<std::uint8_t>(value);
      row[x * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
      break;
    case 8:
      row[x] = static_cast<std::uint8_t>(value);
      break;
    case 1: {
      // Eight pixels share the byte, so one bit is set or cleared and its neighbours keep their
      // values.
      std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
      if (value & 1) {
        row[x >> 3] |= bit;
      } else {
        row[x >> 3] &= static_cast<std::uint8_t>(~bit);
      }
      break;
    }
    default:
      break;
  }
}

namespace {

// Squared distance over the three channels, ignoring the top byte. The largest result, 3 * 255 *
// 255 = 195075, fits an int easily.
int ColorDistance(std::uint32_t a, std::uint32_t b) {
  int dr = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
  int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
  int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
  return dr * dr + dg * dg + db * db;
}

// A channel of `bits` bits widened to 8 bits, its top bits repeated below so
// that full scale stays full scale.
std::uint32_t WidenChannel(std::uint32_t v, int bits) { return (v << (8 - bits)) | (v >> (2 * bits - 8)); }

}  // namespace

std::uint32_t PixelView::Realize(std::uint32_t rgb) const {
  rgb &= 0x00FFFFFF;
  switch (bpp) {
    case 1:
      if (rgb == (palette[0] & 0xFFFFFF)) return 0;
      if (rgb == (palette[1] & 0xFFFFFF)) return 1;
      // The strict comparison gives a tie to index 0.
      return ColorDistance(rgb, palette[1]) < ColorDistance(rgb, palette[0]) ? 1 : 0;
    case 8: {
      // The nearest entry of the colour table, the first of equals.
      std::uint32_t best = 0;
      int bestDistance = 0x7FFFFFFF;
      // An exact match brings the distance to 0 and ends the search. An empty table yields index
      // 0.
      for (int i = 0; i < colorCount && bestDistance; ++i) {
        const int d = ColorDistance(rgb, colors[i]);
        if (d < bestDistance) {
          bestDistance = d;
          best = static_cast<std::uint32_t>(i);
        }
      }
      return best;
    }
    case 16: {
      const std::uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
      // 0xFF8000 packs to 0xF800 | 0x0400 = 0xFC00 here, and to 0x7C00 | 0x0200 = 0x7E00 in the
      // 5-5-5 layout below.
      if (rgb565) return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
      return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    }
    default:
      return rgb;
  }
}

std::uint32_t PixelView::ToRgb(std::uint32_t value) const {
  switch (bpp) {
    case 1:
      return palette[value & 1] & 0x00FFFFFF;
    case 8:
      // An index past the end of the table becomes black instead of reading beyond it.
      return static_cast<int>(value & 0xFF) < colorCount ? colors[value & 0xFF] & 0x00FFFFFF : 0;
    case 16: {
      // Five bits widen as (v << 3) | (v >> 2), so 0x1F gives 0xFF and 0x10 gives 0x84.
      const std::uint32_t b = WidenChannel(value & 0x1F, 5);
      if (rgb565) return (WidenChannel((value >> 11) & 0x1F, 5) << 16) | (WidenChannel((value >> 5) & 0x3F, 6) << 8) | b;
      return (WidenChannel((value >> 10) & 0x1F, 5) << 16) | (WidenChannel((value >> 5) & 0x1F, 5) << 8) | b;
    }
    case 24:
      return value & 0x00FFFFFF;
    default:
      return value;
  }
}

bool SamePixelFormat(const PixelView& a, const PixelView& b) {
  if (a.bpp != b.bpp) return false;
  switch (a.bpp) {
    case 1:
      return a.palette[0] == b.palette[0] && a.palette[1] == b.palette[1];
    case 8:
      // Equal counts are checked first because std::equal takes its length from a alone. Sharing
      // one table skips the comparison of entries.
      return a.colorCount == b.colorCount &&
             (a.colors == b.colors || std::equal(a.colors, a.colors + a.colorCount, b.colors));
    case 16:
      return a.rgb565 == b.rgb565;
    default:
      return true;
  }
}

// Spreads the four-entry table of pen and destination over eight entries, ignoring the source bit
// of i. R2_XORPEN (7) gives table 0110, which sets bits 1, 3, 4 and 6: 0x5A. Modes out of range
// act as R2_COPYPEN, which becomes 0xF0.
std::uint8_t Rop2ToRop3(int rop2) {
  if (rop2 < R2_BLACK || rop2 > R2_WHITE) rop2 = R2_COPYPEN;
  unsigned table = static_cast<unsigned>(rop2 - 1);  // bit P*2+D
  std::uint8_t code = 0;
  for (int i = 0; i < 8; ++i) {
    int p = (i >> 2) & 1, d = i & 1;
    if ((table >> (p * 2 + d)) & 1) code |= static_cast<std::uint8_t>(1 << i);
  }
  return code;
}

namespace {

// A few pixels one by one, then the filled part copied onto the rest in
// doubling blocks: the library's copy moves wide blocks, where a loop of
// single pixel stores would cost a whole page of a list every scroll.
void FillPixels(std::uint32_t* dst, int count, std::uint32_t pixel) {
  const int first = std::min(count, 16);
  for (int i = 0; i < first; ++i) dst[i] = pixel;
  for (int done = first; done < count;) {
    // A block is never longer than the part already filled, so source and destination don't
    // overlap, as memcpy requires. For 100 pixels the filled part grows 16, 32, 64, 100.
    int block = std::min(done, count - done);
    std::memcpy(dst + done, dst, static_cast<std::size_t>(block) * sizeof(std::uint32_t));
    done += block;
  }
}

// The caller must have clipped y and [x0, x1) to the view.
void FillRun(PixelView& view, int y, int x0, int x1, const Paint& paint, std::uint8_t rop) {
  if (view.bpp == 32) {
    auto* row = reinterpret_cast<std::uint32_t*>(view.Row(y));
    if (paint.solid) {
      std::uint32_t p = paint.color & 0x00FFFFFF;
      // 0xF0 yields the pattern alone, so the destination need not be read.
      if (rop == 0xF0) {
        FillPixels(row + x0, x1 - x0, p);
      } else {
        for (int x = x0; x < x1; ++x) row[x] = Rop3(rop, p, 0, row[x]);
      }
      return;
    }
    for (int x = x0; x < x1; ++x) {
      if (paint.Drawn(x, y)) row[x] = Rop3(rop, paint.At(x, y) & 0x00FFFFFF, 0, row[x]);
    }
    return;
  }
  for (int x = x0; x < x1; ++x) {
    // Pixels masked out of the pattern keep their old value, whatever the operation.
    if (!paint.Drawn(x, y)) continue;
    std::uint32_t p = view.Realize(paint.At(x, y));
    std::uint32_t d = view.Get(x, y);
    // A 1-bpp value is widened to all zeros or all ones before mixing, and inverting operations
    // set high bits that Narrow cuts off again.
    view.Put(x, y, Narrow(Rop3(rop, Wide(p, view.bpp), 0, Wide(d, view.bpp)), view.bpp));
  }
}

}  // namespace

void FillSpan(PixelView& view, const Region& clip, int y, int x0, int x1, const Paint& paint, std::uint8_t rop) {
  if (paint.none || y < 0 || y >= view.height || x0 >= x1) return;
  clip.ForEachSpanInRow(y, [&](int left, int right) {
    // The intersection of the requested span, the clip span and the view width; it may be empty.
    int a = std::max({x0, left, 0});
    int b = std::min({x1, right, view.width});
    if (a < b) FillRun(view, y, a, b, paint, rop);
  });
}

void FillRectangle(PixelView& view, const Region& clip, const RECT& rect, const Paint& paint, std::uint8_t rop) {
  if (paint.none) return;
  RECT bounds{0, 0, view.width, view.height}, target;
  if (!IntersectRects(target, rect, bounds)) return;
  for (const auto& c : clip.Rects()) {
    // Clip rectangles are ordered by top, so the remaining ones also lie below the target.
    if (c.top >= target.bottom) break;
    RECT part;
    if (!IntersectRects(part, c, target)) continue;
    for (int y = part.top; y < part.bottom; ++y) FillRun(view, y, part.left, part.right, paint, rop);
  }
}

void FillRegion(PixelView& view, const Region& clip, const Region& region, const Paint& paint, std::uint8_t rop) {
  if (paint.none) return;
  // The combined region has no overlapping rectangles, so a pixel is mixed once. With an XOR
  // operation a second pass would undo the first.
  Region visible = Region::Combine(region, clip, RGN_AND);
  RECT bounds{0, 0, view.width, view.height};
  for (const auto& r : visible.Rects()) {
    RECT part;
    if (!IntersectRects(part, r, bounds)) continue;
    for (int y = part.top; y < part.bottom; ++y) FillRun(view, y, part.left, part.right, paint, rop);
  }
}

}  // namespace qmv::platform::gdi
