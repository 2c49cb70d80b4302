// The dark frame and title bar, visual-style names, native-menu app mode,
// metric fonts at the main window's DPI, point fonts, dialog units and
// right-to-left layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/dwm/dwmapi.h"
#include "platform/mfc/afxwin.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/Monitors.h"
#include "platform/uxtheme/uxtheme.h"
#include "theme/Dpi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeUtil.h"

namespace {

namespace ux = qmv::platform::uxtheme;

// Applies a palette and a pretended Windows build, calls the theme helpers on small windows and
// reads back what the platform layer recorded: style names, composition attributes, the app mode
// and its flush count. The remaining tests compare font heights, mapped dialog units and layout
// flags with values worked out from the DPI or the window tree. Settings, app state and the build
// override are shared by the whole process, so SetUp resets the first two and TearDown drops the
// override. A changed setting takes part after the next Apply, which runs ApplyThemeMode.
class ThemeFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ThemeSettings() = ThemeSettingsValues{};
    ThemeApp() = ThemeAppState{};
  }
  void TearDown() override { SetThemeWindowsBuildForTesting(0); }

  // Applies a palette: mode 0 dark, 1 light; style 1 or 2.
  static void Apply(int mode, int style, DWORD build = 0) {
    // The build and both settings go in before ApplyThemeMode, so that the mode is worked out from
    // the new values and not from those of the previous case.
    SetThemeWindowsBuildForTesting(build);
    ThemeSettings().modernThemeMode = mode;
    ThemeSettings().modernThemeStyle = style;
    ApplyThemeMode();
  }
  // The default style has no WS_VISIBLE, so the window stays hidden. The caller destroys a window
  // without a parent; children go with theirs.
  static HWND Popup(DWORD exStyle = 0, HWND parent = nullptr, DWORD style = WS_POPUP | WS_CAPTION) {
    return CreateWindowExW(exStyle, L"Static", L"", style, 10, 10, 300, 200, parent, nullptr, nullptr, nullptr);
  }
};

TEST_F(ThemeFrameTest, DarkTitleBarAndExplorerStyleByPaletteAndBuild) {
  struct Case {
    int mode, style;
    DWORD build;
    bool darkTitle, explorer;
    const wchar_t* styleName;  // null: SetWindowTheme(null, null)
  } cases[] = {
      {0, 2, 19045, true, true, L"DarkMode_Explorer"},
      {1, 2, 19045, false, true, L"Explorer"},
      {0, 1, 19045, true, true, L"DarkMode_Explorer"},
      {1, 1, 19045, false, false, nullptr},  // the Windows 10 light palette is native
      {0, 2, 17763, true, true, L"DarkMode_Explorer"},
      {0, 2, 17134, false, false, L""},  // too old for the dark title bar
      {1, 2, 17134, false, true, L"Explorer"},
  };
  for (const Case& c : cases) {
    Apply(c.mode, c.style, c.build);
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " style " << c.style << " build " << c.build);
    EXPECT_EQ(c.darkTitle, CQMVThemeUtil::CanUseDarkTitleBar());
    EXPECT_EQ(c.explorer, CQMVThemeUtil::CanUseExplorerStyle());
    HWND window = Popup();
    CQMVThemeUtil::SetExplorerTheme(window);
    ux::WindowThemeNames names = ux::GetWindowThemeNames(window);
    // Null and empty names are different results. Mode 0 on build 17134 expects names that are set
    // with an empty, non-null application name; the native light palette expects no names at all.
    if (c.styleName) {
      ASSERT_TRUE(names.set);
      EXPECT_FALSE(names.appNameNull);
      EXPECT_EQ(std::wstring(c.styleName), names.appName);
      EXPECT_TRUE(names.idListNull);
    } else {
      EXPECT_FALSE(names.set);  // the names are dropped: the system's own style
    }
    DestroyWindow(window);
  }
}

TEST_F(ThemeFrameTest, DarkFrameAndTitleBarAreRecorded) {
  Apply(0, 2);
  HWND window = Popup();
  CWnd wrapper;
  wrapper.Attach(window);
  CQMVThemeUtil::EnableDarkFrame(&wrapper);
  // A null wrapper has to be accepted and must leave the record of the first window as it is.
  CQMVThemeUtil::EnableDarkFrame(nullptr);
  std::vector<BYTE> data;
  ASSERT_TRUE(qmv::platform::dwm::GetCompositionAttribute(window, 26, data));
  ASSERT_EQ(16u, data.size());
  EXPECT_EQ(3, data[0]);
  for (size_t i = 1; i < data.size(); ++i) EXPECT_EQ(0, data[i]);

  CQMVThemeUtil::SetDarkTitleBar(window);
  DWORD value = 0;
  ASSERT_TRUE(qmv::platform::dwm::GetRecordedAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, value));
  EXPECT_EQ(1u, value);
  // Both helpers write the same attribute, so the 16-byte record left by EnableDarkFrame is now
  // replaced by a BOOL. Its first byte is 1 because the value is stored low byte first.
  ASSERT_TRUE(qmv::platform::dwm::GetCompositionAttribute(window, 26, data));
  ASSERT_EQ(sizeof(BOOL), data.size());
  EXPECT_EQ(1, data[0]);

  Apply(1, 2);
  CQMVThemeUtil::SetDarkTitleBar(window);
  ASSERT_TRUE(qmv::platform::dwm::GetRecordedAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, value));
  // The light palette has to write an explicit 0. Skipping the call would leave the 1 from the
  // dark pass, and the title bar would stay dark after a palette change.
  EXPECT_EQ(0u, value);
  // Detach comes before DestroyWindow so that the wrapper no longer holds the handle when its
  // destructor runs; the test destroys the window itself.
  wrapper.Detach();
  DestroyWindow(window);

  // Before Windows 10 1809 nothing is switched.
  Apply(0, 2, 17134);
  // A second window is needed because the first already carries records, which would hide that
  // nothing was written.
  HWND old = Popup();
  CWnd oldWrapper;
  oldWrapper.Attach(old);
  CQMVThemeUtil::EnableDarkFrame(&oldWrapper);
  CQMVThemeUtil::SetDarkTitleBar(old);
  EXPECT_FALSE(qmv::platform::dwm::GetCompositionAttribute(old, 26, data));
  EXPECT_FALSE(qmv::platform::dwm::GetRecordedAttribute(old, DWMWA_USE_IMMERSIVE_DARK_MODE, value));
  oldWrapper.Detach();
  DestroyWindow(old);
}

TEST_F(ThemeFrameTest, NativeMenuModeIsSetOnlyWhileNativeMenusAreOrWereOn) {
  Apply(0, 2);
  CQMVThemeUtil::ApplyAppThemeMode();
  // The counts below are absolute, so this test needs a count of 0 when it starts.
  EXPECT_EQ(0, ux::GetMenuThemeFlushCount());  // never on: never called

  ThemeSettings().win11NativeMenus = true;
  Apply(0, 2, 22000);
  // The setting alone is not enough to go by: the calls below depend on the state that Apply
  // worked out from the setting and build 22000.
  ASSERT_EQ(1, ThemeApp().nativeMenus);
  CQMVThemeUtil::ApplyAppThemeMode();
  EXPECT_EQ(2, ux::GetPreferredAppMode());  // force dark
  EXPECT_EQ(1, ux::GetMenuThemeFlushCount());
  Apply(1, 2, 22000);
  CQMVThemeUtil::ApplyAppThemeMode();
  EXPECT_EQ(3, ux::GetPreferredAppMode());  // force light

  ThemeSettings().win11NativeMenus = false;
  Apply(1, 2, 22000);
  CQMVThemeUtil::ApplyAppThemeMode();
  EXPECT_EQ(0, ux::GetPreferredAppMode());  // back to the default, once
  // The count has risen once for each change: 1 for dark, 2 for light, 3 for the return to the
  // default. A further call has nothing to undo and leaves it at 3.
  EXPECT_EQ(3, ux::GetMenuThemeFlushCount());
  CQMVThemeUtil::ApplyAppThemeMode();
  EXPECT_EQ(3, ux::GetMenuThemeFlushCount());
}

TEST_F(ThemeFrameTest, MetricFontsFollowTheMainWindowsMonitor) {
  // The monitors and the metrics at the main window's DPI go back as they
  // were, so that later tests of this process see the default desktop.
  struct Restore {
    // Filled when the object is created, so it has to stand above SetMonitors. As the first local
    // it is also destroyed last, after the windows and the app object, and that holds when an
    // ASSERT leaves the test early.
    std::vector<qmv::platform::user::MonitorDesc> saved = qmv::platform::user::Monitors();
    ~Restore() {
      // The monitors go back first, since the forced reload after it takes its DPI from them.
      qmv::platform::user::SetMonitors(saved);
      CQMVThemeUtil::LoadNonClientMetrics(true);
    }
  } restore;
  std::vector<qmv::platform::user::MonitorDesc> monitors;
  ASSERT_TRUE(
      qmv::platform::user::ParseMonitorDescription("monitor x=0 y=0 width=1920 height=1080 dpi=96 primary\n"
                                                   "monitor x=1920 y=0 width=2880 height=1620 dpi=144\n",
                                                   monitors, nullptr));
  qmv::platform::user::SetMonitors(monitors);
  NONCLIENTMETRICSW system{};
  system.cbSize = sizeof(system);
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(system), &system, 0));

  // Without a main window the metrics are the system's and load again later.
  CQMVThemeUtil::LoadNonClientMetrics(false);
  EXPECT_EQ(system.lfMessageFont.lfHeight, CQMVThemeUtil::NonClientMetrics().lfMessageFont.lfHeight);

  CWinApp app(L"QmvThemeFrameTest");
  CWnd mainWindow;
  // x = 2000 lies on the second monitor, which begins at 1920 and has 144 DPI. The metrics
  // therefore grow by 144 / 96: a height of -12 would become -18.
  mainWindow.Attach(
      CreateWindowExW(0, L"Static", L"", WS_POPUP, 2000, 100, 300, 200, nullptr, nullptr, nullptr, nullptr));
  app.m_pMainWnd = &mainWindow;
  CQMVThemeUtil::LoadNonClientMetrics(false);
  const NONCLIENTMETRICSW& scaled = CQMVThemeUtil::NonClientMetrics();
  EXPECT_EQ(MulDiv(system.lfMessageFont.lfHeight, 144, 96), scaled.lfMessageFont.lfHeight);
  EXPECT_EQ(MulDiv(system.lfCaptionFont.lfHeight, 144, 96), scaled.lfCaptionFont.lfHeight);
  EXPECT_EQ(MulDiv(system.lfStatusFont.lfHeight, 144, 96), scaled.lfStatusFont.lfHeight);

  // A window on the 96-DPI monitor gets the font scaled back, with only the
  // height, quality, weight and face kept.
  CWnd other;
  other.Attach(CreateWindowExW(0, L"Static", L"", WS_POPUP, 100, 100, 300, 200, nullptr, nullptr, nullptr, nullptr));
  CFont font;
  ASSERT_TRUE(CQMVThemeUtil::GetMetricFont(font, &other, kMessageFont));
  LOGFONTW made{};
  font.GetLogFont(&made);
  // The main window's metrics are the source, so the way back is 96 / 144: -18 would give -12
  // again.
  EXPECT_EQ(MulDiv(scaled.lfMessageFont.lfHeight, 96, 144), made.lfHeight);
  EXPECT_EQ(0, made.lfCharSet);
  EXPECT_STREQ(scaled.lfMessageFont.lfFaceName, made.lfFaceName);
  CFont mainFont;
  // A null window stands for the main window, so the height is taken over without scaling.
  ASSERT_TRUE(CQMVThemeUtil::GetMetricFont(mainFont, nullptr, kMessageFont));
  mainFont.GetLogFont(&made);
  EXPECT_EQ(scaled.lfMessageFont.lfHeight, made.lfHeight);

  // The app object outlives the wrapper, which is declared after it, so the pointer is cleared
  // before the wrapper goes.
  app.m_pMainWnd = nullptr;
  DestroyWindow(other.Detach());
  DestroyWindow(mainWindow.Detach());
}

TEST_F(ThemeFrameTest, PointFontsAndDialogUnits) {
  CFont font;
  ASSERT_TRUE(CreatePointFont(font, L"Segoe UI", 9, 144, FW_BOLD));
  LOGFONTW made{};
  font.GetLogFont(&made);
  // 9 points at 144 DPI are 9 * 144 / 72 = 18 pixels; the minus sign asks for a character height
  // and not a cell height.
  EXPECT_EQ(-18, made.lfHeight);
  EXPECT_EQ(FW_BOLD, made.lfWeight);
  EXPECT_EQ(DEFAULT_CHARSET, made.lfCharSet);
  EXPECT_EQ(CLEARTYPE_QUALITY, made.lfQuality);
  EXPECT_STREQ(L"Segoe UI", made.lfFaceName);

  HWND window = Popup();
  int width = 0, height = 0;
  ASSERT_TRUE(GetDialogFontMetrics(144, L"Segoe UI", 9, &width, &height));
  // The corner (4, 8) is exactly one base unit each way, so left and top come back as the font's
  // character width and line height. If left becomes 10, right has to be 40 * 10 / 4 = 100.
  RECT rect{4, 8, 40, 16};
  MapDialogUnitsForFont(window, &rect, static_cast<HFONT>(font.GetSafeHandle()));
  // Four horizontal units are one average character, eight vertical ones a line.
  EXPECT_GT(rect.left, 0);
  EXPECT_EQ(rect.right, MulDiv(40, rect.left, 4));
  EXPECT_GE(rect.top, 18);
  EXPECT_EQ(rect.bottom, MulDiv(16, rect.top, 8));
  RECT untouched{1, 2, 3, 4};
  // Without a font there are no base units, so the rectangle has to come back as it went in.
  MapDialogUnitsForFont(window, &untouched, nullptr);
  EXPECT_EQ(1, untouched.left);
  DestroyWindow(window);
}

TEST_F(ThemeFrameTest, RightToLeftIsInheritedUnlessAParentStopsIt) {
  HWND rtl = Popup(WS_EX_LAYOUTRTL);
  HWND child = Popup(0, rtl, WS_CHILD);
  HWND grandchild = Popup(0, child, WS_CHILD);
  // The flag sits on the parent of the window under test: it keeps the layout of rtl from reaching
  // stopped, while the plain chain through child passes it down two levels.
  HWND stopper = Popup(WS_EX_NOINHERITLAYOUT, rtl, WS_CHILD);
  HWND stopped = Popup(0, stopper, WS_CHILD);
  HWND plain = Popup();
  EXPECT_TRUE(IsRtlLayout(rtl));
  EXPECT_TRUE(IsRtlLayout(child));
  EXPECT_TRUE(IsRtlLayout(grandchild));
  EXPECT_FALSE(IsRtlLayout(stopped));
  EXPECT_FALSE(IsRtlLayout(plain));

  HWND framed = Popup(0, nullptr, WS_POPUP | WS_CAPTION | WS_THICKFRAME);
  RECT window{}, client{};
  GetWindowRect(framed, &window);
  GetClientRect(framed, &client);
  POINT offset = GetNonClientOffset(framed);
  EXPECT_GT(offset.y, offset.x);  // the caption is above
  // The side borders are equally wide, so the offset counts twice: a 300-pixel window with an
  // offset of 8 has a client width of 284.
  EXPECT_EQ(window.right - window.left - client.right, 2 * offset.x);
  DestroyWindow(framed);
  DestroyWindow(plain);
  // Takes its four descendants with it, so they need no calls of their own.
  DestroyWindow(rtl);
}

}  // namespace
