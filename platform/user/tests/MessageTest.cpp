// Message queues: retrieval order, filters, WM_QUIT, sends across threads and
// their re-entrancy, time-outs, waits joined to the kernel waits.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/user/InputInjector.h"
#include "platform/user/SimulatedTimers.h"
#include "platform/user/tests/Recorder.h"

using qmv::testing::PumpMessages;
using qmv::testing::Recorder;

namespace {

constexpr UINT kPing = WM_APP + 1;
constexpr UINT kPong = WM_APP + 2;

// A thread with one recording window and a message loop, for the other end
// of cross-thread sends.
class WindowThread {
 public:
  explicit WindowThread(std::function<void(HWND)> setup = nullptr) {
    std::promise<HWND> ready;
    auto created = ready.get_future();
    m_thread = std::thread([this, &ready, setup] {
      HWND hwnd = Recorder::Current().Create(WS_OVERLAPPED, 0, 0, 100, 100);
      if (setup) setup(hwnd);
      m_tid = GetCurrentThreadId();
      ready.set_value(hwnd);
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      DestroyWindow(hwnd);
    });
    m_hwnd = created.get();
  }
  ~WindowThread() { Stop(); }
  void Stop() {
    if (m_thread.joinable()) {
      PostThreadMessageW(m_tid, WM_QUIT, 0, 0);
      m_thread.join();
    }
  }
  HWND hwnd() const { return m_hwnd; }
  DWORD tid() const { return m_tid; }

 private:
  std::thread m_thread;
  HWND m_hwnd = nullptr;
  std::atomic<DWORD> m_tid{0};
};

TEST(MessageQueue, RetrievesSentThenPostedThenInputThenPaintThenTimer) {
  Recorder rec;
  HWND hwnd = rec.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200);
  ASSERT_TRUE(hwnd);
  PumpMessages();  // the first paint and activation
  ValidateRect(hwnd, nullptr);
  rec.Clear();

  ASSERT_TRUE(SetTimer(hwnd, 7, 10, nullptr));
  InvalidateRect(hwnd, nullptr, FALSE);
  qmv::platform::user::PressKey('Q');
  PostMessageW(hwnd, kPing, 1, 0);
  PostMessageW(hwnd, kPing, 2, 0);
  // A message sent from another thread is handled inside the first look.
  std::thread sender([hwnd] { SendMessageW(hwnd, kPong, 0, 0); });
  while (!rec.Has(hwnd, kPong)) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_SENDMESSAGE);
    MSG peek;
    PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  sender.join();
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  WaitForSingleObject(never, 30);  // lets the timer fall due
  CloseHandle(never);

  std::vector<UINT> order;
  std::vector<WPARAM> pings;
  MSG msg;
  while (order.size() < 6 && GetMessageW(&msg, nullptr, 0, 0)) {
    order.push_back(msg.message);
    if (msg.message == kPing) pings.push_back(msg.wParam);
    DispatchMessageW(&msg);
    if (msg.message == WM_TIMER) KillTimer(hwnd, 7);
  }
  EXPECT_EQ(order, (std::vector<UINT>{kPing, kPing, WM_KEYDOWN, WM_KEYUP, WM_PAINT, WM_TIMER}));
  EXPECT_EQ(pings, (std::vector<WPARAM>{1, 2}));
  EXPECT_EQ(rec.Messages(hwnd, {kPong, kPing}), (std::vector<UINT>{kPong, kPing, kPing}));
  DestroyWindow(hwnd);
}

TEST(MessageQueue, PeekFiltersByWindowRangeAndKind) {
  Recorder rec;
  HWND parent = rec.Create(WS_OVERLAPPED, 0, 0, 200, 200);
  HWND child = rec.Create(WS_CHILD, 0, 0, 50, 50, parent);
  HWND other = rec.Create(WS_OVERLAPPED, 0, 0, 200, 200);
  struct Case {
    const char* name;
    HWND filter;
    UINT first, last, flags;
    std::vector<UINT> expected;  // messages retrieved in order
  };
  const std::vector<Case> cases = {
      {"everything", nullptr, 0, 0, PM_REMOVE, {WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4}},
      {"parent takes its children", parent, 0, 0, PM_REMOVE, {WM_USER + 1, WM_USER + 2}},
      {"child alone", child, 0, 0, PM_REMOVE, {WM_USER + 2}},
      {"thread messages only", reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE, {WM_USER + 4}},
      {"range", nullptr, WM_USER + 2, WM_USER + 3, PM_REMOVE, {WM_USER + 2, WM_USER + 3}},
      {"inverted range takes the outside", nullptr, WM_USER + 4, WM_USER + 1, PM_REMOVE, {WM_USER + 1, WM_USER + 4}},
      {"input only", nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT, {}},
      {"posted only",
       nullptr,
       0,
       0,
       PM_REMOVE | PM_QS_POSTMESSAGE,
       {WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MSG drop;
    while (PeekMessageW(&drop, nullptr, 0, 0, PM_REMOVE)) {
    }
    PostMessageW(parent, WM_USER + 1, 0, 0);
    PostMessageW(child, WM_USER + 2, 0, 0);
    PostMessageW(other, WM_USER + 3, 0, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 4, 0, 0);
    std::vector<UINT> got;
    MSG msg;
    while (PeekMessageW(&msg, c.filter, c.first, c.last, c.flags)) got.push_back(msg.message);
    EXPECT_EQ(got, c.expected);
  }
  // PM_NOREMOVE leaves the message for the next look.
  PostMessageW(parent, WM_USER + 9, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 9, WM_USER + 9, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 9, WM_USER + 9, PM_REMOVE));
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER + 9, WM_USER + 9, PM_REMOVE));
  DestroyWindow(parent);
  DestroyWindow(other);
}

TEST(MessageQueue, QuitComesAfterPostedMessagesAndNotToAWindowFilter) {
  Recorder rec;
  HWND hwnd = rec.Create(WS_OVERLAPPED, 0, 0, 100, 100);
  PostQuitMessage(42);
  PostMessageW(hwnd, kPing, 0, 0);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, hwnd, WM_QUIT, WM_QUIT, PM_NOREMOVE));
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, kPing);
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 42u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(hwnd);
}

TEST(MessageQueue, PostingRefusesPointersBadWindowsAndThreadsWithoutQueue) {
  Recorder rec;
  HWND hwnd = rec.Create(WS_OVERLAPPED, 0, 0, 100, 100);
  EXPECT_FALSE(PostMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"x")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));
  EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x7ff0002), kPing, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // A thread that never touched windows has no queue yet.
  std::promise<DWORD> id;
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread idle([&] {
    id.set_value(GetCurrentThreadId());
    WaitForSingleObject(go, INFINITE);
  });
  EXPECT_FALSE(PostThreadMessageW(id.get_future().get(), kPing, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  SetEvent(go);
  idle.join();
  CloseHandle(go);
  DestroyWindow(hwnd);
}

TEST(Sends, AcrossThreadsReturnsTheResultAndTellsTheReceiver) {
  Recorder rec;
  std::atomic<DWORD> inSend{0};
  rec.OnMessage([&](HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT* result) {
    if (msg != kPing) return false;
    inSend = InSendMessageEx(nullptr);
    *result = static_cast<LRESULT>(wParam * 3);
    return true;
  });
  WindowThread other;
  EXPECT_EQ(SendMessageW(other.hwnd(), kPing, 14, 0), 42);
  EXPECT_EQ(inSend.load(), static_cast<DWORD>(ISMEX_SEND));
  // On its own thread a send is a plain call.
  HWND mine = rec.Create(WS_OVERLAPPED, 0, 0, 10, 10);
  EXPECT_EQ(SendMessageW(mine, kPing, 2, 0), 6);
  EXPECT_EQ(inSend.load(), static_cast<DWORD>(ISMEX_NOSEND));
  DestroyWindow(mine);
}

TEST(Sends, TheWaitingSenderServesSendsMadeToIt) {
  Recorder rec;
  HWND mine = rec.Create(WS_OVERLAPPED, 0, 0, 10, 10);
  // The other thread's window answers a ping by sending a pong back to us
  // while we are still waiting for the ping's reply: both must be served.
  rec.OnMessage([mine](HWND hwnd, UINT msg, WPARAM wParam, LPARAM, LRESULT* result) {
    if (msg == kPing && hwnd != mine) {
      *result = SendMessageW(mine, kPong, wParam + 1, 0) + 100;
      return true;
    }
    if (msg == kPong && hwnd == mine) {
      EXPECT_TRUE(InSendMessage());
      *result = static_cast<LRESULT>(wParam * 2);
      return true;
    }
    return false;
  });
  WindowThread other;
  EXPECT_EQ(SendMessageW(other.hwnd(), kPing, 5, 0), 112);
  EXPECT_EQ(rec.Count(mine, kPong), 1u);
  DestroyWindow(mine);
}

TEST(Sends, ReplyMessageReleasesTheSenderEarly) {
  Recorder rec;
  HANDLE finish = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> handlerDone{false};
  rec.OnMessage([&](HWND, UINT msg, WPARAM, LPARAM, LRESULT* result) {
    if (msg != kPing) return false;
    EXPECT_TRUE(ReplyMessage(77));
    EXPECT_FALSE(ReplyMessage(78));  // one reply only
    EXPECT_EQ(InSendMessageEx(nullptr), static_cast<DWORD>(ISMEX_SEND | ISMEX_REPLIED));
    WaitForSingleObject(finish, 10000);
    handlerDone = true;
    *result = 1;
    return true;
  });
  WindowThread other;
  EXPECT_EQ(SendMessageW(other.hwnd(), kPing, 0, 0), 77);
  EXPECT_FALSE(handlerDone.load());
  SetEvent(finish);
  other.Stop();
  EXPECT_TRUE(handlerDone.load());
  CloseHandle(finish);
}

TEST(Sends, TimeoutAndEndedReceiverFailInsteadOfHanging) {
  Recorder rec;
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  rec.OnMessage([&](HWND, UINT msg, WPARAM, LPARAM, LRESULT* result) {
    if (msg != kPing) return false;
    WaitForSingleObject(release, 10000);
    *result = 5;
    return true;
  });
  WindowThread busy;
  // The receiver is inside a long handler: the next send times out.
  std::thread first([&] { SendMessageW(busy.hwnd(), kPing, 0, 0); });
  while (!rec.Has(busy.hwnd(), kPing)) SwitchToThread();
  DWORD_PTR result = 99;
  EXPECT_EQ(SendMessageTimeoutW(busy.hwnd(), kPing, 0, 0, SMTO_NORMAL, 100, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(result, 0u);
  SetEvent(release);
  first.join();
  // A thread that ends with sends pending releases their senders.
  std::promise<HWND> made;
  std::thread doomed([&] {
    made.set_value(Recorder::Current().Create(WS_OVERLAPPED, 0, 0, 10, 10));
    // Waits until the send is queued, then ends without reading it.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_SENDMESSAGE);
  });
  HWND target = made.get_future().get();
  EXPECT_EQ(SendMessageTimeoutW(target, kPing, 0, 0, SMTO_ERRORONEXIT, 20000, &result), 0);
  doomed.join();
  EXPECT_FALSE(IsWindow(target));
  CloseHandle(release);
}

// WM_COPYDATA to another thread: the receiver reads a copy of the structure
// and its bytes made at the send. The documentation asks the sender to leave
// its data alone while the message is being sent, but a sender that timed out
// has no way to know when that ends; with the copy, the receiver that runs
// later still reads what was sent, never the sender's reused or freed memory.
TEST(Sends, CopyDataReachesALateReceiverAsItWasSent) {
  Recorder rec;
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> read{false};
  ULONG_PTR tag = 0;
  std::vector<unsigned char> bytes;
  const void* seenAt = nullptr;
  rec.OnMessage([&](HWND, UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
    if (msg == kPing) {
      WaitForSingleObject(release, 10000);
      *result = 0;
      return true;
    }
    if (msg != WM_COPYDATA) return false;
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    tag = cds->dwData;
    const auto* data = static_cast<const unsigned char*>(cds->lpData);
    bytes.assign(data, data + cds->cbData);
    seenAt = cds->lpData;
    read = true;
    *result = TRUE;
    return true;
  });
  WindowThread busy;
  std::thread first([&] { SendMessageW(busy.hwnd(), kPing, 0, 0); });
  while (!rec.Has(busy.hwnd(), kPing)) SwitchToThread();
  auto* buffer = new unsigned char[6]{'h', 'e', 'l', 'l', 'o', 0};
  auto* cds = new COPYDATASTRUCT{0x5000000E, 6, buffer};
  DWORD_PTR result = 7;
  EXPECT_EQ(SendMessageTimeoutW(busy.hwnd(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(cds), SMTO_NORMAL, 100, &result),
            0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  // The sender's memory changes and goes before the receiver looks.
  std::memset(buffer, 'x', 6);
  cds->dwData = 1;
  cds->cbData = 1;
  delete cds;
  SetEvent(release);
  first.join();
  for (int i = 0; i < 10000 && !read; ++i) Sleep(1);
  ASSERT_TRUE(read);
  EXPECT_EQ(tag, 0x5000000Eu);
  EXPECT_EQ(bytes, (std::vector<unsigned char>{'h', 'e', 'l', 'l', 'o', 0}));
  EXPECT_NE(seenAt, static_cast<const void*>(buffer));
  delete[] buffer;
  busy.Stop();
  CloseHandle(release);
}

TEST(Sends, NotifyAndCallbackDoNotWait) {
  Recorder rec;
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> kind{0};
  rec.OnMessage([&](HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT* result) {
    if (msg != kPing) return false;
    kind = InSendMessageEx(nullptr);
    if (wParam == 1) WaitForSingleObject(release, 10000);
    *result = 1234;
    return true;
  });
  WindowThread other;
  EXPECT_TRUE(SendNotifyMessageW(other.hwnd(), kPing, 1, 0));  // returns while the handler waits
  SetEvent(release);
  while (rec.Count(other.hwnd(), kPing) < 1) SwitchToThread();

  static std::atomic<LRESULT> callbackResult{0};
  static std::atomic<DWORD> callbackTid{0};
  callbackResult = 0;
  auto callback = [](HWND, UINT, ULONG_PTR data, LRESULT result) {
    callbackResult = result + static_cast<LRESULT>(data);
    callbackTid = GetCurrentThreadId();
  };
  ASSERT_TRUE(SendMessageCallbackW(other.hwnd(), kPing, 2, 0, callback, 6));
  // The callback runs on this thread when it next looks at its queue.
  while (callbackResult == 0) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_SENDMESSAGE);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  }
  EXPECT_EQ(callbackResult.load(), 1240);
  EXPECT_EQ(callbackTid.load(), GetCurrentThreadId());
  CloseHandle(release);
}

TEST(MessageWait, MsgWaitForMultipleObjectsWakesForMessagesAndObjects) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 20, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));

  const DWORD me = GetCurrentThreadId();
  std::thread poster([me] { PostThreadMessageW(me, kPing, 0, 0); });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 10000, QS_POSTMESSAGE), WAIT_OBJECT_0 + 1);
  poster.join();
  // Seen once, it no longer wakes a wait unless input that is there counts.
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 20, QS_POSTMESSAGE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 20, QS_POSTMESSAGE, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0 + 1);
  // A posted message does not wake a wait for sent messages only.
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE),
            static_cast<DWORD>(WAIT_TIMEOUT));

  std::thread setter([event] { SetEvent(event); });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 10000, QS_KEY), WAIT_OBJECT_0);
  setter.join();
  // An APC ends an alertable wait.
  QueueUserAPC([](ULONG_PTR) {}, GetCurrentThread(), 0);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 10000, QS_KEY, MWMO_ALERTABLE),
            static_cast<DWORD>(WAIT_IO_COMPLETION));
  CloseHandle(event);
}

TEST(MessageWait, GetQueueStatusReportsNewAndPresentKinds) {
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
  PostThreadMessageW(GetCurrentThreadId(), kPing, 0, 0);
  DWORD status = GetQueueStatus(QS_ALLINPUT);
  EXPECT_TRUE(HIWORD(status) & QS_POSTMESSAGE);
  EXPECT_TRUE(LOWORD(status) & QS_POSTMESSAGE);
  status = GetQueueStatus(QS_ALLINPUT);
  EXPECT_TRUE(HIWORD(status) & QS_POSTMESSAGE);   // still there
  EXPECT_FALSE(LOWORD(status) & QS_POSTMESSAGE);  // no longer new
}

TEST(ModalLoop, ANestedLoopInAHandlerDispatchesUntilItEnds) {
  Recorder rec;
  HWND hwnd = rec.Create(WS_OVERLAPPED, 0, 0, 100, 100);
  std::vector<WPARAM> order;
  rec.OnMessage([&](HWND h, UINT msg, WPARAM wParam, LPARAM, LRESULT*) {
    if (msg != kPing) return false;
    order.push_back(wParam);
    if (wParam == 1) {
      // A modal loop: runs until message 3 has been handled.
      PostMessageW(h, kPing, 2, 0);
      PostMessageW(h, kPing, 3, 0);
      MSG m;
      while (order.back() != 3 && GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
      order.push_back(100);
    }
    return true;
  });
  PostMessageW(hwnd, kPing, 1, 0);
  PostMessageW(hwnd, kPing, 4, 0);
  PumpMessages();
  EXPECT_EQ(order, (std::vector<WPARAM>{1, 4, 2, 3, 100}));
  DestroyWindow(hwnd);
}

TEST(Timers, ASimulatedClockMakesThemDueOnlyWhenMovedOn) {
  Recorder rec;
  HWND hwnd = rec.Create(WS_OVERLAPPED, 0, 0, 100, 100);
  MSG msg;
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    qmv::platform::user::SimulatedTimerClock clock;
    const ULONGLONG start = clock.Now();
    ASSERT_EQ(SetTimer(hwnd, 1, 50, nullptr), 1u);
    ASSERT_EQ(SetTimer(hwnd, 2, 120, nullptr), 2u);
    // Real time passing does not make them due.
    WaitForSingleObject(never, 200);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    clock.Advance(49);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    clock.Advance(1);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(clock.Now(), start + 50);
    // The first timer's next period counts from the clock too; a wait for
    // messages wakes when another thread moves the clock.
    std::thread mover([&clock] {
      Sleep(50);
      clock.Advance(70);
    });
    ASSERT_EQ(GetMessageW(&msg, nullptr, WM_TIMER, WM_TIMER), TRUE);
    mover.join();
    EXPECT_EQ(msg.wParam, 1u);  // due at 100, before the second's 120
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    KillTimer(hwnd, 2);
    ASSERT_EQ(SetTimer(hwnd, 1, 40, nullptr), 1u);
    clock.Advance(10);
  }
  // Off again: the 30 ms left of the first timer's delay run on real time.
  ASSERT_EQ(GetMessageW(&msg, nullptr, WM_TIMER, WM_TIMER), TRUE);
  EXPECT_EQ(msg.wParam, 1u);
  KillTimer(hwnd, 1);
  CloseHandle(never);
  DestroyWindow(hwnd);
}

TEST(Timers, FireInOrderOfDueTimeAndCoalesce) {
  Recorder rec;
  HWND hwnd = rec.Create(WS_OVERLAPPED, 0, 0, 100, 100);
  ASSERT_EQ(SetTimer(hwnd, 1, 300, nullptr), 1u);
  ASSERT_EQ(SetTimer(hwnd, 2, 200, nullptr), 2u);
  static std::vector<UINT_PTR> procCalls;
  procCalls.clear();
  UINT_PTR threadTimer = SetTimer(nullptr, 0, 250, [](HWND, UINT, UINT_PTR id, DWORD) { procCalls.push_back(id); });
  ASSERT_NE(threadTimer, 0u);
  // Long after all three fell due, each gives one WM_TIMER, earliest due first.
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  WaitForSingleObject(never, 1000);
  std::vector<std::pair<HWND, UINT_PTR>> fired;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
    fired.emplace_back(msg.hwnd, msg.wParam);
    DispatchMessageW(&msg);
  }
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[0], (std::pair<HWND, UINT_PTR>{hwnd, 2}));
  EXPECT_EQ(fired[1], (std::pair<HWND, UINT_PTR>{nullptr, threadTimer}));
  EXPECT_EQ(fired[2], (std::pair<HWND, UINT_PTR>{hwnd, 1}));
  EXPECT_EQ(procCalls, std::vector<UINT_PTR>{threadTimer});
  EXPECT_EQ(rec.Count(hwnd, WM_TIMER), 2u);
  // A killed timer makes no more messages; an unknown one cannot be killed.
  EXPECT_TRUE(KillTimer(hwnd, 1));
  EXPECT_TRUE(KillTimer(hwnd, 2));
  EXPECT_TRUE(KillTimer(nullptr, threadTimer));
  EXPECT_FALSE(KillTimer(hwnd, 1));
  WaitForSingleObject(never, 400);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  // GetMessage sleeps until a timer is due and then returns it.
  SetTimer(hwnd, 3, 30, nullptr);
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(msg.wParam, 3u);
  // WaitMessage returns for a timer that falls due while it waits (a modal
  // loop that peeks, then waits, relies on it).
  KillTimer(hwnd, 3);
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  SetTimer(hwnd, 4, 30, nullptr);
  EXPECT_TRUE(WaitMessage());
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 4u);
  KillTimer(hwnd, 4);
  CloseHandle(never);
  DestroyWindow(hwnd);
}

TEST(Destruction, MessagesPostedDuringDestructionAreDropped) {
  Recorder rec;
  HWND hwnd = rec.Create(WS_OVERLAPPED, 0, 0, 100, 100);
  rec.OnMessage([](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
    if (msg == WM_DESTROY) {
      EXPECT_TRUE(PostMessageW(h, kPing, 0, 0));
      SetTimer(h, 9, 10, nullptr);
    }
    return false;
  });
  PostMessageW(hwnd, kPong, 0, 0);
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_FALSE(IsWindow(hwnd));
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  WaitForSingleObject(never, 50);
  CloseHandle(never);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PostMessageW(hwnd, kPing, 0, 0));
  EXPECT_EQ(SendMessageW(hwnd, kPing, 0, 0), 0);
  EXPECT_EQ(rec.Count(hwnd, kPing), 0u);
}

TEST(RegisteredMessages, NamesGiveOneNumberIgnoringCase) {
  UINT a = RegisterWindowMessageW(L"QMV-SENQ API Integer Message");
  UINT b = RegisterWindowMessageW(L"qmv-senq api integer message");
  UINT c = RegisterWindowMessageW(L"Another name");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(RegisterWindowMessageW(L""), 0u);
}

}  // namespace

namespace {

TEST(ComWait, ASingleThreadedApartmentServesSendsWhileItWaits) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  Recorder rec;
  HWND mine = rec.Create(WS_OVERLAPPED, 0, 0, 10, 10);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The other thread needs an answer from us before it lets our wait end.
  std::thread other([&] {
    SendMessageW(mine, kPing, 0, 0);
    SetEvent(done);
  });
  DWORD index = 99;
  EXPECT_EQ(CoWaitForMultipleHandles(0, 10000, 1, &done, &index), S_OK);
  EXPECT_EQ(index, 0u);
  other.join();
  EXPECT_EQ(rec.Count(mine, kPing), 1u);

  // Posted messages wait for the caller unless it asks for them to be dispatched.
  ResetEvent(done);
  PostMessageW(mine, kPong, 0, 0);
  EXPECT_EQ(CoWaitForMultipleHandles(0, 30, 1, &done, &index), RPC_S_CALLPENDING);
  EXPECT_EQ(rec.Count(mine, kPong), 0u);
  EXPECT_EQ(CoWaitForMultipleHandles(COWAIT_DISPATCH_WINDOW_MESSAGES, 30, 1, &done, &index), RPC_S_CALLPENDING);
  EXPECT_EQ(rec.Count(mine, kPong), 1u);
  DestroyWindow(mine);
  CloseHandle(done);
  CoUninitialize();
}

}  // namespace
