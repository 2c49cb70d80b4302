// Timer-queue timers over the timer service.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/errors.h"
#include "platform/threads/TimerService.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/threadpoollegacyapiset.h"

namespace {

using qmv::platform::TimerService::Clock;

// Shared by the handle table and the scheduled lambda, so a deletion that drops the table's
// reference cannot free it under a running callback.
struct QueueTimer {
  std::mutex lock;
  UINT scheduleId = 0;
  WAITORTIMERCALLBACK callback = nullptr;
  PVOID parameter = nullptr;
  bool running = false;
  bool deleted = false;
  std::thread::id runner;
  HANDLE completion = nullptr;  // an event to set once a running callback ends
};

std::mutex g_tableLock;
std::map<HANDLE, std::shared_ptr<QueueTimer>> g_timers;
// Guarded by g_tableLock and raised by 8 before each use, so the first handle is 0x51008.
ULONG_PTR g_nextHandle = 0x51000;

// The callback runs with the lock released, so it can delete its own timer; the lock is held only
// to test `deleted` and publish `running` and `runner`.
void Fire(const std::shared_ptr<QueueTimer>& timer) {
  {
    std::lock_guard guard(timer->lock);
    if (timer->deleted) return;
    timer->running = true;
    timer->runner = std::this_thread::get_id();
  }
  timer->callback(timer->parameter, TRUE);
  HANDLE completion = nullptr;
  {
    std::lock_guard guard(timer->lock);
    timer->running = false;
    timer->runner = {};
    // Read under the lock that DeleteTimerQueueTimer writes it under; it stays null for a blocking
    // delete.
    if (timer->deleted) completion = timer->completion;
  }
  if (completion) SetEvent(completion);
}

}  // namespace

BOOL CreateTimerQueueTimer(PHANDLE newTimer, HANDLE timerQueue, WAITORTIMERCALLBACK callback, PVOID parameter,
                           DWORD dueTime, DWORD period, ULONG flags) {
  if (!newTimer || !callback) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *newTimer = nullptr;
  if (timerQueue) {
    // Queues of their own are not provided.
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // With period 0 the service drops its entry after one firing, but the handle stays in g_timers
  // until it is deleted.
  if (flags & WT_EXECUTEONLYONCE) period = 0;
  auto timer = std::make_shared<QueueTimer>();
  timer->callback = callback;
  timer->parameter = parameter;
  HANDLE handle;
  {
    std::lock_guard guard(g_tableLock);
    handle = reinterpret_cast<HANDLE>(g_nextHandle += 8);
    g_timers[handle] = timer;
  }
  // The timer is findable before it can fire, so that a callback due at once
  // may already delete it.
  std::lock_guard guard(timer->lock);
  timer->scheduleId =
      qmv::platform::TimerService::Schedule(Clock::now() + std::chrono::milliseconds(dueTime),
                                            std::chrono::milliseconds(period), [timer](UINT) { Fire(timer); });
  *newTimer = handle;
  return TRUE;
}

// Erasing the table entry first makes a second delete of the same handle fail with
// ERROR_INVALID_PARAMETER.
BOOL DeleteTimerQueueTimer(HANDLE timerQueue, HANDLE timerHandle, HANDLE completionEvent) {
  std::shared_ptr<QueueTimer> timer;
  {
    std::lock_guard guard(g_tableLock);
    auto it = timerQueue ? g_timers.end() : g_timers.find(timerHandle);
    if (it == g_timers.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    timer = it->second;
    g_timers.erase(it);
  }
  const bool wait = completionEvent == INVALID_HANDLE_VALUE;
  bool running;
  bool own;
  UINT id;
  {
    std::lock_guard guard(timer->lock);
    timer->deleted = true;
    running = timer->running;
    // A callback deleting its own timer must not wait for itself to end.
    own = running && timer->runner == std::this_thread::get_id();
    if (!wait) timer->completion = completionEvent;
    id = timer->scheduleId;
  }
  // Called with timer->lock released, because Fire needs that lock to finish and a waiting Cancel
  // would otherwise deadlock.
  qmv::platform::TimerService::Cancel(id, wait && !own);
  // Once `deleted` is set no new callback starts, so the event is set here if none was running,
  // otherwise by Fire.
  if (wait || !running) {
    if (completionEvent && !wait) SetEvent(completionEvent);
    return TRUE;
  }
  SetLastError(ERROR_IO_PENDING);
  return FALSE;
}
