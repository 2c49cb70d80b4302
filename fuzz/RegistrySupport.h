// What the registry's fuzz targets share: a private registry, the format's
// checksum, and a key read the way a program reads it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/registry/winreg.h"

namespace qmv::fuzz {

// The registry's folder, private to the process, set up at first use.
inline const std::string& RegistryRoot() {
  static const std::string root = [] {
    const std::string dir = PrivateFolder() + "/registry";
    setenv("QMV_REGISTRY_DIR", dir.c_str(), 1);
    return dir;
  }();
  return root;
}

// The checksum that ends a record and each journal entry (FNV-1a).
inline std::uint32_t RegistryChecksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash;
}

inline void PutLe32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(value >> (8 * i)));
}

// The key's information, every value enumerated and read whole, and the
// default value as text.
inline void ReadWholeKey(HKEY key) {
  wchar_t className[64];
  DWORD classLength = 64, values = 0, longestName = 0, longestData = 0;
  RegQueryInfoKeyW(key, className, &classLength, nullptr, nullptr, nullptr, nullptr, &values, &longestName,
                   &longestData, nullptr, nullptr);
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256, type = 0;
    BYTE small[16];
    DWORD dataLength = sizeof(small);
    const LONG status = RegEnumValueW(key, i, name, &nameLength, nullptr, &type, small, &dataLength);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
      std::vector<BYTE> whole(std::min<DWORD>(dataLength, 1 << 20) + 2);
      DWORD wholeLength = DWORD(whole.size());
      if (status == ERROR_SUCCESS) RegQueryValueExW(key, name, nullptr, &type, whole.data(), &wholeLength);
    }
    if (i > values + 1) break;
  }
  wchar_t text[32];
  DWORD textLength = sizeof(text);
  RegGetValueW(key, nullptr, L"", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, text, &textLength);
}

}  // namespace qmv::fuzz
