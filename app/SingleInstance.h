// The hand-over of a command line to the running instance: its payload, and
// the hidden stand-in of the main window that takes it until the player's
// own main window exists.
#pragma once

#include <vector>

#include "platform/text/atlstr.h"
#include "platform/user/winuser.h"

// WM_COPYDATA's dwData of a hand-over.
constexpr ULONG_PTR kHandOverTag = 0x6ABE51;
#include "app/Edition.h"

// The class of the main player's main window, and the name of its instance
// mutex; each edition has its own (Edition::windowClass).
constexpr LPCWSTR kMainWindowClass = L"ZoldPlayerSENQ";
inline LPCWSTR MainWindowClass() { return CurrentEdition().windowClass; }

// A 32-bit count, then each argument in UTF-16 followed by a zero unit.
std::vector<BYTE> EncodeHandOver(const std::vector<CString>& args);
// The arguments of a payload, read only within its `size` bytes; false (and
// no arguments) for a payload that is not exactly one well-formed list: a
// count the bytes cannot hold, an argument without its zero, bytes left over,
// or a lone surrogate.
bool DecodeHandOver(const void* data, size_t size, std::vector<CString>* args);

// Registers the main window's class through the framework, once per process:
// redrawn when resized, double clicks, DefWindowProcW, the program's instance,
// icon 128 of the resource module, the arrow cursor, no background, no menu.
bool RegisterMainWindowClass();

// The hidden window of class "ZoldPlayerSENQ" that receives hand-overs while
// the player has no main window of its own: each accepted command line goes to
// the settings' parser and to `received`.
class CHandOverWindow {
 public:
  // A window of the main window's class (registered first when it is not
  // yet), which it then serves.
  bool Create();
  void Destroy();
  HWND Handle() const { return m_hwnd; }
  std::vector<std::vector<CString>> received;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  HWND m_hwnd = nullptr;
};
