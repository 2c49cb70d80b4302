// Display modes of an X server's monitors, set through RandR on a
// connection of this module's own.
#pragma once

#include "platform/user/Monitors.h"

namespace qmv::platform::user {

// Shows `mode` (its size and refresh rate; a mode without a pixel clock
// counts as 60 Hz, as the display lists it) on the CRTC that shows
// `monitor` (its place on the desktop), taking the output's own mode of
// that size and rate. A CRTC that is the screen's only one takes the
// screen's size with it. False when the output has no such mode or the
// server refuses it.
bool X11ShowDisplayMode(const RECT& monitor, const DisplayMode& mode);

}  // namespace qmv::platform::user
