// Window surfaces and window device contexts. Each top-level window has a
// surface the size of its window rectangle; its children draw into it at
// their place. A window DC is a GDI surface DC whose visible region is the
// window (or its client area) clipped by its ancestors, by the siblings above
// it when it has WS_CLIPSIBLINGS, by its children when it has
// WS_CLIPCHILDREN, and by the window region; BeginPaint adds the update
// region. DCs handed out are followed, so that a window that moves, resizes
// or is uncovered gets its DCs' origins and regions updated.
#include "platform/user/WindowSurface.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "platform/user/UserInternal.h"

namespace qmv::platform::user {
namespace {

struct DcInfo {
  HWND hwnd = nullptr;
  bool window = false;  // the whole window, not the client area
  bool own = false;     // CS_OWNDC: kept for the window's life
  bool clipChildren = false;
  bool clipSiblings = false;
  HRGN extra = nullptr;  // DCX_INTERSECTRGN / DCX_EXCLUDERGN region (owned copy)
  bool exclude = false;
  std::vector<RECT> paint;  // BeginPaint's update area, client coordinates
  bool painting = false;
};

std::map<HDC, DcInfo>& Dcs() {
  static auto* dcs = new std::map<HDC, DcInfo>;
  return *dcs;
}

// The offset from screen coordinates to a top-level window's surface.
POINT SurfaceOffsetLocked(Window* top) {
  RECT r = WindowRectScreenLocked(top);
  return POINT{-r.left, -r.top};
}

HRGN RectRegion(RECT r) { return CreateRectRgn(r.left, r.top, r.right, r.bottom); }

void Combine(HRGN target, HRGN other, int mode) {
  CombineRgn(target, target, other, mode);
  DeleteObject(other);
}

// The visible region of a DC in surface coordinates (lock held).
HRGN VisibleRegionLocked(Window* w, const DcInfo& info) {
  Window* top = RootOf(w);
  POINT off = SurfaceOffsetLocked(top);
  auto toSurface = [&](RECT r) {
    OffsetRect(&r, off.x, off.y);
    return r;
  };
  HRGN visible = RectRegion(toSurface(info.window ? WindowRectScreenLocked(w) : ClientRectScreenLocked(w)));
  if (!IsVisibleLocked(w)) {
    SetRectRgn(visible, 0, 0, 0, 0);
    return visible;
  }
  // Ancestors show their children only inside their client areas.
  for (Window* p = w->parent; p && !IsRootLocked(p); p = p->parent) {
    Combine(visible, RectRegion(toSurface(ClientRectScreenLocked(p))), RGN_AND);
  }
  if (w != top && info.clipSiblings && w->parent) {
    for (Window* s : w->parent->children) {
      if (s == w) break;  // only the siblings above
      if ((s->style & WS_VISIBLE) && s->Alive())
        Combine(visible, RectRegion(toSurface(WindowRectScreenLocked(s))), RGN_DIFF);
    }
  }
  if (info.clipChildren) {
    // Only what the children show is cut out: a child reaching past the
    // client area (a list's header wider than the list) is not seen there,
    // so a window DC still paints the frame under it.
    const RECT client = ClientRectScreenLocked(w);
    for (Window* c : w->children) {
      if (!(c->style & WS_VISIBLE) || !c->Alive()) continue;
      const RECT child = WindowRectScreenLocked(c);
      RECT shown;
      if (IntersectRect(&shown, &client, &child))
        Combine(visible, RectRegion(toSurface(shown)), RGN_DIFF);
    }
  }
  if (top->windowRegion) {
    HRGN shape = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(shape, top->windowRegion, nullptr, RGN_COPY);
    CombineRgn(visible, visible, shape, RGN_AND);
    DeleteObject(shape);
  }
  POINT origin = info.window ? POINT{WindowRectScreenLocked(w).left + off.x, WindowRectScreenLocked(w).top + off.y}
                             : POINT{ClientRectScreenLocked(w).left + off.x, ClientRectScreenLocked(w).top + off.y};
  if (!info.paint.empty() || info.painting) {
    HRGN area = CreateRectRgn(0, 0, 0, 0);
    for (RECT r : info.paint) {
      if (!info.window) r = UnmirroredClientRectLocked(w, r);
      OffsetRect(&r, origin.x, origin.y);
      Combine(area, RectRegion(r), RGN_OR);
    }
    Combine(visible, area, RGN_AND);
  }
  if (info.extra) {
    HRGN extra = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(extra, info.extra, nullptr, RGN_COPY);
    OffsetRgn(extra, origin.x, origin.y);
    Combine(visible, extra, info.exclude ? RGN_DIFF : RGN_AND);
  }
  return visible;
}

// The DCs of a top-level window and of the windows inside it (lock held).
std::vector<HDC> WindowDcsLocked(Window* top) {
  std::vector<HDC> dcs;
  for (auto& [hdc, info] : Dcs()) {
    Window* w = FindWindowLocked(info.hwnd);
    if (w && RootOf(w) == top) dcs.push_back(hdc);
  }
  return dcs;
}

// The surface of a top-level window at its current size (lock held).
std::shared_ptr<gdi::Surface> SurfaceLocked(Window* top) {
  RECT r = top->window;
  int width = std::max<int>(1, r.right - r.left), height = std::max<int>(1, r.bottom - r.top);
  auto& surface = top->surface;
  if (surface && surface->Width() == width && surface->Height() == height) return surface;
  auto fresh = gdi::Surface::Create(width, height);
  if (!fresh) return surface;
  // The window's DCs may be drawing on another thread: they wait while the
  // pixels are copied and move onto the new surface together, so that none
  // draws on the old one once it is let go.
  const std::vector<HDC> dcs = WindowDcsLocked(top);
  auto held = gdi::HoldDCs(dcs);
  if (surface) {
    // What was drawn stays where it was; the new parts are painted anew.
    int w = std::min(width, surface->Width()), h = std::min(height, surface->Height());
    for (int y = 0; y < h; ++y) std::memcpy(fresh->Row(y), surface->Row(y), static_cast<size_t>(w) * 4);
  }
  surface = fresh;
  for (HDC hdc : dcs) gdi::SetSurfaceDCSurface(hdc, surface);
  return surface;
}

void ApplyLocked(HDC hdc, DcInfo& info) {
  Window* w = FindWindowLocked(info.hwnd);
  if (!w) return;
  Window* top = RootOf(w);
  auto surface = SurfaceLocked(top);
  POINT off = SurfaceOffsetLocked(top);
  RECT area = info.window ? WindowRectScreenLocked(w) : ClientRectScreenLocked(w);
  gdi::SetSurfaceDCSurface(hdc, surface);
  gdi::SetSurfaceDCOrigin(hdc, POINT{area.left + off.x, area.top + off.y});
  gdi::SetSurfaceDCSize(hdc, SIZE{area.right - area.left, area.bottom - area.top});
  HRGN visible = VisibleRegionLocked(w, info);
  gdi::SetSurfaceDCVisibleRegion(hdc, visible);
  DeleteObject(visible);
}

HDC MakeDcLocked(Window* w, DcInfo info) {
  Window* top = RootOf(w);
  auto surface = SurfaceLocked(top);
  HDC hdc = gdi::CreateSurfaceDC(surface, POINT{0, 0}, nullptr);
  if (!hdc) return nullptr;
  gdi::SetSurfaceDCWindow(hdc, w->hwnd);
  auto& stored = Dcs()[hdc] = std::move(info);
  ApplyLocked(hdc, stored);
  // A mirrored window's client area draws mirrored. Its frame keeps the
  // unmirrored look, where the frame's hit test finds its parts.
  if (MirroredLocked(w) && !stored.window) SetLayout(hdc, LAYOUT_RTL);
  return hdc;
}

}  // namespace

void RefreshWindowDCsLocked(Window* changed) {
  Window* top = RootOf(changed);
  for (auto& [hdc, info] : Dcs()) {
    Window* w = FindWindowLocked(info.hwnd);
    if (w && RootOf(w) == top) ApplyLocked(hdc, info);
  }
}

void ReleaseWindowDCsLocked(HWND hwnd) {
  auto& dcs = Dcs();
  for (auto it = dcs.begin(); it != dcs.end();) {
    if (it->second.hwnd == hwnd) {
      if (it->second.extra) DeleteObject(it->second.extra);
      DeleteDC(it->first);
      it = dcs.erase(it);
    } else {
      ++it;
    }
  }
}

std::shared_ptr<gdi::Surface> WindowSurfaceLocked(Window* w) { return SurfaceLocked(RootOf(w)); }

std::shared_ptr<void> HoldWindowDCsLocked(Window* w) { return gdi::HoldDCs(WindowDcsLocked(RootOf(w))); }

HDC GetPaintDC(HWND hwnd, const std::vector<RECT>& area) {
  Guard guard(UserLock());
  Window* w = FindWindowLocked(hwnd);
  if (!w || IsRootLocked(w)) return nullptr;
  DcInfo info;
  info.hwnd = hwnd;
  info.clipChildren = (w->style & WS_CLIPCHILDREN) != 0;
  info.clipSiblings = (w->style & WS_CLIPSIBLINGS) != 0;
  info.paint = area;
  info.painting = true;
  return MakeDcLocked(w, std::move(info));
}

bool FillWithBrush(HDC hdc, const RECT& rect, HBRUSH brush) { return hdc && FillRect(hdc, &rect, brush) != 0; }

std::vector<RECT> RegionRects(HRGN region) {
  std::vector<RECT> rects;
  DWORD size = GetRegionData(region, 0, nullptr);
  if (!size) return rects;
  std::vector<BYTE> buffer(size);
  auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
  if (!GetRegionData(region, size, data)) return rects;
  const RECT* r = reinterpret_cast<const RECT*>(data->Buffer);
  rects.assign(r, r + data->rdh.nCount);
  return rects;
}

int SetRegionRects(HRGN region, const std::vector<RECT>& rects) {
  if (!SetRectRgn(region, 0, 0, 0, 0)) return 0;
  for (const RECT& r : rects) Combine(region, RectRegion(r), RGN_OR);
  RECT box;
  return GetRgnBox(region, &box);
}

}  // namespace qmv::platform::user

using namespace qmv::platform::user;
namespace gdi = qmv::platform::gdi;

HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags) {
  if (!hwnd) {
    // The screen's size and DPI come from the monitors, which the desktop
    // reads when it is first made: before any window exists too.
    GetDesktopWindow();
    return gdi::CreateSurfaceDC(gdi::GetDisplaySurface(), POINT{0, 0}, nullptr);
  }
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) return nullptr;
  if (IsRootLocked(w)) return gdi::CreateSurfaceDC(gdi::GetDisplaySurface(), POINT{0, 0}, nullptr);
  const bool window = (flags & DCX_WINDOW) != 0;
  const bool ownDc = !window && (w->cls->style & CS_OWNDC) && !(flags & DCX_CACHE);
  if (ownDc) {
    for (auto& [hdc, info] : Dcs()) {
      if (info.hwnd == hwnd && info.own) return hdc;
    }
  }
  DcInfo info;
  info.hwnd = hwnd;
  info.window = window;
  info.own = ownDc;
  if (flags & DCX_USESTYLE) {
    info.clipChildren = (w->style & WS_CLIPCHILDREN) != 0;
    info.clipSiblings = (w->style & WS_CLIPSIBLINGS) != 0;
  }
  if (flags & DCX_CLIPCHILDREN) info.clipChildren = true;
  if (flags & DCX_CLIPSIBLINGS) info.clipSiblings = true;
  if (clip && (flags & (DCX_INTERSECTRGN | DCX_EXCLUDERGN))) {
    info.extra = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(info.extra, clip, nullptr, RGN_COPY);
    info.exclude = (flags & DCX_EXCLUDERGN) != 0;
    // The region now belongs to the system, as Windows documents.
    DeleteObject(clip);
  }
  return MakeDcLocked(w, std::move(info));
}

HDC GetDC(HWND hwnd) { return GetDCEx(hwnd, nullptr, DCX_USESTYLE); }
HDC GetWindowDC(HWND hwnd) { return GetDCEx(hwnd, nullptr, DCX_WINDOW | DCX_USESTYLE); }

int ReleaseDC(HWND, HDC hdc) {
  NoteWindowPixelsChanged();  // what was drawn may be shown
  {
    Guard guard(UserLock());
    auto& dcs = Dcs();
    auto it = dcs.find(hdc);
    if (it == dcs.end()) {
      // A display DC from GetDC(NULL).
      if (hdc && gdi::GetSurfaceDCWindow(hdc) == nullptr && gdi::GetDCSurface(hdc) == gdi::GetDisplaySurface()) {
        DeleteDC(hdc);
        return 1;
      }
      return 0;
    }
    if (it->second.own) return 1;
    if (it->second.extra) DeleteObject(it->second.extra);
    dcs.erase(it);
  }
  DeleteDC(hdc);
  return 1;
}

HWND WindowFromDC(HDC hdc) { return gdi::GetSurfaceDCWindow(hdc); }
