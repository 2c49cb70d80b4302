// The pixels of a window as the display would show them: for tests, and for
// looking at a window without a display.
#pragma once

#include <memory>
#include <string>

#include "platform/gdi/surface.h"
#include "platform/user/winuser.h"

namespace qmv::platform::user {

// A copy of a window's pixels (its whole rectangle, or the client area),
// after pending painting is done. Null for an invalid window.
std::shared_ptr<gdi::Surface> CaptureWindow(HWND hwnd, bool clientOnly = false);
// The same written as a PNG file; false when it cannot be written.
bool SaveWindowPng(HWND hwnd, const std::string& path, bool clientOnly = false);

}  // namespace qmv::platform::user
