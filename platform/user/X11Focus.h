// Which window the X server gives the keyboard focus to, asked of it.
#pragma once

#include <optional>

struct SDL_Window;

namespace qmv::platform::user {

// Whether the X server, asked now, has the keyboard focus on `window`. The
// answer comes after every request this process made on SDL's connection,
// so it is the focus after this process's own focus changes: a focus gain
// the server no longer holds is old news. Nothing when it cannot be told
// (not on X, or the focus follows the pointer).
std::optional<bool> X11HoldsFocus(SDL_Window* window);

}  // namespace qmv::platform::user
