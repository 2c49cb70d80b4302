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

#include "fuzz/RegistrySupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string keyDir = qmv::fuzz::RegistryRoot() + "/HKEY_CURRENT_USER/FUZZ";
  std::filesystem::create_directories(keyDir);
  std::vector<std::uint8_t> record(data, data + size);
  const std::uint32_t sum = qmv::fuzz::RegistryChecksum(data, size);
  for (int i = 0; i < 4; ++i) record.push_back(std::uint8_t(sum >> (8 * i)));
  // A new file each time: the registry keeps parsed records by file identity.
  const std::string temp = qmv::fuzz::WriteInputFile("record", record.data(), record.size());
  std::filesystem::rename(temp, keyDir + "/.key");

  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"FUZZ", 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  qmv::fuzz::ReadWholeKey(key);
  RegCloseKey(key);
  return 0;
}
