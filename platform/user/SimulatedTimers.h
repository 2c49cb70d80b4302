// A clock for the calling thread's window and thread timers that a test
// moves by hand. While it is on, SetTimer counts from it, WM_TIMER (and
// WM_MOUSEHOVER) fall due only when Advance reaches them, and the thread's
// waits do not time out for them: a test of a delay (a tool tip's initial
// wait, a held-back click) sees the same steps on a loaded machine as on an
// idle one. Messages still carry the real tick count.
#pragma once

#include "platform/user/winuser.h"

namespace qmv::platform::user {

class SimulatedTimerClock {
 public:
  // On for the calling thread, from the real tick count: timers already set
  // keep what is left of their delays.
  SimulatedTimerClock();
  // Off: what is left of each delay runs on the real clock again.
  ~SimulatedTimerClock();
  SimulatedTimerClock(const SimulatedTimerClock&) = delete;
  SimulatedTimerClock& operator=(const SimulatedTimerClock&) = delete;

  // Moves the clock forward; the timers it reached are due when the thread
  // next looks at its queue.
  void Advance(DWORD milliseconds);
  ULONGLONG Now() const;

 private:
  DWORD m_thread;
};

}  // namespace qmv::platform::user
