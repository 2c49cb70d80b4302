// Runs the calling thread's messages until a condition holds, for tests that
// wait on window messages (socket notifications, posted input).
#pragma once

#include <chrono>

#include "platform/user/winuser.h"

namespace qmv::testing {

// False when `done` still fails after a generous deadline (30 s).
template <class Done>
bool PumpUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    if (!done()) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
  }
  return true;
}

}  // namespace qmv::testing
