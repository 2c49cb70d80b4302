// The desktop window manager's answers: composition, recorded attributes,
// the frame bounds, and the composition attribute found through user32.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dwm/dwmapi.h"
#include "platform/modules/libloaderapi.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/winuser.h"

namespace {

// Makes a hidden window at (40, 30), 300 by 200; the bounds test relies on that position. The
// class is registered once for the process, because a second registration of the same name fails.
// The caller destroys the window.
HWND Frame() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QmvDwmFrame";
    return RegisterClassExW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExW(0, L"QmvDwmFrame", L"", WS_OVERLAPPEDWINDOW, 40, 30, 300, 200, nullptr, nullptr, nullptr,
                         nullptr);
}

// user32's undocumented WINDOWCOMPOSITIONATTRIBDATA, and its setter found by
// name as the themed frames find it.
struct CompositionData {
  // Has to match the layout that the function under test reads, as the two share no header.
  DWORD attribute;
  PVOID data;
  SIZE_T size;
};
using SetComposition = BOOL(WINAPI*)(HWND, CompositionData*);
SetComposition FindSetComposition(HMODULE user32) {
  return reinterpret_cast<SetComposition>(GetProcAddress(user32, "SetWindowCompositionAttribute"));
}

TEST(Dwm, CompositionIsAlwaysOn) {
  BOOL enabled = FALSE;
  ASSERT_EQ(DwmIsCompositionEnabled(&enabled), S_OK);
  EXPECT_TRUE(enabled);
  // Succeeds without effect: the next query must still say enabled.
  EXPECT_EQ(DwmEnableComposition(DWM_EC_DISABLECOMPOSITION), S_OK);
  ASSERT_EQ(DwmIsCompositionEnabled(&enabled), S_OK);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(DwmIsCompositionEnabled(nullptr), E_INVALIDARG);
  EXPECT_EQ(DwmFlush(), S_OK);
}

// Each case writes 1 and then checks two things: the result code, and that a value was recorded
// exactly when the call succeeded. A refused attribute must leave nothing behind.
TEST(Dwm, AttributesOfWindows10AreRecordedOthersRefused) {
  HWND hwnd = Frame();
  ASSERT_NE(hwnd, nullptr);
  struct Case {
    DWORD attribute;
    HRESULT expected;
  } cases[] = {
      {DWMWA_USE_IMMERSIVE_DARK_MODE, S_OK},
      {DWMWA_CLOAK, S_OK},
      {DWMWA_NCRENDERING_POLICY, S_OK},
      {19, E_INVALIDARG},  // the pre-release dark-mode number: not on this build
      {DWMWA_WINDOW_CORNER_PREFERENCE, E_INVALIDARG},
      {DWMWA_CAPTION_COLOR, E_INVALIDARG},
      {DWMWA_EXTENDED_FRAME_BOUNDS, E_INVALIDARG},  // read-only
  };
  for (const auto& c : cases) {
    DWORD one = 1;
    EXPECT_EQ(DwmSetWindowAttribute(hwnd, c.attribute, &one, sizeof one), c.expected) << c.attribute;
    DWORD recorded = 0;
    EXPECT_EQ(qmv::platform::dwm::GetRecordedAttribute(hwnd, c.attribute, recorded), c.expected == S_OK) << c.attribute;
  }
  // These reads depend on the loop above, which left 1 in both the dark mode and the cloak
  // attribute.
  BOOL dark = FALSE;
  ASSERT_EQ(DwmGetWindowAttribute(hwnd, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof dark), S_OK);
  EXPECT_TRUE(dark);
  DWORD cloaked = 0;
  ASSERT_EQ(DwmGetWindowAttribute(hwnd, DWMWA_CLOAKED, &cloaked, sizeof cloaked), S_OK);
  EXPECT_EQ(cloaked, static_cast<DWORD>(DWM_CLOAKED_APP));
  // Writing zero must take the cloak off again, not count as a missing value.
  BOOL off = FALSE;
  ASSERT_EQ(DwmSetWindowAttribute(hwnd, DWMWA_CLOAK, &off, sizeof off), S_OK);
  ASSERT_EQ(DwmGetWindowAttribute(hwnd, DWMWA_CLOAKED, &cloaked, sizeof cloaked), S_OK);
  EXPECT_EQ(cloaked, 0u);

  // Two bytes where a DWORD is required.
  WORD small = 1;
  EXPECT_EQ(DwmSetWindowAttribute(hwnd, DWMWA_CLOAK, &small, sizeof small), E_INVALIDARG);
  DWORD one = 1;
  // Valid arguments with a handle that is no window, so only the handle can be the cause of the
  // failure.
  EXPECT_EQ(DwmSetWindowAttribute(reinterpret_cast<HWND>(0x4321), DWMWA_CLOAK, &one, sizeof one), E_HANDLE);
  DestroyWindow(hwnd);
}

// A program that asks for the dark frame gets it drawn dark at once: the
// caption band dark with light title text, and light again when it asks back.
TEST(Dwm, TheImmersiveDarkModeDrawsTheFrameDark) {
  HWND hwnd = Frame();
  ASSERT_TRUE(hwnd);
  SetWindowTextW(hwnd, L"Dark caption");
  ShowWindow(hwnd, SW_SHOW);
  // Empties the message queue so that the window has handled its pending paint messages before the
  // first capture.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  const int dpi = static_cast<int>(GetDpiForWindow(hwnd));
  // Positions are written for 96 dpi and scaled to the window's own: at 144 dpi, S(170) is 255 and
  // S(4) is 6.
  auto S = [dpi](int v) { return v * dpi / 96; };
  // The caption band right of the title and left of the buttons, and the
  // brightest and darkest of the title's pixels.
  struct Look {
    // The extremes start at the wrong ends so that the first pixel sets both. A failed capture
    // returns these defaults and can't pass: a band of 0 fails the light checks, and a brightest
    // of 0 fails the dark one.
    std::uint32_t band = 0;
    int brightest = 0, darkest = 255;
  };
  auto look = [&](const std::string& name) {
    auto pixels = qmv::platform::user::CaptureWindow(hwnd);
    Look l;
    if (!pixels) return l;
    // The mask drops the top byte, leaving the three colour bytes to compare with 0xFFFFFF.
    l.band = pixels->Pixel(S(170), S(4)) & 0xFFFFFF;
    for (int y = S(8); y < S(28); ++y)
      for (int x = S(12); x < S(110); ++x) {
        // One colour byte stands for brightness, which is enough for text and background in shades
        // of grey.
        const int v = static_cast<int>(pixels->Pixel(x, y) & 0xFF);
        l.brightest = std::max(l.brightest, v);
        l.darkest = std::min(l.darkest, v);
      }
    qmv::platform::user::SaveWindowPng(hwnd, (qmv::testing::MakeTestDir("look") / name).string());
    return l;
  };
  // The starting look, taken before either switch is used. It shows that the frame is light by
  // default, so a dark result later must come from the switch.
  const Look light = look("light.png");
  EXPECT_EQ(light.band, 0xFFFFFFu);
  EXPECT_LT(light.darkest, 0x60);  // dark title text
  // Through the window manager's attribute, or user32's dark-mode colours
  // (attribute 26) as the themed dialogs and sheets ask.
  HMODULE user32 = LoadLibraryW(L"user32.dll");
  ASSERT_NE(user32, nullptr);
  auto composition = FindSetComposition(user32);
  ASSERT_NE(composition, nullptr);
  // Both ways are wrapped to take a BOOL and return success, so the loop below can put them
  // through the same checks.
  auto attribute = [&](BOOL on) {
    return DwmSetWindowAttribute(hwnd, DWMWA_USE_IMMERSIVE_DARK_MODE, &on, sizeof on) == S_OK;
  };
  auto colours = [&](BOOL on) {
    // Only the first of the four values decides: 3 turns dark on, since anything but zero does,
    // and 0 turns it off.
    DWORD block[4] = {on ? 3u : 0u, 0, 0, 0};
    CompositionData data{26, block, sizeof block};
    return composition(hwnd, &data) != FALSE;
  };
  const std::vector<std::pair<const char*, std::function<bool(BOOL)>>> ways = {{"attribute", attribute},
                                                                               {"colours", colours}};
  // Each round ends by switching back to light, so the second way doesn't pass on darkness left by
  // the first.
  for (const auto& [way, set] : ways) {
    SCOPED_TRACE(way);
    ASSERT_TRUE(set(TRUE));
    const Look dark = look(std::string(way) + "-dark.png");
    // Limits instead of exact colours leave room for a change of shade and for smoothed text
    // edges. The next check compares the two lowest colour bytes, which are equal in a grey.
    EXPECT_LT(dark.band & 0xFF, 0x40u);
    EXPECT_EQ(dark.band & 0xFF, (dark.band >> 8) & 0xFF);  // grey
    EXPECT_GT(dark.brightest, 0xC0);                       // light title text
    ASSERT_TRUE(set(FALSE));
    EXPECT_EQ(look(std::string(way) + "-light.png").band, 0xFFFFFFu);
  }
  FreeLibrary(user32);
  DestroyWindow(hwnd);
}

TEST(Dwm, ExtendedFrameBoundsAreTheWindowRectangle) {
  HWND hwnd = Frame();
  ASSERT_NE(hwnd, nullptr);
  RECT bounds{}, window{};
  ASSERT_EQ(DwmGetWindowAttribute(hwnd, DWMWA_EXTENDED_FRAME_BOUNDS, &bounds, sizeof bounds), S_OK);
  GetWindowRect(hwnd, &window);
  EXPECT_EQ(bounds.left, 40);
  EXPECT_EQ(bounds.top, 30);
  EXPECT_EQ(bounds.right, window.right);
  EXPECT_EQ(bounds.bottom, window.bottom);
  // SWP_NOSIZE makes the two zeros for the size ignored, so only the position changes. The bounds
  // must follow the move, which shows they are read from the window at each call.
  SetWindowPos(hwnd, nullptr, 100, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_EQ(DwmGetWindowAttribute(hwnd, DWMWA_EXTENDED_FRAME_BOUNDS, &bounds, sizeof bounds), S_OK);
  EXPECT_EQ(bounds.left, 100);
  EXPECT_EQ(bounds.top, 120);
  // The buffer is large enough, but the stated size is that of a DWORD and not of a RECT, and the
  // size must match exactly.
  EXPECT_EQ(DwmGetWindowAttribute(hwnd, DWMWA_EXTENDED_FRAME_BOUNDS, &bounds, sizeof(DWORD)), E_INVALIDARG);

  // The members run left, right, top, bottom, so the 40 in third place is the top margin checked
  // below.
  MARGINS margins{0, 0, 40, 0};
  ASSERT_EQ(DwmExtendFrameIntoClientArea(hwnd, &margins), S_OK);
  MARGINS recorded{};
  ASSERT_TRUE(qmv::platform::dwm::GetExtendedFrame(hwnd, recorded));
  EXPECT_EQ(recorded.cyTopHeight, 40);
  DestroyWindow(hwnd);
}

TEST(Dwm, RunTimeLookupsFindTheExportsByName) {
  HMODULE dwmapi = LoadLibraryW(L"dwmapi.dll");
  ASSERT_NE(dwmapi, nullptr);
  auto get =
      reinterpret_cast<HRESULT(WINAPI*)(HWND, DWORD, PVOID, DWORD)>(GetProcAddress(dwmapi, "DwmGetWindowAttribute"));
  // Compares addresses: the name must lead to the very function this test is linked with.
  EXPECT_EQ(get, reinterpret_cast<decltype(get)>(&DwmGetWindowAttribute));
  FreeLibrary(dwmapi);

  // The themed frames switch on dark colours through user32's composition attribute 26.
  HMODULE user32 = LoadLibraryW(L"user32.dll");
  ASSERT_NE(user32, nullptr);
  auto set = FindSetComposition(user32);
  ASSERT_NE(set, nullptr);
  HWND hwnd = Frame();
  // Four DWORDs make the 16 bytes expected below. The 3 is in byte 0 because the low byte is
  // stored first.
  DWORD block[4] = {3, 0, 0, 0};
  CompositionData data{26, block, sizeof block};
  EXPECT_TRUE(set(hwnd, &data));
  std::vector<BYTE> recorded;
  ASSERT_TRUE(qmv::platform::dwm::GetCompositionAttribute(hwnd, 26, recorded));
  ASSERT_EQ(recorded.size(), 16u);
  EXPECT_EQ(recorded[0], 3);
  // The same valid data must be refused for a handle that is no window.
  EXPECT_FALSE(set(reinterpret_cast<HWND>(0x999), &data));
  DestroyWindow(hwnd);
  // Freed last, after the final call through the pointer found in it.
  FreeLibrary(user32);
}

}  // namespace
