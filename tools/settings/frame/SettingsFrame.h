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

// The screen's horizontal logical DPI.
int ScreenDpi();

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
