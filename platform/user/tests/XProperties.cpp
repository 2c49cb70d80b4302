/*
 * Opens its own Xlib connections to a display and hands back what the server holds as plain
 * numbers. The two window readers share one path: open, search by title from the root down, read,
 * close, with an empty vector on failure. The mode maker keeps its connection in a static instead,
 * since closing it would take the new mode away. The mode reader looks at the first CRTC, so an
 * added mode appears there once that CRTC has been switched to it.
 */
#include "platform/user/tests/XProperties.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <cstring>

namespace qmv::testing {
namespace {

::Window FindByTitle(Display* x, ::Window under, const std::string& title) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, under, &root, &parent, &children, &count)) return 0;
  ::Window found = 0;
  // Depth first: a child's own title is tested before its subtree, and the first match ends the
  // search at each level.
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(x, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
    if (!found) found = FindByTitle(x, children[i], title);
  }
  // Xlib allocated the child list, so it is freed here after the recursion has finished with it.
  if (children) XFree(children);
  return found;
}

}  // namespace

std::vector<unsigned long> XWindowProperty(const std::string& display, const std::string& title,
                                           const char* property) {
  std::vector<unsigned long> out;
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return out;
  if (::Window w = FindByTitle(x, DefaultRootWindow(x), title)) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 1 << 20 asks for up to 4 MiB from offset 0.
    if (XGetWindowProperty(x, w, XInternAtom(x, property, False), 0, 1 << 20, False, AnyPropertyType, &type, &format,
                           &items, &after, &data) == Success &&
        data && format == 32) {
      // Xlib returns format 32 items as an array of long, 8 bytes each on 64-bit Linux, so a
      // 4-byte element type would misread them.
      auto* values = reinterpret_cast<unsigned long*>(data);
      out.assign(values, values + items);
    }
    if (data) XFree(data);
  }
  XCloseDisplay(x);
  return out;
}

std::vector<int> XWindowPlace(const std::string& display, const std::string& title) {
  std::vector<int> out;
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return out;
  if (::Window w = FindByTitle(x, DefaultRootWindow(x), title)) {
    XWindowAttributes attributes{};
    ::Window child = 0;
    int left = 0, top = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame; translating the window's (0, 0) gives root coordinates.
    if (XGetWindowAttributes(x, w, &attributes) &&
        XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &left, &top, &child))
      out = {left, top, attributes.width, attributes.height};
  }
  XCloseDisplay(x);
  return out;
}

unsigned long XAtomOf(const std::string& display, const char* name) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return 0;
  unsigned long atom = XInternAtom(x, name, False);
  XCloseDisplay(x);
  return atom;
}

bool XAddOutputMode(const std::string& display, unsigned width, unsigned height, unsigned hTotal, unsigned vTotal,
                    unsigned long dotClock) {
  // A mode lasts as long as the connection that made it: this one stays
  // open with the process.
  static Display* x = nullptr;
  // The display name counts until a connection succeeds; later calls reuse that connection.
  if (!x) x = XOpenDisplay(display.c_str());
  if (!x) return false;
  const ::Window root = DefaultRootWindow(x);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, root);
  bool added = false;
  if (resources && resources->noutput > 0) {
    XRRModeInfo mode{};
    std::string name = std::to_string(width) + "x" + std::to_string(height) + " test";
    mode.width = width;
    mode.height = height;
    mode.dotClock = dotClock;
    // Fixed sync pulses: for 800x600 they run 816 to 832 across and 602 to 604 down, so the totals
    // passed in must reach at least those ends.
    mode.hSyncStart = width + 16;
    mode.hSyncEnd = width + 32;
    mode.hTotal = hTotal;
    mode.vSyncStart = height + 2;
    mode.vSyncEnd = height + 4;
    mode.vTotal = vTotal;
    mode.name = name.data();
    mode.nameLength = static_cast<unsigned>(name.size());
    const RRMode made = XRRCreateMode(x, root, &mode);
    if (made) XRRAddOutputMode(x, resources->outputs[0], made);
    // Waits until the server has handled the requests, so another connection can see the mode on
    // return.
    XSync(x, False);
    added = made != 0;
  }
  if (resources) XRRFreeScreenResources(resources);
  return added;
}

std::vector<int> XShownMode(const std::string& display) {
  std::vector<int> shown;
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return shown;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
  XRRCrtcInfo* crtc = resources && resources->ncrtc > 0 ? XRRGetCrtcInfo(x, resources, resources->crtcs[0]) : nullptr;
  if (crtc) {
    for (int i = 0; i < resources->nmode; ++i) {
      const XRRModeInfo& m = resources->modes[i];
      // A CRTC that is off has mode 0, matches nothing and leaves the result empty.
      if (m.id != crtc->mode) continue;
      // Refresh is the pixel clock over pixels per frame: 40000000 / (1056 * 628) is 60.3, rounded
      // to 60.
      const double product = double(m.hTotal) * double(m.vTotal);
      shown = {int(m.width), int(m.height), product > 0 ? int(std::lround(double(m.dotClock) / product)) : 0,
               DisplayWidth(x, DefaultScreen(x)), DisplayHeight(x, DefaultScreen(x))};
    }
    XRRFreeCrtcInfo(crtc);
  }
  if (resources) XRRFreeScreenResources(resources);
  XCloseDisplay(x);
  return shown;
}

}  // namespace qmv::testing
