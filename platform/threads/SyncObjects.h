// The waitable synchronisation objects behind event, mutex and semaphore
// handles, and the namespace that named ones live in.
#pragma once

#include <atomic>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>

#include "platform/threads/waitable.h"

namespace qmv::platform {

class SharedMutexFile;

// An event keeps its signal bit in one atomic word, beside a "pinned" bit. While
// no waiter is registered and no dispatcher pass looks at it (unpinned), SetEvent,
// ResetEvent and a wait on the event alone change or read the word with one
// atomic step and never take the dispatcher lock. The dispatcher pins the event
// (under its lock) before it looks at it; a lock-free caller that finds it
// pinned takes the lock instead, so state seen under the lock only changes
// under the lock, which keeps wait-all atomic and the waiter hand-over exact.
class EventObject final : public WaitableObject {
 public:
  EventObject(bool manualReset, bool signaled) : m_manualReset(manualReset), m_state(signaled ? kSignaled : 0) {}
  const char* KindName() const override { return "event"; }
  bool IsSignaledFor(const ThreadRecord&) const override {
    return m_pulsing || (m_state.load(std::memory_order_acquire) & kSignaled) != 0;
  }
  bool Acquire(ThreadRecord&) override;
  bool TryWaitWithoutLock(DWORD milliseconds, DWORD* result) override;
  void Pin() override { m_state.fetch_or(kPinned, std::memory_order_acq_rel); }
  void UnpinIfIdle() override {
    if (!HasWaiters()) m_state.fetch_and(~kPinned, std::memory_order_acq_rel);
  }

  // Take the dispatcher lock themselves when they must.
  void Set();
  void Reset();
  void Pulse();

 private:
  static constexpr unsigned kSignaled = 1;
  static constexpr unsigned kPinned = 2;

  // One atomic step on an unpinned event: true when the change was made (or
  // was not needed); false when the event is pinned.
  bool ChangeWithoutLock(bool signal);

  const bool m_manualReset;
  std::atomic<unsigned> m_state;
  // Set while PulseEvent hands the event to its waiters (dispatcher lock held).
  bool m_pulsing = false;
};

class SemaphoreObject final : public WaitableObject {
 public:
  SemaphoreObject(LONG count, LONG maximum) : m_count(count), m_maximum(maximum) {}
  const char* KindName() const override { return "semaphore"; }
  bool IsSignaledFor(const ThreadRecord&) const override { return m_count > 0; }
  bool Acquire(ThreadRecord&) override;
  // Dispatcher lock held; false with ERROR_TOO_MANY_POSTS past the maximum.
  bool Release(LONG count, LONG* previous);

 private:
  LONG m_count;
  LONG m_maximum;
};

// A mutex, possibly shared with other processes through a lock file when it has
// a name. Within the process ownership belongs to one thread; across processes
// it belongs to the process whose lock-file descriptor holds the ownership lock.
class MutexObject final : public WaitableObject {
 public:
  MutexObject();
  ~MutexObject() override;
  const char* KindName() const override { return "mutex"; }
  bool IsSignaledFor(const ThreadRecord& thread) const override;
  bool Acquire(ThreadRecord& thread) override;
  void OnWaiterLeft() override;
  void OnWaiterBlocked() override;

  // Dispatcher lock held. False with ERROR_NOT_OWNER for a thread that does not own it.
  bool Release(ThreadRecord& thread);
  // The owning thread ended: the next wait for the mutex reports WAIT_ABANDONED.
  void Abandon();

  void AttachSharedFile(std::shared_ptr<SharedMutexFile> file, int presenceFd, std::string path);

 private:
  void ReleaseProcessLockIfIdle();

  ThreadRecord* m_owner = nullptr;
  DWORD m_recursion = 0;
  bool m_abandoned = false;
  // Cross-process part; m_shared is null for unnamed mutexes.
  std::shared_ptr<SharedMutexFile> m_shared;
  int m_presenceFd = -1;
  std::string m_path;
  mutable bool m_processHolds = false;
  bool m_helperRunning = false;
};

// Named objects of the process. Names are case-sensitive; the "Global\" and
// "Local\" prefixes select the same, per-user namespace here.
std::wstring NormalizeObjectName(LPCWSTR name);
// The live object of that name, or null.
std::shared_ptr<WaitableObject> FindNamedObject(const std::wstring& name);
void RegisterNamedObject(const std::wstring& name, const std::shared_ptr<WaitableObject>& object);
// The lock that makes a lookup followed by a registration atomic.
std::mutex& NamespaceLock();

// False with ERROR_FILENAME_EXCED_RANGE for a name longer than MAX_PATH.
inline bool CheckName(LPCWSTR name) {
  if (name && std::wcslen(name) > MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return true;
}

// The existing named object as kind T, or null with ERROR_INVALID_HANDLE when
// the name belongs to another kind of object.
template <class T>
std::shared_ptr<T> AsKind(const std::shared_ptr<WaitableObject>& existing) {
  auto typed = std::dynamic_pointer_cast<T>(existing);
  if (!typed) SetLastError(ERROR_INVALID_HANDLE);
  return typed;
}

// Creates an unnamed object, or opens the named one when it exists (with
// ERROR_ALREADY_EXISTS), or creates and names it.
template <class T, class Make>
HANDLE CreateOrOpen(LPCWSTR name, Make make) {
  if (!CheckName(name)) return nullptr;
  if (!name || !*name) return InsertHandle(make());
  std::wstring key = NormalizeObjectName(name);
  std::lock_guard guard(NamespaceLock());
  if (auto existing = FindNamedObject(key)) {
    auto typed = AsKind<T>(existing);
    if (!typed) return nullptr;
    HANDLE handle = InsertHandle(typed);
    SetLastError(ERROR_ALREADY_EXISTS);
    return handle;
  }
  std::shared_ptr<T> object = make();
  RegisterNamedObject(key, object);
  HANDLE handle = InsertHandle(object);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

template <class T>
HANDLE OpenNamed(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!CheckName(name)) return nullptr;
  std::lock_guard guard(NamespaceLock());
  auto existing = FindNamedObject(NormalizeObjectName(name));
  if (!existing) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  auto typed = AsKind<T>(existing);
  return typed ? InsertHandle(typed) : nullptr;
}

}  // namespace qmv::platform
