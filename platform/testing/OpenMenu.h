// What a test learns of a popup menu its own thread runs: a timer set before
// the menu's loop starts finds the visible menu window from inside that
// loop, notes where it stands and what it shows, and ends the menu, so the
// call that runs the menu returns without anybody clicking.
#pragma once

#include <memory>
#include <string>

#include "platform/user/WindowCapture.h"
#include "platform/user/winuser.h"

namespace qmv::testing {

struct OpenMenuNote {
  RECT rect{};  // empty when no menu showed
  std::shared_ptr<qmv::platform::gdi::Surface> picture;
};

namespace open_menu_detail {

inline thread_local OpenMenuNote* t_note = nullptr;

inline BOOL CALLBACK FindVisibleMenu(HWND window, LPARAM found) {
  wchar_t name[16] = {};
  ::GetClassNameW(window, name, 16);
  if (std::wstring(name) != L"#32768" || !::IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

inline void CALLBACK NoteAndEnd(HWND, UINT, UINT_PTR id, DWORD) {
  HWND menu = nullptr;
  ::EnumThreadWindows(::GetCurrentThreadId(), FindVisibleMenu, reinterpret_cast<LPARAM>(&menu));
  RECT rect{};
  if (!menu || !t_note || !::GetWindowRect(menu, &rect) || rect.right <= rect.left) return;
  ::KillTimer(nullptr, id);
  t_note->rect = rect;
  ::UpdateWindow(menu);
  t_note->picture = qmv::platform::user::CaptureWindow(menu);
  ::EndMenu();
}

}  // namespace open_menu_detail

// Calls `run`, which shows a popup menu on this thread (TrackPopupMenu, a
// context-menu message...), and gives back the note of the first menu seen.
template <class Run>
OpenMenuNote NoteOpenMenu(Run&& run) {
  OpenMenuNote note;
  open_menu_detail::t_note = &note;
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 10, open_menu_detail::NoteAndEnd);
  run();
  ::KillTimer(nullptr, timer);
  open_menu_detail::t_note = nullptr;
  return note;
}

}  // namespace qmv::testing
