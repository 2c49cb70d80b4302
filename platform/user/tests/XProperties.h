// Reading what the X server holds for the windows a test shows, kept apart
// from the Windows headers (Xlib's macros would clash with them).
#pragma once

#include <string>
#include <vector>

namespace qmv::testing {

// The 32-bit items of a property of the X window titled `title` (searched
// through the whole tree), empty when there is no such window or property.
std::vector<unsigned long> XWindowProperty(const std::string& display, const std::string& title,
                                           const char* property);
// The place and size of the X window titled `title` on the screen, as
// {left, top, width, height}; empty when there is no such window.
std::vector<int> XWindowPlace(const std::string& display, const std::string& title);
// The atom of a name on that server (0 when it cannot be reached).
unsigned long XAtomOf(const std::string& display, const char* name);

}  // namespace qmv::testing
