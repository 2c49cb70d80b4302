// The user-mode locks: critical sections, slim reader/writer locks, condition
// variables and one-time initialisation. They live entirely in the caller's
// structure, as on Windows, with a futex word for sleeping: nothing to allocate
// and nothing to free, and an uncontended lock never enters the kernel.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "platform/threads/ThreadRecord.h"
#include "platform/threads/synchapi.h"

namespace qmv::platform {
namespace {

// The futex words sit inside Windows structures declared with other types.
typedef std::uint32_t __attribute__((may_alias)) FutexWord;
typedef ULONG_PTR __attribute__((may_alias)) PointerWord;

std::atomic_ref<std::uint32_t> Word(void* address) { return std::atomic_ref<std::uint32_t>(*static_cast<FutexWord*>(address)); }

// Sleeps while *address == expected, at most `milliseconds` (INFINITE for no
// limit). False when the time ran out.
bool FutexWait(void* address, std::uint32_t expected, DWORD milliseconds) {
  timespec timeout;
  timespec* limit = nullptr;
  if (milliseconds != INFINITE) {
    timeout.tv_sec = milliseconds / 1000;
    timeout.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    limit = &timeout;
  }
  long result = syscall(SYS_futex, static_cast<FutexWord*>(address), FUTEX_WAIT_PRIVATE, expected, limit, nullptr, 0);
  return !(result != 0 && errno == ETIMEDOUT);
}

void FutexWake(void* address, int count) {
  syscall(SYS_futex, static_cast<FutexWord*>(address), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

// Deadline bookkeeping for waits that may wake early and sleep again.
class Deadline {
 public:
  explicit Deadline(DWORD milliseconds) : m_milliseconds(milliseconds) { clock_gettime(CLOCK_MONOTONIC, &m_start); }
  // What is left, or 0 when the time is up.
  DWORD Remaining() const {
    if (m_milliseconds == INFINITE) return INFINITE;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long elapsed = (now.tv_sec - m_start.tv_sec) * 1000LL + (now.tv_nsec - m_start.tv_nsec) / 1000000LL;
    return elapsed >= m_milliseconds ? 0 : static_cast<DWORD>(m_milliseconds - elapsed);
  }

 private:
  DWORD m_milliseconds;
  timespec m_start;
};

// ---- critical sections -------------------------------------------------------
// LockCount: 0 free, 1 held, 2 held and someone may sleep on it.

HANDLE ThreadIdAsHandle(DWORD id) { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(id)); }

void LockWord(LPCRITICAL_SECTION section) {
  auto word = Word(&section->LockCount);
  std::uint32_t expected = 0;
  if (word.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
  for (ULONG_PTR spin = section->SpinCount; spin > 0; --spin) {
    expected = 0;
    if (word.load(std::memory_order_relaxed) == 0 && word.compare_exchange_weak(expected, 1, std::memory_order_acquire))
      return;
  }
  while (word.exchange(2, std::memory_order_acquire) != 0) FutexWait(&section->LockCount, 2, INFINITE);
}

void UnlockWord(LPCRITICAL_SECTION section) {
  if (Word(&section->LockCount).exchange(0, std::memory_order_release) == 2) FutexWake(&section->LockCount, 1);
}

// Leaves the section completely, for a condition-variable sleep; returns the depth to restore.
LONG LeaveFully(LPCRITICAL_SECTION section) {
  LONG depth = section->RecursionCount;
  section->RecursionCount = 0;
  // Other threads read the owner atomically in EnterCriticalSection.
  __atomic_store_n(&section->OwningThread, static_cast<HANDLE>(nullptr), __ATOMIC_RELAXED);
  UnlockWord(section);
  return depth;
}

void EnterAgain(LPCRITICAL_SECTION section, LONG depth) {
  LockWord(section);
  __atomic_store_n(&section->OwningThread, ThreadIdAsHandle(CurrentThreadIdCached()), __ATOMIC_RELAXED);
  section->RecursionCount = depth;
}

// ---- slim reader/writer locks --------------------------------------------------
// The low 32 bits of Ptr: a reader count, a writer bit and a waiters bit. A
// waiting writer sets the waiters bit, which keeps new readers out so writers
// are not starved; whoever releases the lock with the bit set wakes everyone.
constexpr std::uint32_t kWriter = 0x40000000u;
constexpr std::uint32_t kWaiters = 0x80000000u;
constexpr std::uint32_t kReaders = 0x3FFFFFFFu;

bool TryExclusive(PSRWLOCK lock) {
  auto word = Word(&lock->Ptr);
  std::uint32_t state = word.load(std::memory_order_relaxed);
  while ((state & ~kWaiters) == 0) {
    if (word.compare_exchange_weak(state, state | kWriter, std::memory_order_acquire)) return true;
  }
  return false;
}

bool TryShared(PSRWLOCK lock) {
  auto word = Word(&lock->Ptr);
  std::uint32_t state = word.load(std::memory_order_relaxed);
  while ((state & (kWriter | kWaiters)) == 0) {
    if (word.compare_exchange_weak(state, state + 1, std::memory_order_acquire)) return true;
  }
  return false;
}

// Marks that we sleep, then sleeps unless the lock changed meanwhile.
void SleepOnLock(PSRWLOCK lock) {
  auto word = Word(&lock->Ptr);
  std::uint32_t state = word.load(std::memory_order_relaxed);
  if ((state & (kWriter | kReaders)) == 0 && (state & kWaiters) == 0) return;  // free: retry at once
  if (!(state & kWaiters) && !word.compare_exchange_strong(state, state | kWaiters, std::memory_order_relaxed)) return;
  FutexWait(&lock->Ptr, state | kWaiters, INFINITE);
}

}  // namespace
}  // namespace qmv::platform

using namespace qmv::platform;

VOID InitializeCriticalSection(LPCRITICAL_SECTION section) { InitializeCriticalSectionEx(section, 0, 0); }

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
  return InitializeCriticalSectionEx(section, spinCount, 0);
}

BOOL InitializeCriticalSectionEx(LPCRITICAL_SECTION section, DWORD spinCount, DWORD) {
  section->DebugInfo = nullptr;
  section->LockCount = 0;
  section->RecursionCount = 0;
  section->OwningThread = nullptr;
  section->LockSemaphore = nullptr;
  section->SpinCount = spinCount & 0x00FFFFFF;
  return TRUE;
}

DWORD SetCriticalSectionSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
  DWORD previous = static_cast<DWORD>(section->SpinCount);
  section->SpinCount = spinCount & 0x00FFFFFF;
  return previous;
}

VOID EnterCriticalSection(LPCRITICAL_SECTION section) {
  HANDLE self = ThreadIdAsHandle(CurrentThreadIdCached());
  // Only the owner itself can see its own id here, so a plain read is enough.
  if (__atomic_load_n(&section->OwningThread, __ATOMIC_RELAXED) == self) {
    ++section->RecursionCount;
    return;
  }
  LockWord(section);
  __atomic_store_n(&section->OwningThread, self, __ATOMIC_RELAXED);
  section->RecursionCount = 1;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  HANDLE self = ThreadIdAsHandle(CurrentThreadIdCached());
  if (__atomic_load_n(&section->OwningThread, __ATOMIC_RELAXED) == self) {
    ++section->RecursionCount;
    return TRUE;
  }
  std::uint32_t expected = 0;
  if (!Word(&section->LockCount).compare_exchange_strong(expected, 1, std::memory_order_acquire)) return FALSE;
  __atomic_store_n(&section->OwningThread, self, __ATOMIC_RELAXED);
  section->RecursionCount = 1;
  return TRUE;
}

VOID LeaveCriticalSection(LPCRITICAL_SECTION section) {
  // Leaving a section the thread does not own would corrupt it for its owner.
  if (__atomic_load_n(&section->OwningThread, __ATOMIC_RELAXED) != ThreadIdAsHandle(CurrentThreadIdCached())) return;
  if (--section->RecursionCount > 0) return;
  __atomic_store_n(&section->OwningThread, static_cast<HANDLE>(nullptr), __ATOMIC_RELAXED);
  UnlockWord(section);
}

VOID DeleteCriticalSection(LPCRITICAL_SECTION section) {
  section->LockCount = 0;
  section->RecursionCount = 0;
  section->OwningThread = nullptr;
}

VOID InitializeSRWLock(PSRWLOCK lock) { lock->Ptr = nullptr; }

VOID AcquireSRWLockExclusive(PSRWLOCK lock) {
  while (!TryExclusive(lock)) SleepOnLock(lock);
}

VOID AcquireSRWLockShared(PSRWLOCK lock) {
  while (!TryShared(lock)) SleepOnLock(lock);
}

VOID ReleaseSRWLockExclusive(PSRWLOCK lock) {
  if (Word(&lock->Ptr).exchange(0, std::memory_order_release) & kWaiters) FutexWake(&lock->Ptr, INT_MAX);
}

VOID ReleaseSRWLockShared(PSRWLOCK lock) {
  auto word = Word(&lock->Ptr);
  std::uint32_t state = word.fetch_sub(1, std::memory_order_release) - 1;
  // The last reader out hands over to the sleepers.
  if ((state & kReaders) == 0 && (state & kWaiters) && word.compare_exchange_strong(state, 0))
    FutexWake(&lock->Ptr, INT_MAX);
}

BOOLEAN TryAcquireSRWLockExclusive(PSRWLOCK lock) { return TryExclusive(lock) ? TRUE : FALSE; }

BOOLEAN TryAcquireSRWLockShared(PSRWLOCK lock) { return TryShared(lock) ? TRUE : FALSE; }

// Condition variables: the low 32 bits of Ptr count wake-ups. A sleeper reads
// the count before releasing its lock, so a wake between the release and the
// futex wait changes the count and the wait returns at once: no lost wake-up.
VOID InitializeConditionVariable(PCONDITION_VARIABLE condition) { condition->Ptr = nullptr; }

BOOL SleepConditionVariableCS(PCONDITION_VARIABLE condition, PCRITICAL_SECTION section, DWORD milliseconds) {
  std::uint32_t sequence = Word(&condition->Ptr).load(std::memory_order_acquire);
  LONG depth = LeaveFully(section);
  bool woken = FutexWait(&condition->Ptr, sequence, milliseconds);
  EnterAgain(section, depth);
  if (!woken) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  return TRUE;
}

BOOL SleepConditionVariableSRW(PCONDITION_VARIABLE condition, PSRWLOCK lock, DWORD milliseconds, ULONG flags) {
  const bool shared = (flags & CONDITION_VARIABLE_LOCKMODE_SHARED) != 0;
  std::uint32_t sequence = Word(&condition->Ptr).load(std::memory_order_acquire);
  shared ? ReleaseSRWLockShared(lock) : ReleaseSRWLockExclusive(lock);
  bool woken = FutexWait(&condition->Ptr, sequence, milliseconds);
  shared ? AcquireSRWLockShared(lock) : AcquireSRWLockExclusive(lock);
  if (!woken) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  return TRUE;
}

VOID WakeConditionVariable(PCONDITION_VARIABLE condition) {
  Word(&condition->Ptr).fetch_add(1, std::memory_order_release);
  FutexWake(&condition->Ptr, 1);
}

VOID WakeAllConditionVariable(PCONDITION_VARIABLE condition) {
  Word(&condition->Ptr).fetch_add(1, std::memory_order_release);
  FutexWake(&condition->Ptr, INT_MAX);
}

// One-time initialisation: the low two bits of Ptr hold the state, the rest the
// context the callback returned (whose low bits must be clear, as documented).
namespace {
constexpr ULONG_PTR kOnceIdle = 0;
constexpr ULONG_PTR kOnceRunning = 1;
constexpr ULONG_PTR kOnceWaiting = 2;
constexpr ULONG_PTR kOnceDone = 3;
constexpr ULONG_PTR kOnceStateMask = 3;
}  // namespace

VOID InitOnceInitialize(PINIT_ONCE initOnce) { initOnce->Ptr = nullptr; }

BOOL InitOnceExecuteOnce(PINIT_ONCE initOnce, PINIT_ONCE_FN initFn, PVOID parameter, LPVOID* context) {
  auto word = std::atomic_ref<ULONG_PTR>(*reinterpret_cast<PointerWord*>(&initOnce->Ptr));
  for (;;) {
    ULONG_PTR state = word.load(std::memory_order_acquire);
    switch (state & kOnceStateMask) {
      case kOnceDone:
        if (context) *context = reinterpret_cast<LPVOID>(state & ~kOnceStateMask);
        return TRUE;
      case kOnceIdle:
        if (word.compare_exchange_strong(state, kOnceRunning, std::memory_order_acquire)) {
          PVOID result = nullptr;
          BOOL ok = initFn(initOnce, parameter, &result);
          ULONG_PTR final = ok ? ((reinterpret_cast<ULONG_PTR>(result) & ~kOnceStateMask) | kOnceDone) : kOnceIdle;
          // A failed callback leaves the structure to the next caller to try again.
          ULONG_PTR previous = word.exchange(final, std::memory_order_acq_rel);
          if (previous == kOnceWaiting) FutexWake(&initOnce->Ptr, INT_MAX);
          if (!ok) return FALSE;
          if (context) *context = reinterpret_cast<LPVOID>(final & ~kOnceStateMask);
          return TRUE;
        }
        break;
      case kOnceRunning:
        if (!word.compare_exchange_strong(state, kOnceWaiting, std::memory_order_relaxed)) break;
        [[fallthrough]];
      case kOnceWaiting:
        FutexWait(&initOnce->Ptr, static_cast<std::uint32_t>(kOnceWaiting), INFINITE);
        break;
    }
  }
}
