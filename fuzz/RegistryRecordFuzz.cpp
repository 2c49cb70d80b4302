// A registry key's record file (.key) as another process, a crash or a
// hostile user may leave it: the input, with the checksum the format ends
// with appended (so that mutations reach the fields behind it), is put in
// place as the record of HKEY_CURRENT_USER\FUZZ in a private registry, and
// the key is opened and every value read.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/registry/winreg.h"

namespace {

std::uint32_t Fnv1a(const std::uint8_t* data, std::size_t size) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string root = [] {
    const std::string dir = qmv::fuzz::PrivateFolder() + "/registry";
    setenv("QMV_REGISTRY_DIR", dir.c_str(), 1);
    return dir;
  }();
  const std::string keyDir = root + "/HKEY_CURRENT_USER/FUZZ";
  std::filesystem::create_directories(keyDir);
  std::vector<std::uint8_t> record(data, data + size);
  const std::uint32_t sum = Fnv1a(data, size);
  for (int i = 0; i < 4; ++i) record.push_back(std::uint8_t(sum >> (8 * i)));
  // A new file each time: the registry keeps parsed records by file identity.
  const std::string temp = qmv::fuzz::WriteInputFile("record", record.data(), record.size());
  std::filesystem::rename(temp, keyDir + "/.key");

  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"FUZZ", 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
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
  RegCloseKey(key);
  return 0;
}
