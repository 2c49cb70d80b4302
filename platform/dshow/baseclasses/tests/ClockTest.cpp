// The system clock, CAMEvent and CAMThread. Time bounds are generous: only "not
// before" is exact, since the advise fires when the clock has reached it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dshow/baseclasses/streams.h"
#include "platform/dshow/baseclasses/tests/TestFilters.h"
#include "platform/threads/threads.h"

namespace {

using dshowtest::ClockHolder;

// S_OK and S_FALSE are both success codes, so either may come with a reading. Two reads in a row
// may be equal, hence "not less" rather than "greater". Starting last at 0 also requires the first
// reading not to be negative.
TEST(SystemClock, TimeNeverGoesBack) {
  ClockHolder h;
  REFERENCE_TIME last = 0;
  for (int i = 0; i < 1000; ++i) {
    REFERENCE_TIME now = 0;
    HRESULT hr = h.clock->GetTime(&now);
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE);
    EXPECT_GE(now, last);
    last = now;
  }
  EXPECT_EQ(h.clock->GetTime(nullptr), E_POINTER);
}

TEST(SystemClock, KeepsTheDefaultTimerResolutionItIsGiven) {
  ClockHolder h;
  IReferenceClockTimerControl* control = nullptr;
  ASSERT_EQ(h.clock->QueryInterface(__uuidof(IReferenceClockTimerControl), reinterpret_cast<void**>(&control)), S_OK);
  // Seeded with -1, so the 0 expected below can only pass if the clock wrote it.
  REFERENCE_TIME resolution = -1;
  EXPECT_EQ(control->GetDefaultTimerResolution(&resolution), S_OK);
  EXPECT_EQ(resolution, 0);
  EXPECT_EQ(control->SetDefaultTimerResolution(10000), S_OK);
  EXPECT_EQ(control->GetDefaultTimerResolution(&resolution), S_OK);
  EXPECT_EQ(resolution, 10000);
  EXPECT_EQ(control->SetDefaultTimerResolution(-1), E_INVALIDARG);
  EXPECT_EQ(control->GetDefaultTimerResolution(nullptr), E_POINTER);
  // The clock answers for both of its interfaces with one identity.
  IReferenceClock* back = nullptr;
  ASSERT_EQ(control->QueryInterface(__uuidof(IReferenceClock), reinterpret_cast<void**>(&back)), S_OK);
  EXPECT_EQ(back, h.clock);
  // Each successful QueryInterface added a reference, so both pointers are released although they
  // lead to one clock.
  back->Release();
  control->Release();
}

TEST(SystemClock, AdviseTimeSetsTheEventOnceDue) {
  ClockHolder h;
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  REFERENCE_TIME base = 0;
  h.clock->GetTime(&base);
  DWORD_PTR cookie = 0;
  // The due time is the sum of the first two arguments, base plus 20 ms. The event is auto-reset,
  // so the wait below takes the signal.
  ASSERT_EQ(h.clock->AdviseTime(base, 20 * MILLISECONDS, reinterpret_cast<HEVENT>(event), &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  // The 5000 ms limit only keeps a lost signal from hanging the test; it is not a precision check.
  ASSERT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
  REFERENCE_TIME fired = 0;
  h.clock->GetTime(&fired);
  EXPECT_GE(fired, base + 20 * MILLISECONDS);
  EXPECT_EQ(h.clock->Unadvise(cookie), S_FALSE) << "a fired one-shot advise is gone";
  CloseHandle(event);
}

TEST(SystemClock, AdvisePeriodicReleasesTheSemaphoreRepeatedly) {
  ClockHolder h;
  // A semaphore counts its releases, so ticks that come while nobody waits are kept for the next
  // wait. The maximum of 1000 leaves ample room above the three that are taken.
  HANDLE sem = CreateSemaphoreW(nullptr, 0, 1000, nullptr);
  REFERENCE_TIME now = 0;
  h.clock->GetTime(&now);
  DWORD_PTR cookie = 0;
  ASSERT_EQ(h.clock->AdvisePeriodic(now + 5 * MILLISECONDS, 5 * MILLISECONDS, reinterpret_cast<HSEMAPHORE>(sem), &cookie),
            S_OK);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(WaitForSingleObject(sem, 5000), WAIT_OBJECT_0) << i;
  // A periodic advise stays registered after it has fired, unlike the one-shot above, so the first
  // Unadvise finds it and the second does not. It must be cancelled before the semaphore is
  // closed, or the clock could release a closed handle.
  EXPECT_EQ(h.clock->Unadvise(cookie), S_OK);
  EXPECT_EQ(h.clock->Unadvise(cookie), S_FALSE);
  CloseHandle(sem);
}

TEST(SystemClock, RejectsInvalidAdvises) {
  ClockHolder h;
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DWORD_PTR cookie = 0;
  struct Case {
    // For AdviseTime these are the base time and the offset added to it; for AdvisePeriodic, the
    // first due time and the period.
    REFERENCE_TIME a, b;
    bool periodic;
    HANDLE handle;
  };
  // The first three rows are due at a + b = 0, -5 and -50, so none lies after zero. The periodic
  // rows fail on a start of 0 and on a period of 0. The rows with a null handle have valid times,
  // so the handle alone must cause the refusal.
  const Case cases[] = {{0, 0, false, event}, {-10, 5, false, event}, {-100, 50, false, event}, {100, 5, false, nullptr},
                        {0, 5, true, event},  {100, 0, true, event},  {100, 5, true, nullptr}};
  for (const auto& c : cases) {
    HRESULT hr = c.periodic ? h.clock->AdvisePeriodic(c.a, c.b, reinterpret_cast<HSEMAPHORE>(c.handle), &cookie)
                            : h.clock->AdviseTime(c.a, c.b, reinterpret_cast<HEVENT>(c.handle), &cookie);
    EXPECT_EQ(hr, E_INVALIDARG) << c.a << " " << c.b << " " << c.periodic;
  }
  CloseHandle(event);
}

class EchoThread : public CAMThread {
 public:
  DWORD ThreadProc() override {
    for (;;) {
      DWORD request = GetRequest();
      // The reply goes out before the test for 0. CallWorker blocks until it is answered, so
      // leaving the loop first would strand the caller that asked the thread to end.
      Reply(request * 2);
      if (request == 0) return 0;
    }
  }
};

TEST(AMThread, CallWorkerGetsTheReply) {
  EchoThread t;
  // With no thread to answer, CallWorker must fail at once instead of waiting for a reply.
  EXPECT_EQ(t.CallWorker(5), static_cast<DWORD>(E_FAIL)) << "no worker yet";
  ASSERT_TRUE(t.Create());
  EXPECT_FALSE(t.Create());
  EXPECT_EQ(t.CallWorker(21), 42u);
  EXPECT_EQ(t.CallWorker(4), 8u);
  // Request 0 is answered with 0 and also ends ThreadProc. It has to come before Close, which
  // waits for the thread to finish.
  EXPECT_EQ(t.CallWorker(0), 0u);
  t.Close();
  EXPECT_FALSE(t.ThreadExists());
}

}  // namespace

// CAMEvent's own calls and the handle calls on its handle change and see one
// event, in both directions, for either kind of reset.
TEST(AMEvent, ItsCallsAndTheHandleCallsShareOneEvent) {
  struct Case {
    const char* name;
    BOOL manualReset;
  } cases[] = {{"manual reset", TRUE}, {"auto reset", FALSE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAMEvent event(c.manualReset);
    HANDLE h = event;
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(event.Check());
    EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    event.Set();
    EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // An auto-reset event was taken by that wait; a manual one stays set.
    EXPECT_EQ(event.Check(), c.manualReset);
    event.Reset();
    EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    ASSERT_TRUE(SetEvent(h));
    // This wait consumes the signal of an auto-reset event, so the handle wait that follows times
    // out for that kind and succeeds for manual reset.
    EXPECT_TRUE(event.Wait(0));
    EXPECT_EQ(WaitForSingleObject(h, 0), c.manualReset ? static_cast<DWORD>(WAIT_OBJECT_0)
                                                       : static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(ResetEvent(h));
    EXPECT_FALSE(event.Check());

    // A thread blocked on the handle is released by CAMEvent::Set, and one
    // blocked in CAMEvent::Wait by SetEvent on the handle.
    CAMEvent started(TRUE);
    // Starts as WAIT_FAILED so that only a real wait result can satisfy the check after the join.
    std::atomic<DWORD> woken{WAIT_FAILED};
    std::thread waiter([&] {
      started.Set();
      woken = WaitForSingleObject(h, 20000);
    });
    // started only shows that the thread is running, perhaps not yet blocked. Set works in either
    // case, because the event stays signalled until a wait sees it.
    ASSERT_TRUE(started.Wait(20000));
    event.Set();
    waiter.join();
    EXPECT_EQ(woken.load(), static_cast<DWORD>(WAIT_OBJECT_0));
    // A manual-reset event is still set here. Without the reset, the next thread's Wait would
    // return before SetEvent was called.
    event.Reset();

    std::atomic<BOOL> waited{FALSE};
    std::thread other([&] { waited = event.Wait(20000); });
    ASSERT_TRUE(SetEvent(h));
    other.join();
    EXPECT_TRUE(waited.load());
  }
}
