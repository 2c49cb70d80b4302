// The common base of every kernel object a thread can wait on (events, mutexes,
// semaphores, waitable timers, threads, processes) and the dispatcher that
// WaitForSingleObject and WaitForMultipleObjects run on.
//
// Waitable state is guarded by one process-wide dispatcher lock. That keeps a
// wait on several objects atomic (a wait-all takes every object in one step or
// none) and lets a signalling object hand itself directly to the oldest waiter
// it can satisfy, which is what makes PulseEvent and fair mutex hand-over work.
// Events are the exception that keeps the common calls cheap: while no wait
// looks at one (it is not pinned), SetEvent, ResetEvent and a wait on it alone
// change or read it with one atomic step and no lock (see EventObject).
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/handles.h"

namespace qmv::platform {

class ThreadRecord;
struct Waiter;

// The dispatcher lock. Objects change their signal state only while holding it
// and call SignalWaiters() afterwards, still holding it. Never drop the last
// reference to a waitable object while holding it: some destructors join
// helper threads that take this lock.
std::mutex& DispatcherLock();

class WaitableObject : public KernelObject, public std::enable_shared_from_this<WaitableObject> {
 public:
  WaitableObject* Waitable() noexcept final { return this; }
  // Whether a wait by `thread` would be satisfied now (dispatcher lock held).
  virtual bool IsSignaledFor(const ThreadRecord& thread) const = 0;
  // Takes the object for `thread`, the side effect of a satisfied wait: an
  // auto-reset event resets, a semaphore counts down, a mutex gains an owner.
  // Returns true when the wait found an abandoned mutex.
  virtual bool Acquire(ThreadRecord& thread) = 0;
  // Called when a waiter stops waiting without being satisfied.
  virtual void OnWaiterLeft() {}
  // Called when a waiter registers and the object cannot satisfy it yet; lets an
  // object whose state lives outside the process start watching for it.
  virtual void OnWaiterBlocked() {}
  // False for a handle opened without SYNCHRONIZE access.
  virtual bool CanWait() const { return true; }

  // A wait on this object alone that can be settled without the dispatcher
  // lock: true with *result set when it was. Objects whose state only changes
  // under the lock keep the default (never).
  virtual bool TryWaitWithoutLock(DWORD /*milliseconds*/, DWORD* /*result*/) { return false; }
  // Dispatcher lock held: keeps the object's state from changing without the
  // lock until UnpinIfIdle, so a wait can look at it and take it in one step.
  virtual void Pin() {}
  // Dispatcher lock held: lets lock-free changes in again once no waiter is
  // registered on the object.
  virtual void UnpinIfIdle() {}

  // Hands the object to waiters, oldest first, while it stays signalled.
  void SignalWaiters();

  bool HasWaiters() const { return !m_waiters.empty(); }
  size_t WaiterCount() const { return m_waiters.size(); }

 private:
  friend class Dispatcher;
  std::vector<Waiter*> m_waiters;
};

// Resolves a handle (including the pseudo handles of the current thread and
// process) to a waitable object; null with ERROR_INVALID_HANDLE otherwise.
std::shared_ptr<WaitableObject> ResolveWaitable(HANDLE handle);

// A child CreateProcessW has just spawned: the layer reaps it once it has
// ended and every handle to it is closed. The caller holds it, as a handle
// would, until ReleaseAdoptedChild (after opening the handles it returns).
void AdoptChild(pid_t pid);
void ReleaseAdoptedChild(pid_t pid);

// The object behind the current-process pseudo handle: never signalled.
std::shared_ptr<WaitableObject> CurrentProcessObject();

}  // namespace qmv::platform
