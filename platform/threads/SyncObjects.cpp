// Events, semaphores and mutexes, and the namespace of named objects.
#include "platform/threads/SyncObjects.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cwctype>
#include <thread>
#include <unordered_map>

#include "platform/threads/SharedMutexFile.h"
#include "platform/threads/ThreadRecord.h"
#include "platform/threads/synchapi.h"

namespace qmv::platform {

// ---- events and semaphores ------------------------------------------------

bool EventObject::Acquire(ThreadRecord&) {
  // A manual-reset event stays signaled after a wait, while an auto-reset one is used up by it.
  // Clearing m_pulsing too ends a pulse with the first waiter, as IsSignaledFor then turns false
  // for the others.
  if (!m_manualReset) {
    m_pulsing = false;
    m_state.fetch_and(~kSignaled, std::memory_order_acq_rel);
  }
  return false;
}

// A failed exchange reloads the word, so the pinned bit is tested again on each round. A pin that
// lands between the load and the exchange changes the word and makes the exchange fail.
bool EventObject::ChangeWithoutLock(bool signal) {
  unsigned state = m_state.load(std::memory_order_acquire);
  for (;;) {
    if (state & kPinned) return false;
    const unsigned wanted = signal ? (state | kSignaled) : (state & ~kSignaled);
    // Written even when unchanged: a set or reset publishes the caller's
    // earlier writes to whoever waits on the event next, as on Windows.
    if (m_state.compare_exchange_weak(state, wanted, std::memory_order_acq_rel, std::memory_order_acquire)) return true;
  }
}

// False does not mean the wait failed: it sends the caller to the dispatcher, and *result is left
// unwritten. That happens for a pinned event, or for an unsignaled one with a nonzero timeout.
bool EventObject::TryWaitWithoutLock(DWORD milliseconds, DWORD* result) {
  unsigned state = m_state.load(std::memory_order_acquire);
  for (;;) {
    if (state & kPinned) return false;
    if (!(state & kSignaled)) {
      if (milliseconds != 0) return false;
      *result = WAIT_TIMEOUT;
      return true;
    }
    // A manual-reset event needs no write. For an auto-reset one the exchange lets a single thread
    // take the signal; a rival's exchange fails, and it looks again at the reloaded word.
    if (m_manualReset ||
        m_state.compare_exchange_weak(state, state & ~kSignaled, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
      *result = WAIT_OBJECT_0;
      return true;
    }
  }
}

void EventObject::Set() {
  if (ChangeWithoutLock(true)) return;
  std::lock_guard lock(DispatcherLock());
  // The event may have been unpinned since the lock-free attempt failed, so it is pinned again.
  // Otherwise a lock-free wait could take the signal between setting the bit and handing it to the
  // waiters.
  Pin();
  m_state.fetch_or(kSignaled, std::memory_order_acq_rel);
  SignalWaiters();
  UnpinIfIdle();
}

void EventObject::Reset() {
  if (ChangeWithoutLock(false)) return;
  std::lock_guard lock(DispatcherLock());
  Pin();
  m_state.fetch_and(~kSignaled, std::memory_order_acq_rel);
  UnpinIfIdle();
}

void EventObject::Pulse() {
  // Releases whoever waits right now (all of them, or one for an auto-reset
  // event) and leaves the event reset, even when nobody was waiting.
  std::lock_guard lock(DispatcherLock());
  Pin();
  // The pulse shows through IsSignaledFor without setting the signal bit. Both this flag and the
  // pin are handled under the lock, so lock-free callers do not see the pulse as a lasting signal.
  m_pulsing = true;
  SignalWaiters();
  m_pulsing = false;
  m_state.fetch_and(~kSignaled, std::memory_order_acq_rel);
  UnpinIfIdle();
}

bool SemaphoreObject::Acquire(ThreadRecord&) {
  // The caller must have seen IsSignaledFor return true under the same hold of the dispatcher
  // lock; nothing here stops the count from going below zero.
  --m_count;
  return false;
}

bool SemaphoreObject::Release(LONG count, LONG* previous) {
  if (count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Comparing with the room left avoids overflow in m_count + count. With a maximum of 10 and a
  // count of 8, releasing 3 fails because 3 > 2, and neither the count nor *previous changes.
  if (count > m_maximum - m_count) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return false;
  }
  if (previous) *previous = m_count;
  m_count += count;
  SignalWaiters();
  return true;
}

// ---- mutexes ----------------------------------------------------------------

MutexObject::MutexObject() = default;

MutexObject::~MutexObject() {
  // Unnamed mutexes keep -1 here and have no file to leave. The ownership descriptor is separate:
  // it closes with the last reference to m_shared, which a helper thread may hold longer than this
  // object lives.
  if (m_presenceFd >= 0) ClosePresence(m_presenceFd, m_path);
}

void MutexObject::AttachSharedFile(std::shared_ptr<SharedMutexFile> file, int presenceFd, std::string path) {
  m_shared = std::move(file);
  m_presenceFd = presenceFd;
  m_path = std::move(path);
}

// For a shared mutex, asking can also take: a true answer may have just locked the ownership byte
// for this process, which is why m_processHolds is mutable. If no thread then acquires the mutex,
// ReleaseProcessLockIfIdle has to give the byte back.
bool MutexObject::IsSignaledFor(const ThreadRecord& thread) const {
  if (m_owner) return m_owner == &thread;
  if (!m_shared || m_processHolds) return true;
  if (m_shared->TryLockOwnership()) m_processHolds = true;
  return m_processHolds;
}

// The result tells whether the previous owner ended without releasing. A repeated acquire by the
// owner only deepens the recursion, so two acquires need two releases. The first one also stores a
// strong reference in the thread's list, which keeps an owned mutex alive.
bool MutexObject::Acquire(ThreadRecord& thread) {
  if (m_owner == &thread) {
    ++m_recursion;
    return false;
  }
  m_owner = &thread;
  m_recursion = 1;
  thread.m_ownedMutexes.push_back(std::static_pointer_cast<MutexObject>(shared_from_this()));
  if (m_shared) return m_shared->TakeOwnedMarker();
  bool abandoned = m_abandoned;
  m_abandoned = false;
  return abandoned;
}

bool MutexObject::Release(ThreadRecord& thread) {
  if (m_owner != &thread) {
    SetLastError(ERROR_NOT_OWNER);
    return false;
  }
  if (--m_recursion > 0) return true;
  m_owner = nullptr;
  auto& owned = thread.m_ownedMutexes;
  auto it = std::find_if(owned.begin(), owned.end(), [this](const auto& m) { return m.get() == this; });
  // The caller holds a handle's reference, so this is never the last one.
  if (it != owned.end()) owned.erase(it);
  // The marker is cleared before anyone else can acquire. Done after SignalWaiters, it could wipe
  // the marker of a new owner here; done after the unlock, another process could read '1' and take
  // a proper release for an abandoned mutex.
  if (m_shared) m_shared->ClearOwnedMarker();
  SignalWaiters();
  ReleaseProcessLockIfIdle();
  return true;
}

// The recursion count is dropped whatever its depth, since the ended thread cannot make the
// remaining releases. m_abandoned is set before the waiters are signaled, so one that acquires at
// once gets the report.
void MutexObject::Abandon() {
  m_owner = nullptr;
  m_recursion = 0;
  // A shared mutex keeps its marker set, which tells the next owner, here or in
  // another process.
  if (!m_shared) m_abandoned = true;
  SignalWaiters();
  ReleaseProcessLockIfIdle();
}

// The last waiter may leave while this process holds the ownership byte without an owner; the byte
// must then go back to other processes.
void MutexObject::OnWaiterLeft() { ReleaseProcessLockIfIdle(); }

void MutexObject::ReleaseProcessLockIfIdle() {
  // Another process may want the mutex; only hold it while someone here does.
  if (m_shared && m_processHolds && !m_owner && !HasWaiters()) {
    m_shared->UnlockOwnership();
    m_processHolds = false;
  }
}

void MutexObject::OnWaiterBlocked() {
  if (!m_shared || m_owner || m_processHolds || m_helperRunning) return;
  // Another process owns it. A helper blocks on the ownership lock and hands the
  // mutex to the waiters here once that process lets go.
  m_helperRunning = true;
  // The weak reference lets the mutex be destroyed while the helper is blocked, and the captured
  // file keeps the descriptor open for it meanwhile.
  std::weak_ptr<MutexObject> weak = std::static_pointer_cast<MutexObject>(shared_from_this());
  std::thread([weak, file = m_shared] {
    pthread_setname_np(pthread_self(), "qmv-mutex-wait");
    for (;;) {
      file->LockOwnership();
      // Declared before the lock guard and so destroyed after it: if this turns out to be the last
      // reference, the destructor's file work runs without the dispatcher lock.
      std::shared_ptr<MutexObject> self;
      std::lock_guard lock(DispatcherLock());
      self = weak.lock();
      if (!self) {
        file->UnlockOwnership();
        return;
      }
      // Our own descriptor may have taken or dropped the lock while this thread
      // slept (locks of one descriptor merge), so the lock is confirmed here
      // rather than assumed; if another process got in first, sleep again.
      if (!self->m_processHolds && !file->TryLockOwnership()) {
        // Continuing ends the scope, which drops the dispatcher lock and the strong reference
        // before the thread blocks again.
        if (self->HasWaiters()) continue;
        self->m_helperRunning = false;
        return;
      }
      self->m_helperRunning = false;
      // Set before signaling, so IsSignaledFor finds the mutex available without another file lock
      // call. If all waiters have left by now, the call after SignalWaiters unlocks the byte
      // again.
      self->m_processHolds = true;
      self->SignalWaiters();
      self->ReleaseProcessLockIfIdle();
      return;
    }
  }).detach();
}

// ---- the namespace ----------------------------------------------------------

namespace {

// The table holds weak references, so a name does not keep its object alive. It is never deleted,
// so it can still be used while static objects are destroyed at exit. Callers hold NamespaceLock.
std::unordered_map<std::wstring, std::weak_ptr<WaitableObject>>& Names() {
  static auto* names = new std::unordered_map<std::wstring, std::weak_ptr<WaitableObject>>;
  return *names;
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  std::size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size() || std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  }
  return true;
}

}  // namespace

std::mutex& NamespaceLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// The name must not be null. One prefix is removed, in any letter case, and the rest keeps its
// case: "global\Run" becomes "Run", but "Global\Local\Run" becomes "Local\Run".
std::wstring NormalizeObjectName(LPCWSTR name) {
  std::wstring text(name);
  if (StartsWithNoCase(text, L"Global\\")) return text.substr(7);
  if (StartsWithNoCase(text, L"Local\\")) return text.substr(6);
  return text;
}

std::shared_ptr<WaitableObject> FindNamedObject(const std::wstring& name) {
  auto& names = Names();
  auto it = names.find(name);
  if (it == names.end()) return nullptr;
  auto object = it->second.lock();
  // An expired entry counts as missing, so the same name can be created anew.
  if (!object) names.erase(it);
  return object;
}

void RegisterNamedObject(const std::wstring& name, const std::shared_ptr<WaitableObject>& object) {
  auto& names = Names();
  // Drop names whose objects are gone now and then, so the table stays small.
  if (names.size() > 64 && names.size() % 64 == 0) {
    std::erase_if(names, [](const auto& entry) { return entry.second.expired(); });
  }
  names[name] = object;
}

namespace {

// A named mutex: the object of the process, joined to the lock file that other
// processes share. Namespace lock held.
HANDLE CreateSharedMutex(const std::wstring& key, bool create, bool initialOwner) {
  // Within the process a name maps to one object, so all its handles share one owner and one
  // process lock. A request for initial ownership is ignored here, because the mutex already
  // exists.
  if (auto existing = FindNamedObject(key)) {
    auto typed = AsKind<MutexObject>(existing);
    if (!typed) return nullptr;
    HANDLE handle = InsertHandle(typed);
    SetLastError(create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
  }
  std::string path = SharedMutexPath(key);
  if (path.empty()) return nullptr;
  int presenceFd = -1;
  Presence presence = OpenPresence(path, create, &presenceFd);
  if (presence == Presence::kError) return nullptr;
  if (presence == Presence::kAbsent) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // Open-file-description locks belong to one open call, so ownership gets a descriptor of its
  // own. The presence lock already held keeps other processes from removing the file, so the path
  // still leads to the same one.
  int ownershipFd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (ownershipFd < 0) {
    close(presenceFd);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto file = std::make_shared<SharedMutexFile>(ownershipFd);
  auto mutex = std::make_shared<MutexObject>();
  // From here on the mutex owns presenceFd and closes it in its destructor.
  mutex->AttachSharedFile(file, presenceFd, path);
  const bool first = presence == Presence::kFirst;
  if (first) {
    // Only the creator may own it from the start; the exclusive presence lock
    // keeps every other process out until ownership is settled.
    if (initialOwner) {
      auto self = CurrentThreadRecord();
      std::lock_guard lock(DispatcherLock());
      // IsSignaledFor is called for its effect as well: it locks the ownership byte, which Acquire
      // takes for granted.
      if (mutex->IsSignaledFor(*self)) mutex->Acquire(*self);
    }
    DowngradePresence(presenceFd);
  }
  RegisterNamedObject(key, mutex);
  HANDLE handle = InsertHandle(mutex);
  // ERROR_ALREADY_EXISTS is reported only when a create call joined a file that another process
  // had open; opening an existing mutex is plain success.
  SetLastError(first || !create ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return handle;
}

HANDLE CreateMutexCommon(LPCWSTR name, bool initialOwner) {
  if (!CheckName(name)) return nullptr;
  if (name && *name) {
    std::lock_guard guard(NamespaceLock());
    return CreateSharedMutex(NormalizeObjectName(name), true, initialOwner);
  }
  auto mutex = std::make_shared<MutexObject>();
  if (initialOwner) {
    auto self = CurrentThreadRecord();
    std::lock_guard lock(DispatcherLock());
    mutex->Acquire(*self);
  }
  return InsertHandle(mutex);
}

}  // namespace
}  // namespace qmv::platform

using qmv::platform::DispatcherLock;
using qmv::platform::EventObject;
using qmv::platform::LookupHandleAs;
using qmv::platform::MutexObject;
using qmv::platform::SemaphoreObject;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  // The lambda runs only when no live object has the name, so an existing event keeps its own
  // reset mode and state.
  return qmv::platform::CreateOrOpen<EventObject>(
      name, [&] { return std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE); });
}

HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD) {
  return CreateEventW(attributes, (flags & CREATE_EVENT_MANUAL_RESET) != 0, (flags & CREATE_EVENT_INITIAL_SET) != 0,
                      name);
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) { return qmv::platform::OpenNamed<EventObject>(name); }

namespace {

template <class Change>
BOOL ChangeEvent(HANDLE handle, Change change) {
  // The reference keeps the event alive during the change even if its handle is closed meanwhile.
  // No dispatcher lock is taken here, because the event's methods take it themselves when they
  // need it.
  auto event = LookupHandleAs<EventObject>(handle);
  if (!event) return FALSE;
  change(*event);
  return TRUE;
}

}  // namespace

BOOL SetEvent(HANDLE event) {
  return ChangeEvent(event, [](EventObject& e) { e.Set(); });
}

BOOL ResetEvent(HANDLE event) {
  return ChangeEvent(event, [](EventObject& e) { e.Reset(); });
}

BOOL PulseEvent(HANDLE event) {
  return ChangeEvent(event, [](EventObject& e) { e.Pulse(); });
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  return qmv::platform::CreateMutexCommon(name, initialOwner != FALSE);
}

HANDLE CreateMutexExW(LPSECURITY_ATTRIBUTES, LPCWSTR name, DWORD flags, DWORD) {
  return qmv::platform::CreateMutexCommon(name, (flags & CREATE_MUTEX_INITIAL_OWNER) != 0);
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!qmv::platform::CheckName(name)) return nullptr;
  std::lock_guard guard(qmv::platform::NamespaceLock());
  // Unlike OpenNamed, this also looks at the lock file, so it finds a mutex that exists only in
  // another process.
  return qmv::platform::CreateSharedMutex(qmv::platform::NormalizeObjectName(name), false, false);
}

BOOL ReleaseMutex(HANDLE handle) {
  // Declared before the lock guard, this reference outlives it, so a mutex whose last handle is
  // closed meanwhile is not destroyed under the dispatcher lock.
  auto mutex = LookupHandleAs<MutexObject>(handle);
  if (!mutex) return FALSE;
  auto self = qmv::platform::CurrentThreadRecord();
  std::lock_guard lock(DispatcherLock());
  return mutex->Release(*self) ? TRUE : FALSE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCWSTR name) {
  return CreateSemaphoreExW(attributes, initialCount, maximumCount, name, 0, SEMAPHORE_ALL_ACCESS);
}

HANDLE CreateSemaphoreExW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name, DWORD,
                          DWORD) {
  // The counts are checked before the name is looked up, so an initial count of 5 with a maximum
  // of 3 fails even if the semaphore already exists.
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return qmv::platform::CreateOrOpen<SemaphoreObject>(
      name, [&] { return std::make_shared<SemaphoreObject>(initialCount, maximumCount); });
}

HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR name) { return qmv::platform::OpenNamed<SemaphoreObject>(name); }

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LPLONG previousCount) {
  auto semaphore = LookupHandleAs<SemaphoreObject>(handle);
  if (!semaphore) return FALSE;
  // The count is a plain integer, so the room check, the addition and the signaling must share one
  // hold of the lock.
  std::lock_guard lock(DispatcherLock());
  return semaphore->Release(releaseCount, previousCount) ? TRUE : FALSE;
}
