/*
 * Makes the player a choice for media files, folders and inserted discs: it writes progIds, verbs,
 * drop targets and AutoPlay handlers to the registry and carries the file types over to the
 * desktop's MIME lists and entry. Queries go the other way, comparing the stored open command with
 * the one this program would write. RegisterApp belongs before Register, because Windows 7 and
 * earlier need the registration object it makes to change a default. A detached thread renews the
 * extensions' icons when the icon library's version changes, and one event, shared with the
 * destructor and the next check, tells when it has ended.
 */
#include "dialogs/FileAssoc.h"

#include <set>
#include <system_error>
#include <thread>

#include "app/AppProfile.h"
#include "app/Edition.h"
#include "common/PathUtils.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/comctl/commctrl.h"
#include "platform/fs/pathmap.h"
#include "platform/gdi/userdraw.h"
#include "platform/modules/libloaderapi.h"
#include "platform/modules/versionhelpers.h"
#include "platform/process/processenv.h"
#include "platform/registry/winreg.h"
#include "platform/shell/shellapi.h"
#include "platform/text/crt_format.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/user/winuser.h"

namespace {

// KEY_SET_VALUE also covers RegDeleteValueW, so a key opened by Key::Create can have values
// removed as well as written.
constexpr REGSAM kCreateAccess = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

// Resource texts of the registration.
constexpr UINT IDS_APP_NAME = 128;
constexpr UINT IDS_AUTOPLAY_PLAYVIDEO = 14182;
constexpr UINT IDS_AUTOPLAY_PLAYMUSIC = 14183;
constexpr UINT IDS_AUTOPLAY_PLAYAUDIOCD = 14184;
constexpr UINT IDS_AUTOPLAY_PLAYDVD = 14185;
constexpr UINT IDS_ADD_TO_PLAYLIST = 33161;
constexpr UINT IDS_OPEN_WITH_QMV = 33162;
constexpr UINT IDS_APP_DESCRIPTION = 33164;

// The desktop's counterpart of the folder verbs, and of the AutoPlay handlers
// that have one (inserted audio CDs and DVD movies).
constexpr const char* kFolderMimeType = "inode/directory";
// Indexes are those of m_handlers, as the constructor fills it: 2 is CDAudio, 3 is DVDMovie. The
// video and music handlers give null, and RegisterAutoPlay then leaves the desktop's lists alone.
// A change of order there has to be made here too.
const char* AutoPlayMimeType(int i) {
  switch (i) {
    case 2:
      return "x-content/audio-cdda";
    case 3:
      return "x-content/video-dvd";
    default:
      return nullptr;
  }
}

// A text missing from the resources comes back empty, not as an error; RefreshDesktopEntry relies
// on this to put in its own names.
CString LoadText(UINT id) {
  CString text;
  if (!text.LoadString(id)) text.Empty();
  return text;
}

std::string Utf8(const CString& text) { return qmv::platform::WideToUtf8(std::wstring_view(text.GetString(), text.GetLength())); }

// Owns one registry handle and closes it at the end of its scope. Create and Open overwrite m_key
// without closing it, so an object is good for one successful call of either; that is why the
// methods below declare a separate Key for each path. A null value name means the key's default
// value.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (m_key) RegCloseKey(m_key);
  }
  bool Create(HKEY root, const CString& path) {
    return RegCreateKeyExW(root, path, 0, nullptr, 0, kCreateAccess, nullptr, &m_key, nullptr) == ERROR_SUCCESS;
  }
  bool Open(HKEY root, const CString& path, REGSAM access) {
    return RegOpenKeyExW(root, path, 0, access, &m_key) == ERROR_SUCCESS;
  }
  // The size counts the terminator, so "abc" is stored as 4 characters. GetString refuses a value
  // stored without one.
  bool SetString(LPCWSTR name, const CString& value, DWORD type = REG_SZ) {
    return RegSetValueExW(m_key, name, 0, type, reinterpret_cast<const BYTE*>(value.GetString()),
                          static_cast<DWORD>((value.GetLength() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
  }
  // A string value of at most MAX_PATH characters with its terminator.
  bool GetString(LPCWSTR name, CString& value) const {
    WCHAR buffer[MAX_PATH];
    DWORD size = sizeof(buffer);
    DWORD type = 0;
    // The size passed in is that of the buffer, so a longer value fails with ERROR_MORE_DATA and
    // is never cut short.
    if (RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size) != ERROR_SUCCESS)
      return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    const DWORD count = size / sizeof(WCHAR);
    // The registry returns the bytes as they were stored and does not promise a terminator;
    // without this check the assignment below could read past the data.
    if (count == 0 || buffer[count - 1] != L'\0') return false;
    value = buffer;
    return true;
  }
  HKEY get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

// False covers a missing key, a missing value, one that is not a string and one GetString cannot
// hold; `value` is then left as it was.
bool ReadString(HKEY root, const CString& path, LPCWSTR name, CString& value) {
  Key key;
  return key.Open(root, path, KEY_READ) && key.GetString(name, value);
}

// Cuts the category's text at single spaces. For ".avi .mkv" the first cut is at 4 and gives
// ".avi"; the next search starts at 5, finds no space, cuts at the length 9 and gives ".mkv";
// start becomes 10 and the loop ends. Doubled spaces yield nothing, as cut equals start there. The
// result has at least one element, an empty one if the text held no extension.
std::vector<CString> SplitExtensions(const CMediaFormatCategory& category) {
  std::vector<CString> list;
  const CString text = category.GetDottedExtensions();
  int start = 0;
  while (start <= text.GetLength()) {
    int cut = text.Find(L' ', start);
    if (cut < 0) cut = text.GetLength();
    if (cut > start) list.push_back(text.Mid(start, cut - start));
    start = cut + 1;
  }
  if (list.empty()) list.emplace_back();
  return list;
}

// What each edition registers itself as; the second edition's names keep it
// apart from the main player's, so that both can be installed at once.
struct AssocNames {
  const wchar_t* iconLib;
  const wchar_t* appName;  // the registered application, the AutoPlay provider
  const wchar_t* progIdPrefix;
  const wchar_t* playDropTarget;
  const wchar_t* addDropTarget;
  const wchar_t* playDropTargetName;
  const wchar_t* addDropTargetName;
  const wchar_t* autorunProgId;
  std::string_view desktopId;
};
constexpr AssocNames kMainPlayerNames = {L"qmv-senq-icons.dll",
                                         L"QMV-SENQ",
                                         L"qmvsenq64",
                                         L"{A70CC4D7-0AD6-54A3-995E-10B29BA18695}",
                                         L"{C0C63050-1491-5398-AF4A-BCC07C776E00}",
                                         L"QMV-SENQ Play",
                                         L"QMV-SENQ Add to playlist",
                                         L"QMVSENQ.Autorun",
                                         desktop::kDesktopId};
constexpr AssocNames kSecondEditionNames = {L"qmv-ffmpeg-icons.dll",
                                            L"Zold Player",
                                            L"vendrake64",
                                            L"{97A8DFA8-4C28-4F94-B4B0-5E2EE02653FF}",
                                            L"{7FDF201D-C5E2-4A23-9A0C-D74E895286CB}",
                                            L"QMV-KX Play",
                                            L"QMV-KX Add to playlist",
                                            L"ZoldPlayer.Autorun",
                                            desktop::kSecondEditionDesktopId};
// The edition decides every registered name. The progId prefix is also what
// GetAssociatedExtensions searches by, so changing one orphans what was registered under the old
// one.
const AssocNames& EditionAssocNames() { return IsSecondEdition() ? kSecondEditionNames : kMainPlayerNames; }

}  // namespace

CString CFileAssoc::ProgIdPrefix() { return EditionAssocNames().progIdPrefix; }

// The function pointers in an IconLib point into this module, so they hold only as long as the
// object lives.
CFileAssoc::IconLib::~IconLib() {
  if (hLib) FreeLibrary(hLib);
}

CFileAssoc::CFileAssoc() : CFileAssoc(GetModuleFilePath()) {}

// Works out every name, path and command once; the registering methods write these texts and the
// queries compare against them, so both sides agree. A copy of the program at another path gets
// other commands and does not see this one's registrations as its own.
CFileAssoc::CFileAssoc(const CString& programPath) : m_programPath(programPath) {
  const AssocNames& names = EditionAssocNames();
  // The icon library is looked for in the program's own folder.
  m_iconLibPath = CombinePath(GetParentFolder(programPath), names.iconLib);
  m_strRegisteredAppName = names.appName;
  m_strRegisteredAppKey = L"Software\\Clients\\Media\\" + m_strRegisteredAppName + L"\\Capabilities";
  m_strRegAppFileAssocKey = m_strRegisteredAppKey + L"\\FileAssociations";
  m_playDropTarget = names.playDropTarget;
  m_addDropTarget = names.addDropTarget;
  m_playDropTargetName = names.playDropTargetName;
  m_addDropTargetName = names.addDropTargetName;
  m_autorunProgId = names.autorunProgId;
  m_desktopId = names.desktopId;
  // Format turns %%1 into a literal %1, which the shell later replaces with the file. A program at
  // C:\P\p.exe gets "C:\P\p.exe" "%1", and the enqueue command has /add between the two.
  m_openCommand.Format(L"\"%s\" \"%%1\"", programPath.GetString());
  m_enqueueCommand.Format(L"\"%s\" /add \"%%1\"", programPath.GetString());
  // Manual reset and set from the start: set means no icon check is running, so a wait before the
  // first check returns at once and any number of waiters are let through.
  m_checkIconsAssocInactiveEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  if (!m_checkIconsAssocInactiveEvent) throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
  // The verb becomes part of the key and value names in RegisterAutoPlay, and cmd is appended to
  // the quoted program path. The order is fixed by AutoPlayMimeType.
  m_handlers[0] = {L"VideoFiles", L" %1", IDS_AUTOPLAY_PLAYVIDEO};
  m_handlers[1] = {L"MusicFiles", L" %1", IDS_AUTOPLAY_PLAYMUSIC};
  m_handlers[2] = {L"CDAudio", L" %1 /cd", IDS_AUTOPLAY_PLAYAUDIOCD};
  m_handlers[3] = {L"DVDMovie", L" %1 /dvd", IDS_AUTOPLAY_PLAYDVD};
  m_desktop = desktop::Folders::FromEnvironment();
}

CFileAssoc::~CFileAssoc() {
  // The check's thread is detached and works on this object, so the object must outlive it. This
  // can last as long as the check's prompt and the elevated run it may start.
  WaitForIconCheck();
  CloseHandle(m_checkIconsAssocInactiveEvent);
}

// The program's first icon as a registry icon location; the quotes keep a path with spaces or
// commas in one piece.
CString CFileAssoc::AppIcon() const {
  CString icon;
  icon.Format(L"\"%s\",0", m_programPath.GetString());
  return icon;
}

// Makes the object on first use and keeps it. It fails on a thread where COM is not initialised,
// and a later call tries again.
bool CFileAssoc::EnsureRegistration() {
  if (m_pAAR) return true;
  return SUCCEEDED(m_pAAR.CoCreateInstance(CLSID_ApplicationAssociationRegistration, nullptr,
                                           CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER));
}

// Announces the application to the system: the RegisteredApplications value names the Capabilities
// key, and Register later fills that key's FileAssociations. Both are under HKEY_LOCAL_MACHINE and
// opened for writing, so the call returns false without the rights for that.
bool CFileAssoc::RegisterApp() {
  if (!EnsureRegistration()) return false;
  {
    Key registered;
    if (!registered.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RegisteredApplications", KEY_READ | KEY_WRITE)) return false;
    registered.SetString(m_strRegisteredAppName, m_strRegisteredAppKey);
  }
  Key capabilities;
  if (!capabilities.Create(HKEY_LOCAL_MACHINE, m_strRegisteredAppKey)) return false;
  capabilities.SetString(L"ApplicationDescription", LoadText(IDS_APP_DESCRIPTION), REG_EXPAND_SZ);
  capabilities.SetString(L"ApplicationIcon", AppIcon(), REG_EXPAND_SZ);
  capabilities.SetString(L"ApplicationName", LoadText(IDS_APP_NAME), REG_EXPAND_SZ);
  return true;
}

// Removal returns true even if some keys were not there. Registration stops at the first key or
// value it cannot write and leaves the earlier ones in place; since each step overwrites, calling
// it again completes the set. Turning the context menu or icon off deletes what an earlier call
// may have written.
bool CFileAssoc::Register(CString ext, CString label, bool reg, bool contextMenu, bool withIcon) {
  const CString progId = GetProgID(ext);
  // From Windows 8 on the default program is the user's choice and SetAppAsDefault no longer
  // changes it, so SetFileAssociation is called only on earlier systems.
  const bool windows7OrEarlier = !IsWindows8OrGreater();
  if (!reg) {
    // Has to come before the deletion: IsRegistered reads the open command below the progId, and
    // SetFileAssociation reads the earlier default stored in it.
    if (windows7OrEarlier && IsRegistered(ext)) SetFileAssociation(ext, progId, false);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, progId);
    Key fileAssoc;
    if (fileAssoc.Open(HKEY_LOCAL_MACHINE, m_strRegAppFileAssocKey, KEY_SET_VALUE))
      RegDeleteValueW(fileAssoc.get(), ext);
    // Comes after the deletion, so that GetAssociatedExtensions no longer finds this extension and
    // its MIME types are not kept on its own account.
    PublishExtension(ext, false);
    return true;
  }

  {
    Key key;
    if (!key.Create(HKEY_CLASSES_ROOT, progId) || !key.SetString(nullptr, label)) return false;
    if (m_bNoRecentDocs)
      key.SetString(L"NoRecentDocs", L"");
    else
      RegDeleteValueW(key.get(), L"NoRecentDocs");
  }
  if (contextMenu) {
    Key verb, command, dropTarget;
    if (!verb.Create(HKEY_CLASSES_ROOT, progId + L"\\shell\\enqueue") ||
        !verb.SetString(nullptr, LoadText(IDS_ADD_TO_PLAYLIST)) || !verb.SetString(L"Icon", AppIcon()) ||
        !verb.SetString(L"MultiSelectModel", L"Player"))
      return false;
    if (!command.Create(HKEY_CLASSES_ROOT, progId + L"\\shell\\enqueue\\command") ||
        !command.SetString(nullptr, m_enqueueCommand))
      return false;
    if (!dropTarget.Create(HKEY_CLASSES_ROOT, progId + L"\\shell\\enqueue\\DropTarget") ||
        !dropTarget.SetString(L"Clsid", m_addDropTarget))
      return false;
  } else {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, progId + L"\\shell\\enqueue");
  }
  {
    Key verb, command, dropTarget;
    if (!verb.Create(HKEY_CLASSES_ROOT, progId + L"\\shell\\open") ||
        !verb.SetString(nullptr, LoadText(IDS_OPEN_WITH_QMV)) || !verb.SetString(L"MultiSelectModel", L"Player") ||
        !verb.SetString(L"Icon", AppIcon()))
      return false;
    if (!command.Create(HKEY_CLASSES_ROOT, progId + L"\\shell\\open\\command") ||
        !command.SetString(nullptr, m_openCommand))
      return false;
    if (!dropTarget.Create(HKEY_CLASSES_ROOT, progId + L"\\shell\\open\\DropTarget") ||
        !dropTarget.SetString(L"Clsid", m_playDropTarget))
      return false;
  }
  // The DropTarget keys above hold only CLSIDs; the classes behind them are shared by all
  // extensions and the folder verbs, so they are written again with the same values each time, and
  // the removal above leaves them.
  if (!RegisterShellDropTargets()) return false;
  {
    Key fileAssoc;
    if (!fileAssoc.Create(HKEY_LOCAL_MACHINE, m_strRegAppFileAssocKey) || !fileAssoc.SetString(ext, progId))
      return false;
  }
  if (withIcon) {
    const CString icon = GetIconPath(ext);
    Key defaultIcon;
    if (!defaultIcon.Create(HKEY_CLASSES_ROOT, progId + L"\\DefaultIcon") || !defaultIcon.SetString(nullptr, icon))
      return false;
  } else {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, progId + L"\\DefaultIcon");
  }
  // Follows the FileAssociations value, which tells the system that the application handles this
  // extension. The test keeps a default that is already the player's from being stored as the
  // earlier one.
  if (windows7OrEarlier && !IsRegistered(ext)) SetFileAssociation(ext, progId, true);
  PublishExtension(ext, true);
  return true;
}

// Registering stores the current default's name under m_strOldAssocKey in the progId's key and
// then makes the player the default; unregistering passes the stored name back, or an empty one if
// none was kept. Without the registration object nothing is changed and the result is true.
bool CFileAssoc::SetFileAssociation(const CString& ext, const CString& progId, bool reg) {
  if (!m_pAAR) return true;
  CString appName;
  if (reg) {
    Key extKey;
    if (!extKey.Create(HKEY_CLASSES_ROOT, ext)) return false;
    LPWSTR current = nullptr;
    if (SUCCEEDED(m_pAAR->QueryCurrentDefault(ext, AT_FILEEXTENSION, AL_EFFECTIVE, &current)) && current) {
      Key progKey;
      // The queried text is the caller's to free, so the outcome is kept in `created` and tested
      // only after CoTaskMemFree; an earlier return would leak it.
      const bool created = progKey.Create(HKEY_CLASSES_ROOT, progId);
      if (created) progKey.SetString(m_strOldAssocKey, current);
      CoTaskMemFree(current);
      if (!created) return false;
    }
    appName = m_strRegisteredAppName;
  } else {
    Key progKey;
    if (!progKey.Open(HKEY_CLASSES_ROOT, progId, KEY_READ)) return false;
    if (!progKey.GetString(m_strOldAssocKey, appName)) appName.Empty();
  }
  return SUCCEEDED(m_pAAR->SetAppAsDefault(appName, ext, AT_FILEEXTENSION));
}

// Up to Windows 7 the player must be the effective default, which cannot be told without the
// registration object, so the answer is then false. On all systems the stored open command must
// equal this program's, ignoring case; an extension registered by a copy in another folder counts
// as not registered.
bool CFileAssoc::IsRegistered(const CString& ext) const {
  if (!IsWindows8OrGreater()) {
    BOOL isDefault = FALSE;
    if (!m_pAAR ||
        FAILED(m_pAAR->QueryAppIsDefault(ext, AT_FILEEXTENSION, AL_EFFECTIVE, m_strRegisteredAppName, &isDefault)) ||
        !isDefault)
      return false;
  }
  CString command;
  return ReadString(HKEY_CLASSES_ROOT, GetProgID(ext) + L"\\shell\\open\\command", nullptr, command) &&
         command.CompareNoCase(m_openCommand) == 0;
}

bool CFileAssoc::HasFileContextMenuEntries(const CString& ext) const {
  Key key;
  return key.Open(HKEY_CLASSES_ROOT, GetProgID(ext) + L"\\shell\\enqueue", KEY_READ);
}

// Register stands on the left of && so that it runs for every extension even after one has failed;
// the other way round the first failure would skip the rest. The category's description becomes
// the label of each progId.
bool CFileAssoc::RegisterFormat(const CMediaFormatCategory& category, bool reg, bool contextMenu, bool withIcon) {
  if (!category.associable) return false;
  bool result = true;
  for (const CString& ext : SplitExtensions(category))
    result = Register(ext, category.description, reg, contextMenu, withIcon) && result;
  return result;
}

// All needs every extension of the category, None needs zero, and anything between is Some: with
// three extensions, a count of 2 gives Some.
CFileAssoc::AssocState CFileAssoc::GetFormatRegistrationState(const CMediaFormatCategory& category) const {
  const auto exts = SplitExtensions(category);
  size_t count = 0;
  for (const CString& ext : exts) count += IsRegistered(ext) ? 1 : 0;
  return count == 0 ? AssocState::None : count == exts.size() ? AssocState::All : AssocState::Some;
}

CFileAssoc::AssocState CFileAssoc::GetFormatContextMenuState(const CMediaFormatCategory& category) const {
  const auto exts = SplitExtensions(category);
  size_t count = 0;
  for (const CString& ext : exts) count += HasFileContextMenuEntries(ext) ? 1 : 0;
  return count == 0 ? AssocState::None : count == exts.size() ? AssocState::All : AssocState::Some;
}

// Finds the player's progIds by walking the whole of HKEY_CLASSES_ROOT and keeps those
// IsRegistered confirms, so progIds left by a copy at another path are passed over. The result is
// false when the list ends up empty.
bool CFileAssoc::GetAssociatedExtensions(std::vector<CString>& list) const {
  list.clear();
  // The registration object is made when it can be; the icon check's thread
  // has no COM and works without it.
  if (!m_pAAR) const_cast<CFileAssoc*>(this)->EnsureRegistration();
  const CString prefix = ProgIdPrefix();
  for (DWORD i = 0;; ++i) {
    WCHAR name[MAX_PATH];
    DWORD length = MAX_PATH;
    const LSTATUS status = RegEnumKeyExW(HKEY_CLASSES_ROOT, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    const CString key = name;
    // The comparison minds case, and a name equal to the bare prefix is skipped because no
    // extension would remain. With the prefix "qmvsenq64", 9 characters, the key "qmvsenq64.avi"
    // gives ".avi".
    if (key.GetLength() <= prefix.GetLength() || key.Left(prefix.GetLength()) != prefix) continue;
    const CString ext = key.Mid(prefix.GetLength());
    if (IsRegistered(ext)) list.push_back(ext);
  }
  return !list.empty();
}

// An unchanged setting returns before the registry is touched. With updateRegistry false only the
// member changes, and the setting reaches a progId the next time Register writes it.
void CFileAssoc::SetNoRecentDocs(bool noRecentDocs, bool updateRegistry) {
  if (noRecentDocs == m_bNoRecentDocs) return;
  m_bNoRecentDocs = noRecentDocs;
  std::vector<CString> exts;
  if (!updateRegistry || !GetAssociatedExtensions(exts)) return;
  for (const CString& ext : exts) {
    Key key;
    if (!key.Open(HKEY_CLASSES_ROOT, GetProgID(ext), KEY_READ | KEY_WRITE)) continue;
    if (noRecentDocs)
      key.SetString(L"NoRecentDocs", L"");
    else
      RegDeleteValueW(key.get(), L"NoRecentDocs");
  }
}

// Each call loads the library anew and hands the module to the returned object, which frees it
// with its last reference. A library lacking either function is freed here and treated as absent.
std::shared_ptr<const CFileAssoc::IconLib> CFileAssoc::GetIconLib() const {
  HMODULE module = LoadLibraryW(m_iconLibPath);
  if (!module) return nullptr;
  auto index = reinterpret_cast<IconLib::GetIconIndexFunc>(GetProcAddress(module, "GetIconIndex"));
  auto version = reinterpret_cast<IconLib::GetIconLibVersionFunc>(GetProcAddress(module, "GetIconLibVersion"));
  if (!index || !version) {
    FreeLibrary(module);
    return nullptr;
  }
  return std::make_shared<const IconLib>(index, version, module);
}

// Gives the library's icon for the extension, as a quoted path and an index such as
// "C:\P\qmv-senq-icons.dll",3. Without the library, with a negative index or with no icon at that
// index, it falls back to the program's own icon, so the result is usable in any case.
CString CFileAssoc::GetIconPath(const CString& ext) const {
  if (auto lib = GetIconLib()) {
    const int index = lib->GetIconIndex(ext);
    if (index >= 0) {
      // The icon is extracted only to see that it exists and is destroyed at once. ExtractIconW
      // returns null when there is no such icon and 1 when the file cannot hold icons, so both are
      // ruled out.
      if (HICON icon = ExtractIconW(GetModuleHandleW(nullptr), m_iconLibPath, static_cast<UINT>(index));
          icon && icon != reinterpret_cast<HICON>(1)) {
        DestroyIcon(icon);
        CString path;
        path.Format(L"\"%s\",%d", m_iconLibPath.GetString(), index);
        return path;
      }
    }
  }
  return AppIcon();
}

// LocalServer32 names the program as the server of both classes, so COM starts the player when
// files are dropped on one of the verbs. The path is quoted and has no arguments.
bool CFileAssoc::RegisterShellDropTargets() const {
  const std::pair<const CString*, const CString*> classes[] = {{&m_playDropTarget, &m_playDropTargetName},
                                                               {&m_addDropTarget, &m_addDropTargetName}};
  CString server;
  server.Format(L"\"%s\"", m_programPath.GetString());
  for (const auto& [clsid, name] : classes) {
    Key key, local;
    if (!key.Create(HKEY_CLASSES_ROOT, L"CLSID\\" + *clsid) || !key.SetString(nullptr, *name)) return false;
    if (!local.Create(HKEY_CLASSES_ROOT, L"CLSID\\" + *clsid + L"\\LocalServer32") ||
        !local.SetString(nullptr, server))
      return false;
  }
  return true;
}

// Both trees are tried before the results are joined, so a missing play class does not leave the
// add class behind. Verbs still registered refer to these classes, so this belongs after their
// removal.
bool CFileAssoc::UnregisterShellDropTargets() const {
  const bool play = RegDeleteTreeW(HKEY_CLASSES_ROOT, L"CLSID\\" + m_playDropTarget) == ERROR_SUCCESS;
  const bool add = RegDeleteTreeW(HKEY_CLASSES_ROOT, L"CLSID\\" + m_addDropTarget) == ERROR_SUCCESS;
  return play && add;
}

// ---- Icon refresh ----

bool CFileAssoc::ReAssocIcons(const std::vector<CString>& exts) const {
  // Held until the return, so the loads inside GetIconPath only raise the module's reference count
  // and do not load the file again for each extension.
  auto lib = GetIconLib();
  if (!lib) return false;
  AppWriteProfileInt(L"Settings", L"IconLibVersion", static_cast<int>(lib->GetIconLibVersion()));
  for (const CString& ext : exts) {
    const CString icon = GetIconPath(ext);
    Key key;
    if (!key.Create(HKEY_CLASSES_ROOT, GetProgID(ext) + L"\\DefaultIcon") || !key.SetString(nullptr, icon))
      return false;
  }
  return true;
}

// Runs on the thread CheckIconsAssocAsync starts. It acts only if the library is there, its
// version differs from the stored one and some extension is registered. Then an administrator's
// process rewrites the icons itself, and any other asks the user and starts the program elevated
// with /iconsassoc.
void CFileAssoc::CheckIconsAssoc() {
  const UINT stored = static_cast<UINT>(AppGetProfileInt(L"Settings", L"IconLibVersion", 0));
  if (auto lib = GetIconLib()) {
    const UINT version = lib->GetIconLibVersion();
    std::vector<CString> exts;
    if (stored != version && GetAssociatedExtensions(exts)) {
      // m_isAdmin, m_iconPrompt and m_elevatedRun stand in for the system's check, dialog and
      // launch when they are set.
      const bool isAdmin = m_isAdmin ? m_isAdmin() : IsUserAnAdmin() != FALSE;
      if (isAdmin) {
        // ReAssocIcons stores the version once it has the library.
        if (ReAssocIcons(exts)) SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
      } else {
        // The version is stored only once the icons follow it or the user
        // declined: a refused or failed elevation asks again next time.
        const IconAnswer answer = m_iconPrompt ? m_iconPrompt() : AskWithTaskDialog();
        if (answer == IconAnswer::No) {
          AppWriteProfileInt(L"Settings", L"IconLibVersion", static_cast<int>(version));
        } else if (answer == IconAnswer::Yes) {
          if (m_elevatedRun)
            m_elevatedRun(m_programPath, L"/iconsassoc");
          else
            RunElevated(m_programPath, L"/iconsassoc");
        }
      }
    }
  }
  // Every path has to reach this line. A return added above it would leave the event unset, and
  // the destructor and the next check would wait forever.
  SetEvent(m_checkIconsAssocInactiveEvent);
}

namespace {

// Marks Yes as the button that needs elevation once the dialog exists.
HRESULT CALLBACK IconReassocTaskDialogCallback(HWND hwnd, UINT msg, WPARAM, LPARAM, LONG_PTR) {
  if (msg == TDN_CREATED) SendMessageW(hwnd, TDM_SET_BUTTON_ELEVATION_REQUIRED_STATE, IDYES, TRUE);
  return 0;
}

// The program's main window: its first visible top-level window that nothing
// owns; none when it has not made one.
HWND MainWindow() {
  // The callback returns FALSE at the first match to end the enumeration, which makes EnumWindows
  // itself return FALSE; so `found` is what tells success, not that result.
  HWND found = nullptr;
  EnumWindows(
      [](HWND hwnd, LPARAM out) -> BOOL {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid != GetCurrentProcessId() || !IsWindowVisible(hwnd) || GetWindow(hwnd, GW_OWNER)) return TRUE;
        *reinterpret_cast<HWND*>(out) = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace

// None means that no question could be put, and CheckIconsAssoc then stores nothing. Any button
// but Yes counts as No, which stores the version and ends the asking until the library changes
// again.
CFileAssoc::IconAnswer CFileAssoc::AskWithTaskDialog() {
  // The prompt is the system's task dialog, looked up at run time; where the
  // system has none there is no prompt.
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  if (!comctl) return IconAnswer::None;
  using TaskDialogFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  const auto taskDialog = reinterpret_cast<TaskDialogFunction>(GetProcAddress(comctl, "TaskDialogIndirect"));
  if (!taskDialog) {
    FreeLibrary(comctl);
    return IconAnswer::None;
  }
  // The config holds bare pointers into these strings, so they have to live until the dialog has
  // closed.
  const CString title = LoadText(41409), instruction = LoadText(41410), content = LoadText(41411);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = MainWindow();
  config.hInstance = GetModuleHandleW(nullptr);
  config.dwCommonButtons = TDCBF_YES_BUTTON | TDCBF_NO_BUTTON;
  config.pszMainIcon = TD_SHIELD_ICON;
  config.pszWindowTitle = title;
  config.pszMainInstruction = instruction;
  config.pszContent = content;
  config.pfCallback = IconReassocTaskDialogCallback;
  int button = 0;
  const HRESULT hr = taskDialog(&config, &button, nullptr, nullptr);
  FreeLibrary(comctl);
  if (FAILED(hr)) return IconAnswer::None;
  return button == IDYES ? IconAnswer::Yes : IconAnswer::No;
}

// Blocks until the elevated program ends and returns true only for exit code 0; a refused
// elevation makes ShellExecuteExW fail. If the launch gives no process handle there is nothing to
// wait for, and the launch counts as success.
bool CFileAssoc::RunElevated(const CString& program, const CString& parameters) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"runas";
  info.lpFile = program;
  info.lpParameters = parameters;
  info.nShow = SW_SHOWDEFAULT;
  if (!ShellExecuteExW(&info)) return false;
  if (info.hProcess) {
    WaitForSingleObject(info.hProcess, INFINITE);
    // Starts at 1 so that a failed GetExitCodeProcess is taken as a failed run.
    DWORD code = 1;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    return code == 0;
  }
  return true;
}

// In a single-threaded apartment this wait still lets COM calls and sent messages through. The
// check's dialog is owned by the main window, and a plain wait on that window's thread could leave
// each waiting for the other.
void CFileAssoc::WaitForIconCheck() const {
  HANDLE event = m_checkIconsAssocInactiveEvent;
  DWORD index = 0;
  CoWaitForMultipleHandles(0, INFINITE, 1, &event, &index);
}

void CFileAssoc::CheckIconsAssocAsync() {
  // Held across the wait, so that two callers cannot both find the event set and start two checks
  // sharing it.
  std::lock_guard lock(m_checkIconsAssocMutex);
  WaitForIconCheck();
  // Must precede the thread. A reset after the start could wipe out the signal of a check that had
  // already ended, and later waits would not return.
  ResetEvent(m_checkIconsAssocInactiveEvent);
  try {
    std::thread([this] { CheckIconsAssoc(); }).detach();
  } catch (...) {
    // No thread was started to set the event, so it is set here before the error goes on.
    SetEvent(m_checkIconsAssocInactiveEvent);
    throw;
  }
}

// ---- AutoPlay handlers and folder verbs ----

bool CFileAssoc::RegisterAutoPlay(int i, bool reg) {
  // The shell follows a chain: the event key lists the handler's name, the handler key names a
  // progId and a verb, and the verb's Command runs the player. For index 2 these are
  // PlayCDAudioOnArrival, QMVPlayCDAudioOnArrival and PlayCDAudio, with a command such as
  // "C:\P\p.exe" %1 /cd.
  if (i < 0 || i >= kAutoPlayHandlerCount) return false;
  const AutoPlayHandler& handler = m_handlers[i];
  const CString handlerKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers\\Handlers\\QMVPlay" +
                             handler.verb + L"OnArrival";
  const CString eventKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers\\EventHandlers\\Play" +
                           handler.verb + L"OnArrival";
  const CString handlerValue = L"QMVPlay" + handler.verb + L"OnArrival";
  if (reg) {
    {
      Key progId;
      if (!progId.Create(HKEY_CLASSES_ROOT, m_autorunProgId)) return false;
    }
    {
      Key command;
      if (!command.Create(HKEY_CLASSES_ROOT, m_autorunProgId + L"\\Shell\\Play" + handler.verb + L"\\Command"))
        return false;
      command.SetString(nullptr, L"\"" + m_programPath + L"\"" + handler.cmd);
    }
    {
      Key key;
      if (!key.Create(HKEY_LOCAL_MACHINE, handlerKey)) return false;
      key.SetString(L"Action", handler.action ? LoadText(handler.action) : CString());
      key.SetString(L"Provider", m_strRegisteredAppName);
      key.SetString(L"InvokeProgID", m_autorunProgId);
      key.SetString(L"InvokeVerb", L"Play" + handler.verb);
      key.SetString(L"DefaultIcon", m_programPath + L",0");
    }
    // Written last, so the handler is offered only once the keys it leads to exist.
    Key events;
    if (!events.Create(HKEY_LOCAL_MACHINE, eventKey)) return false;
    events.SetString(handlerValue, L"");
  } else {
    Key events;
    if (!events.Create(HKEY_LOCAL_MACHINE, eventKey)) return false;
    // Taking the handler off the event's list is enough to withdraw it; its own key and command
    // stay and are overwritten by the next registration.
    RegDeleteValueW(events.get(), handlerValue);
  }
  if (const char* type = AutoPlayMimeType(i)) {
    PublishMimeTypes({type}, desktop::MimeList::Default, reg);
    PublishMimeTypes({type}, desktop::MimeList::Added, reg);
    RefreshDesktopEntry();
  }
  return true;
}

// For the event's value only its presence counts. The command is compared up to the end of the
// program path, ignoring case, so the arguments after it play no part.
bool CFileAssoc::IsAutoPlayRegistered(int i) const {
  if (i < 0 || i >= kAutoPlayHandlerCount) return false;
  const AutoPlayHandler& handler = m_handlers[i];
  CString value;
  if (!ReadString(HKEY_LOCAL_MACHINE,
                  L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers\\EventHandlers\\Play" +
                      handler.verb + L"OnArrival",
                  L"QMVPlay" + handler.verb + L"OnArrival", value))
    return false;
  CString command;
  if (!ReadString(HKEY_CLASSES_ROOT, m_autorunProgId + L"\\Shell\\Play" + handler.verb + L"\\Command", nullptr,
                  command))
    return false;
  const CString expected = L"\"" + m_programPath;
  return command.GetLength() >= expected.GetLength() && command.Left(expected.GetLength()).CompareNoCase(expected) == 0;
}

// The verb names start with the edition's prefix, so each edition has its own pair under
// Directory. A drop target that cannot be written does not fail the call, as the command alone
// already makes the verb work.
bool CFileAssoc::RegisterFolderVerbs(bool reg) {
  const CString enqueue = L"Directory\\shell\\" + ProgIdPrefix() + L".enqueue";
  const CString play = L"Directory\\shell\\" + ProgIdPrefix() + L".play";
  if (!reg) {
    const bool enqueueGone = RegDeleteTreeW(HKEY_CLASSES_ROOT, enqueue) == ERROR_SUCCESS;
    const bool playGone = RegDeleteTreeW(HKEY_CLASSES_ROOT, play) == ERROR_SUCCESS;
    PublishMimeTypes({kFolderMimeType}, desktop::MimeList::Added, false);
    RefreshDesktopEntry();
    return enqueueGone && playGone;
  }
  bool enqueueDone = false;
  {
    Key verb;
    if (!verb.Create(HKEY_CLASSES_ROOT, enqueue)) return false;
    verb.SetString(nullptr, LoadText(IDS_ADD_TO_PLAYLIST));
    verb.SetString(L"Icon", AppIcon());
    Key command, dropTarget;
    if (command.Create(HKEY_CLASSES_ROOT, enqueue + L"\\command")) {
      command.SetString(nullptr, m_enqueueCommand);
      enqueueDone = true;
    }
    if (dropTarget.Create(HKEY_CLASSES_ROOT, enqueue + L"\\DropTarget")) dropTarget.SetString(L"Clsid", m_addDropTarget);
  }
  bool result = enqueueDone;
  if (enqueueDone) {
    Key verb;
    if (verb.Create(HKEY_CLASSES_ROOT, play)) {
      verb.SetString(nullptr, LoadText(IDS_OPEN_WITH_QMV));
      verb.SetString(L"Icon", AppIcon());
      bool playDone = false;
      Key command, dropTarget;
      if (command.Create(HKEY_CLASSES_ROOT, play + L"\\command")) {
        command.SetString(nullptr, m_openCommand);
        playDone = true;
      }
      if (dropTarget.Create(HKEY_CLASSES_ROOT, play + L"\\DropTarget")) dropTarget.SetString(L"Clsid", m_playDropTarget);
      RegisterShellDropTargets();
      result = playDone;
    }
  }
  if (result) {
    PublishMimeTypes({kFolderMimeType}, desktop::MimeList::Added, true);
    RefreshDesktopEntry();
  }
  return result;
}

// Looks at the play verb alone, and at its full command, so verbs written by a copy at another
// path do not count.
bool CFileAssoc::HasFolderVerbs() const {
  CString command;
  return ReadString(HKEY_CLASSES_ROOT, L"Directory\\shell\\" + ProgIdPrefix() + L".play\\command", nullptr, command) &&
         command.CompareNoCase(m_openCommand) == 0;
}

// ---- The desktop's side ----

const std::vector<std::string>& CFileAssoc::MimeTypesOf(const CString& ext) const {
  // Looks an extension's media types up once and caches them, an empty result included. The lock
  // covers the search and the filling but not the caller's use of the returned reference, so
  // entries must not be removed while the object is in use.
  const std::string key = Utf8(ext);
  std::lock_guard lock(m_mimeCacheLock);
  auto it = m_mimeCache.find(key);
  if (it == m_mimeCache.end()) {
    std::vector<std::string> types;
    for (auto& type : desktop::MimeTypesForExtension(m_desktop, key))
      if (desktop::IsMediaMimeType(type)) types.push_back(std::move(type));
    it = m_mimeCache.emplace(key, std::move(types)).first;
  }
  return it->second;
}

void CFileAssoc::PublishMimeTypes(const std::vector<std::string>& types, desktop::MimeList list, bool reg) {
  for (const auto& type : types) {
    if (reg)
      desktop::AddToMimeList(m_desktop, list, type, m_desktopId);
    else
      desktop::RemoveFromMimeList(m_desktop, list, type, m_desktopId);
  }
}

void CFileAssoc::PublishExtension(const CString& ext, bool reg) {
  // A copy, as the loop below calls MimeTypesOf again and adds to the cache. With no media type
  // the lists stay unchanged and the entry needs no refresh.
  const std::vector<std::string> types = MimeTypesOf(ext);
  if (types.empty()) return;
  if (reg) {
    PublishMimeTypes(types, desktop::MimeList::Default, true);
    PublishMimeTypes(types, desktop::MimeList::Added, true);
  } else {
    // A type stays while another of the player's extensions still has it.
    std::set<std::string> kept;
    std::vector<CString> others;
    GetAssociatedExtensions(others);
    for (const CString& other : others)
      for (const auto& type : MimeTypesOf(other)) kept.insert(type);
    std::vector<std::string> gone;
    // If .mpg and .mpeg both map to video/mpeg and only .mpg is removed, .mpeg puts the type in
    // `kept` and it stays in both lists.
    for (const auto& type : types)
      if (!kept.count(type)) gone.push_back(type);
    PublishMimeTypes(gone, desktop::MimeList::Default, false);
    PublishMimeTypes(gone, desktop::MimeList::Added, false);
  }
  // Comes after the lists are changed, because the entry is built from what they hold.
  RefreshDesktopEntry();
}

void CFileAssoc::RefreshDesktopEntry() {
  // The entry lists what the user's MIME lists give the player; without any
  // the entry goes, as it was before the player was registered.
  std::vector<std::string> types = desktop::MimeTypesListing(m_desktop, m_desktopId);
  // Covers folders and discs as well as files, since their types go through the same lists; the
  // entry goes only when the last of them is gone.
  if (types.empty()) {
    desktop::RemoveDesktopEntry(m_desktop, m_desktopId);
    return;
  }
  std::string program;
  // The entry needs the program's path in POSIX form; if there is none, an existing entry is left
  // as it is.
  if (!qmv::platform::WindowsPathToPosix(std::wstring_view(m_programPath.GetString(), m_programPath.GetLength()),
                                         program))
    return;
  desktop::EntryTexts texts{program, Utf8(LoadText(IDS_APP_NAME)), Utf8(LoadText(IDS_APP_DESCRIPTION)),
                            Utf8(LoadText(IDS_ADD_TO_PLAYLIST))};
  if (texts.name.empty()) texts.name = Utf8(CurrentEdition().programName);
  if (texts.enqueueName.empty()) texts.enqueueName = "Add to playlist";
  desktop::WriteDesktopEntry(m_desktop, texts, types, m_desktopId);
}

// Loads the library just for this call. False means it is absent or lacks its functions, and
// `version` is then not written; a null `version` only asks whether it is there.
bool CFileAssocSwitches::GetIconLibVersion(UINT* version) {
  auto lib = m_assoc.GetIconLib();
  if (!lib) return false;
  if (version) *version = lib->GetIconLibVersion();
  return true;
}
