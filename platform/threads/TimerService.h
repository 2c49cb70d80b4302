// One thread that runs the process's timed callbacks: waitable timers and
// multimedia timers. Callbacks run on it one at a time, outside its lock.
#pragma once

#include <chrono>
#include <functional>

#include "platform/base/types.h"

namespace qmv::platform {

namespace TimerService {

using Clock = std::chrono::steady_clock;

// Calls `fire(id)` at `due`, then every `period` when it is not zero. Returns
// the id, never 0.
UINT Schedule(Clock::time_point due, std::chrono::milliseconds period, std::function<void(UINT)> fire);

// Removes a timer; false when there is no such timer (a one-shot timer that has
// fired is gone). With `waitForCallback`, a callback of this timer running on
// the timer thread has finished when this returns (unless called from that
// callback itself).
bool Cancel(UINT id, bool waitForCallback);

}  // namespace TimerService

}  // namespace qmv::platform
