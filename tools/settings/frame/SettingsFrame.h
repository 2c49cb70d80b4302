// The window frame the four settings programs share: controls placed at
// 96-DPI positions scaled to the screen, one "Segoe UI" 9-point font on every
// control, vertical scrolling of the client area, message boxes with fixed
// texts, and a message loop that hands every message to the dialog manager
// first (tab and arrow keys, the default button, Enter and Esc).
#pragma once

#include <string>

#include "platform/base/types.h"
#include "platform/user/winuser.h"

namespace qmv::settings {

class SettingsFrame {
 public:
  int dpi = 96;
  HFONT uiFont = nullptr;
  HINSTANCE instance = nullptr;

  int ScaleToDpi(int value) const;
  // A child control: the style plus WS_CHILD | WS_VISIBLE, the position
  // scaled, the id as its menu handle, and the frame's font.
  HWND CreateScaledControl(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, int x, int y,
                           int width, int height, int id, DWORD exStyle = 0) const;
  // `dpi` from the window's device context (at least `floor`), and the font.
  void BeginWindow(HWND window, int floor);
  void EndWindow();
};

// What every settings window keeps: its frame and handle, and its controls
// reached by identifier.
struct SettingsWindow {
  SettingsFrame frame;
  HWND window = nullptr;

  HWND Item(int id) const;
  // A control of this window (CreateScaledControl); an "EDIT" control gets
  // WS_EX_CLIENTEDGE.
  HWND Control(const wchar_t* className, const wchar_t* text, DWORD style, int x, int y, int width, int height,
               int id) const;
  // A drop-down list's selection (CB_ERR for none) and choosing one.
  int Selection(int id) const;
  void Select(int id, int index) const;
  void AddRow(int id, const wchar_t* text) const;
  bool Checked(int id) const;
  void Check(int id, bool on) const;
};

// The state of a settings window (holding its `frame`), kept in the
// window's GWLP_USERDATA from WM_CREATE on.
template <class State>
State* SettingsStateOf(HWND window) {
  return reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The messages every settings window ends with: WM_DESTROY deletes the font
// and ends the message loop, WM_NCDESTROY frees the state; everything goes on
// to the default procedure except WM_DESTROY.
template <class State>
LRESULT FinishSettingsMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, State* state) {
  if (message == WM_DESTROY) {
    if (state) state->frame.EndWindow();
    PostQuitMessage(0);
    return 0;
  }
  if (message == WM_NCDESTROY) {
    delete state;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The screen's horizontal logical DPI.
int ScreenDpi();

// Registers a settings window class unless it already is: icon resource 101
// at the default size, the arrow cursor and the button-face background. The
// result is not checked; a failure shows as the window that cannot be made.
void RegisterSettingsClass(HINSTANCE instance, const wchar_t* className, WNDPROC procedure);

// The outer size of a settings window whose client area is 582 x 410 (96-DPI
// units) at `frame`'s DPI, with the caption, system menu and minimise box.
// With a `minimumHeight`, the height is at most the work area's less 32
// pixels, but not below `minimumHeight`.
SIZE SettingsWindowSize(const SettingsFrame& frame, int minimumHeight = -1);

// Runs the loop until WM_QUIT: 1 when GetMessageW failed, else the quit code.
int RunSettingsLoop(HWND window);

// Vertical scrolling of a client area taller than the window.
class ClientScroller {
 public:
  // `content` in device pixels.
  void SetContent(int content) { m_content = content; }
  int Position() const { return m_position; }
  int ClientHeight() const { return m_clientHeight; }

  // The matrix settings rule: the position is clamped to the content less
  // the client height and scrolled to again; the bar shows only while the
  // content is taller than the client area.
  void OnSizeClamped(HWND window, int clientHeight);
  void ScrollClientTo(HWND window, int target);
  void OnVScroll(HWND window, WPARAM wParam, int line);
  void OnMouseWheel(HWND window, WPARAM wParam, int notch);

  // The renderer settings rule: the size sets the bar without moving the
  // content; a scroll is limited to 0 … (maximum − page + 1).
  void OnSizeKeepingPosition(HWND window, int clientHeight);
  void OnVScrollLimited(HWND window, WPARAM wParam, int line);

 private:
  void MoveTo(HWND window, int position);

  int m_content = 0;
  int m_position = 0;
  int m_clientHeight = 0;
};

// The text of a window as a string.
std::wstring WindowText(HWND window);

}  // namespace qmv::settings
