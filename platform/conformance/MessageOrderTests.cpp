// Message order, PeekMessageW filtering, WM_QUIT, timers and sends from
// another thread.
#include "platform/conformance/conformance.h"

static const UINT kPing = WM_APP + 1;
static const UINT kPong = WM_APP + 2;

CONFORMANCE_TEST(PostedBeforePaintBeforeTimer) {
  HWND hwnd = CreateRecorded(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  Pump();
  ValidateRect(hwnd, nullptr);
  SetTimer(hwnd, 1, 10, nullptr);
  Sleep(50);
  InvalidateRect(hwnd, nullptr, FALSE);
  PostMessageW(hwnd, kPing, 1, 0);
  PostMessageW(hwnd, kPing, 2, 0);
  std::vector<UINT> order;
  MSG msg;
  while (order.size() < 4 && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    order.push_back(msg.message);
    if (msg.message == WM_TIMER) KillTimer(hwnd, 1);
    DispatchMessageW(&msg);
  }
  CHECK(order.size() == 4);
  if (order.size() == 4) {
    CHECK_EQ(order[0], kPing);
    CHECK_EQ(order[1], kPing);
    CHECK_EQ(order[2], WM_PAINT);
    CHECK_EQ(order[3], WM_TIMER);
  }
  DestroyWindow(hwnd);
}

// GetMessage "always retrieves WM_QUIT messages, no matter which values you
// specify for wMsgFilterMin and wMsgFilterMax".
CONFORMANCE_TEST(QuitAfterPostedWhateverTheRange) {
  HWND hwnd = CreateRecorded(WS_POPUP, 0, 0, 10, 10);
  MSG msg;
  PostQuitMessage(7);
  PostMessageW(hwnd, kPing, 0, 0);
  CHECK(PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE));
  CHECK_EQ(msg.message, WM_QUIT);
  CHECK_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  CHECK_EQ(msg.message, kPing);
  CHECK_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
  CHECK_EQ(msg.message, WM_QUIT);
  CHECK_EQ(msg.wParam, 7);
  DestroyWindow(hwnd);
}

CONFORMANCE_TEST(PeekFiltersRangeWindowAndThreadMessages) {
  HWND parent = CreateRecorded(WS_POPUP, 0, 0, 100, 100);
  HWND child = CreateRecorded(WS_CHILD, 0, 0, 10, 10, parent);
  MSG msg;
  PostMessageW(parent, WM_USER + 1, 0, 0);
  PostMessageW(child, WM_USER + 2, 0, 0);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 3, 0, 0);
  CHECK(PeekMessageW(&msg, nullptr, WM_USER + 2, WM_USER + 3, PM_NOREMOVE));
  CHECK_EQ(msg.message, WM_USER + 2);
  CHECK(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  CHECK_EQ(msg.message, WM_USER + 3);
  CHECK(PeekMessageW(&msg, child, 0, 0, PM_REMOVE));
  CHECK_EQ(msg.message, WM_USER + 2);
  CHECK(PeekMessageW(&msg, parent, 0, 0, PM_REMOVE));
  CHECK_EQ(msg.message, WM_USER + 1);
  CHECK(!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(parent);
}

CONFORMANCE_TEST(TimersCoalesceAndStopWhenKilled) {
  HWND hwnd = CreateRecorded(WS_POPUP, 0, 0, 10, 10);
  SetTimer(hwnd, 5, 200, nullptr);
  Sleep(900);  // several periods: still one WM_TIMER
  MSG msg;
  int count = 0;
  while (PeekMessageW(&msg, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE)) ++count;
  CHECK_EQ(count, 1);
  CHECK(KillTimer(hwnd, 5));
  CHECK(!KillTimer(hwnd, 5));
  Sleep(300);
  CHECK(!PeekMessageW(&msg, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE));
  DestroyWindow(hwnd);
}

static HWND g_mine;
static HWND g_theirs;
static DWORD g_theirThread;
static HANDLE g_ready;

static DWORD WINAPI ReceiverThread(LPVOID) {
  g_theirs = CreateRecorded(WS_POPUP, 0, 0, 10, 10);
  g_theirThread = GetCurrentThreadId();
  SetEvent(g_ready);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  DestroyWindow(g_theirs);
  return 0;
}

static LRESULT PingPong(HWND hwnd, UINT msg, WPARAM wParam, LPARAM, bool* handled) {
  if (msg == kPing && hwnd == g_theirs) {
    *handled = true;
    // Sends back to the thread that waits for this very answer.
    return SendMessageW(g_mine, kPong, wParam + 1, 0) + 100;
  }
  if (msg == kPong && hwnd == g_mine) {
    *handled = true;
    return InSendMessage() ? static_cast<LRESULT>(wParam * 2) : -1;
  }
  return 0;
}

CONFORMANCE_TEST(ASenderServesSendsWhileItWaits) {
  g_mine = CreateRecorded(WS_POPUP, 0, 0, 10, 10);
  g_answer = PingPong;
  g_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, ReceiverThread, nullptr, 0, nullptr);
  WaitForSingleObject(g_ready, INFINITE);
  CHECK_EQ(SendMessageW(g_theirs, kPing, 5, 0), 112);
  DWORD_PTR result = 0;
  CHECK(SendMessageTimeoutW(g_theirs, kPing, 1, 0, SMTO_BLOCK, 200, &result) == 0);  // cannot serve the pong
  // The other thread still waits for its pong: serve it until the thread ends.
  PostThreadMessageW(g_theirThread, WM_QUIT, 0, 0);
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, 10000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) Pump();
  CloseHandle(thread);
  CloseHandle(g_ready);
  DestroyWindow(g_mine);
}

// WM_COPYDATA sent to a window of another thread: the receiver gets the
// structure's tag and bytes while it processes the message, and the sender
// waits for its answer. (What a receiver that runs after the sender gave up
// reads is not the documentation's to say: this layer hands it a copy made
// at the send, which its own tests check.)
static HWND g_copyTarget;
static ULONG_PTR g_copyTag;
static std::vector<unsigned char> g_copyBytes;

static LRESULT CopyDataReader(HWND hwnd, UINT msg, WPARAM, LPARAM lParam, bool* handled) {
  if (msg != WM_COPYDATA || hwnd != g_copyTarget) return 0;
  *handled = true;
  const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  g_copyTag = cds->dwData;
  const auto* data = static_cast<const unsigned char*>(cds->lpData);
  g_copyBytes.assign(data, data + cds->cbData);
  return 42;
}

static DWORD WINAPI CopyDataReceiverThread(LPVOID) {
  g_copyTarget = CreateRecorded(WS_POPUP, 0, 0, 10, 10);
  SetEvent(g_ready);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  DestroyWindow(g_copyTarget);
  return 0;
}

CONFORMANCE_TEST(CopyDataReachesAReceiverOnAnotherThread) {
  g_answer = CopyDataReader;
  g_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD receiverId = 0;
  HANDLE thread = CreateThread(nullptr, 0, CopyDataReceiverThread, nullptr, 0, &receiverId);
  WaitForSingleObject(g_ready, INFINITE);

  unsigned char buffer[6] = {'h', 'e', 'l', 'l', 'o', 0};
  COPYDATASTRUCT cds = {0x5000000E, 6, buffer};
  CHECK_EQ(SendMessageW(g_copyTarget, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 42);
  CHECK_EQ(g_copyTag, 0x5000000E);
  CHECK(g_copyBytes == std::vector<unsigned char>({'h', 'e', 'l', 'l', 'o', 0}));

  PostThreadMessageW(receiverId, WM_QUIT, 0, 0);
  WaitForSingleObject(thread, 10000);
  CloseHandle(thread);
  CloseHandle(g_ready);
  g_answer = nullptr;
}
