// Window and thread timers. Nothing runs when a timer falls due: the queue
// makes one WM_TIMER when the thread looks for messages and a timer is due.
#include <algorithm>

#include "platform/threads/processthreadsapi.h"
#include "platform/user/SimulatedTimers.h"
#include "platform/user/UserInternal.h"

namespace qmv::platform::user {

// Windows' bounds on a timer's period.
constexpr UINT kTimerMinimum = 0x0000000A;
constexpr UINT kTimerMaximum = 0x7FFFFFFF;

ULONGLONG NextTimerDueLocked(const ThreadQueue& queue) {
  ULONGLONG next = ~0ULL;
  for (const Timer& t : queue.timers) next = std::min(next, t.due);
  return next;
}

void KillWindowTimersLocked(ThreadQueue& queue, HWND hwnd) {
  auto& timers = queue.timers;
  timers.erase(std::remove_if(timers.begin(), timers.end(), [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
               timers.end());
}

}  // namespace qmv::platform::user

using namespace qmv::platform::user;

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  auto self = CurrentQueue();
  elapse = std::clamp(elapse, kTimerMinimum, kTimerMaximum);
  Guard guard(UserLock());
  if (hwnd) {
    Window* w = GetWindowLocked(hwnd);
    if (!w) return 0;
    if (w->queue != self) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  if (!hwnd) {
    // A thread timer keeps its id when the id names one of this thread's
    // timers; otherwise it gets a new one.
    bool existing = false;
    for (const Timer& t : self->timers) existing |= (!t.hwnd && t.id == id && id != 0);
    if (!existing) {
      do {
        id = ++self->nextThreadTimerId;
        if (self->nextThreadTimerId > 0x7FFF) self->nextThreadTimerId = 0x100;
      } while (std::any_of(self->timers.begin(), self->timers.end(),
                           [id](const Timer& t) { return !t.hwnd && t.id == id; }));
    }
  }
  for (Timer& t : self->timers) {
    if (t.hwnd == hwnd && t.id == id) {
      // Setting an existing timer again replaces it and restarts its period.
      t.elapse = elapse;
      t.proc = proc;
      t.due = TimerNowLocked(*self) + elapse;
      return hwnd ? (id ? id : 1) : id;
    }
  }
  self->timers.push_back(Timer{hwnd, id, elapse, proc, TimerNowLocked(*self) + elapse, false});
  return hwnd ? (id ? id : 1) : id;
}

UINT_PTR SetCoalescableTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc, ULONG) {
  return SetTimer(hwnd, id, elapse, proc);
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  ThreadQueue* self = CurrentQueueIfAny();
  Guard guard(UserLock());
  if (hwnd && !FindWindowLocked(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (self) {
    auto& timers = self->timers;
    for (auto it = timers.begin(); it != timers.end(); ++it) {
      if (it->hwnd == hwnd && it->id == id) {
        timers.erase(it);
        // A WM_TIMER already taken out stays with the caller; none is made later.
        return TRUE;
      }
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

namespace qmv::platform::user {

SimulatedTimerClock::SimulatedTimerClock() : m_thread(GetCurrentThreadId()) {
  auto self = CurrentQueue();
  Guard guard(UserLock());
  if (self->simulatedTimers) return;
  self->simulatedNow = TickNow();
  self->timerLastCheck = self->simulatedNow;
  self->simulatedTimers = true;
}

SimulatedTimerClock::~SimulatedTimerClock() {
  Guard guard(UserLock());
  QueuePtr queue = FindQueueLocked(m_thread);
  if (!queue || !queue->simulatedTimers) return;
  const ULONGLONG real = TickNow();
  for (Timer& t : queue->timers) t.due = real + (t.due > queue->simulatedNow ? t.due - queue->simulatedNow : 0);
  queue->simulatedTimers = false;
  queue->timerLastCheck = real;
  WakeQueueLocked(*queue, 0);
}

void SimulatedTimerClock::Advance(DWORD milliseconds) {
  Guard guard(UserLock());
  QueuePtr queue = FindQueueLocked(m_thread);
  if (!queue || !queue->simulatedTimers) return;
  queue->simulatedNow += milliseconds;
  WakeQueueLocked(*queue, 0);
}

ULONGLONG SimulatedTimerClock::Now() const {
  Guard guard(UserLock());
  QueuePtr queue = FindQueueLocked(m_thread);
  return queue && queue->simulatedTimers ? queue->simulatedNow : TickNow();
}

}  // namespace qmv::platform::user
