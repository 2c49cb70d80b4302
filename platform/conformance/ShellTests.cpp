// The shell's answers that need no desktop: opening a file that is not there.
#include "platform/conformance/conformance.h"

#ifdef _WIN32
#include <shellapi.h>
#else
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
