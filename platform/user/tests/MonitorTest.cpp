// Monitors from a virtual description, DPI, metrics and display modes.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <fstream>

#include "platform/fs/pathmap.h"
#include "platform/gdi/wingdi.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/Monitors.h"
#include "platform/user/shellscalingapi.h"
#include "platform/user/tests/Recorder.h"

using qmv::testing::Recorder;

namespace {

// The description is read once per process: the tests that use one run in
// a process of their own.
void UseDisplays(const std::string& text) {
  // MakeTestDir gives the folder; the description is written to a file because QMV_DISPLAYS
  // carries a path, not the text itself.
  auto path = qmv::testing::MakeTestDir("displays") / "displays.txt";
  // The temporary stream closes at the end of this statement, so the whole text is on disk before
  // the variable points to it.
  std::ofstream(path) << text;
  // Must run before the first monitor query in the process. The last argument of 1 replaces a
  // value inherited from the environment.
  setenv("QMV_DISPLAYS", path.c_str(), 1);
}

// The two rectangles touch at x=1920, and the second starts 200 pixels higher. The first keeps 40
// rows out of its work area. The second is the primary although it is neither listed first nor
// placed at the origin, so a test can tell the flag from the order. Its name contains a space and
// is followed by one extra mode.
const char kTwoMonitors[] =
    "# a laptop panel and a larger screen on its right\n"
    "monitor x=0 y=0 width=1920 height=1080 dpi=96 refresh=60 work=0,0,1920,1040\n"
    "monitor x=1920 y=-200 width=2560 height=1440 dpi=144 refresh=144 name=Big Screen modes=1920x1080@60 primary\n";

TEST(Monitors, ComeFromTheDescription) {
  QMV_TEST_IN_OWN_PROCESS();
  UseDisplays(kTwoMonitors);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
  EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), 0);
  // The virtual screen starts at the highest top edge, here that of the second monitor, and not at
  // the primary's corner or at zero.
  EXPECT_EQ(GetSystemMetrics(SM_YVIRTUALSCREEN), -200);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1920 + 2560);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 2560);  // the primary
  std::vector<HMONITOR> monitors;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR m, HDC, LPRECT, LPARAM p) {
        // The callback captures nothing so that it can convert to a plain function pointer; the
        // vector travels through the LPARAM instead. Returning TRUE keeps the enumeration going.
        reinterpret_cast<std::vector<HMONITOR>*>(p)->push_back(m);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&monitors));
  ASSERT_EQ(monitors.size(), 2u);

  // The point lies within 1920..4480 across and -200..1240 down, so only the second monitor holds
  // it.
  HMONITOR big = MonitorFromPoint(POINT{2000, 0}, MONITOR_DEFAULTTONULL);
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(big, &info));
  EXPECT_EQ(info.rcMonitor.left, 1920);
  // The top of -200 plus the height of 1440 gives 1240; a bottom equal to the height would mean
  // the offset was lost.
  EXPECT_EQ(info.rcMonitor.bottom, 1240);
  EXPECT_EQ(info.dwFlags, static_cast<DWORD>(MONITORINFOF_PRIMARY));
  UINT dx = 0, dy = 0;
  ASSERT_EQ(GetDpiForMonitor(big, MDT_EFFECTIVE_DPI, &dx, &dy), S_OK);
  EXPECT_EQ(dx, 144u);

  // No monitor covers x=-500, so the same point gives null with one default and the left monitor
  // with the other.
  EXPECT_EQ(MonitorFromPoint(POINT{-500, 0}, MONITOR_DEFAULTTONULL), nullptr);
  HMONITOR nearest = MonitorFromPoint(POINT{-500, 0}, MONITOR_DEFAULTTONEAREST);
  info.cbSize = sizeof info;
  GetMonitorInfoW(nearest, &info);
  EXPECT_EQ(info.rcMonitor.left, 0);
  // The work area comes from the work= field, not from the monitor's full height of 1080.
  EXPECT_EQ(info.rcWork.bottom, 1040);

  // A window mostly on the larger screen belongs to it and has its DPI.
  Recorder rec;
  // The window spans x=1800..2600: 120 columns on the left monitor and 680 on the right. Its top
  // left corner is on the smaller share, so a lookup by corner would pick the wrong monitor.
  HWND hwnd = rec.Create(WS_POPUP, 1800, 0, 800, 600);
  EXPECT_EQ(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL), big);
  EXPECT_EQ(GetDpiForWindow(hwnd), 144u);
  DestroyWindow(hwnd);

  DISPLAY_DEVICEW adapter{};
  adapter.cb = sizeof adapter;
  // Two steps: a null name lists the adapters, then an adapter's name lists the monitor attached
  // to it. Adapter 0 is expected to lead to the primary, although its line comes second in the
  // description.
  ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 0, &adapter, 0));
  DISPLAY_DEVICEW monitor{};
  monitor.cb = sizeof monitor;
  ASSERT_TRUE(EnumDisplayDevicesW(adapter.DeviceName, 0, &monitor, 0));
  EXPECT_STREQ(monitor.DeviceString, L"Big Screen");
  // With two monitors the valid indexes are 0 and 1, so index 2 ends the enumeration.
  EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 2, &adapter, 0));
}

TEST(Monitors, VirtualModesChangeAndReport) {
  QMV_TEST_IN_OWN_PROCESS();
  UseDisplays(kTwoMonitors);
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  // A null device name means the primary display, hence 2560 at 144 Hz.
  ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmPelsWidth, 2560u);
  EXPECT_EQ(mode.dmDisplayFrequency, 144u);
  std::vector<std::pair<DWORD, DWORD>> modes;
  // Indexes run from 0 until the call fails. The monitor's own mode comes first, then the one from
  // modes=.
  for (DWORD i = 0; EnumDisplaySettingsW(nullptr, i, &mode); ++i)
    modes.emplace_back(mode.dmPelsWidth, mode.dmDisplayFrequency);
  EXPECT_EQ(modes, (std::vector<std::pair<DWORD, DWORD>>{{2560, 144}, {1920, 60}}));

  Recorder rec;
  HWND hwnd = rec.Create(WS_POPUP, 0, 0, 10, 10);
  // Only the fields flagged here count in the request; they name the mode that the description
  // lists as 1920x1080@60.
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  mode.dmPelsWidth = 1920;
  mode.dmPelsHeight = 1080;
  mode.dmDisplayFrequency = 60;
  EXPECT_EQ(ChangeDisplaySettingsExW(nullptr, &mode, nullptr, CDS_FULLSCREEN, nullptr), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  // The top-level window hears of the switch once.
  EXPECT_EQ(rec.Count(hwnd, WM_DISPLAYCHANGE), 1u);
  // 1234x1080 at 60 Hz is not in the monitor's list, so the request is refused and the mode set
  // above stays.
  mode.dmPelsWidth = 1234;
  EXPECT_EQ(ChangeDisplaySettingsExW(nullptr, &mode, nullptr, 0, nullptr), DISP_CHANGE_BADMODE);
  // A null mode asks for the stored settings again, which undoes the temporary switch: the width
  // goes from 1920 back to 2560.
  EXPECT_EQ(ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr), DISP_CHANGE_SUCCESSFUL);  // back
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 2560);
  DestroyWindow(hwnd);
}

// What each way of asking for a mode does to a monitor: switched or only
// tested, kept in the registry, put back when the process ends, recorded,
// and told to the windows; a display's own monitor refuses to switch.
TEST(Monitors, TheChangeFlagsDecideWhatIsSwitchedKeptAndPutBack) {
  namespace user = qmv::platform::user;
  // This test replaces the monitors of the running process instead of starting its own, so the
  // present list is saved here and set again at the end.
  const std::vector<user::MonitorDesc> before = user::Monitors();
  user::MonitorDesc virtualMonitor;
  virtualMonitor.rect = virtualMonitor.work = RECT{0, 0, 1920, 1080};
  virtualMonitor.mode = {1920, 1080, 60, 32};
  // The last entry equals the first except for DM_INTERLACED, so choosing between them depends on
  // the display flags alone.
  virtualMonitor.modes = {
      virtualMonitor.mode, {1920, 1080, 24, 32}, {1280, 720, 60, 32}, {1920, 1080, 60, 32, DM_INTERLACED}};
  virtualMonitor.primary = true;
  // A copy with the same modes, placed to the right. Being marked real is what makes it refuse a
  // switch, since the mode itself is on offer.
  user::MonitorDesc desktop = virtualMonitor;
  desktop.rect = desktop.work = RECT{1920, 0, 3840, 1080};
  desktop.primary = false;
  desktop.real = true;

  struct Case {
    const char* name;
    const wchar_t* device;
    DWORD width, height, refresh, displayFlags;
    DWORD flags;
    HWND window;
    LONG result;
    // The state right after the call: the first three describe the current mode, the last the
    // refresh rate kept in the registry.
    DWORD nowWidth, nowRefresh, nowDisplayFlags, registryRefresh;
    // Stands for both effects of a real switch: one entry in the list of changes and one
    // WM_DISPLAYCHANGE.
    bool recorded;
    DWORD endWidth, endRefresh;  // after the process ends
  };
  // Never used as a window; any handle other than null in this parameter must be refused with
  // DISP_CHANGE_BADPARAM.
  const HWND someWindow = reinterpret_cast<HWND>(0x10);
  // Rows worth comparing: "full screen" and "dynamic" both go to 24 Hz and leave the registry at
  // 60, but at process end only the full-screen one returns to 60. "registry, not now" stores 24
  // while the screen stays at 60. Asking for the present mode does nothing unless CDS_RESET forces
  // a switch.
  const Case cases[] = {
      {"test only", nullptr, 1920, 1080, 24, 0, CDS_TEST, nullptr, DISP_CHANGE_SUCCESSFUL, 1920, 60, 0, 60, false, 1920,
       60},
      {"test a missing mode", nullptr, 1600, 900, 60, 0, CDS_TEST, nullptr, DISP_CHANGE_BADMODE, 1920, 60, 0, 60, false,
       1920, 60},
      {"full screen", nullptr, 1920, 1080, 24, 0, CDS_FULLSCREEN, nullptr, DISP_CHANGE_SUCCESSFUL, 1920, 24, 0, 60,
       true, 1920, 60},
      {"full screen, smaller", nullptr, 1280, 720, 60, 0, CDS_FULLSCREEN, nullptr, DISP_CHANGE_SUCCESSFUL, 1280, 60, 0,
       60, true, 1920, 60},
      {"dynamic", nullptr, 1920, 1080, 24, 0, 0, nullptr, DISP_CHANGE_SUCCESSFUL, 1920, 24, 0, 60, true, 1920, 24},
      {"interlaced", nullptr, 1920, 1080, 60, DM_INTERLACED, 0, nullptr, DISP_CHANGE_SUCCESSFUL, 1920, 60,
       DM_INTERLACED, 60, true, 1920, 60},
      {"into the registry", nullptr, 1920, 1080, 24, 0, CDS_UPDATEREGISTRY, nullptr, DISP_CHANGE_SUCCESSFUL, 1920, 24,
       0, 24, true, 1920, 24},
      {"registry, not now", nullptr, 1920, 1080, 24, 0, CDS_UPDATEREGISTRY | CDS_NORESET, nullptr,
       DISP_CHANGE_SUCCESSFUL, 1920, 60, 0, 24, false, 1920, 60},
      {"not now, no registry", nullptr, 1920, 1080, 24, 0, CDS_NORESET, nullptr, DISP_CHANGE_BADFLAGS, 1920, 60, 0, 60,
       false, 1920, 60},
      {"the same mode", nullptr, 1920, 1080, 60, 0, 0, nullptr, DISP_CHANGE_SUCCESSFUL, 1920, 60, 0, 60, false, 1920,
       60},
      {"the same mode, reset", nullptr, 1920, 1080, 60, 0, CDS_RESET, nullptr, DISP_CHANGE_SUCCESSFUL, 1920, 60, 0, 60,
       true, 1920, 60},
      {"a missing mode", nullptr, 1234, 1080, 60, 0, 0, nullptr, DISP_CHANGE_BADMODE, 1920, 60, 0, 60, false, 1920, 60},
      {"a window given", nullptr, 1920, 1080, 24, 0, 0, someWindow, DISP_CHANGE_BADPARAM, 1920, 60, 0, 60, false, 1920,
       60},
      {"no such device", L"\\\\.\\DISPLAY7", 1920, 1080, 24, 0, 0, nullptr, DISP_CHANGE_BADPARAM, 1920, 60, 0, 60,
       false, 1920, 60},
  };
  Recorder rec;
  HWND hwnd = rec.Create(WS_POPUP, 0, 0, 10, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from the same two monitors and an empty list of changes, so a mode or
    // registry value left by the row before cannot leak in.
    user::SetMonitors({virtualMonitor, desktop});
    user::ClearDisplayModeChanges();
    // The recorder keeps counting over all rows, so the messages of this row are the difference
    // from this value. It is taken after the reset above, which keeps the reset itself out of the
    // count.
    const size_t told = rec.Count(hwnd, WM_DISPLAYCHANGE);
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    // DM_DISPLAYFLAGS is included so that a zero in dmDisplayFlags asks for the progressive mode
    // and DM_INTERLACED for the other one of the same size and rate.
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY | DM_BITSPERPEL | DM_DISPLAYFLAGS;
    mode.dmPelsWidth = c.width;
    mode.dmPelsHeight = c.height;
    mode.dmDisplayFrequency = c.refresh;
    mode.dmBitsPerPel = 32;
    mode.dmDisplayFlags = c.displayFlags;
    EXPECT_EQ(ChangeDisplaySettingsExW(c.device, &mode, c.window, c.flags, nullptr), c.result);

    DEVMODEW now{}, kept{};
    now.dmSize = kept.dmSize = sizeof now;
    ASSERT_TRUE(EnumDisplaySettingsExW(nullptr, ENUM_CURRENT_SETTINGS, &now, EDS_RAWMODE));
    ASSERT_TRUE(EnumDisplaySettingsExW(nullptr, ENUM_REGISTRY_SETTINGS, &kept, EDS_RAWMODE));
    EXPECT_EQ(now.dmPelsWidth, c.nowWidth);
    EXPECT_EQ(now.dmDisplayFrequency, c.nowRefresh);
    EXPECT_EQ(now.dmDisplayFlags, c.nowDisplayFlags);
    EXPECT_EQ(kept.dmDisplayFrequency, c.registryRefresh);
    // The metrics must follow the switch too: in the 1280x720 row the screen width reads 1280, not
    // the 1920 the monitor started with.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), static_cast<int>(c.nowWidth));
    const auto changes = user::DisplayModeChanges();
    // An assertion that stops the test, because the checks below read the first entry and an empty
    // list has none.
    ASSERT_EQ(changes.size(), c.recorded ? 1u : 0u);
    if (c.recorded) {
      // Index 0 is the virtual monitor, the first one given to SetMonitors; the null and wrong
      // device names never reach the second.
      EXPECT_EQ(changes[0].monitor, 0u);
      EXPECT_EQ(changes[0].mode.refresh, c.nowRefresh);
      EXPECT_EQ(changes[0].flags, c.flags);
    }
    EXPECT_EQ(rec.Count(hwnd, WM_DISPLAYCHANGE) - told, c.recorded ? 1u : 0u);

    // Plays the end of the process without ending it. Full-screen switches are put back here,
    // while dynamic and registry ones stay.
    user::EndProcessDisplayModes();
    ASSERT_TRUE(EnumDisplaySettingsExW(nullptr, ENUM_CURRENT_SETTINGS, &now, 0));
    EXPECT_EQ(now.dmPelsWidth, c.endWidth);
    EXPECT_EQ(now.dmDisplayFrequency, c.endRefresh);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), static_cast<int>(c.endWidth));
  }

  // The desktop's own monitor answers a test but does not switch.
  user::SetMonitors({virtualMonitor, desktop});
  user::ClearDisplayModeChanges();
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  // Only the refresh rate is given; the size is left to the monitor's current mode, so this asks
  // for 1920x1080 at 24 Hz, which is in its list.
  mode.dmFields = DM_DISPLAYFREQUENCY;
  mode.dmDisplayFrequency = 24;
  EXPECT_EQ(ChangeDisplaySettingsExW(L"\\\\.\\DISPLAY2", &mode, nullptr, CDS_TEST, nullptr), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(ChangeDisplaySettingsExW(L"\\\\.\\DISPLAY2", &mode, nullptr, CDS_FULLSCREEN, nullptr), DISP_CHANGE_FAILED);
  // Overwrites the request with the current mode, so the 60 below is the monitor's answer and not
  // the 24 written above.
  ASSERT_TRUE(EnumDisplaySettingsW(L"\\\\.\\DISPLAY2", ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmDisplayFrequency, 60u);
  EXPECT_TRUE(user::DisplayModeChanges().empty());

  // A structure whose size stops short of the display fields is not read:
  // a caller's old or broken size gives no mode, whatever lies beyond it.
  for (WORD size : {WORD{0}, WORD{12}, static_cast<WORD>(offsetof(DEVMODEW, dmDisplayFrequency))}) {
    // The largest size tried ends exactly where dmDisplayFrequency begins. The 24 is in memory in
    // all three rounds, but it lies outside the size the caller declared and must not count.
    DEVMODEW cut{};
    cut.dmSize = size;
    cut.dmFields = DM_DISPLAYFREQUENCY;
    cut.dmDisplayFrequency = 24;
    EXPECT_EQ(ChangeDisplaySettingsExW(nullptr, &cut, nullptr, 0, nullptr), DISP_CHANGE_BADMODE) << size;
  }
  DEVMODEW whole{};
  // The smallest size that still covers the refresh rate: the field's offset plus its four bytes.
  // The same request is now accepted.
  whole.dmSize = static_cast<WORD>(offsetof(DEVMODEW, dmDisplayFrequency) + sizeof(DWORD));
  whole.dmFields = DM_DISPLAYFREQUENCY;
  whole.dmDisplayFrequency = 24;
  EXPECT_EQ(ChangeDisplaySettingsExW(nullptr, &whole, nullptr, CDS_TEST, nullptr), DISP_CHANGE_SUCCESSFUL);
  // Nothing was recorded since the last clear: the cut structures were refused and the whole one
  // was only tested.
  EXPECT_TRUE(user::DisplayModeChanges().empty());
  DestroyWindow(hwnd);
  // Without this, later tests in the same process, such as the one that expects a single default
  // screen, would find the two monitors set here.
  user::SetMonitors(before);
}

// A display device's DC reports its own monitor's profile; a monitor
// without one has the display's (QMV_DISPLAY_ICC_PROFILE), or none.
TEST(Monitors, EachMonitorReportsItsOwnColourProfile) {
  QMV_TEST_IN_OWN_PROCESS();
  const auto folder = qmv::testing::MakeTestDir("monitor-profiles");
  // Only the paths matter; no profile is written to either of them, and the test compares names,
  // not contents.
  const std::string wide = (folder / "wide.icc").string(), display = (folder / "display.icc").string();
  UseDisplays(
      "monitor x=0 y=0 width=1920 height=1080 primary\n"
      "monitor x=1920 y=0 width=2560 height=1440 icc=" +
      wide + "\n");
  // A value inherited from the environment would give the first monitor a profile and break the
  // checks that expect none.
  unsetenv("QMV_DISPLAY_ICC_PROFILE");
  // Returns whether the device's DC has a profile and puts its path in the argument, which becomes
  // empty when there is none, so no path from an earlier call survives.
  const auto profile = [](const wchar_t* device, std::wstring& path) {
    HDC dc = CreateDCW(L"DISPLAY", device, nullptr, nullptr);
    EXPECT_NE(dc, nullptr);
    DWORD size = 0;
    // The first call passes no buffer and only asks for the length. Its result is not looked at: a
    // size still at 0 means there is no profile.
    GetICMProfileW(dc, &size, nullptr);
    std::wstring name(size ? size : 1, L'\0');
    const BOOL found = size > 0 && GetICMProfileW(dc, &size, name.data());
    // Going through c_str() cuts the string at its terminator, which the buffer's length includes;
    // with it the comparison would fail.
    path = found ? std::wstring(name.c_str()) : std::wstring();
    DeleteDC(dc);
    return found != FALSE;
  };
  std::wstring path;
  ASSERT_TRUE(profile(L"\\\\.\\DISPLAY2", path));
  // The description holds a POSIX path, while the API reports the same file as a Windows path.
  EXPECT_EQ(path, qmv::platform::PosixPathToWindows(wide));
  EXPECT_FALSE(profile(L"\\\\.\\DISPLAY1", path));
  EXPECT_FALSE(profile(nullptr, path));
  // Unlike the description, this variable takes effect on DCs made after it changes, within the
  // same process.
  setenv("QMV_DISPLAY_ICC_PROFILE", display.c_str(), 1);
  ASSERT_TRUE(profile(L"\\\\.\\DISPLAY1", path));
  EXPECT_EQ(path, qmv::platform::PosixPathToWindows(display));
  // The monitor's own icc= entry wins over the profile of the whole display.
  ASSERT_TRUE(profile(L"\\\\.\\DISPLAY2", path));
  EXPECT_EQ(path, qmv::platform::PosixPathToWindows(wide));
  unsetenv("QMV_DISPLAY_ICC_PROFILE");
}

TEST(Monitors, DescriptionFaultsAreFoundAndTheDefaultIsOneScreen) {
  using qmv::platform::user::MonitorDesc;
  using qmv::platform::user::ParseMonitorDescription;
  std::vector<MonitorDesc> out;
  int bad = 0;
  // The fault is reported as a line number counted from 1. The first line is valid, so the unknown
  // word "screen" gives 2.
  EXPECT_FALSE(ParseMonitorDescription("monitor width=100\nscreen x=1\n", out, &bad));
  EXPECT_EQ(bad, 2);
  EXPECT_FALSE(ParseMonitorDescription("monitor dpi=huge\n", out, &bad));
  EXPECT_EQ(bad, 1);
  // A description with only a comment names no monitor and is refused as well.
  EXPECT_FALSE(ParseMonitorDescription("# nothing\n", out, &bad));
  // Numbers a rectangle cannot hold were cut to other values, or made the
  // far edge overflow: the line is refused and the list left as it was.
  out = {MonitorDesc{}};
  // The first two have numbers that fit, but their far edge does not: 2147483000 + 1000 passes
  // 2147483647, and so does 1 + 2147483647. The others do not fit themselves; cut to 32 bits,
  // 4294967296 would turn into 0 and 4294967297 into 1.
  for (const char* line :
       {"monitor x=2147483000 width=1000\n", "monitor y=1 height=2147483647\n", "monitor width=2147483648\n",
        "monitor x=4294967296\n", "monitor height=4294967297\n", "monitor refresh=99999999999999999999\n"}) {
    SCOPED_TRACE(line);
    // Reset so that the 2 from the previous round cannot pass for this one's.
    bad = 0;
    EXPECT_FALSE(ParseMonitorDescription(std::string("monitor\n") + line, out, &bad));
    EXPECT_EQ(bad, 2);
    EXPECT_EQ(out.size(), 1u);
  }
  // The extremes that still fit: -2147483648 + 2147483647 gives a right edge of -1, and 2147482647
  // + 1000 gives exactly INT_MAX.
  ASSERT_TRUE(ParseMonitorDescription("monitor x=-2147483648 y=2147482647 width=2147483647 height=1000\n", out, &bad));
  EXPECT_EQ(out[0].rect.left, INT_MIN);
  EXPECT_EQ(out[0].rect.right, -1);
  EXPECT_EQ(out[0].rect.bottom, INT_MAX);
  // Without a description: one 1920x1080 screen at 96 DPI.
  unsetenv("QMV_DISPLAYS");
  // Parsing above filled only the local list; the process's own monitors are untouched by it.
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetDpiForSystem(), 96u);
  // The DPI passed in decides the height, not the system's 96.
  EXPECT_EQ(GetSystemMetricsForDpi(SM_CYCAPTION, 192), 46);
}

}  // namespace

namespace {
LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A monitor at 96 DPI with one at 192 DPI on its right, and a window class.
void UseMixedDpiMonitorsAndClass(const wchar_t* className, WNDPROC proc) {
  // The border is at x=1600, so the tests place windows at x=100 for the left monitor and x=1700
  // for the right.
  UseDisplays(
      "monitor x=0 y=0 width=1600 height=1000 dpi=96 primary\n"
      "monitor x=1600 y=0 width=3200 height=2000 dpi=192\n");
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = className;
  RegisterClassExW(&wc);
}
}  // namespace

// A window's frame, and its children's borders and scroll bars, are measured
// at the DPI of the monitor it is on: when it is made there, and again when it
// moves to a monitor of another DPI. The client is what is left beside the bar.
TEST(Monitors, FramesAndScrollBarsAreMeasuredAtTheWindowsMonitorsDpi) {
  QMV_TEST_IN_OWN_PROCESS();
  UseMixedDpiMonitorsAndClass(L"QmvFramesAtDpi", PlainProc);
  struct Case {
    const char* name;
    // Left edges of the top window; -1 means it is not moved. At 600 wide it spans 100..700 or
    // 1700..2300, so it is wholly on one monitor.
    int madeAt, movedTo;
    UINT dpi;
  };
  const Case cases[] = {
      {"made on the 96 DPI monitor", 100, -1, 96},
      {"made on the 192 DPI monitor", 1700, -1, 192},
      {"moved from 96 to 192 DPI", 100, 1700, 192},
      {"moved from 192 to 96 DPI", 1700, 100, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND top = CreateWindowExW(0, L"QmvFramesAtDpi", L"", WS_POPUP, c.madeAt, 100, 600, 400, nullptr, nullptr, nullptr,
                               nullptr);
    HWND list = CreateWindowExW(WS_EX_CLIENTEDGE, L"QmvFramesAtDpi", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 10, 10,
                                300, 200, top, nullptr, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    // Only the parent is moved. The child goes along without a call of its own and still has to be
    // measured again. SWP_NOSIZE makes the two zeros for the size ignored.
    if (c.movedTo >= 0) SetWindowPos(top, nullptr, c.movedTo, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(GetDpiForWindow(list), c.dpi);
    RECT window, client;
    GetWindowRect(list, &window);
    GetClientRect(list, &client);
    int edge = GetSystemMetricsForDpi(SM_CXEDGE, c.dpi), bar = GetSystemMetricsForDpi(SM_CXVSCROLL, c.dpi);
    // The width loses an edge on both sides and the vertical bar: with an edge of 2 and a bar of
    // 17, a window 300 wide would leave 279. Metrics of the wrong DPI would give another width.
    EXPECT_EQ(client.right, (window.right - window.left) - 2 * edge - bar);
    // There is no horizontal scroll bar, so the height loses only its two edges.
    EXPECT_EQ(client.bottom, (window.bottom - window.top) - 2 * GetSystemMetricsForDpi(SM_CYEDGE, c.dpi));
    DestroyWindow(top);
  }
}

namespace {

// What a window heard of its DPI change; it applies the suggestion when asked.
struct DpiHeard {
  int count = 0;
  WPARAM dpi = 0;
  RECT suggested{};
  // Set by the test before the move; the other fields are filled in by the window procedure.
  bool apply = false;
};
// Global because the window procedure has no other link to the test; each case resets it before
// making its window.
DpiHeard g_dpiHeard;

LRESULT CALLBACK DpiHearingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DPICHANGED) {
    ++g_dpiHeard.count;
    g_dpiHeard.dpi = wParam;
    // Copied, since the rectangle behind lParam belongs to the message and the test reads it after
    // the handler has returned.
    g_dpiHeard.suggested = *reinterpret_cast<const RECT*>(lParam);
    if (g_dpiHeard.apply) {
      const RECT& r = g_dpiHeard.suggested;
      // Resizes from inside the message. The new place is on the same monitor, so no second
      // WM_DPICHANGED may follow, which the count of 1 checks.
      SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// A window moved onto a monitor of another DPI hears the new DPI and a
// rectangle as large to the eye; as on Windows, the default window procedure
// leaves the window where the move put it, and only a window that applies the
// suggestion takes it.
TEST(Monitors, ADpiChangeSuggestsARectangleThatOnlyTheWindowApplies) {
  QMV_TEST_IN_OWN_PROCESS();
  UseMixedDpiMonitorsAndClass(L"QmvDpiHearing", DpiHearingProc);
  struct Case {
    const char* name;
    bool apply;
    // Unapplied, the window keeps 600x400 and ends at 1700+600=2300 and 100+400=500. Applied, both
    // sides double with the DPI (192/96): 1700+1200=2900 and 100+800=900.
    RECT after;
  };
  const Case cases[] = {
      {"left to the default window procedure", false, {1700, 100, 2300, 500}},
      {"applied by the window", true, {1700, 100, 2900, 900}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_dpiHeard = DpiHeard{};
    g_dpiHeard.apply = c.apply;
    HWND top =
        CreateWindowExW(0, L"QmvDpiHearing", L"", WS_POPUP, 100, 100, 600, 400, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    // Being created on a monitor is not a DPI change, so nothing has been heard before the move.
    EXPECT_EQ(g_dpiHeard.count, 0);
    SetWindowPos(top, nullptr, 1700, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(g_dpiHeard.count, 1);
    // The message carries the DPI of both axes, one in each half of wParam.
    EXPECT_EQ(g_dpiHeard.dpi, MAKEWPARAM(192, 192));
    // The suggestion is the same in both rows; only what the window does with it differs. It keeps
    // the corner that the move chose and scales the size.
    EXPECT_EQ(g_dpiHeard.suggested.left, 1700);
    EXPECT_EQ(g_dpiHeard.suggested.top, 100);
    EXPECT_EQ(g_dpiHeard.suggested.right, 2900);
    EXPECT_EQ(g_dpiHeard.suggested.bottom, 900);
    RECT now{};
    GetWindowRect(top, &now);
    EXPECT_EQ(now.left, c.after.left);
    EXPECT_EQ(now.top, c.after.top);
    EXPECT_EQ(now.right, c.after.right);
    EXPECT_EQ(now.bottom, c.after.bottom);
    DestroyWindow(top);
  }
}
