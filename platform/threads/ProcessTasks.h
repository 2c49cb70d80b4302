// The threads of this process as Linux numbers them, for what Linux keeps per
// thread but Windows per process (the I/O priority, the scheduling priority).
#pragma once

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace qmv::platform {

inline std::vector<pid_t> ProcessTaskIds() {
  std::vector<pid_t> threads;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') threads.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
    closedir(tasks);
  }
  if (threads.empty()) threads.push_back(static_cast<pid_t>(syscall(SYS_gettid)));
  return threads;
}

}  // namespace qmv::platform
