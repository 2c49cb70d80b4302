#include "platform/user/X11Focus.h"

#include "platform/user/SdlLibrary.h"

// Xlib (through SDL's window-manager header) last: its macros (None, Bool,
// Status, ...) would clash with ours.
#include <SDL_syswm.h>

namespace qmv::platform::user {

std::optional<bool> X11HoldsFocus(SDL_Window* window) {
  if (!window) return std::nullopt;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  Display* display = info.info.x11.display;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == None || focus == PointerRoot) return std::nullopt;
  return focus == info.info.x11.window;
}

}  // namespace qmv::platform::user
