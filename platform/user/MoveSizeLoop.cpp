// The modal loop that moves or sizes a window (SC_MOVE, SC_SIZE): the mouse
// drags the caption or an edge, or the arrow keys step the window and Enter
// keeps (Escape undoes) the change. The window hears WM_ENTERSIZEMOVE, then
// WM_MOVING or WM_SIZING with the rectangle it is about to get (which it may
// change, to snap or keep an aspect), then the move itself, and at the end
// WM_EXITSIZEMOVE.
#include <algorithm>

#include "platform/user/UserInternal.h"

namespace qmv::platform::user {
namespace {

// How far one arrow key moves the pointer.
constexpr int kKeyStep = 8;

thread_local HWND t_moving = nullptr;

struct Tracking {
  HWND hwnd = nullptr;
  HWND parent = nullptr;  // null for a top-level window
  bool sizing = false;
  bool keyboard = false;
  WPARAM edge = 0;     // WMSZ_ while sizing; 0 until a key chose one
  RECT start{};        // screen
  RECT current{};      // screen
  POINT origin{};      // the pointer where the change is measured from
  POINT pointer{};
  MINMAXINFO limits{};
};

bool MovesLeft(WPARAM e) { return e == WMSZ_LEFT || e == WMSZ_TOPLEFT || e == WMSZ_BOTTOMLEFT; }
bool MovesRight(WPARAM e) { return e == WMSZ_RIGHT || e == WMSZ_TOPRIGHT || e == WMSZ_BOTTOMRIGHT; }
bool MovesTop(WPARAM e) { return e == WMSZ_TOP || e == WMSZ_TOPLEFT || e == WMSZ_TOPRIGHT; }
bool MovesBottom(WPARAM e) { return e == WMSZ_BOTTOM || e == WMSZ_BOTTOMLEFT || e == WMSZ_BOTTOMRIGHT; }

// The edge left after adding the one an arrow key names to the one in use:
// a side, or a corner when the key names the other axis.
WPARAM CombineEdge(WPARAM edge, UINT vk) {
  bool left = MovesLeft(edge), right = MovesRight(edge), top = MovesTop(edge), bottom = MovesBottom(edge);
  if (vk == VK_LEFT || vk == VK_RIGHT) {
    if (left || right) return edge;
    left = vk == VK_LEFT;
    right = !left;
  } else {
    if (top || bottom) return edge;
    top = vk == VK_UP;
    bottom = !top;
  }
  if (top) return left ? WMSZ_TOPLEFT : right ? WMSZ_TOPRIGHT : WMSZ_TOP;
  if (bottom) return left ? WMSZ_BOTTOMLEFT : right ? WMSZ_BOTTOMRIGHT : WMSZ_BOTTOM;
  return left ? WMSZ_LEFT : WMSZ_RIGHT;
}

// The rectangle for the pointer where it is now, inside the window's
// tracking limits.
RECT Proposed(const Tracking& t) {
  int dx = t.pointer.x - t.origin.x, dy = t.pointer.y - t.origin.y;
  RECT r = t.start;
  if (!t.sizing) {
    OffsetRect(&r, dx, dy);
    return r;
  }
  if (MovesLeft(t.edge)) r.left += dx;
  if (MovesRight(t.edge)) r.right += dx;
  if (MovesTop(t.edge)) r.top += dy;
  if (MovesBottom(t.edge)) r.bottom += dy;
  int minW = t.limits.ptMinTrackSize.x, minH = t.limits.ptMinTrackSize.y;
  int maxW = std::max(minW, static_cast<int>(t.limits.ptMaxTrackSize.x));
  int maxH = std::max(minH, static_cast<int>(t.limits.ptMaxTrackSize.y));
  int w = std::clamp<int>(r.right - r.left, minW, maxW), h = std::clamp<int>(r.bottom - r.top, minH, maxH);
  if (MovesLeft(t.edge)) {
    r.left = r.right - w;
  } else {
    r.right = r.left + w;
  }
  if (MovesTop(t.edge)) {
    r.top = r.bottom - h;
  } else {
    r.bottom = r.top + h;
  }
  return r;
}

void Place(Tracking& t, RECT r) {
  if (EqualRect(&r, &t.current)) return;
  RECT placed = r;
  if (t.parent) MapWindowPoints(nullptr, t.parent, reinterpret_cast<POINT*>(&placed), 2);
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  if (r.right - r.left == t.current.right - t.current.left && r.bottom - r.top == t.current.bottom - t.current.top)
    flags |= SWP_NOSIZE;
  SetWindowPos(t.hwnd, nullptr, placed.left, placed.top, r.right - r.left, r.bottom - r.top, flags);
  GetWindowRect(t.hwnd, &t.current);
}

// The pointer moved: the window is told the rectangle it is about to get,
// may change it, and gets it.
void Track(Tracking& t) {
  if (t.sizing && !t.edge) return;
  RECT r = Proposed(t);
  // A pointer that came back to where the window already is announces nothing.
  if (EqualRect(&r, &t.current)) return;
  if (t.sizing) {
    SendMessageW(t.hwnd, WM_SIZING, t.edge, reinterpret_cast<LPARAM>(&r));
  } else {
    SendMessageW(t.hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
  }
  Place(t, r);
}

// An arrow key: sizing from the keyboard, the first one chooses the edge
// and brings the pointer to it; every one moves the pointer a step.
void OnArrow(Tracking& t, UINT vk) {
  if (t.sizing && t.keyboard) {
    WPARAM edge = CombineEdge(t.edge, vk);
    if (edge != t.edge) {
      t.edge = edge;
      if (MovesLeft(edge)) t.pointer.x = t.current.left;
      if (MovesRight(edge)) t.pointer.x = t.current.right - 1;
      if (MovesTop(edge)) t.pointer.y = t.current.top;
      if (MovesBottom(edge)) t.pointer.y = t.current.bottom - 1;
      t.start = t.current;
      t.origin = t.pointer;
    }
  }
  switch (vk) {
    case VK_LEFT:
      t.pointer.x -= kKeyStep;
      break;
    case VK_RIGHT:
      t.pointer.x += kKeyStep;
      break;
    case VK_UP:
      t.pointer.y -= kKeyStep;
      break;
    default:
      t.pointer.y += kKeyStep;
      break;
  }
  SetCursorPos(t.pointer.x, t.pointer.y);
  Track(t);
}

}  // namespace

void MoveSizeLoop(HWND hwnd, WPARAM command) {
  if (!IsWindow(hwnd) || t_moving) return;
  DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  bool sizing = (command & 0xFFF0) == SC_SIZE;
  // A minimised or maximised window keeps its place; only a sizing frame sizes.
  if (style & (WS_MINIMIZE | WS_MAXIMIZE)) return;
  if (sizing && !(style & WS_THICKFRAME)) return;
  WPARAM how = command & 0x000F;
  if (sizing && how > WMSZ_BOTTOMRIGHT) return;

  Tracking t;
  t.hwnd = hwnd;
  t.sizing = sizing;
  if (style & WS_CHILD) t.parent = GetParent(hwnd);
  GetWindowRect(hwnd, &t.start);
  t.current = t.start;
  // From the mouse the loop starts where the button went down; from the
  // keyboard the pointer goes to the caption (moving) or the middle (sizing).
  t.keyboard = sizing ? how == 0 : how != HTCAPTION;
  if (t.keyboard) {
    t.pointer = POINT{(t.start.left + t.start.right) / 2,
                      sizing ? (t.start.top + t.start.bottom) / 2
                             : t.start.top + GetSystemMetricsForDpi(SM_CYSIZEFRAME, GetDpiForWindow(hwnd)) +
                                   GetSystemMetricsForDpi(SM_CYCAPTION, GetDpiForWindow(hwnd)) / 2};
    SetCursorPos(t.pointer.x, t.pointer.y);
  } else {
    DWORD pos = GetMessagePos();
    t.pointer = POINT{static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
    t.edge = sizing ? how : 0;
  }
  t.origin = t.pointer;
  t.limits = AskMinMaxInfo(hwnd);

  t_moving = hwnd;
  SetCapture(hwnd);
  SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  bool cancelled = false;
  for (;;) {
    if (!IsWindow(hwnd) || GetCapture() != hwnd) break;
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The mouse button went up where no window of this thread saw it (over
      // another program, the desktop): the drag ends where the pointer is.
      if (!t.keyboard && !(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) {
        GetCursorPos(&t.pointer);
        Track(t);
        break;
      }
      WaitMessage();
      continue;
    }
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
      UINT vk = static_cast<UINT>(msg.wParam);
      if (vk == VK_RETURN) break;
      if (vk == VK_ESCAPE) {
        cancelled = true;
        break;
      }
      if (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN) OnArrow(t, vk);
      continue;
    }
    if ((msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST)) continue;
    if (msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE) {
      if (t.sizing && !t.edge) continue;
      t.pointer = msg.pt;
      Track(t);
      continue;
    }
    if (msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP) {
      t.pointer = msg.pt;
      if (!t.keyboard) {
        Track(t);
        break;
      }
      continue;
    }
    if (msg.message == WM_LBUTTONDOWN || msg.message == WM_NCLBUTTONDOWN || msg.message == WM_RBUTTONDOWN ||
        msg.message == WM_NCRBUTTONDOWN) {
      // A click ends a change begun from the keyboard where it stands.
      if (t.keyboard) break;
      continue;
    }
    if ((msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ||
        (msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCXBUTTONDBLCLK))
      continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  t_moving = nullptr;
  if (!IsWindow(hwnd)) return;
  if (cancelled) {
    RECT back = t.start;
    Place(t, back);
  }
  if (GetCapture() == hwnd) ReleaseCapture();
  SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

}  // namespace qmv::platform::user
