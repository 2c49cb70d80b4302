// Gradients, alpha blending, colour-keyed and stretching blits, and the DIB
// transfers (GetDIBits, SetDIBits, StretchDIBits, bitmap bits).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/base/apihook.h"
#include "platform/gdi/Objects.h"
#include "platform/gdi/Scan.h"

namespace qmv::platform::gdi {
namespace {

// v / 255 rounded to nearest, for v up to 255 * 255, without a division.
inline std::uint32_t Div255(std::uint32_t v) {
  // The 128 is half the divisor, for rounding, and adding v >> 8 makes up for dividing by 256
  // instead of 255. For v = 65025 (255 * 255): 65153, plus 254 is 65407, and the shift gives 255.
  // For v = 127 the result is 0, for 128 it is 1. AlphaBlend's sums of two weighted channels stay
  // within the range because their weights add up to 255.
  v += 128;
  return (v + (v >> 8)) >> 8;
}

// A blit's source or destination in target pixels: a normalised rectangle and
// whether its logical extent ran backwards.
struct Area {
  RECT rect;
  bool flipX = false;
  bool flipY = false;
  int Width() const { return rect.right - rect.left; }
  int Height() const { return rect.bottom - rect.top; }
};

// `rop`'s NOMIRRORBITMAP keeps the bitmap's orientation in a mirrored DC.
Area MapArea(const DcObject& dc, int x, int y, int w, int h, DWORD rop = 0) {
  Area a;
  a.rect = dc.ToTargetRect(RECT{x, y, x + w, y + h});
  // Two reversals cancel out: a negative width in a DC that mirrors bitmaps is not flipped. Only
  // the horizontal axis takes mirroring into account; the vertical flip depends on the sign of h
  // alone.
  a.flipX = (w < 0) != (dc.MirrorsBitmaps() && !(rop & NOMIRRORBITMAP));
  a.flipY = h < 0;
  return a;
}

// A PixelView over DIB bits described by a BITMAPINFO (a format ReadDibFormat
// takes); `format` keeps the colour table the view names. False for other formats.
bool ViewOfDib(const BITMAPINFO* info, const void* bits, PixelView& view, DibFormat& format) {
  if (!info || !bits || !ReadDibFormat(info, format)) return false;
  const auto& h = info->bmiHeader;
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1) return false;
  int height = std::abs(h.biHeight);
  // DIB rows are padded to 4 bytes. Three pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3 words,
  // so 12 bytes. The width is widened first so that the product is not worked out in 32 bits.
  std::ptrdiff_t stride = ((static_cast<std::ptrdiff_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
  // The const is cast away because a PixelView can be written through as well as read. GetDIBits
  // writes to the caller's buffer this way; the callers that pass const bits only read from the
  // view.
  auto* base = static_cast<std::uint8_t*>(const_cast<void*>(bits));
  view.width = h.biWidth;
  view.height = height;
  view.bpp = h.biBitCount;
  if (h.biHeight < 0) {
    view.row0 = base;
    view.pitch = stride;
  } else {
    // A bottom-up DIB stores its last row first. Starting at the final stored row with a negative
    // pitch makes row 0 the top of the picture, so the callers can index both orientations alike.
    view.row0 = base + stride * (height - 1);
    view.pitch = -stride;
  }
  if (h.biBitCount == 1) {
    const RGBQUAD* table = info->bmiColors;
    for (int i = 0; i < 2; ++i) {
      const RGBQUAD& q = table[i];
      // Packed as 0x00RRGGBB, the layout the samplers and Channel work with; the reserved byte of
      // the RGBQUAD is dropped.
      view.palette[i] = (static_cast<std::uint32_t>(q.rgbRed) << 16) | (q.rgbGreen << 8) | q.rgbBlue;
    }
  }
  // The view points into `format`, so the caller's DibFormat has to stay alive and unchanged for
  // as long as the view is used. That is why it is an output parameter and not a local.
  view.colors = format.colors.data();
  view.colorCount = format.colorCount;
  view.rgb565 = format.rgb565;
  return true;
}

std::uint32_t Channel(std::uint32_t p, int shift) { return (p >> shift) & 0xFF; }

// Sample of a source for a destination pixel under the stretch mode: the nearest
// pixel, or (HALFTONE) the average of the source pixels under the destination
// pixel when shrinking and a bilinear blend when enlarging.
struct Sampler {
  // Held by reference: the view must outlive the sampler. The two areas are copied, and the
  // members after `halftone` keep their defaults when the sampler is built from four values.
  const PixelView& src;
  Area from;
  Area to;
  bool halftone;

  // Source coordinate (continuous) of destination coordinate d along one axis.
  static double Map(double d, int dLeft, int dWidth, int sLeft, int sWidth, bool flip) {
    // u is the fraction of the way across the destination. With 8 source pixels shrunk onto 4
    // starting at 0, d = 1.5 gives u = 0.375 and source position 3.0; flipped, u becomes 0.625 and
    // the position 5.0. dWidth must not be 0, which the callers check before they sample.
    double u = (d - dLeft) / dWidth;
    if (flip) u = 1 - u;
    return sLeft + u * sWidth;
  }

  std::uint32_t Nearest(int dx, int dy) const {
    // Only a difference between the two sides turns the picture round; when source and destination
    // both run backwards the flips cancel.
    bool fx = from.flipX != to.flipX, fy = from.flipY != to.flipY;
    // Sampling at the pixel's centre keeps the choice even: enlarging 2 pixels to 4 gives
    // positions 0.25, 0.75, 1.25 and 1.75, so source pixels 0, 0, 1, 1.
    int sx = static_cast<int>(std::floor(Map(dx + 0.5, to.rect.left, to.Width(), from.rect.left, from.Width(), fx)));
    int sy = static_cast<int>(std::floor(Map(dy + 0.5, to.rect.top, to.Height(), from.rect.top, from.Height(), fy)));
    // Rounding in the floating-point mapping could land exactly on the far edge, so the result is
    // held inside the source rectangle, whose right and bottom are exclusive.
    sx = std::clamp(sx, static_cast<int>(from.rect.left), static_cast<int>(from.rect.right) - 1);
    sy = std::clamp(sy, static_cast<int>(from.rect.top), static_cast<int>(from.rect.bottom) - 1);
    // A 32-bit source keeps its top byte, which AlphaBlend reads as the pixel's alpha; for other
    // depths that byte is 0.
    return src.ToRgb(src.Get(sx, sy)) | (src.bpp == 32 ? src.Get(sx, sy) & 0xFF000000u : 0);
  }

  // Weights of the source pixels along one axis for destination pixel d.
  void Weights(int d, int dLeft, int dWidth, int sLeft, int sWidth, bool flip,
               std::vector<std::pair<int, double>>& out) const {
    out.clear();
    // a and b are the source positions of the destination pixel's two edges. A flipped axis gives
    // them in descending order, hence the swap.
    double a = Map(d, dLeft, dWidth, sLeft, sWidth, flip), b = Map(d + 1, dLeft, dWidth, sLeft, sWidth, flip);
    if (a > b) std::swap(a, b);
    int lo = sLeft, hi = sLeft + sWidth - 1;
    if (b - a > 1.0) {  // shrinking: area average
      for (int s = static_cast<int>(std::floor(a)); s < static_cast<int>(std::ceil(b)); ++s) {
        // The weight is the length of source pixel s that lies between a and b. Shrinking 5 pixels
        // to 2, destination pixel 0 covers 0 to 2.5 and gets pixels 0, 1 and 2 with weights 1, 1
        // and 0.5. The weights are not normalised here; Filtered divides by their total.
        double w = std::min(b, s + 1.0) - std::max(a, static_cast<double>(s));
        if (w > 0) out.emplace_back(std::clamp(s, lo, hi), w);
      }
    } else {  // enlarging: linear between pixel centres
      // c is measured from pixel centres. Enlarging 2 pixels to 4, destination pixel 1 spans 0.5
      // to 1, so c = 0.25 and it takes 0.75 of pixel 0 and 0.25 of pixel 1. Pixel 0 gives c =
      // -0.25, where clamping sends both weights to source pixel 0. At equal scale t is 0 and the
      // source pixel comes through as it is.
      double c = (a + b) / 2 - 0.5;
      int s0 = static_cast<int>(std::floor(c));
      double t = c - s0;
      out.emplace_back(std::clamp(s0, lo, hi), 1 - t);
      out.emplace_back(std::clamp(s0 + 1, lo, hi), t);
    }
  }

  // The weights of the destination columns from `left` to `right`, worked out
  // once for a whole stretch rather than again for every pixel.
  void KeepColumnWeights(int left, int right) {
    // The table is indexed by x - left. It depends on `from` and `to`, so it has to be rebuilt if
    // either changes after this call.
    columnsLeft = left;
    columns.assign(static_cast<std::size_t>(std::max(0, right - left)), {});
    const bool fx = from.flipX != to.flipX;
    for (int x = left; x < right; ++x)
      Weights(x, to.rect.left, to.Width(), from.rect.left, from.Width(), fx, columns[x - left]);
  }

  std::uint32_t Filtered(int dx, int dy) const {
    // Scratch space for a column outside the kept table. Being thread_local it keeps its capacity
    // between pixels, so such columns do not allocate each time.
    thread_local std::vector<std::pair<int, double>> ownX;
    bool fx = from.flipX != to.flipX, fy = from.flipY != to.flipY;
    const bool kept = dx >= columnsLeft && dx - columnsLeft < static_cast<int>(columns.size());
    if (!kept) Weights(dx, to.rect.left, to.Width(), from.rect.left, from.Width(), fx, ownX);
    const auto& wx = kept ? columns[dx - columnsLeft] : ownX;
    // Pixels come row by row: a row's weights serve all of its pixels.
    if (dy != rowY) {
      // The cached row is recognised by its number alone, so it too relies on the areas staying
      // the same. The cache is mutable because sampling is const, which means that one sampler
      // must not be shared between threads.
      Weights(dy, to.rect.top, to.Height(), from.rect.top, from.Height(), fy, rowWeights);
      rowY = dy;
    }
    const auto& wy = rowWeights;
    double acc[4] = {0, 0, 0, 0}, total = 0;
    for (auto [sy, wyv] : wy) {
      for (auto [sx, wxv] : wx) {
        std::uint32_t v = src.Get(sx, sy);
        std::uint32_t p = src.ToRgb(v) | (src.bpp == 32 ? v & 0xFF000000u : 0);
        double w = wxv * wyv;
        // All four bytes are averaged alike, the top one included, so a 32-bit source's alpha is
        // filtered together with its colours.
        for (int c = 0; c < 4; ++c) acc[c] += Channel(p, c * 8) * w;
        total += w;
      }
    }
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
      // Dividing by the total turns the raw overlaps into an average: with the weights 1, 1 and
      // 0.5 across and a single full row, the total is 2.5. The clamp keeps a channel from
      // spilling into its neighbour.
      auto v = static_cast<std::uint32_t>(std::clamp(std::lround(acc[c] / total), 0L, 255L));
      out |= v << (c * 8);
    }
    return out;
  }

  std::uint32_t operator()(int dx, int dy) const { return halftone ? Filtered(dx, dy) : Nearest(dx, dy); }

  std::vector<std::vector<std::pair<int, double>>> columns;
  int columnsLeft = 0;
  mutable std::vector<std::pair<int, double>> rowWeights;
  // INT_MIN stands for "no row yet", so the first pixel asked for works out its row's weights.
  mutable int rowY = INT_MIN;
};

// The destination pixels a blit writes: the destination area within the clip.
Region BlitClip(DcObject& dc, const RECT& rect) { return Region::Combine(dc.EffectiveClip(), Region(rect), RGN_AND); }

// Writes the clip's pixels of dc's target through the raster operation from
// the source colours `sample(x, y, out)` gives (false: the pixel is left).
template <class Sample>
void WriteSampled(DcObject& dc, PixelView& dst, const PixelView& src, const Region& clip, std::uint8_t code,
                  bool srcMonoDdb, COLORREF srcBack, Sample&& sample) {
  // The brush is fetched only when the raster operation reads a pattern, so a plain copy does not
  // build a paint.
  Paint paint = RopUsesPattern(code) ? dc.BrushPaint() : Paint{};
  std::uint32_t text = ColorToPixel(dc.state.textColor), back = ColorToPixel(dc.state.bkColor);
  std::uint32_t srcBackPixel = ColorToPixel(srcBack);
  for (const RECT& r : clip.Rects()) {
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        std::uint32_t s;
        if (!sample(x, y, s)) continue;
        if (src.bpp == 1 && dst.bpp != 1 && srcMonoDdb) {
          // The sampler returns palette colours: black for 0, white for 1.
          s = (s & 0xFFFFFF) ? back : text;
        } else if (src.bpp != 1 && dst.bpp == 1) {
          // Colour turns into monochrome by comparison, not by brightness: a pixel equal to the
          // source's background colour becomes 1 and every other colour 0. The top byte is masked
          // off so that alpha cannot spoil the match.
          s = (s & 0xFFFFFF) == srcBackPixel ? 1 : 0;
        } else if (dst.bpp != 32) {
          s = dst.Realize(s);
        }
        // 0xCC is the operation byte of SRCCOPY. The result is the source itself, so neither the
        // pattern nor the old destination pixel needs to be read.
        if (code == 0xCC) {
          dst.Put(x, y, Narrow(s, dst.bpp));
          continue;
        }
        // Pattern, source and destination all pass through Wide before Rop3 combines them bit by
        // bit, and Narrow brings the result back to the target's depth. The destination has to be
        // read before Put replaces it.
        std::uint32_t p = paint.none ? 0 : Wide(dst.Realize(paint.At(x, y)), dst.bpp);
        std::uint32_t d = Wide(dst.Get(x, y), dst.bpp);
        dst.Put(x, y, Narrow(Rop3(code, p, Wide(s, dst.bpp), d), dst.bpp));
      }
    }
  }
}

// Stretches `src` over `to` on dc's target through the raster operation.
void StretchInto(DcObject& dc, const PixelView& src, const Area& from, const Area& to, DWORD rop, bool srcMonoDdb,
                 COLORREF srcBack) {
  PixelView dst = dc.Target();
  if (!dst.Valid() || from.Width() <= 0 || from.Height() <= 0 || to.Width() <= 0 || to.Height() <= 0) return;
  // Bits 16 to 23 hold the ternary operation. The cast drops the flags above them, such as
  // NOMIRRORBITMAP, which MapArea has already used.
  std::uint8_t code = static_cast<std::uint8_t>(rop >> 16);
  // The row copy below reads source memory without checking each pixel, so it may run only when
  // the whole source rectangle lies inside the source view.
  const bool sourceInside =
      from.rect.left >= 0 && from.rect.top >= 0 && from.rect.right <= src.width && from.rect.bottom <= src.height;
  if (code == 0xCC && src.bpp == 32 && dst.bpp == 32 && sourceInside && from.Width() == to.Width() &&
      from.Height() == to.Height() && !from.flipX && !from.flipY && !to.flipX && !to.flipY) {
    // A plain copy between 32-bit pixels at one scale (a video frame drawn
    // into its window): whole rows, as every sampling mode gives the source
    // pixel itself.
    const int dx = from.rect.left - to.rect.left, dy = from.rect.top - to.rect.top;
    // Clipping is done in target coordinates and dx, dy carry each rectangle over to the source.
    // With from.left = 30 and to.left = 100, dx is -70 and target column 105 reads source column
    // 35.
    const Region clip = BlitClip(dc, to.rect);
    for (const RECT& r : clip.Rects()) {
      const auto bytes = static_cast<std::size_t>(r.right - r.left) * 4;
      for (int y = r.top; y < r.bottom; ++y)
        std::memcpy(dst.Row(y) + static_cast<std::ptrdiff_t>(r.left) * 4,
                    src.Row(y + dy) + static_cast<std::ptrdiff_t>(r.left + dx) * 4, bytes);
    }
    return;
  }
  // Monochrome on either side rules out averaging: blended colours would no longer be one of the
  // two source colours, nor match the background colour that decides a 1-bit target's pixels.
  bool halftone = dc.state.stretchMode == HALFTONE && src.bpp != 1 && dst.bpp != 1;
  Sampler sample{src, from, to, halftone};
  Region clip = BlitClip(dc, to.rect);
  // The kept columns span from the leftmost to the rightmost edge of the clip's rectangles. An
  // empty clip is passed over because front() needs at least one rectangle.
  if (halftone && !clip.Rects().empty()) {
    LONG left = clip.Rects().front().left, right = clip.Rects().front().right;
    for (const RECT& r : clip.Rects()) {
      left = std::min(left, r.left);
      right = std::max(right, r.right);
    }
    sample.KeepColumnWeights(left, right);
  }
  WriteSampled(dc, dst, src, clip, code, srcMonoDdb, srcBack, [&](int x, int y, std::uint32_t& out) {
    out = sample(x, y);
    return true;
  });
}

// Copies `from` of `src` onto the logical rectangle (x, y, width, height) of
// a DC whose world transform turns or shears it: each target pixel whose
// centre the turned rectangle covers takes the source pixel found by taking
// that centre back through the transforms.
void TurnedInto(DcObject& dc, const PixelView& src, const Area& from, int x, int y, int width, int height, DWORD rop,
                bool srcMonoDdb, COLORREF srcBack) {
  PixelView dst = dc.Target();
  if (!dst.Valid() || width == 0 || height == 0 || from.Width() <= 0 || from.Height() <= 0) return;
  // The start values lie beyond any coordinate, so the first corner replaces them all. All four
  // corners are needed, since after a turn any of them can be the outermost.
  double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
  for (auto [cx, cy] : {std::pair{x, y}, {x + width, y}, {x, y + height}, {x + width, y + height}}) {
    double dx = 0, dy = 0;
    dc.ToDeviceExact(cx, cy, dx, dy);
    left = std::min(left, dx), top = std::min(top, dy), right = std::max(right, dx), bottom = std::max(bottom, dy);
  }
  // Rounded outwards and one pixel larger on the right and bottom, so no covered pixel is lost;
  // the extra pixels are rejected by the u, v test. Adding the DC's origin turns device
  // coordinates into target ones.
  const RECT box{static_cast<LONG>(std::floor(left)) + dc.origin.x, static_cast<LONG>(std::floor(top)) + dc.origin.y,
                 static_cast<LONG>(std::ceil(right)) + dc.origin.x + 1,
                 static_cast<LONG>(std::ceil(bottom)) + dc.origin.y + 1};
  const Region clip = BlitClip(dc, box);
  WriteSampled(dc, dst, src, clip, static_cast<std::uint8_t>(rop >> 16), srcMonoDdb, srcBack,
               [&](int tx, int ty, std::uint32_t& out) {
                 double lx = 0, ly = 0;
                 // The reverse of the way the box was built: the origin is taken off again and the
                 // centre of the pixel goes back to logical coordinates.
                 dc.DeviceToLogicalExact(tx + 0.5 - dc.origin.x, ty + 0.5 - dc.origin.y, lx, ly);
                 // Dividing by the signed extent handles negative sizes. With x = 10 and width =
                 // -4, the point lx = 8 gives u = 0.5. This is why only the source's flips are
                 // applied below and none for the destination.
                 double u = (lx - x) / width, v = (ly - y) / height;
                 // The ranges are half open, so two rectangles that share an edge do not both
                 // claim a pixel whose centre lies on it.
                 if (u < 0 || u >= 1 || v < 0 || v >= 1) return false;
                 if (from.flipX) u = 1 - u;
                 if (from.flipY) v = 1 - v;
                 const int sx = std::clamp(static_cast<int>(std::floor(from.rect.left + u * from.Width())),
                                           static_cast<int>(from.rect.left), static_cast<int>(from.rect.right) - 1);
                 const int sy = std::clamp(static_cast<int>(std::floor(from.rect.top + v * from.Height())),
                                           static_cast<int>(from.rect.top), static_cast<int>(from.rect.bottom) - 1);
                 // The source rectangle may reach beyond the bitmap. Target pixels that fall on
                 // such a part are left as they were.
                 if (sx < 0 || sy < 0 || sx >= src.width || sy >= src.height) return false;
                 out = src.ToRgb(src.Get(sx, sy)) | (src.bpp == 32 ? src.Get(sx, sy) & 0xFF000000u : 0);
                 return true;
               });
}

}  // namespace
}  // namespace qmv::platform::gdi

using namespace qmv::platform::gdi;

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, int sourceWidth,
                int sourceHeight, DWORD rop) {
  std::uint8_t code = static_cast<std::uint8_t>(rop >> 16);
  // An operation without a source looks up the destination only, so the source handle does not
  // matter to it, and the call ends in PatBlt.
  auto [dc, src] = LookupDcPair(dest, RopUsesSource(code) ? source : nullptr);
  if (!dc) return FALSE;
  if (!RopUsesSource(code)) return PatBlt(dest, x, y, width, height, rop);
  if (!src) return FALSE;
  // A source that turns or shears has no rectangle to copy from.
  if (!src->state.WorldKeepsAxes()) return FALSE;
  PixelView sv = src->Target();
  if (!sv.Valid()) return TRUE;
  // Copy the source first when both sides share pixels.
  std::vector<std::uint8_t> copy;
  // The same first row means the same pixels. Without the copy, a blit that overlaps itself would
  // read pixels it has already written. `copy` is declared outside the block because sv goes on
  // pointing into it until the blit is done.
  if (sv.row0 == dc->Target().row0) {
    std::size_t rowBytes = static_cast<std::size_t>((sv.width * sv.bpp + 31) / 32) * 4;
    copy.resize(rowBytes * static_cast<std::size_t>(sv.height));
    for (int row = 0; row < sv.height; ++row) std::memcpy(copy.data() + rowBytes * row, sv.Row(row), rowBytes);
    sv.row0 = copy.data();
    sv.pitch = static_cast<std::ptrdiff_t>(rowBytes);
  }
  Area from = MapArea(*src, sourceX, sourceY, sourceWidth, sourceHeight);
  RECT bounds{0, 0, sv.width, sv.height};
  RECT inside;
  // Only the yes or no of the overlap is used. The source rectangle is passed on uncut, as cutting
  // it would change the scale of the stretch. No overlap counts as success with nothing drawn.
  if (!IntersectRects(inside, from.rect, bounds)) return TRUE;
  if (!dc->state.WorldKeepsAxes()) {
    TurnedInto(*dc, sv, from, x, y, width, height, rop, IsMonoDdb(*src), src->state.bkColor);
    return TRUE;
  }
  StretchInto(*dc, sv, from, MapArea(*dc, x, y, width, height, rop), rop, IsMonoDdb(*src), src->state.bkColor);
  return TRUE;
}

int StretchDIBits(HDC hdc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                  int sourceHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  auto dc = LookupDc(hdc);
  if (!dc) return 0;
  PixelView sv;
  DibFormat format;
  if (usage != DIB_RGB_COLORS || !ViewOfDib(info, bits, sv, format)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Source coordinates of a bottom-up DIB count from its bottom-left corner.
  Area from;
  // `top` is the source's upper edge in the view, where row 0 is the top. For a bottom-up DIB 100
  // rows high, sourceY = 0 and sourceHeight = 30 give top = 70, so rows 70 to 99. With a negative
  // height `top` is the larger end, and the min and max below put the two in order.
  int top = info->bmiHeader.biHeight > 0 ? sv.height - (sourceY + sourceHeight) : sourceY;
  from.rect = RECT{std::min(sourceX, sourceX + sourceWidth), std::min(top, top + sourceHeight),
                   std::max(sourceX, sourceX + sourceWidth), std::max(top, top + sourceHeight)};
  from.flipX = sourceWidth < 0;
  from.flipY = sourceHeight < 0;
  // Passing false makes a 1-bit DIB keep the colours of its own table instead of taking the DC's
  // text and background colours. On a monochrome target, white source pixels become 1 and all
  // others 0.
  StretchInto(*dc, sv, from, MapArea(*dc, x, y, width, height), rop, false, RGB(255, 255, 255));
  return std::abs(sourceHeight);
}

BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, int sourceWidth,
                int sourceHeight, BLENDFUNCTION blend) {
  auto [dc, src] = LookupDcPair(dest, source);
  if (!dc || !src) return FALSE;
  if (width < 0 || height < 0 || sourceWidth < 0 || sourceHeight < 0 || blend.BlendOp != AC_SRC_OVER ||
      (blend.AlphaFormat & ~AC_SRC_ALPHA) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PixelView sv = src->Target(), dv = dc->Target();
  if (!sv.Valid()) return FALSE;
  Area from = MapArea(*src, sourceX, sourceY, sourceWidth, sourceHeight);
  // The source rectangle has to lie wholly inside the source. This is checked before the test for
  // empty sizes, so an empty blend with a source position outside still fails.
  if (from.rect.left < 0 || from.rect.top < 0 || from.rect.right > sv.width || from.rect.bottom > sv.height) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!dv.Valid() || width == 0 || height == 0 || sourceWidth == 0 || sourceHeight == 0) return TRUE;
  Area to = MapArea(*dc, x, y, width, height);
  // The last argument turns filtering off: a scaled blend takes the nearest source pixel whatever
  // the DC's stretch mode is.
  Sampler sample{sv, from, to, false};
  const std::uint32_t sca = blend.SourceConstantAlpha;
  // Per-pixel alpha needs a fourth byte to read, so for a source of another depth the flag has no
  // effect and only the constant alpha is used.
  bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0 && sv.bpp == 32;
  Region clip = BlitClip(*dc, to.rect);
  bool direct = sv.bpp == 32 && dv.bpp == 32 && !from.flipX && !from.flipY && !to.flipX && !to.flipY &&
                from.Width() == to.Width() && from.Height() == to.Height();
  if (direct) {
    // The common case, unscaled between 32-bit pixels: straight loops.
    int dx = from.rect.left - to.rect.left, dy = from.rect.top - to.rect.top;
    for (const RECT& r : clip.Rects()) {
      for (int row = r.top; row < r.bottom; ++row) {
        const auto* srow = reinterpret_cast<const std::uint32_t*>(sv.Row(row + dy)) + dx;
        auto* drow = reinterpret_cast<std::uint32_t*>(dv.Row(row));
        for (int col = r.left; col < r.right; ++col) {
          std::uint32_t s = srow[col], d = drow[col], out = 0;
          if (perPixel) {
            std::uint32_t sa = Div255((s >> 24) * sca);
            // In a premultiplied source zero alpha goes with zero colour, so blending would give
            // the destination back unchanged and the write can be saved.
            if (sa == 0 && sca == 255) continue;
            for (int c = 0; c < 32; c += 8) {
              // The cap matters when a colour is larger than its alpha. With colour 200, alpha
              // 100, destination 200 and sca = 255 the sum is 200 + 122 = 322, which would carry
              // into the next channel.
              out |= std::min<std::uint32_t>(Div255(Channel(s, c) * sca) + Div255(Channel(d, c) * (255 - sa)), 255)
                     << c;
            }
          } else {
            // No cap is needed here: the weights add up to 255, so the sum stays within 255 * 255.
            // Source 200 over destination 100 with sca = 128 is 25600 + 12700 = 38300, which
            // rounds to 150.
            for (int c = 0; c < 32; c += 8) out |= Div255(Channel(s, c) * sca + Channel(d, c) * (255 - sca)) << c;
          }
          drow[col] = out;
        }
      }
    }
    return TRUE;
  }
  for (const RECT& r : clip.Rects()) {
    for (int row = r.top; row < r.bottom; ++row) {
      for (int col = r.left; col < r.right; ++col) {
        std::uint32_t s = sample(col, row), d = dv.ToRgb(dv.Get(col, row));
        if (dv.bpp == 32) d |= dv.Get(col, row) & 0xFF000000u;
        std::uint32_t out = 0;
        if (perPixel) {
          // Premultiplied source: D = S * SCA + D * (1 - Sa * SCA).
          std::uint32_t sa = Div255(Channel(s, 24) * sca);
          for (int c = 0; c < 32; c += 8) {
            std::uint32_t v = Div255(Channel(s, c) * sca) + Div255(Channel(d, c) * (255 - sa));
            out |= std::min<std::uint32_t>(v, 255) << c;
          }
        } else {
          for (int c = 0; c < 32; c += 8) {
            std::uint32_t v = Div255(Channel(s, c) * sca + Channel(d, c) * (255 - sca));
            out |= std::min<std::uint32_t>(v, 255) << c;
          }
        }
        dv.Put(col, row, dv.bpp == 32 ? out : dv.Realize(out & 0xFFFFFF));
      }
    }
  }
  return TRUE;
}

// The plain implementation behind the hook slot. It calls AlphaBlend directly; going through
// GdiAlphaBlend would lead back into the slot.
static BOOL UnhookedGdiAlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                                  int sourceWidth, int sourceHeight, BLENDFUNCTION blend) {
  return AlphaBlend(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight, blend);
}

QMV_API_HOOK_SLOT(g_gdiAlphaBlendSlot, GdiAlphaBlend, UnhookedGdiAlphaBlend);

BOOL GdiAlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, int sourceWidth,
                   int sourceHeight, BLENDFUNCTION blend) {
  return g_gdiAlphaBlendSlot(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight, blend);
}

BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                    int sourceWidth, int sourceHeight, UINT transparent) {
  auto [dc, src] = LookupDcPair(dest, source);
  if (!dc || !src) return FALSE;
  if (width < 0 || height < 0 || sourceWidth < 0 || sourceHeight < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PixelView sv = src->Target(), dv = dc->Target();
  if (!sv.Valid() || !dv.Valid()) return TRUE;
  Area from = MapArea(*src, sourceX, sourceY, sourceWidth, sourceHeight);
  Area to = MapArea(*dc, x, y, width, height);
  if (from.Width() <= 0 || from.Height() <= 0 || to.Width() <= 0 || to.Height() <= 0) return TRUE;
  // Filtering stays off even in HALFTONE mode, because averaged pixels along the edges would be
  // mixtures with the key colour that no longer equal it and would be drawn as a fringe.
  Sampler sample{sv, from, to, false};
  std::uint32_t key = ColorToPixel(transparent);
  Region clip = BlitClip(*dc, to.rect);
  for (const RECT& r : clip.Rects()) {
    for (int row = r.top; row < r.bottom; ++row) {
      for (int col = r.left; col < r.right; ++col) {
        std::uint32_t s = sample(col, row);
        // Only the colour bits are compared, so a 32-bit source pixel matches the key whatever its
        // top byte holds. What is written to a 32-bit target has that byte cleared.
        if ((s & 0xFFFFFF) == key) continue;
        dv.Put(col, row, dv.bpp == 32 ? s & 0x00FFFFFF : dv.Realize(s & 0xFFFFFF));
      }
    }
  }
  return TRUE;
}

BOOL GdiTransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                       int sourceWidth, int sourceHeight, UINT transparent) {
  return TransparentBlt(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight, transparent);
}

namespace {

BOOL GradientRects(DcObject& dc, const TRIVERTEX* v, ULONG count, const GRADIENT_RECT* mesh, ULONG meshCount,
                   bool vertical) {
  PixelView view = dc.Target();
  for (ULONG m = 0; m < meshCount; ++m) {
    // Indices are checked as the mesh is walked, so a bad entry makes the call fail after the
    // rectangles before it have been drawn.
    if (mesh[m].UpperLeft >= count || mesh[m].LowerRight >= count) return FALSE;
    TRIVERTEX a = v[mesh[m].UpperLeft], b = v[mesh[m].LowerRight];
    // Puts the vertex with the smaller coordinate along the gradient first, so that `a` gives the
    // colour at the start of the span. Whole vertices are exchanged, and ToTargetRect copes with
    // the other axis.
    if ((vertical ? a.y > b.y : a.x > b.x)) std::swap(a, b);
    RECT target = dc.ToTargetRect(RECT{a.x, a.y, b.x, b.y});
    int span = vertical ? target.bottom - target.top : target.right - target.left;
    if (span <= 0 || !view.Valid()) continue;
    Region clip = BlitClip(dc, target);
    for (const RECT& r : clip.Rects()) {
      for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
          // Measured from the whole rectangle's edge and not the clip's, so a partly covered
          // rectangle shows the same colours when it is painted in pieces.
          int pos = vertical ? y - target.top : x - target.left;
          auto mix = [&](COLOR16 c0, COLOR16 c1) {
            // Colours have 16 bits and their high byte is the result. From 0 to 0xFF00 over a span
            // of 4, pos = 3 gives 65280 * 3 / 4 = 48960, and 48960 >> 8 = 191: the end colour
            // itself lies one step past the last pixel. The 64-bit product keeps long spans from
            // overflowing.
            long long value = c0 + (static_cast<long long>(c1) - c0) * pos / span;
            return static_cast<std::uint32_t>(value >> 8) & 0xFF;
          };
          std::uint32_t p = (mix(a.Alpha, b.Alpha) << 24) | (mix(a.Red, b.Red) << 16) | (mix(a.Green, b.Green) << 8) |
                            mix(a.Blue, b.Blue);
          view.Put(x, y, view.bpp == 32 ? p : view.Realize(p & 0xFFFFFF));
        }
      }
    }
  }
  return TRUE;
}

BOOL GradientTriangles(DcObject& dc, const TRIVERTEX* v, ULONG count, const GRADIENT_TRIANGLE* mesh, ULONG meshCount) {
  PixelView view = dc.Target();
  if (!view.Valid()) return TRUE;
  RECT limit{0, 0, view.width, view.height};
  for (ULONG m = 0; m < meshCount; ++m) {
    ULONG idx[3] = {mesh[m].Vertex1, mesh[m].Vertex2, mesh[m].Vertex3};
    if (idx[0] >= count || idx[1] >= count || idx[2] >= count) return FALSE;
    PointF p[3];
    for (int i = 0; i < 3; ++i) {
      POINT t = dc.ToTarget(v[idx[i]].x, v[idx[i]].y);
      p[i] = PointF{static_cast<double>(t.x), static_cast<double>(t.y)};
    }
    // Twice the signed area of the triangle. It is 0 when the three corners lie on one line, and
    // such a triangle is skipped since the weights are divided by it.
    double det = (p[1].y - p[2].y) * (p[0].x - p[2].x) + (p[2].x - p[1].x) * (p[0].y - p[2].y);
    if (det == 0) continue;
    Region shape =
        Region::Combine(ScanPolygons({PointList{p[0], p[1], p[2]}}, ALTERNATE, limit), dc.EffectiveClip(), RGN_AND);
    for (const RECT& r : shape.Rects()) {
      for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
          double px = x + 0.5, py = y + 0.5;
          // w0, w1 and w2 say how near the pixel's centre is to each corner and add up to 1. For
          // corners (0,0), (4,0) and (0,4), det is 16, and pixel (1,1) with its centre at
          // (1.5,1.5) gets 0.25, 0.375 and 0.375. The sign of det cancels out, so either winding
          // order works.
          double w0 = ((p[1].y - p[2].y) * (px - p[2].x) + (p[2].x - p[1].x) * (py - p[2].y)) / det;
          double w1 = ((p[2].y - p[0].y) * (px - p[2].x) + (p[0].x - p[2].x) * (py - p[2].y)) / det;
          double w2 = 1 - w0 - w1;
          auto mix = [&](COLOR16 TRIVERTEX::*c) {
            double value = w0 * (v[idx[0]].*c) + w1 * (v[idx[1]].*c) + w2 * (v[idx[2]].*c);
            // A centre on or just beyond an edge can give a slightly negative weight. The clamp
            // comes before the cast because converting a negative double to an unsigned type is
            // undefined.
            return static_cast<std::uint32_t>(std::clamp(value, 0.0, 65535.0)) >> 8;
          };
          std::uint32_t out = (mix(&TRIVERTEX::Alpha) << 24) | (mix(&TRIVERTEX::Red) << 16) |
                              (mix(&TRIVERTEX::Green) << 8) | mix(&TRIVERTEX::Blue);
          view.Put(x, y, view.bpp == 32 ? out : view.Realize(out & 0xFFFFFF));
        }
      }
    }
  }
  return TRUE;
}

}  // namespace

BOOL GradientFill(HDC hdc, PTRIVERTEX vertices, ULONG vertexCount, PVOID mesh, ULONG meshCount, ULONG mode) {
  auto dc = LookupDc(hdc);
  if (!dc) return FALSE;
  // GRADIENT_FILL_TRIANGLE is the highest of the three modes, so one comparison rejects the
  // unknown ones. The mode also decides which struct the untyped mesh is read as, so it must agree
  // with what the caller passed.
  if (!vertices || !mesh || mode > GRADIENT_FILL_TRIANGLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (mode == GRADIENT_FILL_TRIANGLE) {
    return GradientTriangles(*dc, vertices, vertexCount, static_cast<GRADIENT_TRIANGLE*>(mesh), meshCount);
  }
  return GradientRects(*dc, vertices, vertexCount, static_cast<GRADIENT_RECT*>(mesh), meshCount,
                       mode == GRADIENT_FILL_RECT_V);
}

BOOL GdiGradientFill(HDC hdc, PTRIVERTEX vertices, ULONG vertexCount, PVOID mesh, ULONG meshCount, ULONG mode) {
  return GradientFill(hdc, vertices, vertexCount, mesh, meshCount, mode);
}

// ---- DIB transfers ----

int GetDIBits(HDC hdc, HBITMAP handle, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
  auto bitmap = LookupAs<BitmapObject>(handle);
  if (!bitmap || !LookupDc(hdc)) return 0;
  if (!info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& h = info->bmiHeader;
  // A null buffer with a zero bit count asks what the bitmap looks like. Only the header is filled
  // in, no colour table, and the height is returned as the number of lines.
  if (!bits && h.biBitCount == 0) {
    // Describe the bitmap.
    h.biWidth = bitmap->width;
    h.biHeight = bitmap->height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bitmap->bpp);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(bitmap->stride) * static_cast<DWORD>(bitmap->height);
    h.biClrUsed = 0;
    h.biClrImportant = 0;
    return bitmap->height;
  }
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (h.biBitCount == 8) {
    // The indices come with the bitmap's own colour table; a bitmap without
    // one would need a palette chosen for it, which is not made here.
    if (h.biCompression != BI_RGB || bitmap->bpp != 8) {
      SetLastError(h.biCompression != BI_RGB ? ERROR_INVALID_PARAMETER : ERROR_NOT_SUPPORTED);
      return 0;
    }
    // Set before ReadDibFormat runs, so that the format is read with the number of colours that
    // will be written to the table below, not with whatever count the caller left there.
    h.biClrUsed = static_cast<DWORD>(bitmap->colorCount);
  }
  DibFormat format;
  if (!ReadDibFormat(info, format)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::uint64_t stride = ((static_cast<std::uint64_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
  h.biSizeImage = static_cast<DWORD>(stride * static_cast<std::uint64_t>(std::abs(h.biHeight)));
  RGBQUAD* table = info->bmiColors;
  if (h.biBitCount == 1) {
    table[0] = RGBQUAD{0, 0, 0, 0};
    table[1] = RGBQUAD{255, 255, 255, 0};
  }
  if (h.biBitCount == 8) {
    for (int i = 0; i < bitmap->colorCount; ++i) {
      const std::uint32_t c = bitmap->colorTable[static_cast<std::size_t>(i)];
      // RGBQUAD stores blue first: the table value 0x00112233 becomes blue 0x33, green 0x22, red
      // 0x11. The caller's BITMAPINFO must have room for colorCount entries.
      table[i] = RGBQUAD{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), 0};
    }
  }
  // Without a buffer the call ends here, after the image size and any colour table have been
  // filled in.
  if (!bits) return bitmap->height;
  PixelView dst;
  // Reads the format a second time. This has to come after the table is written, so that the view
  // carries the bitmap's colours and not the table's earlier contents.
  if (!ViewOfDib(info, bits, dst, format)) return 0;
  PixelView src = bitmap->View();
  // Scan lines count from the bottom of a bottom-up DIB, from the top of a top-down one.
  int copied = 0;
  for (UINT i = 0; i < lines; ++i) {
    int line = static_cast<int>(start + i);
    if (line >= dst.height || line >= src.height) break;
    int row = h.biHeight > 0 ? dst.height - 1 - line : line;
    int srcRow = h.biHeight > 0 ? src.height - 1 - line : line;
    for (int x = 0; x < dst.width; ++x) {
      // Columns beyond the bitmap's width are filled with 0, so a DIB wider than the bitmap does
      // not return stale buffer contents in the rows it copies.
      if (x >= src.width) {
        dst.Put(x, row, 0);
        continue;
      }
      std::uint32_t v = src.Get(x, srcRow);
      std::uint32_t rgb = src.ToRgb(v);
      if (dst.bpp == 32) {
        dst.Put(x, row, src.bpp == 32 ? v : rgb);
      } else {
        // Between equal formats the raw value is copied, which keeps palette indices as they are
        // even when two table entries have the same colour. Otherwise the colour is converted to
        // the DIB's format.
        dst.Put(x, row, SamePixelFormat(src, dst) ? v : dst.Realize(rgb));
      }
    }
    ++copied;
  }
  return copied;
}

int SetDIBits(HDC hdc, HBITMAP handle, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  auto bitmap = LookupAs<BitmapObject>(handle);
  if (!bitmap) return 0;
  PixelView src;
  DibFormat format;
  if (usage != DIB_RGB_COLORS || !ViewOfDib(info, bits, src, format)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  PixelView dst = bitmap->View();
  bool bottomUp = info->bmiHeader.biHeight > 0;
  int copied = 0;
  for (UINT i = 0; i < lines; ++i) {
    int line = static_cast<int>(start + i);
    if (line >= src.height || line >= dst.height) break;
    int srcRow = bottomUp ? src.height - 1 - line : line;
    int row = bottomUp ? dst.height - 1 - line : line;
    // Stops at the narrower of the two, so bitmap columns beyond the DIB's width keep their
    // pixels.
    for (int x = 0; x < dst.width && x < src.width; ++x) {
      std::uint32_t v = src.Get(x, srcRow);
      std::uint32_t rgb = src.ToRgb(v);
      // Three cases: a 32-bit bitmap takes a 32-bit value whole, top byte included, or else the
      // plain colour; equal formats copy the raw value; anything else is converted to the bitmap's
      // format.
      dst.Put(x, row, dst.bpp == 32 ? (src.bpp == 32 ? v : rgb) : SamePixelFormat(src, dst) ? v : dst.Realize(rgb));
    }
    ++copied;
  }
  return copied;
}

LONG GetBitmapBits(HBITMAP handle, LONG size, LPVOID bits) {
  auto bitmap = LookupAs<BitmapObject>(handle);
  if (!bitmap) return 0;
  // Rows here are padded to 2 bytes, not to 4 as in a DIB: 3 pixels at 8 bits are (24 + 15) / 16 =
  // 2 words, so 4 bytes, and 17 pixels at 1 bit also take 4.
  LONG rowBytes = ((bitmap->width * bitmap->bpp + 15) / 16) * 2;
  LONG total = rowBytes * bitmap->height;
  if (!bits) return total;
  PixelView view = bitmap->View();
  LONG copied = 0;
  // Only whole rows are copied. With rowBytes = 4 and size = 10, two rows fit and 8 is returned.
  for (int y = 0; y < bitmap->height && copied + rowBytes <= size; ++y) {
    std::memcpy(static_cast<std::uint8_t*>(bits) + copied, view.Row(y), static_cast<std::size_t>(rowBytes));
    copied += rowBytes;
  }
  return copied;
}

LONG SetBitmapBits(HBITMAP handle, DWORD size, const void* bits) {
  auto bitmap = LookupAs<BitmapObject>(handle);
  if (!bitmap || !bits) return 0;
  LONG rowBytes = ((bitmap->width * bitmap->bpp + 15) / 16) * 2;
  PixelView view = bitmap->View();
  LONG copied = 0;
  // The running total is cast because `size` is unsigned here. Rows the buffer does not fully
  // cover keep their old pixels, and the return value counts the bytes really taken.
  for (int y = 0; y < bitmap->height && static_cast<DWORD>(copied + rowBytes) <= size; ++y) {
    std::memcpy(view.Row(y), static_cast<const std::uint8_t*>(bits) + copied, static_cast<std::size_t>(rowBytes));
    copied += rowBytes;
  }
  return copied;
}

BOOL GetBitmapDimensionEx(HBITMAP handle, LPSIZE size) {
  auto bitmap = LookupAs<BitmapObject>(handle);
  if (!bitmap || !size) return FALSE;
  *size = SIZE{0, 0};
  return TRUE;
}
