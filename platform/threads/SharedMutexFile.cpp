#include "platform/threads/SharedMutexFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/base/errors.h"
#include "platform/base/privatefolder.h"
#include "platform/base/utf.h"

namespace qmv::platform {
namespace {

constexpr off_t kPresenceByte = 0;
constexpr off_t kOwnershipByte = 1;
constexpr off_t kMarkerOffset = 8;

int SetLock(int fd, short type, off_t start, bool wait) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = 1;
  int result;
  do {
    result = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  return result;
}

std::uint64_t Fnv1a(const std::string& text) {
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

std::string SharedSyncFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info;
  if (runtime && *runtime == '/' && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) {
    std::string folder = std::string(runtime) + "/qmv-sync";
    if (MakePrivateFolder(folder)) return folder;
  }
  // Another user may have made the /tmp folder first to catch our locks: only a
  // folder we own and nobody else can write to is used.
  std::string folder = "/tmp/qmv-" + std::to_string(getuid());
  if (MakePrivateFolder(folder)) return folder;
  SetLastError(ERROR_ACCESS_DENIED);
  return {};
}

std::string SharedObjectPath(const char* kind, const std::wstring& name) {
  std::string folder = SharedSyncFolder();
  if (folder.empty()) return {};
  std::string utf8 = WideToUtf8(name);
  std::string file;
  for (unsigned char c : utf8) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.') {
      file += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      file += escaped;
    }
  }
  if (file.size() > 180) {
    char hash[20];
    std::snprintf(hash, sizeof hash, "-%016llx", static_cast<unsigned long long>(Fnv1a(utf8)));
    file.resize(160);
    file += hash;
  }
  return folder + "/" + kind + "-" + file;
}

SharedMutexFile::~SharedMutexFile() { close(m_fd); }

bool SharedMutexFile::TryLockOwnership() { return SetLock(m_fd, F_WRLCK, kOwnershipByte, false) == 0; }

void SharedMutexFile::LockOwnership() { SetLock(m_fd, F_WRLCK, kOwnershipByte, true); }

void SharedMutexFile::UnlockOwnership() { SetLock(m_fd, F_UNLCK, kOwnershipByte, false); }

bool SharedMutexFile::TakeOwnedMarker() {
  char marker = 0;
  bool abandoned = pread(m_fd, &marker, 1, kMarkerOffset) == 1 && marker == '1';
  marker = '1';
  ssize_t written = pwrite(m_fd, &marker, 1, kMarkerOffset);
  (void)written;
  return abandoned;
}

void SharedMutexFile::ClearOwnedMarker() {
  char marker = '0';
  ssize_t written = pwrite(m_fd, &marker, 1, kMarkerOffset);
  (void)written;
}

namespace {

Presence OpenPresenceOnce(const std::string& path, bool create, int* fd) {
  *fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
  if (*fd < 0) {
    if (errno == ENOENT && !create) return Presence::kAbsent;
    SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_INVALID_NAME);
    return Presence::kError;
  }
  if (create) {
    if (SetLock(*fd, F_WRLCK, kPresenceByte, false) == 0) {
      // Nobody has it: a marker left by a process that died owning it is stale.
      char marker = '0';
      ssize_t written = pwrite(*fd, &marker, 1, kMarkerOffset);
      (void)written;
      return Presence::kFirst;
    }
  } else {
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kPresenceByte;
    probe.l_len = 1;
    if (fcntl(*fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_UNLCK) {
      close(*fd);
      *fd = -1;
      return Presence::kAbsent;
    }
  }
  // Waits out a creator's short exclusive hold.
  SetLock(*fd, F_RDLCK, kPresenceByte, true);
  return Presence::kJoined;
}

bool IsUnlinked(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && info.st_nlink == 0;
}

}  // namespace

Presence OpenPresence(const std::string& path, bool create, int* fd) {
  for (;;) {
    Presence presence = OpenPresenceOnce(path, create, fd);
    if (presence == Presence::kError || presence == Presence::kAbsent) return presence;
    // The last process of an earlier generation removed the file while we
    // opened it: that mutex is gone, start over with the path as it is now.
    if (!IsUnlinked(*fd)) return presence;
    close(*fd);
    *fd = -1;
  }
}

void ClosePresence(int fd, const std::string& path) {
  // Only a process that can take the presence lock exclusively is the last one;
  // it removes the file while it still holds that lock.
  if (SetLock(fd, F_WRLCK, kPresenceByte, false) == 0 && !IsUnlinked(fd)) unlink(path.c_str());
  close(fd);
}

void DowngradePresence(int fd) { SetLock(fd, F_RDLCK, kPresenceByte, false); }

int ReopenPresence(int fd) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int again = open(self.c_str(), O_RDWR | O_CLOEXEC);
  if (again < 0) return -1;
  if (SetLock(again, F_RDLCK, kPresenceByte, false) != 0) {
    close(again);
    return -1;
  }
  return again;
}

}  // namespace qmv::platform
