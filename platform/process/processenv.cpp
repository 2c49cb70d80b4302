// Environment variables, ids and names of the process, over the POSIX
// environment. All access to the environment from here holds one lock, so the
// pointers _wgetenv hands out and the block GetEnvironmentStringsW copies are
// consistent.
#include "platform/process/processenv.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/fs/pathmap.h"

extern char** environ;

namespace {

using qmv::platform::Utf8ToWide;
using qmv::platform::WideToUtf8;

std::mutex g_envMutex;

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// The POSIX name under which `name` is set: the exact name first, else one
// that differs only in case.
std::optional<std::string> FindPosixName(const std::string& name) {
  if (std::getenv(name.c_str())) return name;
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* eq = std::strchr(*entry, '=');
    if (!eq || eq == *entry) continue;
    const std::string_view candidate(*entry, static_cast<std::size_t>(eq - *entry));
    if (SameNameIgnoringCase(candidate, name)) return std::string(candidate);
  }
  return std::nullopt;
}

std::string PosixEnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return (value && *value) ? value : fallback;
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string UserName() {
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
  return PosixEnvOr("USER", "user");
}

// The NetBIOS form Windows reports: the host name up to its first dot, in
// capitals, at most MAX_COMPUTERNAME_LENGTH characters.
std::string ComputerName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || !*host) std::strcpy(host, "localhost");
  std::string name(host);
  name = name.substr(0, name.find('.'));
  for (auto& c : name) c = AsciiUpper(c);
  if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
  return name;
}

// The value a Windows name has on this system while it is not set.
std::optional<std::wstring> DefaultValue(const std::string& name) {
  auto path = [](const std::string& posix) { return qmv::platform::PosixPathToWindows(posix); };
  auto is = [&](const char* windowsName) { return SameNameIgnoringCase(name, windowsName); };
  if (is("APPDATA")) return path(PosixEnvOr("XDG_CONFIG_HOME", HomeFolder() + "/.config"));
  if (is("LOCALAPPDATA")) return path(PosixEnvOr("XDG_DATA_HOME", HomeFolder() + "/.local/share"));
  if (is("TEMP") || is("TMP")) return path(PosixEnvOr("TMPDIR", "/tmp"));
  if (is("USERPROFILE")) return path(HomeFolder());
  if (is("ProgramFiles")) return path("/opt");
  if (is("SystemRoot") || is("windir")) return path("/usr/share");
  if (is("ComputerName")) return Utf8ToWide(ComputerName());
  if (is("USERNAME")) return Utf8ToWide(UserName());
  return std::nullopt;
}

constexpr const char* kDefaultNames[] = {"APPDATA",      "LOCALAPPDATA", "TEMP",    "TMP",          "USERPROFILE",
                                         "ProgramFiles", "SystemRoot",   "windir",  "ComputerName", "USERNAME"};

bool ValidName(std::wstring_view name) { return !name.empty() && name.find(L'=') == std::wstring_view::npos; }

// Caller holds g_envMutex.
std::optional<std::wstring> LookupLocked(std::wstring_view name) {
  if (!ValidName(name)) return std::nullopt;
  const std::string posixName = WideToUtf8(name);
  if (auto found = FindPosixName(posixName)) return Utf8ToWide(std::getenv(found->c_str()));
  return DefaultValue(posixName);
}

std::optional<std::wstring> Lookup(std::wstring_view name) {
  std::lock_guard lock(g_envMutex);
  return LookupLocked(name);
}

// Sets (or with a null value removes) a variable; the caller has checked the name.
bool SetVariable(std::wstring_view name, const wchar_t* value) {
  std::lock_guard lock(g_envMutex);
  const std::string requested = WideToUtf8(name);
  const std::string posixName = FindPosixName(requested).value_or(requested);
  if (!value) return ::unsetenv(posixName.c_str()) == 0;
  return ::setenv(posixName.c_str(), WideToUtf8(value).c_str(), 1) == 0;
}

std::wstring Expand(std::wstring_view src) {
  std::wstring out;
  std::size_t i = 0;
  while (i < src.size()) {
    if (src[i] != L'%') {
      out += src[i++];
      continue;
    }
    const std::size_t close = src.find(L'%', i + 1);
    if (close == std::wstring_view::npos) {
      out.append(src.substr(i));
      break;
    }
    const std::wstring_view name = src.substr(i + 1, close - i - 1);
    if (name.empty()) {
      // "%%": the first is plain text, the second may open a name.
      out += L'%';
      i = close;
      continue;
    }
    if (auto value = Lookup(name)) {
      out += *value;
    } else {
      out.append(src.substr(i, close - i + 1));  // unknown names stay as written
    }
    i = close + 1;
  }
  return out;
}

// Copies text and its terminator if `capacity` characters hold them.
bool CopyOut(const std::wstring& text, LPWSTR buffer, DWORD capacity) {
  if (!buffer || capacity <= text.size()) return false;
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return true;
}

// The size rules the name functions share: a short buffer fails with
// `shortError` and the size needed (terminator included).
BOOL NameOut(const std::wstring& name, LPWSTR buffer, LPDWORD size, DWORD shortError, bool countTerminator) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!CopyOut(name, buffer, *size)) {
    *size = static_cast<DWORD>(name.size() + 1);
    SetLastError(shortError);
    return FALSE;
  }
  *size = static_cast<DWORD>(name.size() + (countTerminator ? 1 : 0));
  return TRUE;
}

}  // namespace

DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
  if (!lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto value = Lookup(lpName);
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  if (!CopyOut(*value, lpBuffer, nSize)) return static_cast<DWORD>(value->size() + 1);
  // An empty variable returns 0 too; the cleared last error tells it from a missing one.
  if (value->empty()) SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(value->size());
}

BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
  if (!lpName || !ValidName(lpName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!SetVariable(lpName, lpValue)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize) {
  if (!lpSrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::wstring expanded = Expand(lpSrc);
  CopyOut(expanded, lpDst, nSize);
  return static_cast<DWORD>(expanded.size() + 1);
}

LPWCH GetEnvironmentStringsW() {
  std::wstring block;
  {
    std::lock_guard lock(g_envMutex);
    for (char** entry = environ; entry && *entry; ++entry) {
      block += Utf8ToWide(*entry);
      block += L'\0';
    }
    for (const char* name : kDefaultNames) {
      if (FindPosixName(name)) continue;
      if (auto value = DefaultValue(name)) {
        block += Utf8ToWide(name) + L"=" + *value;
        block += L'\0';
      }
    }
  }
  block += L'\0';
  if (block.size() == 1) block += L'\0';  // an empty block still ends in two nulls
  auto* out = new (std::nothrow) WCHAR[block.size()];
  if (!out) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memcpy(out, block.data(), block.size() * sizeof(WCHAR));
  return out;
}

BOOL FreeEnvironmentStringsW(LPWCH penv) {
  if (!penv) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  delete[] penv;
  return TRUE;
}

wchar_t* _wgetenv(const wchar_t* varname) {
  if (!varname) return nullptr;
  // The returned text stays valid until the variable changes, as the CRT's does.
  static std::map<std::wstring, std::wstring> returned;
  std::lock_guard lock(g_envMutex);
  auto value = LookupLocked(varname);
  if (!value) return nullptr;
  std::wstring& slot = returned[varname];
  if (slot != *value) slot = std::move(*value);
  return slot.data();
}

int _wputenv(const wchar_t* envstring) {
  if (!envstring) return -1;
  const std::wstring_view text(envstring);
  const std::size_t eq = text.find(L'=');
  if (eq == std::wstring_view::npos || eq == 0) {
    errno = EINVAL;
    return -1;
  }
  const std::wstring name(text.substr(0, eq));
  const std::wstring value(text.substr(eq + 1));
  // "NAME=" removes the variable.
  if (!SetVariable(name, value.empty() ? nullptr : value.c_str())) return -1;
  return 0;
}

errno_t _wputenv_s(const wchar_t* varname, const wchar_t* value_string) {
  if (!varname || !value_string || !ValidName(varname)) return EINVAL;
  if (!SetVariable(varname, *value_string ? value_string : nullptr)) return ENOMEM;
  return 0;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
  return NameOut(Utf8ToWide(ComputerName()), lpBuffer, nSize, ERROR_BUFFER_OVERFLOW, false);
}

BOOL GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer) {
  // This one counts the terminator in the length it reports.
  return NameOut(Utf8ToWide(UserName()), lpBuffer, pcbBuffer, ERROR_INSUFFICIENT_BUFFER, true);
}

void ExitProcess(UINT uExitCode) {
  std::fflush(nullptr);
  ::_exit(static_cast<int>(uExitCode));
}
