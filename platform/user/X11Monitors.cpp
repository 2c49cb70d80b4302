#include "platform/user/X11Monitors.h"

#include "platform/base/utf.h"

// Xlib last: its macros (None, Bool, Status, ...) would clash with ours.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace qmv::platform::user {

std::optional<std::vector<X11Monitor>> X11Monitors() {
  // A connection of its own: the list is read before the display has a
  // window, and from the display's thread only.
  Display* x = XOpenDisplay(nullptr);
  if (!x) return std::nullopt;
  std::optional<std::vector<X11Monitor>> out;
  int event = 0, error = 0, major = 0, minor = 0;
  if (XRRQueryExtension(x, &event, &error) && XRRQueryVersion(x, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int count = 0;
    if (XRRMonitorInfo* monitors = XRRGetMonitors(x, DefaultRootWindow(x), True, &count)) {
      out.emplace();
      for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        if (m.width <= 0 || m.height <= 0) continue;
        X11Monitor monitor;
        monitor.rect = RECT{m.x, m.y, m.x + m.width, m.y + m.height};
        monitor.widthMm = m.mwidth;
        monitor.heightMm = m.mheight;
        monitor.primary = m.primary != 0;
        if (char* name = m.name ? XGetAtomName(x, m.name) : nullptr) {
          monitor.name = Utf8ToWide(name);
          XFree(name);
        }
        out->push_back(std::move(monitor));
      }
      XRRFreeMonitors(monitors);
    }
  }
  XCloseDisplay(x);
  return out;
}

}  // namespace qmv::platform::user
