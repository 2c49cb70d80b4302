// The pointer's place as the X server has it at this moment.
#pragma once

#include <optional>

#include "platform/user/winuser.h"

struct SDL_Window;

namespace qmv::platform::user {

// Where the pointer is on the screen of `window`'s X display, asked of the
// server; nothing when the window is not on X. SDL's own global mouse state
// keeps its first answer until its input extension reports raw motion, which
// moves made by other clients need not produce, so it can be far behind.
std::optional<POINT> X11PointerNow(SDL_Window* window);

}  // namespace qmv::platform::user
