// The wait engine behind every kernel wait of the layer. A waiting thread
// registers a Waiter on each object and sleeps on its own condition variable; an
// object that becomes signalled walks its waiters oldest first and satisfies
// those it can, acquiring on their behalf. No thread ever polls.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <pthread.h>

#include "platform/threads/ThreadRecord.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/threadwake.h"

namespace qmv::platform {

namespace {

// Atomic because fork handlers run on whichever thread forks, and the order
// libc keeps between registering and running them is invisible to
// ThreadSanitizer.
std::atomic<std::mutex*> g_dispatcher{nullptr};

void LockForFork() { g_dispatcher.load(std::memory_order_acquire)->lock(); }
void UnlockAfterFork() { g_dispatcher.load(std::memory_order_acquire)->unlock(); }

}  // namespace

std::mutex& DispatcherLock() {
  // Never destroyed, so that waits from static destructors and detached helper
  // threads at process exit stay safe; held across fork so the child's copy is
  // never left locked by a thread that does not exist there.
  static std::mutex* lock = [] {
    auto* made = new std::mutex;
    g_dispatcher.store(made, std::memory_order_release);
    pthread_atfork(LockForFork, UnlockAfterFork, UnlockAfterFork);
    return made;
  }();
  return *lock;
}

class Dispatcher {
 public:
  static void Register(Waiter& waiter) {
    for (auto& object : waiter.objects) object->m_waiters.push_back(&waiter);
    for (auto& object : waiter.objects) object->OnWaiterBlocked();
  }

  static void Unregister(Waiter& waiter, bool notifyLeft) {
    for (auto& object : waiter.objects) {
      auto& list = object->m_waiters;
      auto it = std::find(list.begin(), list.end(), &waiter);
      if (it != list.end()) list.erase(it);
    }
    if (notifyLeft) {
      for (auto& object : waiter.objects) object->OnWaiterLeft();
    }
  }

  // Satisfies the waiter if it can be, taking its objects; dispatcher lock held.
  static bool TrySatisfy(Waiter& waiter) {
    if (waiter.done) return true;
    ThreadRecord& thread = *waiter.thread;
    const auto count = static_cast<DWORD>(waiter.objects.size());
    if (waiter.waitAll && count > 0) {
      for (auto& object : waiter.objects) {
        if (!object->IsSignaledFor(thread)) return false;
      }
      if (waiter.wakeable && !thread.m_wakePending) return false;
      DWORD result = WAIT_OBJECT_0;
      for (DWORD i = 0; i < count; ++i) {
        if (waiter.objects[i]->Acquire(thread) && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + i;
      }
      if (waiter.wakeable) thread.m_wakePending = false;
      Complete(waiter, result);
      return true;
    }
    for (DWORD i = 0; i < count; ++i) {
      if (waiter.objects[i]->IsSignaledFor(thread)) {
        bool abandoned = waiter.objects[i]->Acquire(thread);
        Complete(waiter, (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i);
        return true;
      }
    }
    if (waiter.wakeable && thread.m_wakePending) {
      thread.m_wakePending = false;
      Complete(waiter, WAIT_OBJECT_0 + count);
      return true;
    }
    return false;
  }

  static void SignalWaiters(WaitableObject& object) {
    auto& list = object.m_waiters;
    for (std::size_t i = 0; i < list.size();) {
      Waiter* waiter = list[i];
      // A satisfied waiter leaves the list, so the same index holds the next one.
      if (!TrySatisfy(*waiter)) ++i;
    }
  }

 private:
  static void Complete(Waiter& waiter, DWORD result) {
    waiter.done = true;
    waiter.result = result;
    Unregister(waiter, false);
    waiter.thread->m_wake.notify_one();
  }
};

void WaitableObject::SignalWaiters() { Dispatcher::SignalWaiters(*this); }

std::shared_ptr<WaitableObject> ResolveWaitable(HANDLE handle) {
  if (handle == GetCurrentThread()) return CurrentThreadRecord();
  if (handle == GetCurrentProcess()) return CurrentProcessObject();
  std::shared_ptr<KernelObject> object = LookupHandle(handle);
  if (!object) return nullptr;
  WaitableObject* waitable = object->Waitable();
  if (!waitable) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::shared_ptr<WaitableObject>(std::move(object), waitable);
}

void RunQueuedApcs(ThreadRecord& self, std::unique_lock<std::mutex>& lock) {
  // APCs queued by an APC run in the same pass, as Windows delivers them all.
  while (!self.m_apcs.empty()) {
    std::function<void()> routine = std::move(self.m_apcs.front());
    self.m_apcs.pop_front();
    lock.unlock();
    routine();
    routine = nullptr;
    lock.lock();
  }
}

namespace {

// The common wait. `objects` are already resolved; the references are released
// by the caller after the dispatcher lock is dropped.
DWORD WaitOn(std::vector<std::shared_ptr<WaitableObject>>& objects, bool waitAll, DWORD milliseconds,
             bool alertable, bool wakeable) {
  auto self = CurrentThreadRecord();
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(DispatcherLock());
  Waiter waiter;
  waiter.thread = self.get();
  waiter.objects.swap(objects);
  waiter.waitAll = waitAll;
  waiter.wakeable = wakeable;
  // Objects that also change without the lock hold still while this wait looks
  // at them and for as long as it stays registered.
  for (auto& object : waiter.objects) object->Pin();

  bool runApcs = false;
  if (!Dispatcher::TrySatisfy(waiter)) {
    if (alertable && !self->m_apcs.empty()) {
      runApcs = true;
    } else if (milliseconds != 0) {
      Dispatcher::Register(waiter);
      self->m_currentWaiter = &waiter;
      const auto deadline = start + std::chrono::milliseconds(milliseconds);
      while (!waiter.done) {
        if (alertable && !self->m_apcs.empty()) {
          runApcs = true;
          break;
        }
        if (milliseconds == INFINITE) {
          self->m_wake.wait(lock);
        } else if (self->m_wake.wait_until(lock, deadline) == std::cv_status::timeout && !waiter.done) {
          break;
        }
      }
      self->m_currentWaiter = nullptr;
    }
  }
  // Lets objects drop what they took for a wait that did not complete (a named
  // mutex's process-wide lock); harmless for a waiter that never registered.
  if (!waiter.done) Dispatcher::Unregister(waiter, true);
  for (auto& object : waiter.objects) object->UnpinIfIdle();
  DWORD result = WAIT_TIMEOUT;
  if (waiter.done) {
    result = waiter.result;
  } else if (runApcs) {
    RunQueuedApcs(*self, lock);
    result = WAIT_IO_COMPLETION;
  }
  lock.unlock();
  objects.swap(waiter.objects);
  return result;
}

DWORD WaitOnHandles(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds, bool alertable,
                    bool wakeable) {
  if (count > MAXIMUM_WAIT_OBJECTS || (count > 0 && !handles) || (count == 0 && !wakeable)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::shared_ptr<WaitableObject> single;
  if (count == 1 && !wakeable) {
    // The common wait on one event that is already decided (set, or reset with
    // no time to wait) needs neither the dispatcher lock nor a waiter.
    single = ResolveWaitable(handles[0]);
    DWORD result = WAIT_FAILED;
    // An alertable wait that cannot be satisfied at once must look at the APCs.
    if (single && single->CanWait() && single->TryWaitWithoutLock(alertable ? INFINITE : milliseconds, &result)) {
      return result;
    }
  }
  std::vector<std::shared_ptr<WaitableObject>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto object = single ? std::move(single) : ResolveWaitable(handles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (!object->CanWait()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return WAIT_FAILED;
    }
    // One object twice in a wait-all could never be taken in one step.
    if (waitAll && std::find(objects.begin(), objects.end(), object) != objects.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  return WaitOn(objects, waitAll, milliseconds, alertable, wakeable);
}

}  // namespace

DWORD WaitForObjectsOrWake(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, BOOL alertable) {
  return WaitOnHandles(count, handles, waitAll != FALSE, milliseconds, alertable != FALSE, true);
}

BOOL WakeThreadWait(DWORD threadId) {
  auto record = FindThreadRecord(threadId);
  if (!record) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(DispatcherLock());
  record->m_wakePending = true;
  if (record->m_currentWaiter && record->m_currentWaiter->wakeable) Dispatcher::TrySatisfy(*record->m_currentWaiter);
  return TRUE;
}

void ResetThreadWake() {
  auto self = CurrentThreadRecord();
  std::lock_guard lock(DispatcherLock());
  self->m_wakePending = false;
}

}  // namespace qmv::platform

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForSingleObjectEx(handle, milliseconds, FALSE);
}

DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable) {
  return WaitForMultipleObjectsEx(1, &handle, FALSE, milliseconds, alertable);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  return WaitForMultipleObjectsEx(count, handles, waitAll, milliseconds, FALSE);
}

DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                               BOOL alertable) {
  return qmv::platform::WaitOnHandles(count, handles, waitAll != FALSE, milliseconds, alertable != FALSE, false);
}

DWORD SleepEx(DWORD milliseconds, BOOL alertable) {
  if (milliseconds == 0 && !alertable) {
    sched_yield();
    return 0;
  }
  std::vector<std::shared_ptr<qmv::platform::WaitableObject>> none;
  DWORD result = qmv::platform::WaitOn(none, false, milliseconds, alertable != FALSE, false);
  return result == WAIT_IO_COMPLETION ? WAIT_IO_COMPLETION : 0;
}

VOID Sleep(DWORD milliseconds) { SleepEx(milliseconds, FALSE); }
