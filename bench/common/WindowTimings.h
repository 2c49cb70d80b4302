// What the window benchmarks share: the pump they run between steps, and the
// median and mean of their timings in milliseconds.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/user/winuser.h"

namespace qmv::bench {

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
