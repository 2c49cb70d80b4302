// The texts of a drop-down list's entries, in the list's order.
#pragma once

#include <string>
#include <vector>

#include "platform/user/winuser.h"
#include "platform/user/winuser_controls.h"

inline std::vector<std::wstring> ComboEntries(HWND list) {
  std::vector<std::wstring> entries;
  const int count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    wchar_t text[128] = {};
    SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    entries.emplace_back(text);
  }
  return entries;
}
