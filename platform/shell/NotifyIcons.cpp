// Shell_NotifyIconW: the notification area's icons of this process.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/shell/NotifyIconArea.h"
#include "platform/user/winuser.h"

namespace qmv::platform::shell {
namespace {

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

std::wstring Text(const WCHAR* text, size_t capacity) {
  size_t length = 0;
  while (length < capacity && text[length]) ++length;
  return std::wstring(text, length);
}

bool Matches(const NotifyIconRecord& icon, const NOTIFYICONDATAW& data, bool byGuid) {
  if (byGuid) return icon.byGuid && std::memcmp(&icon.guid, &data.guidItem, sizeof(GUID)) == 0;
  return !icon.byGuid && icon.hwnd == data.hWnd && icon.id == data.uID;
}

// Copies what the flags name; the shell keeps its own copy of the icon.
void Apply(NotifyIconRecord& icon, const NOTIFYICONDATAW& data) {
  bool full = data.cbSize >= sizeof(NOTIFYICONDATAW);
  if (data.uFlags & NIF_MESSAGE) icon.callbackMessage = data.uCallbackMessage;
  if (data.uFlags & NIF_ICON) {
    if (icon.icon) DestroyIcon(icon.icon);
    icon.icon = data.hIcon ? CopyIcon(data.hIcon) : nullptr;
  }
  if (data.uFlags & NIF_TIP) icon.tip = Text(data.szTip, full ? 128 : 64);
  icon.showTipAsked = (data.uFlags & NIF_SHOWTIP) != 0;
  icon.showTip = icon.showTipAsked || icon.version < NOTIFYICON_VERSION_4;
  if (!full) return;
  if (data.uFlags & NIF_STATE) icon.state = (icon.state & ~data.dwStateMask) | (data.dwState & data.dwStateMask);
  if (data.uFlags & NIF_INFO) {
    icon.info = Text(data.szInfo, 256);
    icon.infoTitle = Text(data.szInfoTitle, 64);
    icon.infoFlags = data.dwInfoFlags;
  }
}

}  // namespace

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
    icon = *it;
  }
  if (icon.version >= NOTIFYICON_VERSION_4)
    return PostMessageW(icon.hwnd, icon.callbackMessage,
                        MAKEWPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)),
                        MAKELPARAM(static_cast<WORD>(event), static_cast<WORD>(icon.id)));
  return PostMessageW(icon.hwnd, icon.callbackMessage, icon.id, event);
}

}  // namespace qmv::platform::shell

using qmv::platform::shell::NotifyIconRecord;

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
  using namespace qmv::platform::shell;
  if (!data || data->cbSize < kFirstSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool byGuid = data->cbSize >= sizeof(NOTIFYICONDATAW) && (data->uFlags & NIF_GUID);
  if (!byGuid && !IsWindow(data->hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard guard(AreaLock());
  auto& area = Area();
  auto it = std::find_if(area.begin(), area.end(), [&](const NotifyIconRecord& r) { return Matches(r, *data, byGuid); });
  switch (message) {
    case NIM_ADD: {
      if (it != area.end()) return FALSE;
      NotifyIconRecord icon;
      icon.hwnd = data->hWnd;
      icon.id = data->uID;
      icon.byGuid = byGuid;
      if (byGuid) icon.guid = data->guidItem;
      Apply(icon, *data);
      area.push_back(icon);
      return TRUE;
    }
    case NIM_MODIFY:
      if (it == area.end()) return FALSE;
      Apply(*it, *data);
      return TRUE;
    case NIM_DELETE:
      if (it == area.end()) return FALSE;
      if (it->icon) DestroyIcon(it->icon);
      area.erase(it);
      return TRUE;
    case NIM_SETFOCUS:
      return it != area.end();
    case NIM_SETVERSION:
      if (it == area.end() || data->cbSize < sizeof(NOTIFYICONDATAW) || data->uVersion > NOTIFYICON_VERSION_4)
        return FALSE;
      it->version = data->uVersion;
      it->showTip = it->showTipAsked || it->version < NOTIFYICON_VERSION_4;
      return TRUE;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}
