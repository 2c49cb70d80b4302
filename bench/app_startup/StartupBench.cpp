// Prints the median time from the application object's construction to the
// end of its InitInstance, with a settings profile already stored (the
// second start onwards) and without one (the first start). Each start runs in
// a fresh process of this program, as a start of the player does, on a
// private desktop, registry and home.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/VendrakeApp.h"

extern char** environ;

namespace {

// One start in this process; prints the milliseconds it took.
int RunOneStart() {
  const auto start = std::chrono::steady_clock::now();
  CVendrakeApp app;
  const BOOL started = app.InitInstance();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  app.ExitInstance();
  if (!started) return 1;
  std::printf("%.3f\n", ms);
  return 0;
}

// The time a child start reported, or a negative number when it failed.
double TimeOneStart(const std::string& self, const std::string& root) {
  const std::string output = root + "/start.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = self;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  double ms = -1;
  if (FILE* in = std::fopen(output.c_str(), "r")) {
    if (std::fscanf(in, "%lf", &ms) != 1) ms = -1;
    std::fclose(in);
  }
  std::filesystem::remove(output);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

}  // namespace

int main() {
  if (const char* child = std::getenv("QMV_STARTUP_BENCH_CHILD"); child && *child) return RunOneStart();
  std::string root = (std::filesystem::temp_directory_path() / "qmv-startup-bench-XXXXXX").string();
  if (!mkdtemp(root.data())) return 1;
  for (const char* folder : {"/desktop", "/run", "/config"}) std::filesystem::create_directories(root + folder);
  std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
  setenv("QMV_REGISTRY_DIR", (root + "/registry").c_str(), 1);
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("QMV_DESKTOP_DIR", (root + "/desktop").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  setenv("QMV_STARTUP_BENCH_CHILD", "1", 1);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

  const double first = TimeOneStart(self, root);
  std::vector<double> later;
  for (int i = 0; i < 11; ++i) later.push_back(TimeOneStart(self, root));
  std::filesystem::remove_all(root);
  if (first < 0 || std::any_of(later.begin(), later.end(), [](double ms) { return ms < 0; })) {
    std::printf("a start failed\n");
    return 1;
  }
  std::sort(later.begin(), later.end());
  std::printf("start-up to the end of InitInstance: first start %7.2f ms, later starts (median of 11) %7.2f ms\n",
              first, later[later.size() / 2]);
  return 0;
}
