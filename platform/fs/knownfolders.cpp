/*
 * Answers the shell's folder queries with XDG and fixed system locations, and creates folder
 * chains on request. Both query functions reduce their argument to a CSIDL-style number and share
 * Resolve, which finds the POSIX folder, creates or checks it, and converts it to a Windows path.
 * Locations are worked out again on each call, so changes to the environment or to user-dirs.dirs
 * take effect at once. SHCreateDirectoryExW uses only the folder-creating part.
 */
#include "platform/fs/knownfolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <string>

#include "platform/fs/fs_internal.h"
#include "platform/fs/pathmap.h"

using namespace qmv::platform;

namespace {

// An unset or relative HOME falls back to the root, so the paths built on it remain absolute.
std::string Home() {
  const char* home = std::getenv("HOME");
  return (home && home[0] == '/') ? home : "/";
}

// A relative value is ignored just like an unset one, as the XDG base directory rules ask.
std::string EnvOr(const char* variable, const std::string& fallback) {
  const char* value = std::getenv(variable);
  return (value && value[0] == '/') ? std::string(value) : fallback;
}

std::string ConfigHome() { return EnvOr("XDG_CONFIG_HOME", Home() + "/.config"); }
std::string DataHome() { return EnvOr("XDG_DATA_HOME", Home() + "/.local/share"); }

// An XDG user folder: the environment, then user-dirs.dirs, then ~/<fallback>.
std::string UserDir(const char* key, const char* fallback) {
  // The key is the middle of the variable name: `MUSIC` gives `XDG_MUSIC_DIR`, which serves both
  // as the environment variable and as the name searched for in the file.
  std::string variable = std::string("XDG_") + key + "_DIR";
  if (const char* value = std::getenv(variable.c_str()); value && value[0] == '/') return value;
  std::ifstream file(ConfigHome() + "/user-dirs.dirs");
  std::string line;
  // If the file can't be opened the loop ends at once and the fallback is used. Comment lines
  // don't start with the variable name and are passed over.
  while (std::getline(file, line)) {
    if (!line.starts_with(variable + "=")) continue;
    std::string value = line.substr(variable.size() + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // With a home of `/home/u`, `"$HOME/Tunes"` loses its quotes above and becomes `/home/u/Tunes`
    // here. No other variable is expanded.
    if (value.starts_with("$HOME")) value = Home() + value.substr(5);
    // An unusable value doesn't end the search; a later line for the same key may still supply
    // one.
    if (!value.empty() && value[0] == '/') return value;
  }
  return Home() + "/" + fallback;
}

// The POSIX folder behind a CSIDL; empty when there is none.
std::string FolderForCsidl(int csidl) {
  // Expects a number without the CSIDL flag bits, since a set flag would match no case and yield
  // the empty result.
  switch (csidl) {
    case CSIDL_APPDATA: return ConfigHome();
    case CSIDL_LOCAL_APPDATA: return DataHome();
    case CSIDL_INTERNET_CACHE: return EnvOr("XDG_CACHE_HOME", Home() + "/.cache");
    case CSIDL_PERSONAL: return UserDir("DOCUMENTS", "Documents");
    case CSIDL_MYMUSIC: return UserDir("MUSIC", "Music");
    case CSIDL_MYVIDEO: return UserDir("VIDEOS", "Videos");
    case CSIDL_MYPICTURES: return UserDir("PICTURES", "Pictures");
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return UserDir("DESKTOP", "Desktop");
    case CSIDL_TEMPLATES: return UserDir("TEMPLATES", "Templates");
    case CSIDL_PROFILE: return Home();
    case CSIDL_PROGRAMS:
    case CSIDL_STARTMENU: return DataHome() + "/applications";
    case CSIDL_PROGRAM_FILES:
    case CSIDL_PROGRAM_FILESX86: return "/opt";
    case CSIDL_PROGRAM_FILES_COMMON: return "/usr/lib";
    case CSIDL_WINDOWS: return "/usr/share";
    case CSIDL_FONTS: return "/usr/share/fonts";
    case CSIDL_SYSTEM:
    case CSIDL_SYSTEMX86: return "/usr/lib";
    case CSIDL_COMMON_APPDATA: return EnvOr("QMV_COMMON_APPDATA", "/var/lib");
    default: return {};
  }
}

// Ties a folder GUID to the number Resolve understands, so that both query functions give the same
// location for the same folder.
struct KnownFolder {
  const GUID* id;
  int csidl;
};

// Downloads has no CSIDL; it rides on a private value.
constexpr int kDownloads = 0x10000;

const KnownFolder kKnownFolders[] = {
    {&FOLDERID_RoamingAppData, CSIDL_APPDATA},
    {&FOLDERID_LocalAppData, CSIDL_LOCAL_APPDATA},
    {&FOLDERID_InternetCache, CSIDL_INTERNET_CACHE},
    {&FOLDERID_Documents, CSIDL_PERSONAL},
    {&FOLDERID_Music, CSIDL_MYMUSIC},
    {&FOLDERID_Videos, CSIDL_MYVIDEO},
    {&FOLDERID_Pictures, CSIDL_MYPICTURES},
    {&FOLDERID_Desktop, CSIDL_DESKTOPDIRECTORY},
    {&FOLDERID_Downloads, kDownloads},
    {&FOLDERID_Templates, CSIDL_TEMPLATES},
    {&FOLDERID_Profile, CSIDL_PROFILE},
    {&FOLDERID_Programs, CSIDL_PROGRAMS},
    {&FOLDERID_StartMenu, CSIDL_STARTMENU},
    {&FOLDERID_ProgramFiles, CSIDL_PROGRAM_FILES},
    {&FOLDERID_ProgramFilesX86, CSIDL_PROGRAM_FILESX86},
    {&FOLDERID_ProgramFilesCommon, CSIDL_PROGRAM_FILES_COMMON},
    {&FOLDERID_Windows, CSIDL_WINDOWS},
    {&FOLDERID_System, CSIDL_SYSTEM},
    {&FOLDERID_SystemX86, CSIDL_SYSTEMX86},
    {&FOLDERID_Fonts, CSIDL_FONTS},
    {&FOLDERID_ProgramData, CSIDL_COMMON_APPDATA},
};

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p; an errno value, 0 on success or when the folder exists.
int MakeDirectories(const std::string& path) {
  if (IsDirectory(path)) return 0;
  // Starting behind the leading slash keeps the first prefix from being empty. `/a/b` makes `/a`,
  // then `/a/b`, where no further slash is found and the loop ends.
  std::size_t pos = 1;
  for (;;) {
    std::size_t slash = path.find('/', pos);
    std::string prefix = path.substr(0, slash);
    // EEXIST is expected for parents that are already there, and also covers another process
    // creating the folder in the meantime. Folders made before a failure are left in place.
    if (!prefix.empty() && mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  // EEXIST is also reported when a plain file holds the name, so the final result is checked once
  // more.
  return IsDirectory(path) ? 0 : ENOTDIR;
}

// Resolves a folder: the POSIX path checked or created as asked.
HRESULT Resolve(int csidl, bool create, bool verify, HRESULT missing, std::wstring& out) {
  // `create` takes precedence over `verify`; with neither, the path is returned unchecked.
  // `missing` is the caller's own code for an absent folder, as the two query functions report it
  // differently. `out` is written only on success.
  std::string posix = csidl == kDownloads ? UserDir("DOWNLOAD", "Downloads") : FolderForCsidl(csidl);
  if (posix.empty()) return E_INVALIDARG;
  if (create) {
    if (int error = MakeDirectories(posix))
      return HRESULT_FROM_WIN32(fs_detail::ErrorFromErrno(error, posix));
  } else if (verify && !IsDirectory(posix)) {
    return missing;
  }
  out = PosixPathToWindows(posix);
  return S_OK;
}

}  // namespace

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE hToken, DWORD, LPWSTR pszPath) {
  if (!pszPath) return E_INVALIDARG;
  // The buffer holds an empty string on the failures that follow.
  pszPath[0] = L'\0';
  if (hToken) return E_NOTIMPL;
  std::wstring path;
  HRESULT hr = Resolve(csidl & ~CSIDL_FLAG_MASK, (csidl & CSIDL_FLAG_CREATE) != 0,
                       (csidl & CSIDL_FLAG_DONT_VERIFY) == 0, E_FAIL, path);
  if (FAILED(hr)) return hr;
  // The function gets no buffer size, so callers must provide MAX_PATH characters; the terminator
  // has to fit in that too.
  if (path.size() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  std::wmemcpy(pszPath, path.c_str(), path.size() + 1);
  return S_OK;
}

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE hToken, PWSTR* ppszPath) {
  if (!ppszPath) return E_INVALIDARG;
  *ppszPath = nullptr;
  if (hToken) return E_NOTIMPL;
  const KnownFolder* folder = nullptr;
  for (const auto& entry : kKnownFolders)
    if (*entry.id == rfid) folder = &entry;
  if (!folder) return E_INVALIDARG;
  std::wstring path;
  HRESULT hr = Resolve(folder->csidl, (dwFlags & KF_FLAG_CREATE) != 0, (dwFlags & KF_FLAG_DONT_VERIFY) == 0,
                       HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), path);
  if (FAILED(hr)) return hr;
  // The text is handed over to the caller, who must release it with a function that matches
  // malloc.
  auto* copy = static_cast<PWSTR>(std::malloc((path.size() + 1) * sizeof(WCHAR)));
  if (!copy) return E_OUTOFMEMORY;
  std::wmemcpy(copy, path.c_str(), path.size() + 1);
  *ppszPath = copy;
  return S_OK;
}

// The error code is both returned and stored as the last error, on success as well.
int SHCreateDirectoryExW(HWND, LPCWSTR pszPath, const SECURITY_ATTRIBUTES*) {
  auto fail = [](int error) {
    SetLastError(static_cast<DWORD>(error));
    return error;
  };
  if (!pszPath || !*pszPath) return fail(ERROR_BAD_PATHNAME);
  std::wstring_view given(pszPath);
  // `C:\x`, `C:/x` and paths with a leading slash pass. `C:x` is refused because it depends on the
  // drive's current folder.
  bool absolute = (given.size() >= 3 && given[1] == L':' && (given[2] == L'\\' || given[2] == L'/')) ||
                  given[0] == L'\\' || given[0] == L'/';
  if (!absolute) return fail(ERROR_BAD_PATHNAME);
  std::string posix;
  if (!WindowsPathToPosix(given, posix)) return fail(static_cast<int>(GetLastError()));
  while (posix.size() > 1 && posix.back() == '/') posix.pop_back();
  struct stat st;
  // MakeDirectories treats an existing folder as success, but callers here must be told, so the
  // check comes first.
  if (stat(posix.c_str(), &st) == 0) return fail(S_ISDIR(st.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS);
  if (int error = MakeDirectories(posix)) return fail(static_cast<int>(fs_detail::ErrorFromErrno(error, posix)));
  SetLastError(ERROR_SUCCESS);
  return ERROR_SUCCESS;
}
