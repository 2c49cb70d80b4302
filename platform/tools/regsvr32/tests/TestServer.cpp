// A server whose registration is visible in the registry: DllRegisterServer
// writes HKCU\Software\QmvRegsvr32Test "Registered", DllUnregisterServer removes
// the key. With QMV_REGTEST_FAIL set, registration fails.
#include <cstdlib>

#include "platform/base/errors.h"
#include "platform/registry/winreg.h"

namespace {
constexpr const wchar_t* kKey = L"Software\\QmvRegsvr32Test";
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  if (std::getenv("QMV_REGTEST_FAIL")) return SELFREG_E_CLASS;
  const DWORD one = 1;
  const LONG status = RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"Registered", REG_DWORD, &one, sizeof(one));
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<unsigned long>(status));
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  const LONG status = RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(static_cast<unsigned long>(status));
  RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
  return S_OK;
}
