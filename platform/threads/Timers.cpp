// Waitable timers and multimedia timers, both driven by the timer service.
#include <chrono>

#include "platform/threads/SyncObjects.h"
#include "platform/threads/ThreadRecord.h"
#include "platform/threads/TimeMath.h"
#include "platform/threads/TimerService.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/timeapi.h"

namespace qmv::platform {
namespace {

class WaitableTimerObject final : public WaitableObject {
 public:
  explicit WaitableTimerObject(bool manualReset) : m_manualReset(manualReset) {}
  ~WaitableTimerObject() override {
    if (m_scheduleId) TimerService::Cancel(m_scheduleId, false);
  }
  const char* KindName() const override { return "timer"; }
  bool IsSignaledFor(const ThreadRecord&) const override { return m_signaled; }
  bool Acquire(ThreadRecord&) override {
    if (!m_manualReset) m_signaled = false;
    return false;
  }

  // Dispatcher lock held for the fields below. A new setting or a cancel bumps
  // the generation, so a firing already under way for an old setting is ignored.
  bool m_manualReset;
  bool m_signaled = false;
  unsigned m_generation = 0;
  UINT m_scheduleId = 0;
};

void FireTimer(const std::weak_ptr<WaitableTimerObject>& weak, unsigned generation,
               const std::weak_ptr<ThreadRecord>& setter, PTIMERAPCROUTINE routine, LPVOID argument) {
  std::shared_ptr<WaitableTimerObject> timer;
  std::shared_ptr<ThreadRecord> thread;
  {
    std::lock_guard lock(DispatcherLock());
    timer = weak.lock();
    if (!timer || timer->m_generation != generation) return;
    timer->m_signaled = true;
    timer->SignalWaiters();
    thread = setter.lock();
    if (routine && thread) {
      // The completion routine runs as an APC of the thread that set the timer,
      // when that thread next waits alertably; it gets the firing time in UTC.
      const FILETIME now = TicksToFileTime(NowTicks());
      QueueApcLocked(*thread, [routine, argument, now] { routine(argument, now.dwLowDateTime, now.dwHighDateTime); });
    }
  }
  // `timer` and `thread` are released outside the lock.
}

}  // namespace
}  // namespace qmv::platform

using qmv::platform::DispatcherLock;
using qmv::platform::WaitableTimerObject;
namespace TimerService = qmv::platform::TimerService;

HANDLE CreateWaitableTimerW(LPSECURITY_ATTRIBUTES, BOOL manualReset, LPCWSTR name) {
  return qmv::platform::CreateOrOpen<WaitableTimerObject>(
      name, [&] { return std::make_shared<WaitableTimerObject>(manualReset != FALSE); });
}

HANDLE CreateWaitableTimerExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD) {
  return CreateWaitableTimerW(attributes, (flags & CREATE_WAITABLE_TIMER_MANUAL_RESET) != 0, name);
}

HANDLE OpenWaitableTimerW(DWORD, BOOL, LPCWSTR name) {
  return qmv::platform::OpenNamed<WaitableTimerObject>(name);
}

BOOL SetWaitableTimer(HANDLE handle, const LARGE_INTEGER* dueTime, LONG period, PTIMERAPCROUTINE completionRoutine,
                      LPVOID argToCompletionRoutine, BOOL resume) {
  auto timer = qmv::platform::LookupHandleAs<WaitableTimerObject>(handle);
  if (!timer) return FALSE;
  if (!dueTime || period < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Negative due times are relative, positive ones an absolute UTC FILETIME.
  std::int64_t ticks = dueTime->QuadPart < 0 ? -dueTime->QuadPart : dueTime->QuadPart - qmv::platform::NowTicks();
  if (ticks < 0) ticks = 0;
  const auto due = TimerService::Clock::now() + std::chrono::microseconds(ticks / 10);

  std::weak_ptr<qmv::platform::ThreadRecord> setter = qmv::platform::CurrentThreadRecord();
  UINT previous;
  unsigned generation;
  {
    std::lock_guard lock(DispatcherLock());
    previous = timer->m_scheduleId;
    timer->m_scheduleId = 0;
    generation = ++timer->m_generation;
    timer->m_signaled = false;
  }
  if (previous) TimerService::Cancel(previous, false);
  std::weak_ptr<WaitableTimerObject> weak = timer;
  UINT id = TimerService::Schedule(due, std::chrono::milliseconds(period),
                                   [weak, generation, setter, completionRoutine, argToCompletionRoutine](UINT) {
                                     qmv::platform::FireTimer(weak, generation, setter, completionRoutine,
                                                              argToCompletionRoutine);
                                   });
  bool stale;
  {
    std::lock_guard lock(DispatcherLock());
    stale = timer->m_generation != generation;
    if (!stale) timer->m_scheduleId = id;
  }
  if (stale) TimerService::Cancel(id, false);  // another thread set or cancelled it meanwhile
  // Waking the machine is not supported: the timer works, and says so.
  SetLastError(resume ? ERROR_NOT_SUPPORTED : ERROR_SUCCESS);
  return TRUE;
}

BOOL CancelWaitableTimer(HANDLE handle) {
  auto timer = qmv::platform::LookupHandleAs<WaitableTimerObject>(handle);
  if (!timer) return FALSE;
  UINT previous;
  {
    std::lock_guard lock(DispatcherLock());
    previous = timer->m_scheduleId;
    timer->m_scheduleId = 0;
    ++timer->m_generation;
  }
  if (previous) TimerService::Cancel(previous, false);
  return TRUE;
}

MMRESULT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
  if (delay == 0 || delay > 1000000 || !callback) return 0;
  const UINT kind = flags & (TIME_CALLBACK_EVENT_SET | TIME_CALLBACK_EVENT_PULSE);
  const bool periodic = (flags & TIME_PERIODIC) != 0;
  auto fire = [callback, user, kind](UINT id) {
    if (kind == TIME_CALLBACK_EVENT_SET) {
      SetEvent(reinterpret_cast<HANDLE>(callback));
    } else if (kind == TIME_CALLBACK_EVENT_PULSE) {
      PulseEvent(reinterpret_cast<HANDLE>(callback));
    } else {
      callback(id, 0, user, 0, 0);
    }
  };
  const auto interval = std::chrono::milliseconds(delay);
  return TimerService::Schedule(TimerService::Clock::now() + interval,
                                periodic ? interval : std::chrono::milliseconds(0), fire);
}

MMRESULT timeKillEvent(UINT timerId) {
  // Always waits out a running callback, so its resources may be freed after
  // this returns.
  return TimerService::Cancel(timerId, true) ? TIMERR_NOERROR : MMSYSERR_INVALPARAM;
}
