#include "platform/user/tests/XProperties.h"

#include <X11/Xlib.h>

namespace qmv::testing {
namespace {

::Window FindByTitle(Display* x, ::Window under, const std::string& title) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, under, &root, &parent, &children, &count)) return 0;
  ::Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(x, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
    if (!found) found = FindByTitle(x, children[i], title);
  }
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
    if (XGetWindowProperty(x, w, XInternAtom(x, property, False), 0, 1 << 20, False, AnyPropertyType, &type, &format,
                           &items, &after, &data) == Success &&
        data && format == 32) {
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

}  // namespace qmv::testing
