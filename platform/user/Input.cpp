// Keyboard and mouse input: injection (SendInput, the display back ends),
// routing to the right window and queue, the key state of each queue and of
// the desktop, double clicks, mouse activation, tracking, hot keys, cursors.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>

#include "platform/threads/processthreadsapi.h"
#include "platform/user/InputInjector.h"
#include "platform/user/Monitors.h"
#include "platform/user/UserInternal.h"

namespace qmv::platform::user {

bool ActivateWindow(HWND hwnd, bool byMouse);  // Focus.cpp

namespace {

constexpr UINT_PTR kHoverTimerId = 0xFFFA;

// A window registered for a raw-input collection, and whether it takes
// input while another window is in front.
struct RawTarget {
  HWND hwnd;
  bool sink;
};

bool PostRawInput(const std::vector<RawTarget>& targets, std::vector<BYTE> input);

// A keyboard input for raw-input registrations, made while the user lock is
// held and posted once it is released (declared before the lock's guard,
// it goes after it).
struct PendingRawInput {
  std::vector<RawTarget> targets;
  std::vector<BYTE> input;
  ~PendingRawInput() {
    if (!targets.empty()) PostRawInput(targets, std::move(input));
  }
};

}  // namespace

// The raw input of the desktop's keyboard and mouse (with the raw-input
// devices below).
void MakeRawKeyboardInputLocked(PendingRawInput& pending, const RAWKEYBOARD& key, bool injected);
bool PostRawMouseInput(const RAWMOUSE& mouse, bool injected);

namespace {

struct HotKey {
  HWND hwnd = nullptr;
  DWORD tid = 0;
  int id = 0;
  UINT modifiers = 0;
  UINT vk = 0;
};

struct Tracking {
  HWND hwnd = nullptr;
  DWORD flags = 0;
  DWORD hoverTime = 0;
};

struct InputState {
  POINT cursor{960, 540};
  BYTE async[256]{};
  HCURSOR cursorShape = nullptr;
  int showCount = 0;
  RECT clip{};
  bool clipped = false;
  UINT doubleClickTime = 500;
  bool swapButtons = false;
  // The last button press, for double clicks.
  HWND lastClickWindow = nullptr;
  UINT lastClickMessage = 0;
  ULONGLONG lastClickTime = 0;
  POINT lastClickPoint{};
  HWND mouseOver = nullptr;
  std::vector<HotKey> hotKeys;
  std::vector<Tracking> tracking;
  std::vector<RAWINPUTDEVICE> rawDevices;
};

InputState& State() {
  static auto* state = new InputState;
  return *state;
}

bool IsKeyMessage(UINT m) { return m >= WM_KEYFIRST && m <= WM_KEYLAST; }
WORD ButtonState(const BYTE* keys) {
  WORD mk = 0;
  if (keys[VK_LBUTTON] & 0x80) mk |= MK_LBUTTON;
  if (keys[VK_RBUTTON] & 0x80) mk |= MK_RBUTTON;
  if (keys[VK_MBUTTON] & 0x80) mk |= MK_MBUTTON;
  if (keys[VK_XBUTTON1] & 0x80) mk |= MK_XBUTTON1;
  if (keys[VK_XBUTTON2] & 0x80) mk |= MK_XBUTTON2;
  if (keys[VK_SHIFT] & 0x80) mk |= MK_SHIFT;
  if (keys[VK_CONTROL] & 0x80) mk |= MK_CONTROL;
  return mk;
}

void SetKeyLocked(BYTE* keys, UINT vk, bool down) {
  if (down) {
    // The low bit toggles on each press (caps lock and friends).
    if (!(keys[vk] & 0x80)) keys[vk] ^= 0x01;
    keys[vk] |= 0x80;
  } else {
    keys[vk] &= static_cast<BYTE>(~0x80);
  }
  auto generic = [&](UINT g, UINT l, UINT r) {
    if (vk == l || vk == r || vk == g) {
      bool any = (keys[l] & 0x80) || (keys[r] & 0x80) || (vk == g && down);
      if (vk == g && !down) any = false;
      if (any)
        keys[g] |= 0x80;
      else
        keys[g] &= static_cast<BYTE>(~0x80);
    }
  };
  generic(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
  generic(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
  generic(VK_MENU, VK_LMENU, VK_RMENU);
}

// The scan codes of the US layout, set 1.
const BYTE kScanCodes[256] = {
    0,    0,    0,    0x46, 0,    0,    0,    0,    0x0E, 0x0F, 0,    0,    0x4C, 0x1C, 0,    0,     // 0x00
    0x2A, 0x1D, 0x38, 0x45, 0x3A, 0,    0,    0,    0,    0,    0,    0x01, 0,    0,    0,    0,     // 0x10
    0x39, 0x49, 0x51, 0x4F, 0x47, 0x4B, 0x48, 0x4D, 0x50, 0,    0,    0,    0x54, 0x52, 0x53, 0x63,  // 0x20
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0,    0,    0,    0,    0,    0,     // 0x30
    0,    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // 0x40
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x5B, 0x5C, 0x5D, 0,    0x5F,  // 0x50
    0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x37, 0x4E, 0,    0x4A, 0x53, 0x35,  // 0x60
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58, 0x64, 0x65, 0x66, 0x67,  // 0x70
    0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x76, 0,    0,    0,    0,    0,    0,    0,    0,     // 0x80
    0x45, 0x46, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,     // 0x90
    0x2A, 0x36, 0x1D, 0x1D, 0x38, 0x38, 0x6A, 0x69, 0x67, 0x68, 0x65, 0x66, 0x32, 0x20, 0x2E, 0x30,  // 0xA0
    0x19, 0x10, 0x24, 0x22, 0x6C, 0x6D, 0x6B, 0x21, 0,    0,    0x27, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // 0xB0
    0x29, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,     // 0xC0
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x1A, 0x2B, 0x1B, 0x28, 0,     // 0xD0
    0,    0,    0x56, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,     // 0xE0
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};    // 0xF0

bool IsExtendedKey(UINT vk) {
  switch (vk) {
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_INSERT:
    case VK_DELETE:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_DIVIDE:
    case VK_NUMLOCK:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
    case VK_SNAPSHOT:
      return true;
    default:
      return false;
  }
}

// The character a key gives on the US layout with a key state; 0 for none.
WCHAR CharOf(UINT vk, const BYTE* keys) {
  const bool shift = (keys[VK_SHIFT] & 0x80) != 0;
  const bool ctrl = (keys[VK_CONTROL] & 0x80) != 0;
  const bool caps = (keys[VK_CAPITAL] & 0x01) != 0;
  if (vk >= 'A' && vk <= 'Z') {
    if (ctrl) return static_cast<WCHAR>(vk - 'A' + 1);
    return static_cast<WCHAR>((shift != caps) ? vk : vk + 32);
  }
  if (ctrl) {
    switch (vk) {
      case VK_OEM_4:
        return 0x1B;
      case VK_OEM_5:
        return 0x1C;
      case VK_OEM_6:
        return 0x1D;
      case VK_BACK:
        return 0x7F;
      case VK_RETURN:
        return 0x0A;
      default:
        break;
    }
  }
  if (vk >= '0' && vk <= '9') {
    if (ctrl) return 0;
    return shift ? L")!@#$%^&*("[vk - '0'] : static_cast<WCHAR>(vk);
  }
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<WCHAR>('0' + vk - VK_NUMPAD0);
  switch (vk) {
    case VK_SPACE:
      return L' ';
    case VK_RETURN:
      return L'\r';
    case VK_BACK:
      return 0x08;
    case VK_TAB:
      return ctrl ? 0 : L'\t';
    case VK_ESCAPE:
      return 0x1B;
    case VK_MULTIPLY:
      return L'*';
    case VK_ADD:
      return L'+';
    case VK_SUBTRACT:
      return L'-';
    case VK_DECIMAL:
      return L'.';
    case VK_DIVIDE:
      return L'/';
    case VK_OEM_1:
      return shift ? L':' : L';';
    case VK_OEM_PLUS:
      return shift ? L'+' : L'=';
    case VK_OEM_COMMA:
      return shift ? L'<' : L',';
    case VK_OEM_MINUS:
      return shift ? L'_' : L'-';
    case VK_OEM_PERIOD:
      return shift ? L'>' : L'.';
    case VK_OEM_2:
      return shift ? L'?' : L'/';
    case VK_OEM_3:
      return shift ? L'~' : L'`';
    case VK_OEM_4:
      return shift ? L'{' : L'[';
    case VK_OEM_5:
      return shift ? L'|' : L'\\';
    case VK_OEM_6:
      return shift ? L'}' : L']';
    case VK_OEM_7:
      return shift ? L'"' : L'\'';
    default:
      return 0;
  }
}

// Queues an input message for the thread of `hwnd` (lock held).
void QueueInputLocked(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, ULONG_PTR extra) {
  Window* w = FindWindowLocked(hwnd);
  if (!w || !w->queue || w->queue->dead) return;
  MSG m{hwnd, msg, wParam, lParam, static_cast<DWORD>(TickNow()), State().cursor};
  (void)extra;
  w->queue->input.push_back(m);
  DWORD bits = IsKeyMessage(msg)                                ? QS_KEY
               : (msg == WM_MOUSEMOVE || msg == WM_NCMOUSEMOVE) ? QS_MOUSEMOVE
                                                                : QS_MOUSEBUTTON;
  WakeQueueLocked(*w->queue, bits);
}

// The thread that receives keyboard input: the foreground window's.
ThreadQueue* KeyboardQueueLocked(HWND* target, bool* sys) {
  HWND fg = ForegroundLocked();
  Window* w = FindWindowLocked(fg);
  if (!w || !w->queue) return nullptr;
  ThreadQueue* q = w->queue.get();
  Window* focus = FindWindowLocked(q->focus);
  if (focus) {
    *target = focus->hwnd;
    *sys = false;
  } else {
    // No focus: keys go to the active window as system keys.
    Window* active = FindWindowLocked(q->active);
    if (!active) return nullptr;
    *target = active->hwnd;
    *sys = true;
  }
  return q;
}

// WM_HOTKEY to the hot key's window, or to its thread when it has none.
void PostHotKeyLocked(const HotKey& hk, UINT modifiers) {
  const LPARAM lp = MAKELPARAM(modifiers, hk.vk);
  const MSG msg{hk.hwnd, WM_HOTKEY, static_cast<WPARAM>(hk.id), lp, static_cast<DWORD>(TickNow()), State().cursor};
  QueuePtr queue;
  if (hk.hwnd) {
    if (Window* w = FindWindowLocked(hk.hwnd)) queue = w->queue;
  } else {
    queue = FindQueueLocked(hk.tid);
  }
  if (!queue) return;
  queue->posted.push_back(msg);
  WakeQueueLocked(*queue, QS_HOTKEY | QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
}

}  // namespace

POINT CursorPosLocked() { return State().cursor; }

DWORD InputStatusBits(const ThreadQueue& queue) {
  DWORD bits = 0;
  for (const MSG& m : queue.input) {
    if (IsKeyMessage(m.message))
      bits |= QS_KEY;
    else if (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE)
      bits |= QS_MOUSEMOVE;
    else
      bits |= QS_MOUSEBUTTON;
  }
  return bits;
}

bool InputMatches(const MSG& msg, DWORD mask) {
  if (IsKeyMessage(msg.message)) return (mask & QS_KEY) != 0;
  if (msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE) return (mask & QS_MOUSEMOVE) != 0;
  return (mask & QS_MOUSEBUTTON) != 0;
}

// The steps Windows takes as an input message leaves the queue: the key
// state of the queue follows, hooks may eat it, the cursor shape is asked
// for and a click may activate the window.
bool OnInputMessageRetrieved(MSG& msg, bool remove) {
  if (IsKeyMessage(msg.message)) {
    if (HasHooks(WH_KEYBOARD) && CallHooks(WH_KEYBOARD, remove ? HC_ACTION : HC_NOREMOVE, msg.wParam, msg.lParam)) {
      return false;
    }
    if (remove) {
      auto self = CurrentQueue();
      Guard guard(UserLock());
      bool up = (msg.lParam & 0x80000000) != 0;
      if (msg.message != WM_CHAR && msg.message != WM_SYSCHAR)
        SetKeyLocked(self->keyState, static_cast<UINT>(msg.wParam), !up);
      if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
        self->lastKeyDown = static_cast<UINT>(msg.wParam);
        self->lastInputKeyboard = true;
      }
    }
    return true;
  }
  if (!IsMouseMessage(msg.message)) return true;
  POINT screen = msg.pt;
  bool client = msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST;
  UINT hit = client ? HTCLIENT : static_cast<UINT>(msg.wParam);
  if (HasHooks(WH_MOUSE)) {
    MOUSEHOOKSTRUCTEX hook{{screen, msg.hwnd, hit, 0}, 0};
    if (msg.message == WM_MOUSEWHEEL || msg.message == WM_MOUSEHWHEEL) hook.mouseData = HIWORD(msg.wParam) << 16;
    if (CallHooks(WH_MOUSE, remove ? HC_ACTION : HC_NOREMOVE, msg.message, reinterpret_cast<LPARAM>(&hook))) {
      return false;
    }
  }
  if (!remove) return true;
  if (msg.message == WM_MOUSEWHEEL || msg.message == WM_MOUSEHWHEEL) return true;
  HWND top = GetAncestor(msg.hwnd, GA_ROOT);
  bool buttonDown = msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN || msg.message == WM_MBUTTONDOWN ||
                    msg.message == WM_XBUTTONDOWN || msg.message == WM_NCLBUTTONDOWN ||
                    msg.message == WM_NCRBUTTONDOWN || msg.message == WM_NCMBUTTONDOWN ||
                    msg.message == WM_NCXBUTTONDOWN;
  if (buttonDown) {
    auto self = CurrentQueue();
    Guard guard(UserLock());
    self->lastInputKeyboard = false;
  }
  // A disabled window (its modal box open) takes no mouse input: the pointer
  // is told it cannot (HTERROR), and a press brings its enabled popup to the
  // front instead of the window, which would otherwise cover the box.
  if (top && !IsWindowEnabled(top) && GetCapture() == nullptr) {
    UINT trigger = msg.message;
    if (trigger >= WM_NCMOUSEMOVE && trigger <= WM_NCXBUTTONDBLCLK) trigger = trigger - WM_NCMOUSEMOVE + WM_MOUSEMOVE;
    SendMessageW(msg.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(msg.hwnd),
                 MAKELPARAM(static_cast<WORD>(HTERROR), trigger));
    if (buttonDown) {
      const HWND popup = GetLastActivePopup(top);
      if (popup && popup != top && IsWindowEnabled(popup)) {
        if (GetWindowThreadProcessId(popup, nullptr) == GetCurrentThreadId())
          ActivateWindow(popup, true);
        else
          SetForegroundWindow(popup);
      }
    }
    return false;
  }
  if (buttonDown && top && GetActiveWindow() != top && GetCapture() == nullptr) {
    LRESULT answer =
        SendMessageW(msg.hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(hit, msg.message));
    if (answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT || answer == 0) {
      DWORD exStyle = static_cast<DWORD>(GetWindowLongW(top, GWL_EXSTYLE));
      if (!(exStyle & WS_EX_NOACTIVATE)) ActivateWindow(top, true);
    }
    if (answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT) return false;
  }
  if (GetCapture() == nullptr) {
    UINT trigger = msg.message;
    if (trigger >= WM_NCMOUSEMOVE && trigger <= WM_NCXBUTTONDBLCLK) trigger = trigger - WM_NCMOUSEMOVE + WM_MOUSEMOVE;
    SendMessageW(msg.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(msg.hwnd), MAKELPARAM(hit, trigger));
  }
  return true;
}

void SetCursorFromClass(HWND hwnd) {
  HCURSOR cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrW(hwnd, GCLP_HCURSOR));
  if (cursor) SetCursor(cursor);
}

// Keyboard input from an injector or a display; false when a low-level hook
// swallowed it.
bool InjectKey(UINT vk, UINT scan, bool up, bool extended, bool injected, ULONG_PTR extra, WCHAR unicode) {
  // Raw input reports the scan code and prefix as SendInput's caller gave
  // them; a keyboard of the display always has them.
  const UINT givenScan = unicode ? unicode : scan;
  const bool givenExtended = extended;
  if (!vk && scan && !unicode) vk = MapVirtualKeyW(scan, MAPVK_VSC_TO_VK_EX);
  if (unicode) vk = VK_PACKET;
  if (!scan) scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  if (vk == 0 || vk > 0xFE) return false;
  if (!unicode && IsExtendedKey(vk)) extended = true;
  bool altDown;
  {
    Guard guard(UserLock());
    altDown = (State().async[VK_MENU] & 0x80) != 0;
  }
  if (HasHooks(WH_KEYBOARD_LL)) {
    KBDLLHOOKSTRUCT ll{vk, unicode ? unicode : scan, 0, static_cast<DWORD>(TickNow()), extra};
    if (extended) ll.flags |= LLKHF_EXTENDED;
    if (injected) ll.flags |= LLKHF_INJECTED;
    if (up) ll.flags |= LLKHF_UP;
    if (altDown || ((vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU) && !up)) ll.flags |= LLKHF_ALTDOWN;
    WPARAM kind = (altDown && !(State().async[VK_CONTROL] & 0x80)) || vk == VK_F10 ? (up ? WM_SYSKEYUP : WM_SYSKEYDOWN)
                                                                                   : (up ? WM_KEYUP : WM_KEYDOWN);
    if (CallHooks(WH_KEYBOARD_LL, HC_ACTION, kind, reinterpret_cast<LPARAM>(&ll))) return false;
  }
  PendingRawInput raw;
  Guard guard(UserLock());
  InputState& state = State();
  bool wasDown = (state.async[vk] & 0x80) != 0;
  if (!unicode) SetKeyLocked(state.async, vk, !up);
  const bool alt = (state.async[VK_MENU] & 0x80) != 0;
  const bool ctrl = (state.async[VK_CONTROL] & 0x80) != 0;
  const bool menuKey = vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU;
  // Alt, alone or held, and F10 make system keys; Ctrl with Alt does not.
  const bool sysKey = ((alt || menuKey) && !ctrl) || vk == VK_F10;
  UINT reportedVk = vk;
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) reportedVk = VK_SHIFT;
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) reportedVk = VK_CONTROL;
  if (vk == VK_LMENU || vk == VK_RMENU) reportedVk = VK_MENU;
  // Raw input sees every key the low-level hooks let through, hot keys too.
  {
    RAWKEYBOARD key{};
    key.MakeCode = static_cast<USHORT>(injected ? givenScan : scan);
    key.Flags = static_cast<USHORT>((up ? RI_KEY_BREAK : RI_KEY_MAKE) |
                                    ((injected ? givenExtended : extended) ? RI_KEY_E0 : 0));
    key.VKey = static_cast<USHORT>(reportedVk);
    key.Message = sysKey ? (up ? WM_SYSKEYUP : WM_SYSKEYDOWN) : (up ? WM_KEYUP : WM_KEYDOWN);
    key.ExtraInformation = static_cast<ULONG>(extra);
    MakeRawKeyboardInputLocked(raw, key, injected);
  }
  // A registered hot key replaces the key press.
  if (!up && !unicode) {
    UINT mods = (alt ? MOD_ALT : 0) | (ctrl ? MOD_CONTROL : 0) | ((state.async[VK_SHIFT] & 0x80) ? MOD_SHIFT : 0) |
                (((state.async[VK_LWIN] | state.async[VK_RWIN]) & 0x80) ? MOD_WIN : 0);
    for (const HotKey& hk : state.hotKeys) {
      if (hk.vk != vk || (hk.modifiers & ~static_cast<UINT>(MOD_NOREPEAT)) != mods) continue;
      if ((hk.modifiers & MOD_NOREPEAT) && wasDown) return true;
      HWND fg = ForegroundLocked();
      if (!fg) continue;  // only while a window of the process is in front
      PostHotKeyLocked(hk, mods);
      return true;
    }
  }
  HWND target = nullptr;
  bool sys = false;
  if (!KeyboardQueueLocked(&target, &sys)) return true;
  if (sysKey) sys = true;
  if (menuKey && ctrl) sys = false;
  UINT msg = sys ? (up ? WM_SYSKEYUP : WM_SYSKEYDOWN) : (up ? WM_KEYUP : WM_KEYDOWN);
  DWORD lp = 1 | ((scan & 0xFF) << 16);
  if (extended) lp |= 1u << 24;
  if (alt && msg != WM_KEYDOWN && msg != WM_KEYUP) lp |= 1u << 29;
  if (wasDown || up) lp |= 1u << 30;
  if (up) lp |= 1u << 31;
  QueueInputLocked(target, msg, unicode ? VK_PACKET : reportedVk, static_cast<LPARAM>(lp), extra);
  if (unicode && !up) {
    // A character typed directly arrives as its own WM_CHAR after the key.
    Window* w = FindWindowLocked(target);
    if (w && w->queue) {
      w->queue->input.push_back(MSG{target, WM_CHAR, static_cast<WPARAM>(unicode), static_cast<LPARAM>(lp),
                                    static_cast<DWORD>(TickNow()), state.cursor});
    }
  }
  return true;
}

namespace {

// The window under a screen point, asking each candidate with WM_NCHITTEST
// (windows that answer HTTRANSPARENT pass the point to those below them in
// the same thread). Lock not held.
HWND HitWindow(POINT screen, LRESULT* hit) {
  HWND candidate = WindowFromPoint(screen);
  std::vector<HWND> skipped;
  while (candidate) {
    LRESULT code = SendMessageW(candidate, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    if (code != HTTRANSPARENT) {
      *hit = code;
      return candidate;
    }
    skipped.push_back(candidate);
    // The next window below: a later sibling that contains the point, else the parent.
    HWND next = nullptr;
    for (HWND s = GetWindow(candidate, GW_HWNDNEXT); s; s = GetWindow(s, GW_HWNDNEXT)) {
      RECT r;
      if (IsWindowVisible(s) && GetWindowRect(s, &r) && PtInRect(&r, screen) &&
          GetWindowThreadProcessId(s, nullptr) == GetWindowThreadProcessId(candidate, nullptr)) {
        next = s;
        break;
      }
    }
    if (!next) next = GetAncestor(candidate, GA_PARENT);
    if (next == GetDesktopWindow()) next = nullptr;
    candidate = next;
  }
  *hit = HTNOWHERE;
  return nullptr;
}

struct ButtonMessages {
  UINT down, up, dbl;
};

}  // namespace

void CheckMouseLeave(HWND over, bool client);

bool InjectMouse(LONG dx, LONG dy, DWORD data, DWORD flags, bool injected, ULONG_PTR extra) {
  POINT pos;
  {
    Guard guard(UserLock());
    pos = State().cursor;
  }
  if (flags & MOUSEEVENTF_MOVE) {
    if (flags & MOUSEEVENTF_ABSOLUTE) {
      RECT area = (flags & MOUSEEVENTF_VIRTUALDESK)
                      ? RECT{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                             GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                             GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)}
                      : PrimaryMonitorRect();
      // 0..65535 spans the area, as Windows normalises absolute moves.
      pos.x = area.left + static_cast<LONG>((static_cast<long long>(dx) * (area.right - area.left) + 32768) / 65536);
      pos.y = area.top + static_cast<LONG>((static_cast<long long>(dy) * (area.bottom - area.top) + 32768) / 65536);
    } else {
      pos.x += dx;
      pos.y += dy;
    }
  }
  {
    Guard guard(UserLock());
    InputState& state = State();
    if (state.clipped) {
      pos.x = std::clamp<LONG>(pos.x, state.clip.left, state.clip.right - 1);
      pos.y = std::clamp<LONG>(pos.y, state.clip.top, state.clip.bottom - 1);
    }
  }
  struct Event {
    DWORD flag;
    UINT client;
    int vk;
    bool down;
  };
  const bool swap = State().swapButtons;
  std::vector<Event> events;
  if (flags & MOUSEEVENTF_MOVE) events.push_back({MOUSEEVENTF_MOVE, WM_MOUSEMOVE, 0, false});
  if (flags & MOUSEEVENTF_LEFTDOWN)
    events.push_back({MOUSEEVENTF_LEFTDOWN, static_cast<UINT>(swap ? WM_RBUTTONDOWN : WM_LBUTTONDOWN),
                      swap ? VK_RBUTTON : VK_LBUTTON, true});
  if (flags & MOUSEEVENTF_LEFTUP)
    events.push_back({MOUSEEVENTF_LEFTUP, static_cast<UINT>(swap ? WM_RBUTTONUP : WM_LBUTTONUP),
                      swap ? VK_RBUTTON : VK_LBUTTON, false});
  if (flags & MOUSEEVENTF_RIGHTDOWN)
    events.push_back({MOUSEEVENTF_RIGHTDOWN, static_cast<UINT>(swap ? WM_LBUTTONDOWN : WM_RBUTTONDOWN),
                      swap ? VK_LBUTTON : VK_RBUTTON, true});
  if (flags & MOUSEEVENTF_RIGHTUP)
    events.push_back({MOUSEEVENTF_RIGHTUP, static_cast<UINT>(swap ? WM_LBUTTONUP : WM_RBUTTONUP),
                      swap ? VK_LBUTTON : VK_RBUTTON, false});
  if (flags & MOUSEEVENTF_MIDDLEDOWN) events.push_back({MOUSEEVENTF_MIDDLEDOWN, WM_MBUTTONDOWN, VK_MBUTTON, true});
  if (flags & MOUSEEVENTF_MIDDLEUP) events.push_back({MOUSEEVENTF_MIDDLEUP, WM_MBUTTONUP, VK_MBUTTON, false});
  if (flags & MOUSEEVENTF_XDOWN)
    events.push_back({MOUSEEVENTF_XDOWN, WM_XBUTTONDOWN, (data & XBUTTON2) ? VK_XBUTTON2 : VK_XBUTTON1, true});
  if (flags & MOUSEEVENTF_XUP)
    events.push_back({MOUSEEVENTF_XUP, WM_XBUTTONUP, (data & XBUTTON2) ? VK_XBUTTON2 : VK_XBUTTON1, false});
  if (flags & MOUSEEVENTF_WHEEL) events.push_back({MOUSEEVENTF_WHEEL, WM_MOUSEWHEEL, 0, false});
  if (flags & MOUSEEVENTF_HWHEEL) events.push_back({MOUSEEVENTF_HWHEEL, WM_MOUSEHWHEEL, 0, false});

  // What raw input sees of the events the low-level hooks let through: the
  // motion as given, the buttons as pressed (not swapped), the wheel.
  RAWMOUSE rawMouse{};
  rawMouse.ulExtraInformation = static_cast<ULONG>(extra);
  bool rawSeen = false;
  auto addToRaw = [&](const Event& e) {
    static constexpr struct {
      DWORD flag;
      USHORT raw;
    } kButtons[] = {
        {MOUSEEVENTF_LEFTDOWN, RI_MOUSE_LEFT_BUTTON_DOWN},     {MOUSEEVENTF_LEFTUP, RI_MOUSE_LEFT_BUTTON_UP},
        {MOUSEEVENTF_RIGHTDOWN, RI_MOUSE_RIGHT_BUTTON_DOWN},   {MOUSEEVENTF_RIGHTUP, RI_MOUSE_RIGHT_BUTTON_UP},
        {MOUSEEVENTF_MIDDLEDOWN, RI_MOUSE_MIDDLE_BUTTON_DOWN}, {MOUSEEVENTF_MIDDLEUP, RI_MOUSE_MIDDLE_BUTTON_UP}};
    rawSeen = true;
    if (e.flag == MOUSEEVENTF_MOVE) {
      rawMouse.usFlags = (flags & MOUSEEVENTF_ABSOLUTE) ? MOUSE_MOVE_ABSOLUTE : MOUSE_MOVE_RELATIVE;
      if ((flags & MOUSEEVENTF_ABSOLUTE) && (flags & MOUSEEVENTF_VIRTUALDESK))
        rawMouse.usFlags |= MOUSE_VIRTUAL_DESKTOP;
      rawMouse.lLastX = dx;
      rawMouse.lLastY = dy;
    }
    for (const auto& b : kButtons) {
      if (e.flag == b.flag) rawMouse.usButtonFlags |= b.raw;
    }
    if (e.flag == MOUSEEVENTF_XDOWN)
      rawMouse.usButtonFlags |= (data & XBUTTON2) ? RI_MOUSE_BUTTON_5_DOWN : RI_MOUSE_BUTTON_4_DOWN;
    if (e.flag == MOUSEEVENTF_XUP)
      rawMouse.usButtonFlags |= (data & XBUTTON2) ? RI_MOUSE_BUTTON_5_UP : RI_MOUSE_BUTTON_4_UP;
    if (e.flag == MOUSEEVENTF_WHEEL || e.flag == MOUSEEVENTF_HWHEEL) {
      rawMouse.usButtonFlags |= e.flag == MOUSEEVENTF_WHEEL ? RI_MOUSE_WHEEL : RI_MOUSE_HWHEEL;
      rawMouse.usButtonData = static_cast<USHORT>(data);
    }
  };
  bool delivered = false;
  for (const Event& e : events) {
    if (HasHooks(WH_MOUSE_LL)) {
      MSLLHOOKSTRUCT ll{pos, 0, injected ? static_cast<DWORD>(LLMHF_INJECTED) : 0u, static_cast<DWORD>(TickNow()),
                        extra};
      if (e.flag == MOUSEEVENTF_WHEEL || e.flag == MOUSEEVENTF_HWHEEL) ll.mouseData = data << 16;
      if (e.flag == MOUSEEVENTF_XDOWN || e.flag == MOUSEEVENTF_XUP) ll.mouseData = (data & 0xFFFF) << 16;
      if (CallHooks(WH_MOUSE_LL, HC_ACTION, e.client, reinterpret_cast<LPARAM>(&ll))) continue;
    }
    delivered = true;
    addToRaw(e);
    {
      Guard guard(UserLock());
      State().cursor = pos;
      if (e.vk) SetKeyLocked(State().async, static_cast<UINT>(e.vk), e.down);
    }
    // Captured input goes to the capture window in client coordinates.
    HWND capture = nullptr;
    {
      Guard guard(UserLock());
      Window* fg = FindWindowLocked(ForegroundLocked());
      if (fg && fg->queue) capture = fg->queue->capture;
      if (!FindWindowLocked(capture)) capture = nullptr;
    }
    LRESULT hit = HTCLIENT;
    if (e.flag == MOUSEEVENTF_WHEEL || e.flag == MOUSEEVENTF_HWHEEL) {
      // The wheel scrolls the window under the pointer, active or not, as
      // Windows 10 does by default; a captured mouse scrolls the capture
      // window, and with no window under the pointer the focus scrolls.
      HWND target = capture ? capture : HitWindow(pos, &hit);
      Guard guard(UserLock());
      if (!FindWindowLocked(target)) {
        target = nullptr;
        Window* fg = FindWindowLocked(ForegroundLocked());
        if (fg && fg->queue) target = fg->queue->focus ? fg->queue->focus : fg->queue->active;
      }
      if (target) {
        WPARAM wp = MAKEWPARAM(ButtonState(State().async), static_cast<WORD>(static_cast<SHORT>(data)));
        QueueInputLocked(target, e.client, wp, MAKELPARAM(pos.x, pos.y), extra);
      }
      continue;
    }
    HWND target = capture ? capture : HitWindow(pos, &hit);
    if (e.flag == MOUSEEVENTF_MOVE) CheckMouseLeave(target, capture || hit == HTCLIENT);
    if (!target) continue;
    Guard guard(UserLock());
    Window* w = FindWindowLocked(target);
    if (!w) continue;
    InputState& state = State();
    UINT msg = e.client;
    WPARAM wp;
    LPARAM lp;
    bool client = capture || hit == HTCLIENT;
    if (client) {
      const POINT at = ScreenToClientLocked(w, pos);
      lp = MAKELPARAM(at.x, at.y);
      wp = ButtonState(state.async);
      if (msg == WM_XBUTTONDOWN || msg == WM_XBUTTONUP) wp = MAKEWPARAM(wp, data & 0xFFFF);
    } else {
      msg = msg - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
      if (e.client == WM_XBUTTONDOWN || e.client == WM_XBUTTONUP) msg = e.client - WM_XBUTTONDOWN + WM_NCXBUTTONDOWN;
      lp = MAKELPARAM(pos.x, pos.y);
      wp = static_cast<WPARAM>(hit);
    }
    if (e.down) {
      // A second press of the same button soon and near enough is a double
      // click, for windows whose class asks for it (always in the frame).
      const ULONGLONG now = TickNow();
      const int cx = MetricForDpi(SM_CXDOUBLECLK, w->dpi) / 2, cy = MetricForDpi(SM_CYDOUBLECLK, w->dpi) / 2;
      bool dbl = state.lastClickWindow == target && state.lastClickMessage == msg &&
                 now - state.lastClickTime <= state.doubleClickTime && std::abs(pos.x - state.lastClickPoint.x) <= cx &&
                 std::abs(pos.y - state.lastClickPoint.y) <= cy;
      bool allowed = !client || (w->cls->style & CS_DBLCLKS);
      if (dbl && allowed) {
        state.lastClickWindow = nullptr;
        msg += 2;  // WM_xBUTTONDOWN + 2 is WM_xBUTTONDBLCLK, in the frame too
      } else {
        state.lastClickWindow = target;
        state.lastClickMessage = msg;
        state.lastClickTime = now;
        state.lastClickPoint = pos;
      }
    }
    QueueInputLocked(target, msg, wp, lp, extra);
  }
  if (rawSeen) PostRawMouseInput(rawMouse, injected);
  return delivered;
}

// Tracking ends when the mouse leaves the window, and also, within it, when
// it moves between the client area and the frame (TME_NONCLIENT tracks the frame).
void CheckMouseLeave(HWND over, bool client) {
  std::vector<std::pair<HWND, bool>> leave;  // window, non-client
  {
    Guard guard(UserLock());
    InputState& state = State();
    state.mouseOver = over;
    for (auto it = state.tracking.begin(); it != state.tracking.end();) {
      bool frame = (it->flags & TME_NONCLIENT) != 0;
      if ((it->flags & TME_LEAVE) && (it->hwnd != over || frame == client)) {
        leave.emplace_back(it->hwnd, (it->flags & TME_NONCLIENT) != 0);
        it = state.tracking.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& [hwnd, nc] : leave) PostMessageW(hwnd, nc ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
}

// The hover timer of a tracked window fell due: WM_MOUSEHOVER if the mouse is
// still over it (lock held).
bool MakeHoverMessageLocked(HWND hwnd, MSG& out) {
  InputState& state = State();
  auto it = std::find_if(state.tracking.begin(), state.tracking.end(),
                         [&](const Tracking& t) { return t.hwnd == hwnd && (t.flags & TME_HOVER); });
  if (it == state.tracking.end()) return false;
  it->flags &= ~static_cast<DWORD>(TME_HOVER);
  if (!it->flags) state.tracking.erase(it);
  if (state.mouseOver != hwnd) return false;
  Window* w = FindWindowLocked(hwnd);
  if (!w) return false;
  const POINT at = ScreenToClientLocked(w, state.cursor);
  out = MSG{hwnd,
            WM_MOUSEHOVER,
            ButtonState(state.async),
            MAKELPARAM(at.x, at.y),
            static_cast<DWORD>(TickNow()),
            state.cursor};
  return true;
}

UINT_PTR HoverTimerId() { return kHoverTimerId; }

}  // namespace qmv::platform::user

using namespace qmv::platform::user;

UINT SendInput(UINT count, LPINPUT inputs, int size) {
  if (!inputs || size != static_cast<int>(sizeof(INPUT))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UINT done = 0;
  for (UINT i = 0; i < count; ++i) {
    const INPUT& in = inputs[i];
    if (in.type == INPUT_KEYBOARD) {
      const KEYBDINPUT& k = in.ki;
      WCHAR unicode = (k.dwFlags & KEYEVENTF_UNICODE) ? static_cast<WCHAR>(k.wScan) : 0;
      UINT vk = (k.dwFlags & KEYEVENTF_SCANCODE) ? 0 : k.wVk;
      InjectKey(vk, (k.dwFlags & KEYEVENTF_UNICODE) ? 0 : k.wScan, (k.dwFlags & KEYEVENTF_KEYUP) != 0,
                (k.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0, true, k.dwExtraInfo, unicode);
    } else if (in.type == INPUT_MOUSE) {
      const MOUSEINPUT& m = in.mi;
      InjectMouse(m.dx, m.dy, m.mouseData, m.dwFlags, true, m.dwExtraInfo);
    } else if (in.type != INPUT_HARDWARE) {
      SetLastError(ERROR_INVALID_PARAMETER);
      break;
    }
    ++done;
  }
  return done;
}

VOID keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extraInfo) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki = KEYBDINPUT{vk, scan, flags, 0, extraInfo};
  SendInput(1, &in, sizeof in);
}

VOID mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extraInfo) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi = MOUSEINPUT{static_cast<LONG>(dx), static_cast<LONG>(dy), data, flags, 0, extraInfo};
  SendInput(1, &in, sizeof in);
}

SHORT GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  auto self = CurrentQueue();
  Guard guard(UserLock());
  BYTE s = self->keyState[vk];
  return static_cast<SHORT>(((s & 0x80) ? 0x8000 : 0) | (s & 0x01));
}

SHORT GetAsyncKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  Guard guard(UserLock());
  BYTE s = State().async[vk];
  return static_cast<SHORT>((s & 0x80) ? 0x8000 : 0);
}

BOOL GetKeyboardState(PBYTE keyState) {
  if (!keyState) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  auto self = CurrentQueue();
  Guard guard(UserLock());
  std::memcpy(keyState, self->keyState, 256);
  return TRUE;
}

BOOL SetKeyboardState(LPBYTE keyState) {
  if (!keyState) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  auto self = CurrentQueue();
  Guard guard(UserLock());
  std::memcpy(self->keyState, keyState, 256);
  return TRUE;
}

UINT MapVirtualKeyW(UINT code, UINT mapType) {
  switch (mapType) {
    case MAPVK_VK_TO_VSC:
      if (code == VK_SHIFT) code = VK_LSHIFT;
      if (code == VK_CONTROL) code = VK_LCONTROL;
      if (code == VK_MENU) code = VK_LMENU;
      return code < 256 ? kScanCodes[code] : 0;
    case MAPVK_VSC_TO_VK:
    case MAPVK_VSC_TO_VK_EX:
      if (code == 0) return 0;
      for (UINT vk = 1; vk < 256; ++vk) {
        if (kScanCodes[vk] != code) continue;
        if (mapType == MAPVK_VSC_TO_VK) {
          if (vk == VK_LSHIFT || vk == VK_RSHIFT) return VK_SHIFT;
          if (vk == VK_LCONTROL || vk == VK_RCONTROL) return VK_CONTROL;
          if (vk == VK_LMENU || vk == VK_RMENU) return VK_MENU;
        }
        // Prefer the main-block key over the keypad and left over generic.
        if (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE) continue;
        if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) continue;
        return vk;
      }
      return 0;
    case MAPVK_VK_TO_CHAR: {
      BYTE none[256]{};
      WCHAR c = CharOf(code, none);
      return (c >= 'a' && c <= 'z') ? c - 32u : c;
    }
    default:
      return 0;
  }
}

int ToUnicode(UINT vk, UINT, const BYTE* keyState, LPWSTR buffer, int size, UINT) {
  if (!keyState || !buffer || size <= 0 || vk > 255) return 0;
  WCHAR c = CharOf(vk, keyState);
  if (!c) return 0;
  buffer[0] = c;
  if (size > 1) buffer[1] = 0;
  return 1;
}

SHORT VkKeyScanW(WCHAR ch) {
  BYTE keys[256]{};
  for (int shift = 0; shift < 2; ++shift) {
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    for (UINT vk = 1; vk < 256; ++vk) {
      if (CharOf(vk, keys) == ch) return static_cast<SHORT>(vk | (shift ? 0x100 : 0));
    }
  }
  return -1;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) {
    return msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP;
  }
  if (msg->wParam == VK_PACKET) return TRUE;  // its character is already queued
  BYTE keys[256];
  GetKeyboardState(keys);
  WCHAR c = CharOf(static_cast<UINT>(msg->wParam), keys);
  if (!c) return TRUE;
  UINT charMsg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  auto self = CurrentQueue();
  Guard guard(UserLock());
  // The character is the next message the thread gets.
  self->posted.push_front(MSG{msg->hwnd, charMsg, static_cast<WPARAM>(c), msg->lParam, msg->time, msg->pt});
  self->changed |= QS_POSTMESSAGE;
  return TRUE;
}

BOOL GetCursorPos(LPPOINT point) {
  if (!point) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  Guard guard(UserLock());
  *point = State().cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  POINT current;
  GetCursorPos(&current);
  // Moving the cursor moves the mouse: the window below hears of it.
  InjectMouse(x - current.x, y - current.y, 0, MOUSEEVENTF_MOVE, false, 0);
  return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
  Guard guard(UserLock());
  HCURSOR old = State().cursorShape;
  State().cursorShape = cursor;
  return old;
}

HCURSOR GetCursor() {
  Guard guard(UserLock());
  return State().cursorShape;
}

int ShowCursor(BOOL show) {
  Guard guard(UserLock());
  return show ? ++State().showCount : --State().showCount;
}

BOOL GetCursorInfo(PCURSORINFO info) {
  if (!info || info->cbSize != sizeof(CURSORINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Guard guard(UserLock());
  info->flags = State().showCount >= 0 ? CURSOR_SHOWING : 0;
  info->hCursor = State().cursorShape;
  info->ptScreenPos = State().cursor;
  return TRUE;
}

BOOL ClipCursor(const RECT* rect) {
  Guard guard(UserLock());
  if (rect) {
    State().clip = *rect;
    State().clipped = true;
  } else {
    State().clipped = false;
  }
  return TRUE;
}

BOOL GetClipCursor(LPRECT rect) {
  if (!rect) return FALSE;
  Guard guard(UserLock());
  *rect = State().clipped ? State().clip : VirtualScreenRect();
  return TRUE;
}

// Icons and cursors load at the system's sizes and are shared, so the handles
// need no destroying; no module means the system's own.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  return static_cast<HCURSOR>(LoadImageW(instance, name, IMAGE_CURSOR, GetSystemMetrics(SM_CXCURSOR),
                                         GetSystemMetrics(SM_CYCURSOR), LR_SHARED));
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  return static_cast<HICON>(
      LoadImageW(instance, name, IMAGE_ICON, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_SHARED));
}

UINT GetDoubleClickTime() {
  Guard guard(UserLock());
  return State().doubleClickTime;
}

BOOL SetDoubleClickTime(UINT ms) {
  Guard guard(UserLock());
  State().doubleClickTime = ms ? ms : 500;
  return TRUE;
}

BOOL SwapMouseButton(BOOL swap) {
  Guard guard(UserLock());
  BOOL old = State().swapButtons;
  State().swapButtons = swap != FALSE;
  return old;
}

BOOL BlockInput(BOOL) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
  if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (track->dwFlags & TME_QUERY) {
    Guard guard(UserLock());
    *track = TRACKMOUSEEVENT{sizeof(TRACKMOUSEEVENT), 0, nullptr, 0};
    for (const Tracking& t : State().tracking) {
      if (Window* w = FindWindowLocked(t.hwnd); w && w->queue.get() == CurrentQueueIfAny()) {
        *track = TRACKMOUSEEVENT{sizeof(TRACKMOUSEEVENT), t.flags, t.hwnd, t.hoverTime};
      }
    }
    return TRUE;
  }
  HWND hwnd = track->hwndTrack;
  bool postLeave = false;
  {
    Guard guard(UserLock());
    Window* w = GetWindowLocked(hwnd);
    if (!w) return FALSE;
    InputState& state = State();
    auto it =
        std::find_if(state.tracking.begin(), state.tracking.end(), [&](const Tracking& t) { return t.hwnd == hwnd; });
    DWORD kinds = track->dwFlags & (TME_HOVER | TME_LEAVE | TME_NONCLIENT);
    if (track->dwFlags & TME_CANCEL) {
      if (it != state.tracking.end()) {
        it->flags &= ~(kinds & (TME_HOVER | TME_LEAVE));
        if (!(it->flags & (TME_HOVER | TME_LEAVE))) state.tracking.erase(it);
      }
      return TRUE;
    }
    if (state.mouseOver != hwnd) {
      // Tracking a window the mouse is not over ends at once, as on Windows.
      postLeave = (kinds & TME_LEAVE) != 0;
    } else {
      if (it == state.tracking.end()) it = state.tracking.insert(state.tracking.end(), Tracking{hwnd, 0, 0});
      it->flags |= kinds;
      if (kinds & TME_HOVER) {
        it->hoverTime = track->dwHoverTime == HOVER_DEFAULT ? 400 : track->dwHoverTime;
        auto& timers = w->queue->timers;
        timers.erase(std::remove_if(timers.begin(), timers.end(),
                                    [&](const Timer& t) { return t.hwnd == hwnd && t.id == kHoverTimerId; }),
                     timers.end());
        timers.push_back(
            Timer{hwnd, kHoverTimerId, it->hoverTime, nullptr, TimerNowLocked(*w->queue) + it->hoverTime, true});
        WakeQueueLocked(*w->queue, 0);
      }
    }
  }
  if (postLeave) PostMessageW(hwnd, (track->dwFlags & TME_NONCLIENT) ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
  return TRUE;
}

namespace qmv::platform::user {

std::vector<std::pair<UINT, UINT>> RegisteredHotKeys() {
  Guard guard(UserLock());
  std::vector<std::pair<UINT, UINT>> keys;
  for (const HotKey& hk : State().hotKeys) keys.emplace_back(hk.modifiers & ~static_cast<UINT>(MOD_NOREPEAT), hk.vk);
  return keys;
}

void PressGlobalHotKey(UINT modifiers, UINT vk, bool repeat) {
  Guard guard(UserLock());
  for (const HotKey& hk : State().hotKeys) {
    if (hk.vk != vk || (hk.modifiers & ~static_cast<UINT>(MOD_NOREPEAT)) != modifiers) continue;
    if (!(repeat && (hk.modifiers & MOD_NOREPEAT))) PostHotKeyLocked(hk, modifiers);
    return;
  }
}

}  // namespace qmv::platform::user

BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk) {
  Guard guard(UserLock());
  if (hwnd) {
    Window* w = GetWindowLocked(hwnd);
    if (!w) return FALSE;
    if (w->queue.get() != CurrentQueueIfAny()) {
      SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
      return FALSE;
    }
  }
  InputState& state = State();
  const UINT mods = modifiers & ~static_cast<UINT>(MOD_NOREPEAT);
  for (const HotKey& hk : state.hotKeys) {
    if (hk.vk == vk && (hk.modifiers & ~static_cast<UINT>(MOD_NOREPEAT)) == mods) {
      SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
      return FALSE;
    }
  }
  DWORD tid = GetCurrentThreadId();
  for (HotKey& hk : state.hotKeys) {
    if (hk.hwnd == hwnd && hk.id == id && (hwnd || hk.tid == tid)) {
      hk.modifiers = modifiers;
      hk.vk = vk;
      return TRUE;
    }
  }
  state.hotKeys.push_back(HotKey{hwnd, tid, id, modifiers, vk});
  return TRUE;
}

BOOL UnregisterHotKey(HWND hwnd, int id) {
  Guard guard(UserLock());
  auto& keys = State().hotKeys;
  DWORD tid = GetCurrentThreadId();
  auto it = std::find_if(keys.begin(), keys.end(),
                         [&](const HotKey& hk) { return hk.hwnd == hwnd && hk.id == id && (hwnd || hk.tid == tid); });
  if (it == keys.end()) {
    SetLastError(ERROR_HOTKEY_NOT_REGISTERED);
    return FALSE;
  }
  keys.erase(it);
  return TRUE;
}

namespace {

// A raw-input device: the desktop's keyboard or mouse, or a top-level
// collection of a HID device (virtual, or a hidraw node). The keyboard and
// the mouse belong to the collections of usage page 1, usages 6 and 2; of
// their HID record only the collection is used.
struct RawDevice {
  HANDLE handle;
  DWORD type;  // RIM_TYPEMOUSE, RIM_TYPEKEYBOARD or RIM_TYPEHID
  RID_DEVICE_INFO_HID info;
};

// The raw-input devices and the inputs not yet read back. Inputs stay
// readable until many later ones have come (the messages that name them are
// long handled by then). Like every Windows desktop, this one always has a
// keyboard and a mouse: all keyboard and mouse input comes from them, and
// their handles stay the same for the life of the process.
struct RawInputState {
  RawInputState() {
    keyboard = Add(RIM_TYPEKEYBOARD, 0, 0, 0x01, 0x06);
    mouse = Add(RIM_TYPEMOUSE, 0, 0, 0x01, 0x02);
  }
  HANDLE Add(DWORD type, DWORD vendor, DWORD product, USHORT page, USHORT usage) {
    HANDLE handle = reinterpret_cast<HANDLE>(nextDevice);
    nextDevice += 4;
    devices.push_back(RawDevice{handle, type, RID_DEVICE_INFO_HID{vendor, product, 1, page, usage}});
    return handle;
  }
  std::vector<RawDevice> devices;
  std::map<ULONG_PTR, std::vector<BYTE>> inputs;
  ULONG_PTR nextDevice = 0x5100;
  ULONG_PTR nextInput = 0x7100;
  bool environmentRead = false;
  HANDLE keyboard = nullptr;
  HANDLE mouse = nullptr;
};
constexpr size_t kKeptRawInputs = 256;

RawInputState& RawState() {
  static auto* state = new RawInputState;
  return *state;
}

HANDLE AddHidDeviceLocked(DWORD vendor, DWORD product, USHORT page, USHORT usage) {
  return RawState().Add(RIM_TYPEHID, vendor, product, page, usage);
}

// QMV_VIRTUAL_HID, once per process; entries that do not read are passed over.
void ReadEnvironmentDevicesLocked() {
  RawInputState& raw = RawState();
  if (raw.environmentRead) return;
  raw.environmentRead = true;
  const char* list = getenv("QMV_VIRTUAL_HID");
  if (!list) return;
  std::string text(list);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    unsigned vendor = 0, product = 0, page = 0, usage = 0;
    char tail = 0;
    const std::string entry = text.substr(start, end - start);
    if (sscanf(entry.c_str(), "%x:%x:%x:%x%c", &vendor, &product, &page, &usage, &tail) == 4 && page <= 0xFFFF &&
        usage <= 0xFFFF)
      AddHidDeviceLocked(vendor, product, static_cast<USHORT>(page), static_cast<USHORT>(usage));
    start = end + 1;
  }
}

const RawDevice* FindDeviceLocked(HANDLE handle) {
  for (const RawDevice& d : RawState().devices) {
    if (d.handle == handle) return &d;
  }
  return nullptr;
}

const RawDevice* FindHidDeviceLocked(HANDLE handle) {
  const RawDevice* d = FindDeviceLocked(handle);
  return d && d->type == RIM_TYPEHID ? d : nullptr;
}

// The window a registration's input goes to: its own, or without one the
// window with the keyboard focus, when it is one of ours.
HWND RawInputTargetLocked(const RAWINPUTDEVICE& r) {
  if (r.hwndTarget) return r.hwndTarget;
  Window* front = FindWindowLocked(ForegroundLocked());
  if (!front || !front->queue) return nullptr;
  return FindWindowLocked(front->queue->focus) ? front->queue->focus : nullptr;
}

// The windows registered for a collection that asked to hear of its devices
// coming and going.
std::vector<HWND> DeviceChangeTargetsLocked(USHORT page, USHORT usage) {
  std::vector<HWND> targets;
  for (const RAWINPUTDEVICE& r : State().rawDevices) {
    if (r.usUsagePage != page || r.usUsage != usage || !(r.dwFlags & RIDEV_DEVNOTIFY)) continue;
    if (HWND target = RawInputTargetLocked(r)) targets.push_back(target);
  }
  return targets;
}

// Held from a change of the devices or registrations until its messages are
// posted, so that a device's arrival is never posted after its removal.
std::mutex& DeviceChangeOrder() {
  static auto* order = new std::mutex;
  return *order;
}

// The size protocol of the raw-input queries: the needed size when no buffer
// is given (answer 0), ERROR_INSUFFICIENT_BUFFER when it is too small.
UINT CopyOut(const void* from, UINT needed, LPVOID data, PUINT size, UINT answer) {
  if (!data) {
    *size = needed;
    return 0;
  }
  if (*size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<UINT>(-1);
  }
  memcpy(data, from, needed);
  return answer;
}

std::vector<RawTarget> RawTargetsLocked(USHORT page, USHORT usage) {
  std::vector<RawTarget> targets;
  for (const RAWINPUTDEVICE& r : State().rawDevices) {
    if (r.usUsagePage != page || r.usUsage != usage) continue;
    if (HWND target = RawInputTargetLocked(r)) targets.push_back(RawTarget{target, (r.dwFlags & RIDEV_INPUTSINK) != 0});
  }
  return targets;
}

// The whole RAWINPUT of a keyboard or mouse event. Input made by SendInput
// comes from no device (the header's device is NULL, as on Windows); input
// from the display comes from the desktop's keyboard or mouse.
template <typename Data>
std::vector<BYTE> RawDeviceInput(DWORD type, bool injected, const Data& data) {
  RAWINPUTHEADER header{};
  header.dwType = type;
  header.dwSize = static_cast<DWORD>(sizeof header + sizeof data);
  header.hDevice = injected ? nullptr : (type == RIM_TYPEKEYBOARD ? RawState().keyboard : RawState().mouse);
  std::vector<BYTE> bytes(header.dwSize);
  memcpy(bytes.data(), &header, sizeof header);
  memcpy(bytes.data() + sizeof header, &data, sizeof data);
  return bytes;
}

}  // namespace

namespace qmv::platform::user {
namespace {

// Posts WM_INPUT with `input` (a whole RAWINPUT) to the targets that take it
// now: the window in front, and the others when they asked for background
// input. Each gets an input of its own whose header carries the message's
// wParam. Lock not held.
bool PostRawInput(const std::vector<RawTarget>& targets, std::vector<BYTE> input) {
  bool delivered = false;
  for (const RawTarget& t : targets) {
    const bool inFront = GetAncestor(GetForegroundWindow(), GA_ROOT) == GetAncestor(t.hwnd, GA_ROOT);
    if (!inFront && !t.sink) continue;
    const WPARAM code = inFront ? RIM_INPUT : RIM_INPUTSINK;
    RAWINPUTHEADER header;
    memcpy(&header, input.data(), sizeof header);
    header.wParam = code;
    memcpy(input.data(), &header, sizeof header);
    ULONG_PTR id;
    {
      Guard guard(UserLock());
      RawInputState& raw = RawState();
      id = raw.nextInput;
      raw.nextInput += 4;
      raw.inputs[id] = input;
      while (raw.inputs.size() > kKeptRawInputs) raw.inputs.erase(raw.inputs.begin());
    }
    delivered |= PostMessageW(t.hwnd, WM_INPUT, code, static_cast<LPARAM>(id)) != FALSE;
  }
  return delivered;
}

}  // namespace

void MakeRawKeyboardInputLocked(PendingRawInput& pending, const RAWKEYBOARD& key, bool injected) {
  pending.targets = RawTargetsLocked(0x01, 0x06);
  if (!pending.targets.empty()) pending.input = RawDeviceInput(RIM_TYPEKEYBOARD, injected, key);
}

bool PostRawMouseInput(const RAWMOUSE& mouse, bool injected) {
  std::vector<RawTarget> targets;
  std::vector<BYTE> input;
  {
    Guard guard(UserLock());
    targets = RawTargetsLocked(0x01, 0x02);
    if (targets.empty()) return false;
    input = RawDeviceInput(RIM_TYPEMOUSE, injected, mouse);
  }
  return PostRawInput(targets, std::move(input));
}

}  // namespace qmv::platform::user

// Registrations are kept per usage page and usage; the desktop's keyboard
// and mouse and the HID devices (virtual ones and the system's hidraw nodes)
// deliver to them. Every record is
// checked before any takes effect, so a refused call changes nothing.
BOOL RegisterRawInputDevices(PCRAWINPUTDEVICE devices, UINT count, UINT size) {
  if (size != sizeof(RAWINPUTDEVICE) || (!devices && count)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (UINT i = 0; i < count; ++i) {
    const RAWINPUTDEVICE& d = devices[i];
    // A removal names no window; input in the background needs one to go to.
    if (((d.dwFlags & RIDEV_REMOVE) && d.hwndTarget) || ((d.dwFlags & RIDEV_INPUTSINK) && !d.hwndTarget)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  StartSystemHidRawDevices();
  std::lock_guard<std::mutex> order(DeviceChangeOrder());
  std::vector<std::pair<HWND, HANDLE>> arrivals;
  {
    Guard guard(UserLock());
    ReadEnvironmentDevicesLocked();
    auto& list = State().rawDevices;
    for (UINT i = 0; i < count; ++i) {
      const RAWINPUTDEVICE& d = devices[i];
      auto it = std::find_if(list.begin(), list.end(), [&](const RAWINPUTDEVICE& r) {
        return r.usUsagePage == d.usUsagePage && r.usUsage == d.usUsage;
      });
      if (d.dwFlags & RIDEV_REMOVE) {
        if (it != list.end()) list.erase(it);
        continue;
      }
      // A window that starts hearing of a collection's devices hears first
      // of those already attached; one that already hears of them is not
      // told again.
      const bool heard = it != list.end() && (it->dwFlags & RIDEV_DEVNOTIFY) && it->hwndTarget == d.hwndTarget;
      if (it != list.end()) {
        *it = d;
      } else {
        list.push_back(d);
      }
      if (!(d.dwFlags & RIDEV_DEVNOTIFY) || heard) continue;
      const HWND target = RawInputTargetLocked(d);
      if (!target) continue;
      for (const RawDevice& device : RawState().devices) {
        if (device.info.usUsagePage == d.usUsagePage && device.info.usUsage == d.usUsage)
          arrivals.emplace_back(target, device.handle);
      }
    }
  }
  for (const auto& [hwnd, device] : arrivals)
    PostMessageW(hwnd, WM_INPUT_DEVICE_CHANGE, GIDC_ARRIVAL, reinterpret_cast<LPARAM>(device));
  return TRUE;
}

UINT GetRegisteredRawInputDevices(PRAWINPUTDEVICE devices, PUINT count, UINT size) {
  if (!count || size != sizeof(RAWINPUTDEVICE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<UINT>(-1);
  }
  Guard guard(UserLock());
  auto& list = State().rawDevices;
  if (!devices || *count < list.size()) {
    *count = static_cast<UINT>(list.size());
    if (devices) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return static_cast<UINT>(-1);
    }
    return 0;
  }
  std::copy(list.begin(), list.end(), devices);
  return static_cast<UINT>(list.size());
}

UINT GetRawInputDeviceList(PRAWINPUTDEVICELIST list, PUINT count, UINT size) {
  if (!count || size != sizeof(RAWINPUTDEVICELIST)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<UINT>(-1);
  }
  StartSystemHidRawDevices();
  Guard guard(UserLock());
  ReadEnvironmentDevicesLocked();
  const auto& devices = RawState().devices;
  const UINT n = static_cast<UINT>(devices.size());
  if (!list) {
    *count = n;
    return 0;
  }
  if (*count < n) {
    *count = n;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<UINT>(-1);
  }
  for (UINT i = 0; i < n; ++i) list[i] = RAWINPUTDEVICELIST{devices[i].handle, devices[i].type};
  return n;
}

UINT GetRawInputDeviceInfoW(HANDLE device, UINT command, LPVOID data, PUINT size) {
  if (!size) {
    SetLastError(ERROR_NOACCESS);
    return static_cast<UINT>(-1);
  }
  StartSystemHidRawDevices();
  Guard guard(UserLock());
  ReadEnvironmentDevicesLocked();
  const RawDevice* d = FindDeviceLocked(device);
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<UINT>(-1);
  }
  switch (command) {
    case RIDI_DEVICEINFO: {
      RID_DEVICE_INFO info{};
      info.cbSize = sizeof info;
      info.dwType = d->type;
      if (d->type == RIM_TYPEKEYBOARD) {
        // An enhanced 101/102-key keyboard (type 4) in scan-code mode 1: 12
        // function keys, 3 indicators (caps, num and scroll lock).
        info.keyboard = RID_DEVICE_INFO_KEYBOARD{4, 0, 1, 12, 3, 101};
      } else if (d->type == RIM_TYPEMOUSE) {
        // Five buttons and both wheels: all that mouse input can carry here.
        info.mouse = RID_DEVICE_INFO_MOUSE{WHEELMOUSE_HID_HARDWARE | HORIZONTAL_WHEEL_PRESENT, 5, 0, TRUE};
      } else {
        info.hid = d->info;
      }
      return CopyOut(&info, sizeof info, data, size, sizeof info);
    }
    case RIDI_DEVICENAME: {
      // In characters, the terminator included. The keyboard and the mouse
      // are named by their device interface classes.
      wchar_t name[96];
      const int length =
          d->type == RIM_TYPEKEYBOARD
              ? swprintf(name, 96, L"\\\\?\\Root#KEYBOARD#0000#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}")
          : d->type == RIM_TYPEMOUSE
              ? swprintf(name, 96, L"\\\\?\\Root#MOUSE#0000#{378de44c-56ef-11d1-bc8c-00a0c91405dd}")
              : swprintf(name, 96, L"\\\\?\\HID#VID_%04X&PID_%04X#%u", static_cast<unsigned>(d->info.dwVendorId),
                         static_cast<unsigned>(d->info.dwProductId),
                         static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(device)));
      const UINT chars = static_cast<UINT>(length + 1);
      if (!data) {
        *size = chars;
        return 0;
      }
      if (*size < chars) {
        *size = chars;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return static_cast<UINT>(-1);
      }
      memcpy(data, name, chars * sizeof(wchar_t));
      return chars;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return static_cast<UINT>(-1);
  }
}

UINT GetRawInputData(HRAWINPUT input, UINT command, LPVOID data, PUINT size, UINT headerSize) {
  if (!size || headerSize != sizeof(RAWINPUTHEADER) || (command != RID_INPUT && command != RID_HEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<UINT>(-1);
  }
  Guard guard(UserLock());
  auto& inputs = RawState().inputs;
  auto it = inputs.find(reinterpret_cast<ULONG_PTR>(input));
  if (it == inputs.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<UINT>(-1);
  }
  const UINT needed =
      command == RID_HEADER ? static_cast<UINT>(sizeof(RAWINPUTHEADER)) : static_cast<UINT>(it->second.size());
  return CopyOut(it->second.data(), needed, data, size, needed);
}

namespace qmv::platform::user {

HANDLE AddVirtualHidDevice(DWORD vendorId, DWORD productId, USHORT usagePage, USHORT usage) {
  HANDLE device = nullptr;
  std::vector<HWND> told;
  std::lock_guard<std::mutex> order(DeviceChangeOrder());
  {
    Guard guard(UserLock());
    ReadEnvironmentDevicesLocked();
    device = AddHidDeviceLocked(vendorId, productId, usagePage, usage);
    told = DeviceChangeTargetsLocked(usagePage, usage);
  }
  for (HWND hwnd : told) PostMessageW(hwnd, WM_INPUT_DEVICE_CHANGE, GIDC_ARRIVAL, reinterpret_cast<LPARAM>(device));
  return device;
}

void RemoveVirtualHidDevice(HANDLE device) {
  std::vector<HWND> told;
  std::lock_guard<std::mutex> order(DeviceChangeOrder());
  {
    Guard guard(UserLock());
    auto& devices = RawState().devices;
    // The keyboard and the mouse stay.
    auto it = std::find_if(devices.begin(), devices.end(),
                           [&](const RawDevice& d) { return d.handle == device && d.type == RIM_TYPEHID; });
    if (it == devices.end()) return;
    told = DeviceChangeTargetsLocked(it->info.usUsagePage, it->info.usUsage);
    devices.erase(it);
  }
  for (HWND hwnd : told) PostMessageW(hwnd, WM_INPUT_DEVICE_CHANGE, GIDC_REMOVAL, reinterpret_cast<LPARAM>(device));
}

bool SendHidReport(HANDLE device, const BYTE* report, DWORD size) {
  std::vector<RawTarget> targets;
  std::vector<BYTE> bytes;
  {
    Guard guard(UserLock());
    const RawDevice* d = FindHidDeviceLocked(device);
    if (!d || !report || size == 0) return false;
    targets = RawTargetsLocked(d->info.usUsagePage, d->info.usUsage);
    if (targets.empty()) return false;
    const size_t total = offsetof(RAWINPUT, data.hid.bRawData) + size;
    bytes.resize(total);
    RAWINPUT header{};
    header.header.dwType = RIM_TYPEHID;
    header.header.dwSize = static_cast<DWORD>(total);
    header.header.hDevice = device;
    header.data.hid.dwSizeHid = size;
    header.data.hid.dwCount = 1;
    memcpy(bytes.data(), &header, offsetof(RAWINPUT, data.hid.bRawData));
    memcpy(bytes.data() + offsetof(RAWINPUT, data.hid.bRawData), report, size);
  }
  return PostRawInput(targets, std::move(bytes));
}

}  // namespace qmv::platform::user

namespace qmv::platform::user {

void MoveMouseTo(POINT screen) {
  POINT current;
  GetCursorPos(&current);
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = screen.x - current.x;
  in.mi.dy = screen.y - current.y;
  in.mi.dwFlags = MOUSEEVENTF_MOVE;
  SendInput(1, &in, sizeof in);
}

void ClickAt(POINT screen, int button) {
  MoveMouseTo(screen);
  static const DWORD downs[] = {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_MIDDLEDOWN};
  static const DWORD ups[] = {MOUSEEVENTF_LEFTUP, MOUSEEVENTF_RIGHTUP, MOUSEEVENTF_MIDDLEUP};
  button = std::clamp(button, 0, 2);
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = downs[button];
  in[1].mi.dwFlags = ups[button];
  SendInput(2, in, sizeof(INPUT));
}

POINT ClientPointToScreen(HWND hwnd, int x, int y) {
  POINT p{x, y};
  ClientToScreen(hwnd, &p);
  return p;
}

void PressKey(UINT vk) {
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = static_cast<WORD>(vk);
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof(INPUT));
}

void TypeText(const std::wstring& text) {
  for (wchar_t c : text) {
    INPUT in[2]{};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wScan = in[1].ki.wScan = static_cast<WORD>(c);
    in[0].ki.dwFlags = KEYEVENTF_UNICODE;
    in[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
  }
}

}  // namespace qmv::platform::user
