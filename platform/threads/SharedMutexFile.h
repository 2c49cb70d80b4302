// The part of a named mutex that lives outside the process: one lock file per
// name in the user's runtime folder, with open-file-description locks, which
// the kernel drops when their descriptor closes or the process dies.
//   byte 0: presence. Every process with the mutex open holds a shared lock;
//           a creator that can take it exclusively is the first.
//   byte 1: ownership. Held exclusively by the process whose thread owns the mutex.
//   byte 8: a marker, '1' while an owner holds the mutex. An owner that dies
//           leaves it set, and the next owner learns that the mutex was abandoned.
#pragma once

#include <memory>
#include <string>

#include "platform/base/types.h"

namespace qmv::platform {

// The folder of the lock files: $XDG_RUNTIME_DIR/qmv-sync, else /tmp/qmv-<uid>,
// private to the user. Empty (with the last error set) when unusable.
std::string SharedSyncFolder();

// The file of a named object of one kind ("mutex", "section") in that folder;
// names that do not fit a file name are cut and given a hash of the whole name.
std::string SharedObjectPath(const char* kind, const std::wstring& name);
inline std::string SharedMutexPath(const std::wstring& name) { return SharedObjectPath("mutex", name); }

class SharedMutexFile {
 public:
  explicit SharedMutexFile(int fd) : m_fd(fd) {}
  ~SharedMutexFile();
  SharedMutexFile(const SharedMutexFile&) = delete;
  SharedMutexFile& operator=(const SharedMutexFile&) = delete;

  bool TryLockOwnership();
  void LockOwnership();  // blocks until granted
  void UnlockOwnership();
  // Reads whether the last owner left without releasing, and marks the mutex owned.
  bool TakeOwnedMarker();
  void ClearOwnedMarker();

 private:
  int m_fd;
};

// Presence on byte 0 of a lock file.
enum class Presence { kFirst, kJoined, kAbsent, kError };
// Opens the lock file and takes the shared presence lock. With `create` the file
// is made when missing and kFirst reports that no other process had it open
// (the presence lock is then held exclusively until DowngradePresence); without
// it, kAbsent reports that no other process has the mutex.
Presence OpenPresence(const std::string& path, bool create, int* fd);
void DowngradePresence(int fd);
// Closes a presence descriptor; the last process to leave removes the file.
void ClosePresence(int fd, const std::string& path);
// A second presence descriptor of the same file (its own open file
// description, so that it keeps the file alive when the first is closed);
// -1 on failure.
int ReopenPresence(int fd);

}  // namespace qmv::platform
