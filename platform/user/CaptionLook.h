// The frame's look that the desktop window manager chooses for a window: the
// dark caption a program asks for with DWMWA_USE_IMMERSIVE_DARK_MODE.
#pragma once

#include "platform/user/winuser.h"

namespace qmv::platform::user {

// Sets whether the window's frame is drawn dark, and draws it again when it
// is shown. False for a window that is not there.
bool SetDarkCaption(HWND hwnd, bool dark);

}  // namespace qmv::platform::user
