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
// Adds a mode of that timing to the screen's first output, for as long as
// the process runs; false when the server refused it.
bool XAddOutputMode(const std::string& display, unsigned width, unsigned height, unsigned hTotal, unsigned vTotal,
                    unsigned long dotClock);
// What the first CRTC shows, {width, height, refresh (0 without a pixel
// clock)}, and the screen's size after it; empty when it cannot be read.
std::vector<int> XShownMode(const std::string& display);

}  // namespace qmv::testing
