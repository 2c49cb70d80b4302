// Shell_NotifyIconW: the notification area's icons of this process.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/shell/DesktopTray.h"
#include "platform/shell/NotifyIconArea.h"
#include "platform/user/winuser.h"

namespace qmv::platform::shell {
namespace {

// Allocated once and not deleted, as is the list below, so both still work while static objects
// are being destroyed at exit.
std::mutex& AreaLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<NotifyIconRecord>& Area() {
  static auto* icons = new std::vector<NotifyIconRecord>;
  return *icons;
}

// The smallest block the shell takes: the first version's, up to a 64-character tip.
constexpr DWORD kFirstSize = offsetof(NOTIFYICONDATAW, szTip) + 64 * sizeof(WCHAR);

// Stops at the terminator or at the capacity, so a field filled to its last character is taken
// whole without reading past it.
std::wstring Text(const WCHAR* text, size_t capacity) {
  size_t length = 0;
  while (length < capacity && text[length]) ++length;
  return std::wstring(text, length);
}

// An icon added by GUID is found by its GUID alone, and one added by window and id by those two.
// The kinds do not match each other even when window and id agree.
bool Matches(const NotifyIconRecord& icon, const NOTIFYICONDATAW& data, bool byGuid) {
  if (byGuid) return icon.byGuid && std::memcmp(&icon.guid, &data.guidItem, sizeof(GUID)) == 0;
  return !icon.byGuid && icon.hwnd == data.hWnd && icon.id == data.uID;
}

// Copies what the flags name; the shell keeps its own copy of the icon.
// Answers what changed, for a desktop that shows the icon.
unsigned Apply(NotifyIconRecord& icon, const NOTIFYICONDATAW& data) {
  unsigned changes = 0;
  // The state, balloon and GUID fields lie beyond the first version's block, so they are read only
  // when the caller's size covers the whole structure.
  bool full = data.cbSize >= sizeof(NOTIFYICONDATAW);
  bool tipShown = icon.showTip;
  if (data.uFlags & NIF_MESSAGE) icon.callbackMessage = data.uCallbackMessage;
  if (data.uFlags & NIF_ICON) {
    // The record owns its copy, so the old one is destroyed before it is replaced. A null icon
    // with NIF_ICON leaves the record without one.
    if (icon.icon) DestroyIcon(icon.icon);
    icon.icon = data.hIcon ? CopyIcon(data.hIcon) : nullptr;
    changes |= tray::kIconChanged;
  }
  if (data.uFlags & NIF_TIP) {
    // A short block may end after 64 tip characters, and reading 128 would run past it.
    icon.tip = Text(data.szTip, full ? 128 : 64);
    changes |= tray::kTipChanged;
  }
  icon.showTipAsked = (data.uFlags & NIF_SHOWTIP) != 0;
  // With version 3 the tip shows whether or not the flag came; with version 4 the same call
  // without NIF_SHOWTIP hides it.
  icon.showTip = icon.showTipAsked || icon.version < NOTIFYICON_VERSION_4;
  if (icon.showTip != tipShown) changes |= tray::kTipChanged;
  if (!full) return changes;
  if (data.uFlags & NIF_STATE) {
    // Only masked bits change: state 3 with mask 2 and new value 0 becomes 1.
    icon.state = (icon.state & ~data.dwStateMask) | (data.dwState & data.dwStateMask);
    changes |= tray::kStatusChanged;
  }
  if (data.uFlags & NIF_INFO) {
    icon.info = Text(data.szInfo, 256);
    icon.infoTitle = Text(data.szInfoTitle, 64);
    icon.infoFlags = data.dwInfoFlags;
    changes |= tray::kBalloonChanged;
  }
  return changes;
}

// What the desktop's tray shows of an icon.
tray::DesktopIcon ForDesktop(const NotifyIconRecord& icon) {
  tray::DesktopIcon out;
  out.serial = icon.serial;
  out.hwnd = icon.hwnd;
  out.id = icon.id;
  out.callbackMessage = icon.callbackMessage;
  out.version = icon.version;
  out.tip = icon.tip;
  out.showTip = icon.showTip;
  out.hidden = (icon.state & NIS_HIDDEN) != 0;
  // The pixels are taken while the caller holds the area's lock, so another thread cannot destroy
  // the icon meanwhile. The desktop then needs no handle.
  tray::IconPixels(icon.icon, out);
  out.info = icon.info;
  out.infoTitle = icon.infoTitle;
  out.infoFlags = icon.infoFlags;
  return out;
}

std::uint64_t g_nextSerial = 1;  // guarded by AreaLock

}  // namespace

// The records are copies, but their icon handles still belong to the area, and a later NIM_MODIFY
// or NIM_DELETE may destroy them.
std::vector<NotifyIconRecord> NotifyIcons() {
  std::lock_guard guard(AreaLock());
  return Area();
}

bool ActOnNotifyIcon(HWND hwnd, UINT id, UINT event, POINT screen) {
  NotifyIconRecord icon;
  {
    std::lock_guard guard(AreaLock());
    auto& area = Area();
    auto it = std::find_if(area.begin(), area.end(),
                           [&](const NotifyIconRecord& r) { return !r.byGuid && r.hwnd == hwnd && r.id == id; });
    if (it == area.end() || !it->callbackMessage) return false;
    // Copied so that the event is posted after the lock is let go, and a change to the list cannot
    // invalidate it.
    icon = *it;
  }
  return tray::PostIconEvent(icon.hwnd, icon.callbackMessage, icon.id, icon.version, event, screen);
}

}  // namespace qmv::platform::shell

using qmv::platform::shell::NotifyIconRecord;

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
  using namespace qmv::platform::shell;
  if (!data || data->cbSize < kFirstSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A short block has no GUID to read, so its NIF_GUID is ignored. An icon named by GUID skips the
  // window check below.
  bool byGuid = data->cbSize >= sizeof(NOTIFYICONDATAW) && (data->uFlags & NIF_GUID);
  if (!byGuid && !IsWindow(data->hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The desktop hears of a change after the area's lock is let go.
  bool shown = false, added = false, removed = false;
  unsigned changes = 0;
  tray::DesktopIcon desktop;
  BOOL answer = FALSE;
  {
    // The returns inside this block leave before the desktop calls at the end, so a refused
    // request is not reported to it.
    std::lock_guard guard(AreaLock());
    auto& area = Area();
    auto it =
        std::find_if(area.begin(), area.end(), [&](const NotifyIconRecord& r) { return Matches(r, *data, byGuid); });
    switch (message) {
      case NIM_ADD: {
        if (it != area.end()) return FALSE;
        NotifyIconRecord icon;
        icon.hwnd = data->hWnd;
        icon.id = data->uID;
        icon.byGuid = byGuid;
        // The number grows with each icon added, so one deleted and added again with the same
        // window and id gets a new serial.
        icon.serial = g_nextSerial++;
        if (byGuid) icon.guid = data->guidItem;
        // What changed is not needed here, since the desktop is told that the icon is new. The
        // version is still 0 at this point, so the tip shows.
        Apply(icon, *data);
        area.push_back(icon);
        desktop = ForDesktop(icon);
        shown = added = true;
        answer = TRUE;
        break;
      }
      case NIM_MODIFY:
        if (it == area.end()) return FALSE;
        changes = Apply(*it, *data);
        desktop = ForDesktop(*it);
        shown = true;
        answer = TRUE;
        break;
      case NIM_DELETE:
        if (it == area.end()) return FALSE;
        if (it->icon) DestroyIcon(it->icon);
        // The serial is all the desktop needs for a removal, and it must be saved before the erase
        // destroys the record.
        desktop.serial = it->serial;
        area.erase(it);
        removed = true;
        answer = TRUE;
        break;
      case NIM_SETFOCUS:
        return it != area.end();
      case NIM_SETVERSION: {
        if (it == area.end() || data->cbSize < sizeof(NOTIFYICONDATAW) || data->uVersion > NOTIFYICON_VERSION_4)
          return FALSE;
        bool tipShown = it->showTip;
        it->version = data->uVersion;
        // Uses the flag remembered from the last add or modify. An icon added without NIF_SHOWTIP
        // showed its tip at version 0; moving to version 4 hides it and reports a changed tip.
        it->showTip = it->showTipAsked || it->version < NOTIFYICON_VERSION_4;
        changes = it->showTip != tipShown ? tray::kTipChanged : 0u;
        desktop = ForDesktop(*it);
        shown = true;
        answer = TRUE;
        break;
      }
      default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
  }
  // At most one of these two runs, and both work from copies made under the lock.
  if (shown) tray::Show(desktop, added, changes);
  if (removed) tray::Remove(desktop.serial);
  return answer;
}
