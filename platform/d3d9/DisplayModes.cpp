/*
 * Picks, sets and undoes the display mode of a full-screen device. ChooseFullscreenMode only
 * selects an entry from the adapter's list, TakeDisplayMode switches the monitor to it unless it
 * is there already, and GiveBackDisplayMode undoes the switch. Nothing is remembered here: the
 * caller keeps the chosen mode and learns from `changed` whether there is something to give back.
 */
#include "platform/d3d9/DisplayModes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/user/winuser.h"

namespace qmv::platform::d3d9 {
namespace {

// Display names count from one, adapters from zero: adapter 0 is \\.\DISPLAY1, as
// GetAdapterIdentifier reports it.
std::wstring DeviceName(UINT adapter) { return L"\\\\.\\DISPLAY" + std::to_wstring(adapter + 1); }

bool IsFullscreenFormat(D3DFORMAT format) { return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8; }

}  // namespace

HRESULT ChooseFullscreenMode(UINT adapter, const D3DPRESENT_PARAMETERS& parameters, const D3DDISPLAYMODEEX* given,
                             user::DisplayMode* mode) {
  const std::vector<user::MonitorDesc> monitors = user::Monitors();
  if (adapter >= monitors.size()) return D3DERR_INVALIDCALL;
  UINT refresh = parameters.FullScreen_RefreshRateInHz;
  if (given) {
    if (given->Size != sizeof(D3DDISPLAYMODEEX) || given->Width != parameters.BackBufferWidth ||
        given->Height != parameters.BackBufferHeight || !IsFullscreenFormat(given->Format))
      return D3DERR_INVALIDCALL;
    refresh = given->RefreshRate;
  }
  const user::MonitorDesc& monitor = monitors[adapter];
  const std::vector<user::DisplayMode> modes =
      monitor.modes.empty() ? std::vector<user::DisplayMode>{monitor.mode} : monitor.modes;
  // A rate of 0 matches any refresh rate; interlaced modes and depths other than 32 bits never
  // fit.
  auto fits = [&](const user::DisplayMode& m, UINT rate) {
    return m.width == parameters.BackBufferWidth && m.height == parameters.BackBufferHeight && m.bpp == 32 &&
           !(m.flags & DM_INTERLACED) && (rate == 0 || m.refresh == rate);
  };
  // The default rate keeps the screen's own where the size has it.
  const UINT wanted = refresh != D3DPRESENT_RATE_DEFAULT ? refresh
                      : std::any_of(modes.begin(), modes.end(),
                                    [&](const user::DisplayMode& m) { return fits(m, monitor.mode.refresh); })
                          ? monitor.mode.refresh
                          : 0;
  // For 1280x720 at the default rate on a 144 Hz screen that lists this size at 60 and 120 only,
  // `wanted` is 0 and the entry listed first wins.
  auto found = std::find_if(modes.begin(), modes.end(), [&](const user::DisplayMode& m) { return fits(m, wanted); });
  if (found == modes.end()) return D3DERR_INVALIDCALL;
  *mode = *found;
  return D3D_OK;
}

HRESULT TakeDisplayMode(UINT adapter, const user::DisplayMode& mode, bool* changed) {
  *changed = false;
  const std::vector<user::MonitorDesc> monitors = user::Monitors();
  if (adapter >= monitors.size()) return D3DERR_INVALIDCALL;
  const user::DisplayMode& now = monitors[adapter].mode;
  // Already there: no switch and no flicker, and `changed` stays false.
  if (now.width == mode.width && now.height == mode.height && now.refresh == mode.refresh && now.bpp == mode.bpp)
    return D3D_OK;
  DEVMODEW devMode{};
  devMode.dmSize = sizeof devMode;
  devMode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY | DM_BITSPERPEL;
  devMode.dmPelsWidth = mode.width;
  devMode.dmPelsHeight = mode.height;
  devMode.dmDisplayFrequency = mode.refresh;
  devMode.dmBitsPerPel = mode.bpp;
  const std::wstring name = DeviceName(adapter);
  // CDS_FULLSCREEN makes the change temporary, so the user's stored settings stay as they were.
  if (ChangeDisplaySettingsExW(name.c_str(), &devMode, nullptr, CDS_FULLSCREEN, nullptr) != DISP_CHANGE_SUCCESSFUL)
    return D3DERR_NOTAVAILABLE;
  *changed = true;
  return D3D_OK;
}

void GiveBackDisplayMode(UINT adapter) {
  const std::wstring name = DeviceName(adapter);
  // A null mode with no flags brings back the mode stored in the registry.
  ChangeDisplaySettingsExW(name.c_str(), nullptr, nullptr, 0, nullptr);
}

}  // namespace qmv::platform::d3d9
