// The shell's registry helpers over the registry's own calls.
#include <vector>

#include "platform/shell/shlwapi.h"

namespace {

// Stops at the first call that fails and passes its status up through the recursion; what was
// written by then stays. Values of the same name in the destination are replaced, and entries the
// source lacks are left in place.
LSTATUS CopyRegistryTree(HKEY source, HKEY destination) {
  // Values first, in their order, then each subkey with everything below it.
  DWORD valueCount = 0, longestName = 0, longestData = 0, keyCount = 0, longestKey = 0;
  LSTATUS status = RegQueryInfoKeyW(source, nullptr, nullptr, nullptr, &keyCount, &longestKey, nullptr, &valueCount,
                                    &longestName, &longestData, nullptr, nullptr);
  if (status != ERROR_SUCCESS) return status;
  // The reported length leaves out the terminating zero: a longest name of 5 units needs a buffer
  // of 6.
  std::vector<wchar_t> name(longestName + 1);
  std::vector<BYTE> data(longestData + sizeof(wchar_t));
  for (DWORD i = 0; i < valueCount; ++i) {
    // Both sizes go in as room and come back as lengths, so they are set anew for each value; a
    // short one would otherwise shrink the room offered to the next.
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    status = RegEnumValueW(source, i, name.data(), &nameLength, nullptr, &type, data.data(), &size);
    if (status != ERROR_SUCCESS) return status;
    status = RegSetValueExW(destination, name.data(), 0, type, data.data(), size);
    if (status != ERROR_SUCCESS) return status;
  }
  std::vector<wchar_t> keyName(longestKey + 1);
  for (DWORD i = 0; i < keyCount; ++i) {
    DWORD length = static_cast<DWORD>(keyName.size());
    status = RegEnumKeyExW(source, i, keyName.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return status;
    HKEY from = nullptr, to = nullptr;
    status = RegOpenKeyExW(source, keyName.data(), 0, KEY_READ, &from);
    if (status != ERROR_SUCCESS) return status;
    status = RegCreateKeyExW(destination, keyName.data(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &to, nullptr);
    if (status == ERROR_SUCCESS) {
      status = CopyRegistryTree(from, to);
      RegCloseKey(to);
    }
    // Closed before the status is looked at, so that a failure further down leaks no handle.
    RegCloseKey(from);
    if (status != ERROR_SUCCESS) return status;
  }
  return ERROR_SUCCESS;
}

}  // namespace

// Copies the contents, not the key itself: a value x under subKey lands directly in destKey.
LSTATUS SHCopyKeyW(HKEY srcKey, LPCWSTR subKey, HKEY destKey, DWORD /*reserved*/) {
  if (!srcKey || !destKey) return ERROR_INVALID_PARAMETER;
  HKEY source = srcKey;
  if (subKey && *subKey) {
    const LSTATUS status = RegOpenKeyExW(srcKey, subKey, 0, KEY_READ, &source);
    if (status != ERROR_SUCCESS) return status;
  }
  const LSTATUS status = CopyRegistryTree(source, destKey);
  // Only a key opened here is closed; srcKey stays the caller's.
  if (source != srcKey) RegCloseKey(source);
  return status;
}
