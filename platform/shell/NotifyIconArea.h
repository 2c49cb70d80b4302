// What this process gave the desktop — the notification area's icons and the
// recent documents — for a display back end that shows them and for tests and
// headless runs that read them and act as the user on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/shell/shellapi.h"

namespace qmv::platform::shell {

struct NotifyIconRecord {
  HWND hwnd = nullptr;
  UINT id = 0;
  bool byGuid = false;
  GUID guid{};
  UINT callbackMessage = 0;
  HICON icon = nullptr;
  std::wstring tip;
  bool showTip = false;       // the tip shows: before version 4 always, then when NIF_SHOWTIP came last
  bool showTipAsked = false;  // the last NIM_ADD or NIM_MODIFY had NIF_SHOWTIP
  DWORD state = 0;
  UINT version = 0;
  std::wstring info;
  std::wstring infoTitle;
  DWORD infoFlags = 0;
  std::uint64_t serial = 0;  // tells this icon from one added again later with the same window and id
};

// The icons now in the area, in the order they were added.
std::vector<NotifyIconRecord> NotifyIcons();

// The user acts on an icon: `event` (a mouse message, WM_CONTEXTMENU or an
// NIN_ code) at a screen point reaches the icon's window as its callback
// message: version 4 puts the point in wParam and the event and id in lParam,
// earlier versions the id in wParam and the event in lParam. False when the
// icon is unknown or has no callback message.
bool ActOnNotifyIcon(HWND hwnd, UINT id, UINT event, POINT screen);

// The documents given to SHAddToRecentDocs, newest first.
std::vector<std::wstring> RecentDocuments();
// Takes one document off the list; false when it was not there.
bool RemoveRecentDocument(const std::wstring& path);

}  // namespace qmv::platform::shell
