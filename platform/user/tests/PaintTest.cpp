// Painting on window surfaces: only the invalid area is painted, the class
// brush erases, children and siblings clip, shaped and layered windows,
// PrintWindow and window DCs. Pixels are read back from the surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/testing/PumpUntil.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/InputInjector.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/tests/Recorder.h"

using namespace qmv::platform::user;
using qmv::testing::PumpMessages;
using qmv::testing::PumpUntil;
using qmv::testing::Recorder;

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kYellow = RGB(255, 255, 0);

// The client pixel as a COLORREF (surfaces hold 0x00RRGGBB).
COLORREF ClientPixel(HWND hwnd, int x, int y) {
  auto pixels = CaptureWindow(hwnd, true);
  if (!pixels || x >= pixels->Width() || y >= pixels->Height()) return 0xFFFFFFFF;
  uint32_t p = pixels->Pixel(x, y);
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// A class that paints its whole client area in the colour kept in the
// window's user data, and whose background brush is red.
const wchar_t* PaintClass() {
  static const wchar_t* name = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT client;
        GetClientRect(h, &client);
        HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(h, GWLP_USERDATA)));
        FillRect(dc, &client, brush);  // the DC clips it to the update region
        DeleteObject(brush);
        EndPaint(h, &ps);
        return 0;
      }
      return DefWindowProcW(h, msg, w, l);
    };
    wc.hbrBackground = CreateSolidBrush(kRed);
    wc.lpszClassName = L"QmvPainted";
    RegisterClassExW(&wc);
    return L"QmvPainted";
  }();
  return name;
}

HWND Painted(DWORD style, int x, int y, int cx, int cy, COLORREF color, HWND parent = nullptr, DWORD exStyle = 0) {
  HWND hwnd = CreateWindowExW(exStyle, PaintClass(), L"", style, x, y, cx, cy, parent, nullptr, nullptr, nullptr);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(color));
  return hwnd;
}

TEST(Painting, OnlyTheInvalidAreaIsRepainted) {
  HWND hwnd = Painted(WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, kBlue);
  PumpMessages();
  EXPECT_EQ(ClientPixel(hwnd, 5, 5), kBlue);
  EXPECT_EQ(ClientPixel(hwnd, 199, 99), kBlue);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, kGreen);
  RECT part{10, 10, 30, 20};
  InvalidateRect(hwnd, &part, FALSE);
  UpdateWindow(hwnd);
  EXPECT_EQ(ClientPixel(hwnd, 10, 10), kGreen);
  EXPECT_EQ(ClientPixel(hwnd, 29, 19), kGreen);
  EXPECT_EQ(ClientPixel(hwnd, 30, 19), kBlue);  // right and bottom edges are outside
  EXPECT_EQ(ClientPixel(hwnd, 9, 10), kBlue);
  // A region invalidates its own shape, not its bounding box.
  HRGN two = CreateRectRgn(50, 50, 60, 60);
  HRGN second = CreateRectRgn(100, 80, 110, 90);
  CombineRgn(two, two, second, RGN_OR);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, kYellow);
  InvalidateRgn(hwnd, two, FALSE);
  UpdateWindow(hwnd);
  EXPECT_EQ(ClientPixel(hwnd, 55, 55), kYellow);
  EXPECT_EQ(ClientPixel(hwnd, 105, 85), kYellow);
  EXPECT_EQ(ClientPixel(hwnd, 80, 70), kBlue);
  DeleteObject(two);
  DeleteObject(second);
  DestroyWindow(hwnd);
}

// A mirrored window's client area is drawn from the right: its children
// stand their distance from its right edge (still as it grows), its DCs
// draw mirrored, and what it invalidates in its own coordinates is painted
// at the mirrored place. Pixels are read unmirrored, from the left.
TEST(Painting, AMirroredWindowPaintsItselfAndItsChildrenFromTheRight) {
  HWND parent = Painted(WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, kBlue, nullptr, WS_EX_LAYOUTRTL);
  HWND child = Painted(WS_CHILD | WS_VISIBLE, 10, 20, 30, 10, kGreen, parent);
  PumpMessages();
  EXPECT_EQ(GetWindowLongW(child, GWL_EXSTYLE) & WS_EX_LAYOUTRTL, WS_EX_LAYOUTRTL);
  EXPECT_EQ(ClientPixel(parent, 160, 20), kGreen);
  EXPECT_EQ(ClientPixel(parent, 189, 29), kGreen);
  EXPECT_EQ(ClientPixel(parent, 190, 25), kBlue);
  EXPECT_EQ(ClientPixel(parent, 15, 25), kBlue);

  HDC dc = GetDC(parent);
  EXPECT_EQ(GetLayout(dc), static_cast<DWORD>(LAYOUT_RTL));
  RECT corner{0, 0, 10, 10};
  HBRUSH yellow = CreateSolidBrush(kYellow);
  FillRect(dc, &corner, yellow);
  DeleteObject(yellow);
  ReleaseDC(parent, dc);
  EXPECT_EQ(ClientPixel(parent, 199, 0), kYellow);
  EXPECT_EQ(ClientPixel(parent, 190, 9), kYellow);
  EXPECT_EQ(ClientPixel(parent, 189, 0), kBlue);

  SetWindowLongPtrW(parent, GWLP_USERDATA, kRed);
  RECT part{0, 50, 20, 60};
  InvalidateRect(parent, &part, FALSE);
  RECT update{};
  ASSERT_TRUE(GetUpdateRect(parent, &update, FALSE));
  EXPECT_EQ(update.left, 0);
  EXPECT_EQ(update.right, 20);
  UpdateWindow(parent);
  EXPECT_EQ(ClientPixel(parent, 180, 50), kRed);
  EXPECT_EQ(ClientPixel(parent, 199, 59), kRed);
  EXPECT_EQ(ClientPixel(parent, 179, 55), kBlue);
  EXPECT_EQ(ClientPixel(parent, 5, 55), kBlue);

  // Grown by 100 pixels, the child keeps its distance from the right edge
  // and its old place is the parent's again.
  SetWindowLongPtrW(parent, GWLP_USERDATA, kBlue);
  SetWindowPos(parent, nullptr, 0, 0, 300, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  UpdateWindow(parent);
  RECT r{};
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 10 + 300 - 10 - 30);
  EXPECT_EQ(ClientPixel(parent, 260, 20), kGreen);
  EXPECT_EQ(ClientPixel(parent, 289, 29), kGreen);
  EXPECT_EQ(ClientPixel(parent, 160, 20), kBlue);
  // A child of a window that keeps its layout to itself is not mirrored.
  HWND own = Painted(WS_CHILD | WS_VISIBLE, 100, 40, 60, 40, kYellow, parent, WS_EX_NOINHERITLAYOUT);
  HWND inner = Painted(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, kGreen, own);
  UpdateWindow(parent);
  EXPECT_EQ(GetWindowLongW(inner, GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
  // own covers 140..199 of the parent's unmirrored client, inner (at its
  // own mirrored 0) the right end of that.
  EXPECT_EQ(ClientPixel(parent, 190, 40), kGreen);
  EXPECT_EQ(ClientPixel(parent, 199, 49), kGreen);
  EXPECT_EQ(ClientPixel(parent, 189, 45), kYellow);
  EXPECT_EQ(ClientPixel(parent, 140, 45), kYellow);
  DestroyWindow(parent);
}

TEST(Painting, TheScreenDcKnowsTheMonitorsDpiBeforeAnyWindowExists) {
  // The monitor list is read once per process, before any window exists.
  QMV_TEST_IN_OWN_PROCESS();
  auto path = qmv::testing::MakeTestDir("displays") / "displays.txt";
  std::ofstream(path) << "monitor x=0 y=0 width=3200 height=2000 dpi=192 primary\n";
  setenv("QMV_DISPLAYS", path.c_str(), 1);
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 192);
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 3200);
  ReleaseDC(nullptr, screen);
}

TEST(Painting, ScrollWindowExMovesChildrenAndRedrawsTheScrolledArea) {
  HWND parent = Painted(WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, kBlue);
  HWND inside = Painted(WS_CHILD | WS_VISIBLE, 10, 40, 30, 20, kGreen, parent);
  HWND below = Painted(WS_CHILD | WS_VISIBLE, 10, 80, 30, 10, kYellow, parent);
  PumpMessages();
  ASSERT_EQ(ClientPixel(parent, 15, 45), kGreen);
  RECT updated{};
  EXPECT_EQ(
      ScrollWindowEx(parent, 0, -30, nullptr, nullptr, nullptr, &updated, SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE),
      SIMPLEREGION);
  EXPECT_EQ(updated.bottom, 100);
  RECT r{};
  GetWindowRect(inside, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 10);
  GetWindowRect(below, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.top, 50);
  UpdateWindow(parent);
  EXPECT_EQ(ClientPixel(parent, 15, 15), kGreen) << "the child is drawn where it moved";
  EXPECT_EQ(ClientPixel(parent, 15, 45), kBlue) << "and its old place is the parent's again";
  EXPECT_EQ(ClientPixel(parent, 15, 55), kYellow);
  // Without SW_SCROLLCHILDREN the children stay.
  ScrollWindowEx(parent, 0, 30, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
  GetWindowRect(inside, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.top, 10);
  DestroyWindow(parent);
}

TEST(Painting, TheClassBrushErasesWhatTheWindowDoesNotPaint) {
  Recorder rec;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;  // paints nothing itself
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"QmvErased";
  RegisterClassExW(&wc);
  HWND hwnd =
      CreateWindowExW(0, L"QmvErased", L"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  PumpMessages();
  DWORD window = GetSysColor(COLOR_WINDOW);
  EXPECT_EQ(ClientPixel(hwnd, 25, 25), window);
  EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE));
  DestroyWindow(hwnd);
}

TEST(Painting, ChildrenAndSiblingsClipWhenTheirStylesAskForIt) {
  for (bool clip : {false, true}) {
    SCOPED_TRACE(clip ? "WS_CLIPCHILDREN" : "no clipping");
    HWND parent = Painted(WS_POPUP | WS_VISIBLE | (clip ? WS_CLIPCHILDREN : 0), 0, 0, 200, 200, kBlue);
    HWND child = Painted(WS_CHILD | WS_VISIBLE, 50, 50, 50, 50, kGreen, parent);
    PumpMessages();
    EXPECT_EQ(ClientPixel(parent, 75, 75), kGreen);
    // The parent alone paints again: only a clipping parent leaves the child be.
    SetWindowLongPtrW(parent, GWLP_USERDATA, kYellow);
    RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN | RDW_UPDATENOW);
    EXPECT_EQ(ClientPixel(parent, 10, 10), kYellow);
    EXPECT_EQ(ClientPixel(parent, 75, 75), clip ? kGreen : kYellow);
    EXPECT_EQ(ClientPixel(child, 25, 25), clip ? kGreen : kYellow);
    DestroyWindow(parent);
  }
  // A sibling with WS_CLIPSIBLINGS does not paint over the sibling above it.
  HWND parent = Painted(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, kBlue);
  HWND above = Painted(WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, kGreen, parent);
  HWND below = Painted(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 50, 50, 100, 100, kYellow, parent);
  PumpMessages();
  EXPECT_EQ(ClientPixel(parent, 75, 75), kGreen);
  EXPECT_EQ(ClientPixel(parent, 125, 125), kYellow);
  (void)above;
  (void)below;
  DestroyWindow(parent);
}

TEST(Painting, WindowDCsDrawAtOnceAndKnowTheirWindow) {
  HWND hwnd = Painted(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200, kBlue);
  PumpMessages();
  HDC dc = GetDC(hwnd);
  ASSERT_TRUE(dc);
  EXPECT_EQ(WindowFromDC(dc), hwnd);
  RECT r{0, 0, 10, 10};
  HBRUSH green = CreateSolidBrush(kGreen);
  FillRect(dc, &r, green);
  EXPECT_EQ(ReleaseDC(hwnd, dc), 1);
  EXPECT_EQ(ClientPixel(hwnd, 5, 5), kGreen);
  // The window DC's origin is the window's corner: the frame is there.
  HDC whole = GetWindowDC(hwnd);
  FillRect(whole, &r, green);
  ReleaseDC(hwnd, whole);
  auto pixels = CaptureWindow(hwnd);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->Pixel(5, 5) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(pixels->Width(), 300);
  DeleteObject(green);
  DestroyWindow(hwnd);
}

// A frame's window DC cuts out of its painting only what its children show:
// a child reaching past the client area (a list's header is wider than the
// list) is not seen over the frame, so the frame there is painted.
TEST(Painting, AWindowDCPaintsTheFrameBesideAChildReachingPastTheClient) {
  HWND frame = Painted(WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 100, 100, 300, 200, kBlue);
  HWND wide = Painted(WS_CHILD | WS_VISIBLE, 0, 0, 900, 40, kYellow, frame);
  PumpMessages();
  RECT window, client;
  GetWindowRect(frame, &window);
  GetClientRect(frame, &client);
  POINT corner{client.right, 0};
  ClientToScreen(frame, &corner);
  const int frameX = corner.x - window.left;  // the first pixel of the right frame
  const int rowY = corner.y - window.top + 20;  // on the child's row
  ASSERT_LT(frameX, window.right - window.left) << "the window has a right frame";
  HDC whole = GetDCEx(frame, nullptr, DCX_WINDOW | DCX_CLIPCHILDREN);
  ASSERT_TRUE(whole);
  const RECT all{0, 0, window.right - window.left, window.bottom - window.top};
  HBRUSH green = CreateSolidBrush(kGreen);
  FillRect(whole, &all, green);
  ReleaseDC(frame, whole);
  DeleteObject(green);
  auto pixels = CaptureWindow(frame);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->Pixel(frameX, rowY) & 0xFFFFFF, 0x00FF00u) << "the frame beside the child";
  EXPECT_EQ(pixels->Pixel(frameX - 1, rowY) & 0xFFFFFF, 0xFFFF00u) << "the child inside the client stays";
  (void)wide;
  DestroyWindow(frame);
}

// A thread paints a child window it owns through window DCs (GetDC and
// BeginPaint) while the thread of its top-level window resizes that window
// again and again, so that the surface they share is replaced under DCs in
// use, as a video renderer's window inside a player's frame is: every call
// draws on the surface as it stands, never on freed pixels, and the last
// paint shows.
TEST(Painting, DCsInUseWhileAnotherThreadResizesTheWindowDrawOnItsCurrentSurface) {
  // The frame paints around the child, not over it.
  HWND top = Painted(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 160, 120, kBlue);
  // Each thread runs its messages while it waits: making a child and
  // resizing its parent send messages across.
  std::atomic<HWND> child{nullptr};
  std::atomic<bool> stop{false}, painted{false}, done{false}, gone{false};
  std::thread painter([&] {
    HWND own = Painted(WS_CHILD | WS_VISIBLE, 10, 10, 100, 80, kBlue, top);
    child = own;
    HBRUSH yellow = CreateSolidBrush(kYellow);
    while (!stop) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      HDC dc = GetDC(own);
      RECT client;
      GetClientRect(own, &client);
      FillRect(dc, &client, yellow);
      ReleaseDC(own, dc);
      InvalidateRect(own, nullptr, FALSE);
      UpdateWindow(own);  // BeginPaint, FillRect, EndPaint
    }
    // Painted once more in another colour, then the pixels are looked at.
    SetWindowLongPtrW(own, GWLP_USERDATA, kGreen);
    InvalidateRect(own, nullptr, FALSE);
    UpdateWindow(own);
    painted = true;
    PumpUntil([&] { return done.load(); });
    DeleteObject(yellow);
    DestroyWindow(own);
    gone = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return child.load() != nullptr; }));
  const SIZE sizes[] = {{640, 480}, {120, 90}, {300, 700}, {800, 200}, {64, 64}, {500, 400}};
  for (int i = 0; i < 600; ++i) {
    const SIZE size = sizes[i % std::size(sizes)];
    SetWindowPos(top, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SetWindowPos(top, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  stop = true;
  EXPECT_TRUE(PumpUntil([&] { return painted.load(); }));
  EXPECT_EQ(ClientPixel(child, 0, 0), kGreen);
  EXPECT_EQ(ClientPixel(child, 99, 79), kGreen);
  done = true;
  EXPECT_TRUE(PumpUntil([&] { return gone.load(); }));  // the child tells its parent it goes
  painter.join();
  DestroyWindow(top);
}

TEST(Painting, ShapedWindowsClipAndHitOnlyInsideTheirRegion) {
  HWND hwnd = Painted(WS_POPUP | WS_VISIBLE, 100, 100, 100, 100, kBlue);
  PumpMessages();
  HRGN shape = CreateRectRgn(0, 0, 50, 100);  // the left half
  ASSERT_TRUE(SetWindowRgn(hwnd, shape, TRUE));
  RECT box;
  EXPECT_EQ(GetWindowRgnBox(hwnd, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 50);
  EXPECT_EQ(WindowFromPoint(POINT{120, 150}), hwnd);
  EXPECT_NE(WindowFromPoint(POINT{180, 150}), hwnd);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, kGreen);
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  EXPECT_EQ(ClientPixel(hwnd, 10, 10), kGreen);
  EXPECT_EQ(ClientPixel(hwnd, 90, 10), kBlue);  // outside the region nothing is drawn
  DestroyWindow(hwnd);
}

TEST(Painting, PrintWindowAndLayeredWindowsCopyPixels) {
  HWND hwnd = Painted(WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, kBlue);
  PumpMessages();
  HDC memory = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 40;
  info.bmiHeader.biHeight = -30;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_TRUE(bitmap);
  HGDIOBJ old = SelectObject(memory, bitmap);
  ASSERT_TRUE(PrintWindow(hwnd, memory, 0));
  EXPECT_EQ(static_cast<uint32_t*>(bits)[15 * 40 + 20] & 0xFFFFFF, 0x0000FFu);

  // A layered window takes the pixels given to it, alpha included.
  for (int i = 0; i < 40 * 30; ++i) static_cast<uint32_t*>(bits)[i] = 0x80FF0000;
  HWND layered =
      CreateWindowExW(WS_EX_LAYERED, PaintClass(), L"", WS_POPUP, 0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
  POINT at{300, 200};
  SIZE size{40, 30};
  POINT from{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, &at, &size, memory, &from, 0, &blend, ULW_ALPHA));
  RECT r;
  GetWindowRect(layered, &r);
  EXPECT_EQ(r.left, 300);
  auto pixels = CaptureWindow(layered);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->Pixel(3, 3), 0x80FF0000u);
  EXPECT_FALSE(SetLayeredWindowAttributes(hwnd, 0, 128, LWA_ALPHA));  // not layered
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  DestroyWindow(layered);
  DestroyWindow(hwnd);
}

TEST(Painting, SetRedrawOffStopsPaintingUntilItIsOn) {
  HWND hwnd = Painted(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, kBlue);
  PumpMessages();
  SendMessageW(hwnd, WM_SETREDRAW, FALSE, 0);
  EXPECT_FALSE(IsWindowVisible(hwnd));  // Windows keeps the flag in the visible bit
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, kGreen);
  InvalidateRect(hwnd, nullptr, FALSE);
  RECT r;
  EXPECT_FALSE(GetUpdateRect(hwnd, &r, FALSE));
  SendMessageW(hwnd, WM_SETREDRAW, TRUE, 0);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(ClientPixel(hwnd, 25, 25), kGreen);
  DestroyWindow(hwnd);
}

// A child moved by SetWindowPos, MoveWindow or DeferWindowPos is painted at
// its new place and the parent's area it left is painted again, whether or
// not the parent clips its children. Moves made without redrawing (the flag,
// or WM_SETREDRAW off) leave it to the program, which redraws as Windows'
// documentation says.
TEST(Painting, MovedChildrenArePaintedWhereTheyAreAndTheParentWhereTheyWere) {
  enum How { kSetWindowPos, kMoveWindow, kDefer, kNoRedrawThenRedraw, kSetRedrawOff };
  for (DWORD clip : {0ul, static_cast<unsigned long>(WS_CLIPCHILDREN)}) {
    for (How how : {kSetWindowPos, kMoveWindow, kDefer, kNoRedrawThenRedraw, kSetRedrawOff}) {
      SCOPED_TRACE(testing::Message() << "clip " << clip << " how " << how);
      HWND parent = Painted(WS_POPUP | WS_VISIBLE | clip, 0, 0, 200, 100, kBlue);
      HWND child = Painted(WS_CHILD | WS_VISIBLE, 10, 10, 40, 30, kGreen, parent);
      HWND other = Painted(WS_CHILD | WS_VISIBLE, 150, 60, 40, 30, kYellow, parent);
      PumpMessages();
      ASSERT_EQ(ClientPixel(parent, 20, 20), kGreen);
      switch (how) {
        case kSetWindowPos:
          SetWindowPos(child, nullptr, 90, 40, 50, 40, SWP_NOZORDER | SWP_NOACTIVATE);
          SetWindowPos(other, nullptr, 150, 60, 20, 20, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
          break;
        case kMoveWindow:
          MoveWindow(child, 90, 40, 50, 40, TRUE);
          MoveWindow(other, 150, 60, 20, 20, TRUE);
          break;
        case kDefer: {
          HDWP defer = BeginDeferWindowPos(2);
          defer = DeferWindowPos(defer, child, nullptr, 90, 40, 50, 40, SWP_NOZORDER | SWP_NOACTIVATE);
          defer = DeferWindowPos(defer, other, nullptr, 150, 60, 20, 20, SWP_NOZORDER | SWP_NOACTIVATE);
          EXPECT_TRUE(EndDeferWindowPos(defer));
          break;
        }
        case kNoRedrawThenRedraw:
          MoveWindow(child, 90, 40, 50, 40, FALSE);
          MoveWindow(other, 150, 60, 20, 20, FALSE);
          RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
          break;
        case kSetRedrawOff:
          SendMessageW(parent, WM_SETREDRAW, FALSE, 0);
          MoveWindow(child, 90, 40, 50, 40, TRUE);
          MoveWindow(other, 150, 60, 20, 20, TRUE);
          SendMessageW(parent, WM_SETREDRAW, TRUE, 0);
          RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
          break;
      }
      PumpMessages();
      auto pixels = CaptureWindow(parent, true);
      ASSERT_TRUE(pixels);
      auto at = [&](int x, int y) { return static_cast<COLORREF>(pixels->Pixel(x, y) & 0xFFFFFF); };
      constexpr COLORREF kBlueXrgb = 0x0000FF, kGreenXrgb = 0x00FF00, kYellowXrgb = 0xFFFF00;
      EXPECT_EQ(at(20, 20), kBlueXrgb);  // where the child was
      EXPECT_EQ(at(45, 35), kBlueXrgb);
      EXPECT_EQ(at(95, 45), kGreenXrgb);  // where it is now
      EXPECT_EQ(at(138, 78), kGreenXrgb);
      EXPECT_EQ(at(155, 65), kYellowXrgb);  // the sibling, shrunk
      EXPECT_EQ(at(185, 65), kBlueXrgb);    // and what it left
      EXPECT_EQ(at(160, 85), kBlueXrgb);
      DestroyWindow(parent);
    }
  }
}

// The caption shows the buttons the style asks for: a maximize or minimize box
// left out beside the other is drawn disabled and does nothing, and
// SC_MAXIMIZE is refused without the maximize box.
TEST(Painting, CaptionButtonsFollowTheStyle) {
  struct Case {
    DWORD boxes;
    bool hasButtons;  // minimize and maximize cells at all
    bool minEnabled, maxEnabled;
  };
  const Case cases[] = {
      {WS_MINIMIZEBOX | WS_MAXIMIZEBOX, true, true, true},
      {WS_MINIMIZEBOX, true, true, false},
      {WS_MAXIMIZEBOX, true, false, true},
      {0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boxes);
    HWND hwnd = Painted(WS_CAPTION | WS_SYSMENU | WS_VISIBLE | c.boxes, 100, 100, 300, 200, kBlue);
    PumpMessages();
    auto pixels = CaptureWindow(hwnd);
    ASSERT_TRUE(pixels);
    RECT window;
    GetWindowRect(hwnd, &window);
    // The darkest channel value drawn inside each button, found by hit-testing.
    int darkest[3] = {256, 256, 256};  // close, maximize, minimize
    bool seen[3] = {false, false, false};
    for (int y = 0; y < pixels->Height(); ++y) {
      for (int x = 0; x < pixels->Width(); ++x) {
        LRESULT hit = SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(window.left + x, window.top + y));
        int k = hit == HTCLOSE ? 0 : hit == HTMAXBUTTON ? 1 : hit == HTMINBUTTON ? 2 : -1;
        if (k < 0) continue;
        seen[k] = true;
        darkest[k] = std::min(darkest[k], static_cast<int>(pixels->Pixel(x, y) & 0xFF));
      }
    }
    EXPECT_TRUE(seen[0]);
    EXPECT_LE(darkest[0], 153);
    EXPECT_EQ(seen[1], c.hasButtons);
    EXPECT_EQ(seen[2], c.hasButtons);
    if (c.hasButtons) {
      // A disabled glyph is drawn, lighter than any enabled one.
      EXPECT_EQ(darkest[1] <= 153, c.maxEnabled) << darkest[1];
      EXPECT_EQ(darkest[2] <= 153, c.minEnabled) << darkest[2];
      EXPECT_LT(darkest[1], 255);
      EXPECT_LT(darkest[2], 255);
    }
    SendMessageW(hwnd, WM_NCLBUTTONUP, HTMAXBUTTON, MAKELPARAM(window.left + 1, window.top + 1));
    EXPECT_EQ(IsZoomed(hwnd) != FALSE, c.maxEnabled);
    ShowWindow(hwnd, SW_RESTORE);
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_EQ(IsZoomed(hwnd) != FALSE, c.maxEnabled);
    ShowWindow(hwnd, SW_RESTORE);
    SendMessageW(hwnd, WM_NCLBUTTONUP, HTMINBUTTON, MAKELPARAM(window.left + 1, window.top + 1));
    EXPECT_EQ(IsIconic(hwnd) != FALSE, c.minEnabled);
    DestroyWindow(hwnd);
  }
}

// A window made smaller, with no client area left to paint, still has its
// frame drawn at its new size: the close button at its new right edge.
TEST(Painting, AWindowMadeSmallerDrawsItsFrameAtItsNewSize) {
  HWND hwnd = Painted(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300, kBlue);
  PumpMessages();
  SetWindowPos(hwnd, nullptr, 0, 0, 260, 180, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  PumpMessages();
  auto pixels = CaptureWindow(hwnd);
  ASSERT_TRUE(pixels);
  ASSERT_EQ(pixels->Width(), 260);
  RECT window;
  GetWindowRect(hwnd, &window);
  int darkest = 256, cells = 0;
  for (int y = 0; y < pixels->Height(); ++y)
    for (int x = 0; x < pixels->Width(); ++x) {
      if (SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(window.left + x, window.top + y)) != HTCLOSE) continue;
      ++cells;
      darkest = std::min(darkest, static_cast<int>(pixels->Pixel(x, y) & 0xFF));
    }
  EXPECT_GT(cells, 0);
  EXPECT_LE(darkest, 153);  // the cross is drawn
  DestroyWindow(hwnd);
}

// A new title is drawn at once, also on a frame whose client area is covered
// by a child and so never gets another WM_PAINT of its own.
TEST(Painting, ANewTitleIsDrawnOnAFrameCoveredByItsChild) {
  HWND frame = Painted(WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 100, 100, 400, 200, kBlue);
  RECT client;
  GetClientRect(frame, &client);
  Painted(WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom, kGreen, frame);
  PumpMessages();
  auto darkInTitle = [&] {
    auto pixels = CaptureWindow(frame);
    if (!pixels) return -1;
    int dark = 0;
    for (int y = 8; y < 28; ++y)
      for (int x = 16; x < 200; ++x) dark += (pixels->Pixel(x, y) & 0xFF) < 0x80;
    return dark;
  };
  ASSERT_EQ(darkInTitle(), 0);
  SetWindowTextW(frame, L"clip.mkv - a title");
  PumpMessages();
  EXPECT_GT(darkInTitle(), 20);
  DestroyWindow(frame);
}

// Draws a captioned window at the system DPI (scaled as a DPI-aware program
// sizes its windows) and writes it out to look at; QMV_LOOK_DPI also copies
// it to /tmp/qmv-window-<dpi>.png.
TEST(Painting, CaptionedWindowIsDrawnAtTheSystemDpi) {
  const char* look = std::getenv("QMV_LOOK_DPI");
  const int dpi = static_cast<int>(GetDpiForSystem());
  auto S = [dpi](int v) { return v * dpi / 96; };
  HWND hwnd = Painted(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, S(320), S(200), kBlue);
  SetWindowTextW(hwnd, L"QMV window — caption");
  PumpMessages();
  auto pixels = CaptureWindow(hwnd);
  ASSERT_TRUE(pixels);
  // The caption band is light, the client blue, and the title drew dark pixels.
  EXPECT_EQ(pixels->Pixel(S(160), S(4)) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(pixels->Pixel(S(160), S(120)) & 0xFFFFFF, 0x0000FFu);
  int dark = 0;
  for (int y = S(8); y < S(31); ++y) {
    for (int x = S(16); x < S(160); ++x) dark += (pixels->Pixel(x, y) & 0xFF) < 0x80;
  }
  EXPECT_GT(dark, S(20));
  auto path = qmv::testing::MakeTestDir("look") / "window.png";
  EXPECT_TRUE(SaveWindowPng(hwnd, path.string()));
  if (look) SaveWindowPng(hwnd, std::string("/tmp/qmv-window-") + look + ".png");
  DestroyWindow(hwnd);
}

}  // namespace
