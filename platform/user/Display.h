// The display back ends. Headless is the default: windows paint into memory
// and nothing is shown. With QMV_DISPLAY=sdl (and a display SDL2 can open),
// every visible top-level window is also a borderless SDL window showing its
// pixels (the frame and caption are the window's own), and the display's
// input, window moves and sizes, close requests, focus and file drops come
// back as messages; the real displays are the monitors (QMV_DISPLAY_DPI
// overrides the DPI they report), text on the clipboard is shared with the
// desktop, and a continuous display-required execution state keeps the
// screen saver off. A display that cannot be opened leaves the process
// headless.
#pragma once

#include <vector>

#include "platform/user/Monitors.h"

namespace qmv::platform::user {

enum class DisplayKind { kHeadless, kSdl };

// Opens the display chosen by QMV_DISPLAY the first time it is called and
// lists its monitors in `monitors`; false (monitors untouched) when headless.
bool StartDisplay(std::vector<MonitorDesc>& monitors);
DisplayKind CurrentDisplay();
// Closes the display: its windows go, this process's stay, and it is headless
// from then on (as before a display server goes away). Done at exit anyway.
void StopDisplay();

// For tests and diagnostics: how many times the display showed new pixels of
// a top-level window (0 headless), and whether the screen saver is held off.
unsigned long long DisplayedFrames(HWND hwnd);
bool IsScreenSaverInhibited();

}  // namespace qmv::platform::user
