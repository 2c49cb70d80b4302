// Opening files and links the way the desktop does, through its opener.
#include <cstdlib>
#include <cwctype>
#include <string>
#include <sys/stat.h>

#include "platform/base/errors.h"
#include "platform/base/utf.h"
#include "platform/fs/pathmap.h"
#include "platform/shell/shellapi.h"
#include "platform/base/handles.h"
#include "platform/threads/processthreadsapi.h"

namespace {

struct Outcome {
  int code;  // > 32 on success, else SE_ERR_
  DWORD error;
  HANDLE process = nullptr;
};

bool SameNoCase(const std::wstring& a, const wchar_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return i == a.size() && !b[i];
}

// The scheme of a link ("https" of "https://..."), empty for a path: a
// scheme has two letters at least, so that "C:\..." stays a path.
std::wstring SchemeOf(const std::wstring& target) {
  size_t colon = target.find(L':');
  if (colon == std::wstring::npos || colon < 2) return L"";
  for (size_t i = 0; i < colon; ++i) {
    wchar_t c = target[i];
    bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (i > 0 && ((c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.'));
    if (!ok) return L"";
  }
  return target.substr(0, colon);
}

// The program that opens things for the desktop; empty when there is none.
std::string Opener() {
  if (const char* chosen = std::getenv("QMV_SHELL_OPENER"); chosen && *chosen) return chosen;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 && *x11) || (wayland && *wayland)) return "xdg-open";
  return "";
}

Outcome Open(const wchar_t* verbText, const wchar_t* fileText, bool keepProcess) {
  std::wstring verb = verbText ? verbText : L"";
  if (!fileText || !*fileText) return {SE_ERR_FNF, ERROR_FILE_NOT_FOUND};
  bool open = verb.empty() || SameNoCase(verb, L"open");
  std::wstring file = fileText;
  std::string target;
  struct stat st {};
  std::wstring scheme = SchemeOf(file);
  if (!scheme.empty()) {
    // Links go to the opener as they are; only the schemes of documents and
    // mail, so that a link cannot start whatever a desktop handler runs.
    if (!SameNoCase(scheme, L"http") && !SameNoCase(scheme, L"https") && !SameNoCase(scheme, L"mailto") &&
        !SameNoCase(scheme, L"file"))
      return {SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION};
    target = qmv::platform::WideToUtf8(file);
  } else {
    // A file that is not there is reported before anything is asked of a verb.
    if (!qmv::platform::WindowsPathToPosix(file, target)) return {SE_ERR_PNF, ERROR_PATH_NOT_FOUND};
    if (stat(target.c_str(), &st) != 0) return {SE_ERR_FNF, ERROR_FILE_NOT_FOUND};
  }
  if (SameNoCase(verb, L"runas")) return {SE_ERR_ACCESSDENIED, ERROR_CANCELLED};
  if (!open) return {SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION};
  // A program is not a document: running it is not the opener's business.
  if (scheme.empty() && S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
    return {SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION};
  std::string opener = Opener();
  if (opener.empty()) return {SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION};
  // The command line quotes both; a quote inside cannot be passed through it.
  if (target.find('"') != std::string::npos) return {SE_ERR_FNF, ERROR_INVALID_NAME};
  std::wstring application = qmv::platform::Utf8ToWide(opener);
  std::wstring command = L"\"" + application + L"\" \"" + qmv::platform::Utf8ToWide(target) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  bool pathLookup = opener.find('/') == std::string::npos;
  if (!CreateProcessW(pathLookup ? nullptr : application.c_str(), command.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info))
    return {SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION};
  CloseHandle(info.hThread);
  if (!keepProcess) {
    CloseHandle(info.hProcess);
    info.hProcess = nullptr;
  }
  return {42, ERROR_SUCCESS, info.hProcess};
}

}  // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR, LPCWSTR, INT) {
  Outcome outcome = Open(verb, file, false);
  SetLastError(outcome.error);
  return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(outcome.code));
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->hProcess = nullptr;
  Outcome outcome = Open(info->lpVerb, info->lpFile, (info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0);
  info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(outcome.code));
  info->hProcess = outcome.process;
  SetLastError(outcome.error);
  return outcome.code > 32;
}

void SHChangeNotify(LONG, UINT, LPCVOID, LPCVOID) {}
