// Events, semaphores and the waits on them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/memoryapi.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/sysinfoapi.h"
#include "platform/threads/tests/TestHandles.h"
#include "platform/threads/waitable.h"

using qmv::threads_test::Handle;

namespace {

// Checks events, semaphores and the waits on them through the Win32-style calls, judging an
// object's state mainly by what a wait returns. A wait with a zero time-out is the usual probe,
// and it is not passive: success takes the signal of an auto-reset event or one count of a
// semaphore, so the order of the probes is part of each test. The threaded tests pass results back
// through atomics and join their threads before reading the final values, since the threads
// capture locals by reference.
constexpr DWORD kWaitObject0 = WAIT_OBJECT_0;
constexpr DWORD kWaitTimeout = WAIT_TIMEOUT;

TEST(Events, ManualResetStaysSignalledForEveryWaitUntilReset) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), kWaitTimeout);
  ASSERT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), kWaitObject0);
  EXPECT_EQ(WaitForSingleObject(event, 0), kWaitObject0);
  ASSERT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), kWaitTimeout);
}

TEST(Events, AutoResetReleasesExactlyOneWait) {
  // The third argument creates the event already set, so the first probe takes that signal and the
  // second finds nothing.
  Handle event(CreateEventW(nullptr, FALSE, TRUE, nullptr));
  ASSERT_TRUE(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), kWaitObject0);
  EXPECT_EQ(WaitForSingleObject(event, 0), kWaitTimeout);
}

// Each SetEvent of an auto-reset event is taken by exactly one wait, whether the
// takers poll (zero time-out), block, or wait on it beside another event; a set
// that meets a waiter registering at the same moment is never lost.
TEST(Events, EverySetOfAnAutoResetEventIsTakenExactlyOnceUnderContention) {
  struct Case {
    const char* name;
    int pollers;
    int blockers;
    int pairWaiters;  // wait on {idle manual event, the event}
  };
  const Case cases[] = {
      {"pollers only", 3, 0, 0},
      {"blockers only", 0, 3, 0},
      {"pollers and blockers", 2, 2, 0},
      {"beside another event", 1, 1, 2},
  };
  constexpr int kSets = 3000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    Handle idle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // Each take posts one receipt here. The maximum of 3016 leaves room for 16 surplus posts, so a
    // stray double take is not refused at the limit.
    Handle taken(CreateSemaphoreW(nullptr, 0, kSets + 16, nullptr));
    ASSERT_TRUE(event && idle && taken);
    std::atomic<int> takes{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // Runs only after a wait has taken the event: it counts the take, then posts the receipt that
    // lets the setting loop go on.
    auto take = [&] {
      takes.fetch_add(1);
      ReleaseSemaphore(taken, 1, nullptr);
    };
    for (int i = 0; i < c.pollers; ++i) {
      threads.emplace_back([&] {
        while (!stop.load()) {
          if (WaitForSingleObject(event, 0) == kWaitObject0) take();
          else std::this_thread::yield();
        }
      });
    }
    for (int i = 0; i < c.blockers; ++i) {
      threads.emplace_back([&] {
        while (!stop.load()) {
          // The 20 ms limit brings the thread back to look at `stop`. With an endless wait it
          // would never leave after the last set, and the join would hang.
          if (WaitForSingleObject(event, 20) == kWaitObject0) take();
        }
      });
    }
    for (int i = 0; i < c.pairWaiters; ++i) {
      threads.emplace_back([&] {
        // The idle event is never set, so the only successful result is index 1, the contested
        // event.
        HANDLE both[2] = {idle, event};
        while (!stop.load()) {
          if (WaitForMultipleObjects(2, both, FALSE, 20) == kWaitObject0 + 1) take();
        }
      });
    }
    int confirmed = 0;
    for (int i = 0; i < kSets; ++i) {
      ASSERT_TRUE(SetEvent(event));
      // The next set waits until this one was taken, so none is merged into it.
      if (WaitForSingleObject(taken, 20000) != kWaitObject0) break;
      // Reached only with a receipt in hand. A lost set shows up as a 20 second time-out instead,
      // which leaves the loop early but still stops and joins the threads.
      ++confirmed;
    }
    stop.store(true);
    for (auto& t : threads) t.join();
    // The three checks cover different errors: `confirmed` falls short when a set is lost, `takes`
    // exceeds 3000 when one set releases two waits, and the last probe finds a signal left over.
    EXPECT_EQ(confirmed, kSets);
    EXPECT_EQ(takes.load(), kSets);
    EXPECT_EQ(WaitForSingleObject(event, 0), kWaitTimeout);
  }
}

// A manual-reset event flipped by SetEvent/ResetEvent while another thread
// blocks on it: the waiter is released by every set it is waiting for.
TEST(Events, AWaiterIsReleasedByEverySetThatMeetsItsWait) {
  for (BOOL manual : {TRUE, FALSE}) {
    SCOPED_TRACE(manual ? "manual reset" : "auto reset");
    Handle ping(CreateEventW(nullptr, manual, FALSE, nullptr));
    Handle pong(CreateEventW(nullptr, manual, FALSE, nullptr));
    ASSERT_TRUE(ping && pong);
    constexpr int kRounds = 5000;
    std::atomic<int> answered{0};
    std::thread other([&] {
      for (int i = 0; i < kRounds; ++i) {
        if (WaitForSingleObject(ping, 20000) != kWaitObject0) return;
        // The reset must come before `pong` is set. Once `pong` is set the main thread may set
        // `ping` for the next round, and a later reset would wipe out that new signal.
        if (manual) ResetEvent(ping);
        answered.fetch_add(1);
        SetEvent(pong);
      }
    });
    int rounds = 0;
    for (; rounds < kRounds; ++rounds) {
      SetEvent(ping);
      if (WaitForSingleObject(pong, 20000) != kWaitObject0) break;
      // Cleared before the next `ping`, for otherwise the next wait would return at once on the
      // old answer, or a late reset could erase the new one.
      if (manual) ResetEvent(pong);
    }
    SetEvent(ping);  // frees the other thread should this side have stopped early
    other.join();
    EXPECT_EQ(rounds, kRounds);
    EXPECT_EQ(answered.load(), kRounds);
  }
}

TEST(Events, CreateEventExFlagsChooseResetModeAndInitialState) {
  struct Case {
    DWORD flags;
    // Expected results of two zero waits in a row. For an event that starts set, the second tells
    // the modes apart: auto-reset times out, manual-reset succeeds again. An event that starts
    // reset times out twice in either mode.
    DWORD first, second;
  };
  const Case cases[] = {
      {0, kWaitTimeout, kWaitTimeout},
      {CREATE_EVENT_INITIAL_SET, kWaitObject0, kWaitTimeout},
      {CREATE_EVENT_INITIAL_SET | CREATE_EVENT_MANUAL_RESET, kWaitObject0, kWaitObject0},
      {CREATE_EVENT_MANUAL_RESET, kWaitTimeout, kWaitTimeout},
  };
  for (const auto& c : cases) {
    Handle event(CreateEventExW(nullptr, nullptr, c.flags, EVENT_ALL_ACCESS));
    ASSERT_TRUE(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.first) << c.flags;
    EXPECT_EQ(WaitForSingleObject(event, 0), c.second) << c.flags;
  }
}

TEST(Events, WaitingThreadReturnsOnlyAfterTheEventIsSet) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<bool> set{false};
  // Starts as a failure value, so the check below cannot pass unless the waiter stored a result.
  std::atomic<DWORD> result{WAIT_FAILED};
  std::atomic<bool> setBeforeReturn{false};
  std::thread waiter([&] {
    result = WaitForSingleObject(event, INFINITE);
    setBeforeReturn = set.load();
  });
  // Gives the waiter time to block. If it starts later than that the test still holds, because a
  // manual-reset event stays set for it.
  Sleep(30);
  // Stored before SetEvent, so a waiter released by the event must see true. In the other order it
  // could wake first and read false.
  set = true;
  SetEvent(event);
  waiter.join();
  EXPECT_EQ(result.load(), kWaitObject0);
  EXPECT_TRUE(setBeforeReturn.load());
}

TEST(Events, PulseReleasesCurrentWaitersAndLeavesTheEventReset) {
  for (BOOL manual : {TRUE, FALSE}) {
    Handle event(CreateEventW(nullptr, manual, FALSE, nullptr));
    Handle ready(CreateSemaphoreW(nullptr, 0, 10, nullptr));
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
      waiters.emplace_back([&] {
        // Posted just before the wait, so it shows only that the thread is about to block, not
        // that it is waiting already. The waiter count polled below closes that gap.
        ReleaseSemaphore(ready, 1, nullptr);
        // The time-out matters in the auto-reset round: the pulse releases one thread, and the
        // other two must give up by themselves for the joins to finish.
        if (WaitForSingleObject(event, 2000) == WAIT_OBJECT_0) ++released;
      });
    }
    for (int i = 0; i < 3; ++i) ASSERT_EQ(WaitForSingleObject(ready, 5000), kWaitObject0);
    // A pulse only reaches threads already waiting: wait until all three are.
    auto object = qmv::platform::ResolveWaitable(event);
    ASSERT_TRUE(object);
    // The waiter count is read under the dispatcher lock, which is held only for this one reading,
    // so the waiters can still register between polls.
    auto waiting = [&] {
      std::lock_guard<std::mutex> lock(qmv::platform::DispatcherLock());
      return object->WaiterCount();
    };
    // Bounded to 2000 sleeps of 1 ms. If a waiter never registers, the pulse goes ahead and the
    // released count shows the shortfall.
    for (int i = 0; i < 2000 && waiting() < 3; ++i) Sleep(1);
    object.reset();
    ASSERT_TRUE(PulseEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), kWaitTimeout) << "pulse leaves the event reset";
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released.load(), manual ? 3 : 1) << "manual=" << manual;
  }
}

TEST(Events, PulseWithoutWaitersIsLost) {
  Handle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // Unlike SetEvent, a pulse leaves no signal behind for a later wait, even on an auto-reset event
  // that nobody was waiting for.
  ASSERT_TRUE(PulseEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), kWaitTimeout);
}

TEST(Events, NamedEventsShareOneObjectAndReportExisting) {
  std::wstring name = L"qmv-test-event-" + std::to_wstring(GetCurrentThreadId());
  Handle first(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(first);
  // Creating and opening an existing object both return a valid handle, so the last error is what
  // tells them apart. It has to be read before another call can change it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  Handle second(CreateEventW(nullptr, FALSE, TRUE, name.c_str()));
  ASSERT_TRUE(second);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Two handles of different value refer to the one object.
  EXPECT_NE(first.get(), second.get());
  // The second creation's arguments are ignored: still manual, still reset.
  EXPECT_EQ(WaitForSingleObject(second, 0), kWaitTimeout);
  SetEvent(first);
  Handle opened(OpenEventW(EVENT_ALL_ACCESS, FALSE, (L"Global\\" + name).c_str()));
  ASSERT_TRUE(opened);
  EXPECT_EQ(WaitForSingleObject(opened, 0), kWaitObject0);
  EXPECT_EQ(WaitForSingleObject(second, 0), kWaitObject0);
}

TEST(Events, OpenAndCreateReportMissingOrMismatchedNames) {
  std::wstring name = L"qmv-test-kind-" + std::to_wstring(GetCurrentThreadId());
  SetLastError(0);
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  Handle semaphore(CreateSemaphoreW(nullptr, 1, 1, name.c_str()));
  ASSERT_TRUE(semaphore);
  // Events and semaphores share one set of names. A name held by the other kind gives
  // ERROR_INVALID_HANDLE, as opposed to ERROR_FILE_NOT_FOUND for a name nobody holds.
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Events, ANameIsFreeAgainOnceItsLastHandleIsClosed) {
  std::wstring name = L"qmv-test-gone-" + std::to_wstring(GetCurrentThreadId());
  // A raw handle, because the test has to close the only reference at this exact point. The event
  // is created set so that a surviving object would be noticed by the last probe.
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, name.c_str());
  ASSERT_TRUE(CloseHandle(event));
  Handle again(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(again, 0), kWaitTimeout);
}

TEST(Semaphores, CountsDownAndRefusesPostsPastTheMaximum) {
  Handle semaphore(CreateSemaphoreW(nullptr, 2, 3, nullptr));
  ASSERT_TRUE(semaphore);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), kWaitObject0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), kWaitObject0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), kWaitTimeout);
  // A value no count can have, so a previous count of 0 is told apart from an output that was not
  // written.
  LONG previous = -1;
  // The count goes from 0 to 3, exactly the maximum. One more post would make 4 and is refused.
  ASSERT_TRUE(ReleaseSemaphore(semaphore, 3, &previous));
  EXPECT_EQ(previous, 0);
  previous = -1;
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_EQ(previous, -1) << "a refused post reports nothing";
  // The count is still 3.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(semaphore, 0), kWaitObject0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), kWaitTimeout);
}

TEST(Semaphores, RejectsInvalidCounts) {
  struct Case {
    LONG initial, maximum;
  };
  // In turn: a negative start, a start above the maximum, a zero maximum and a negative maximum.
  for (const Case& c : {Case{-1, 1}, Case{2, 1}, Case{0, 0}, Case{0, -5}}) {
    SetLastError(0);
    EXPECT_EQ(CreateSemaphoreW(nullptr, c.initial, c.maximum, nullptr), nullptr) << c.initial << "/" << c.maximum;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  Handle semaphore(CreateSemaphoreW(nullptr, 0, 1, nullptr));
  // Releasing zero is an invalid argument, although it would not take the count past the maximum.
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(WaitMultiple, WaitAnyReportsTheLowestSignalledIndex) {
  Handle events[3] = {Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
                      Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
                      Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr))};
  HANDLE raw[3] = {events[0], events[1], events[2]};
  EXPECT_EQ(WaitForMultipleObjects(3, raw, FALSE, 0), kWaitTimeout);
  SetEvent(events[2]);
  EXPECT_EQ(WaitForMultipleObjects(3, raw, FALSE, 0), kWaitObject0 + 2);
  SetEvent(events[1]);
  // Events 1 and 2 are both set now, since the manual-reset event 2 kept its signal through the
  // previous wait. The lower index is reported.
  EXPECT_EQ(WaitForMultipleObjects(3, raw, FALSE, 0), kWaitObject0 + 1);
}

TEST(WaitMultiple, WaitAllTakesNothingUntilItCanTakeEverything) {
  Handle event(CreateEventW(nullptr, FALSE, TRUE, nullptr));
  Handle semaphore(CreateSemaphoreW(nullptr, 0, 5, nullptr));
  HANDLE both[2] = {event, semaphore};
  // The event is set but the semaphore stands at 0, so the wait cannot be completed and runs out
  // its 20 ms.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), kWaitTimeout);
  // The auto-reset event was not consumed by the failed wait.
  EXPECT_EQ(WaitForSingleObject(event, 0), kWaitObject0);
  SetEvent(event);
  ReleaseSemaphore(semaphore, 1, nullptr);
  // A completed wait-all takes from both objects, as the two probes after it confirm.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), kWaitObject0);
  EXPECT_EQ(WaitForSingleObject(event, 0), kWaitTimeout);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), kWaitTimeout);
}

TEST(WaitMultiple, WaitAllCompletesWhenTheLastObjectArrivesFromAnotherThread) {
  Handle a(CreateEventW(nullptr, FALSE, TRUE, nullptr));
  Handle b(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] {
    HANDLE both[2] = {a, b};
    result = WaitForMultipleObjects(2, both, TRUE, 5000);
  });
  // Lets the waiter block with only `a` set. Should `b` be set first, it keeps its signal and the
  // wait still completes.
  Sleep(20);
  SetEvent(b);
  waiter.join();
  EXPECT_EQ(result.load(), kWaitObject0);
  EXPECT_EQ(WaitForSingleObject(a, 0), kWaitTimeout);
}

TEST(WaitMultiple, AnAutoResetEventWakesOneOfTwoCompetingWaiters) {
  Handle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      // The loser leaves through the 300 ms time-out, which lets both joins finish.
      if (WaitForSingleObject(event, 300) == WAIT_OBJECT_0) ++woken;
    });
  }
  Sleep(30);
  SetEvent(event);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 1);
  EXPECT_EQ(WaitForSingleObject(event, 0), kWaitTimeout);
}

TEST(WaitMultiple, RejectsBadArguments) {
  Handle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, event.get());
  struct Case {
    const char* what;
    DWORD count;
    const HANDLE* handles;
    BOOL waitAll;
    DWORD error;
  };
  HANDLE twice[2] = {event, event};
  // The valid event is set and comes first, so a wait-any that stopped at the first signalled
  // entry would succeed. The unknown handle must fail the call all the same.
  HANDLE bogus[2] = {event, reinterpret_cast<HANDLE>(0x7ffc)};
  const Case cases[] = {
      {"no handles", 0, many.data(), FALSE, ERROR_INVALID_PARAMETER},
      {"too many", MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, ERROR_INVALID_PARAMETER},
      {"same object twice in wait-all", 2, twice, TRUE, ERROR_INVALID_PARAMETER},
      {"closed or unknown handle", 2, bogus, FALSE, ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    // Cleared for each row, so the error checked afterwards cannot be left over from the row
    // before.
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // 64 handles is the limit, not past it; a repeat is fine for wait-any.
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), kWaitObject0);
}

TEST(WaitMultiple, WaitOnANonWaitableHandleFails) {
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(WaitMultiple, TimeoutIsNotReportedBeforeItsTime) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(WaitForSingleObject(event, 50), kWaitTimeout);
  // Allows one millisecond less than the 50 asked for, as the time is measured in whole ticks of a
  // separate clock.
  EXPECT_GE(GetTickCount64() - start, 49u);
}

TEST(Sleeping, SleepWaitsAtLeastTheGivenTime) {
  const ULONGLONG start = GetTickCount64();
  Sleep(30);
  EXPECT_GE(GetTickCount64() - start, 29u);
  EXPECT_EQ(SleepEx(0, FALSE), 0u);
  // An alertable sleep returns 0 when its time runs out, and a nonzero value only when an APC
  // ended it.
  EXPECT_EQ(SleepEx(5, TRUE), 0u) << "no APC queued";
}

}  // namespace

// A wait names objects a thread can wait on; a handle to anything else, or to
// nothing, fails the whole wait and changes no object in it.
TEST(Waits, AHandleThatIsNoWaitableObjectFailsTheWait) {
  // A valid, open handle, but to a section, which cannot be waited on. It separates the wrong kind
  // of object from a handle that refers to nothing.
  Handle section(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr));
  ASSERT_TRUE(section);
  HANDLE closed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  struct Case {
    const char* name;
    HANDLE bad;
  } cases[] = {{"a section", section}, {"a closed handle", closed}, {"no handle", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handle event(CreateEventW(nullptr, FALSE, TRUE, nullptr));  // auto-reset, set
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(c.bad, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The set event comes first, so this wait-any could be satisfied at index 0. It must still
    // fail because of the entry after it.
    const HANDLE both[2] = {event, c.bad};
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The failed wait took nothing: the auto-reset event is still set.
    EXPECT_EQ(WaitForSingleObject(event, 0), kWaitObject0);
    // The lookup that failed left the same error for the event calls.
    SetLastError(0);
    EXPECT_FALSE(SetEvent(c.bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
}
