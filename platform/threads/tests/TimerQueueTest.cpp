// Timer-queue timers of the default queue: firing, periodic timers, and
// deletion with and without waiting, also from the timer's own callback.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestHandles.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/threadpoollegacyapiset.h"

using qmv::threads_test::Handle;

namespace {

constexpr DWORD kGenerousMs = 10000;

struct Probe {
  Handle fired{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  Handle gate{CreateEventW(nullptr, TRUE, FALSE, nullptr)};  // the callback waits for it when `block`
  Handle ended{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<int> calls{0};
  std::atomic<bool> block{false};
  std::atomic<bool> finished{false};
  std::atomic<BOOLEAN> firedFlag{FALSE};
  HANDLE self = nullptr;            // the timer, for callbacks that delete it
  HANDLE selfCompletion = nullptr;  // what they pass as completion event
  std::atomic<BOOL> selfDeleteResult{-1};
};

VOID CALLBACK Callback(PVOID parameter, BOOLEAN timerFired) {
  auto* probe = static_cast<Probe*>(parameter);
  probe->firedFlag = timerFired;
  ++probe->calls;
  SetEvent(probe->fired);
  if (probe->block) WaitForSingleObject(probe->gate, INFINITE);
  if (probe->self) probe->selfDeleteResult = DeleteTimerQueueTimer(nullptr, probe->self, probe->selfCompletion);
  probe->finished = true;
  SetEvent(probe->ended);
}

TEST(TimerQueueTest, OneShotTimerFiresOnceWithItsParameter) {
  Probe probe;
  HANDLE timer = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, Callback, &probe, 10, 0, WT_EXECUTEINTIMERTHREAD));
  ASSERT_NE(timer, nullptr);
  ASSERT_EQ(WaitForSingleObject(probe.fired, kGenerousMs), WAIT_OBJECT_0);
  EXPECT_EQ(probe.firedFlag.load(), TRUE);
  // A second timer due later has fired once the first could have fired again.
  Probe later;
  HANDLE second = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&second, nullptr, Callback, &later, 40, 0, 0));
  ASSERT_EQ(WaitForSingleObject(later.fired, kGenerousMs), WAIT_OBJECT_0);
  EXPECT_EQ(probe.calls.load(), 1);
  EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE));
  EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, second, INVALID_HANDLE_VALUE));
}

TEST(TimerQueueTest, PeriodicTimerStopsWhenDeletedWithWaiting) {
  Probe probe;
  HANDLE timer = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, Callback, &probe, 1, 5, 0));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(WaitForSingleObject(probe.fired, kGenerousMs), WAIT_OBJECT_0);
  ASSERT_TRUE(DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE));
  const int calls = probe.calls.load();
  EXPECT_GE(calls, 3);
  Probe later;
  HANDLE second = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&second, nullptr, Callback, &later, 30, 0, 0));
  ASSERT_EQ(WaitForSingleObject(later.fired, kGenerousMs), WAIT_OBJECT_0);
  EXPECT_EQ(probe.calls.load(), calls);
  DeleteTimerQueueTimer(nullptr, second, INVALID_HANDLE_VALUE);
}

TEST(TimerQueueTest, DeletingARunningTimerWaitsOnlyWhenAsked) {
  // Without waiting: the call reports the running callback and returns.
  Probe probe;
  probe.block = true;
  HANDLE timer = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, Callback, &probe, 0, 0, 0));
  ASSERT_EQ(WaitForSingleObject(probe.fired, kGenerousMs), WAIT_OBJECT_0);
  Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  SetLastError(0);
  EXPECT_FALSE(DeleteTimerQueueTimer(nullptr, timer, done));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(WaitForSingleObject(done, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(probe.gate);
  // The completion event is set once the callback has returned.
  ASSERT_EQ(WaitForSingleObject(done, kGenerousMs), WAIT_OBJECT_0);
  EXPECT_TRUE(probe.finished);

  // With waiting: the call returns only after the callback.
  Probe waited;
  waited.block = true;
  ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, Callback, &waited, 0, 0, 0));
  ASSERT_EQ(WaitForSingleObject(waited.fired, kGenerousMs), WAIT_OBJECT_0);
  std::atomic<bool> returned{false};
  std::thread deleter([&] {
    EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE));
    EXPECT_TRUE(waited.finished);
    returned = true;
  });
  SetEvent(waited.gate);
  deleter.join();
  EXPECT_TRUE(returned);
}

TEST(TimerQueueTest, ACallbackMayDeleteItsOwnTimer) {
  for (HANDLE completion : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    Probe probe;
    probe.selfCompletion = completion;
    HANDLE timer = nullptr;
    // The timer is fixed before the callback can run: it waits for the gate.
    probe.block = true;
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, Callback, &probe, 0, 0, 0));
    probe.self = timer;
    SetEvent(probe.gate);
    ASSERT_EQ(WaitForSingleObject(probe.ended, kGenerousMs), WAIT_OBJECT_0);
    EXPECT_EQ(probe.calls.load(), 1);
    // The handle is gone afterwards.
    EXPECT_FALSE(DeleteTimerQueueTimer(nullptr, timer, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST(TimerQueueTest, ATimerDeletedBeforeItsTimeNeverFires) {
  Probe probe;
  HANDLE timer = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, Callback, &probe, 60000, 0, 0));
  Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, done));
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0);
  EXPECT_EQ(probe.calls.load(), 0);

  HANDLE other = nullptr;
  EXPECT_FALSE(CreateTimerQueueTimer(&other, reinterpret_cast<HANDLE>(0x1234), Callback, &probe, 1, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CreateTimerQueueTimer(nullptr, nullptr, Callback, &probe, 1, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
