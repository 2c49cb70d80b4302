// The desktop window manager's answers: composition, recorded attributes,
// the frame bounds, and the composition attribute found through user32.
#include <gtest/gtest.h>

#include <vector>

#include "platform/dwm/dwmapi.h"
#include "platform/modules/libloaderapi.h"
#include "platform/user/winuser.h"

namespace {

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

TEST(Dwm, CompositionIsAlwaysOn) {
  BOOL enabled = FALSE;
  ASSERT_EQ(DwmIsCompositionEnabled(&enabled), S_OK);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(DwmEnableComposition(DWM_EC_DISABLECOMPOSITION), S_OK);
  ASSERT_EQ(DwmIsCompositionEnabled(&enabled), S_OK);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(DwmIsCompositionEnabled(nullptr), E_INVALIDARG);
  EXPECT_EQ(DwmFlush(), S_OK);
}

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
  BOOL dark = FALSE;
  ASSERT_EQ(DwmGetWindowAttribute(hwnd, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof dark), S_OK);
  EXPECT_TRUE(dark);
  DWORD cloaked = 0;
  ASSERT_EQ(DwmGetWindowAttribute(hwnd, DWMWA_CLOAKED, &cloaked, sizeof cloaked), S_OK);
  EXPECT_EQ(cloaked, static_cast<DWORD>(DWM_CLOAKED_APP));
  BOOL off = FALSE;
  ASSERT_EQ(DwmSetWindowAttribute(hwnd, DWMWA_CLOAK, &off, sizeof off), S_OK);
  ASSERT_EQ(DwmGetWindowAttribute(hwnd, DWMWA_CLOAKED, &cloaked, sizeof cloaked), S_OK);
  EXPECT_EQ(cloaked, 0u);

  WORD small = 1;
  EXPECT_EQ(DwmSetWindowAttribute(hwnd, DWMWA_CLOAK, &small, sizeof small), E_INVALIDARG);
  DWORD one = 1;
  EXPECT_EQ(DwmSetWindowAttribute(reinterpret_cast<HWND>(0x4321), DWMWA_CLOAK, &one, sizeof one), E_HANDLE);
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
  SetWindowPos(hwnd, nullptr, 100, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_EQ(DwmGetWindowAttribute(hwnd, DWMWA_EXTENDED_FRAME_BOUNDS, &bounds, sizeof bounds), S_OK);
  EXPECT_EQ(bounds.left, 100);
  EXPECT_EQ(bounds.top, 120);
  EXPECT_EQ(DwmGetWindowAttribute(hwnd, DWMWA_EXTENDED_FRAME_BOUNDS, &bounds, sizeof(DWORD)), E_INVALIDARG);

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
  EXPECT_EQ(get, reinterpret_cast<decltype(get)>(&DwmGetWindowAttribute));
  FreeLibrary(dwmapi);

  // The themed frames switch on dark colours through user32's composition attribute 26.
  struct CompositionData {
    DWORD attribute;
    PVOID data;
    SIZE_T size;
  };
  HMODULE user32 = LoadLibraryW(L"user32.dll");
  ASSERT_NE(user32, nullptr);
  auto set =
      reinterpret_cast<BOOL(WINAPI*)(HWND, CompositionData*)>(GetProcAddress(user32, "SetWindowCompositionAttribute"));
  ASSERT_NE(set, nullptr);
  HWND hwnd = Frame();
  DWORD block[4] = {3, 0, 0, 0};
  CompositionData data{26, block, sizeof block};
  EXPECT_TRUE(set(hwnd, &data));
  std::vector<BYTE> recorded;
  ASSERT_TRUE(qmv::platform::dwm::GetCompositionAttribute(hwnd, 26, recorded));
  ASSERT_EQ(recorded.size(), 16u);
  EXPECT_EQ(recorded[0], 3);
  EXPECT_FALSE(set(reinterpret_cast<HWND>(0x999), &data));
  DestroyWindow(hwnd);
  FreeLibrary(user32);
}

}  // namespace
