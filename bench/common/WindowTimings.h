// What the window benchmarks share: a window to present into, the pump they
// run between steps, and the median and mean of their timings in
// milliseconds.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/user/winuser.h"

namespace qmv::bench {

// A visible pop-up window of the size asked for, of a class of its own
// that draws nothing (a presenter's target).
inline HWND PopupWindow(const wchar_t* className, int width, int height) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = className;
  RegisterClassExW(&wc);
  return CreateWindowExW(0, className, L"", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr, nullptr,
                         nullptr);
}

inline void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

struct Figures {
  double median = 0, mean = 0;
};

inline Figures Summarise(std::vector<double> ms) {
  Figures f;
  if (ms.empty()) return f;
  std::sort(ms.begin(), ms.end());
  f.median = ms[ms.size() / 2];
  for (double v : ms) f.mean += v;
  f.mean /= static_cast<double>(ms.size());
  return f;
}

}  // namespace qmv::bench
