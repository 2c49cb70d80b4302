// The main of every test executable. Each test process gets a private folder
// holding its registry, its XDG folders and its temporary files, so that tests
// never touch the user's settings and can run in parallel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/testing/TestEnvironment.h"

namespace qmv::testing {
namespace {
std::filesystem::path g_root;
}

const std::filesystem::path& TestRoot() { return g_root; }

std::filesystem::path MakeTestDir(const std::string& name) {
  auto dir = g_root / "work" / name;
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace qmv::testing

namespace {

void SetPrivateEnvironment(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  auto make = [&](const char* sub) {
    auto dir = root / sub;
    fs::create_directories(dir);
    return dir.string();
  };
  setenv("QMV_REGISTRY_DIR", make("registry").c_str(), 1);
  setenv("HOME", make("home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", make("home/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", make("home/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", make("home/.cache").c_str(), 1);
  setenv("TMPDIR", make("tmp").c_str(), 1);
  setenv("QMV_DESKTOP_DIR", make("desktop").c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "qmv-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 2;
  qmv::testing::g_root = pattern;
  SetPrivateEnvironment(qmv::testing::g_root);
  int result = RUN_ALL_TESTS();
  if (!std::getenv("QMV_KEEP_TEST_DIR")) {
    std::error_code ignored;
    fs::remove_all(qmv::testing::g_root, ignored);
  }
  return result;
}
