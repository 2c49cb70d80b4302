/*
 * Appends a timestamped line to a file the first time a name is marked, and gives up silently if
 * the file can't be opened.
 */
#include "platform/base/milestones.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace qmv::platform {
namespace {

// The file named at the first mark; empty when marks are not wanted.
const std::string& MilestoneFile() {
  static const std::string file = [] {
    const char* path = std::getenv("QMV_MILESTONES");
    return std::string(path ? path : "");
  }();
  return file;
}

}  // namespace

void MarkMilestone(const char* name) {
  const std::string& file = MilestoneFile();
  // The limit keeps the line whole: 19 digits, a space, 63 characters and a newline make 84,
  // within the 96-byte buffer.
  if (file.empty() || !name || !*name || std::strlen(name) > 63) return;
  timespec now{};
  // Read before the lock, so waiting for another thread doesn't delay the time.
  clock_gettime(CLOCK_MONOTONIC, &now);
  {
    static std::mutex lock;
    static std::set<std::string> marked;
    std::lock_guard<std::mutex> guard(lock);
    // The name counts as marked before the file is opened, so a failed open isn't retried.
    if (!marked.insert(name).second) return;
  }
  char line[96];
  const int length = std::snprintf(line, sizeof line, "%lld %s\n",
                                   static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, name);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, line, static_cast<size_t>(length));
  ::close(fd);
}

}  // namespace qmv::platform
