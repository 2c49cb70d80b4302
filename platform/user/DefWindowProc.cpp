// DefWindowProcW: the default answers, with a simple non-client model
// (frame, caption with its buttons, menu bar and scroll bars) for hit
// testing and the client rectangle.
#include <algorithm>

#include "platform/user/MenuObjects.h"
#include "platform/user/SystemClasses.h"

namespace qmv::platform::user {

bool EraseBackground(HWND hwnd, HDC hdc);  // Paint.cpp
void SetCursorFromClass(HWND hwnd);        // Input.cpp

namespace {

struct FrameInfo {
  DWORD style = 0;
  DWORD exStyle = 0;
  UINT dpi = USER_DEFAULT_SCREEN_DPI;
  bool menu = false;
  bool child = false;
  RECT window{};  // screen
  RECT client{};  // screen
  HWND parent = nullptr;
  HCURSOR classCursor = nullptr;
};

bool GetFrame(HWND hwnd, FrameInfo& info) {
  Guard guard(UserLock());
  Window* w = FindWindowLocked(hwnd);
  if (!w) return false;
  info.style = w->style;
  info.exStyle = w->exStyle;
  info.dpi = w->dpi;
  info.child = w->IsChild();
  info.menu = !info.child && w->id != 0;
  info.window = WindowRectScreenLocked(w);
  info.client = ClientRectScreenLocked(w);
  info.parent = (info.child && w->parent && !IsRootLocked(w->parent)) ? w->parent->hwnd : nullptr;
  info.classCursor = w->cls->cursor;
  return true;
}

// The client rectangle for a window rectangle (both in the same coordinates).
RECT CalcClient(const FrameInfo& f, RECT window) {
  if (f.style & WS_MINIMIZE) return RECT{window.left, window.top, window.left, window.top};
  RECT insets = NonClientInsets(f.style, f.exStyle, f.menu, f.dpi);
  RECT client{window.left + insets.left, window.top + insets.top, window.right - insets.right,
              window.bottom - insets.bottom};
  if (f.style & WS_VSCROLL) client.right -= MetricForDpi(SM_CXVSCROLL, f.dpi);
  if (f.style & WS_HSCROLL) client.bottom -= MetricForDpi(SM_CYHSCROLL, f.dpi);
  if (client.right < client.left) client.right = client.left;
  if (client.bottom < client.top) client.bottom = client.top;
  return client;
}

LRESULT HitTest(const FrameInfo& f, POINT p) {
  if (!PtInRect(&f.window, p)) return HTNOWHERE;
  if (f.style & WS_MINIMIZE) return HTCAPTION;
  if (PtInRect(&f.client, p)) return HTCLIENT;
  RECT inner = f.window;
  // The sizing border.
  if (f.style & WS_THICKFRAME) {
    int edge = MetricForDpi(SM_CXSIZEFRAME, f.dpi) + MetricForDpi(SM_CXPADDEDBORDER, f.dpi);
    int corner = MetricForDpi(SM_CYCAPTION, f.dpi);
    InflateRect(&inner, -edge, -edge);
    if (!PtInRect(&inner, p)) {
      bool left = p.x < inner.left, right = p.x >= inner.right, top = p.y < inner.top, bottom = p.y >= inner.bottom;
      bool nearLeft = p.x < f.window.left + corner, nearRight = p.x >= f.window.right - corner;
      bool nearTop = p.y < f.window.top + corner, nearBottom = p.y >= f.window.bottom - corner;
      if (top) return nearLeft ? HTTOPLEFT : nearRight ? HTTOPRIGHT : HTTOP;
      if (bottom) return nearLeft ? HTBOTTOMLEFT : nearRight ? HTBOTTOMRIGHT : HTBOTTOM;
      if (left) return nearTop ? HTTOPLEFT : nearBottom ? HTBOTTOMLEFT : HTLEFT;
      if (right) return nearTop ? HTTOPRIGHT : nearBottom ? HTBOTTOMRIGHT : HTRIGHT;
    }
  } else {
    // The left inset is the frame alone; the caption only adds to the top.
    int edge = NonClientInsets(f.style, f.exStyle, false, f.dpi).left;
    InflateRect(&inner, -edge, -edge);
    if (!PtInRect(&inner, p)) return HTBORDER;
  }
  // The caption and its buttons, from the right: close, maximise, minimise.
  if ((f.style & WS_CAPTION) == WS_CAPTION) {
    int height =
        (f.exStyle & WS_EX_TOOLWINDOW) ? MetricForDpi(SM_CYSMCAPTION, f.dpi) : MetricForDpi(SM_CYCAPTION, f.dpi);
    if (p.y < inner.top + height) {
      int button = (f.exStyle & WS_EX_TOOLWINDOW) ? MetricForDpi(SM_CXSMSIZE, f.dpi) : MetricForDpi(SM_CXSIZE, f.dpi);
      int right = inner.right;
      if (f.style & WS_SYSMENU) {
        if (p.x >= right - button) return HTCLOSE;
        right -= button;
        if (!(f.exStyle & WS_EX_TOOLWINDOW) && (f.style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX))) {
          if (p.x >= right - button) return HTMAXBUTTON;
          right -= button;
          if (p.x >= right - button) return HTMINBUTTON;
        }
        if (!(f.exStyle & WS_EX_TOOLWINDOW) && p.x < inner.left + MetricForDpi(SM_CXSMICON, f.dpi) + 8)
          return HTSYSMENU;
      }
      return HTCAPTION;
    }
    inner.top += height;
  }
  if (f.menu && p.y < inner.top + MetricForDpi(SM_CYMENU, f.dpi)) return HTMENU;
  if ((f.style & WS_VSCROLL) && p.x >= f.client.right) return HTVSCROLL;
  if ((f.style & WS_HSCROLL) && p.y >= f.client.bottom) return HTHSCROLL;
  return HTBORDER;
}

WPARAM LastKeyDown() {
  Guard guard(UserLock());
  ThreadQueue* queue = CurrentQueueIfAny();
  return queue ? queue->lastKeyDown : 0;
}

// A keyboard-cue request (WM_CHANGEUISTATE, WM_UPDATEUISTATE) with
// UIS_INITIALIZE made plain: cues show after a key was the last input and
// hide after a mouse press, as keyboard cues are off in the settings.
WPARAM PlainUiRequest(WPARAM wParam) {
  if (LOWORD(wParam) != UIS_INITIALIZE) return wParam;
  Guard guard(UserLock());
  ThreadQueue* queue = CurrentQueueIfAny();
  bool keyboard = queue && queue->lastInputKeyboard;
  return MAKEWPARAM(keyboard ? UIS_CLEAR : UIS_SET, HIWORD(wParam));
}

// The state a request leaves; false for an action or element Windows does not know.
bool NextUiState(UINT state, WPARAM request, UINT* next) {
  UINT elements = HIWORD(request);
  if (elements & ~static_cast<UINT>(UISF_HIDEFOCUS | UISF_HIDEACCEL | UISF_ACTIVE)) return false;
  switch (LOWORD(request)) {
    case UIS_SET:
      *next = state | elements;
      return true;
    case UIS_CLEAR:
      *next = state & ~elements;
      return true;
    default:
      return false;
  }
}

UINT UiStateOf(HWND hwnd) {
  Guard guard(UserLock());
  Window* w = FindWindowLocked(hwnd);
  return w ? w->uiState : 0;
}

// A child asks its parent, so that the whole tree changes from the top; the
// top-level window tells itself and so every window below it.
LRESULT ChangeUiState(HWND hwnd, WPARAM wParam) {
  WPARAM request = PlainUiRequest(wParam);
  UINT next = 0;
  if (!NextUiState(UiStateOf(hwnd), request, &next) || next == UiStateOf(hwnd)) return 0;
  HWND parent = nullptr;
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (w && w->IsChild() && w->parent && !IsRootLocked(w->parent)) parent = w->parent->hwnd;
  }
  if (parent)
    SendMessageW(parent, WM_CHANGEUISTATE, request, 0);
  else
    SendMessageW(hwnd, WM_UPDATEUISTATE, request, 0);
  return 0;
}

LRESULT UpdateUiState(HWND hwnd, WPARAM wParam) {
  WPARAM request = PlainUiRequest(wParam);
  UINT next = 0;
  if (!NextUiState(UiStateOf(hwnd), request, &next)) return 0;
  {
    Guard guard(UserLock());
    if (Window* w = FindWindowLocked(hwnd)) w->uiState = next;
  }
  for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    SendMessageW(child, WM_UPDATEUISTATE, request, 0);
  return 0;
}

LRESULT SysCommand(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  switch (wParam & 0xFFF0) {
    case SC_CLOSE:
      SendMessageW(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case SC_MINIMIZE:
      ShowWindow(hwnd, SW_MINIMIZE);
      return 0;
    case SC_MAXIMIZE:
      // A window without a maximize box is not one its user may maximize:
      // its layout was made for the size it has.
      if (!(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & WS_MAXIMIZEBOX)) return 0;
      ShowWindow(hwnd, SW_MAXIMIZE);
      return 0;
    case SC_RESTORE:
      ShowWindow(hwnd, SW_RESTORE);
      return 0;
    case SC_KEYMENU:
    case SC_MOUSEMENU:
      MenuSysCommand(hwnd, wParam, lParam);
      return 0;
    case SC_MOVE:
    case SC_SIZE:
      MoveSizeLoop(hwnd, wParam);
      return 0;
    default:
      return 0;
  }
}

LRESULT GetMinMax(HWND hwnd, FrameInfo& f, WINDOWPOS* wp) {
  if (!(f.style & WS_THICKFRAME) && (f.style & (WS_POPUP | WS_CHILD))) return 0;
  if (wp->flags & SWP_NOSIZE) return 0;
  MINMAXINFO info = AskMinMaxInfo(hwnd);
  if (f.style & (WS_MINIMIZE | WS_MAXIMIZE)) return 0;
  wp->cx = std::clamp<int>(wp->cx, info.ptMinTrackSize.x, std::max(info.ptMinTrackSize.x, info.ptMaxTrackSize.x));
  wp->cy = std::clamp<int>(wp->cy, info.ptMinTrackSize.y, std::max(info.ptMinTrackSize.y, info.ptMaxTrackSize.y));
  return 0;
}

}  // namespace

MINMAXINFO AskMinMaxInfo(HWND hwnd) {
  MINMAXINFO info{};
  UINT dpi = GetDpiForWindow(hwnd);
  if (!dpi) dpi = USER_DEFAULT_SCREEN_DPI;
  RECT work = PrimaryWorkArea();
  int frame = MetricForDpi(SM_CXSIZEFRAME, dpi) + MetricForDpi(SM_CXPADDEDBORDER, dpi);
  info.ptMaxSize = POINT{work.right - work.left + 2 * frame, work.bottom - work.top + 2 * frame};
  info.ptMaxPosition = POINT{work.left - frame, work.top - frame};
  info.ptMinTrackSize = POINT{MetricForDpi(SM_CXMINTRACK, dpi), MetricForDpi(SM_CYMINTRACK, dpi)};
  info.ptMaxTrackSize = POINT{MetricForDpi(SM_CXMAXTRACK, dpi), MetricForDpi(SM_CYMAXTRACK, dpi)};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  return info;
}

}  // namespace qmv::platform::user

using namespace qmv::platform::user;

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
        Guard guard(UserLock());
        if (Window* w = FindWindowLocked(hwnd)) w->text = cs->lpszName;
      }
      return TRUE;
    }
    case WM_NCCALCSIZE: {
      FrameInfo f;
      if (!GetFrame(hwnd, f) || !lParam) return 0;
      // The window rectangle arrives in the parent's coordinates; the client
      // rectangle goes back in the same ones.
      RECT* rect = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
      *rect = CalcClient(f, *rect);
      return 0;
    }
    case WM_NCHITTEST: {
      FrameInfo f;
      if (!GetFrame(hwnd, f)) return HTNOWHERE;
      return HitTest(f, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    }
    case WM_SETTEXT: {
      bool redrawCaption = false;
      {
        Guard guard(UserLock());
        Window* w = FindWindowLocked(hwnd);
        if (!w) return FALSE;
        w->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
        w->frameInvalid = true;
        // The title bar shows the new text at once, as Windows redraws it:
        // a frame whose client area is all children (a player's video) may
        // never be sent another WM_PAINT to draw it later.
        redrawCaption = (w->style & WS_CAPTION) == WS_CAPTION && (w->style & WS_VISIBLE);
        if (w->published) {
          // Other processes find the window by its new title.
          UserLock().unlock();
          PublishWindow(hwnd);
          UserLock().lock();
        }
      }
      if (redrawCaption && IsWindowVisible(hwnd)) SendMessageW(hwnd, WM_NCPAINT, 1, 0);
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      if (!buffer || wParam == 0) return 0;
      Guard guard(UserLock());
      Window* w = FindWindowLocked(hwnd);
      if (!w) return 0;
      size_t count = std::min<size_t>(w->text.size(), wParam - 1);
      w->text.copy(buffer, count);
      buffer[count] = 0;
      return static_cast<LRESULT>(count);
    }
    case WM_SETICON: {
      // The old icon of that size comes back; the display shows the new one.
      Guard guard(UserLock());
      Window* w = FindWindowLocked(hwnd);
      if (!w || wParam > ICON_BIG) return 0;
      HICON& slot = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
      HICON old = slot;
      slot = reinterpret_cast<HICON>(lParam);
      NoteWindowPixelsChanged();
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
      Guard guard(UserLock());
      Window* w = FindWindowLocked(hwnd);
      if (!w) return 0;
      if (wParam == ICON_BIG) return reinterpret_cast<LRESULT>(w->iconBig);
      if (wParam == ICON_SMALL) return reinterpret_cast<LRESULT>(w->iconSmall);
      // ICON_SMALL2: the small icon, else one the system makes from the big
      // icon or the class's.
      if (wParam == ICON_SMALL2) {
        HICON icon = w->iconSmall ? w->iconSmall : w->iconBig;
        if (!icon) icon = w->cls->iconSmall ? w->cls->iconSmall : w->cls->icon;
        return reinterpret_cast<LRESULT>(icon);
      }
      return 0;
    }
    case WM_GETTEXTLENGTH: {
      Guard guard(UserLock());
      Window* w = FindWindowLocked(hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      return SysCommand(hwnd, wParam, lParam);
    case WM_NCLBUTTONUP:
      switch (wParam) {
        case HTCLOSE:
          SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
          break;
        case HTMINBUTTON:
          // A button the style leaves out is shown disabled and does nothing.
          if (GetWindowLongW(hwnd, GWL_STYLE) & WS_MINIMIZEBOX)
            SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, lParam);
          break;
        case HTMAXBUTTON:
          if (GetWindowLongW(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX)
            SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
          break;
        default:
          break;
      }
      return 0;
    case WM_NCLBUTTONDOWN:
      if (wParam == HTMENU || wParam == HTSYSMENU) SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU + wParam, lParam);
      // A press on the caption moves the window, on a border sizes it from
      // that edge: the hit codes HTLEFT..HTBOTTOMRIGHT follow WMSZ_'s order.
      if (wParam == HTCAPTION) SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOVE + HTCAPTION, lParam);
      if (wParam >= HTLEFT && wParam <= HTBOTTOMRIGHT)
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_SIZE + (wParam - HTLEFT + WMSZ_LEFT), lParam);
      if ((wParam == HTVSCROLL || wParam == HTHSCROLL) && CurrentWindowScrollBars().track) {
        CurrentWindowScrollBars().track(hwnd, static_cast<int>(wParam),
                                        POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      }
      return 0;
    case WM_NCDESTROY:
      if (CurrentWindowScrollBars().forget) CurrentWindowScrollBars().forget(hwnd);
      return 0;
    case WM_NCMOUSEMOVE:
      MenuBarHover(hwnd, static_cast<LRESULT>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case WM_NCMOUSELEAVE:
      MenuBarHover(hwnd, HTNOWHERE, POINT{0, 0});
      return 0;
    case WM_NCLBUTTONDBLCLK:
      if (wParam == HTCAPTION) {
        DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
        if (style & WS_MAXIMIZEBOX)
          SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
      }
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && (HIWORD(lParam) & KF_ALTDOWN)) {
        HWND top = GetAncestor(hwnd, GA_ROOT);
        PostMessageW(top ? top : hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_SYSKEYUP:
    case WM_KEYUP:
      // The context menu key, and Shift+F10, ask for the context menu at the focus.
      if ((wParam == VK_APPS && LastKeyDown() == VK_APPS) ||
          (wParam == VK_F10 && LastKeyDown() == VK_F10 && (GetKeyState(VK_SHIFT) & 0x8000))) {
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), -1);
        return 0;
      }
      // Alt (or F10) pressed and released with no other key between opens the menu.
      if ((wParam == VK_MENU || wParam == VK_F10) && LastKeyDown() == wParam) {
        HWND top = GetAncestor(hwnd, GA_ROOT);
        SendMessageW(top ? top : hwnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
      }
      return 0;
    case WM_SYSCHAR:
      // Alt with a character: the menu item it names.
      if (wParam >= L' ' && (HIWORD(lParam) & KF_ALTDOWN)) {
        HWND top = GetAncestor(hwnd, GA_ROOT);
        SendMessageW(top ? top : hwnd, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
      }
      return 0;
    case WM_ERASEBKGND:
      return EraseBackground(hwnd, reinterpret_cast<HDC>(wParam)) ? 1 : 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETCURSOR: {
      FrameInfo f;
      if (!GetFrame(hwnd, f)) return FALSE;
      // A parent may choose the cursor for its children first.
      if (f.child && f.parent && SendMessageW(f.parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      if (LOWORD(lParam) == HTCLIENT) {
        SetCursorFromClass(hwnd);
        return f.classCursor != nullptr;
      }
      return FALSE;
    }
    case WM_MOUSEACTIVATE: {
      FrameInfo f;
      if (GetFrame(hwnd, f) && f.child && f.parent) {
        LRESULT answer = SendMessageW(f.parent, WM_MOUSEACTIVATE, wParam, lParam);
        if (answer) return answer;
      }
      return (LOWORD(lParam) == HTCAPTION) ? MA_ACTIVATE : MA_ACTIVATE;
    }
    case WM_RBUTTONUP: {
      // A right click asks for the context menu, at the click on the screen.
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ClientToScreen(hwnd, &p);
      SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(p.x, p.y));
      return 0;
    }
    case WM_NCRBUTTONUP:
      SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), lParam);
      return 0;
    case WM_CONTEXTMENU: {
      FrameInfo f;
      if (GetFrame(hwnd, f) && f.child && f.parent) return SendMessageW(f.parent, msg, wParam, lParam);
      // Nobody took it: on the caption of a top-level window, the window menu.
      if (!f.child && lParam != -1) {
        LRESULT hit = SendMessageW(hwnd, WM_NCHITTEST, 0, lParam);
        if (hit == HTCAPTION || hit == HTSYSMENU) MenuSysCommand(hwnd, SC_MOUSEMENU, lParam);
      }
      return 0;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_APPCOMMAND: {
      FrameInfo f;
      if (GetFrame(hwnd, f) && f.child && f.parent) return SendMessageW(f.parent, msg, wParam, lParam);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hwnd);
      return 0;
    case WM_NCACTIVATE:
      PaintNonClient(hwnd, wParam != FALSE);
      return TRUE;
    case WM_NCPAINT:
      PaintNonClient(hwnd, GetActiveWindow() == GetAncestor(hwnd, GA_ROOT));
      return 0;
    case WM_PRINT: {
      if (lParam & PRF_ERASEBKGND) SendMessageW(hwnd, WM_ERASEBKGND, wParam, 0);
      if (lParam & PRF_CLIENT) SendMessageW(hwnd, WM_PRINTCLIENT, wParam, lParam);
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      FrameInfo f;
      if (!GetFrame(hwnd, f) || !lParam) return 0;
      return GetMinMax(hwnd, f, reinterpret_cast<WINDOWPOS*>(lParam));
    }
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!wp) return 0;
      RECT client{};
      DWORD style = 0;
      {
        Guard guard(UserLock());
        Window* w = FindWindowLocked(hwnd);
        if (!w) return 0;
        client = w->client;
        style = w->style;
      }
      if (!(wp->flags & SWP_NOMOVE)) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
      if (!(wp->flags & SWP_NOSIZE) || (wp->flags & SWP_FRAMECHANGED)) {
        WPARAM kind = (style & WS_MINIMIZE) ? SIZE_MINIMIZED : (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
        SendMessageW(hwnd, WM_SIZE, kind, MAKELPARAM(client.right - client.left, client.bottom - client.top));
      }
      return 0;
    }
    case WM_SETREDRAW: {
      // Windows keeps the flag in the visible style bit.
      Guard guard(UserLock());
      Window* w = FindWindowLocked(hwnd);
      if (!w) return 0;
      if (wParam)
        w->style |= WS_VISIBLE;
      else
        w->style &= ~static_cast<DWORD>(WS_VISIBLE);
      return 0;
    }
    case WM_CANCELMODE:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_DPICHANGED:
      // The suggested rectangle is the window's to apply, or not (a window
      // placing itself keeps its own): Windows' default leaves it alone.
      return 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      // Text and list controls sit on the window colour, everything else on
      // the face colour of dialogs.
      auto dc = reinterpret_cast<HDC>(wParam);
      bool window = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
      if (msg == WM_CTLCOLORSCROLLBAR) {
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_SCROLLBAR));
      }
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_3DFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(window ? COLOR_WINDOW : COLOR_3DFACE));
    }
    case WM_QUERYENDSESSION:
    case WM_QUERYOPEN:
      return TRUE;
    case WM_NOTIFYFORMAT:
      return 2;  // NFR_UNICODE
    case WM_QUERYUISTATE:
      return UiStateOf(hwnd);
    case WM_CHANGEUISTATE:
      return ChangeUiState(hwnd, wParam);
    case WM_UPDATEUISTATE:
      return UpdateUiState(hwnd, wParam);
    case WM_GETMINMAXINFO:
    case WM_SHOWWINDOW:
    default:
      return 0;
  }
}
