// Drives a shown common dialog from a timer while its modal loop runs: each
// step once the dialog with the title is visible, a picture of it first when
// asked; a dialog the steps leave open is closed instead of hanging the test.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/user/WindowCapture.h"
#include "platform/user/winuser.h"

namespace qmv::testing {

// Drives a shown dialog from a timer while its modal loop runs.
struct Driver {
  std::wstring title;
  std::vector<std::function<void(HWND)>> steps;
  size_t next = 0;
  int idle = 0;
  std::string png;
  static inline Driver* current = nullptr;
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    Driver* d = current;
    HWND dialog = FindWindowW(L"#32770", d->title.c_str());
    if (!dialog || !IsWindowVisible(dialog)) return;
    if (d->next >= d->steps.size()) {
      // A dialog the steps did not close fails the test instead of hanging it.
      if (++d->idle == 100) PostMessageW(dialog, WM_CLOSE, 0, 0);
      return;
    }
    if (d->next == 0 && !d->png.empty()) qmv::platform::user::SaveWindowPng(dialog, d->png);
    d->steps[d->next++](dialog);
  }
  template <class Call>
  auto Run(Call call) {
    current = this;
    UINT_PTR timer = SetTimer(nullptr, 0, 10, Tick);
    auto result = call();
    KillTimer(nullptr, timer);
    current = nullptr;
    return result;
  }
};

}  // namespace qmv::testing
