// kernel32 functions newer than the Windows a program was first written for
// are looked up at run time: they are found through GetProcAddress on the
// built-in "kernel32.dll".
#include "platform/modules/libloaderapi.h"
#include "platform/sysinfo/sysinfoapi.h"
#include "platform/threads/privileges.h"

namespace {

const bool kSystemExportsRegistered = [] {
  qmv::platform::RegisterBuiltinModule(L"kernel32.dll",
                                       {{"IsWow64Process2", reinterpret_cast<FARPROC>(&IsWow64Process2)},
                                        {"GetNativeSystemInfo", reinterpret_cast<FARPROC>(&GetNativeSystemInfo)}});
  qmv::platform::RegisterBuiltinModule(
      L"ntdll.dll", {{"NtSetInformationProcess", reinterpret_cast<FARPROC>(&NtSetInformationProcess)}});
  return true;
}();

}  // namespace
