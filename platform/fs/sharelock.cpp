/*
 * Enforces share modes between opens by means of byte-range locks that record what each open does
 * and denies. AcquireShareAccess turns the access into Wants, then checks for conflicts and takes
 * its locks while a Gate is held; CheckShareAccess makes the same check on a descriptor of its own
 * and records nothing. The descriptor passed in must stay open as long as its record is to count.
 */
#include "platform/fs/sharelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/errors.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/fs_internal.h"

namespace qmv::platform::fs_detail {
namespace {

// Far beyond any file a player will meet, and still well inside off_t.
constexpr off_t kLockBase = 0x7FFFFFFF00000000LL;

// Offsets from kLockBase. Other openers test the same bytes, so the numbers must agree in every
// process that uses these locks.
enum LockByte : off_t {
  kHasRead = 0,
  kHasWrite = 1,
  kHasDelete = 2,
  kDenyRead = 3,
  kDenyWrite = 4,
  kDenyDelete = 5,
};

struct flock LockOn(short type, off_t start, off_t length) {
  // Zeroing the structure also clears l_pid, which the open-file-description lock commands require
  // to be 0.
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return lock;
}

bool IsHeld(int fd, LockByte byte) {
  // The probe asks for a write lock because that conflicts even with the read locks Hold takes.
  // Locks of the same open file description do not conflict, so an open does not see its own.
  struct flock probe = LockOn(F_WRLCK, kLockBase + byte, 1);
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

bool Hold(int fd, LockByte byte) {
  // Read locks are shared, so several openers can hold the same byte at once.
  struct flock lock = LockOn(F_RDLCK, kLockBase + byte, 1);
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

struct Wants {
  bool read, write, del;
};

Wants WantsOf(DWORD access) {
  DWORD mapped = MapGenericAccess(access);
  return {HasReadData(mapped), HasWriteData(mapped), (mapped & DELETE) != 0};
}

bool Conflicts(int fd, Wants wants, DWORD shareMode) {
  // The first three tests compare what this open wants with what others deny, the last three what
  // it denies with what others hold. An earlier open that shares only reading holds kDenyWrite, so
  // a later writer stops at the second test.
  if (wants.read && IsHeld(fd, kDenyRead)) return true;
  if (wants.write && IsHeld(fd, kDenyWrite)) return true;
  if (wants.del && IsHeld(fd, kDenyDelete)) return true;
  if (!(shareMode & FILE_SHARE_READ) && IsHeld(fd, kHasRead)) return true;
  if (!(shareMode & FILE_SHARE_WRITE) && IsHeld(fd, kHasWrite)) return true;
  if (!(shareMode & FILE_SHARE_DELETE) && IsHeld(fd, kHasDelete)) return true;
  return false;
}

// Serialises check-and-record between openers; flock is independent of the
// byte-range locks and needs no write access to the file.
class Gate {
 public:
  explicit Gate(int fd) : m_fd(fd) {
    while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~Gate() { flock(m_fd, LOCK_UN); }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

 private:
  int m_fd;
};

}  // namespace

bool AcquireShareAccess(int lockFd, DWORD access, DWORD shareMode) {
  Wants wants = WantsOf(access);
  if (!wants.read && !wants.write && !wants.del) return true;
  // Held until the function returns; otherwise two openers could both find no conflict and then
  // both record themselves.
  Gate gate(lockFd);
  if (Conflicts(lockFd, wants, shareMode)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  bool held = (!wants.read || Hold(lockFd, kHasRead)) && (!wants.write || Hold(lockFd, kHasWrite)) &&
              (!wants.del || Hold(lockFd, kHasDelete)) &&
              ((shareMode & FILE_SHARE_READ) || Hold(lockFd, kDenyRead)) &&
              ((shareMode & FILE_SHARE_WRITE) || Hold(lockFd, kDenyWrite)) &&
              ((shareMode & FILE_SHARE_DELETE) || Hold(lockFd, kDenyDelete));
  if (!held) {
    // A file system without byte-range locks: sharing cannot be enforced there,
    // which is how Windows treats such redirectors too.
    struct flock all = LockOn(F_UNLCK, kLockBase, 8);
    fcntl(lockFd, F_OFD_SETLK, &all);
  }
  return true;
}

bool CheckShareAccess(const char* posixPath, DWORD access) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
  int fd = open(posixPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return true;  // nothing we can see holds it
  bool ok;
  {
    // The inner block ends the gate before the descriptor is closed, as its destructor still uses
    // it.
    Gate gate(fd);
    ok = !Conflicts(fd, WantsOf(access), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  }
  close(fd);
  if (!ok) SetLastError(ERROR_SHARING_VIOLATION);
  return ok;
}

}  // namespace qmv::platform::fs_detail
