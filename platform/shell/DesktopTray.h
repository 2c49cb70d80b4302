// The notification area's icons shown on the desktop's own tray: each icon is
// a StatusNotifierItem on the session bus, registered with the desktop's
// org.kde.StatusNotifierWatcher, and its balloons go to the desktop's
// notification service. Without a session bus the icons stay recorded only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/shell/shellapi.h"

namespace qmv::platform::shell::tray {

// What the desktop shows of one icon: plain data, taken on the caller's
// thread, so that the bus thread never touches the caller's icon handles.
struct DesktopIcon {
  std::uint64_t serial = 0;  // the icon's identity while it lives
  HWND hwnd = nullptr;
  UINT id = 0;
  UINT callbackMessage = 0;
  UINT version = 0;
  std::wstring tip;
  bool showTip = false;
  bool hidden = false;
  int width = 0, height = 0;
  std::vector<std::uint8_t> argb;  // width * height pixels, A R G B bytes each (network order)
  std::wstring info, infoTitle;
  DWORD infoFlags = 0;
};

// What a change touched, for the signals the tray listens to.
enum Change : unsigned {
  kIconChanged = 1,
  kTipChanged = 2,
  kStatusChanged = 4,
  kBalloonChanged = 8,
};

// An icon's pixels as the tray wants them; empty for a null or unreadable icon.
void IconPixels(HICON icon, DesktopIcon& into);

// An icon added (`changes` ignored) or changed. Never blocks on the bus.
void Show(const DesktopIcon& icon, bool added, unsigned changes);
// An icon deleted: its item leaves the bus.
void Remove(std::uint64_t serial);

// The callback message of an icon in the form of its version: version 4 puts
// the point in wParam and the event and id in lParam, earlier versions the id
// in wParam and the event in lParam.
bool PostIconEvent(HWND hwnd, UINT callbackMessage, UINT id, UINT version, UINT event, POINT screen);

}  // namespace qmv::platform::shell::tray
