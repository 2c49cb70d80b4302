// Where the session's shared folder goes when the caller names none: another
// local user who made the folder first, or left links in it, must not get the
// user's processes to write through them. Each case runs a copy of the test
// program (a role chosen by the environment, run before any test) whose
// runtime folder is one the case prepared.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/testing/TestEnvironment.h"
#include "platform/user/Desktop.h"
#include "platform/user/winuser.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Prints the folder chosen, the handle block it gave and a registered
// message's number, one a line.
const bool g_desktopRole = [] {
  if (!std::getenv("QMV_DESKTOP_ROLE")) return false;
  const std::string& folder = qmv::platform::user::DesktopFolder();
  DWORD block = qmv::platform::user::NextHandleBlock();
  UINT message = RegisterWindowMessageW(L"QmvDesktopFolderProbe");
  std::printf("%s\n%lu\n%x\n", folder.c_str(), static_cast<unsigned long>(block), message);
  std::fflush(stdout);
  _exit(0);
}();

// What a copy of the program run with XDG_RUNTIME_DIR = `runtime` printed.
std::vector<std::string> RunRole(const std::string& runtime) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("QMV_DESKTOP_DIR=", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0) env.push_back(entry);
  }
  env.push_back("XDG_RUNTIME_DIR=" + runtime);
  env.push_back("QMV_DESKTOP_ROLE=1");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char self[] = "/proc/self/exe";
  char filter[] = "--gtest_filter=NoSuchTest";
  char* argv[] = {self, filter, nullptr};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  if (spawned == 0) waitpid(pid, nullptr, 0);
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

const char kVictimText[] = "the user's own data\n";

struct Planted {
  const char* name;
  // Prepares `runtime`/qmv-desktop; `victim` is a file of the user's that
  // must come out unchanged.
  std::function<void(const fs::path& runtime, const fs::path& victim)> plant;
  bool firstNameUsed;  // the prepared folder is the user's own and private
};

TEST(DesktopFolder, APlantedOrOpenFolderIsPassedOverAndNothingIsWrittenThroughItsLinks) {
  const Planted cases[] = {
      {"a folder others may write to, with links to the user's files",
       [](const fs::path& runtime, const fs::path& victim) {
         fs::create_directory(runtime / "qmv-desktop");
         chmod((runtime / "qmv-desktop").c_str(), 0777);
         fs::create_symlink(victim, runtime / "qmv-desktop" / "handle-blocks");
         fs::create_symlink(victim, runtime / "qmv-desktop" / "atoms");
       },
       false},
      {"a link to a folder holding links to the user's files",
       [](const fs::path& runtime, const fs::path& victim) {
         fs::create_directory(runtime / "elsewhere");
         chmod((runtime / "elsewhere").c_str(), 0700);
         fs::create_symlink(victim, runtime / "elsewhere" / "handle-blocks");
         fs::create_symlink(victim, runtime / "elsewhere" / "atoms");
         fs::create_directory_symlink(runtime / "elsewhere", runtime / "qmv-desktop");
       },
       false},
      {"a file at the folder's name",
       [](const fs::path& runtime, const fs::path&) { WriteFile(runtime / "qmv-desktop", "not a folder"); }, false},
      {"the user's private folder with links to the user's files in it",
       [](const fs::path& runtime, const fs::path& victim) {
         fs::create_directory(runtime / "qmv-desktop");
         chmod((runtime / "qmv-desktop").c_str(), 0700);
         fs::create_symlink(victim, runtime / "qmv-desktop" / "handle-blocks");
         fs::create_symlink(victim, runtime / "qmv-desktop" / "atoms");
       },
       true},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path runtime = qmv::testing::MakeTestDir("desktop-folder-" + std::to_string(++run));
    const fs::path victim = runtime / "victim.txt";
    WriteFile(victim, kVictimText);
    c.plant(runtime, victim);
    auto lines = RunRole(runtime.string());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(ReadFile(victim), kVictimText);
    const fs::path chosen = lines[0];
    if (c.firstNameUsed) {
      EXPECT_EQ(chosen, runtime / "qmv-desktop");
    } else {
      EXPECT_EQ(chosen, runtime / "qmv-desktop.2");
      // The folder passed over is the one the user's other processes pass over too.
      EXPECT_EQ(RunRole(runtime.string()).at(0), chosen.string());
    }
    struct stat info{};
    ASSERT_EQ(lstat(chosen.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, getuid());
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
}

TEST(DesktopFolder, TheUsersOwnFolderIsSharedBetweenItsProcesses) {
  const fs::path runtime = qmv::testing::MakeTestDir("desktop-folder-shared");
  auto first = RunRole(runtime.string());
  auto second = RunRole(runtime.string());
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(first[0], (runtime / "qmv-desktop").string());
  EXPECT_EQ(second[0], first[0]);
  // The second process takes the next block of handles and finds the
  // message's number the first registered.
  EXPECT_EQ(std::stoul(second[1]), std::stoul(first[1]) + 1);
  EXPECT_EQ(second[2], first[2]);
  EXPECT_EQ(ReadFile(runtime / "qmv-desktop" / "handle-blocks"), std::to_string(std::stoul(second[1]) + 1));
}

}  // namespace
