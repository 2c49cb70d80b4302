// The main of every test executable. Each test process gets a private folder
// holding its registry, its XDG folders and its temporary files, so that tests
// never touch the user's settings and can run in parallel.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "platform/testing/TestEnvironment.h"

extern char** environ;

namespace qmv::testing {
namespace {
std::filesystem::path g_root;
// The environment the process started with, before the private folders.
std::vector<std::string> g_firstEnvironment;
}  // namespace

const std::filesystem::path& TestRoot() { return g_root; }

std::filesystem::path MakeTestDir(const std::string& name) {
  auto dir = g_root / "work" / name;
  std::filesystem::create_directories(dir);
  return dir;
}

bool InOwnProcess() {
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  if (unit.test_to_run_count() <= 1) return true;
  const ::testing::TestInfo* test = unit.current_test_info();
  if (!test) return true;
  // SetUp and the body both ask: the child runs once per test.
  static const ::testing::TestInfo* asked = nullptr;
  if (asked == test) return false;
  asked = test;

  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  const std::string output = (MakeTestDir("own-process") / (name + ".txt")).string();
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=" + name;
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(filter.c_str()), nullptr};
  std::vector<char*> envp;
  for (std::string& variable : g_firstEnvironment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "could not start " << program << " for " << name;
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::ifstream in(output, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << name << " failed in a process of its own:\n" << text;
  } else if (text.find("[  SKIPPED ] " + name) != std::string::npos) {
    [&] { GTEST_SKIP() << "skipped in a process of its own:\n" << text; }();
  } else if (text.find("[       OK ] " + name) == std::string::npos) {
    ADD_FAILURE() << name << " did not run in a process of its own:\n" << text;
  }
  return false;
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
  for (char** variable = environ; *variable; ++variable) qmv::testing::g_firstEnvironment.emplace_back(*variable);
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
