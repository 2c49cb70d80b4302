// Small helpers for the file tests: scratch folders seen as Windows paths and
// raw access to the bytes on disk.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/fs/fileapi.h"
#include "platform/fs/fileobject.h"
#include "platform/fs/pathmap.h"
#include "platform/testing/TestEnvironment.h"

namespace fstest {

inline std::wstring Win(const std::filesystem::path& path) {
  return qmv::platform::PosixPathToWindows(path.string());
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of its own for each test.
inline std::filesystem::path TestDir() {
  // The test info is null while no test is running, so call this from a test body or a fixture's
  // SetUp.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised tests carry slashes in their names, which would add folder levels: "A/B.C/0"
  // becomes "A_B.C_0".
  for (auto& c : name)
    if (c == '/') c = '_';
  auto dir = qmv::testing::MakeTestDir(name);
  // Leftovers of an earlier run go first. A second call in the same test therefore empties the
  // folder that the first one returned.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
  ~ScopedHandle() { reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE get() const { return m_h; }
  // Two values count as empty: INVALID_HANDLE_VALUE, which a failed CreateFileW returns, and null.
  bool valid() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
  void reset(HANDLE h = INVALID_HANDLE_VALUE) {
    // The old handle is closed before the new one is stored, so h must not be the handle already
    // held.
    if (valid()) CloseHandle(m_h);
    m_h = h;
  }

 private:
  HANDLE m_h;
};

}  // namespace fstest
