// The main of every test executable. Each test process gets a private folder
// holding its registry, its XDG folders and its temporary files, so that tests
// never touch the user's settings and can run in parallel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
  setenv("QMV_TEST_ROOT", root.c_str(), 1);
  // Named mutexes, events and sections live in the runtime folder: each test
  // process has its own, as each login session does.
  const std::string run = make("run");
  fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
}

// A test process makes its private folders before any other static
// initialiser of the program runs: some of them already register window
// messages or classes, and the desktop they reach is chosen once, at that
// first use. Made in main, those went to the user's shared desktop, where
// every test process locked the one atom table and saw the others' windows.
// A process a test started (its environment names the test's folders) keeps
// them for what runs before main, so that it meets its parent there. Plain
// storage only: the program's own globals are not constructed yet.
char g_earlyRoot[4096];
std::vector<std::string>* g_earlyEnvironment;

__attribute__((constructor(101))) void MakePrivateEnvironmentFirst() {
  g_earlyEnvironment = new std::vector<std::string>();
  for (char** variable = environ; *variable; ++variable) g_earlyEnvironment->emplace_back(*variable);
  if (std::getenv("QMV_TEST_ROOT")) return;
  std::string pattern = (std::filesystem::temp_directory_path() / "qmv-test-XXXXXX").string();
  if (pattern.size() >= sizeof g_earlyRoot || !mkdtemp(pattern.data())) return;
  std::memcpy(g_earlyRoot, pattern.c_str(), pattern.size() + 1);
  SetPrivateEnvironment(g_earlyRoot);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!g_earlyEnvironment) return 2;
  qmv::testing::g_firstEnvironment = std::move(*g_earlyEnvironment);
  delete g_earlyEnvironment;
  g_earlyEnvironment = nullptr;
  namespace fs = std::filesystem;
  if (g_earlyRoot[0]) {
    qmv::testing::g_root = g_earlyRoot;
  } else {
    std::string pattern = (fs::temp_directory_path() / "qmv-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 2;
    qmv::testing::g_root = pattern;
    SetPrivateEnvironment(qmv::testing::g_root);
  }
  int result = RUN_ALL_TESTS();
  if (!std::getenv("QMV_KEEP_TEST_DIR")) {
    std::error_code ignored;
    fs::remove_all(qmv::testing::g_root, ignored);
  }
  return result;
}
