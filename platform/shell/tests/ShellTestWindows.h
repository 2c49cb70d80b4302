// Windows and icons for the shell's tests: a popup of a class whose
// procedure the test gives, and a plain 16x16 icon.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/user/winuser.h"

namespace qmv::shell_test {

// A hidden popup of a class named after its procedure's role.
inline HWND MakeWindow(const wchar_t* className, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = className;
  RegisterClassExW(&wc);  // fails harmlessly when registered by an earlier test
  HWND hwnd = CreateWindowExW(0, className, L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(hwnd, nullptr);
  return hwnd;
}

inline HICON MakeIcon() {
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = CreateBitmap(16, 16, 1, 1, nullptr);
  info.hbmColor = CreateBitmap(16, 16, 1, 32, nullptr);
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(info.hbmMask);
  DeleteObject(info.hbmColor);
  return icon;
}

}  // namespace qmv::shell_test
