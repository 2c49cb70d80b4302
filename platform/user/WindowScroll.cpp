/*
 * Scrolls a window by shifting its child windows and invalidating the scrolled rectangle, leaving
 * the window to draw its contents at the new offset. ScrollWindow chooses the flags and goes
 * through ScrollWindowEx, which calls whatever the hook slot holds, with UnhookedScrollWindowEx as
 * the built-in behaviour. SetProcessDPIAware only reports success.
 */
#include <vector>

#include "platform/base/apihook.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/winuser.h"

namespace {

BOOL CALLBACK CollectChild(HWND child, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
  return TRUE;
}

bool Intersects(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

static int UnhookedScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
                                  LPRECT updateRect, UINT flags) {
  RECT client{};
  if (!GetClientRect(hwnd, &client)) return ERROR;
  RECT area = scroll ? *scroll : client;
  if (clip) IntersectRect(&area, &area, clip);
  if (flags & SW_SCROLLCHILDREN) {
    // Direct children whose window lies in the scrolled rectangle, moved in
    // client coordinates.
    std::vector<HWND> children;
    // Collected before anything moves, because SetWindowPos runs handlers that may change the list
    // of children.
    EnumChildWindows(hwnd, CollectChild, reinterpret_cast<LPARAM>(&children));
    for (HWND child : children) {
      // The enumeration also yields deeper descendants; these travel with their parent and would
      // otherwise be shifted twice.
      if (GetParent(child) != hwnd) continue;
      RECT r{};
      GetWindowRect(child, &r);
      // The rectangle is passed as its two corner points, from screen to client coordinates.
      MapWindowPoints(nullptr, hwnd, reinterpret_cast<LPPOINT>(&r), 2);
      if (scroll && !Intersects(r, *scroll)) continue;
      SetWindowPos(child, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  // Nothing is copied, so the whole scrolled rectangle is what needs drawing.
  if (update) SetRectRgn(update, area.left, area.top, area.right, area.bottom);
  if (updateRect) *updateRect = area;
  if ((flags & SW_INVALIDATE) && (dx || dy)) InvalidateRect(hwnd, &area, (flags & SW_ERASE) ? TRUE : FALSE);
  return IsRectEmpty(&area) ? NULLREGION : SIMPLEREGION;
}

QMV_API_HOOK_SLOT(g_scrollWindowExSlot, ScrollWindowEx, UnhookedScrollWindowEx);

int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, LPRECT updateRect,
                   UINT flags) {
  return g_scrollWindowExSlot(hwnd, dx, dy, scroll, clip, update, updateRect, flags);
}

BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip) {
  // Children are moved only when the whole client area scrolls, not for a given rectangle.
  return ScrollWindowEx(hwnd, dx, dy, scroll, clip, nullptr, nullptr,
                        SW_INVALIDATE | SW_ERASE | (scroll ? 0 : SW_SCROLLCHILDREN)) != ERROR;
}

BOOL SetProcessDPIAware() { return TRUE; }
