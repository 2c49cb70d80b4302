// The display mode a full-screen device takes while it holds the screen.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/user/Monitors.h"

namespace qmv::platform::d3d9 {

// The adapter's mode for full-screen parameters: the back buffer's size at
// the refresh rate asked (of `given`, for an Ex device, which must name the
// back buffer's size), the current rate or the first listed for that size
// when 0 asks for the default. D3DERR_INVALIDCALL when the adapter lists no
// such mode.
HRESULT ChooseFullscreenMode(UINT adapter, const D3DPRESENT_PARAMETERS& parameters, const D3DDISPLAYMODEEX* given,
                             user::DisplayMode* mode);

// Puts the mode on the adapter's monitor for as long as the process runs
// (unless given back first). `changed` tells whether the monitor had
// another mode; D3DERR_NOTAVAILABLE when the display refuses it.
HRESULT TakeDisplayMode(UINT adapter, const user::DisplayMode& mode, bool* changed);

// The monitor goes back to the mode it keeps (the desktop's own).
void GiveBackDisplayMode(UINT adapter);

}  // namespace qmv::platform::d3d9
