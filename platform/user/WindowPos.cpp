// Positions, sizes, z-order and show state: SetWindowPos with its messages,
// ShowWindow, placements, rectangles and coordinate mapping.
#include <algorithm>
#include <cstdlib>

#include "platform/base/milestones.h"
#include "platform/user/UserInternal.h"
#include "platform/user/shellscalingapi.h"

namespace qmv::platform::user {

RECT NonClientInsets(DWORD style, DWORD exStyle, bool menu, UINT dpi);  // Metrics.cpp
void ActivateAfterShow(HWND hwnd);                                      // Focus.cpp

namespace {

// SetWindowPosInternal compares the caller's flags with this set: when just these bits of
// kStatusFlags are given and no handler moves or resizes the window, WM_WINDOWPOSCHANGED is not
// sent.
constexpr UINT kNoPositionChange = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER;
constexpr UINT kStatusFlags = kNoPositionChange | SWP_FRAMECHANGED | SWP_SHOWWINDOW | SWP_HIDEWINDOW;

// Siblings are kept front to back, with topmost windows first among the root's children. With
// siblings [T, A, B] and T topmost, HWND_TOP for B gives [T, B, A]. The caller holds the user
// lock.
void ApplyZOrderLocked(Window* w, HWND after) {
  Window* parent = w->parent;
  if (!parent) return;
  auto& siblings = parent->children;
  // Taken out first, so that the searches below never find w itself and w is not listed twice.
  siblings.erase(std::remove(siblings.begin(), siblings.end(), w), siblings.end());
  const bool topLevel = IsRootLocked(parent);
  // The topmost bit must be settled before a place is chosen, since the choice below reads it.
  if (after == HWND_TOPMOST && topLevel) w->exStyle |= WS_EX_TOPMOST;
  if (after == HWND_NOTOPMOST && topLevel) w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
  auto firstNonTopmost = [&] {
    auto it = siblings.begin();
    while (it != siblings.end() && ((*it)->exStyle & WS_EX_TOPMOST)) ++it;
    return it;
  };
  if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    // An ordinary top-level window goes no higher than just behind the last topmost one; a child
    // or a topmost window goes to the very front.
    auto it = (topLevel && !(w->exStyle & WS_EX_TOPMOST)) ? firstNonTopmost() : siblings.begin();
    siblings.insert(it, w);
  } else if (after == HWND_BOTTOM) {
    if (topLevel) w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
    siblings.push_back(w);
  } else {
    Window* anchor = FindWindowLocked(after);
    auto it = anchor ? std::find(siblings.begin(), siblings.end(), anchor) : siblings.end();
    // An anchor that is gone, has another parent or is w itself puts w at the front.
    if (it == siblings.end()) {
      siblings.insert(siblings.begin(), w);
    } else {
      // One past the anchor is the place directly behind it.
      siblings.insert(it + 1, w);
    }
  }
}

// A top-level window maximises over the work area of the monitor its normal
// place is on, as Windows adjusts the primary monitor's maximised place to
// the window's monitor.
RECT MaximizedRect(Window* w) {
  // The primary work area stays in use when the monitor cannot be read.
  RECT work = PrimaryWorkArea();
  if (!w->IsChild()) {
    const RECT normal = w->placement.rcNormalPosition;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromRect(&normal, MONITOR_DEFAULTTONEAREST), &info)) work = info.rcWork;
  }
  // The rectangle is grown by the frame width so that the borders fall outside the visible area.
  // With a frame of 8, a work area of 0,0,1920,1040 becomes -8,-8,1928,1048.
  int frame = 0;
  if (w->style & WS_THICKFRAME)
    frame = MetricForDpi(SM_CXSIZEFRAME, w->dpi) + MetricForDpi(SM_CXPADDEDBORDER, w->dpi);
  else if (w->style & (WS_DLGFRAME))
    frame = MetricForDpi(SM_CXFIXEDFRAME, w->dpi);
  if (w->IsChild() && w->parent) {
    // A child's place is counted from its parent's client corner, so the client rectangle is moved
    // to the origin before it is used.
    RECT client = w->parent->client;
    OffsetRect(&client, -client.left, -client.top);
    InflateRect(&client, frame, frame);
    return client;
  }
  InflateRect(&work, frame, frame);
  return work;
}

// A top-level window that moved onto a monitor of another DPI takes that DPI
// and hears of it, with a rectangle scaled to keep its size in inches. Its
// children take the DPI too, and their frames (borders, scroll bars) are
// measured again in it before the window hears: a list made at 96 DPI would
// otherwise keep a client as wide as a 96-DPI bar left it while its bar is
// drawn at the new width, over its own border.
void CheckMonitorDpi(HWND hwnd) {
  // The lock is held only while the tree is marked with the new DPI. The messages go out
  // afterwards, to handles rather than Window pointers, because a handler may destroy any of these
  // windows.
  HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
  UINT dpiX = 0, dpiY = 0;
  if (GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY) != S_OK) return;
  UINT old;
  RECT r;
  std::vector<HWND> children;
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    // This also ends the recursion: the new DPI is stored before WM_DPICHANGED is sent, so when
    // the handler applies the suggested rectangle with SetWindowPos, the nested check stops here
    // unless that lands on yet another DPI.
    if (!w || w->dpi == dpiX) return;
    old = w->dpi;
    // An explicit stack reaches every descendant, not just the direct children.
    std::vector<Window*> stack{w};
    while (!stack.empty()) {
      Window* x = stack.back();
      stack.pop_back();
      x->dpi = dpiX;
      if (x != w) children.push_back(x->hwnd);
      stack.insert(stack.end(), x->children.begin(), x->children.end());
    }
    r = WindowRectScreenLocked(w);
  }
  // Nothing but the frame is touched: SWP_FRAMECHANGED forces WM_NCCALCSIZE although the size
  // stays the same.
  for (HWND child : children)
    SetWindowPos(child, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  // Adding half the divisor rounds to nearest: from 96 to 144 DPI a width of 301 gives (301 * 144
  // + 48) / 96 = 452. The product is formed in 64 bits so that it cannot overflow a LONG.
  auto scale = [&](LONG v) { return static_cast<LONG>((static_cast<long long>(v) * dpiX + old / 2) / old); };
  // The top left corner stays and only the size is scaled. The rectangle is not applied here; the
  // window's handler decides, and may read it only during the send.
  RECT suggested{r.left, r.top, r.left + scale(r.right - r.left), r.top + scale(r.bottom - r.top)};
  SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpiX, dpiY), reinterpret_cast<LPARAM>(&suggested));
}

}  // namespace

// Must run on the window's own thread, which SetWindowPos and ShowWindow see to. It reads the old
// state under the lock, lets the window alter the request, asks for the new client area, stores
// the result under the lock, and then paints, activates and notifies. No lock taken here is held
// across a message, so the window is looked up again after each round of handlers.
BOOL SetWindowPosInternal(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  WINDOWPOS wp{hwnd, insertAfter, x, y, cx, cy, flags};
  RECT oldWindow, oldClient;
  bool child = false;
  {
    Guard guard(UserLock());
    Window* w = GetWindowLocked(hwnd);
    if (!w) return FALSE;
    if (IsRootLocked(w)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    child = w->IsChild();
    oldWindow = w->window;
    oldClient = w->client;
    // The caller's ignored values are replaced by the real ones, so that the WM_WINDOWPOSCHANGING
    // handler sees where the window is.
    if (flags & SWP_NOMOVE) {
      wp.x = oldWindow.left;
      wp.y = oldWindow.top;
    }
    if (flags & SWP_NOSIZE) {
      wp.cx = oldWindow.right - oldWindow.left;
      wp.cy = oldWindow.bottom - oldWindow.top;
    }
    if (wp.cx < 0) wp.cx = 0;
    if (wp.cy < 0) wp.cy = 0;
    // Showing a visible window or hiding a hidden one is dropped, so that shown and hidden below
    // stand for a real change unless the handler sets the flag again.
    const bool visible = (w->style & WS_VISIBLE) != 0;
    if (visible)
      wp.flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
    else
      wp.flags &= ~static_cast<UINT>(SWP_HIDEWINDOW);
    // A request for the present place or size counts as no change; with an equal size
    // WM_NCCALCSIZE is then skipped unless the frame changed.
    if (wp.x == oldWindow.left && wp.y == oldWindow.top) wp.flags |= SWP_NOMOVE;
    if (wp.cx == oldWindow.right - oldWindow.left && wp.cy == oldWindow.bottom - oldWindow.top) wp.flags |= SWP_NOSIZE;
  }
  // Kept apart because wp.flags is altered both here and by the handler, while two decisions at
  // the end depend on what the caller asked for.
  const UINT originalFlags = flags;
  if (!(wp.flags & SWP_NOSENDCHANGING)) {
    CallWindow(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    Guard guard(UserLock());
    if (!FindWindowLocked(hwnd)) return FALSE;
    // The handler may have changed the position; flags follow the values.
    if (wp.x != oldWindow.left || wp.y != oldWindow.top) wp.flags &= ~static_cast<UINT>(SWP_NOMOVE);
    if (wp.cx != oldWindow.right - oldWindow.left || wp.cy != oldWindow.bottom - oldWindow.top) {
      wp.flags &= ~static_cast<UINT>(SWP_NOSIZE);
    }
  }
  // Clamped a second time because the handler may have written a negative size.
  RECT newWindow{wp.x, wp.y, wp.x + std::max(0, wp.cx), wp.y + std::max(0, wp.cy)};
  if (wp.flags & SWP_NOMOVE) OffsetRect(&newWindow, oldWindow.left - newWindow.left, oldWindow.top - newWindow.top);
  if (wp.flags & SWP_NOSIZE) {
    newWindow.right = newWindow.left + (oldWindow.right - oldWindow.left);
    newWindow.bottom = newWindow.top + (oldWindow.bottom - oldWindow.top);
  }
  // Without a new size or frame the client area just travels with the window: if the window moves
  // from x 10 to 110, a client left of 18 becomes 118.
  RECT newClient = oldClient;
  OffsetRect(&newClient, newWindow.left - oldWindow.left, newWindow.top - oldWindow.top);
  if (!(wp.flags & SWP_NOSIZE) || (wp.flags & SWP_FRAMECHANGED)) {
    // The handler gets the new window, old window and old client rectangles in this order and
    // leaves the new client rectangle in the first.
    NCCALCSIZE_PARAMS params{};
    params.rgrc[0] = newWindow;
    params.rgrc[1] = oldWindow;
    params.rgrc[2] = oldClient;
    params.lppos = &wp;
    CallWindow(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
    newClient = params.rgrc[0];
    // A window smaller than its own frame can get an inverted client area; it is collapsed to zero
    // width or height.
    if (newClient.right < newClient.left) newClient.right = newClient.left;
    if (newClient.bottom < newClient.top) newClient.bottom = newClient.top;
  }
  bool hidden = false;
  bool shown = false;
  bool taskbarButton = false;
  bool paintFrame = false;
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (!w) return FALSE;
    w->window = newWindow;
    w->client = newClient;
    // The normal place is recorded only while the window is neither minimised nor maximised.
    // ShowWindow sets those style bits before it calls here, so the parked or maximised rectangle
    // does not overwrite the place to restore to.
    if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->placement.rcNormalPosition = newWindow;
    if (!(wp.flags & SWP_NOZORDER)) ApplyZOrderLocked(w, wp.hwndInsertAfter);
    if (wp.flags & SWP_SHOWWINDOW) {
      w->style |= WS_VISIBLE;
      shown = true;
      // The taskbar gives a button to an application window, or to an
      // unowned top-level window that is no tool window, when it first shows.
      bool appWindow = (w->exStyle & WS_EX_APPWINDOW) ||
                       (!w->owner && !(w->exStyle & WS_EX_TOOLWINDOW) && !(w->style & WS_CHILD));
      // The flag on the window keeps the button message from being posted again when the window is
      // hidden and shown later.
      if (!child && !w->taskbarButton && appWindow && w->parent == DesktopLocked()) {
        w->taskbarButton = true;
        taskbarButton = true;
      }
    }
    if (wp.flags & SWP_HIDEWINDOW) {
      w->style &= ~static_cast<DWORD>(WS_VISIBLE);
      hidden = true;
    }
    RefreshWindowDCsLocked(w);
    if (!(wp.flags & SWP_NOREDRAW) && IsVisibleLocked(w)) {
      bool sizeChanged = (newClient.right - newClient.left) != (oldClient.right - oldClient.left) ||
                         (newClient.bottom - newClient.top) != (oldClient.bottom - oldClient.top);
      // Either class style is enough for a full redraw on any change of client size, whichever
      // direction changed.
      bool redrawAll =
          shown || (wp.flags & SWP_FRAMECHANGED) || (sizeChanged && (w->cls->style & (CS_HREDRAW | CS_VREDRAW)));
      // A window just shown passes an empty old client, since none of it was on display before.
      InvalidateNewAreaLocked(w, shown ? RECT{} : oldClient, redrawAll);
      if (!shown) InvalidateMovedChildLocked(w, oldWindow);
      // A frame of another size is drawn now, not at the next client paint: a
      // window made smaller has no client area to paint, and its caption
      // buttons would be missing at its new edge.
      const bool frameSized = (newWindow.right - newWindow.left) != (oldWindow.right - oldWindow.left) ||
                              (newWindow.bottom - newWindow.top) != (oldWindow.bottom - oldWindow.top);
      // Only noted here, because WM_NCPAINT has to wait until the lock is released. A window whose
      // client area fills it has no frame to paint.
      paintFrame = !shown && (frameSized || (wp.flags & SWP_FRAMECHANGED)) && !EqualRect(&newWindow, &newClient);
    }
  }
  // A wParam of 1 in place of a region handle means the whole frame.
  if (paintFrame) SendMessageW(hwnd, WM_NCPAINT, 1, 0);
  // A top-level window hidden without activation keeps it, as a dialog
  // ending does until its owner is enabled again; ShowWindow hands it over.
  if (hidden && (child || !(wp.flags & SWP_NOACTIVATE))) OnWindowHiddenOrDestroyed(hwnd);
  // Posted rather than sent, so the window handles it from its message loop and not in the middle
  // of this call.
  if (taskbarButton) PostMessageW(hwnd, RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
  // Done after the new rectangle is stored, since the check starts from the monitor the window is
  // on now.
  if (!child && (wp.flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) CheckMonitorDpi(hwnd);
  if (!(wp.flags & SWP_NOACTIVATE) && !hidden) {
    if (child) {
      // A child hears of activation only if neither the caller nor the handler asked for none;
      // clearing the flag in the handler does not bring the message about.
      if (!(originalFlags & SWP_NOACTIVATE)) SendMessageW(hwnd, WM_CHILDACTIVATE, 0, 0);
    } else if (IsWindowVisible(hwnd)) {
      ActivateAfterShow(hwnd);
    }
  }
  // Left out only when the caller asked for nothing and nothing moved or resized.
  // BringWindowToTop, for one, leaves out SWP_NOZORDER, so its windows always get as far as this
  // message.
  if ((originalFlags & kStatusFlags) != kNoPositionChange || !(wp.flags & SWP_NOSIZE) || !(wp.flags & SWP_NOMOVE)) {
    // The message carries the rectangle as stored, with any negative size already clamped to zero.
    wp.x = newWindow.left;
    wp.y = newWindow.top;
    wp.cx = newWindow.right - newWindow.left;
    wp.cy = newWindow.bottom - newWindow.top;
    CallWindow(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  }
  return TRUE;
}

}  // namespace qmv::platform::user

using namespace qmv::platform::user;

// Finds the thread that owns the window and runs SetWindowPosInternal there: directly if it is the
// caller's, queued without waiting for SWP_ASYNCWINDOWPOS, and otherwise waited for.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (w->queue && w->queue.get() != CurrentQueueIfAny()) {
      // Another thread's window is moved by its own thread; asked to, the
      // caller does not wait for it.
      auto queue = w->queue;
      if (flags & SWP_ASYNCWINDOWPOS) {
        // No thread will serve a dead queue any more, so the request is refused instead of left
        // there.
        if (queue->dead) return FALSE;
        auto record = std::make_shared<SentMessage>();
        record->kind = SentMessage::Kind::kCall;
        // Everything is captured by value, as the call runs after this function has returned. TRUE
        // then means that the move was queued, not that it succeeded.
        record->call = [=] {
          return static_cast<LRESULT>(
              SetWindowPosInternal(hwnd, insertAfter, x, y, cx, cy, flags & ~static_cast<UINT>(SWP_ASYNCWINDOWPOS)));
        };
        queue->sent.push_back(record);
        WakeQueueLocked(*queue, QS_SENDMESSAGE);
        return TRUE;
      }
      // The other thread needs this lock to carry out the move, so waiting with it held would
      // block both. It is taken again afterwards because the guard still releases it at the end of
      // its scope.
      UserLock().unlock();
      LRESULT ok = 0;
      bool ran = RunOnQueueThread(
          queue, [=] { return static_cast<LRESULT>(SetWindowPosInternal(hwnd, insertAfter, x, y, cx, cy, flags)); },
          INFINITE, &ok);
      UserLock().lock();
      return ran && ok;
    }
  }
  return SetWindowPosInternal(hwnd, insertAfter, x, y, cx, cy, flags);
}

// Keeps z-order and activation as they are; without repaint the move also leaves nothing
// invalidated.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

// Turns the command into style bits, a target rectangle and SWP flags under the lock, then lets
// SetWindowPosInternal do the work. The result says whether the window was visible before, not
// whether the call succeeded.
BOOL ShowWindow(HWND hwnd, int cmd) {
  if (cmd < SW_HIDE || cmd > SW_MAX) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool wasVisible, child, minimized, maximized;
  RECT target{};
  UINT swp = 0;
  bool show = true;
  {
    Guard guard(UserLock());
    Window* w = GetWindowLocked(hwnd);
    if (!w || IsRootLocked(w)) return FALSE;
    // The whole call is repeated on the owning thread, where this test no longer holds. The lock
    // is released for the wait, as in SetWindowPos.
    if (w->queue && w->queue.get() != CurrentQueueIfAny()) {
      auto queue = w->queue;
      UserLock().unlock();
      LRESULT r = 0;
      RunOnQueueThread(
          queue, [=] { return static_cast<LRESULT>(ShowWindow(hwnd, cmd)); }, INFINITE, &r);
      UserLock().lock();
      return static_cast<BOOL>(r);
    }
    wasVisible = (w->style & WS_VISIBLE) != 0;
    child = w->IsChild();
    minimized = (w->style & WS_MINIMIZE) != 0;
    maximized = (w->style & WS_MAXIMIZE) != 0;
    target = w->window;
    switch (cmd) {
      case SW_HIDE:
        if (!wasVisible) return FALSE;
        show = false;
        swp = SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;
        if (child) swp |= SWP_NOZORDER;
        break;
      case SW_SHOWMINNOACTIVE:
      case SW_SHOWMINIMIZED:
      case SW_MINIMIZE:
      case SW_FORCEMINIMIZE: {
        swp = SWP_SHOWWINDOW | SWP_FRAMECHANGED;
        // Of the minimising commands only SW_SHOWMINIMIZED lets the window be activated.
        if (cmd != SW_SHOWMINIMIZED) swp |= SWP_NOACTIVATE;
        // Leaving early here protects restoreToMaximized: the window no longer carries
        // WS_MAXIMIZE, so a second minimise would otherwise clear what the first one remembered.
        if (minimized) {
          swp |= SWP_NOSIZE | SWP_NOMOVE;
          break;
        }
        if (maximized)
          w->restoreToMaximized = true;
        else
          w->restoreToMaximized = false;
        w->style = (w->style | WS_MINIMIZE) & ~static_cast<DWORD>(WS_MAXIMIZE);
        POINT at = w->placement.ptMinPosition;
        // A minimum position of -1,-1 counts as not set, and the window is parked far off the
        // screen instead.
        if (at.x == -1 && at.y == -1) at = POINT{-32000, -32000};
        target =
            RECT{at.x, at.y, at.x + MetricForDpi(SM_CXMINIMIZED, w->dpi), at.y + MetricForDpi(SM_CYMINIMIZED, w->dpi)};
        break;
      }
      case SW_SHOWMAXIMIZED:
        swp = SWP_SHOWWINDOW | SWP_FRAMECHANGED;
        // The target comes from the normal position, which is still the one from before the
        // change. A window that is already maximised keeps its rectangle.
        if (!maximized) {
          w->style = (w->style | WS_MAXIMIZE) & ~static_cast<DWORD>(WS_MINIMIZE);
          target = MaximizedRect(w);
        } else {
          swp |= SWP_NOSIZE | SWP_NOMOVE;
        }
        break;
      case SW_SHOWNA:
        swp = SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER;
        break;
      case SW_SHOW:
        swp = SWP_SHOWWINDOW | SWP_NOSIZE | SWP_NOMOVE;
        break;
      case SW_SHOWNOACTIVATE:
      case SW_SHOWNORMAL:
      case SW_RESTORE:
      case SW_SHOWDEFAULT:
      default:
        swp = SWP_SHOWWINDOW;
        if (cmd == SW_SHOWNOACTIVATE) swp |= SWP_NOACTIVATE | SWP_NOZORDER;
        // Only SW_RESTORE goes back to the maximised state. A window minimised from maximised and
        // then given SW_SHOWNORMAL returns to its normal rectangle.
        if (minimized && w->restoreToMaximized && cmd == SW_RESTORE) {
          w->style = (w->style | WS_MAXIMIZE) & ~static_cast<DWORD>(WS_MINIMIZE);
          target = MaximizedRect(w);
          swp |= SWP_FRAMECHANGED;
        } else if (minimized || maximized) {
          w->style &= ~static_cast<DWORD>(WS_MINIMIZE | WS_MAXIMIZE);
          target = w->placement.rcNormalPosition;
          swp |= SWP_FRAMECHANGED;
        } else {
          // A window in its normal state stays where it is; these commands then only show it.
          swp |= SWP_NOSIZE | SWP_NOMOVE;
        }
        break;
    }
    // Showing or hiding a child changes neither the order of its siblings nor the activation.
    if (child) swp |= SWP_NOACTIVATE | SWP_NOZORDER;
  }
  // Sent before the visibility changes, and only when it is about to. The handler may destroy the
  // window, hence the check that follows.
  if (show != wasVisible) SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  if (!IsWindow(hwnd)) return wasVisible;
  // HWND_TOP takes effect only where SWP_NOZORDER is missing: SW_SHOW raises a top-level window,
  // SW_SHOWNA leaves it in its place.
  SetWindowPosInternal(hwnd, HWND_TOP, target.left, target.top, target.right - target.left, target.bottom - target.top,
                       swp);
  // The hide flags contain SWP_NOACTIVATE, so SetWindowPosInternal has not made this call for a
  // top-level window. For a child it already has.
  if (!show && wasVisible && !child) OnWindowHiddenOrDestroyed(hwnd);
  if (show && !wasVisible && !child) qmv::platform::MarkMilestone("first-window");
  return wasVisible ? TRUE : FALSE;
}

// For another thread's window TRUE means that the command was queued; for the caller's own it is
// ShowWindow's result, the earlier visibility.
BOOL ShowWindowAsync(HWND hwnd, int cmd) {
  QueuePtr queue;
  {
    Guard guard(UserLock());
    Window* w = GetWindowLocked(hwnd);
    if (!w) return FALSE;
    queue = w->queue;
  }
  if (!queue || queue.get() == CurrentQueueIfAny()) return ShowWindow(hwnd, cmd);
  // Done by the window's thread when it next looks at its queue.
  auto record = std::make_shared<SentMessage>();
  record->kind = SentMessage::Kind::kCall;
  record->call = [=] { return static_cast<LRESULT>(ShowWindow(hwnd, cmd)); };
  Guard guard(UserLock());
  // The lock was given up since the queue was read, so the queue may have died in between.
  if (queue->dead) return FALSE;
  queue->sent.push_back(record);
  WakeQueueLocked(*queue, QS_SENDMESSAGE);
  return TRUE;
}

// SWP_NOACTIVATE is not passed, so a visible top-level window is activated as well as raised.
BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// Minimises the window; it is not destroyed.
BOOL CloseWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  ShowWindow(hwnd, SW_MINIMIZE);
  return TRUE;
}

// Acts on a minimised window only, and brings it to its normal rectangle even if it was maximised
// before.
BOOL OpenIcon(HWND hwnd) {
  if (!IsIconic(hwnd)) return FALSE;
  ShowWindow(hwnd, SW_SHOWNORMAL);
  return TRUE;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
  if (!placement) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) return FALSE;
  *placement = w->placement;
  // Only the positions come from the stored placement. The flags and the show command are worked
  // out from the live state, with minimised tested first.
  placement->length = sizeof(WINDOWPLACEMENT);
  placement->flags = w->restoreToMaximized ? WPF_RESTORETOMAXIMIZED : 0;
  placement->showCmd = (w->style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                       : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                  : SW_SHOWNORMAL;
  // Top-level windows report the normal position in work-area coordinates.
  if (!w->IsChild() && !(w->exStyle & WS_EX_TOOLWINDOW)) {
    // With a 40-pixel bar along the top of a monitor at 0,0, a stored top of 140 is reported as
    // 100. SetWindowPlacement adds the 40 again, so a placement that is read and written back does
    // not drift.
    RECT work = PrimaryWorkArea();
    RECT monitor = PrimaryMonitorRect();
    OffsetRect(&placement->rcNormalPosition, monitor.left - work.left, monitor.top - work.top);
  }
  return TRUE;
}

// The caller must fill in length, or the call is refused before anything is changed.
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
  if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool normalNow = false;
  RECT normal = placement->rcNormalPosition;
  {
    Guard guard(UserLock());
    Window* w = GetWindowLocked(hwnd);
    if (!w) return FALSE;
    if (!w->IsChild() && !(w->exStyle & WS_EX_TOOLWINDOW)) {
      RECT work = PrimaryWorkArea();
      RECT monitor = PrimaryMonitorRect();
      OffsetRect(&normal, work.left - monitor.left, work.top - monitor.top);
    }
    w->placement.rcNormalPosition = normal;
    // The minimum position is taken only when its flag is set, while the other fields replace the
    // stored ones each time.
    if (placement->flags & WPF_SETMINPOSITION) w->placement.ptMinPosition = placement->ptMinPosition;
    w->placement.ptMaxPosition = placement->ptMaxPosition;
    w->restoreToMaximized = (placement->flags & WPF_RESTORETOMAXIMIZED) != 0;
    // A minimised or maximised window is not moved now; it takes the stored rectangle when it is
    // restored.
    normalNow = !(w->style & (WS_MINIMIZE | WS_MAXIMIZE));
  }
  UINT cmd = placement->showCmd;
  // ShowWindow leaves a normal window where it is, so the new rectangle has to be applied here
  // first. For the minimising and maximising commands storing it is enough.
  if (normalNow && (cmd == SW_SHOWNORMAL || cmd == SW_RESTORE || cmd == SW_SHOW || cmd == SW_SHOWNOACTIVATE ||
                    cmd == SW_SHOWNA || cmd == SW_HIDE)) {
    SetWindowPos(hwnd, nullptr, normal.left, normal.top, normal.right - normal.left, normal.bottom - normal.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The result is not passed on, since it tells the earlier visibility and not success.
  ShowWindow(hwnd, static_cast<int>(cmd));
  return TRUE;
}

namespace {

// The object behind an HDWP. It lives from BeginDeferWindowPos until EndDeferWindowPos or a
// DeferWindowPos that fails on its window.
struct DeferredPositions {
  std::vector<WINDOWPOS> moves;
};

}  // namespace

// The count only reserves room: zero is accepted, and more moves than announced may follow.
HDWP BeginDeferWindowPos(int count) {
  if (count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* info = new DeferredPositions;
  info->moves.reserve(static_cast<size_t>(count));
  return info;
}

HDWP DeferWindowPos(HDWP info, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  auto* deferred = static_cast<DeferredPositions*>(info);
  if (!deferred) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!IsWindow(hwnd)) {
    // A bad window ends the whole batch: the handle is gone, none of its moves is made, and the
    // caller must not pass it to EndDeferWindowPos.
    delete deferred;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  deferred->moves.push_back(WINDOWPOS{hwnd, insertAfter, x, y, cx, cy, flags});
  return deferred;
}

// Applies the moves one after another in the order they were added, each with its messages
// finished before the next. A failure does not stop the rest: if the second of three windows has
// gone, the first and third still move and the result is FALSE.
BOOL EndDeferWindowPos(HDWP info) {
  auto* deferred = static_cast<DeferredPositions*>(info);
  if (!deferred) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BOOL ok = TRUE;
  for (const WINDOWPOS& m : deferred->moves) {
    if (!SetWindowPos(m.hwnd, m.hwndInsertAfter, m.x, m.y, m.cx, m.cy, m.flags)) ok = FALSE;
  }
  delete deferred;
  return ok;
}

// The stored client rectangle has its own origin; callers get only its size, with the corner at
// 0,0.
BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) return FALSE;
  *rect = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  return TRUE;
}

// A child's stored rectangle is relative to its parent, so it is converted to screen coordinates.
BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) return FALSE;
  *rect = WindowRectScreenLocked(w);
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  if (!point) return FALSE;
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) return FALSE;
  *point = ClientToScreenLocked(w, *point);
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  if (!point) return FALSE;
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) return FALSE;
  *point = ScreenToClientLocked(w, *point);
  return TRUE;
}

// A null window stands for the screen, so each point takes up to two steps: from source client to
// screen, and from screen to target client.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  Guard guard(UserLock());
  Window* source = nullptr;
  Window* target = nullptr;
  if (from && !(source = GetWindowLocked(from))) return 0;
  if (to && !(target = GetWindowLocked(to))) return 0;
  auto map = [&](POINT p) {
    if (source) p = ClientToScreenLocked(source, p);
    if (target) p = ScreenToClientLocked(target, p);
    return p;
  };
  // The mapped origin gives the offset to return. A source client at 100,50 and a target at 30,20
  // on the screen give 70,30, with x in the low word and y in the high word.
  const POINT zero = map(POINT{0, 0});
  for (UINT i = 0; points && i < count; ++i) points[i] = map(points[i]);
  // Two points are a rectangle: through a mirrored window its left and right
  // are swapped back so that it stays well ordered.
  if (points && count == 2 && MirroredLocked(source) != MirroredLocked(target) && points[0].x > points[1].x)
    std::swap(points[0].x, points[1].x);
  // Zero is both the failure result and the offset of two windows with the same origin; the
  // cleared error lets a caller tell them apart.
  SetLastError(ERROR_SUCCESS);
  return MAKELONG(static_cast<WORD>(static_cast<SHORT>(zero.x)), static_cast<WORD>(static_cast<SHORT>(zero.y)));
}

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (!rect) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL SetRectEmpty(LPRECT rect) { return SetRect(rect, 0, 0, 0, 0); }

BOOL CopyRect(LPRECT dst, const RECT* src) {
  if (!dst || !src) return FALSE;
  *dst = *src;
  return TRUE;
}

// A null or inverted rectangle counts as empty, just like one without width or height.
BOOL IsRectEmpty(const RECT* rect) { return !rect || rect->left >= rect->right || rect->top >= rect->bottom; }

// Compares edges, not areas: two empty rectangles at different places are not equal.
BOOL EqualRect(const RECT* a, const RECT* b) {
  if (!a || !b) return FALSE;
  return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

// Right and bottom lie outside: 0,0,10,10 contains the point 9,9 but not 10,10.
BOOL PtInRect(const RECT* rect, POINT point) {
  return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top && point.y < rect->bottom;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
  return TRUE;
}

// Each side moves, so the width changes by twice dx. Negative values shrink the rectangle and can
// invert it, which IsRectEmpty reports as empty.
BOOL InflateRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left -= dx;
  rect->right += dx;
  rect->top -= dy;
  rect->bottom += dy;
  return TRUE;
}

// Rectangles that only touch do not intersect: one ending at x 10 and one starting there give an
// empty result. The result is built before it is stored, so dst may be one of the inputs.
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  if (IsRectEmpty(a) || IsRectEmpty(b) || a->left >= b->right || b->left >= a->right || a->top >= b->bottom ||
      b->top >= a->bottom) {
    SetRectEmpty(dst);
    return FALSE;
  }
  *dst = RECT{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
              std::min(a->bottom, b->bottom)};
  return TRUE;
}

// The smallest rectangle around both, gap included: 0,0,10,10 with 20,20,30,30 gives 0,0,30,30. An
// empty input is left out, so its position does not stretch the result.
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  if (IsRectEmpty(a)) {
    if (IsRectEmpty(b)) {
      SetRectEmpty(dst);
      return FALSE;
    }
    *dst = *b;
    return TRUE;
  }
  if (IsRectEmpty(b)) {
    *dst = *a;
    return TRUE;
  }
  *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
              std::max(a->bottom, b->bottom)};
  return TRUE;
}

// Taking 0,0,4,10 from 0,0,10,10 leaves 4,0,10,10. A hole in the middle or a cut at one corner
// leaves a unchanged.
BOOL SubtractRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  RECT result = *a;
  RECT overlap;
  if (IntersectRect(&overlap, a, b)) {
    // Only a cut across a whole side leaves a rectangle.
    if (overlap.top == a->top && overlap.bottom == a->bottom) {
      // When b covers a completely this branch sets left to a's right edge, so the result is empty
      // and the function returns FALSE.
      if (overlap.left == a->left)
        result.left = overlap.right;
      else if (overlap.right == a->right)
        result.right = overlap.left;
    } else if (overlap.left == a->left && overlap.right == a->right) {
      if (overlap.top == a->top)
        result.top = overlap.bottom;
      else if (overlap.bottom == a->bottom)
        result.bottom = overlap.top;
    }
  }
  *dst = result;
  return !IsRectEmpty(&result);
}
