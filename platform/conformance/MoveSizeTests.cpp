// The modal move and size loop from the keyboard: the window hears
// WM_ENTERSIZEMOVE first and WM_EXITSIZEMOVE last, each step is announced by
// WM_SIZING or WM_MOVING before the window moves, Enter keeps the change and
// Escape puts the window back.
#include "platform/conformance/conformance.h"

static void PressKeys(const std::vector<WORD>& keys) {
  std::vector<INPUT> in;
  for (WORD vk : keys) {
    INPUT down = {};
    down.type = INPUT_KEYBOARD;
    down.ki.wVk = vk;
    INPUT up = down;
    up.ki.dwFlags = KEYEVENTF_KEYUP;
    in.push_back(down);
    in.push_back(up);
  }
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

// The keys a user presses once the loop has begun: a thread of their own
// types them, one at a time, while the loop runs. Keys typed before the loop
// began are not the loop's (Wine 8.0 leaves them out), and Wine announces the
// loop (WM_ENTERSIZEMOVE) only once it moves, so the typist gives the loop a
// moment to start first.
static HANDLE g_loopEnded;
static std::vector<WORD> g_loopKeys;
static LRESULT NoteLoopEnded(HWND, UINT msg, WPARAM, LPARAM, bool*) {
  if (msg == WM_EXITSIZEMOVE) SetEvent(g_loopEnded);
  return 0;
}
static DWORD WINAPI TypeLoopKeys(LPVOID) {
  Sleep(300);
  for (WORD vk : g_loopKeys) {
    PressKeys({vk});
    Sleep(100);
  }
  // A loop the keys did not end is ended, so that the case fails, not hangs.
  for (int i = 0; i < 5 && WaitForSingleObject(g_loopEnded, 3000) != WAIT_OBJECT_0; ++i) PressKeys({VK_ESCAPE});
  return 0;
}
// Runs the loop of `command` with `keys` typed into it.
static void RunLoopWithKeys(HWND hwnd, WPARAM command, const std::vector<WORD>& keys) {
  g_loopEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_loopKeys = keys;
  g_answer = NoteLoopEnded;
  HANDLE typist = CreateThread(nullptr, 0, TypeLoopKeys, nullptr, 0, nullptr);
  SendMessageW(hwnd, WM_SYSCOMMAND, command, 0);
  CHECK_EQ(WaitForSingleObject(typist, 20000), WAIT_OBJECT_0);
  CloseHandle(typist);
  g_answer = nullptr;
  CloseHandle(g_loopEnded);
}

static void CheckLoopOrder(const std::vector<UINT>& seen, UINT step) {
  CHECK(!seen.empty());
  if (seen.empty()) return;
  CHECK_EQ(seen.front(), WM_ENTERSIZEMOVE);
  CHECK_EQ(seen.back(), WM_EXITSIZEMOVE);
  bool announced = false;
  for (size_t i = 0; i < seen.size(); ++i) {
    if (seen[i] == step) announced = true;
    // Nothing moves the window inside the loop that it was not told of first.
    if (seen[i] == WM_WINDOWPOSCHANGING && i > 0 && i + 1 < seen.size()) CHECK(announced);
  }
  CHECK(announced);
}

// A frame in front with the focus, its rectangle, and nothing heard yet.
static HWND FrameInFront(int x, int y, RECT* start) {
  HWND hwnd = CreateRecorded(WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, 300, 200);
  SetForegroundWindow(hwnd);
  SetFocus(hwnd);
  Pump();
  GetWindowRect(hwnd, start);
  g_seen.clear();
  return hwnd;
}

static const std::vector<UINT> kLoopMessages = {WM_ENTERSIZEMOVE, WM_SIZING, WM_MOVING, WM_WINDOWPOSCHANGING,
                                                WM_EXITSIZEMOVE};

CONFORMANCE_TEST(KeyboardSizingAnnouncesEachStepAndEnterKeepsIt) {
  RECT start;
  HWND hwnd = FrameInFront(100, 100, &start);
  RunLoopWithKeys(hwnd, SC_SIZE, {VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RETURN});
  RECT end;
  GetWindowRect(hwnd, &end);
  CHECK_EQ(end.left, start.left);
  CHECK_EQ(end.top, start.top);
  CHECK_EQ(end.bottom, start.bottom);
  CHECK(end.right > start.right);
  CheckLoopOrder(SeenOf(hwnd, kLoopMessages), WM_SIZING);
  CHECK(SeenOf(hwnd, {WM_MOVING}).empty());
  Pump();
  DestroyWindow(hwnd);
}

CONFORMANCE_TEST(KeyboardMovingStepsTheWindowAndEscapePutsItBack) {
  RECT start;
  HWND hwnd = FrameInFront(120, 110, &start);
  RunLoopWithKeys(hwnd, SC_MOVE, {VK_LEFT, VK_LEFT, VK_UP, VK_RETURN});
  RECT moved;
  GetWindowRect(hwnd, &moved);
  CHECK(moved.left < start.left);
  CHECK(moved.top < start.top);
  CHECK_EQ(moved.right - moved.left, start.right - start.left);
  CHECK_EQ(moved.bottom - moved.top, start.bottom - start.top);
  CheckLoopOrder(SeenOf(hwnd, kLoopMessages), WM_MOVING);
  CHECK(SeenOf(hwnd, {WM_SIZING}).empty());
  Pump();

  g_seen.clear();
  RunLoopWithKeys(hwnd, SC_MOVE, {VK_RIGHT, VK_DOWN, VK_ESCAPE});
  RECT back;
  GetWindowRect(hwnd, &back);
  CHECK_EQ(back.left, moved.left);
  CHECK_EQ(back.top, moved.top);
  CHECK(!SeenOf(hwnd, {WM_MOVING}).empty());
  Pump();
  DestroyWindow(hwnd);
}
