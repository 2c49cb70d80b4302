// Which colour profile each display device has: the window manager, which
// knows the monitors, answers for GetICMProfileW.
#pragma once

#include <string>

namespace qmv::platform::gdi {

// The profile of a display device ("\\.\DISPLAY2"; empty for the primary
// one): a file path, empty for a monitor without one of its own.
using DisplayProfileLookup = std::wstring (*)(const std::wstring& device);
void SetDisplayProfileLookup(DisplayProfileLookup lookup);
DisplayProfileLookup GetDisplayProfileLookup();

}  // namespace qmv::platform::gdi
