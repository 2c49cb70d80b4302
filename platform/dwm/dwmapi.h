// dwmapi: the desktop window manager's answers. Composition is always on (as
// on Windows 8 and later); window attributes are recorded per window, and the
// frame bounds are the window's own rectangle, since our frames have no
// invisible resize borders.
#pragma once

#include <vector>

#include "platform/base/errors.h"
#include "platform/base/types.h"
#include "platform/uxtheme/uxtheme.h"

enum DWMWINDOWATTRIBUTE {
  DWMWA_NCRENDERING_ENABLED = 1,
  DWMWA_NCRENDERING_POLICY = 2,
  DWMWA_TRANSITIONS_FORCEDISABLED = 3,
  DWMWA_ALLOW_NCPAINT = 4,
  DWMWA_CAPTION_BUTTON_BOUNDS = 5,
  DWMWA_NONCLIENT_RTL_LAYOUT = 6,
  DWMWA_FORCE_ICONIC_REPRESENTATION = 7,
  DWMWA_FLIP3D_POLICY = 8,
  DWMWA_EXTENDED_FRAME_BOUNDS = 9,
  DWMWA_HAS_ICONIC_BITMAP = 10,
  DWMWA_DISALLOW_PEEK = 11,
  DWMWA_EXCLUDED_FROM_PEEK = 12,
  DWMWA_CLOAK = 13,
  DWMWA_CLOAKED = 14,
  DWMWA_FREEZE_REPRESENTATION = 15,
  DWMWA_PASSIVE_UPDATE_MODE = 16,
  DWMWA_USE_HOSTBACKDROPBRUSH = 17,
  DWMWA_USE_IMMERSIVE_DARK_MODE = 20,
  DWMWA_WINDOW_CORNER_PREFERENCE = 33,
  DWMWA_BORDER_COLOR = 34,
  DWMWA_CAPTION_COLOR = 35,
  DWMWA_TEXT_COLOR = 36,
  DWMWA_VISIBLE_FRAME_BORDER_THICKNESS = 37,
  DWMWA_SYSTEMBACKDROP_TYPE = 38,
  DWMWA_LAST
};

enum DWMNCRENDERINGPOLICY { DWMNCRP_USEWINDOWSTYLE, DWMNCRP_DISABLED, DWMNCRP_ENABLED, DWMNCRP_LAST };

#define DWM_CLOAKED_APP 0x00000001
#define DWM_CLOAKED_SHELL 0x00000002
#define DWM_CLOAKED_INHERITED 0x00000004

#define DWM_EC_DISABLECOMPOSITION 0
#define DWM_EC_ENABLECOMPOSITION 1

HRESULT DwmIsCompositionEnabled(BOOL* enabled);
// Windows 8 and later keep composition on whatever is asked; so does this.
HRESULT DwmEnableComposition(UINT action);
// Attributes Windows 10 (19045) accepts are recorded; later ones (corner
// preference, colours, backdrops) fail with E_INVALIDARG as they do there.
HRESULT DwmSetWindowAttribute(HWND hwnd, DWORD attribute, LPCVOID value, DWORD size);
HRESULT DwmGetWindowAttribute(HWND hwnd, DWORD attribute, PVOID value, DWORD size);
HRESULT DwmExtendFrameIntoClientArea(HWND hwnd, const MARGINS* margins);
HRESULT DwmFlush();

namespace qmv::platform::dwm {

// What was last set for a window: a recorded 32-bit attribute value
// (false when never set), and the margins extended into the client area.
bool GetRecordedAttribute(HWND hwnd, DWORD attribute, DWORD& value);
bool GetExtendedFrame(HWND hwnd, MARGINS& margins);
// What user32's SetWindowCompositionAttribute recorded for an attribute
// (26 is the dark-colours switch the themed frames use).
bool GetCompositionAttribute(HWND hwnd, DWORD attribute, std::vector<BYTE>& data);

}  // namespace qmv::platform::dwm
