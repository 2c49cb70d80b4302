#include "platform/user/X11Pointer.h"

#include "platform/user/SdlLibrary.h"

// Xlib (through SDL's window-manager header) last: its macros (None, Bool,
// Status, ...) would clash with ours.
#include <SDL_syswm.h>

namespace qmv::platform::user {

std::optional<POINT> X11PointerNow(SDL_Window* window) {
  if (!window) return std::nullopt;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  Display* display = info.info.x11.display;
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
  unsigned int buttons = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY,
                     &buttons)) {
    return std::nullopt;  // the pointer is on another screen of the display
  }
  return POINT{rootX, rootY};
}

}  // namespace qmv::platform::user
