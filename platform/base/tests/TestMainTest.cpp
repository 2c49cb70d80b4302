// The shared test main, as CTest uses it when a process runs a whole suite:
// what one test leaves behind is not what the next one finds, a test that
// overruns its time ends the process naming it, and a process whose tests all
// skipped answers the status it was given for that.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/testing/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// The places a test may write to, each with a file named `name` in it.
fs::path TestFolder(const char* variable, const char* name) { return fs::path(std::getenv(variable)) / name; }

void Leave(const fs::path& path) { std::ofstream(path) << "left by the test before"; }

// The children the tests below run: disabled, so that they run only there.
TEST(TestMainChild, DISABLED_LeavesThingsBehind) {
  setenv("QMV_LEFT_BEHIND", "1", 1);
  setenv("QMV_GIVEN", "changed by the test before", 1);
  for (const char* variable : {"TMPDIR", "HOME", "QMV_REGISTRY_DIR", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
    Leave(TestFolder(variable, "left-behind.txt"));
  Leave(qmv::testing::MakeTestDir("shared") / "left-behind.txt");
  ASSERT_EQ(chdir(std::getenv("TMPDIR")), 0);
}

TEST(TestMainChild, DISABLED_FindsNothingLeftBehind) {
  EXPECT_EQ(std::getenv("QMV_LEFT_BEHIND"), nullptr);
  EXPECT_STREQ(std::getenv("QMV_GIVEN"), "by the parent");
  for (const char* variable : {"TMPDIR", "HOME", "QMV_REGISTRY_DIR", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
    EXPECT_FALSE(fs::exists(TestFolder(variable, "left-behind.txt"))) << variable;
  EXPECT_FALSE(fs::exists(qmv::testing::MakeTestDir("shared") / "left-behind.txt"));
  EXPECT_EQ(fs::current_path(), fs::path(std::getenv("QMV_GIVEN_FOLDER")));
}

TEST(TestMainChild, DISABLED_Passes) {}

TEST(TestMainChild, DISABLED_RunsTooLong) {
  // Long enough for the limit the parent gives to end it; it returns on its
  // own should the limit not work, so that the parent sees the failure.
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST(TestMainChild, DISABLED_ForksAChildThatExits) {
  // As a death test's child does: it ends through exit, which deletes the
  // main's listeners in a process that has only this thread.
  const pid_t child = fork();
  if (child == 0) std::exit(3);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
}

// A child forked by a test that ends through exit is not checked for leaks
// (it would be, in a run that looks for them, and could wait for ever on a
// lock another thread of the parent held at the fork): memory it lost does
// not change how it ends.
TEST(TestMain, AChildForkedByATestEndsWithoutALeakCheck) {
  const pid_t child = fork();
  if (child == 0) {
    for (int i = 0; i < 64; ++i) {
      int* lost = new int[256];
      lost[0] = i;
    }
    std::exit(3);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(3, WEXITSTATUS(status));
}

TEST(TestMainChild, DISABLED_Skips) { GTEST_SKIP() << "as the parent asks"; }

TEST(TestMainChild, DISABLED_SkipsToo) { GTEST_SKIP() << "as the parent asks"; }

struct ChildRun {
  int status;
  std::string output;
};

// Runs this program's children named in `filter` with the environment
// settings `variables` ("NAME=value ..."), outside whatever limit and skip
// status this process was given.
// The children get at most a minute: one that hangs is a failure here.
ChildRun RunChildren(const std::string& variables, const std::string& filter) {
  const std::string program = fs::read_symlink("/proc/self/exe").string();
  const fs::path output = qmv::testing::MakeTestDir("children") / "output.txt";
  const std::string command = "timeout 60 env -u QMV_TEST_TIMEOUT -u QMV_TEST_SKIP_STATUS " + variables + " '" +
                              program + "' --gtest_also_run_disabled_tests '--gtest_filter=" + filter + "' > '" +
                              output.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, qmv::testing::ReadFileBytes(output)};
}

TEST(TestMain, EachTestOfAProcessFindsFreshFoldersEnvironmentAndWorkingFolder) {
  const fs::path here = fs::current_path();
  const ChildRun run =
      RunChildren("QMV_GIVEN='by the parent' QMV_GIVEN_FOLDER='" + here.string() + "'",
                  "TestMainChild.DISABLED_LeavesThingsBehind:TestMainChild.DISABLED_FindsNothingLeftBehind");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[       OK ] TestMainChild.DISABLED_FindsNothingLeftBehind"), std::string::npos)
      << run.output;
}

TEST(TestMain, ATestThatRunsOverItsTimeEndsTheProcessNamingIt) {
  const ChildRun run =
      RunChildren("QMV_TEST_TIMEOUT=1", "TestMainChild.DISABLED_Passes:TestMainChild.DISABLED_RunsTooLong");
  EXPECT_NE(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[       OK ] TestMainChild.DISABLED_Passes"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("[ TIMEOUT  ] TestMainChild.DISABLED_RunsTooLong did not end within 1 s"),
            std::string::npos)
      << run.output;
  // Every thread's stack follows: the test's own body is where it waits.
  EXPECT_NE(run.output.find("DISABLED_RunsTooLong_Test::TestBody"), std::string::npos) << run.output;
}

TEST(TestMain, AChildForkedByATestEndsWhileTheTimeLimitWatches) {
  const ChildRun run =
      RunChildren("QMV_TEST_TIMEOUT=60", "TestMainChild.DISABLED_Passes:TestMainChild.DISABLED_ForksAChildThatExits");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[       OK ] TestMainChild.DISABLED_ForksAChildThatExits"), std::string::npos)
      << run.output;
}

TEST(TestMain, OnlyAProcessWhoseTestsAllSkippedAnswersTheSkipStatus) {
  struct Case {
    const char* filter;
    int status;
  };
  const Case cases[] = {
      {"TestMainChild.DISABLED_Skips:TestMainChild.DISABLED_SkipsToo", 77},
      {"TestMainChild.DISABLED_Skips:TestMainChild.DISABLED_Passes", 0},
      {"TestMainChild.DISABLED_Skips", 0},
  };
  for (const Case& c : cases) {
    const ChildRun run = RunChildren("QMV_TEST_SKIP_STATUS=77", c.filter);
    EXPECT_EQ(run.status, c.status) << c.filter << "\n" << run.output;
  }
}

}  // namespace
