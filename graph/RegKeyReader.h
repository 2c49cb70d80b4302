// A registry key opened for reading and closed with its scope, for the
// graph manager's lookups under HKEY_CLASSES_ROOT.
#pragma once

#include "platform/registry/winreg.h"
#include "platform/text/atlstr.h"

class CRegKeyReader {
 public:
  CRegKeyReader() = default;
  CRegKeyReader(const CRegKeyReader&) = delete;
  CRegKeyReader& operator=(const CRegKeyReader&) = delete;
  ~CRegKeyReader() {
    if (m_key) RegCloseKey(m_key);
  }
  bool Open(HKEY parent, LPCWSTR path) { return RegOpenKeyExW(parent, path, 0, KEY_READ, &m_key) == ERROR_SUCCESS; }
  operator HKEY() const { return m_key; }
  // The name of subkey `index`; false at the end.
  bool SubkeyName(DWORD index, CStringW& name) const {
    WCHAR buffer[256];
    DWORD length = 256;
    if (RegEnumKeyExW(m_key, index, buffer, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return false;
    name = buffer;
    return true;
  }

 private:
  HKEY m_key = nullptr;
};
