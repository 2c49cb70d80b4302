// Pixels and blocks: GetPixel/SetPixel, PatBlt, BitBlt and region fills.
#include <algorithm>
#include <vector>

#include "platform/base/apihook.h"
#include "platform/gdi/Objects.h"

using namespace qmv::platform::gdi;

namespace {

// The value a source pixel contributes to a raster operation on `dest`:
// monochrome to colour takes the destination DC's text (0) and background (1)
// colours; colour to monochrome gives 1 where the source matches its DC's
// background colour.
struct SourceMapper {
  const PixelView& src;
  const PixelView& dst;
  bool monoToColor = false;
  bool colorToMono = false;
  std::uint32_t text = 0, back = 0, srcBack = 0;

  SourceMapper(const PixelView& s, const PixelView& d, const DcObject& srcDc, const DcObject& dstDc, bool srcDdbMono)
      : src(s), dst(d) {
    monoToColor = s.bpp == 1 && d.bpp != 1 && srcDdbMono;
    colorToMono = s.bpp != 1 && d.bpp == 1;
    text = ColorToPixel(dstDc.state.textColor);
    back = ColorToPixel(dstDc.state.bkColor);
    srcBack = ColorToPixel(srcDc.state.bkColor);
  }

  std::uint32_t operator()(int x, int y) const {
    std::uint32_t v = src.Get(x, y);
    if (monoToColor) return v ? back : text;
    if (colorToMono) return (src.ToRgb(v) & 0xFFFFFF) == srcBack ? 1 : 0;
    // Bits of one depth are copied as they are, except where the two sides
    // read them differently (other colour tables, other 16-bit layouts).
    if (src.bpp == dst.bpp && (src.bpp == 1 || SamePixelFormat(src, dst))) return v;
    return dst.Realize(src.ToRgb(v));
  }
};

}  // namespace

COLORREF GetPixel(HDC hdc, int x, int y) {
  auto dc = LookupDc(hdc);
  if (!dc) return CLR_INVALID;
  PixelView view = dc->Target();
  POINT p = dc->ToTarget(x, y);
  if (!view.Valid() || !dc->EffectiveClip().Contains(p.x, p.y)) return CLR_INVALID;
  return PixelToColor(view.ToRgb(view.Get(p.x, p.y)) & 0xFFFFFF);
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  auto dc = LookupDc(hdc);
  if (!dc) return static_cast<COLORREF>(-1);
  PixelView view = dc->Target();
  POINT p = dc->ToTarget(x, y);
  if (!view.Valid() || !dc->EffectiveClip().Contains(p.x, p.y)) return static_cast<COLORREF>(-1);
  std::uint32_t value = view.Realize(ColorToPixel(color));
  std::uint8_t rop = Rop2ToRop3(dc->state.rop2);
  std::uint32_t d = view.Get(p.x, p.y);
  view.Put(p.x, p.y, Narrow(Rop3(rop, Wide(value, view.bpp), 0, Wide(d, view.bpp)), view.bpp));
  return PixelToColor(view.ToRgb(view.Get(p.x, p.y)) & 0xFFFFFF);
}

BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color) {
  return SetPixel(hdc, x, y, color) != static_cast<COLORREF>(-1) ? TRUE : FALSE;
}

namespace {

BOOL PatternBlt(DcObject& dc, const RECT& target, DWORD rop) {
  PixelView view = dc.Target();
  if (!view.Valid()) return TRUE;
  std::uint8_t code = static_cast<std::uint8_t>(rop >> 16);
  Paint paint = dc.BrushPaint();
  if (paint.none && RopUsesPattern(code)) return TRUE;  // the null brush draws nothing
  if (paint.none) paint = Paint{};
  FillRectangle(view, dc.EffectiveClip(), target, paint, code);
  return TRUE;
}

}  // namespace

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
  auto dc = LookupDc(hdc);
  if (!dc) return FALSE;
  std::uint8_t code = static_cast<std::uint8_t>(rop >> 16);
  if (RopUsesSource(code)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const RECT logical{x, y, x + width, y + height};
  if (!dc->state.WorldKeepsAxes()) {
    // Turned by the world transform: the polygon of the turned corners.
    PixelView view = dc->Target();
    Paint paint = dc->BrushPaint();
    if (!view.Valid() || (paint.none && RopUsesPattern(code))) return TRUE;
    if (paint.none) paint = Paint{};
    FillRegion(view, dc->EffectiveClip(), dc->TargetCoverage(logical), paint, code);
    return TRUE;
  }
  return PatternBlt(*dc, dc->ToTargetRect(logical), rop);
}

static BOOL UnhookedBitBlt(HDC hdc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                           DWORD rop) {
  std::uint8_t code = static_cast<std::uint8_t>(rop >> 16);
  auto [dc, src] = LookupDcPair(hdc, RopUsesSource(code) ? source : nullptr);
  if (!dc) return FALSE;
  if (!RopUsesSource(code)) return PatBlt(hdc, x, y, width, height, rop);
  if (!src) return FALSE;
  // A source that turns or shears has no rectangle to copy from.
  if (!src->state.WorldKeepsAxes()) return FALSE;
  PixelView dst = dc->Target();
  PixelView sv = src->Target();
  if (!dst.Valid() || !sv.Valid()) return TRUE;
  RECT target = dc->ToTargetRect(RECT{x, y, x + width, y + height});
  RECT from = src->ToTargetRect(RECT{sourceX, sourceY, sourceX + width, sourceY + height});
  // Where the two sides map the rectangle differently (a world transform or
  // mapping mode on one of them), the copy is stretched or turned to fit.
  // So is a copy that a mirrored side turns round.
  const bool turnsRound = (dc->MirrorsBitmaps() && !(rop & NOMIRRORBITMAP)) != src->MirrorsBitmaps();
  if (!dc->state.WorldKeepsAxes() || turnsRound || target.right - target.left != from.right - from.left ||
      target.bottom - target.top != from.bottom - from.top)
    return StretchBlt(hdc, x, y, width, height, source, sourceX, sourceY, width, height, rop);
  // Keep only the part whose source lies inside the source's pixels.
  int dx = target.left - from.left, dy = target.top - from.top;
  RECT srcBounds{0, 0, sv.width, sv.height}, srcPart;
  if (!IntersectRects(srcPart, from, srcBounds)) return TRUE;
  RECT part{srcPart.left + dx, srcPart.top + dy, srcPart.right + dx, srcPart.bottom + dy};
  Region clip = Region::Combine(dc->EffectiveClip(), Region(part), RGN_AND);
  if (clip.Empty()) return TRUE;

  // Copy the source first when both sides share pixels, so overlapping moves work.
  std::vector<std::uint8_t> copy;
  PixelView s = sv;
  if (sv.row0 == dst.row0) {
    std::size_t rowBytes = static_cast<std::size_t>((sv.width * sv.bpp + 31) / 32) * 4;
    copy.resize(rowBytes * static_cast<std::size_t>(sv.height));
    for (int row = 0; row < sv.height; ++row) std::copy_n(sv.Row(row), rowBytes, copy.data() + rowBytes * row);
    s.row0 = copy.data();
    s.pitch = static_cast<std::ptrdiff_t>(rowBytes);
  }
  SourceMapper map(s, dst, *src, *dc, IsMonoDdb(*src));
  Paint paint = RopUsesPattern(code) ? dc->BrushPaint() : Paint{};
  bool fast = code == 0xCC && s.bpp == 32 && dst.bpp == 32;
  for (const RECT& r : clip.Rects()) {
    for (int row = r.top; row < r.bottom; ++row) {
      if (fast) {
        std::copy_n(reinterpret_cast<const std::uint32_t*>(s.Row(row - dy)) + (r.left - dx), r.right - r.left,
                    reinterpret_cast<std::uint32_t*>(dst.Row(row)) + r.left);
        continue;
      }
      for (int col = r.left; col < r.right; ++col) {
        std::uint32_t sp = Wide(map(col - dx, row - dy), dst.bpp);
        std::uint32_t pp = paint.none ? 0 : Wide(dst.Realize(paint.At(col, row)), dst.bpp);
        std::uint32_t dp = Wide(dst.Get(col, row), dst.bpp);
        dst.Put(col, row, Narrow(Rop3(code, pp, sp, dp), dst.bpp));
      }
    }
  }
  return TRUE;
}

QMV_API_HOOK_SLOT(g_bitBltSlot, BitBlt, UnhookedBitBlt);

BOOL BitBlt(HDC hdc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
  return g_bitBltSlot(hdc, x, y, width, height, source, sourceX, sourceY, rop);
}

namespace {

BOOL FillRegionWith(HDC hdc, HRGN handle, const BrushObject* brush, bool useRop2, std::uint8_t rop) {
  auto dc = LookupDc(hdc);
  auto region = LookupRegion(handle);
  if (!dc || !region) return FALSE;
  PixelView view = dc->Target();
  if (!view.Valid()) return TRUE;
  Paint paint = brush ? dc->BrushPaint(*brush) : Paint{};
  if (useRop2) {
    paint = dc->BrushPaint();
    rop = Rop2ToRop3(dc->state.rop2);
  }
  FillRegion(view, dc->EffectiveClip(), dc->TargetRegion(region->region), paint, rop);
  return TRUE;
}

}  // namespace

BOOL FillRgn(HDC hdc, HRGN region, HBRUSH brushHandle) {
  auto brush = LookupAs<BrushObject>(brushHandle);
  return brush ? FillRegionWith(hdc, region, brush.get(), false, 0xF0) : FALSE;
}

BOOL PaintRgn(HDC hdc, HRGN region) { return FillRegionWith(hdc, region, nullptr, true, 0); }

BOOL InvertRgn(HDC hdc, HRGN region) { return FillRegionWith(hdc, region, nullptr, false, 0x55); }
