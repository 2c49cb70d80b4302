// Small helpers of the profile store tests: scratch INI files and their bytes,
// read and written directly, as another program would.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/utf.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/text/atlstr.h"

namespace profile_test {

inline std::filesystem::path ScratchFile(const std::string& folder, const std::string& name = "profile.ini") {
  return qmv::testing::MakeTestDir(folder) / name;
}

inline CString Wide(const std::filesystem::path& path) {
  return CString(qmv::platform::Utf8ToWide(path.string()).c_str());
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline const std::string kBom = "\xEF\xBB\xBF";

}  // namespace profile_test
