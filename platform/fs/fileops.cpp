// Operations on files and folders by name: attributes, creation and removal,
// renaming and copying.
#include <fcntl.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "platform/fs/fileapi.h"
#include "platform/fs/fs_internal.h"
#include "platform/fs/sharelock.h"

using namespace qmv::platform;
using namespace qmv::platform::fs_detail;

namespace {

// Carries out the Windows calls that act on files and folders by name. Each call converts its path
// with PathArgument, looks at the object with stat or lstat, applies the Windows refusals that
// POSIX would not make, and only then changes anything. Deleting, moving and replacing files also
// ask CheckShareAccess whether open handles permit it. CopyContents does the copying both for
// CopyFileW and for moves between file systems, where a rename is impossible. Failures are turned
// from errno into the Windows last error, so errno has to be read or saved before another call can
// change it.
std::string BaseName(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  auto slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".", so the result can be opened as a
// folder or prefixed to a sibling's name.
std::string DirName(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows links, so st describes a link's target; only for a dangling link does it describe the
// link itself. On false the last error is set and st must not be used.
bool StatPath(const std::string& path, struct stat& st) {
  if (stat(path.c_str(), &st) == 0) return true;
  // A dangling link still names something that can be listed and removed.
  if (errno == ENOENT && lstat(path.c_str(), &st) == 0) return true;
  // errno comes from whichever call ran last: lstat if stat reported ENOENT, otherwise stat
  // itself.
  SetLastErrorFromErrno(errno, path);
  return false;
}

// A rename changes the folder rather than the file, so syncing the file alone does not make its
// new name durable. Failure is returned without touching the Windows last error.
bool SyncDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// Copies the contents of `from` into a new file beside `to`, then renames it
// into place, so a failed copy never leaves a half-written destination behind.
bool CopyContents(const std::string& from, const std::string& to, bool replace, bool writeThrough) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    SetLastErrorFromErrno(errno, from);
    return false;
  }
  struct stat st;
  // Size, mode and times are taken once, before the copy. Bytes appended to the source later are
  // not copied.
  fstat(in, &st);
  std::string temp;
  int out = -1;
  std::random_device seed;
  // Only a name collision earns another try, up to 16 in all; any other error, such as a missing
  // folder, ends the loop at once.
  for (int attempt = 0; attempt < 16 && out < 0; ++attempt) {
    // The temporary file sits in the destination's folder so that the final rename stays within
    // one file system.
    temp = DirName(to) + "/.qmv-copy-" + std::to_string(seed()) + ".tmp";
    // O_EXCL guarantees a new file instead of opening an existing one. Mode 0600 keeps the partial
    // copy private until the source's mode is applied.
    out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    // Saved first because close may overwrite errno.
    int error = errno;
    close(in);
    SetLastErrorFromErrno(error, to);
    return false;
  }
  bool ok = true;
  int error = 0;
  // An empty source skips the loop and still gets its mode, times and rename.
  off_t remaining = st.st_size;
  while (ok && remaining > 0) {
    // Null offsets make both descriptors advance their own positions. After a short copy, say 4 of
    // 10 bytes, the next round asks for the other 6 and goes on from there, whether through this
    // call or sendfile.
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(remaining), 0);
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
      n = sendfile(out, in, nullptr, static_cast<size_t>(remaining));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the source ended before the size recorded at the start, as when it is truncated
    // during the copy. That counts as EIO, so a short copy is never renamed into place.
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      ok = false;
      break;
    }
    remaining -= n;
  }
  if (ok) {
    // The umask does not reduce fchmod, unlike the mode given to open. A source mode without write
    // permission does no harm here, since the data is already written.
    fchmod(out, st.st_mode & 07777);
    // Set after the data because writing would update the modification time again. The array order
    // is access, then modification.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
    // Synced before the rename, so that the final name does not appear ahead of durable contents.
    if (writeThrough && fsync(out) != 0) {
      error = errno;
      ok = false;
    }
  }
  close(in);
  // close comes first in the condition so that it runs even after a failure. It can report a
  // delayed write error, which is kept only if no earlier error exists.
  if (close(out) != 0 && ok) {
    error = errno;
    ok = false;
  }
  if (ok) {
    // A plain rename replaces the target in one step. RENAME_NOREPLACE fails with EEXIST even if
    // the target appeared after the caller looked for it.
    int rc = replace ? rename(temp.c_str(), to.c_str())
                     : renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (rc != 0) {
      error = errno;
      ok = false;
    }
  }
  if (!ok) {
    unlink(temp.c_str());
    // This code suits CopyFileW; MoveFileExW translates it to ERROR_ALREADY_EXISTS.
    if (error == EEXIST) SetLastError(ERROR_FILE_EXISTS);
    else SetLastErrorFromErrno(error, to);
    return false;
  }
  if (writeThrough) SyncDirectory(DirName(to));
  return true;
}

// Windows refuses to replace a folder or a read-only file, and refuses while
// another handle keeps the destination without delete sharing.
bool CheckReplaceable(const std::string& path, const struct stat& st) {
  // POSIX rename needs write permission on the folder, not on the file replaced, so it would not
  // refuse a read-only target by itself.
  if (S_ISDIR(st.st_mode) || IsReadOnlyMode(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return CheckShareAccess(path.c_str(), DELETE);
}

}  // namespace

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  std::string path;
  if (!PathArgument(lpFileName, path)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (!StatPath(path, st)) return INVALID_FILE_ATTRIBUTES;
  // The name is passed along because the hidden attribute comes from its leading dot, which stat
  // data does not contain.
  return AttributesFromStat(st, BaseName(path)) | LinkAttribute(path);
}

BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation) {
  // Tested before the path, so a bad level or null buffer is reported even when the file is
  // missing.
  if (fInfoLevelId != GetFileExInfoStandard || !lpFileInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string path;
  if (!PathArgument(lpFileName, path)) return FALSE;
  struct stat st;
  if (!StatPath(path, st)) return FALSE;
  auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation);
  data->dwFileAttributes = AttributesFromStat(st, BaseName(path)) | LinkAttribute(path);
  // struct stat has no birth time, so TimesOf receives the path as well.
  FileTimes times = TimesOf(AT_FDCWD, path.c_str(), 0, st);
  data->ftCreationTime = times.creation;
  data->ftLastAccessTime = times.access;
  data->ftLastWriteTime = times.write;
  // st_size of a folder depends on the file system, so anything but a regular file reports 0.
  ULONGLONG size = S_ISREG(st.st_mode) ? static_cast<ULONGLONG>(st.st_size) : 0;
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
  return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
  std::string path;
  if (!PathArgument(lpFileName, path)) return FALSE;
  struct stat st;
  if (!StatPath(path, st)) return FALSE;
  // The length test keeps the current folder "." from counting as a hidden name.
  bool dotName = BaseName(path).size() > 1 && BaseName(path)[0] == '.';
  // Hidden is the leading dot of the name and there is no system bit: asking
  // for either where the name cannot show it is refused rather than dropped.
  if ((dwFileAttributes & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_OFFLINE)) ||
      ((dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) && !dotName)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (S_ISDIR(st.st_mode)) return TRUE;  // Windows ignores read-only on folders
  mode_t mode = st.st_mode & 07777;
  // Read-only clears all three write bits, so 0664 becomes 0444. Clearing the attribute gives back
  // only the owner's bit, 0644, because the earlier group permission is not recorded. A file that
  // is already writable keeps its mode.
  if (dwFileAttributes & FILE_ATTRIBUTE_READONLY) mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
  else if (IsReadOnlyMode(mode)) mode |= S_IWUSR;
  // chmod is skipped when nothing changes, so a caller who doesn't own the file can still set the
  // attributes it already has.
  if (mode != (st.st_mode & 07777) && chmod(path.c_str(), mode) != 0) {
    SetLastErrorFromErrno(errno, path);
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  std::string path;
  if (!PathArgument(lpPathName, path)) return FALSE;
  // Creates one level only; a missing parent is an error. The umask narrows 0777.
  if (mkdir(path.c_str(), 0777) != 0) {
    SetLastErrorFromErrno(errno, path);
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
  std::string path;
  if (!PathArgument(lpPathName, path)) return FALSE;
  if (rmdir(path.c_str()) != 0) {
    SetLastError(errno == ENOTDIR ? ERROR_DIRECTORY : ErrorFromErrno(errno, path));
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
  std::string path;
  if (!PathArgument(lpFileName, path)) return FALSE;
  struct stat st;
  // lstat makes a link itself the thing deleted, so dangling links can be removed and the target
  // is left alone.
  if (lstat(path.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno, path);
    return FALSE;
  }
  // unlink depends on the folder's permissions, so a read-only file has to be refused here.
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (S_ISREG(st.st_mode) && !CheckShareAccess(path.c_str(), DELETE)) return FALSE;
  if (unlink(path.c_str()) != 0) {
    SetLastErrorFromErrno(errno, path);
    return FALSE;
  }
  return TRUE;
}

BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  return MoveFileExW(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  if (dwFlags & (MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_CREATE_HARDLINK)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  std::string from, to;
  if (!PathArgument(lpExistingFileName, from)) return FALSE;
  // On Windows a null new name asks for deletion at the next restart, which goes with the delay
  // flag already refused above.
  if (!lpNewFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!PathArgument(lpNewFileName, to)) return FALSE;
  struct stat source;
  if (lstat(from.c_str(), &source) != 0) {
    SetLastErrorFromErrno(errno, from);
    return FALSE;
  }
  if (S_ISREG(source.st_mode) && !CheckShareAccess(from.c_str(), DELETE)) return FALSE;
  bool replace = (dwFlags & MOVEFILE_REPLACE_EXISTING) != 0;
  struct stat target;
  bool targetExists = lstat(to.c_str(), &target) == 0;
  // The target can be the source itself, for example when only the case of a name changes on a
  // case-insensitive file system. That must not be refused as an existing target.
  bool sameObject = targetExists && target.st_dev == source.st_dev && target.st_ino == source.st_ino;
  if (targetExists && !sameObject) {
    if (!replace) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    // A folder never replaces anything. The short circuit then skips CheckReplaceable, which is
    // why the error is set separately below.
    if (S_ISDIR(source.st_mode) || !CheckReplaceable(to, target)) {
      if (S_ISDIR(source.st_mode)) SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  // RENAME_NOREPLACE covers a target created between the lstat above and this call.
  int rc = replace || sameObject ? rename(from.c_str(), to.c_str())
                                 : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  // EINVAL can mean that the file system does not support the flag, so a plain rename is tried,
  // but only if no target was seen. Moving a folder into itself also gives EINVAL and simply fails
  // again.
  if (rc != 0 && errno == EINVAL && !replace && !targetExists) rc = rename(from.c_str(), to.c_str());
  if (rc == 0) {
    if (dwFlags & MOVEFILE_WRITE_THROUGH) SyncDirectory(DirName(to));
    return TRUE;
  }
  int error = errno;
  if (error == EEXIST) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (error != EXDEV) {
    SetLastErrorFromErrno(error, to);
    return FALSE;
  }
  // Another file system: files move by copy and delete when the caller allows
  // it; folders never move across volumes.
  if (!(dwFlags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(source.st_mode)) {
    SetLastError(ERROR_NOT_SAME_DEVICE);
    return FALSE;
  }
  if (!CopyContents(from, to, replace, (dwFlags & MOVEFILE_WRITE_THROUGH) != 0)) {
    if (GetLastError() == ERROR_FILE_EXISTS) SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  // The source goes only once the copy is complete under its new name. If this fails, both files
  // exist and the call returns FALSE.
  if (unlink(from.c_str()) != 0) {
    SetLastErrorFromErrno(errno, from);
    return FALSE;
  }
  return TRUE;
}

BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  std::string from, to;
  if (!PathArgument(lpExistingFileName, from) || !PathArgument(lpNewFileName, to)) return FALSE;
  struct stat source;
  // stat follows a link, so the copy is a file with the target's contents rather than another
  // link.
  if (stat(from.c_str(), &source) != 0) {
    SetLastErrorFromErrno(errno, from);
    return FALSE;
  }
  if (S_ISDIR(source.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The source is read under share-read, so a handle that denies reading keeps
  // it from being copied.
  HANDLE probe = CreateFileW(lpExistingFileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  // The probe stays open until the copy ends, and every exit from here on has to close it.
  if (probe == INVALID_HANDLE_VALUE) return FALSE;
  struct stat target;
  bool targetExists = stat(to.c_str(), &target) == 0;
  if (targetExists) {
    // Copying a file onto itself, also through a link or a second hard link, is refused before any
    // data is touched.
    if (target.st_dev == source.st_dev && target.st_ino == source.st_ino) {
      CloseHandle(probe);
      SetLastError(bFailIfExists ? ERROR_FILE_EXISTS : ERROR_SHARING_VIOLATION);
      return FALSE;
    }
    if (bFailIfExists) {
      CloseHandle(probe);
      SetLastError(ERROR_FILE_EXISTS);
      return FALSE;
    }
    // Existing handles on the target must share both deletion and writing, although the
    // replacement is done by rename.
    if (!CheckReplaceable(to, target) || !CheckShareAccess(to.c_str(), GENERIC_WRITE)) {
      // CloseHandle may change the last error, so the reason is saved and put back.
      DWORD error = GetLastError();
      CloseHandle(probe);
      SetLastError(error);
      return FALSE;
    }
  }
  // With bFailIfExists the copy uses the non-replacing rename, so a target that appears after the
  // check above still gives ERROR_FILE_EXISTS.
  bool ok = CopyContents(from, to, !bFailIfExists, false);
  DWORD error = GetLastError();
  CloseHandle(probe);
  if (!ok) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}
