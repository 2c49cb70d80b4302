/*
 * Exercises SharedTimer and TimerPool on a real window without a message loop: the tests call
 * Notify and Dispatch by hand where a WM_TIMER handler would. Callbacks append a word to the
 * shared vector calls, so its contents show which callbacks ran and in what order. Whether the
 * system timer exists is asked separately, through KillTimer. That question destroys the timer it
 * finds, so a test that goes on afterwards has to set it again first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panels/WindowTimers.h"

namespace {

// A headless window owns the timers; whether a timer runs is seen by
// KillTimer, which fails for a timer that does not exist.
class WindowTimersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window.CreateEx(0, AfxRegisterWndClass(0), L"owner", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                                nullptr));
  }
  void TearDown() override { window.DestroyWindow(); }
  // True also means that the timer is now gone: ask once, or restore it with SetTimer before going
  // on.
  bool Running(UINT_PTR id) { return window.KillTimer(id) != FALSE; }

  CWnd window;
  std::vector<std::string> calls;
};

TEST_F(WindowTimersTest, SharedTimerRunsWhileAKindIsSubscribed) {
  SharedTimer timer(&window, 5, 200);
  timer.Subscribe(1, [&] { calls.push_back("one"); });
  timer.Subscribe(0, [&] { calls.push_back("zero"); });
  // Kind 0 is subscribed a second time, which replaces its callback instead of adding one.
  timer.Subscribe(0, [&] { calls.push_back("zero again"); });
  timer.Notify();
  // Callbacks run in ascending order of kind, although kind 1 subscribed first.
  EXPECT_EQ(calls, (std::vector<std::string>{"zero again", "one"}));
  timer.Unsubscribe(0);
  // Kind 7 was not subscribed; this must leave kind 1 and the timer alone.
  timer.Unsubscribe(7);
  EXPECT_TRUE(timer.IsSubscribed(1));
  EXPECT_TRUE(Running(5));
  window.SetTimer(5, 200, nullptr);  // put back what the check took away
  timer.Unsubscribe(1);
  EXPECT_FALSE(Running(5));
  calls.clear();
  timer.Notify();
  EXPECT_TRUE(calls.empty());
}

TEST_F(WindowTimersTest, CallbacksMayChangeTheSubscriptionsDuringATick) {
  SharedTimer timer(&window, 5, 200);
  timer.Subscribe(0, [&] {
    calls.push_back("zero");
    timer.Unsubscribe(0);
    timer.Unsubscribe(2);
    timer.Subscribe(3, [&] { calls.push_back("three"); });
  });
  timer.Subscribe(1, [&] { calls.push_back("one"); });
  timer.Subscribe(2, [&] { calls.push_back("two"); });
  timer.Notify();
  // Two was unsubscribed in this tick and is not called; three came in this
  // tick and waits for the next.
  EXPECT_EQ(calls, (std::vector<std::string>{"zero", "one"}));
  calls.clear();
  timer.Notify();
  EXPECT_EQ(calls, (std::vector<std::string>{"one", "three"}));

  SharedTimer last(&window, 6, 200);
  last.Subscribe(0, [&] {
    calls.push_back("last");
    last.Unsubscribe(0);
  });
  calls.clear();
  last.Notify();
  // The only kind left during the first tick, so this one has nothing to call.
  last.Notify();
  EXPECT_EQ(calls, (std::vector<std::string>{"last"}));
  EXPECT_FALSE(Running(6));
}

TEST_F(WindowTimersTest, WithoutAWindowNothingIsSubscribed) {
  // No CreateEx call, so there is no window handle to set a timer on.
  CWnd none;
  SharedTimer timer(&none, 5, 200);
  timer.Subscribe(0, [&] { calls.push_back("zero"); });
  EXPECT_FALSE(timer.IsSubscribed(0));
  TimerPool pool(&none, 8, 4);
  EXPECT_FALSE(pool.Subscribe(0, [] {}, 100));
  EXPECT_FALSE(pool.IsSubscribed(0));
}

TEST_F(WindowTimersTest, PoolTimersFireOnceUnderTheLowestFreeId) {
  // Three ids from 8 up: 8, 9 and 10.
  TimerPool pool(&window, 8, 3);
  ASSERT_TRUE(pool.Subscribe(0, [&] { calls.push_back("a"); }, 3000));
  ASSERT_TRUE(pool.Subscribe(1, [&] { calls.push_back("b"); }, 3000));
  EXPECT_EQ(pool.IdOf(0), 8u);
  EXPECT_EQ(pool.IdOf(1), 9u);
  // Again before it fired: restarted with the new callback under the lowest free id.
  ASSERT_TRUE(pool.Subscribe(0, [&] { calls.push_back("a2"); }, 1000));
  EXPECT_EQ(pool.IdOf(0), 8u);
  ASSERT_TRUE(pool.Subscribe(2, [&] { calls.push_back("c"); }, 10));
  EXPECT_EQ(pool.IdOf(2), 10u);
  EXPECT_FALSE(pool.Subscribe(3, [&] { calls.push_back("d"); }, 10)) << "every id in use";

  EXPECT_TRUE(pool.Dispatch(9));
  // The kind has already fired, yet 9 is still an id of the pool: the result tells whose id it is,
  // not whether a callback ran.
  EXPECT_TRUE(pool.Dispatch(9));
  EXPECT_FALSE(pool.Dispatch(7));
  EXPECT_FALSE(pool.Dispatch(11));
  EXPECT_EQ(calls, (std::vector<std::string>{"b"}));
  EXPECT_FALSE(pool.IsSubscribed(1));
  EXPECT_FALSE(Running(9));
  EXPECT_TRUE(Running(8));
  window.SetTimer(8, 1000, nullptr);

  pool.Unsubscribe(0);
  EXPECT_FALSE(Running(8));
  // A WM_TIMER already queued can arrive after its timer was killed; it is claimed but calls
  // nothing.
  EXPECT_TRUE(pool.Dispatch(8));
  EXPECT_EQ(calls, (std::vector<std::string>{"b"}));
  ASSERT_TRUE(pool.Subscribe(3, [&] { calls.push_back("d"); }, 10));
  // Ids 8 and 9 are free while kind 2 holds 10, so the lowest is taken.
  EXPECT_EQ(pool.IdOf(3), 8u);
}

TEST_F(WindowTimersTest, APoolCallbackMaySubscribeItsKindAgain) {
  TimerPool pool(&window, 8, 2);
  std::function<void()> again = [&] {
    calls.push_back("tick");
    if (calls.size() < 3) pool.Subscribe(0, again, 10);
  };
  ASSERT_TRUE(pool.Subscribe(0, again, 10));
  // IdOf gives 0 once the kind has lapsed, and 8 stands in. Ticks 1 and 2 renew the subscription,
  // tick 3 does not, and the last two find nothing to call. If the pool cleared the kind after its
  // callback, the renewal would be lost and the count would stop at 1.
  for (int i = 0; i < 5; ++i) pool.Dispatch(pool.IdOf(0) ? pool.IdOf(0) : 8);
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_FALSE(pool.IsSubscribed(0));
}

}  // namespace
