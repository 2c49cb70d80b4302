// Window regions, layered windows, printing a window and capturing its
// pixels.
#include <algorithm>
#include <cstring>

#include "platform/user/UserInternal.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/WindowSurface.h"

namespace qmv::platform::user {
namespace {

// Copies a rectangle of a surface into a new surface.
std::shared_ptr<gdi::Surface> Crop(const gdi::Surface& from, RECT r) {
  // The request is clipped to the surface, so the result may be smaller than asked for, and is
  // null when nothing overlaps.
  RECT bounds{0, 0, from.Width(), from.Height()};
  if (!IntersectRect(&r, &r, &bounds)) return nullptr;
  auto out = gdi::Surface::Create(r.right - r.left, r.bottom - r.top);
  if (!out) return nullptr;
  for (int y = r.top; y < r.bottom; ++y) {
    // Copied row by row, four bytes to a pixel.
    std::memcpy(out->Row(y - r.top), from.Row(y) + r.left, static_cast<size_t>(r.right - r.left) * 4);
  }
  return out;
}

}  // namespace

// Pixels are kept on the root window's surface, so a child is captured by cutting its rectangle
// out of that surface. The result is a copy that later painting does not change.
std::shared_ptr<gdi::Surface> CaptureWindow(HWND hwnd, bool clientOnly) {
  // Pending painting is done first, before the lock is taken, because it runs the window's own
  // handler.
  if (IsWindowVisible(hwnd)) UpdateWindow(hwnd);
  Guard guard(UserLock());
  Window* w = FindWindowLocked(hwnd);
  if (!w || IsRootLocked(w)) return nullptr;
  Window* top = RootOf(w);
  auto surface = WindowSurfaceLocked(top);
  if (!surface) return nullptr;
  RECT topRect = WindowRectScreenLocked(top);
  RECT area = clientOnly ? ClientRectScreenLocked(w) : WindowRectScreenLocked(w);
  // Screen coordinates become surface coordinates: a child at 130,90 in a root window at 100,50
  // starts at 30,40.
  OffsetRect(&area, -topRect.left, -topRect.top);
  // Not while another thread draws through one of the window's DCs.
  auto held = HoldWindowDCsLocked(top);
  return Crop(*surface, area);
}

bool SaveWindowPng(HWND hwnd, const std::string& path, bool clientOnly) {
  auto pixels = CaptureWindow(hwnd, clientOnly);
  return pixels && gdi::SaveSurfacePng(*pixels, path);
}

}  // namespace qmv::platform::user

using namespace qmv::platform::user;
namespace gdi = qmv::platform::gdi;

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
  {
    Guard guard(UserLock());
    Window* w = GetWindowLocked(hwnd);
    if (!w) return 0;
    // The window owns the region from here on.
    if (w->windowRegion && w->windowRegion != region) DeleteObject(w->windowRegion);
    w->windowRegion = region;
    RefreshWindowDCsLocked(w);
  }
  if (redraw && IsWindowVisible(hwnd))
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  return 1;
}

// The caller gets a copy in its own region, as the window keeps ownership of the original.
int GetWindowRgn(HWND hwnd, HRGN region) {
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w || !w->windowRegion || !region) return 0;  // ERROR
  return CombineRgn(region, w->windowRegion, nullptr, RGN_COPY);
}

int GetWindowRgnBox(HWND hwnd, LPRECT rect) {
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w || !w->windowRegion || !rect) return 0;
  return GetRgnBox(w->windowRegion, rect);
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) return FALSE;
  if (!(w->exStyle & WS_EX_LAYERED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // From here on UpdateLayeredWindow refuses this window: the two ways of composing a layered
  // window exclude each other.
  w->layered.attributesSet = true;
  w->layered.key = key;
  w->layered.alpha = alpha;
  w->layered.flags = flags;
  return TRUE;
}

// Fails until SetLayeredWindowAttributes has been called. Each output pointer may be null.
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) return FALSE;
  if (!(w->exStyle & WS_EX_LAYERED) || !w->layered.attributesSet) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (key) *key = w->layered.key;
  if (alpha) *alpha = w->layered.alpha;
  if (flags) *flags = w->layered.flags;
  return TRUE;
}

BOOL UpdateLayeredWindow(HWND hwnd, HDC, POINT* position, SIZE* size, HDC source, POINT* sourcePoint, COLORREF key,
                         BLENDFUNCTION* blend, DWORD flags) {
  {
    Guard guard(UserLock());
    Window* w = GetWindowLocked(hwnd);
    if (!w) return FALSE;
    // A window given attributes is composed from its own painting instead.
    if (!(w->exStyle & WS_EX_LAYERED) || w->layered.attributesSet) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  if (position || size) {
    RECT r;
    GetWindowRect(hwnd, &r);
    // Whichever of position and size is missing is filled in from the present rectangle.
    int x = position ? position->x : r.left, y = position ? position->y : r.top;
    int cx = size ? size->cx : r.right - r.left, cy = size ? size->cy : r.bottom - r.top;
    SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  // SetWindowPos has run handlers in the meantime, so the window is looked up again.
  Guard guard(UserLock());
  Window* w = FindWindowLocked(hwnd);
  if (!w) return FALSE;
  w->layered.key = key;
  // Without a blend the window counts as fully opaque.
  w->layered.alpha = blend ? blend->SourceConstantAlpha : 255;
  w->layered.flags = flags;
  // Without a source only the position, size and blending values change; the pixels stay.
  if (!source) return TRUE;
  auto from = gdi::GetDCSurface(source);
  // Fetched after the resize above, so that its size is the new one.
  auto to = WindowSurfaceLocked(w);
  if (!from || !to) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The pixels are taken as they are, alpha included: the display composes them.
  POINT at = sourcePoint ? *sourcePoint : POINT{0, 0};
  // Limited by what the source has left: a target 100 wide and a source 80 wide read from x 30
  // copy 50 pixels a row. An offset past the source's edge copies none.
  int width = std::min(to->Width(), from->Width() - at.x), height = std::min(to->Height(), from->Height() - at.y);
  for (int y = 0; y < height; ++y) {
    if (at.y + y < 0) continue;
    std::memcpy(to->Row(y), from->Row(at.y + y) + at.x, static_cast<size_t>(std::max(0, width)) * 4);
  }
  NoteWindowPixelsChanged();
  return TRUE;
}

// A visible window is copied from its surface, a hidden one is asked to draw itself. Both start at
// the target's origin, unscaled.
BOOL PrintWindow(HWND hwnd, HDC target, UINT flags) {
  constexpr UINT kClientOnly = 0x00000001;
  if (!IsWindow(hwnd) || !target) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!IsWindowVisible(hwnd)) {
    // Nothing on the surface yet: the window draws itself into the DC.
    LPARAM what = PRF_CLIENT | PRF_ERASEBKGND | PRF_CHILDREN | ((flags & kClientOnly) ? 0 : PRF_NONCLIENT);
    SendMessageW(hwnd, WM_PRINT, reinterpret_cast<WPARAM>(target), what);
    return TRUE;
  }
  auto pixels = CaptureWindow(hwnd, (flags & kClientOnly) != 0);
  if (!pixels) return FALSE;
  // The DC draws from the captured copy, so the lock is not needed during the blit.
  HDC from = gdi::CreateSurfaceDC(pixels, POINT{0, 0}, nullptr);
  BOOL ok = BitBlt(target, 0, 0, pixels->Width(), pixels->Height(), from, 0, 0, SRCCOPY);
  DeleteDC(from);
  return ok;
}
