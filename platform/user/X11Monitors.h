// The monitors of an X desktop as the server's RandR lists them (version
// 1.5): one per lit output, or the ones the desktop defines itself, as
// `xrandr --setmonitor` does for one output split in two or two outputs
// joined. SDL lists outputs only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/user/winuser.h"

namespace qmv::platform::user {

struct X11Monitor {
  RECT rect{};
  int widthMm = 0;
  int heightMm = 0;
  std::wstring name;
  bool primary = false;
};

// The monitors of the X display SDL shows its windows on (DISPLAY); nothing
// when that display cannot be reached or its RandR is older than 1.5.
std::optional<std::vector<X11Monitor>> X11Monitors();

}  // namespace qmv::platform::user
