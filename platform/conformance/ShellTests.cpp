// The shell's answers that need no desktop: opening a file that is not there,
// and starting a program (this runner itself) and waiting for its end.
#include <string>

#include "platform/conformance/conformance.h"

#ifdef _WIN32
#include <shellapi.h>
#else
#include "platform/modules/libloaderapi.h"
#include "platform/shell/shellapi.h"
#endif

CONFORMANCE_TEST(Shell_OpeningAMissingFileSaysFileNotFound) {
  // Drive Z: is the file system's root on this layer and under Wine alike.
  const wchar_t* missing = L"Z:\\qmv-conformance-no-such-folder\\no-such-file.flac";
  for (const wchar_t* verb : {static_cast<const wchar_t*>(nullptr), L"open", L"print"}) {
    SetLastError(0);
    INT_PTR code = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, verb, missing, nullptr, nullptr, SW_SHOWNORMAL));
    CHECK(code == SE_ERR_FNF || code == SE_ERR_PNF);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = verb;
    info.lpFile = missing;
    info.nShow = SW_SHOWNORMAL;
    CHECK(!ShellExecuteExW(&info));
    DWORD error = GetLastError();
    CHECK(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
    CHECK(info.hProcess == nullptr);
  }
}

CONFORMANCE_TEST(Shell_AStartedProgramCanBeWaitedOnForItsExitCode) {
  // The runner started with --child-exit ends with 40 plus the number of
  // arguments after the switch, as its command line splits into them.
  wchar_t self[MAX_PATH] = {};
  CHECK(GetModuleFileNameW(nullptr, self, MAX_PATH) > 0);
  struct Case {
    const wchar_t* verb;
    const wchar_t* parameters;
    DWORD exitCode;
  };
  const Case cases[] = {
      {nullptr, L"--child-exit", 40},
      {L"open", L"--child-exit \"two words\" a\\\\\\\"b \"\"", 43},
  };
  for (const Case& c : cases) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = c.verb;
    info.lpFile = self;
    info.lpParameters = c.parameters;
    info.nShow = SW_HIDE;
    CHECK(ShellExecuteExW(&info));
    CHECK(reinterpret_cast<INT_PTR>(info.hInstApp) > 32);
    CHECK(info.hProcess != nullptr);
    if (!info.hProcess) continue;
    CHECK(WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0);
    DWORD code = 0;
    CHECK(GetExitCodeProcess(info.hProcess, &code));
    CHECK(code == c.exitCode);
    CloseHandle(info.hProcess);
  }
}

// A child started by CreateProcessW keeps its exit code for as long as a
// handle to it is open: after its end, after its thread handle is closed,
// and through a handle opened by its id after it ended.
CONFORMANCE_TEST(Process_AnEndedChildsExitCodeStaysReadableWhileAHandleIsOpen) {
  wchar_t self[MAX_PATH] = {};
  CHECK(GetModuleFileNameW(nullptr, self, MAX_PATH) > 0);
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --child-exit one two";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  CHECK(CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                       &process));
  if (!process.hProcess) return;
  CHECK_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  CHECK(GetExitCodeProcess(process.hProcess, &code));
  CHECK_EQ(code, 42);
  CloseHandle(process.hThread);
  Sleep(300);  // time for anything that would clean up after an ended child
  code = 0;
  CHECK(GetExitCodeProcess(process.hProcess, &code));
  CHECK_EQ(code, 42);
  CHECK_EQ(WaitForSingleObject(process.hProcess, 0), WAIT_OBJECT_0);
  HANDLE again = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, process.dwProcessId);
  CHECK(again != nullptr);
  CloseHandle(process.hProcess);
  if (!again) return;
  code = 0;
  CHECK(GetExitCodeProcess(again, &code));
  CHECK_EQ(code, 42);
  CHECK_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
  CloseHandle(again);
}
