// Invalid regions and the paint cycle. Each window keeps the part of its
// client area that needs painting as a set of disjoint rectangles; the queue
// makes WM_PAINT for a visible window that has one, parents before children.
#include <algorithm>

#include "platform/user/UserInternal.h"
#include "platform/user/WindowSurface.h"

namespace qmv::platform::user {
namespace {

// Appends the parts of `r` outside `cut`.
void Cut(const RECT& r, const RECT& cut, std::vector<RECT>& out) {
  RECT overlap;
  if (!IntersectRect(&overlap, &r, &cut)) {
    out.push_back(r);
    return;
  }
  if (r.top < overlap.top) out.push_back(RECT{r.left, r.top, r.right, overlap.top});
  if (overlap.bottom < r.bottom) out.push_back(RECT{r.left, overlap.bottom, r.right, r.bottom});
  if (r.left < overlap.left) out.push_back(RECT{r.left, overlap.top, overlap.left, overlap.bottom});
  if (overlap.right < r.right) out.push_back(RECT{overlap.right, overlap.top, r.right, overlap.bottom});
}

RECT ClientBounds(const Window* w) {
  return RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
}

void AddLocked(Window* w, RECT r) {
  RECT bounds = ClientBounds(w);
  if (!IntersectRect(&r, &r, &bounds)) return;
  std::vector<RECT> pieces{r};
  for (const RECT& existing : w->update) {
    std::vector<RECT> next;
    for (const RECT& p : pieces) Cut(p, existing, next);
    pieces.swap(next);
  }
  w->update.insert(w->update.end(), pieces.begin(), pieces.end());
}

void SubtractLocked(Window* w, const RECT& r) {
  std::vector<RECT> next;
  for (const RECT& existing : w->update) Cut(existing, r, next);
  w->update.swap(next);
}

RECT BoundsOf(const std::vector<RECT>& rects) {
  RECT box{};
  for (const RECT& r : rects) UnionRect(&box, &box, &r);
  return box;
}

bool NeedsPaint(const Window* w) { return !w->update.empty() || w->internalPaint; }

void WakeOwner(Window* w) {
  if (w->queue && NeedsPaint(w)) WakeQueueLocked(*w->queue, QS_PAINT);
}

// Applies RedrawWindow's invalidation flags to a window and, as they say, to
// its children; `rect` is in the window's client coordinates (null: all).
void InvalidateTreeLocked(Window* w, const RECT* rect, UINT flags) {
  if (!w->Alive()) return;
  RECT area = rect ? *rect : ClientBounds(w);
  if (flags & RDW_INVALIDATE) {
    AddLocked(w, area);
    if (flags & RDW_ERASE) w->erasePending = true;
    if (flags & RDW_FRAME) w->frameInvalid = true;
  }
  if (flags & RDW_INTERNALPAINT) w->internalPaint = true;
  if (flags & RDW_VALIDATE) {
    SubtractLocked(w, area);
    if (w->update.empty()) w->erasePending = false;
    if (flags & RDW_NOFRAME) w->frameInvalid = false;
  }
  if (flags & RDW_NOINTERNALPAINT) w->internalPaint = false;
  WakeOwner(w);
  bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
  if (!children) return;
  for (Window* c : w->children) {
    if (!(c->style & WS_VISIBLE)) continue;
    // A parent that paints over a child's frame leaves the frame to be
    // painted again: the child's update region covers its whole window.
    RECT onWindow;
    if ((flags & RDW_INVALIDATE) && IntersectRect(&onWindow, &area, &c->window)) {
      RECT onClient;
      if (!IntersectRect(&onClient, &onWindow, &c->client) || !EqualRect(&onClient, &onWindow)) {
        c->frameInvalid = true;
        WakeOwner(c);
      }
    }
    RECT inChild = area;
    // Into the child's client coordinates, flipped where one of the two is
    // mirrored and the other not.
    OffsetRect(&inChild, -c->client.left, -c->client.top);
    RECT childBounds = ClientBounds(c);
    if (MirroredLocked(c) != MirroredLocked(w))
      inChild = RECT{childBounds.right - inChild.right, inChild.top, childBounds.right - inChild.left, inChild.bottom};
    if (!IntersectRect(&inChild, &inChild, &childBounds)) continue;
    InvalidateTreeLocked(c, &inChild, flags & ~static_cast<UINT>(RDW_FRAME));
  }
}

Window* FindPaintIn(Window* w, HWND filter, bool inFilter) {
  if (!w->Alive() || !(w->style & WS_VISIBLE)) return nullptr;
  bool here = inFilter || !filter || w->hwnd == filter;
  if (here && NeedsPaint(w) && !w->inPaint) return w;
  for (Window* c : w->children) {
    if (Window* found = FindPaintIn(c, filter, here)) return found;
  }
  return nullptr;
}

}  // namespace

HWND FindPaintWindowLocked(ThreadQueue& queue, HWND filter) {
  for (Window* top : TopLevelWindowsLocked()) {
    if (Window* found = FindPaintIn(top, filter, false)) {
      if (found->queue.get() == &queue) return found->hwnd;
    }
  }
  // Children of another thread's top-level windows paint on their own thread.
  for (Window* top : TopLevelWindowsLocked()) {
    std::vector<Window*> stack(top->children.begin(), top->children.end());
    while (!stack.empty()) {
      Window* w = stack.back();
      stack.pop_back();
      if (!(w->style & WS_VISIBLE) || !IsVisibleLocked(w)) continue;
      if (w->queue.get() == &queue && NeedsPaint(w) && !w->inPaint && (!filter || w->hwnd == filter)) {
        return w->hwnd;
      }
      stack.insert(stack.end(), w->children.begin(), w->children.end());
    }
  }
  return nullptr;
}

void InvalidateNewAreaLocked(Window* w, const RECT& oldClient, bool redrawAll) {
  w->frameInvalid = true;
  RECT bounds = ClientBounds(w);
  // A mirrored window's pixels hang from its right edge: sized, every one
  // of them moves.
  const bool moved = MirroredLocked(w) && oldClient.right - oldClient.left != bounds.right;
  if (redrawAll || moved || IsRectEmpty(&oldClient)) {
    InvalidateTreeLocked(w, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    return;
  }
  // Only what the window gained on the right and at the bottom.
  LONG oldWidth = oldClient.right - oldClient.left, oldHeight = oldClient.bottom - oldClient.top;
  if (bounds.right > oldWidth) AddLocked(w, RECT{oldWidth, 0, bounds.right, bounds.bottom});
  if (bounds.bottom > oldHeight) AddLocked(w, RECT{0, oldHeight, bounds.right, bounds.bottom});
  if (!w->update.empty()) w->erasePending = true;
  WakeOwner(w);
}

void InvalidateMovedChildLocked(Window* w, const RECT& oldWindow) {
  Window* parent = w->parent;
  if (!w->IsChild() || !parent || IsRootLocked(parent)) return;
  // The window's pixels stay where they were drawn: moved, it is drawn
  // again whole, frame and children too.
  if (oldWindow.left != w->window.left || oldWindow.top != w->window.top) {
    w->frameInvalid = true;
    InvalidateTreeLocked(w, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
  // What it uncovered of its parent, and of the siblings it lay over.
  std::vector<RECT> uncovered;
  Cut(oldWindow, w->window, uncovered);
  for (const RECT& r : uncovered) {
    if (IsRectEmpty(&r)) continue;
    InvalidateTreeLocked(parent, &r, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
}

bool EraseBackground(HWND hwnd, HDC hdc) {
  HBRUSH brush = nullptr;
  RECT client{};
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (!w) return false;
    brush = w->cls->background;
    client = ClientBounds(w);
  }
  if (!brush) return false;
  return FillWithBrush(hdc, client, brush);
}

}  // namespace qmv::platform::user

using namespace qmv::platform::user;

BOOL RedrawWindow(HWND hwnd, const RECT* update, HRGN region, UINT flags) {
  std::vector<HWND> toPaint;
  {
    Guard guard(UserLock());
    Window* w = hwnd ? GetWindowLocked(hwnd) : DesktopLocked();
    if (!w) return FALSE;
    if (!IsVisibleLocked(w) && (flags & RDW_INVALIDATE)) {
      // Hidden windows collect nothing; they are painted whole when shown.
    } else if (region && !update) {
      for (const RECT& r : RegionRects(region)) InvalidateTreeLocked(w, &r, flags);
    } else {
      InvalidateTreeLocked(w, update, flags);
    }
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
      std::vector<Window*> stack{w};
      while (!stack.empty()) {
        Window* x = stack.back();
        stack.pop_back();
        if (!x->Alive() || !IsVisibleLocked(x)) continue;
        if (NeedsPaint(x) && x->queue) toPaint.push_back(x->hwnd);
        bool children = (flags & RDW_ALLCHILDREN) || !(flags & RDW_NOCHILDREN);
        if (children) stack.insert(stack.end(), x->children.rbegin(), x->children.rend());
      }
    }
  }
  for (HWND h : toPaint) {
    if (flags & RDW_UPDATENOW) {
      SendMessageW(h, WM_PAINT, 0, 0);
    } else {
      // Erase only: the background now, the paint later.
      bool erase = false;
      {
        Guard guard(UserLock());
        Window* w = FindWindowLocked(h);
        if (w && w->erasePending) {
          w->erasePending = false;
          erase = true;
        }
      }
      if (erase) {
        HDC dc = GetDCEx(h, nullptr, DCX_CACHE | DCX_USESTYLE);
        SendMessageW(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseDC(h, dc);
      }
    }
  }
  return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  return RedrawWindow(hwnd, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0u));
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
  return RedrawWindow(hwnd, nullptr, region, RDW_INVALIDATE | (erase ? RDW_ERASE : 0u));
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  return RedrawWindow(hwnd, rect, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
}

BOOL ValidateRgn(HWND hwnd, HRGN region) { return RedrawWindow(hwnd, nullptr, region, RDW_VALIDATE | RDW_NOCHILDREN); }

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
  bool doErase = false;
  BOOL any;
  {
    Guard guard(UserLock());
    Window* w = GetWindowLocked(hwnd);
    if (!w) return FALSE;
    RECT box = BoundsOf(w->update);
    if (rect) *rect = box;
    any = !IsRectEmpty(&box);
    doErase = erase && any && w->erasePending;
    if (doErase) w->erasePending = false;
  }
  if (doErase) {
    HDC dc = GetDCEx(hwnd, nullptr, DCX_CACHE | DCX_USESTYLE);
    SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    ReleaseDC(hwnd, dc);
  }
  return any;
}

int GetUpdateRgn(HWND hwnd, HRGN region, BOOL erase) {
  std::vector<RECT> rects;
  {
    Guard guard(UserLock());
    Window* w = GetWindowLocked(hwnd);
    if (!w) return 0;  // ERROR
    rects = w->update;
  }
  int kind = SetRegionRects(region, rects);
  if (erase) GetUpdateRect(hwnd, nullptr, TRUE);
  return kind;
}

BOOL UpdateWindow(HWND hwnd) { return RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN); }

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
  if (!paint) return nullptr;
  *paint = PAINTSTRUCT{};
  bool erase = false;
  bool frame = false;
  std::vector<RECT> area;
  {
    Guard guard(UserLock());
    Window* w = GetWindowLocked(hwnd);
    if (!w) return nullptr;
    area = w->update;
    erase = w->erasePending;
    frame = w->frameInvalid;
    paint->rcPaint = BoundsOf(w->update);
    // The window is valid from here on: what is invalidated while it paints
    // makes a new WM_PAINT.
    w->update.clear();
    w->erasePending = false;
    w->frameInvalid = false;
    w->internalPaint = false;
  }
  if (frame) SendMessageW(hwnd, WM_NCPAINT, 1, 0);
  HDC dc = GetPaintDC(hwnd, area);
  paint->hdc = dc;
  if (erase) {
    paint->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  }
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  if (paint->hdc) ReleaseDC(hwnd, paint->hdc);
  return TRUE;
}
