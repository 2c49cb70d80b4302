// Runs the calling thread's messages until a condition holds, for tests that
// wait on window messages (socket notifications, posted input).
#pragma once

#include <chrono>

#include "platform/user/winuser.h"

namespace qmv::testing {

// How long a test waits on an event that comes at once on an idle machine
// (a graph's completion, a worker's answer) before it calls it a hang.
inline constexpr DWORD kGenerousMs = 20000;

// False when `done` still fails after two minutes: a hang, not a slow
// machine (a loaded two-core runner takes tens of seconds for what takes one
// alone). Between messages `done` is asked again every 20 ms, for conditions
// that other threads make true without posting anything.
template <class Done>
bool PumpUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    if (!done()) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

}  // namespace qmv::testing
