// The standard controls' shared services and the drawing of their parts.
#include <algorithm>
#include <cwctype>

#include "platform/base/winbase.h"
#include "platform/user/SystemClasses.h"
#include "platform/user/controls/ControlsInternal.h"
#include "platform/uxtheme/uxtheme.h"

namespace qmv::platform::user::controls {

// Gives the controls their common base: a state object per window, class registration, messages to
// the parent, and drawing of faces, glyphs, arrows and borders. The state pointer sits at offset 0
// of the window's extra bytes, which RegisterControlClass reserves, and belongs to the window from
// AttachState until DetachState deletes it. The drawing functions open a theme for the window and
// fall back to the Classic helpers when there is none. DrawFrameControl goes to those helpers
// directly, as it has a DC but no window.
void AttachState(HWND hwnd, ControlState* state) { SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(state)); }

// Deletes through the base type, so a derived state with members of its own relies on ControlState
// having a virtual destructor. The slot is cleared afterwards so that later messages find no state
// instead of a dangling pointer.
void DetachState(HWND hwnd) {
  delete reinterpret_cast<ControlState*>(GetWindowLongPtrW(hwnd, 0));
  SetWindowLongPtrW(hwnd, 0, 0);
}

void RegisterControlClass(LPCWSTR name, ATOM atom, WNDPROC proc, UINT style) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = sizeof(void*);
  wc.lpszClassName = name;
  RegisterSystemClass(wc, atom);
}

// The cursor belongs to the class and is shared by its windows, so it is loaded once, by the first
// window that finds it unset.
void UseClassCursor(HWND hwnd, LPCWSTR cursorId) {
  if (!GetClassLongPtrW(hwnd, GCLP_HCURSOR))
    SetClassLongPtrW(hwnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorW(nullptr, cursorId)));
}

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

// Compares without regard to case. Both names must end together: for a class Edit and the name
// EditX the loop stops at 4, where X is left over, and the answer is false.
bool ClassIs(HWND hwnd, LPCWSTR name) {
  wchar_t cls[64];
  int n = GetClassNameW(hwnd, cls, 64);
  int i = 0;
  for (; i < n && name[i]; ++i) {
    if (std::towlower(static_cast<wint_t>(cls[i])) != std::towlower(static_cast<wint_t>(name[i]))) return false;
  }
  return i == n && !name[i];
}

void NotifyParent(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), code),
               reinterpret_cast<LPARAM>(hwnd));
}

// Asks the parent first, which may also set text colours in the DC, then the default procedure if
// no brush came back. The brush stays the property of whoever supplied it, so callers must not
// delete it.
HBRUSH ParentColors(HWND hwnd, HDC dc, UINT ctlColorMsg) {
  HWND parent = GetParent(hwnd);
  HBRUSH brush = nullptr;
  if (parent) {
    brush = reinterpret_cast<HBRUSH>(
        SendMessageW(parent, ctlColorMsg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
  }
  if (!brush) {
    brush = reinterpret_cast<HBRUSH>(DefWindowProcW(parent ? parent : hwnd, ctlColorMsg, reinterpret_cast<WPARAM>(dc),
                                                    reinterpret_cast<LPARAM>(hwnd)));
  }
  return brush;
}

HFONT ControlFont(const ControlState* state) {
  if (state && state->font) return state->font;
  return static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

// The length asked for beforehand can be larger than the text copied, so the string is cut to what
// was actually received; a failed read gives an empty string.
std::wstring WindowText(HWND hwnd) {
  int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  int got = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(got, 0)));
  return text;
}

// Types other than IMAGE_BITMAP are taken as icons or cursors. A null handle or a failed query
// gives 0 by 0.
SIZE ImageSize(HANDLE image, UINT type) {
  SIZE size{0, 0};
  if (!image) return size;
  if (type == IMAGE_BITMAP) {
    BITMAP bm{};
    if (GetObjectW(image, sizeof bm, &bm)) size = {bm.bmWidth, bm.bmHeight};
    return size;
  }
  ICONINFO info{};
  if (GetIconInfo(static_cast<HICON>(image), &info)) {
    BITMAP bm{};
    // A monochrome icon has no colour bitmap, and its mask stacks two images, so the height is
    // halved: a 32 by 64 mask means a 32 by 32 icon.
    if (GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm))
      size = {bm.bmWidth, info.hbmColor ? bm.bmHeight : bm.bmHeight / 2};
    // GetIconInfo creates these bitmaps for the caller, and they would leak if not deleted here.
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
  }
  return size;
}

// MulDiv rounds to the nearest pixel: 8 becomes 12 at 144 DPI, and 1 stays 1 at 120 DPI. A DPI of
// 0 counts as 96.
int Scale(HWND hwnd, int length96) {
  UINT dpi = GetDpiForWindow(hwnd);
  return MulDiv(length96, static_cast<int>(dpi ? dpi : 96), 96);
}

namespace {

void FrameWith(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FrameRect(dc, &rect, brush);
  DeleteObject(brush);
}

// The classic look, for DrawFrameControl and for windows whose theme was
// turned off (SetWindowTheme with empty names).
void ClassicPush(HDC dc, RECT rect, bool pushed, bool isDefault) {
  // The default frame takes the outermost pixel and the face moves inside it, so the button's
  // overall size stays the same.
  if (isDefault) {
    FrameWith(dc, rect, GetSysColor(COLOR_WINDOWFRAME));
    InflateRect(&rect, -1, -1);
  }
  FillRect(dc, &rect, GetSysColorBrush(COLOR_3DFACE));
  DrawEdge(dc, &rect, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
}

// Sizes come from the box's width in thirteenths, so the box should be square. At 13 pixels the
// tick runs through 3,7 then 5,9 and 10,4 from the corner; at 26 these offsets double.
void ClassicCheck(HDC dc, RECT box, UINT check, bool radio, bool enabled) {
  COLORREF mark = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
  int size = box.right - box.left;
  if (radio) {
    HBRUSH brush = GetSysColorBrush(COLOR_WINDOW);
    HPEN pen = CreatePen(PS_SOLID, std::max(1, size / 13), GetSysColor(COLOR_3DSHADOW));
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Ellipse(dc, box.left, box.top, box.right, box.bottom);
    if (check) {
      HBRUSH dot = CreateSolidBrush(mark);
      SelectObject(dc, dot);
      SelectObject(dc, GetStockObject(NULL_PEN));
      int inset = std::max(3, size * 3 / 10);
      Ellipse(dc, box.left + inset, box.top + inset, box.right - inset, box.bottom - inset);
      // Takes the dot's brush out of the DC first, because GDI does not delete an object that is
      // still selected.
      SelectObject(dc, brush);
      DeleteObject(dot);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    return;
  }
  FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
  RECT edge = box;
  DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
  if (check == BST_INDETERMINATE) {
    RECT inner = box;
    // A filled square marks the third state; a 13 pixel box is inset by 3 and leaves 7 by 7.
    InflateRect(&inner, -std::max(3, size / 4), -std::max(3, size / 4));
    HBRUSH brush = CreateSolidBrush(mark);
    FillRect(dc, &inner, brush);
    DeleteObject(brush);
  } else if (check) {
    HPEN pen = CreatePen(PS_SOLID, std::max(1, size / 7), mark);
    HGDIOBJ old = SelectObject(dc, pen);
    POINT tick[3] = {{box.left + size * 3 / 13, box.top + size * 7 / 13},
                     {box.left + size * 5 / 13, box.top + size * 9 / 13},
                     {box.left + size * 10 / 13, box.top + size * 4 / 13}};
    Polyline(dc, tick, 3);
    SelectObject(dc, old);
    DeleteObject(pen);
  }
}

// Directions are 0 up, 1 down, 2 left and anything else right, the order DrawScrollArrow's state
// numbers also build on. In a 16 by 16 rectangle half is 4, so the down arrow has corners 4,6 and
// 12,6 and its tip at 8,11.
void ClassicArrow(HDC dc, RECT rect, int direction, bool enabled) {
  int cx = (rect.left + rect.right) / 2;
  int cy = (rect.top + rect.bottom) / 2;
  int half = std::max(2, std::min(rect.right - rect.left, rect.bottom - rect.top) / 4);
  POINT p[3];
  switch (direction) {
    case 0:
      p[0] = {cx - half, cy + half / 2};
      p[1] = {cx + half, cy + half / 2};
      p[2] = {cx, cy - half / 2 - 1};
      break;
    case 1:
      p[0] = {cx - half, cy - half / 2};
      p[1] = {cx + half, cy - half / 2};
      p[2] = {cx, cy + half / 2 + 1};
      break;
    case 2:
      p[0] = {cx + half / 2, cy - half};
      p[1] = {cx + half / 2, cy + half};
      p[2] = {cx - half / 2 - 1, cy};
      break;
    default:
      p[0] = {cx - half / 2, cy - half};
      p[1] = {cx - half / 2, cy + half};
      p[2] = {cx + half / 2 + 1, cy};
      break;
  }
  COLORREF color = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  HBRUSH brush = CreateSolidBrush(color);
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  Polygon(dc, p, 3);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
}

}  // namespace

// Holds the theme handle for one scope. A null window or a failed open leaves it null, which
// callers test to choose the classic look.
Theme::Theme(HWND hwnd, LPCWSTR classList) : m_theme(hwnd ? OpenThemeData(hwnd, classList) : nullptr) {}
Theme::~Theme() {
  if (m_theme) CloseThemeData(m_theme);
}

void DrawPushFace(HWND hwnd, HDC dc, RECT rect, bool pushed, bool isDefault, bool enabled, bool hot) {
  Theme theme(hwnd, L"Button");
  if (!theme) {
    ClassicPush(dc, rect, pushed, isDefault);
    return;
  }
  // The first match wins: disabled hides the other states, pressed outranks hot, and hot outranks
  // default.
  int state = !enabled ? PBS_DISABLED : pushed ? PBS_PRESSED : hot ? PBS_HOT : isDefault ? PBS_DEFAULTED : PBS_NORMAL;
  DrawThemeBackground(theme, dc, BP_PUSHBUTTON, state, &rect, nullptr);
}

// Falls back to the menu check mark's size at the window's DPI when there is no theme or the theme
// gives no size.
SIZE CheckGlyphSize(HWND hwnd, HDC dc, bool radio) {
  Theme theme(hwnd, L"Button");
  SIZE size{0, 0};
  if (!theme || FAILED(GetThemePartSize(theme, dc, radio ? BP_RADIOBUTTON : BP_CHECKBOX, 1, nullptr, TS_DRAW, &size))) {
    UINT dpi = GetDpiForWindow(hwnd);
    size.cx = size.cy = GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi ? dpi : USER_DEFAULT_SCREEN_DPI);
  }
  return size;
}

void DrawCheckGlyph(HWND hwnd, HDC dc, RECT box, UINT check, bool radio, bool pushed, bool enabled) {
  Theme theme(hwnd, L"Button");
  if (!theme) {
    ClassicCheck(dc, box, check, radio, enabled);
    return;
  }
  // States come in fours (normal, hot, pressed, disabled) per check state.
  int base = check == BST_CHECKED ? 4 : (check == BST_INDETERMINATE && !radio) ? 8 : 0;
  // Checked and disabled gives 4 + 3 + 1 = 8; third state and pressed gives 8 + 2 + 1 = 11. Radio
  // buttons have no third state, so for them that value draws as unchecked.
  int offset = !enabled ? 3 : pushed ? 2 : 0;
  DrawThemeBackground(theme, dc, radio ? BP_RADIOBUTTON : BP_CHECKBOX, base + offset + 1, &box, nullptr);
}

void DrawFocusAround(HDC dc, RECT rect) { DrawFocusRect(dc, &rect); }

// Draws a themed border in place of the client edge. False means that nothing was drawn, as the
// window has no theme or no WS_EX_CLIENTEDGE, and the caller still has the border to deal with.
bool PaintClientEdge(HWND hwnd, bool focused, UINT ctlColorMsg) {
  Theme theme(hwnd, L"Edit");
  if (!theme || !(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE)) return false;
  DWORD style = StyleOf(hwnd);
  int part = (style & WS_VSCROLL)   ? ((style & WS_HSCROLL) ? EP_EDITBORDER_HVSCROLL : EP_EDITBORDER_VSCROLL)
             : (style & WS_HSCROLL) ? EP_EDITBORDER_HSCROLL
                                    : EP_EDITBORDER_NOSCROLL;
  int state = !IsWindowEnabled(hwnd) ? EPSN_DISABLED : focused ? EPSN_FOCUSED : EPSN_NORMAL;
  RECT screen, client;
  GetWindowRect(hwnd, &screen);
  GetClientRect(hwnd, &client);
  MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
  // A window DC has its origin at the window's corner, not the client's. With the window at 100,50
  // and the client area at 102,52 on screen, the client rectangle starts at 2,2.
  OffsetRect(&client, -screen.left, -screen.top);
  RECT window{0, 0, screen.right - screen.left, screen.bottom - screen.top};
  HDC dc = GetWindowDC(hwnd);
  // Keeps the fill and the border off the contents, which the client area has painted itself.
  ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
  FillRect(dc, &window, ParentColors(hwnd, dc, ctlColorMsg));
  DrawThemeBackground(theme, dc, part, state, &window, nullptr);
  ReleaseDC(hwnd, dc);
  // The scroll bars lie outside the client area, so the fill above has covered them and they must
  // be drawn after it.
  PaintOwnScrollBars(hwnd);
  return true;
}

void DrawScrollArrow(HWND hwnd, HDC dc, RECT rect, int direction, bool pushed, bool enabled) {
  Theme theme(hwnd, L"ScrollBar");
  if (!theme) {
    ClassicPush(dc, rect, pushed, false);
    ClassicArrow(dc, rect, direction, enabled);
    return;
  }
  // Up, down, left, right: four states each.
  int state = direction * 4 + (!enabled ? 4 : pushed ? 3 : 1);
  DrawThemeBackground(theme, dc, SBP_ARROWBTN, state, &rect, nullptr);
}

}  // namespace qmv::platform::user::controls

using namespace qmv::platform::user::controls;

BOOL DrawFrameControl(HDC hdc, LPRECT rect, UINT type, UINT state) {
  if (!hdc || !rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool enabled = !(state & DFCS_INACTIVE);
  bool pushed = (state & DFCS_PUSHED) != 0;
  switch (type) {
    case DFC_BUTTON: {
      UINT kind = state & 0xFF;
      if (kind == DFCS_BUTTONPUSH) {
        ClassicPush(hdc, *rect, pushed, false);
        return TRUE;
      }
      UINT check = (state & DFCS_CHECKED) ? BST_CHECKED : BST_UNCHECKED;
      // A three-state box shows the third state when it is checked; unchecked it stays empty.
      if ((kind & DFCS_BUTTON3STATE) && check) check = BST_INDETERMINATE;
      ClassicCheck(hdc, *rect, check, (kind & (DFCS_BUTTONRADIO | DFCS_BUTTONRADIOIMAGE)) != 0, enabled);
      return TRUE;
    }
    case DFC_SCROLL: {
      ClassicPush(hdc, *rect, pushed, false);
      // Indexed by the low byte of state. The combo box's button is kind 5 and maps to 1, the down
      // arrow; kinds past the table get the down arrow too.
      static const int kDirections[] = {0, 1, 2, 3, 1, 1};
      UINT kind = state & 0xFF;
      ClassicArrow(hdc, *rect, kind < 6 ? kDirections[kind] : 1, enabled);
      return TRUE;
    }
    default:
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
  }
}
