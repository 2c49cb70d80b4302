// Reading HKEY_CLASSES_ROOT for activation and ProgIDs.
#include "platform/com/ComRuntime.h"

#include <vector>

#include "platform/registry/winreg.h"

namespace qmv::platform {

bool ReadClassesRootString(const std::wstring& subKey, std::wstring& value) {
  value.clear();
  DWORD bytes = 0;
  // RRF_RT_REG_SZ also takes REG_EXPAND_SZ values, expanded.
  if (RegGetValueW(HKEY_CLASSES_ROOT, subKey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      bytes < sizeof(wchar_t))
    return false;
  // The extra zeroed element guarantees a terminator. If the value outgrows the buffer between the
  // two calls, the second one fails and the function returns false.
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CLASSES_ROOT, subKey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes) !=
      ERROR_SUCCESS)
    return false;
  // Copies up to the first NUL, which leaves the terminator and the spare element out of the
  // string.
  value.assign(buffer.data());
  return true;
}

}  // namespace qmv::platform
