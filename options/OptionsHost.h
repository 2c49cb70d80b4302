// What the options pages ask of the running main window when they apply:
// the main window fills these in while it lives; a page calls only what is
// set, so the pages work (and are tested) without it.
#pragma once

#include <functional>

struct OptionsFrameHooks {
  // Shows or removes the notification-area icon.
  std::function<void(bool shown)> showTrayIcon;
  // Refreshes a group of the main window's controls (0: the volume step
  // of the tool bar, 2: art view and media title, 4: window title, 6:
  // auto-hidden controls).
  std::function<void(int code)> updateControlState;
  // Sets the main window's volume control (which applies it) and balance.
  std::function<void(int volume)> setVolume;
  std::function<void(int balance)> setBalance;
};

OptionsFrameHooks& GetOptionsFrameHooks();
