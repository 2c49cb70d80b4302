#include "platform/base/privatefolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qmv::platform {

bool IsPrivateFolder(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

bool MakePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsPrivateFolder(path);
}

std::string PrivateFolderUnder(const std::string& parent, const std::string& name) {
  const std::string base = parent + "/" + name;
  // A short series: whoever squats on all of it only costs the user the
  // sharing between processes, never their files.
  constexpr int kNames = 8;
  for (int n = 1; n <= kNames; ++n) {
    std::string folder = n == 1 ? base : base + "." + std::to_string(n);
    if (MakePrivateFolder(folder)) return folder;
  }
  std::string pattern = base + "-XXXXXX";
  if (mkdtemp(pattern.data())) return pattern;
  return {};
}

int OpenPrivateFile(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  // Opened without waiting on a planted pipe; the file itself is used blocking.
  if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace qmv::platform
