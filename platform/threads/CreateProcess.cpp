// CreateProcessW over posix_spawn.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/fs/fileobject.h"
#include "platform/fs/pathmap.h"
#include "platform/process/globalmem.h"
#include "platform/process/processenv.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/waitable.h"

// Handed to the child when the caller passes no environment block.
extern char** environ;

namespace {

// Takes the code as an argument because posix_spawn returns its error instead of setting errno.
// Codes without a case of their own, such as EAGAIN, become ERROR_NOT_ENOUGH_MEMORY.
DWORD SpawnError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    default:
      return ERROR_NOT_ENOUGH_MEMORY;
  }
}

// The program's POSIX path; a bare name stays bare for the PATH lookup.
std::string ProgramPath(const std::wstring& name) {
  // A colon also marks a path, so "C:tool" is converted and not looked up. An empty name or a
  // failed conversion yields an empty string, which the caller reports as file not found.
  if (name.find_first_of(L"\\/:") == std::wstring::npos) return qmv::platform::WideToUtf8(name);
  std::string path;
  return qmv::platform::WindowsPathToPosix(name, path) ? path : std::string();
}

// The "name=value" strings of an environment block.
std::vector<std::string> EnvironmentBlock(LPVOID block, bool unicode) {
  std::vector<std::string> entries;
  if (unicode) {
    // An empty string ends the block: "A=1", "B=2" and then a lone terminator give two entries.
    // Each step skips the string and its terminator.
    for (auto* p = static_cast<const wchar_t*>(block); *p; p += std::wcslen(p) + 1)
      entries.push_back(qmv::platform::WideToUtf8(p));
  } else {
    for (auto* p = static_cast<const char*>(block); *p; p += std::strlen(p) + 1) entries.emplace_back(p);
  }
  return entries;
}

}  // namespace

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                    LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation) {
  // Either the name or the command line is enough, since each can stand in for the other below.
  if (!lpStartupInfo || !lpProcessInformation || (!lpApplicationName && !lpCommandLine)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // posix_spawn starts the child running at once, so these flags are refused instead of ignored.
  if (dwCreationFlags & (CREATE_SUSPENDED | DEBUG_PROCESS)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // The arguments: the command line split by Windows' rules.
  std::vector<std::string> arguments;
  // An empty command line is skipped because CommandLineToArgvW would answer it with the path of
  // the current executable.
  if (lpCommandLine && *lpCommandLine) {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(lpCommandLine, &count);
    if (!argv) return FALSE;
    for (int i = 0; i < count; ++i) arguments.push_back(qmv::platform::WideToUtf8(argv[i]));
    // The pointers and strings share one allocation, so a single free is enough once the arguments
    // are copied.
    LocalFree(argv);
  }
  std::wstring programName = lpApplicationName ? std::wstring(lpApplicationName) : std::wstring();
  // With no application name, the first argument names the program: "tool -v" runs "tool".
  if (programName.empty() && !arguments.empty()) programName = qmv::platform::Utf8ToWide(arguments[0]);
  const std::string program = ProgramPath(programName);
  if (program.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // By convention argv[0] is the program, so it is supplied when there is no command line.
  if (arguments.empty()) arguments.push_back(program);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (lpCurrentDirectory) {
    std::string folder;
    // Checked before spawning, because a failed directory change would come back as a spawn error
    // and be reported as a missing file or denied access.
    if (!qmv::platform::WindowsPathToPosix(lpCurrentDirectory, folder) || access(folder.c_str(), X_OK) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  }
  if (bInheritHandles && (lpStartupInfo->dwFlags & STARTF_USESTDHANDLES)) {
    // The order matches descriptors 0, 1 and 2, so the index doubles as the descriptor number.
    const HANDLE handles[3] = {lpStartupInfo->hStdInput, lpStartupInfo->hStdOutput, lpStartupInfo->hStdError};
    for (int slot = 0; slot < 3; ++slot) {
      // A handle that is not an open file object gets /dev/null, so the child still starts with
      // that descriptor open.
      auto file = qmv::platform::LookupHandleAs<qmv::platform::FileObject>(handles[slot]);
      if (file)
        posix_spawn_file_actions_adddup2(&actions, file->Fd(), slot);
      else
        posix_spawn_file_actions_addopen(&actions, slot, "/dev/null", slot == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  std::vector<char*> argv;
  // These pointers refer to the strings' own buffers, so the arguments vector must not change
  // until the spawn call returns.
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  std::vector<char*> envp;
  // An empty block leaves just the null pointer, so the child starts with no variables; a null
  // block means it gets this process's own.
  if (lpEnvironment) {
    environment = EnvironmentBlock(lpEnvironment, (dwCreationFlags & CREATE_UNICODE_ENVIRONMENT) != 0);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  pid_t pid = 0;
  // A bare name is searched for on PATH; one with a slash is used exactly as given.
  const bool search = program.find('/') == std::string::npos;
  const int error =
      search
          ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), lpEnvironment ? envp.data() : environ)
          : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), lpEnvironment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    SetLastError(SpawnError(error));
    return FALSE;
  }
  // The layer reaps the child once it has ended and both handles (and any
  // opened later) are closed; the hold covers the moment before they exist.
  qmv::platform::AdoptChild(pid);
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(pid));
  // The thread handle is a second handle to the same process with fewer rights, so waiting on it
  // waits for the process to end.
  HANDLE thread = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Comes after both opens and before their check, so the hold is dropped on the failure path too.
  qmv::platform::ReleaseAdoptedChild(pid);
  if (!process || !thread) {
    // One open may have succeeded without the other, and the caller receives neither handle on
    // failure.
    if (process) CloseHandle(process);
    if (thread) CloseHandle(thread);
    return FALSE;
  }
  lpProcessInformation->hProcess = process;
  lpProcessInformation->hThread = thread;
  lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
  // On Linux the main thread's ID equals the process ID, so one number serves for both.
  lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
  return TRUE;
}
