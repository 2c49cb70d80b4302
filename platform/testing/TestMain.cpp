// The main of every test executable. Each test gets a private folder holding
// its registry, its XDG folders and its temporary files, so that tests never
// touch the user's settings and can run in parallel. A process running several
// tests (as a CTest entry for a whole suite does) gives each test fresh
// folders and puts the environment and working folder back after it, so that
// a test finds what it would find in a process of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/testing/TestEnvironment.h"

extern char** environ;

namespace qmv::testing {
namespace {
// The running test's private folder, and every one made in this process
// (removed when it ends).
std::filesystem::path g_root;
std::vector<std::filesystem::path> g_roots;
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

// The folders below `root` for what a test may leave behind. The desktop is
// not among them: a process reaches its desktop once, at the first window
// message or class, so it stays the process's for every test it runs.
void SetPrivateFolders(const std::filesystem::path& root) {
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
  setenv("QMV_TEST_ROOT", root.c_str(), 1);
  // Named mutexes, events and sections live in the runtime folder: each test
  // process has its own, as each login session does.
  const std::string run = make("run");
  fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
}

void SetPrivateEnvironment(const std::filesystem::path& root) {
  std::error_code ignored;
  std::filesystem::create_directories(root / "desktop", ignored);
  setenv("QMV_DESKTOP_DIR", (root / "desktop").c_str(), 1);
  // Sleep, shutting down, logging off and locking asked for by a test, or a
  // program it starts, are written here: the machine is never acted on.
  setenv("QMV_VIRTUAL_SESSION", (root / "session.log").c_str(), 1);
  SetPrivateFolders(root);
}

using Environment = std::map<std::string, std::string>;

Environment CurrentEnvironment() {
  Environment variables;
  for (char** variable = environ; variable && *variable; ++variable) {
    const char* equals = std::strchr(*variable, '=');
    if (!equals || equals == *variable) continue;
    variables.emplace(std::string(*variable, static_cast<std::size_t>(equals - *variable)), equals + 1);
  }
  return variables;
}

// Sets back what a test changed: variables it added go, the others get their
// old values.
void RestoreEnvironment(const Environment& saved) {
  for (const auto& [name, value] : CurrentEnvironment())
    if (!saved.count(name)) unsetenv(name.c_str());
  for (const auto& [name, value] : saved) {
    const char* now = std::getenv(name.c_str());
    if (!now || value != now) setenv(name.c_str(), value.c_str(), 1);
  }
}

// Between the tests of one process: fresh folders for each test after the
// first, and the environment and working folder of before the test once it
// has ended (of before the suite once the suite has: a suite's SetUpTestSuite
// may set what all its tests share).
class FreshStatePerTest : public ::testing::EmptyTestEventListener {
 public:
  // The tests to run are known once the filter has been applied.
  void OnTestIterationStart(const ::testing::UnitTest& unit, int) override { m_active = unit.test_to_run_count() > 1; }
  void OnEnvironmentsSetUpEnd(const ::testing::UnitTest&) override {
    if (!m_active) return;
    m_beforeSuite = CurrentEnvironment();
    m_folderBeforeSuite = CurrentFolder();
  }
  void OnTestStart(const ::testing::TestInfo&) override {
    if (!m_active) return;
    if (m_started++ > 0) {
      // Beside the first folder rather than inside it, so that no test finds
      // another's folder in its own.
      std::string pattern = (qmv::testing::g_roots.front().parent_path() / "qmv-test-XXXXXX").string();
      if (mkdtemp(pattern.data())) {
        qmv::testing::g_root = pattern;
        qmv::testing::g_roots.push_back(pattern);
        SetPrivateFolders(pattern);
      }
    }
    m_beforeTest = CurrentEnvironment();
    m_folderBeforeTest = CurrentFolder();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (!m_active) return;
    RestoreEnvironment(m_beforeTest);
    ChangeFolder(m_folderBeforeTest);
  }
  void OnTestSuiteEnd(const ::testing::TestSuite&) override {
    if (!m_active) return;
    RestoreEnvironment(m_beforeSuite);
    ChangeFolder(m_folderBeforeSuite);
    qmv::testing::g_root = qmv::testing::g_roots.front();
  }

 private:
  static std::string CurrentFolder() {
    std::error_code ignored;
    return std::filesystem::current_path(ignored).string();
  }
  static void ChangeFolder(const std::string& folder) {
    if (!folder.empty() && chdir(folder.c_str()) != 0) std::perror(folder.c_str());
  }

  bool m_active = false;
  int m_started = 0;
  Environment m_beforeSuite;
  Environment m_beforeTest;
  std::string m_folderBeforeSuite;
  std::string m_folderBeforeTest;
};

// A process running several tests ends itself when one of them runs longer
// than QMV_TEST_TIMEOUT seconds, naming it, as CTest would end a process
// running that test alone; CTest's own limit for the whole process is only
// the last resort.
class TestTimeLimit : public ::testing::EmptyTestEventListener {
 public:
  explicit TestTimeLimit(std::chrono::seconds limit) : m_limit(limit), m_process(getpid()) {}
  TestTimeLimit(const TestTimeLimit&) = delete;
  TestTimeLimit& operator=(const TestTimeLimit&) = delete;
  ~TestTimeLimit() override {
    if (!m_watch) return;
    // A child forked by a test (a death test) that ends through exit has
    // GoogleTest delete its listeners in a process without the watching
    // thread: its lock, condition and thread are left as they are, since
    // ending or waiting for them there would wait for ever.
    if (getpid() != m_process) {
      s_leftInChild = m_watch;  // still reachable: not a leak
      return;
    }
    {
      std::lock_guard lock(m_watch->mutex);
      m_watch->ending = true;
    }
    m_watch->changed.notify_one();
    m_watch->thread.join();
    delete m_watch;
  }
  void OnTestIterationStart(const ::testing::UnitTest& unit, int) override {
    if (unit.test_to_run_count() > 1 && !m_watch) {
      m_watch = new Watch;
      m_watch->thread = std::thread([this] { Run(); });
    }
  }
  void OnTestStart(const ::testing::TestInfo& test) override {
    if (!m_watch) return;
    {
      std::lock_guard lock(m_watch->mutex);
      m_watch->running = std::string(test.test_suite_name()) + "." + test.name();
      m_watch->deadline = std::chrono::steady_clock::now() + m_limit;
    }
    m_watch->changed.notify_one();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (!m_watch) return;
    std::lock_guard lock(m_watch->mutex);
    m_watch->running.clear();
  }

 private:
  struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    bool ending = false;
    std::string running;
    std::chrono::steady_clock::time_point deadline;
    std::thread thread;
  };

  void Run() {
    Watch& watch = *m_watch;
    std::unique_lock lock(watch.mutex);
    while (!watch.ending) {
      if (watch.running.empty()) {
        watch.changed.wait(lock);
      } else if (watch.changed.wait_until(lock, watch.deadline) == std::cv_status::timeout && !watch.running.empty() &&
                 std::chrono::steady_clock::now() >= watch.deadline) {
        std::fprintf(stderr, "\n[ TIMEOUT  ] %s did not end within %lld s\n", watch.running.c_str(),
                     static_cast<long long>(m_limit.count()));
        std::fflush(nullptr);
        PrintEveryThreadsStack();
        _exit(1);
      }
    }
  }

  // What tells one hang from another is where each thread waits: before the
  // process ends, elfutils' eu-stack (when installed) prints every thread's
  // stack with its source lines into the test's output.
  static void PrintEveryThreadsStack() {
    // Yama may let only a parent trace a process: this one lets its child.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const std::string pid = std::to_string(getpid());
    std::vector<char*> argv{const_cast<char*>("eu-stack"),
                            const_cast<char*>("-s"),
                            const_cast<char*>("-n"),
                            const_cast<char*>("40"),
                            const_cast<char*>("-p"),
                            const_cast<char*>(pid.c_str()),
                            nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    std::fprintf(stderr, "[ TIMEOUT  ] where each thread waits:\n");
    std::fflush(nullptr);
    pid_t child = -1;
    if (posix_spawnp(&child, "eu-stack", &actions, nullptr, argv.data(), environ) == 0) {
      // A tracer that stalls must not keep the process from ending.
      for (int waited = 0; waited < 600; ++waited) {
        if (waitpid(child, nullptr, WNOHANG) == child) {
          child = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
      }
    } else {
      std::fprintf(stderr, "[ TIMEOUT  ] (eu-stack could not be started)\n");
    }
    posix_spawn_file_actions_destroy(&actions);
  }

  static inline Watch* s_leftInChild = nullptr;
  const std::chrono::seconds m_limit;
  const pid_t m_process;
  Watch* m_watch = nullptr;
};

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

// The test process itself; a child forked from it inherits the number.
pid_t g_testProcess = 0;

__attribute__((constructor(101))) void MakePrivateEnvironmentFirst() {
  g_testProcess = getpid();
  g_earlyEnvironment = new std::vector<std::string>();
  for (char** variable = environ; *variable; ++variable) g_earlyEnvironment->emplace_back(*variable);
  if (std::getenv("QMV_TEST_ROOT")) return;
  std::string pattern = (std::filesystem::temp_directory_path() / "qmv-test-XXXXXX").string();
  if (pattern.size() >= sizeof g_earlyRoot || !mkdtemp(pattern.data())) return;
  std::memcpy(g_earlyRoot, pattern.c_str(), pattern.size() + 1);
  SetPrivateEnvironment(g_earlyRoot);
}

}  // namespace

// A child forked from a test process and ending through exit (a death test,
// the other end of a pipe) is not checked for leaks: it holds the parent's
// heap as it was, and LeakSanitizer would wait for ever for an allocator
// lock that a thread of the parent held at the fork. A program the child
// starts is a process of its own and is checked.
extern "C" __attribute__((visibility("default"))) int __lsan_is_turned_off() {
  return g_testProcess != 0 && getpid() != g_testProcess;
}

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
  qmv::testing::g_roots.push_back(qmv::testing::g_root);
  ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  ::testing::TestEventListeners& listeners = unit.listeners();
  auto fresh = std::make_unique<FreshStatePerTest>();
  listeners.Append(fresh.get());
  std::unique_ptr<TestTimeLimit> limit;
  if (const char* seconds = std::getenv("QMV_TEST_TIMEOUT"); seconds && std::atoi(seconds) > 0) {
    limit = std::make_unique<TestTimeLimit>(std::chrono::seconds(std::atoi(seconds)));
    listeners.Append(limit.get());
  }
  int result = RUN_ALL_TESTS();
  if (limit) listeners.Release(limit.get());
  listeners.Release(fresh.get());
  limit.reset();
  // Every test of several skipped: an answer CTest can show as a skip, since
  // it cannot tell from the output alone (a skip beside a failure is still a
  // failure).
  if (result == 0 && unit.test_to_run_count() > 1 && unit.skipped_test_count() == unit.test_to_run_count()) {
    if (const char* status = std::getenv("QMV_TEST_SKIP_STATUS"); status && std::atoi(status) > 0)
      result = std::atoi(status);
  }
  if (!std::getenv("QMV_KEEP_TEST_DIR")) {
    std::error_code ignored;
    for (const fs::path& root : qmv::testing::g_roots) fs::remove_all(root, ignored);
  }
  return result;
}
