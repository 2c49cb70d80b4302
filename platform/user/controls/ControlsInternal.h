// What the standard controls share: their per-window state, notifications to
// the parent, the colours the parent chooses and the drawing of their parts.
#pragma once

#include <string>

#include "platform/user/winuser.h"

namespace qmv::platform::user::controls {

// Every control keeps its state behind the first pointer of its window bytes;
// the state is made at WM_NCCREATE and deleted at WM_NCDESTROY.
struct ControlState {
  virtual ~ControlState() = default;
  HFONT font = nullptr;
};

template <class T>
T* StateOf(HWND hwnd) {
  return static_cast<T*>(reinterpret_cast<ControlState*>(GetWindowLongPtrW(hwnd, 0)));
}
void AttachState(HWND hwnd, ControlState* state);
void DetachState(HWND hwnd);

// The classes' atoms: fixed, because they are registered while the library
// loads, before a program has chosen its desktop (where other atoms live).
constexpr ATOM kButtonAtom = 0x8080;
constexpr ATOM kEditAtom = 0x8081;
constexpr ATOM kStaticAtom = 0x8082;
constexpr ATOM kListBoxAtom = 0x8083;
constexpr ATOM kScrollBarAtom = 0x8084;
constexpr ATOM kComboBoxAtom = 0x8085;
constexpr ATOM kComboLBoxAtom = 0x8086;

// Registers one control class under its name and atom (Register.cpp).
void RegisterControlClass(LPCWSTR name, ATOM atom, WNDPROC proc, UINT style);
// Gives the class its cursor when its first window is made: cursors are
// images made at the display's size, which is not known while libraries load.
void UseClassCursor(HWND hwnd, LPCWSTR cursorId);

DWORD StyleOf(HWND hwnd);
// Whether a window is of the named class (names ignore case).
bool ClassIs(HWND hwnd, LPCWSTR name);
// WM_COMMAND to the parent with the control's id and a notification code.
void NotifyParent(HWND hwnd, WORD code);
// The brush and DC colours the parent chooses for the control (WM_CTLCOLOR*),
// DefWindowProcW's answer when the parent gives none.
HBRUSH ParentColors(HWND hwnd, HDC dc, UINT ctlColorMsg);
// The control's font, or the system font when none was set.
HFONT ControlFont(const ControlState* state);
std::wstring WindowText(HWND hwnd);
// The size of a bitmap or icon (IMAGE_BITMAP, IMAGE_ICON); zero when unknown.
SIZE ImageSize(HANDLE image, UINT type);
// Pixels for a 96-DPI length at the control's DPI.
int Scale(HWND hwnd, int length96);
// A DC of a window's client area as painting gives it, for WM_PAINT and
// WM_PRINTCLIENT alike.
template <class Paint>
LRESULT PaintWith(HWND hwnd, WPARAM wParam, Paint&& paint) {
  if (wParam) {
    paint(reinterpret_cast<HDC>(wParam));
    return 0;
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc) paint(dc);
  EndPaint(hwnd, &ps);
  return 0;
}

// The theme of a window's class list for one drawing, closed when it goes;
// false when the window has no visual style.
class Theme {
 public:
  Theme(HWND hwnd, LPCWSTR classList);
  ~Theme();
  Theme(const Theme&) = delete;
  Theme& operator=(const Theme&) = delete;
  explicit operator bool() const { return m_theme != nullptr; }
  operator HANDLE() const { return m_theme; }

 private:
  HANDLE m_theme;
};

// Parts of controls in the window's visual style (the layer's built-in one),
// or the classic look when the window has none.
void DrawPushFace(HWND hwnd, HDC dc, RECT rect, bool pushed, bool isDefault, bool enabled, bool hot);
SIZE CheckGlyphSize(HWND hwnd, HDC dc, bool radio);
void DrawCheckGlyph(HWND hwnd, HDC dc, RECT box, UINT check, bool radio, bool pushed, bool enabled);
void DrawFocusAround(HDC dc, RECT rect);
// A scroll arrow button; direction 0 up, 1 down, 2 left, 3 right.
void DrawScrollArrow(HWND hwnd, HDC dc, RECT rect, int direction, bool pushed, bool enabled);

// A themed control draws its client edge as the style's field border, and
// its scroll bars inside it; false when the window has no theme or no client
// edge. Controls call it when they paint too: what covers a control may have
// covered its frame.
bool PaintClientEdge(HWND hwnd, bool focused, UINT ctlColorMsg);
// Draws a window's own scroll bars (WS_HSCROLL, WS_VSCROLL) now.
void PaintOwnScrollBars(HWND hwnd);

}  // namespace qmv::platform::user::controls
