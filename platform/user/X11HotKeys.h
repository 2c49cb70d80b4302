// Hot keys grabbed on the X server, so they reach the process whichever
// program is in front (the SDL2 display's; media keys are the usual ones).
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/user/winuser.h"

namespace qmv::platform::user {

class X11HotKeys {
 public:
  X11HotKeys();
  ~X11HotKeys();
  X11HotKeys(const X11HotKeys&) = delete;
  X11HotKeys& operator=(const X11HotKeys&) = delete;

  // Connects to the X server of DISPLAY; false when there is none.
  bool Open();
  // Grabs the hot keys newly wanted (modifiers MOD_*, virtual key) and lets
  // go of those no longer wanted. A key another program holds, or one the
  // keyboard lacks, stays with the in-process hot keys.
  void Update(const std::vector<std::pair<UINT, UINT>>& wanted);
  // Calls `pressed(modifiers, vk, repeat)` for each grabbed key pressed since.
  void Read(const std::function<void(UINT, UINT, bool)>& pressed);

 private:
  struct Impl;
  std::unique_ptr<Impl> m;
};

}  // namespace qmv::platform::user
