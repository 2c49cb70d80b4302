// Registration of the classes user32 itself provides (the dialog class and the
// standard controls), for the libraries of the layer that implement them.
#pragma once

#include "platform/user/winuser.h"

namespace qmv::platform::user {

// Registers a global class that cannot be unregistered; `atom` gives it a fixed
// integer atom as well as its name (0: an atom from the name, as for any class).
ATOM RegisterSystemClass(const WNDCLASSEXW& wc, ATOM atom = 0);

// A library whose classes exist once it is loaded hands the window manager the
// function that registers them; it runs on the first look-up of a class by
// name (window creation, GetClassInfo, UnregisterClass), not while libraries
// load. Registration names the desktop's shared atom table, which must not be
// decided before the program's main has set up its environment.
void AddClassProvider(void (*provide)());
// Runs the providers not yet run. Cheap once they have all run.
void ProvideClasses();

// The scroll bars of windows (WS_HSCROLL, WS_VSCROLL) belong to the controls
// library; the window manager calls it to draw them with the frame, to follow
// a press on one (HTHSCROLL, HTVSCROLL) and to forget a window that goes.
struct WindowScrollBars {
  void (*paint)(HWND hwnd, HDC windowDC) = nullptr;
  void (*track)(HWND hwnd, int hitTest, POINT screen) = nullptr;
  void (*forget)(HWND hwnd) = nullptr;
};
void SetWindowScrollBars(const WindowScrollBars& bars);
const WindowScrollBars& CurrentWindowScrollBars();

}  // namespace qmv::platform::user
