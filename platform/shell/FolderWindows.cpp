// Showing files in the desktop's file manager: the file manager's own
// interface on the session bus selects them; a desktop without one at least
// gets the folder opened.
#include <dbus/dbus.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/fs/pathmap.h"
#include "platform/shell/PathText.h"
#include "platform/shell/shellapi.h"
#include "platform/shell/shobjidl.h"
#include "platform/user/winuser.h"

namespace {

constexpr char kFileManager[] = "org.freedesktop.FileManager1";
constexpr char kFileManagerPath[] = "/org/freedesktop/FileManager1";
// Long enough for a file manager the bus starts on demand to come up.
constexpr int kFileManagerTimeoutMs = 10000;

// The Windows path an item list holds; empty when it holds none.
std::wstring PathOfItems(PCIDLIST_ABSOLUTE list) {
  WCHAR path[MAX_PATH];
  return SHGetPathFromIDListW(list, path) ? std::wstring(path) : std::wstring();
}

std::wstring FolderOfPath(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return {};
  // "C:\" keeps its separator: it is the root's name.
  return path.substr(0, slash == 2 ? 3 : slash);
}

// Asks the session bus's file manager to show the items; false when there is
// no bus or nothing on it answers.
bool AskFileManagerToShow(const std::vector<std::string>& uris) {
  // Only an address given: looking for a bus any other way could start one.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return false;
  static const bool threads = dbus_threads_init_default();
  if (!threads) return false;
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_connection_open_private(address, &error);
  if (!bus) {
    dbus_error_free(&error);
    return false;
  }
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  bool shown = false;
  if (dbus_bus_register(bus, &error)) {
    if (DBusMessage* call = dbus_message_new_method_call(kFileManager, kFileManagerPath, kFileManager, "ShowItems")) {
      DBusMessageIter args, list;
      dbus_message_iter_init_append(call, &args);
      bool built = dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &list);
      for (const std::string& uri : uris) {
        const char* text = uri.c_str();
        built = built && dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &text);
      }
      built = built && dbus_message_iter_close_container(&args, &list);
      const char* startup = "";
      built = built && dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &startup);
      if (built) {
        if (DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, kFileManagerTimeoutMs, &error)) {
          shown = true;
          dbus_message_unref(reply);
        }
      }
      dbus_message_unref(call);
    }
  }
  dbus_error_free(&error);
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  return shown;
}

}  // namespace

HRESULT SHOpenFolderAndSelectItems(PCIDLIST_ABSOLUTE folderList, UINT count, PCUITEMID_CHILD_ARRAY children,
                                   DWORD flags) {
  if (flags & (OFASI_EDIT | OFASI_OPENDESKTOP)) return E_NOTIMPL;
  if (flags) return E_INVALIDARG;
  const std::wstring folder = PathOfItems(folderList);
  if (folder.empty() || (count && !children)) return E_INVALIDARG;
  std::vector<std::wstring> selected;
  if (!count) selected.push_back(folder);
  for (UINT i = 0; i < count; ++i) {
    // Each item of this shell holds its whole path, so a child is checked to
    // lie in the folder rather than joined to it.
    std::wstring child = PathOfItems(children[i]);
    if (child.empty() || FolderOfPath(child) != folder) return E_INVALIDARG;
    selected.push_back(std::move(child));
  }
  std::vector<std::string> uris;
  for (const std::wstring& path : selected) {
    std::string posix;
    if (!qmv::platform::WindowsPathToPosix(path, posix)) return E_INVALIDARG;
    uris.push_back("file://" + qmv::platform::shell::EscapeUrlPath(posix));
  }
  if (AskFileManagerToShow(uris)) return S_OK;
  // No file manager to select them: their folder, opened as the desktop opens
  // a folder.
  const std::wstring shown = count ? folder : FolderOfPath(folder);
  if (shown.empty()) return E_INVALIDARG;
  SHELLEXECUTEINFOW open{};
  open.cbSize = sizeof open;
  open.lpVerb = L"open";
  open.lpFile = shown.c_str();
  open.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&open)) return S_OK;
  const DWORD why = GetLastError();
  return HRESULT_FROM_WIN32(why ? why : ERROR_NO_ASSOCIATION);
}
