// Region objects and the clipping calls of a DC.
#include <algorithm>
#include <cstring>

#include "platform/gdi/Objects.h"

namespace qmv::platform::gdi {

// The returned shared_ptr keeps the object alive for as long as the caller holds it.
std::shared_ptr<RegionObject> LookupRegion(HRGN region) { return LookupAs<RegionObject>(region); }

// Takes the region by value so that callers can hand over a temporary without copying its
// rectangles.
HRGN NewRegion(Region region) {
  auto object = std::make_shared<RegionObject>();
  object->region = std::move(region);
  return static_cast<HRGN>(InsertObject(object));
}

}  // namespace qmv::platform::gdi

using namespace qmv::platform::gdi;

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  return NewRegion(Region(RECT{left, top, right, bottom}));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

// Replaces the contents of the existing object, so the handle stays the same.
BOOL SetRectRgn(HRGN handle, int left, int top, int right, int bottom) {
  auto region = LookupRegion(handle);
  if (!region) return FALSE;
  region->region = Region(RECT{left, top, right, bottom});
  return TRUE;
}

// The destination may also be one of the sources: Combine builds a separate result from both
// inputs before it is assigned. source2 is looked up only when the mode needs it, so RGN_COPY
// works with a null second source.
int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode) {
  auto dest = LookupRegion(destination);
  auto a = LookupRegion(source1);
  if (!dest || !a || mode < RGN_MIN || mode > RGN_MAX) {
    // The error code is set here only when the mode is at fault; a failed lookup leaves the last
    // error as it stands.
    if (dest && a) SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR;
  }
  if (mode == RGN_COPY) {
    dest->region = a->region;
  } else {
    auto b = LookupRegion(source2);
    if (!b) return ERROR;
    dest->region = Region::Combine(a->region, b->region, mode);
  }
  return dest->region.Complexity();
}

int OffsetRgn(HRGN handle, int dx, int dy) {
  auto region = LookupRegion(handle);
  if (!region) return ERROR;
  region->region.Offset(dx, dy);
  return region->region.Complexity();
}

BOOL PtInRegion(HRGN handle, int x, int y) {
  auto region = LookupRegion(handle);
  return region && region->region.Contains(x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN handle, const RECT* rect) {
  auto region = LookupRegion(handle);
  if (!region || !rect) return FALSE;
  // Accepts a rectangle with swapped edges: {30, 0, 10, 5} is tested as {10, 0, 30, 5}.
  RECT r{std::min(rect->left, rect->right), std::min(rect->top, rect->bottom), std::max(rect->left, rect->right),
         std::max(rect->top, rect->bottom)};
  return region->region.Intersects(r) ? TRUE : FALSE;
}

BOOL EqualRgn(HRGN region1, HRGN region2) {
  auto a = LookupRegion(region1);
  auto b = LookupRegion(region2);
  if (!a || !b) return ERROR;
  return a->region == b->region ? TRUE : FALSE;
}

int GetRgnBox(HRGN handle, LPRECT rect) {
  auto region = LookupRegion(handle);
  if (!region || !rect) return ERROR;
  *rect = region->region.Bounds();
  return region->region.Complexity();
}

// Meant to be called twice: with null data it returns the bytes needed, then it fills a buffer of
// at least that size. Two rectangles need a 32-byte header plus 2 * 16, so 64 bytes. On success it
// returns the caller's size, which may be larger than what was written.
DWORD GetRegionData(HRGN handle, DWORD size, LPRGNDATA data) {
  auto region = LookupRegion(handle);
  if (!region) return 0;
  const auto& rects = region->region.Rects();
  DWORD needed = static_cast<DWORD>(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  if (!data) return needed;
  if (size < needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  data->rdh.dwSize = sizeof(RGNDATAHEADER);
  data->rdh.iType = RDH_RECTANGLES;
  data->rdh.nCount = static_cast<DWORD>(rects.size());
  data->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
  data->rdh.rcBound = region->region.Bounds();
  // An empty vector may give a null data(), which memcpy must not receive even for zero bytes.
  if (!rects.empty()) std::memcpy(data->Buffer, rects.data(), rects.size() * sizeof(RECT));
  return size;
}

HRGN ExtCreateRegion(const void* transform, DWORD size, const RGNDATA* data) {
  if (transform) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  // The count is widened to 64 bits before multiplying, so a huge nCount cannot wrap round:
  // 0x10000000 rectangles of 16 bytes would come to 0 in 32 bits and pass the size test.
  if (!data || size < sizeof(RGNDATAHEADER) || data->rdh.dwSize < sizeof(RGNDATAHEADER) ||
      data->rdh.iType != RDH_RECTANGLES ||
      size < data->rdh.dwSize + static_cast<std::uint64_t>(data->rdh.nCount) * sizeof(RECT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The rectangles may come in any order and overlap: add them up.
  Region out;
  // The rectangles start where the header says it ends, so a header longer than RGNDATAHEADER is
  // stepped over.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data) + data->rdh.dwSize;
  for (DWORD i = 0; i < data->rdh.nCount; ++i) {
    RECT r;
    // Copied out rather than read in place, since dwSize may leave the rectangles unaligned.
    std::memcpy(&r, bytes + i * sizeof(RECT), sizeof r);
    // Empty and inverted rectangles are skipped, not normalised.
    if (r.left < r.right && r.top < r.bottom) out = Region::Combine(out, Region(r), RGN_OR);
  }
  return NewRegion(std::move(out));
}

// ---- Clipping ----

namespace {

// The DC's whole device area in device coordinates.
RECT DeviceArea(DcObject& dc) {
  PixelView view = dc.Target();
  if (dc.kind == DcObject::Kind::Surface) {
    // An explicit device size wins. Otherwise the area is what remains of the view past the
    // origin: a view 800 wide with origin x 100 gives 700.
    if (dc.deviceSize.cx > 0 && dc.deviceSize.cy > 0) return RECT{0, 0, dc.deviceSize.cx, dc.deviceSize.cy};
    return RECT{0, 0, view.width - dc.origin.x, view.height - dc.origin.y};
  }
  if (dc.kind == DcObject::Kind::Information) {
    DisplayInfo display = GetDisplayInfo();
    return RECT{0, 0, display.width, display.height};
  }
  return RECT{0, 0, view.width, view.height};
}

// A logical rectangle in device coordinates (relative to the DC origin).
RECT DeviceRect(DcObject& dc, int left, int top, int right, int bottom) {
  // ToTargetRect includes the DC origin, which is taken off again because state.clip is kept
  // relative to that origin.
  RECT r = dc.ToTargetRect(RECT{left, top, right, bottom});
  r.left -= dc.origin.x;
  r.right -= dc.origin.x;
  r.top -= dc.origin.y;
  r.bottom -= dc.origin.y;
  return r;
}

// Measures the effective clip, the one drawing uses, rather than the region stored in state.clip.
int ClipComplexity(DcObject& dc) { return dc.EffectiveClip().Complexity(); }

// Expects the region in device coordinates. No stored clip means unrestricted, which cannot be
// combined with anything, so the other modes start from the whole device area: excluding a
// rectangle from a fresh DC leaves the device area less that rectangle. InvalidateClip must come
// after the change and before the effective clip is read for the result.
int CombineClip(DcObject& dc, const Region& region, int mode) {
  if (mode == RGN_COPY) {
    dc.state.clip = region;
  } else {
    Region current = dc.state.clip ? *dc.state.clip : Region(DeviceArea(dc));
    dc.state.clip = Region::Combine(current, region, mode);
  }
  dc.InvalidateClip();
  return ClipComplexity(dc);
}

}  // namespace

int ExtSelectClipRgn(HDC hdc, HRGN handle, int mode) {
  auto dc = LookupDc(hdc);
  if (!dc) return ERROR;
  if (mode < RGN_MIN || mode > RGN_MAX) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR;
  }
  // A null handle removes the stored clip, which makes sense for RGN_COPY only; the other modes
  // need a region to work with.
  if (!handle) {
    if (mode != RGN_COPY) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return ERROR;
    }
    dc->state.clip.reset();
    dc->InvalidateClip();
    return ClipComplexity(*dc);
  }
  auto region = LookupRegion(handle);
  if (!region) return ERROR;
  return CombineClip(*dc, region->region, mode);
}

int SelectClipRgn(HDC hdc, HRGN region) { return ExtSelectClipRgn(hdc, region, RGN_COPY); }

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  auto dc = LookupDc(hdc);
  if (!dc) return ERROR;
  return CombineClip(*dc, Region(DeviceRect(*dc, left, top, right, bottom)), RGN_DIFF);
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  auto dc = LookupDc(hdc);
  if (!dc) return ERROR;
  return CombineClip(*dc, Region(DeviceRect(*dc, left, top, right, bottom)), RGN_AND);
}

int OffsetClipRgn(HDC hdc, int dx, int dy) {
  auto dc = LookupDc(hdc);
  if (!dc) return ERROR;
  if (dc->state.clip) {
    // Transforming both the zero point and the offset and subtracting cancels any translation. If
    // x maps to 2x + 7, an offset of 5 gives 17 - 7 = 10 device pixels.
    POINT a = dc->ToDeviceMirrored(0, 0, false), b = dc->ToDeviceMirrored(dx, dy, false);
    dc->state.clip->Offset(b.x - a.x, b.y - a.y);
    dc->InvalidateClip();
  }
  return ClipComplexity(*dc);
}

int GetClipBox(HDC hdc, LPRECT rect) {
  auto dc = LookupDc(hdc);
  if (!dc || !rect) return ERROR;
  const Region& clip = dc->EffectiveClip();
  RECT box = clip.Bounds();
  if (clip.Empty()) {
    *rect = RECT{};
    return NULLREGION;
  }
  // Back to logical coordinates; a mirrored DC swaps the edges.
  POINT a = dc->DeviceToLogical(box.left - dc->origin.x, box.top - dc->origin.y);
  POINT b = dc->DeviceToLogical(box.right - dc->origin.x, box.bottom - dc->origin.y);
  // Mirroring turns the last column into the first, so the exclusive right edge needs a shift by
  // one. If column x mirrors to 99 - x, the box [10, 20) gives 19 -> 80 and 9 -> 90, thus [80,
  // 90); the unshifted edges would give [79, 89).
  if (dc->state.layout & LAYOUT_RTL) {
    a = dc->DeviceToLogical(box.right - 1 - dc->origin.x, box.top - dc->origin.y);
    b = dc->DeviceToLogical(box.left - 1 - dc->origin.x, box.bottom - dc->origin.y);
  }
  *rect = RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  return clip.Complexity();
}

// Returns -1 for a bad handle, 0 when no clip is stored (the caller's region is then left alone)
// and 1 after filling it. What it hands out is the stored clip, not the effective one.
int GetClipRgn(HDC hdc, HRGN handle) {
  auto dc = LookupDc(hdc);
  auto region = LookupRegion(handle);
  if (!dc || !region) return -1;
  if (!dc->state.clip) return 0;
  region->region = *dc->state.clip;
  return 1;
}

BOOL PtVisible(HDC hdc, int x, int y) {
  auto dc = LookupDc(hdc);
  if (!dc) return -1;
  // The effective clip is in target coordinates, so the point is taken there first.
  POINT p = dc->ToTarget(x, y);
  return dc->EffectiveClip().Contains(p.x, p.y) ? TRUE : FALSE;
}

BOOL RectVisible(HDC hdc, const RECT* rect) {
  auto dc = LookupDc(hdc);
  if (!dc || !rect) return FALSE;
  return dc->EffectiveClip().Intersects(dc->ToTargetRect(*rect)) ? TRUE : FALSE;
}
