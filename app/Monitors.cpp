/*
 * Enumerates the desktop's monitors once, in the CMonitors constructor, and later looks them up by
 * GDI device name, optionally together with the adapter's description. Handles in that snapshot
 * can go stale, so both lookups first ask IsCurrent, which enumerates again, and skip a handle the
 * system no longer lists. Results are copies, and an empty CMonitor stands for no match.
 */
#include "app/Monitors.h"

#include <cmath>

namespace {

// Whether the handle still names a monitor of the desktop.
bool IsCurrent(HMONITOR monitor) {
  struct Search {
    HMONITOR wanted;
    bool found;
  } search{monitor, false};
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR m, HDC, LPRECT, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (m != s->wanted) return TRUE;
        s->found = true;
        // Stops the enumeration at the match, so the result is taken from `found` and not from the
        // call's return value.
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

CString DeviceName(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(monitor, &info)) return CString();
  return CString(info.szDevice);
}

}  // namespace

void CMonitor::GetWorkAreaRect(LPRECT rect) const {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  *rect = RECT{0, 0, 0, 0};
  if (m_hMonitor && GetMonitorInfoW(m_hMonitor, &info)) *rect = info.rcWork;
}

void CMonitor::CenterRect(LPRECT rect) const {
  RECT work;
  GetWorkAreaRect(&work);
  const LONG w = rect->right - rect->left, h = rect->bottom - rect->top;
  // In a work area 0 to 1920 wide, an 800 wide rectangle gets left = (1920 - 800) * 0.5 = 560; one
  // 2000 wide gets -40 and overhangs equally on both sides.
  rect->left = static_cast<LONG>(std::lround(work.left + (work.right - w - work.left) * 0.5));
  rect->top = static_cast<LONG>(std::lround(work.top + (work.bottom - h - work.top) * 0.5));
  rect->right = rect->left + w;
  rect->bottom = rect->top + h;
}

CMonitors::CMonitors() {
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR m, HDC, LPRECT, LPARAM data) -> BOOL {
        auto* self = reinterpret_cast<CMonitors*>(data);
        self->m_monitors.push_back(std::make_unique<CMonitor>(m));
        ++self->m_count;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(this));
}

CMonitor CMonitors::GetMonitor(const CString& deviceName) const {
  if (deviceName == L"Current") return CMonitor();
  for (const auto& monitor : m_monitors) {
    if (!monitor || !IsCurrent(monitor->Handle())) continue;
    if (DeviceName(monitor->Handle()) == deviceName) return *monitor;
  }
  return CMonitor();
}

CMonitor CMonitors::FindMonitor(const CString& deviceName, const CString& adapterDescription) const {
  if (adapterDescription.IsEmpty()) return GetMonitor(deviceName);
  if (deviceName == L"Current") return CMonitor();
  const CMonitor* sameAdapter = nullptr;
  for (const auto& monitor : m_monitors) {
    if (!monitor || !IsCurrent(monitor->Handle())) continue;
    const CString name = DeviceName(monitor->Handle());
    DISPLAY_DEVICEW device{};
    device.cb = sizeof(device);
    // A failed query gives an empty description, which cannot match because `adapterDescription`
    // is not empty here.
    const CString description = EnumDisplayDevicesW(name, 0, &device, 0) ? CString(device.DeviceString) : CString();
    if (description != adapterDescription) continue;
    if (name == deviceName) return *monitor;
    // Remembers the first monitor on the adapter but goes on, since a later one may match the name
    // too.
    if (!sameAdapter) sameAdapter = monitor.get();
  }
  return sameAdapter ? *sameAdapter : CMonitor();
}
