// Monitors from a virtual description, DPI, metrics and display modes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/testing/TestEnvironment.h"
#include "platform/user/Monitors.h"
#include "platform/user/shellscalingapi.h"
#include "platform/user/tests/Recorder.h"

using qmv::testing::Recorder;

namespace {

// Every test runs in a process of its own, so the description is read fresh.
void UseDisplays(const std::string& text) {
  auto path = qmv::testing::MakeTestDir("displays") / "displays.txt";
  std::ofstream(path) << text;
  setenv("QMV_DISPLAYS", path.c_str(), 1);
}

const char kTwoMonitors[] =
    "# a laptop panel and a larger screen on its right\n"
    "monitor x=0 y=0 width=1920 height=1080 dpi=96 refresh=60 work=0,0,1920,1040\n"
    "monitor x=1920 y=-200 width=2560 height=1440 dpi=144 refresh=144 name=Big Screen modes=1920x1080@60 primary\n";

TEST(Monitors, ComeFromTheDescription) {
  UseDisplays(kTwoMonitors);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
  EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), 0);
  EXPECT_EQ(GetSystemMetrics(SM_YVIRTUALSCREEN), -200);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1920 + 2560);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 2560);  // the primary
  std::vector<HMONITOR> monitors;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR m, HDC, LPRECT, LPARAM p) {
        reinterpret_cast<std::vector<HMONITOR>*>(p)->push_back(m);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&monitors));
  ASSERT_EQ(monitors.size(), 2u);

  HMONITOR big = MonitorFromPoint(POINT{2000, 0}, MONITOR_DEFAULTTONULL);
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(big, &info));
  EXPECT_EQ(info.rcMonitor.left, 1920);
  EXPECT_EQ(info.rcMonitor.bottom, 1240);
  EXPECT_EQ(info.dwFlags, static_cast<DWORD>(MONITORINFOF_PRIMARY));
  UINT dx = 0, dy = 0;
  ASSERT_EQ(GetDpiForMonitor(big, MDT_EFFECTIVE_DPI, &dx, &dy), S_OK);
  EXPECT_EQ(dx, 144u);

  EXPECT_EQ(MonitorFromPoint(POINT{-500, 0}, MONITOR_DEFAULTTONULL), nullptr);
  HMONITOR nearest = MonitorFromPoint(POINT{-500, 0}, MONITOR_DEFAULTTONEAREST);
  info.cbSize = sizeof info;
  GetMonitorInfoW(nearest, &info);
  EXPECT_EQ(info.rcMonitor.left, 0);
  EXPECT_EQ(info.rcWork.bottom, 1040);

  // A window mostly on the larger screen belongs to it and has its DPI.
  Recorder rec;
  HWND hwnd = rec.Create(WS_POPUP, 1800, 0, 800, 600);
  EXPECT_EQ(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL), big);
  EXPECT_EQ(GetDpiForWindow(hwnd), 144u);
  DestroyWindow(hwnd);

  DISPLAY_DEVICEW adapter{};
  adapter.cb = sizeof adapter;
  ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 0, &adapter, 0));
  DISPLAY_DEVICEW monitor{};
  monitor.cb = sizeof monitor;
  ASSERT_TRUE(EnumDisplayDevicesW(adapter.DeviceName, 0, &monitor, 0));
  EXPECT_STREQ(monitor.DeviceString, L"Big Screen");
  EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 2, &adapter, 0));
}

TEST(Monitors, VirtualModesChangeAndReport) {
  UseDisplays(kTwoMonitors);
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmPelsWidth, 2560u);
  EXPECT_EQ(mode.dmDisplayFrequency, 144u);
  std::vector<std::pair<DWORD, DWORD>> modes;
  for (DWORD i = 0; EnumDisplaySettingsW(nullptr, i, &mode); ++i)
    modes.emplace_back(mode.dmPelsWidth, mode.dmDisplayFrequency);
  EXPECT_EQ(modes, (std::vector<std::pair<DWORD, DWORD>>{{2560, 144}, {1920, 60}}));

  Recorder rec;
  HWND hwnd = rec.Create(WS_POPUP, 0, 0, 10, 10);
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  mode.dmPelsWidth = 1920;
  mode.dmPelsHeight = 1080;
  mode.dmDisplayFrequency = 60;
  EXPECT_EQ(ChangeDisplaySettingsExW(nullptr, &mode, nullptr, CDS_FULLSCREEN, nullptr), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(rec.Count(hwnd, WM_DISPLAYCHANGE), 1u);
  mode.dmPelsWidth = 1234;
  EXPECT_EQ(ChangeDisplaySettingsExW(nullptr, &mode, nullptr, 0, nullptr), DISP_CHANGE_BADMODE);
  EXPECT_EQ(ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr), DISP_CHANGE_SUCCESSFUL);  // back
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 2560);
  DestroyWindow(hwnd);
}

TEST(Monitors, DescriptionFaultsAreFoundAndTheDefaultIsOneScreen) {
  using qmv::platform::user::MonitorDesc;
  using qmv::platform::user::ParseMonitorDescription;
  std::vector<MonitorDesc> out;
  int bad = 0;
  EXPECT_FALSE(ParseMonitorDescription("monitor width=100\nscreen x=1\n", out, &bad));
  EXPECT_EQ(bad, 2);
  EXPECT_FALSE(ParseMonitorDescription("monitor dpi=huge\n", out, &bad));
  EXPECT_EQ(bad, 1);
  EXPECT_FALSE(ParseMonitorDescription("# nothing\n", out, &bad));
  // Without a description: one 1920x1080 screen at 96 DPI.
  unsetenv("QMV_DISPLAYS");
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetDpiForSystem(), 96u);
  EXPECT_EQ(GetSystemMetricsForDpi(SM_CYCAPTION, 192), 46);
}

}  // namespace
