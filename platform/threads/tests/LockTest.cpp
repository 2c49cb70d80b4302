// User-mode locks: critical sections (and their scoped wrappers), slim
// reader/writer locks, condition variables, one-time initialisation and the
// Interlocked functions.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/threads/afxmt.h"
#include "platform/threads/interlocked.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"

namespace {

// Exercises user-mode locks from two sides: the test thread holds a lock while a short-lived
// second thread probes it through OnOtherThread, because a critical section tried again by its
// owner would let it in and prove nothing. OnOtherThread joins before it reads the result, so the
// plain bool needs no atomic. Probes expected to succeed release the lock again on their own
// thread before it ends. The contention tests run several threads over plain counters and check
// the totals after joining. The one-time-initialisation tests share g_initRuns and reset it first.
template <class Body>
bool OnOtherThread(Body body) {
  bool result = false;
  std::thread([&] { result = body(); }).join();
  return result;
}

TEST(CriticalSections, RecursiveForTheOwnerExclusiveForOthers) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  // The successful try counts as a second entry, so two leaves are needed before another thread
  // can get in.
  EXPECT_EQ(section.RecursionCount, 2);
  // The field is expected to hold the numeric thread id widened to pointer size.
  EXPECT_EQ(section.OwningThread, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId())));
  EXPECT_FALSE(OnOtherThread([&] { return TryEnterCriticalSection(&section) != FALSE; }));
  LeaveCriticalSection(&section);
  EXPECT_FALSE(OnOtherThread([&] { return TryEnterCriticalSection(&section) != FALSE; })) << "still held once";
  LeaveCriticalSection(&section);
  // The probing thread leaves again itself, because a section must be free when
  // DeleteCriticalSection runs.
  EXPECT_TRUE(OnOtherThread([&] {
    bool entered = TryEnterCriticalSection(&section) != FALSE;
    if (entered) LeaveCriticalSection(&section);
    return entered;
  }));
  DeleteCriticalSection(&section);
}

TEST(CriticalSections, ALeaveByANonOwnerDoesNotUnlockIt) {
  CRITICAL_SECTION section;
  InitializeCriticalSectionAndSpinCount(&section, 4000);
  EnterCriticalSection(&section);
  // This thread never entered the section. If its leave lowered the count from 1 to 0, the probe
  // that follows would get in.
  OnOtherThread([&] {
    LeaveCriticalSection(&section);
    return true;
  });
  EXPECT_FALSE(OnOtherThread([&] { return TryEnterCriticalSection(&section) != FALSE; }));
  LeaveCriticalSection(&section);
  DeleteCriticalSection(&section);
}

// The counter is a plain variable, so an increment is lost as soon as two threads are inside
// together: 4 threads times 20000 rounds must give exactly 80000. Entering twice per round puts
// the recursive path under contention too, and the two spin counts cover waiting with and without
// spinning first.
TEST(CriticalSections, KeepIncrementsFromManyThreadsIntact) {
  for (DWORD spin : {0u, 1000u}) {
    CRITICAL_SECTION section;
    ASSERT_TRUE(InitializeCriticalSectionEx(&section, spin, 0));
    long long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 20000; ++i) {
          EnterCriticalSection(&section);
          EnterCriticalSection(&section);
          ++counter;
          LeaveCriticalSection(&section);
          LeaveCriticalSection(&section);
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000) << "spin " << spin;
    DeleteCriticalSection(&section);
  }
}

TEST(CriticalSections, ScopedLocksReleaseOnScopeExit) {
  CComAutoCriticalSection atl;
  {
    CComCritSecLock<CComAutoCriticalSection> lock(atl);
    EXPECT_FALSE(OnOtherThread([&] { return TryEnterCriticalSection(&atl.m_sec) != FALSE; }));
    lock.Unlock();
    EXPECT_TRUE(OnOtherThread([&] {
      bool entered = TryEnterCriticalSection(&atl.m_sec) != FALSE;
      if (entered) LeaveCriticalSection(&atl.m_sec);
      return entered;
    }));
    // Locked again so that the wrapper reaches the end of the scope holding the section. The count
    // of 0 checked after the block then comes from its destructor and not from the earlier Unlock.
    lock.Lock();
  }
  EXPECT_EQ(atl.m_sec.RecursionCount, 0);

  CCriticalSection mfc;
  {
    CSingleLock lock(&mfc, TRUE);
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_FALSE(OnOtherThread([&] { return TryEnterCriticalSection(mfc) != FALSE; }));
  }
  EXPECT_TRUE(OnOtherThread([&] {
    bool entered = TryEnterCriticalSection(mfc) != FALSE;
    if (entered) LeaveCriticalSection(mfc);
    return entered;
  }));
  // Without the second argument the wrapper starts unlocked and has nothing to release.
  CSingleLock unlocked(&mfc);
  EXPECT_FALSE(unlocked.IsLocked());
}

TEST(SrwLocks, ReadersShareWritersExclude) {
  SRWLOCK lock = SRWLOCK_INIT;
  AcquireSRWLockShared(&lock);
  EXPECT_TRUE(OnOtherThread([&] {
    bool shared = TryAcquireSRWLockShared(&lock) != 0;
    if (shared) ReleaseSRWLockShared(&lock);
    return shared;
  }));
  // One remaining reader is enough to keep a writer out; the probe's own share is already
  // released.
  EXPECT_FALSE(OnOtherThread([&] { return TryAcquireSRWLockExclusive(&lock) != 0; }));
  ReleaseSRWLockShared(&lock);

  AcquireSRWLockExclusive(&lock);
  EXPECT_FALSE(OnOtherThread([&] { return TryAcquireSRWLockShared(&lock) != 0; }));
  EXPECT_FALSE(OnOtherThread([&] { return TryAcquireSRWLockExclusive(&lock) != 0; }));
  ReleaseSRWLockExclusive(&lock);
  // Slim locks are not recursive, so this try succeeds just because the exclusive hold above was
  // released.
  EXPECT_TRUE(TryAcquireSRWLockExclusive(&lock));
  ReleaseSRWLockExclusive(&lock);
}

TEST(SrwLocks, WritersAndReadersUnderContentionSeeConsistentState) {
  SRWLOCK lock;
  InitializeSRWLock(&lock);
  long long a = 0, b = 0;
  // Atomic because several readers may set it at once: a shared lock does not keep them apart.
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        AcquireSRWLockExclusive(&lock);
        ++a;
        ++b;
        ReleaseSRWLockExclusive(&lock);
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        AcquireSRWLockShared(&lock);
        // Writers raise both counters inside one exclusive hold, so a difference here means that a
        // reader got in between the two increments. Three writers of 20000 rounds leave 60000.
        if (a != b) torn = true;
        ReleaseSRWLockShared(&lock);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(torn.load());
  EXPECT_EQ(a, 60000);
}

TEST(ConditionVariables, ProducerAndConsumerWithEitherLock) {
  for (bool useSrw : {false, true}) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    SRWLOCK srw = SRWLOCK_INIT;
    CONDITION_VARIABLE ready = CONDITION_VARIABLE_INIT;
    int queued = 0, consumed = 0;
    // The slim lock is taken exclusively because both sides modify the counters.
    auto lock = [&] { useSrw ? AcquireSRWLockExclusive(&srw) : EnterCriticalSection(&section); };
    auto unlock = [&] { useSrw ? ReleaseSRWLockExclusive(&srw) : LeaveCriticalSection(&section); };
    std::thread consumer([&] {
      lock();
      // The consumer keeps the lock for the whole loop and gives it up only while it sleeps, which
      // is when the producer can get in.
      while (consumed < 1000) {
        // Tested again after each wake, because a condition variable may wake without cause; with
        // a plain if, queued could drop to -1. Items queued before the consumer started are found
        // here without sleeping.
        while (queued == 0) {
          useSrw ? SleepConditionVariableSRW(&ready, &srw, INFINITE, 0)
                 : SleepConditionVariableCS(&ready, &section, INFINITE);
        }
        --queued;
        ++consumed;
      }
      unlock();
    });
    for (int i = 0; i < 1000; ++i) {
      lock();
      ++queued;
      // Waking after the unlock loses nothing: queued changed under the lock, and the consumer
      // tests it under that lock before it sleeps. Odd rounds wake one waiter, even rounds wake
      // all.
      unlock();
      (i % 2 ? WakeConditionVariable : WakeAllConditionVariable)(&ready);
    }
    consumer.join();
    EXPECT_EQ(consumed, 1000) << "srw " << useSrw;
    EXPECT_EQ(queued, 0);
    DeleteCriticalSection(&section);
  }
}

TEST(ConditionVariables, TimeoutReturnsFalseWithTheLockHeldAgain) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  CONDITION_VARIABLE condition;
  InitializeConditionVariable(&condition);
  EnterCriticalSection(&section);
  // The second entry gives the sleep a depth to restore. It must come back as 2, or the two leaves
  // below would not balance.
  EnterCriticalSection(&section);
  // Cleared so that the timeout code read afterwards must come from this sleep.
  SetLastError(0);
  EXPECT_FALSE(SleepConditionVariableCS(&condition, &section, 10));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(section.RecursionCount, 2) << "the recursion depth comes back";
  EXPECT_FALSE(OnOtherThread([&] { return TryEnterCriticalSection(&section) != FALSE; }));
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);

  SRWLOCK srw = SRWLOCK_INIT;
  AcquireSRWLockShared(&srw);
  // The flag must match the way the lock is held, here shared. The probe after it asks for
  // exclusive access, since another reader would get in whether or not the lock was taken back.
  EXPECT_FALSE(SleepConditionVariableSRW(&condition, &srw, 10, CONDITION_VARIABLE_LOCKMODE_SHARED));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_FALSE(OnOtherThread([&] { return TryAcquireSRWLockExclusive(&srw) != 0; }));
  ReleaseSRWLockShared(&srw);
  DeleteCriticalSection(&section);
}

std::atomic<int> g_initRuns{0};

// Stores its parameter as the context, so callers can compare what they receive with the address
// they passed. The pause gives other threads time to arrive while the first run is still going on.
BOOL CALLBACK InitOnceCounting(PINIT_ONCE, PVOID parameter, PVOID* context) {
  ++g_initRuns;
  Sleep(5);
  *context = parameter;
  return TRUE;
}

BOOL CALLBACK InitOnceFailing(PINIT_ONCE, PVOID, PVOID*) {
  ++g_initRuns;
  return FALSE;
}

TEST(InitOnce, RunsOnceAcrossThreadsAndHandsEveryoneTheContext) {
  g_initRuns = 0;
  INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  // Windows keeps the two low bits of a context for INIT_ONCE itself, so the address must have
  // them clear; the alignment ensures that.
  alignas(8) static int value = 0;
  std::vector<std::thread> threads;
  std::atomic<int> sawContext{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      LPVOID context = nullptr;
      if (InitOnceExecuteOnce(&once, InitOnceCounting, &value, &context) && context == &value) ++sawContext;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_initRuns.load(), 1);
  EXPECT_EQ(sawContext.load(), 4);
}

TEST(InitOnce, AFailedCallbackIsTriedAgainByTheNextCaller) {
  g_initRuns = 0;
  INIT_ONCE once;
  InitOnceInitialize(&once);
  // A callback returning FALSE leaves the object uninitialised, so each of these two calls runs it
  // and the count reaches 2. The successful run makes it 3. The last call passes the failing
  // callback again, yet succeeds with the stored context and leaves the count at 3.
  EXPECT_FALSE(InitOnceExecuteOnce(&once, InitOnceFailing, nullptr, nullptr));
  EXPECT_FALSE(InitOnceExecuteOnce(&once, InitOnceFailing, nullptr, nullptr));
  EXPECT_EQ(g_initRuns.load(), 2);
  alignas(8) static int value = 0;
  LPVOID context = nullptr;
  EXPECT_TRUE(InitOnceExecuteOnce(&once, InitOnceCounting, &value, &context));
  EXPECT_EQ(context, &value);
  EXPECT_TRUE(InitOnceExecuteOnce(&once, InitOnceFailing, nullptr, &context)) << "done: not called again";
  EXPECT_EQ(g_initRuns.load(), 3);
}

TEST(Interlocked, ReturnNewOrOriginalValuesAsDocumented) {
  LONG volatile value = 5;
  // Increment and decrement return the new value, the other functions the one before the change.
  // The variable goes 5, 6, 5, 9, 12.
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&value, 3), 9);
  EXPECT_EQ(value, 12);
  // The comparand is the last argument. 7 does not match 12, so nothing is stored; the old value
  // comes back either way, and success shows by comparing it with the comparand.
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 7), 12) << "no match: unchanged";
  EXPECT_EQ(value, 12);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 12), 12);
  EXPECT_EQ(value, 1);
  // 1 | 6 stores 7 and returns 1; 7 & 3 then stores 3 and returns 7.
  EXPECT_EQ(InterlockedOr(&value, 6), 1);
  EXPECT_EQ(InterlockedAnd(&value, 3), 7);
  EXPECT_EQ(value, 3);
  LONG volatile wrap = 0x7FFFFFFF;
  EXPECT_EQ(InterlockedIncrement(&wrap), static_cast<LONG>(0x80000000u)) << "32 bits, wrapping";

  // Starts at the top of the low 32 bits, so the increment has to carry into the upper half;
  // 32-bit arithmetic would give 0.
  LONG64 volatile wide = 0xFFFFFFFFll;
  EXPECT_EQ(InterlockedIncrement64(&wide), 0x100000000ll);
  EXPECT_EQ(InterlockedExchangeAdd64(&wide, -1), 0x100000000ll);
  EXPECT_EQ(InterlockedCompareExchange64(&wide, 1, 0xFFFFFFFFll), 0xFFFFFFFFll);
  EXPECT_EQ(wide, 1);

  ULONG volatile references = 1;
  EXPECT_EQ(InterlockedIncrement(&references), 2u);
  EXPECT_EQ(InterlockedDecrement(&references), 1u);

  int a = 0, b = 0;
  PVOID volatile pointer = &a;
  // The comparand is &b while the pointer holds &a, so nothing is stored. The next call matches
  // and stores &b, which the exchange then returns.
  EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &b, &b), &a);
  EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &b, &a), &a);
  EXPECT_EQ(InterlockedExchangePointer(&pointer, nullptr), &b);
  EXPECT_EQ(pointer, nullptr);
  MemoryBarrier();
}

TEST(Interlocked, ConcurrentIncrementsAreNotLost) {
  LONG volatile counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // No lock is held: volatile alone would not make the increment atomic, so the total of 4
      // times 50000 rests on the function.
      for (int i = 0; i < 50000; ++i) InterlockedIncrement(&counter);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 200000);
}

}  // namespace
