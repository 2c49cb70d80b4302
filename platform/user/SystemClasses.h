// Registration of the classes user32 itself provides (the dialog class and the
// standard controls), for the libraries of the layer that implement them.
#pragma once

#include "platform/user/winuser.h"

namespace qmv::platform::user {

// Registers a global class that cannot be unregistered; `atom` gives it a fixed
// integer atom as well as its name (0: an atom from the name, as for any class).
ATOM RegisterSystemClass(const WNDCLASSEXW& wc, ATOM atom = 0);

}  // namespace qmv::platform::user
