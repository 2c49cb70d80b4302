// Pictures converted for the monitor that shows a window: from sRGB to the
// monitor's colour profile. The desktop integration provides the conversion;
// until it is installed, a monitor without a profile of its own (sRGB) needs
// none and one with a profile is left unconverted.
#pragma once

#include <functional>

#include "platform/mfc/atlimage.h"

// Converts a 24- or 32-bit image in place; false, and no change, below 24 bits
// per pixel or when the monitor's profile cannot be applied.
bool ApplyMonitorIcmProfile(HWND window, CImage& image);

// The conversion to the monitor's own profile (window, image) -> converted;
// none puts the stand-in back.
using MonitorIcmConverter = std::function<bool(HWND window, CImage& image)>;
void SetMonitorIcmConverter(MonitorIcmConverter converter);
