// Activation, focus and capture. Each queue has its active window, its focus
// window and its capture; the desktop has one foreground window.
#include "platform/threads/processthreadsapi.h"
#include "platform/user/UserInternal.h"

namespace qmv::platform::user {
namespace {

HWND g_foreground = nullptr;  // guarded by UserLock

// One minimized or disabled window anywhere up the parent chain is enough, so a child of a
// disabled dialog cannot take the focus though its own style allows it.
bool IsMinimizedOrDisabledChain(Window* w) {
  for (; w && !IsRootLocked(w); w = w->parent) {
    if (w->style & (WS_MINIMIZE | WS_DISABLED)) return true;
  }
  return false;
}

// The handles are gathered under the lock and the messages sent after it is released, because the
// procedures that get them may create or destroy windows of the list being walked.
void SendActivateApp(DWORD tid, bool active, DWORD otherTid) {
  std::vector<HWND> windows;
  {
    Guard guard(UserLock());
    for (Window* top : TopLevelWindowsLocked()) {
      if (top->tid == tid && top->Alive()) windows.push_back(top->hwnd);
    }
  }
  for (HWND h : windows) SendMessageW(h, WM_ACTIVATEAPP, active ? TRUE : FALSE, static_cast<LPARAM>(otherTid));
}

}  // namespace

HWND ForegroundLocked() { return FindWindowLocked(g_foreground) ? g_foreground : nullptr; }

// Makes `hwnd` (a top-level window of this thread, or null) the thread's
// active window with Windows' messages. False when a hook refused.
bool ActivateWindow(HWND hwnd, bool byMouse) {
  auto self = CurrentQueue();
  HWND old = nullptr;
  HWND oldForeground = nullptr;
  DWORD oldForegroundTid = 0;
  bool oldMinimized = false, newMinimized = false;
  {
    Guard guard(UserLock());
    old = self->active;
    // Activating the active window again sends no messages; it only takes the foreground back if
    // another thread's window had it.
    if (old == hwnd) {
      if (hwnd) g_foreground = hwnd;
      return true;
    }
    oldForeground = g_foreground;
    if (Window* f = FindWindowLocked(oldForeground)) oldForegroundTid = f->tid;
    if (Window* o = FindWindowLocked(old)) oldMinimized = (o->style & WS_MINIMIZE) != 0;
    if (Window* n = FindWindowLocked(hwnd)) newMinimized = (n->style & WS_MINIMIZE) != 0;
  }
  // The hook is asked before any state changes or message goes out, so a refusal leaves the old
  // window active.
  if (hwnd && HasHooks(WH_CBT)) {
    CBTACTIVATESTRUCT cbt{byMouse ? TRUE : FALSE, old};
    if (CallHooks(WH_CBT, HCBT_ACTIVATE, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cbt))) return false;
  }
  // The old window hears of its loss while it is still recorded as active, so GetActiveWindow in
  // its handlers still returns it.
  if (old && IsWindow(old)) {
    SendMessageW(old, WM_NCACTIVATE, FALSE, reinterpret_cast<LPARAM>(hwnd));
    SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, oldMinimized), reinterpret_cast<LPARAM>(hwnd));
  }
  {
    Guard guard(UserLock());
    self->active = hwnd;
    if (hwnd) {
      g_foreground = hwnd;
      Window* w = FindWindowLocked(hwnd);
      if (w && w->owner) {
        if (Window* owner = FindWindowLocked(w->owner)) owner->lastActivePopup = hwnd;
      }
    } else if (g_foreground == old) {
      // Losing the active window clears the foreground only when this thread held it; another
      // thread's foreground window stays.
      g_foreground = nullptr;
    }
  }
  // The application changes when the foreground moves to another thread, or
  // when this thread had nothing active before.
  const DWORD tid = self->tid;
  if (hwnd && (oldForegroundTid != tid || !oldForeground)) {
    // With the foreground going from thread 7 to thread 9, the windows of 7 get FALSE with 9 and
    // those of 9 get TRUE with 7; when it was already in this thread, neither is sent.
    if (oldForegroundTid && oldForegroundTid != tid) SendActivateApp(oldForegroundTid, false, tid);
    SendActivateApp(tid, true, oldForegroundTid);
  } else if (!hwnd && old) {
    SendActivateApp(tid, false, 0);
  }
  if (hwnd && IsWindow(hwnd)) {
    SetWindowPosInternal(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessageW(hwnd, WM_NCACTIVATE, TRUE, reinterpret_cast<LPARAM>(old));
    SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(byMouse ? WA_CLICKACTIVE : WA_ACTIVE, newMinimized),
                 reinterpret_cast<LPARAM>(old));
  }
  if (!hwnd) {
    // No active window: the focus goes with it.
    HWND focus;
    {
      Guard guard(UserLock());
      // Cleared before WM_KILLFOCUS goes out, so GetFocus in its handler already returns null.
      focus = self->focus;
      self->focus = nullptr;
    }
    if (focus && IsWindow(focus)) SendMessageW(focus, WM_KILLFOCUS, 0, 0);
  }
  return true;
}

void ActivateAfterShow(HWND hwnd) {
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (!w || w->queue.get() != CurrentQueueIfAny() || (w->exStyle & WS_EX_NOACTIVATE)) return;
    if (!IsRootLocked(w->parent) || w->parent == MessageRootLocked()) return;
  }
  ActivateWindow(hwnd, false);
}

// What to do is settled under the lock, then the activation moves first and the focus second,
// since activating another window can itself move the focus.
void OnWindowHiddenOrDestroyed(HWND hwnd) {
  ThreadQueue* self = CurrentQueueIfAny();
  if (!self) return;
  HWND focusParent = nullptr;
  bool moveFocus = false;
  bool wasActive = false;
  HWND next = nullptr;
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (!w) return;
    Window* focus = FindWindowLocked(self->focus);
    for (Window* f = focus; f; f = f->parent) {
      if (f == w) {
        moveFocus = true;
        break;
      }
    }
    if (moveFocus) {
      Window* parent = w->parent;
      focusParent = (parent && !IsRootLocked(parent)) ? parent->hwnd : nullptr;
    }
    wasActive = self->active == hwnd;
    if (wasActive) {
      // Another visible top-level window of the thread takes over: the owner
      // first, then the next in z-order.
      Window* owner = FindWindowLocked(w->owner);
      if (owner && (owner->style & WS_VISIBLE) && !(owner->style & WS_DISABLED)) {
        next = owner->hwnd;
      } else {
        for (Window* top : TopLevelWindowsLocked()) {
          if (top != w && top->queue.get() == self && (top->style & WS_VISIBLE) && !(top->style & WS_DISABLED) &&
              top->Alive() && !(top->exStyle & WS_EX_NOACTIVATE)) {
            next = top->hwnd;
            break;
          }
        }
      }
    }
  }
  // With no other window to take over, next is null, and ActivateWindow then clears the thread's
  // focus along with its active window.
  if (wasActive) ActivateWindow(next, false);
  if (moveFocus && IsWindow(hwnd)) {
    // The focus is read again because the activation may have moved it; it goes to the parent only
    // if it is still inside this window. For a top-level window focusParent is null, which leaves
    // no focus.
    HWND current = GetFocus();
    if (current && (current == hwnd || IsChild(hwnd, current))) SetFocus(focusParent);
  }
}

}  // namespace qmv::platform::user

using namespace qmv::platform::user;

// Null means a refusal or an error, but also that nothing was active before.
HWND SetActiveWindow(HWND hwnd) {
  auto self = CurrentQueue();
  HWND old;
  {
    Guard guard(UserLock());
    old = self->active;
    if (hwnd) {
      Window* w = GetWindowLocked(hwnd);
      if (!w) return nullptr;
      if (w->queue != self) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      if (w->IsChild()) w = RootOf(w);
      hwnd = w->hwnd;
    }
  }
  if (!ActivateWindow(hwnd, false)) return nullptr;
  return old;
}

HWND GetActiveWindow() {
  ThreadQueue* self = CurrentQueueIfAny();
  if (!self) return nullptr;
  Guard guard(UserLock());
  return FindWindowLocked(self->active) ? self->active : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
  QueuePtr target;
  {
    Guard guard(UserLock());
    Window* w = GetWindowLocked(hwnd);
    if (!w) return FALSE;
    w = RootOf(w);
    hwnd = w->hwnd;
    target = w->queue;
    if (!target) return FALSE;
  }
  if (target.get() == CurrentQueueIfAny()) return ActivateWindow(hwnd, false) ? TRUE : FALSE;
  // Another thread's window: this thread's active window loses the
  // foreground now, and the window's own thread activates it.
  {
    Guard guard(UserLock());
    g_foreground = hwnd;
  }
  // The other thread runs the call when it handles its sent messages. Nobody waits for the answer,
  // so TRUE says only that the request was queued, not that the window became active.
  auto record = std::make_shared<SentMessage>();
  record->kind = SentMessage::Kind::kCall;
  record->call = [hwnd] { return static_cast<LRESULT>(ActivateWindow(hwnd, false)); };
  Guard guard(UserLock());
  if (target->dead) return FALSE;
  target->sent.push_back(record);
  WakeQueueLocked(*target, QS_SENDMESSAGE);
  return TRUE;
}

HWND GetForegroundWindow() {
  Guard guard(UserLock());
  return FindWindowLocked(g_foreground) ? g_foreground : nullptr;
}

BOOL AllowSetForegroundWindow(DWORD) { return TRUE; }
BOOL LockSetForegroundWindow(UINT) { return TRUE; }

HWND SetFocus(HWND hwnd) {
  auto self = CurrentQueue();
  HWND old;
  HWND root = nullptr;
  {
    Guard guard(UserLock());
    old = self->focus;
    if (hwnd) {
      Window* w = GetWindowLocked(hwnd);
      if (!w) return nullptr;
      if (w->queue != self) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      if (IsMinimizedOrDisabledChain(w)) return nullptr;
      root = RootOf(w)->hwnd;
    }
  }
  if (HasHooks(WH_CBT) &&
      CallHooks(WH_CBT, HCBT_SETFOCUS, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(old))) {
    return nullptr;
  }
  // The focus window must lie in the active top-level window. Activation sends messages whose
  // handlers can destroy hwnd or set the focus themselves, so both are checked again; if one
  // already gave hwnd the focus, old equals hwnd and nothing more is sent.
  if (hwnd && GetActiveWindow() != root) {
    if (!ActivateWindow(root, false)) return nullptr;
    if (!IsWindow(hwnd)) return nullptr;
    Guard guard(UserLock());
    old = self->focus;
  }
  if (old == hwnd) return old;
  {
    Guard guard(UserLock());
    self->focus = hwnd;
  }
  // The new focus is recorded before this message, so its handler may move the focus on;
  // WM_SETFOCUS is then skipped, as it would reach a window that no longer has it.
  if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd && IsWindow(hwnd) && GetFocus() == hwnd) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  ThreadQueue* self = CurrentQueueIfAny();
  if (!self) return nullptr;
  Guard guard(UserLock());
  return FindWindowLocked(self->focus) ? self->focus : nullptr;
}

HWND SetCapture(HWND hwnd) {
  auto self = CurrentQueue();
  HWND old;
  {
    Guard guard(UserLock());
    Window* w = GetWindowLocked(hwnd);
    if (!w) return nullptr;
    if (w->queue != self) return nullptr;
    old = self->capture;
    self->capture = hwnd;
  }
  // Capturing the same window again is not a change, so it gets no message.
  if (old && old != hwnd && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

// Capture belongs to a queue, so a window captured by another thread is not reported here.
HWND GetCapture() {
  ThreadQueue* self = CurrentQueueIfAny();
  if (!self) return nullptr;
  Guard guard(UserLock());
  return FindWindowLocked(self->capture) ? self->capture : nullptr;
}

BOOL ReleaseCapture() {
  ThreadQueue* self = CurrentQueueIfAny();
  if (!self) return TRUE;
  HWND old;
  {
    Guard guard(UserLock());
    old = self->capture;
    // Cleared first, so a handler of WM_CAPTURECHANGED that calls ReleaseCapture itself finds
    // nothing to release and the messages do not repeat.
    self->capture = nullptr;
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}
