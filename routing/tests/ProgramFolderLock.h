// The tests of one program run in processes of their own, in parallel, but
// share the QuorFilters folder beside the program: each holds this lock from
// its set-up to its tear-down, and starts without a folder left behind.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace routingtest {

class ProgramFolderLock {
 public:
  ProgramFolderLock() {
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    m_fd = ::open((folder / "QuorFilters.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
    std::error_code ignored;
    std::filesystem::remove_all(folder / "QuorFilters", ignored);
  }
  ~ProgramFolderLock() {
    if (m_fd >= 0) ::close(m_fd);
  }
  ProgramFolderLock(const ProgramFolderLock&) = delete;
  ProgramFolderLock& operator=(const ProgramFolderLock&) = delete;
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

}  // namespace routingtest
