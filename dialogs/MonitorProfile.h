// The colour profile of the display a window is shown on, for the video
// presenters' colour management.
#pragma once

#include "platform/text/atlstr.h"
#include "platform/user/winuser.h"

// The ICC profile file of the display that shows the window (the display
// device context of its monitor's device); empty when there is no such
// device context or the display has no profile.
CStringW GetMonitorIcmProfilePath(HWND window);
