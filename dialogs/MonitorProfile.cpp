/*
 * Finds the monitor nearest the window, opens a device context on its device and asks that for the
 * profile's file name.
 */
#include "dialogs/MonitorProfile.h"

#include <vector>

#include "platform/gdi/wingdi.h"

CStringW GetMonitorIcmProfilePath(HWND window) {
  CStringW path;
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return path;
  HDC dc = CreateDCW(L"DISPLAY", info.szDevice, nullptr, nullptr);
  if (!dc) return path;
  DWORD size = 0;
  GetICMProfileW(dc, &size, nullptr);  // asks for the length
  if (size > 0) {
    // One element more than the reported size keeps the name terminated.
    std::vector<wchar_t> name(size + 1, L'\0');
    if (GetICMProfileW(dc, &size, name.data())) path = name.data();
  }
  DeleteDC(dc);
  return path;
}
