// Shcore.dll and the DPI exports of user32.dll that programs look up by name at
// run time, so that they still start on systems older than the exports.
#include "platform/modules/libloaderapi.h"
#include "platform/user/shellscalingapi.h"
#include "platform/user/winuser.h"

namespace {

template <typename F>
FARPROC Export(F* function) {
  return reinterpret_cast<FARPROC>(function);
}

const bool kRegistered = [] {
  qmv::platform::RegisterBuiltinModule(L"Shcore.dll", {{"GetDpiForMonitor", Export(&GetDpiForMonitor)}});
  qmv::platform::RegisterBuiltinModule(L"user32.dll",
                                       {{"GetDpiForWindow", Export(&GetDpiForWindow)},
                                        {"GetDpiForSystem", Export(&GetDpiForSystem)},
                                        {"GetSystemMetricsForDpi", Export(&GetSystemMetricsForDpi)},
                                        {"AdjustWindowRectExForDpi", Export(&AdjustWindowRectExForDpi)},
                                        {"SystemParametersInfoForDpi", Export(&SystemParametersInfoForDpi)}});
  return true;
}();

}  // namespace
