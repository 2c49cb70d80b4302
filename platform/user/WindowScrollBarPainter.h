// The one point where a program may paint the scroll bars of windows
// (WS_HSCROLL, WS_VSCROLL) itself: the themed toolkit's flat bars on its
// lists, edits and trees. Every time the window manager paints a window's bars
// (with the frame, on a scroll-information change, after scrolling) it asks
// the painter first; a painter that answers true has painted them, and the
// window manager's own drawing is skipped.
#pragma once

#include "platform/user/winuser.h"

namespace qmv::platform::user {

using WindowScrollBarPainter = bool (*)(HWND hwnd, HDC windowDC);

// Installs the painter (null: none) and gives back the one it replaces.
WindowScrollBarPainter SetWindowScrollBarPainter(WindowScrollBarPainter painter);
WindowScrollBarPainter CurrentWindowScrollBarPainter();

}  // namespace qmv::platform::user
