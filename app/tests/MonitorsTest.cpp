/*
 * Checks how CMonitors looks a CMonitor up by device name or adapter name, and how a CMonitor
 * centres a rectangle. Each test first replaces the platform's monitor list through SetMonitors
 * and then builds CMonitors, so the results depend on that list alone.
 */
#include <gtest/gtest.h>

#include "app/Monitors.h"
#include "platform/user/Monitors.h"

namespace {

using qmv::platform::user::MonitorDesc;

MonitorDesc Monitor(LONG x, const wchar_t* name) {
  MonitorDesc m;
  m.rect = RECT{x, 0, x + 1920, 1080};
  // The work area is 40 pixels shorter than the monitor, so a result of 1040 or 1080 tells which
  // rectangle was used.
  m.work = RECT{x, 0, x + 1920, 1040};
  m.mode.width = 1920;
  m.mode.height = 1080;
  m.name = name;
  return m;
}

TEST(Monitors, PickedByDeviceNameAndAdapter) {
  qmv::platform::user::SetMonitors({Monitor(0, L"Panel"), Monitor(1920, L"Big"), Monitor(3840, L"Big")});
  CMonitors monitors;
  EXPECT_EQ(3, monitors.GetCount());
  EXPECT_TRUE(monitors.GetMonitor(L"Current").IsEmpty());
  EXPECT_TRUE(monitors.GetMonitor(L"\\\\.\\display2").IsEmpty());  // case matters
  const CMonitor second = monitors.GetMonitor(L"\\\\.\\DISPLAY2");
  ASSERT_FALSE(second.IsEmpty());
  RECT work;
  second.GetWorkAreaRect(&work);
  EXPECT_EQ(1920, work.left);
  EXPECT_EQ(1040, work.bottom);

  EXPECT_EQ(second.Handle(), monitors.FindMonitor(L"\\\\.\\DISPLAY9", L"Big").Handle());  // first on that adapter
  const CMonitor third = monitors.FindMonitor(L"\\\\.\\DISPLAY3", L"Big");
  ASSERT_FALSE(third.IsEmpty());
  third.GetWorkAreaRect(&work);
  EXPECT_EQ(3840, work.left);
  EXPECT_EQ(second.Handle(), monitors.FindMonitor(L"\\\\.\\DISPLAY2", L"").Handle());
  EXPECT_TRUE(monitors.FindMonitor(L"Current", L"Big").IsEmpty());
  EXPECT_TRUE(monitors.FindMonitor(L"\\\\.\\DISPLAY1", L"Other").IsEmpty());

  // A monitor unplugged after the list was made is never returned.
  qmv::platform::user::SetMonitors({Monitor(0, L"Panel"), Monitor(1920, L"Big")});
  EXPECT_TRUE(monitors.GetMonitor(L"\\\\.\\DISPLAY3").IsEmpty());
  // With DISPLAY3 gone the adapter name decides, and DISPLAY2 still has its earlier handle.
  EXPECT_EQ(second.Handle(), monitors.FindMonitor(L"\\\\.\\DISPLAY3", L"Big").Handle());
}

TEST(Monitors, CenteringRoundsHalvesAway) {
  qmv::platform::user::SetMonitors({Monitor(0, L"Panel")});
  CMonitors monitors;
  const CMonitor monitor = monitors.GetMonitor(L"\\\\.\\DISPLAY1");
  RECT r{5, 7, 106, 57};
  monitor.CenterRect(&r);
  // Width 106 - 5 = 101 gives (1920 - 101) / 2 = 909.5, rounded to 910. Vertically (1040 - 50) / 2
  // = 495, so centring uses the work area.
  EXPECT_EQ(910, r.left);  // 909.5
  EXPECT_EQ(1011, r.right);
  EXPECT_EQ(495, r.top);
  EXPECT_EQ(545, r.bottom);
}

}  // namespace
