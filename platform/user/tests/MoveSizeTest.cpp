// The modal move and size loop driven by injected input: caption and border
// drags, the keyboard's SC_MOVE and SC_SIZE, the messages the window hears in
// their order, a window that keeps its aspect through WM_SIZING, the tracking
// limits and Escape putting the window back.
#include <gtest/gtest.h>

#include "platform/user/InputInjector.h"
#include "platform/user/tests/Recorder.h"

using namespace qmv::platform::user;
using qmv::testing::PumpMessages;
using qmv::testing::Recorder;

namespace {

const std::vector<UINT> kLoopMessages = {WM_ENTERSIZEMOVE, WM_MOVING,   WM_SIZING,        WM_WINDOWPOSCHANGING,
                                         WM_CAPTURECHANGED, WM_EXITSIZEMOVE};

RECT WindowRect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

void Press(POINT at) {
  MoveMouseTo(at);
  InjectMouse(0, 0, 0, MOUSEEVENTF_LEFTDOWN, true, 0);
}
void Release() { InjectMouse(0, 0, 0, MOUSEEVENTF_LEFTUP, true, 0); }

struct Frame {
  Recorder rec;
  HWND hwnd;
  explicit Frame(DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE) {
    hwnd = rec.Create(style, 100, 100, 400, 300);
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    PumpMessages();
    rec.Clear();
  }
  ~Frame() { DestroyWindow(hwnd); }
};

TEST(MoveSizeLoop, CaptionDragMovesTheWindowInWindowsOrder) {
  Frame f;
  RECT start = WindowRect(f.hwnd);
  POINT caption{start.left + 150, start.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2};
  ASSERT_EQ(SendMessageW(f.hwnd, WM_NCHITTEST, 0, MAKELPARAM(caption.x, caption.y)), HTCAPTION);
  Press(caption);
  MoveMouseTo(POINT{caption.x + 30, caption.y + 10});
  MoveMouseTo(POINT{caption.x + 50, caption.y + 30});
  Release();
  PumpMessages();

  RECT end = WindowRect(f.hwnd);
  EXPECT_EQ(end.left, start.left + 50);
  EXPECT_EQ(end.top, start.top + 30);
  EXPECT_EQ(end.right - end.left, start.right - start.left);
  EXPECT_EQ(f.rec.Count(f.hwnd, WM_SYSCOMMAND), 1u);
  std::vector<UINT> seen = f.rec.Messages(f.hwnd, kLoopMessages);
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front(), static_cast<UINT>(WM_ENTERSIZEMOVE));
  EXPECT_EQ(seen[1], static_cast<UINT>(WM_MOVING));
  EXPECT_EQ(seen[2], static_cast<UINT>(WM_WINDOWPOSCHANGING));
  EXPECT_EQ(seen.back(), static_cast<UINT>(WM_EXITSIZEMOVE));
  EXPECT_EQ(f.rec.Count(f.hwnd, WM_SIZING), 0u);
  EXPECT_EQ(f.rec.Count(f.hwnd, WM_SIZE), 0u);
  EXPECT_EQ(f.rec.Count(f.hwnd, WM_ENTERSIZEMOVE), 1u);
  EXPECT_EQ(GetCapture(), nullptr);
  // Every WM_MOVING came before the move it announced.
  for (size_t i = 0; i + 1 < seen.size(); ++i) {
    if (seen[i] == WM_MOVING) EXPECT_EQ(seen[i + 1], static_cast<UINT>(WM_WINDOWPOSCHANGING));
  }
}

// A drag on each border or corner moves that edge only; the WM_SIZING the
// window hears names it.
TEST(MoveSizeLoop, BorderDragsSizeFromTheirEdge) {
  struct Case {
    int hit;
    WPARAM edge;
    int dx, dy;
    RECT expectDelta;  // added to left, top, right, bottom
  };
  const Case cases[] = {
      {HTLEFT, WMSZ_LEFT, -20, 15, {-20, 0, 0, 0}},
      {HTRIGHT, WMSZ_RIGHT, 25, -7, {0, 0, 25, 0}},
      {HTTOP, WMSZ_TOP, 9, -30, {0, -30, 0, 0}},
      {HTBOTTOM, WMSZ_BOTTOM, 4, 40, {0, 0, 0, 40}},
      {HTTOPLEFT, WMSZ_TOPLEFT, 10, 12, {10, 12, 0, 0}},
      {HTBOTTOMRIGHT, WMSZ_BOTTOMRIGHT, 33, 44, {0, 0, 33, 44}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hit);
    Frame f;
    WPARAM heard = 0;
    f.rec.OnMessage([&](HWND h, UINT msg, WPARAM wParam, LPARAM, LRESULT*) {
      if (h == f.hwnd && msg == WM_SIZING) heard = wParam;
      return false;
    });
    RECT start = WindowRect(f.hwnd);
    POINT at{(start.left + start.right) / 2, (start.top + start.bottom) / 2};
    int edgeX = c.edge == WMSZ_LEFT || c.edge == WMSZ_TOPLEFT ? start.left + 1 : start.right - 2;
    int edgeY = c.edge == WMSZ_TOP || c.edge == WMSZ_TOPLEFT ? start.top + 1 : start.bottom - 2;
    if (c.hit != HTTOP && c.hit != HTBOTTOM) at.x = edgeX;
    if (c.hit != HTLEFT && c.hit != HTRIGHT) at.y = edgeY;
    ASSERT_EQ(SendMessageW(f.hwnd, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)), c.hit);
    Press(at);
    MoveMouseTo(POINT{at.x + c.dx, at.y + c.dy});
    Release();
    PumpMessages();
    RECT end = WindowRect(f.hwnd);
    EXPECT_EQ(end.left, start.left + c.expectDelta.left);
    EXPECT_EQ(end.top, start.top + c.expectDelta.top);
    EXPECT_EQ(end.right, start.right + c.expectDelta.right);
    EXPECT_EQ(end.bottom, start.bottom + c.expectDelta.bottom);
    EXPECT_EQ(heard, c.edge);
    EXPECT_EQ(f.rec.Count(f.hwnd, WM_MOVING), 0u);
    EXPECT_EQ(f.rec.Count(f.hwnd, WM_EXITSIZEMOVE), 1u);
  }
}

// A frame that rewrites WM_SIZING's rectangle gets that rectangle: here it
// keeps 4:3 whatever the pointer does.
TEST(MoveSizeLoop, WindowKeepsItsAspectThroughSizing) {
  Frame f;
  f.rec.OnMessage([&](HWND h, UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
    if (h != f.hwnd || msg != WM_SIZING) return false;
    auto* r = reinterpret_cast<RECT*>(lParam);
    r->bottom = r->top + (r->right - r->left) * 3 / 4;
    *result = TRUE;
    return true;
  });
  RECT start = WindowRect(f.hwnd);
  POINT corner{start.right - 2, start.bottom - 2};
  Press(corner);
  MoveMouseTo(POINT{corner.x + 100, corner.y + 5});
  Release();
  PumpMessages();
  RECT end = WindowRect(f.hwnd);
  EXPECT_EQ(end.right - end.left, 500);
  EXPECT_EQ(end.bottom - end.top, 375);
  EXPECT_EQ(end.left, start.left);
  EXPECT_EQ(end.top, start.top);
}

// The window's minimum tracking size from WM_GETMINMAXINFO holds the moving
// edge back; the opposite edge stays put.
TEST(MoveSizeLoop, SizingStopsAtTheMinimumTrackingSize) {
  Frame f;
  f.rec.OnMessage([&](HWND h, UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
    if (h != f.hwnd || msg != WM_GETMINMAXINFO) return false;
    reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{250, 120};
    *result = 0;
    return true;
  });
  RECT start = WindowRect(f.hwnd);
  POINT left{start.left + 1, (start.top + start.bottom) / 2};
  Press(left);
  MoveMouseTo(POINT{left.x + 300, left.y});
  Release();
  PumpMessages();
  RECT end = WindowRect(f.hwnd);
  EXPECT_EQ(end.right, start.right);
  EXPECT_EQ(end.right - end.left, 250);
}

// From the keyboard: SC_SIZE's first arrow chooses the edge, a key of the
// other axis makes it a corner, each press moves it a step, and Enter keeps
// the result. SC_MOVE's arrows move the window; Escape puts it back.
TEST(MoveSizeLoop, KeyboardSizesAndMovesAndEscapeUndoes) {
  Frame f;
  RECT start = WindowRect(f.hwnd);
  PressKey(VK_RIGHT);
  PressKey(VK_RIGHT);
  PressKey(VK_DOWN);
  PressKey(VK_RETURN);
  SendMessageW(f.hwnd, WM_SYSCOMMAND, SC_SIZE, 0);
  RECT sized = WindowRect(f.hwnd);
  EXPECT_EQ(sized.left, start.left);
  EXPECT_EQ(sized.top, start.top);
  EXPECT_GT(sized.right, start.right);
  EXPECT_GT(sized.bottom, start.bottom);
  // Two steps right, one down.
  EXPECT_EQ(sized.right - start.right, 2 * (sized.bottom - start.bottom));
  EXPECT_EQ(f.rec.Count(f.hwnd, WM_EXITSIZEMOVE), 1u);
  PumpMessages();

  f.rec.Clear();
  PressKey(VK_LEFT);
  PressKey(VK_UP);
  PressKey(VK_RETURN);
  SendMessageW(f.hwnd, WM_SYSCOMMAND, SC_MOVE, 0);
  RECT moved = WindowRect(f.hwnd);
  EXPECT_LT(moved.left, sized.left);
  EXPECT_LT(moved.top, sized.top);
  EXPECT_EQ(moved.right - moved.left, sized.right - sized.left);
  EXPECT_GE(f.rec.Count(f.hwnd, WM_MOVING), 2u);
  PumpMessages();

  f.rec.Clear();
  PressKey(VK_RIGHT);
  PressKey(VK_DOWN);
  PressKey(VK_ESCAPE);
  SendMessageW(f.hwnd, WM_SYSCOMMAND, SC_MOVE, 0);
  RECT undone = WindowRect(f.hwnd);
  EXPECT_EQ(undone.left, moved.left);
  EXPECT_EQ(undone.top, moved.top);
  EXPECT_GE(f.rec.Count(f.hwnd, WM_MOVING), 2u);
  std::vector<UINT> seen = f.rec.Messages(f.hwnd, kLoopMessages);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), static_cast<UINT>(WM_ENTERSIZEMOVE));
  EXPECT_EQ(seen.back(), static_cast<UINT>(WM_EXITSIZEMOVE));
  PumpMessages();
}

// Nothing to track: a maximised window does not move and a frame without a
// sizing border does not size; neither enters the loop.
TEST(MoveSizeLoop, MaximisedAndFixedFramesStayPut) {
  Frame fixed(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
  RECT start = WindowRect(fixed.hwnd);
  PressKey(VK_RIGHT);
  PressKey(VK_RETURN);
  SendMessageW(fixed.hwnd, WM_SYSCOMMAND, SC_SIZE, 0);
  PumpMessages();
  RECT end = WindowRect(fixed.hwnd);
  EXPECT_TRUE(EqualRect(&start, &end));
  EXPECT_EQ(fixed.rec.Count(fixed.hwnd, WM_ENTERSIZEMOVE), 0u);

  Frame big;
  ShowWindow(big.hwnd, SW_MAXIMIZE);
  PumpMessages();
  big.rec.Clear();
  RECT maxed = WindowRect(big.hwnd);
  PressKey(VK_LEFT);
  PressKey(VK_RETURN);
  SendMessageW(big.hwnd, WM_SYSCOMMAND, SC_MOVE, 0);
  PumpMessages();
  RECT after = WindowRect(big.hwnd);
  EXPECT_TRUE(EqualRect(&maxed, &after));
  EXPECT_EQ(big.rec.Count(big.hwnd, WM_ENTERSIZEMOVE), 0u);
}

}  // namespace
