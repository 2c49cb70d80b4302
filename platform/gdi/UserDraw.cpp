// Rectangle fills and frames, and the system colours with their brushes.
#include "platform/gdi/userdraw.h"

#include <array>
#include <mutex>

#include "platform/gdi/Objects.h"

using namespace qmv::platform::gdi;

namespace {

// Windows 10's default colours, as RGB(r, g, b).
constexpr std::array<COLORREF, 31> kSysColors = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
    RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
    RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(51, 153, 255),
    RGB(240, 240, 240)};

// A system-colour brush passed as COLOR_xxx + 1 becomes the real brush.
std::shared_ptr<BrushObject> ResolveBrush(HBRUSH brush) {
  // Handles and colour numbers share one parameter: values 1 to 31 are read as colour index plus
  // one, and anything else goes to the lookup unchanged. COLOR_WINDOW + 1 is 6, so it becomes
  // index 5, the white brush. Null is 0 and stays outside the range.
  auto value = reinterpret_cast<std::uintptr_t>(brush);
  if (value >= 1 && value <= kSysColors.size()) brush = GetSysColorBrush(static_cast<int>(value - 1));
  return LookupAs<BrushObject>(brush);
}

// The result is true on every path, even when the target has no valid pixels, so callers report
// failure only for a DC, brush or rectangle they could not get.
bool FillLogicalRect(DcObject& dc, const RECT& logical, const BrushObject& brush, std::uint8_t rop) {
  PixelView view = dc.Target();
  if (!view.Valid()) return true;
  // Under a world transform that does not keep the axes, a logical rectangle is no longer an
  // upright rectangle on the target, so it is filled as a coverage region instead.
  if (!dc.state.WorldKeepsAxes()) {
    FillRegion(view, dc.EffectiveClip(), dc.TargetCoverage(logical), dc.BrushPaint(brush), rop);
    return true;
  }
  FillRectangle(view, dc.EffectiveClip(), dc.ToTargetRect(logical), dc.BrushPaint(brush), rop);
  return true;
}

}  // namespace

// An index outside the table gives 0, which is also the value of the black entries such as index
// 7, so the result alone does not reveal a bad index.
DWORD GetSysColor(int index) {
  if (index < 0 || index >= static_cast<int>(kSysColors.size())) return 0;
  return kSysColors[static_cast<std::size_t>(index)];
}

HBRUSH GetSysColorBrush(int index) {
  static std::once_flag once;
  static std::array<HBRUSH, kSysColors.size()>* brushes = nullptr;
  // The first call, whatever its index, builds the brushes for the whole table; call_once makes
  // concurrent first callers wait until it is complete. The array is never freed, so later calls
  // keep returning the same handles.
  std::call_once(once, [] {
    brushes = new std::array<HBRUSH, kSysColors.size()>;
    for (std::size_t i = 0; i < kSysColors.size(); ++i) {
      auto brush = std::make_shared<BrushObject>();
      brush->log = LOGBRUSH{BS_SOLID, kSysColors[i], 0};
      brush->stock = true;
      (*brushes)[i] = static_cast<HBRUSH>(InsertObject(brush));
    }
  });
  if (index < 0 || index >= static_cast<int>(kSysColors.size())) return nullptr;
  return (*brushes)[static_cast<std::size_t>(index)];
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brushHandle) {
  auto dc = LookupDc(hdc);
  auto brush = ResolveBrush(brushHandle);
  if (!dc || !brush || !rect) return 0;
  return FillLogicalRect(*dc, *rect, *brush, 0xF0) ? 1 : 0;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brushHandle) {
  auto dc = LookupDc(hdc);
  auto brush = ResolveBrush(brushHandle);
  if (!dc || !brush || !rect) return 0;
  const RECT& r = *rect;
  if (r.right <= r.left || r.bottom <= r.top) return 1;
  // The frame is one logical unit thick. The top and bottom strips take the full width and the
  // sides fit between them, so corners are not painted twice: for 0,0,10,5 the sides run from y 1
  // to y 4.
  FillLogicalRect(*dc, RECT{r.left, r.top, r.right, r.top + 1}, *brush, 0xF0);
  FillLogicalRect(*dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, *brush, 0xF0);
  FillLogicalRect(*dc, RECT{r.left, r.top + 1, r.left + 1, r.bottom - 1}, *brush, 0xF0);
  FillLogicalRect(*dc, RECT{r.right - 1, r.top + 1, r.right, r.bottom - 1}, *brush, 0xF0);
  return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
  auto dc = LookupDc(hdc);
  if (!dc || !rect) return FALSE;
  PixelView view = dc->Target();
  if (!view.Valid()) return TRUE;
  // Raster operation 0x55 inverts the destination and ignores the pattern, so a default Paint is
  // enough.
  FillRectangle(view, dc->EffectiveClip(), dc->ToTargetRect(*rect), Paint{}, 0x55);
  return TRUE;
}

namespace {

// One bevel ring: the top and left sides in `light`, the bottom and right sides in
// `dark`, which win at the top-right and bottom-left corners.
void Bevel(HDC hdc, const RECT& r, UINT flags, int light, int dark) {
  // A negative colour means the side is not drawn. The strips go through FillRect, so they follow
  // the DC's mapping and clip.
  auto fill = [&](int left, int top, int right, int bottom, int color) {
    RECT part{left, top, right, bottom};
    if (color >= 0) FillRect(hdc, &part, GetSysColorBrush(color));
  };
  if (flags & BF_TOP) fill(r.left, r.top, r.right, r.top + 1, light);
  if (flags & BF_LEFT) fill(r.left, r.top, r.left + 1, r.bottom, light);
  if (flags & BF_BOTTOM) fill(r.left, r.bottom - 1, r.right, r.bottom, dark);
  if (flags & BF_RIGHT) fill(r.right - 1, r.top, r.right, r.bottom, dark);
}

}  // namespace

BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags) {
  if (!LookupDc(hdc) || !rect) return FALSE;
  if (flags & BF_DIAGONAL) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  RECT r = *rect;
  // If both outer bits are set, outer matches neither style below and, without BF_MONO or BF_FLAT,
  // its colours stay -1: no ring is drawn, yet the rectangle still shrinks. The inner bits behave
  // the same way.
  UINT outer = edge & BDR_OUTER, inner = edge & BDR_INNER;
  // Colours of the outer and inner rings (top-left, bottom-right).
  int outerLight = -1, outerDark = -1, innerLight = -1, innerDark = -1;
  if (flags & BF_MONO) {
    outerLight = outerDark = COLOR_WINDOWFRAME;
    innerLight = innerDark = COLOR_WINDOW;
  } else if (flags & BF_FLAT) {
    outerLight = outerDark = COLOR_BTNSHADOW;
    innerLight = innerDark = COLOR_BTNFACE;
  } else {
    // BF_SOFT changes only the top-left colours; the bottom-right ones stay. A raised outer ring
    // goes from 227 grey to white there, and a raised inner ring from white to 227 grey.
    bool soft = (flags & BF_SOFT) != 0;
    if (outer == BDR_RAISEDOUTER) {
      outerLight = soft ? COLOR_BTNHIGHLIGHT : COLOR_3DLIGHT;
      outerDark = COLOR_3DDKSHADOW;
    } else if (outer == BDR_SUNKENOUTER) {
      outerLight = soft ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW;
      outerDark = COLOR_BTNHIGHLIGHT;
    }
    if (inner == BDR_RAISEDINNER) {
      innerLight = soft ? COLOR_3DLIGHT : COLOR_BTNHIGHLIGHT;
      innerDark = COLOR_BTNSHADOW;
    } else if (inner == BDR_SUNKENINNER) {
      innerLight = soft ? COLOR_BTNSHADOW : COLOR_3DDKSHADOW;
      innerDark = COLOR_3DLIGHT;
    }
  }
  if (outer && outerLight >= 0) Bevel(hdc, r, flags, outerLight, outerDark);
  // Only the sides named in flags move inward. With all four sides and both rings, 0,0,20,10
  // becomes 1,1,19,9 and then 2,2,18,8.
  auto shrink = [&] {
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_RIGHT) --r.right;
    if (flags & BF_BOTTOM) --r.bottom;
  };
  if (outer) shrink();
  if (inner) {
    if (innerLight >= 0) Bevel(hdc, r, flags, innerLight, innerDark);
    shrink();
  }
  // This must follow the shrinking, or the fill would cover the rings.
  if (flags & BF_MIDDLE) {
    HBRUSH middle = GetSysColorBrush((flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE);
    FillRect(hdc, &r, middle);
  }
  // The caller's rectangle is written only here, and receives what is left inside the edges.
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
}

BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
  auto dc = LookupDc(hdc);
  if (!dc || !rect) return FALSE;
  PixelView view = dc->Target();
  if (!view.Valid()) return TRUE;
  // The border is built from the target rectangle, so it stays one target pixel wide at any scale,
  // unlike the frame from FrameRect.
  RECT r = dc->ToTargetRect(*rect);
  if (RectEmpty(r)) return TRUE;
  // A checkerboard anchored at the rectangle's corner, so the pattern does not
  // depend on where the rectangle lies.
  Paint dots;
  dots.solid = false;
  dots.originX = r.left;
  dots.originY = r.top;
  dots.mask = 0;
  for (int i = 0; i < 64; ++i) {
    dots.pattern[i] = 0xFFFFFF;
    // A bit is set where row plus column is even: bits 0 and 9 are set, bits 1 and 8 are not.
    if (((i / 8) + (i % 8)) % 2 == 0) dots.mask |= 1ull << i;
  }
  const Region& clip = dc->EffectiveClip();
  Region border = Region::Combine(Region(r), Region(RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}), RGN_DIFF);
  // The pattern is XORed with the destination, so a second call with the same rectangle and DC
  // state restores the pixels, provided nothing was drawn there in between.
  FillRegion(view, clip, border, dots, 0x5A);  // PATINVERT
  return TRUE;
}
