// What a test learns of a popup menu its own thread runs: a timer set before
// the menu's loop starts finds the visible menu window from inside that
// loop, notes where it stands and what it shows, and ends the menu (or
// presses the keys a user would), so the call that runs the menu returns
// without anybody clicking.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/user/WindowCapture.h"
#include "platform/user/winuser.h"

namespace qmv::testing {

struct OpenMenuNote {
  RECT rect{};  // empty when no menu showed
  std::shared_ptr<qmv::platform::gdi::Surface> picture;
};

// Keys pressed in the open menu in place of ending it, then Escape; and what
// the test reads of the menu while it shows.
struct OpenMenuVisit {
  std::vector<UINT> keys;
  std::function<void(HMENU)> look;
};

namespace open_menu_detail {

inline thread_local OpenMenuNote* t_note = nullptr;
inline thread_local const OpenMenuVisit* t_visit = nullptr;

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
  if (!t_visit) {
    ::EndMenu();
    return;
  }
  if (t_visit->look) t_visit->look(reinterpret_cast<HMENU>(::SendMessageW(menu, MN_GETHMENU, 0, 0)));
  for (UINT key : t_visit->keys) ::PostMessageW(menu, WM_KEYDOWN, key, 1);
  // Enter on a greyed item leaves the menu open, as a user would find it.
  ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 1);
}

}  // namespace open_menu_detail

// Calls `run`, which shows a popup menu on this thread (TrackPopupMenu, a
// context-menu message...), and gives back the note of the first menu seen;
// with a visit, its keys choose in that menu.
template <class Run>
OpenMenuNote NoteOpenMenu(Run&& run, const OpenMenuVisit* visit = nullptr) {
  OpenMenuNote note;
  open_menu_detail::t_note = &note;
  open_menu_detail::t_visit = visit;
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 10, open_menu_detail::NoteAndEnd);
  run();
  ::KillTimer(nullptr, timer);
  open_menu_detail::t_note = nullptr;
  open_menu_detail::t_visit = nullptr;
  return note;
}

}  // namespace qmv::testing
