/*
 * Translates between POSIX results and Win32 values for the file functions: errno codes into error
 * codes, stat data into attributes and FILETIMEs, generic access rights into specific ones. The
 * helpers keep no state of their own. Failures reach the caller through the last-error value,
 * while the conversions just return their result.
 */
#include "platform/fs/fs_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

#include "platform/base/errors.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/pathmap.h"

namespace qmv::platform::fs_detail {
namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kEpochDifference = 11644473600LL;

// Drops trailing slashes, then the last component, and asks whether the rest is a folder: `/a/b/`
// checks `/a`, and `/a` checks `/`. A bare name without a slash lies in the current folder, which
// is taken to exist.
bool ParentExists(const std::string& posixPath) {
  std::string parent = posixPath;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  auto slash = parent.rfind('/');
  if (slash == std::string::npos) return true;
  parent.resize(slash == 0 ? 1 : slash);
  struct stat st;
  return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// The errno value comes in as an argument because the ENOENT case calls stat, which may overwrite
// errno itself.
DWORD ErrorFromErrno(int error, const std::string& posixPath) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      // With an empty path there is no parent to look at, so the answer is ERROR_FILE_NOT_FOUND.
      return (!posixPath.empty() && !ParentExists(posixPath)) ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case EBUSY:
    case ETXTBSY:
      return ERROR_BUSY;
    case EFBIG:
      return ERROR_FILE_TOO_LARGE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case ESPIPE:
      return ERROR_SEEK;
    // Non-blocking lock calls report a conflicting lock as EAGAIN.
    case EAGAIN:
      return ERROR_LOCK_VIOLATION;
    case ENOTSUP:
      return ERROR_NOT_SUPPORTED;
    default:
      return ERROR_GEN_FAILURE;
  }
}

void SetLastErrorFromErrno(int error, const std::string& posixPath) {
  SetLastError(ErrorFromErrno(error, posixPath));
}

FILETIME FileTimeFromTimespec(const struct timespec& ts) {
  // FILETIME counts 100 ns ticks from 1601, so 1 s and 250 ns after the Unix epoch becomes
  // 11644473601 * 10000000 + 2. Remainders below 100 ns are cut off.
  std::int64_t ticks = (static_cast<std::int64_t>(ts.tv_sec) + kEpochDifference) * 10000000LL + ts.tv_nsec / 100;
  // Times before 1601 would turn into huge unsigned values, so they are held at zero.
  if (ticks < 0) ticks = 0;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  return ft;
}

// Folders never get the read-only bit, whatever their mode. `name` must be the bare last
// component, since the hidden test looks at its first character; `.` and `..` are not hidden.
DWORD AttributesFromStat(const struct stat& st, const std::string& name) {
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) {
    attributes |= FILE_ATTRIBUTE_DIRECTORY;
  } else {
    // A freshly written NTFS file carries the archive bit; callers see the same.
    attributes |= FILE_ATTRIBUTE_ARCHIVE;
    if (IsReadOnlyMode(st.st_mode)) attributes |= FILE_ATTRIBUTE_READONLY;
  }
  // Dot-files are the hidden files of this file system.
  if (name.size() > 1 && name[0] == '.' && name != "..") attributes |= FILE_ATTRIBUTE_HIDDEN;
  return attributes;
}

DWORD LinkAttribute(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? FILE_ATTRIBUTE_REPARSE_POINT : 0;
}

// `dirFd`, `path` and `flags` must name the same object `st` was read from, or the birth time
// would belong to another file.
FileTimes TimesOf(int dirFd, const char* path, int flags, const struct stat& st) {
  FileTimes times;
  times.access = FileTimeFromTimespec(st.st_atim);
  times.write = FileTimeFromTimespec(st.st_mtim);
  times.creation = times.write;
  struct statx sx;
  // A file system may not record birth times; the mask tells whether the field was filled in, and
  // otherwise creation stays equal to the last write.
  if (statx(dirFd, path, flags, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
    struct timespec birth = {static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)};
    times.creation = FileTimeFromTimespec(birth);
  }
  return times;
}

// Specific bits already in `access` are kept, and MAXIMUM_ALLOWED is treated as a request for full
// access.
DWORD MapGenericAccess(DWORD access) {
  DWORD mapped = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
  if (access & GENERIC_READ) mapped |= FILE_GENERIC_READ;
  if (access & GENERIC_WRITE) mapped |= FILE_GENERIC_WRITE;
  if (access & GENERIC_EXECUTE) mapped |= FILE_GENERIC_EXECUTE;
  if (access & (GENERIC_ALL | MAXIMUM_ALLOWED)) mapped |= FILE_ALL_ACCESS;
  return mapped;
}

// Both tests look at specific bits only, so generic rights have to pass through MapGenericAccess
// first. Execute access counts as reading.
bool HasReadData(DWORD access) { return (access & (FILE_READ_DATA | FILE_EXECUTE)) != 0; }
bool HasWriteData(DWORD access) { return (access & (FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0; }

bool PathArgument(LPCWSTR path, std::string& out) {
  if (!path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return WindowsPathToPosix(path, out);
}

DWORD CopyToBuffer(const std::wstring& text, LPWSTR buffer, DWORD size) {
  // For a text of 4 characters, a size of 5 copies and returns 4, while a size of 4 returns 5.
  if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  std::wmemcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

}  // namespace qmv::platform::fs_detail
