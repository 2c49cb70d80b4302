// Opening files and links the way the desktop does, through its opener, and
// starting programs directly.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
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

// A file this system can run: executable, and a binary or a script naming
// its interpreter. Anything else marked executable is neither a program nor a
// document the opener should be handed.
enum class FileKind { Document, Program, NotStartable };

FileKind KindOf(const std::string& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return FileKind::Document;
  char head[4] = {};
  ssize_t got = 0;
  if (int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    got = read(fd, head, sizeof head);
    close(fd);
  }
  const bool binary = got == 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
  const bool script = got >= 2 && head[0] == '#' && head[1] == '!';
  const bool executable = (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  if (executable && (binary || script)) return FileKind::Program;
  if (executable || binary) return FileKind::NotStartable;
  return FileKind::Document;
}

// The SE_ERR_ code for a failed start, as ShellExecute reports one.
Outcome StartFailure(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return {SE_ERR_FNF, error};
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return {SE_ERR_PNF, error};
    case ERROR_ACCESS_DENIED:
      return {SE_ERR_ACCESSDENIED, error};
    case ERROR_NOT_ENOUGH_MEMORY:
      return {SE_ERR_OOM, error};
    default:
      return {ERROR_BAD_FORMAT, ERROR_BAD_EXE_FORMAT};
  }
}

// Starts the program with the parameters split as a Windows program splits
// its command line; the arguments go to the program as a vector, never
// through a shell. The program sees its own POSIX path first, quoted so that
// it stays one argument (a name holding a double quote cannot be).
Outcome Start(const std::string& program, const wchar_t* parameters, const wchar_t* directory, bool keepProcess) {
  char full[PATH_MAX];
  if (!realpath(program.c_str(), full)) return {SE_ERR_FNF, ERROR_FILE_NOT_FOUND};
  if (std::strchr(full, '"')) return {SE_ERR_FNF, ERROR_INVALID_NAME};
  const std::wstring application = qmv::platform::Utf8ToWide(full);
  std::wstring command = L"\"" + application + L"\"";
  if (parameters && *parameters) command += L" " + std::wstring(parameters);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const bool inFolder = directory && *directory;
  if (!CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      inFolder ? directory : nullptr, &startup, &info))
    return StartFailure(GetLastError());
  CloseHandle(info.hThread);
  if (!keepProcess) {
    CloseHandle(info.hProcess);
    info.hProcess = nullptr;
  }
  return {42, ERROR_SUCCESS, info.hProcess};
}

Outcome Open(const wchar_t* verbText, const wchar_t* fileText, const wchar_t* parameters, const wchar_t* directory,
             bool keepProcess) {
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
  // There is no elevation here: a program is started as the same user, and
  // a document opened, just as with "open".
  open = open || SameNoCase(verb, L"runas");
  if (!open) return {SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION};
  if (scheme.empty()) {
    // A program is not a document: it is started here, not by the opener.
    switch (KindOf(target, st)) {
      case FileKind::Program:
        return Start(target, parameters, directory, keepProcess);
      case FileKind::NotStartable:
        return {SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION};
      case FileKind::Document:
        break;
    }
  }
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

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT) {
  Outcome outcome = Open(verb, file, parameters, directory, false);
  SetLastError(outcome.error);
  return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(outcome.code));
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->hProcess = nullptr;
  Outcome outcome = Open(info->lpVerb, info->lpFile, info->lpParameters, info->lpDirectory, (info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0);
  info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(outcome.code));
  info->hProcess = outcome.process;
  SetLastError(outcome.error);
  return outcome.code > 32;
}

void SHChangeNotify(LONG, UINT, LPCVOID, LPCVOID) {}

BOOL IsUserAnAdmin() { return geteuid() == 0 ? TRUE : FALSE; }
