// The monitors of the desktop. Without a display they are virtual, read from
// the description file named by QMV_DISPLAYS; without that, one 1920x1080
// monitor at 96 DPI and 60 Hz with a 40-pixel task bar at the bottom.
//
// Description file: one monitor per line, '#' starts a comment. Each line is
// "monitor" followed by key=value words:
//   x=0 y=0 width=1920 height=1080     the monitor's rectangle on the desktop
//   dpi=96                              its DPI (96, 120, 144, 192, ...)
//   refresh=60                          refresh rate in Hz
//   bpp=32                              colour depth
//   work=0,0,1920,1040                  work area (default: the whole monitor)
//   icc=/path/profile.icc               colour profile of the monitor
//   name=Virtual Monitor                the name EnumDisplayDevicesW reports
//   modes=1920x1080@60,1280x720@60      modes it accepts (default: its own); a
//                                       trailing "i" marks an interlaced mode
//   primary                             the primary monitor (default: the first)
// Example:
//   monitor x=0 y=0 width=1920 height=1080 dpi=96 refresh=60 primary
//   monitor x=1920 y=0 width=2560 height=1440 dpi=144 refresh=144
#pragma once

#include <string>
#include <vector>

#include "platform/user/winuser.h"

namespace qmv::platform::user {

struct DisplayMode {
  DWORD width = 0;
  DWORD height = 0;
  DWORD refresh = 60;
  DWORD bpp = 32;
  DWORD flags = 0;  // DEVMODE dmDisplayFlags: DM_INTERLACED
  bool operator==(const DisplayMode&) const = default;
};

struct MonitorDesc {
  RECT rect{};
  RECT work{};
  UINT dpi = USER_DEFAULT_SCREEN_DPI;
  DisplayMode mode;
  // The mode the registry keeps for the monitor: what a change without
  // CDS_UPDATEREGISTRY goes back to. Empty (width 0) until the list is set;
  // then the mode the monitor had.
  DisplayMode registryMode;
  // The current mode was set with CDS_FULLSCREEN: it lasts only while the
  // process that set it runs.
  bool temporaryMode = false;
  std::vector<DisplayMode> modes;
  std::wstring icc;
  std::wstring name = L"Generic PnP Monitor";
  bool primary = false;
  bool real = false;  // a display's own monitor: its mode is not switched
};

// A copy of the current list, the primary first.
std::vector<MonitorDesc> Monitors();
size_t MonitorCount();
RECT VirtualScreenRect();
UINT SystemDpi();
// The monitor handle of list entry i and back; null / -1 when out of range.
HMONITOR MonitorHandle(size_t index);
int MonitorIndex(HMONITOR monitor);
// Replaces the list (a display back end that lists real displays, or a mode change).
void SetMonitors(std::vector<MonitorDesc> monitors);
// Parses a description; false with the line number of the first fault.
bool ParseMonitorDescription(const std::string& text, std::vector<MonitorDesc>& out, int* badLine);

// Every mode ChangeDisplaySettingsEx put on a monitor, in order, so that a
// test can tell which modes a program went through even when the monitor
// ends in the mode it began with.
struct DisplayModeChange {
  size_t monitor = 0;  // index in the list
  DisplayMode mode;
  DWORD flags = 0;  // the CDS_* flags of the call
};
std::vector<DisplayModeChange> DisplayModeChanges();
void ClearDisplayModeChanges();

// How a display puts a mode on one of its own monitors (`real`), given
// the monitor's place and the mode; true once it shows. Without one, such
// monitors keep their modes.
using RealDisplayModeChanger = bool (*)(const RECT& monitor, const DisplayMode& mode);
void SetRealDisplayModeChanger(RealDisplayModeChanger changer);

// What the system does when the process ends, however it ends (a crash
// included): a mode set with CDS_FULLSCREEN gives way to the registry's.
// Runs at exit once such a mode was set; a test calls it to see the end.
void EndProcessDisplayModes();

}  // namespace qmv::platform::user
