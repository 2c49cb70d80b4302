// File handles: opening, reading, writing, positioning and querying.
#include "platform/fs/fileapi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/base/apihook.h"
#include "platform/fs/cdrom.h"
#include "platform/fs/fileobject.h"
#include "platform/fs/fs_internal.h"
#include "platform/fs/sharelock.h"
#include "platform/text/nls.h"

using namespace qmv::platform;
using namespace qmv::platform::fs_detail;

namespace qmv::platform {

FileObject::FileObject(int fd, DWORD access, std::string posixPath)
    : m_fd(fd), m_access(MapGenericAccess(access)), m_path(std::move(posixPath)) {}

FileObject::~FileObject() {
  if (m_deleteOnClose && !m_path.empty()) {
    // Only the file this handle opened: a name that now names another file is
    // left alone.
    struct stat mine, named;
    // Has to run while m_fd is still open: device and inode of the open file are what tell it from
    // a later file of the same name.
    if (fstat(m_fd, &mine) == 0 && stat(m_path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino)
      unlink(m_path.c_str());
  }
  if (m_lockFd >= 0) close(m_lockFd);
  if (m_fd >= 0) close(m_fd);
}

bool FileObject::CanRead() const { return HasReadData(m_access); }
bool FileObject::CanWrite() const { return HasWriteData(m_access); }

// Makes a handle for a descriptor opened elsewhere, which the file object then owns and closes.
// The path stays empty, so such an object never unlinks anything.
HANDLE WrapDescriptor(int fd, DWORD access) {
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  return InsertHandle(std::make_shared<FileObject>(fd, access, std::string()));
}

}  // namespace qmv::platform

namespace {

std::shared_ptr<FileObject> FileFromHandle(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || !handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return LookupHandleAs<FileObject>(handle);
}

// The file behind a handle that must have been opened for writing.
std::shared_ptr<FileObject> WritableFile(HANDLE handle) {
  auto file = FileFromHandle(handle);
  if (file && !file->CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return file;
}

// Retries an open that a signal cut short. On failure errno is that of the last attempt, and the
// callers branch on it.
int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

struct OpenPlan {
  int dataFlags;      // O_RDONLY, O_WRONLY or O_RDWR plus modifiers
  bool pathOnly;      // no data access at all
  bool fallbackWrite; // O_RDWR may drop to O_WRONLY when reading is not allowed
};

// Chooses open flags from the mapped rights. Read with write gives O_RDWR; write alone gives
// O_RDWR too, with O_WRONLY as fallback; append without FILE_WRITE_DATA adds O_APPEND. Neither
// read nor write gives O_RDONLY with pathOnly set.
OpenPlan PlanFor(DWORD mapped, DWORD flags) {
  OpenPlan plan{O_CLOEXEC | O_NOCTTY, false, false};
  bool read = HasReadData(mapped);
  bool write = HasWriteData(mapped);
  if (write) {
    plan.dataFlags |= O_RDWR;  // the lock bytes need a readable descriptor
    // A caller that asked to read must not end up with a descriptor that cannot, so only requests
    // without read access may fall back.
    plan.fallbackWrite = !read;
    if ((mapped & FILE_APPEND_DATA) && !(mapped & FILE_WRITE_DATA)) plan.dataFlags |= O_APPEND;
  } else {
    plan.dataFlags |= O_RDONLY;
    plan.pathOnly = !read;
  }
  if (flags & FILE_FLAG_WRITE_THROUGH) plan.dataFlags |= O_DSYNC;
  return plan;
}

// Opens an existing object; directories only with backup semantics, as Windows.
int OpenExisting(const std::string& path, const OpenPlan& plan, DWORD flags, bool& isDirectory) {
  struct stat st;
  isDirectory = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (isDirectory) {
    if (!(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
      // Set by hand, because CreateFileW turns errno into the last error.
      errno = EACCES;
      return -1;
    }
    return OpenRetrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  // Without O_NONBLOCK, opening a FIFO could hang until its other end is opened. The flag is
  // cleared again below so that later reads and writes block as usual.
  int fd = OpenRetrying(path.c_str(), plan.dataFlags | O_NONBLOCK);
  if (fd < 0 && errno == EACCES && plan.fallbackWrite)
    fd = OpenRetrying(path.c_str(), (plan.dataFlags & ~O_RDWR) | O_WRONLY | O_NONBLOCK);
  // An O_PATH descriptor needs no permission on the file itself and still answers fstat, which is
  // enough for a handle without data access.
  if (fd < 0 && errno == EACCES && plan.pathOnly) fd = OpenRetrying(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd >= 0 && !(plan.pathOnly && (fcntl(fd, F_GETFL) & O_PATH))) {
    int fl = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  return fd;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  // A CD drive's device ("\\.\X:") opens for device control.
  if (HANDLE device = INVALID_HANDLE_VALUE; qmv::platform::cdrom::OpenDevice(lpFileName, device)) return device;
  std::string path;
  if (!PathArgument(lpFileName, path)) return INVALID_HANDLE_VALUE;
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING ||
      (dwShareMode & ~(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Asynchronous I/O only on existing directories, for change notifications.
  const bool overlapped = (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
  if (overlapped && (!(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || dwCreationDisposition != OPEN_EXISTING)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  DWORD access = dwDesiredAccess;
  // A handle that deletes its file on close needs the right to delete it.
  if (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) access |= DELETE;
  DWORD mapped = MapGenericAccess(access);
  if (dwCreationDisposition == TRUNCATE_EXISTING && !(mapped & FILE_WRITE_DATA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  OpenPlan plan = PlanFor(mapped, dwFlagsAndAttributes);
  // The mode governs later opens, not the one that creates the file, so a new read-only file can
  // still be written through this handle.
  mode_t createMode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

  bool existed = false;
  bool isDirectory = false;
  int fd = -1;
  // Opening and creating are separate calls, which is how existed is known, but another process
  // can act in between. With CREATE_ALWAYS, say, the open finds nothing, the O_EXCL create meets a
  // file made just then, and the next round opens that one. The limit of eight keeps a name that
  // comes and goes from looping for ever.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    if (dwCreationDisposition != CREATE_NEW) {
      fd = OpenExisting(path, plan, dwFlagsAndAttributes, isDirectory);
      if (fd >= 0) {
        existed = true;
        break;
      }
      // Only a missing file goes on to be created, and only for CREATE_ALWAYS and OPEN_ALWAYS;
      // other failures are final.
      if (errno != ENOENT || dwCreationDisposition == OPEN_EXISTING ||
          dwCreationDisposition == TRUNCATE_EXISTING) {
        SetLastErrorFromErrno(errno, path);
        return INVALID_HANDLE_VALUE;
      }
    }
    // A handle without data access creates the file through a short-lived descriptor and then
    // opens it again with OpenExisting. existed stays false, so the file still counts as new.
    int createFlags = plan.pathOnly ? (O_WRONLY | O_CLOEXEC) : plan.dataFlags;
    fd = OpenRetrying(path.c_str(), createFlags | O_CREAT | O_EXCL, createMode);
    if (fd >= 0 && plan.pathOnly) {
      close(fd);
      fd = OpenExisting(path, plan, dwFlagsAndAttributes, isDirectory);
    }
    if (fd < 0) {
      if (errno == EEXIST && dwCreationDisposition != CREATE_NEW) continue;  // lost a race: open it
      if (errno == EEXIST) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
      SetLastErrorFromErrno(errno, path);
      return INVALID_HANDLE_VALUE;
    }
  }
  if (fd < 0) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }

  if (overlapped && !isDirectory) {
    close(fd);
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  // From here the object owns fd, so the returns below close it by dropping the object.
  // Delete-on-close is set only near the end, so that a refused open does not remove the file.
  auto file = std::make_shared<FileObject>(fd, access, path);
  if (overlapped) file->SetOverlapped();
  // Share modes govern files; devices and pipes are shared freely, as on Windows.
  struct stat opened;
  bool regular = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  // A read-only file refuses writers whatever the caller's privileges.
  if (existed && regular && IsReadOnlyMode(opened.st_mode) &&
      (HasWriteData(mapped) || (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE))) {
    // A file created by this call is exempt, so a new read-only file can be asked for with write
    // access.
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (regular && !plan.pathOnly) {
    int accessMode = fcntl(fd, F_GETFL) & O_ACCMODE;
    int lockFd = fd;
    if (accessMode == O_WRONLY) {
      // The share lock needs a readable descriptor, so a write-only handle gets a second one. The
      // object takes it over before the lock is tried and so closes it if the open is refused.
      lockFd = OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (lockFd >= 0) file->SetLockDescriptor(lockFd);
    }
    if (lockFd >= 0 && !AcquireShareAccess(lockFd, access, dwShareMode)) return INVALID_HANDLE_VALUE;
  } else if (regular && (mapped & DELETE)) {
    // A handle that may delete the file takes part in sharing even without data access. Its own
    // descriptor may be an O_PATH one, so the lock gets another.
    int lockFd = OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (lockFd >= 0) {
      file->SetLockDescriptor(lockFd);
      if (!AcquireShareAccess(lockFd, access, dwShareMode)) return INVALID_HANDLE_VALUE;
    }
  }

  // Truncation waits until the share check has let us in: a file held
  // exclusively elsewhere must not lose its contents to a refused open.
  bool truncate = existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING);
  if (truncate && !isDirectory) {
    // CREATE_ALWAYS can come without write access; ftruncate would fail on that descriptor, so the
    // path is used.
    int rc = (fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY ? ftruncate(fd, 0) : ::truncate(path.c_str(), 0);
    if (rc != 0) {
      SetLastErrorFromErrno(errno, path);
      return INVALID_HANDLE_VALUE;
    }
  }
  if (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) file->SetDeleteOnClose();
  if (!isDirectory && !plan.pathOnly) {
    if (dwFlagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (dwFlagsAndAttributes & FILE_FLAG_RANDOM_ACCESS) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  }
  HANDLE handle = InsertHandle(std::move(file));
  // OPEN_ALWAYS on a file that is there returns its handle with ERROR_ALREADY_EXISTS as the last
  // error, whereas OPEN_EXISTING and TRUNCATE_EXISTING leave ERROR_SUCCESS.
  bool reportsExisting = existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
  SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

namespace {

HANDLE UnhookedCreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                           LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                           DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // The first call only measures. A source length of -1 counts the terminating null, so "a.txt"
  // gives 6 and even an empty name gives 1; 0 means failure.
  const int length = MultiByteToWideChar(CP_ACP, 0, lpFileName, -1, nullptr, 0);
  if (length <= 0) return INVALID_HANDLE_VALUE;
  std::wstring name(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, lpFileName, -1, name.data(), length);
  return CreateFileW(name.c_str(), dwDesiredAccess, dwShareMode, lpSecurityAttributes, dwCreationDisposition,
                     dwFlagsAndAttributes, hTemplateFile);
}

QMV_API_HOOK_SLOT(g_createFileASlot, CreateFileA, UnhookedCreateFileA);

}  // namespace

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE hTemplateFile) {
  // Goes through the slot instead of straight to UnhookedCreateFileA, so whatever the slot holds
  // answers the call.
  return g_createFileASlot(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes, dwCreationDisposition,
                           dwFlagsAndAttributes, hTemplateFile);
}

namespace {

// The part ReadFile and WriteFile share: checks, then a loop that moves the
// whole count for disk files and what is there for pipes and terminals.
template <class Op>
BOOL Transfer(HANDLE hFile, bool writing, const void* buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped,
              Op op) {
  if (done) *done = 0;
  if (overlapped) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  auto file = FileFromHandle(hFile);
  if (!file) return FALSE;
  if (writing ? !file->CanWrite() : !file->CanRead()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A null buffer is accepted with a count of 0, as the loop then does not run.
  if (!buffer && count) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  struct stat st;
  bool disk = fstat(file->Fd(), &st) == 0 && S_ISREG(st.st_mode);
  DWORD total = 0;
  while (total < count) {
    // The bytes moved so far are the offset into the caller's buffer, not into the file, whose
    // position advances by itself.
    ssize_t n = op(file->Fd(), total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (done) *done = total;
      SetLastError(!writing && errno == EISDIR ? ERROR_INVALID_FUNCTION : ErrorFromErrno(errno));
      return FALSE;
    }
    total += static_cast<DWORD>(n);
    // A 16-byte read with 10 bytes left in a disk file gets 10, then 0, and succeeds with 10. From
    // a pipe it returns after the first 10 instead of blocking for more. Writes go round until the
    // whole count is out.
    if (n == 0 || (!writing && !disk)) break;
  }
  if (done) *done = total;
  return TRUE;
}

}  // namespace

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
  auto* out = static_cast<char*>(lpBuffer);
  return Transfer(hFile, false, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped,
                  [out](int fd, DWORD offset, DWORD size) { return read(fd, out + offset, size); });
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped) {
  const auto* in = static_cast<const char*>(lpBuffer);
  return Transfer(hFile, true, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped,
                  [in](int fd, DWORD offset, DWORD size) { return write(fd, in + offset, size); });
}

namespace {

// Works out the target itself and then seeks with SEEK_SET, so that a target out of range is
// refused before the file position changes.
bool MovePointer(HANDLE hFile, LONGLONG distance, DWORD method, LONGLONG& newPosition, bool fitIn32) {
  auto file = FileFromHandle(hFile);
  if (!file) return false;
  int whence;
  switch (method) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
  }
  LONGLONG base = 0;
  if (whence == SEEK_CUR) {
    base = lseek(file->Fd(), 0, SEEK_CUR);
  } else if (whence == SEEK_END) {
    struct stat st;
    base = fstat(file->Fd(), &st) == 0 ? st.st_size : -1;
  }
  if (base < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  LONGLONG target;
  // From position 100, a move of -100 gives 0 and is allowed, while -150 gives -50 and is refused.
  // A sum too large for 64 bits gets the same error.
  if (__builtin_add_overflow(base, distance, &target) || target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  // A caller without a high half gets only 32 bits back, and 0xFFFFFFFF would look like
  // INVALID_SET_FILE_POINTER, so the highest position allowed is one below it.
  if (fitIn32 && target > 0xFFFFFFFELL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (lseek(file->Fd(), target, SEEK_SET) < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  newPosition = target;
  return true;
}

}  // namespace

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  // The low half is made unsigned before it is joined, or its sign would spill over the high half.
  // High -1 with low -10 gives -10; high 0 with low -10 gives 4294967286. Without a high half, the
  // low one is a signed distance by itself.
  LONGLONG distance = lpDistanceToMoveHigh
                          ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*lpDistanceToMoveHigh))
                                                   << 32) |
                                                  static_cast<DWORD>(lDistanceToMove))
                          : static_cast<LONGLONG>(lDistanceToMove);
  LONGLONG position = 0;
  if (!MovePointer(hFile, distance, dwMoveMethod, position, lpDistanceToMoveHigh == nullptr))
    return INVALID_SET_FILE_POINTER;
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(position >> 32);
  // A position whose low half is all ones is a success the caller tells apart
  // through the last error.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position & 0xFFFFFFFF);
}

BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod) {
  LONGLONG position = 0;
  if (!MovePointer(hFile, liDistanceToMove.QuadPart, dwMoveMethod, position, false)) return FALSE;
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = position;
  return TRUE;
}

// Cuts the file at the current position or, when that lies past the end, extends it with zeros.
// The position does not move.
BOOL SetEndOfFile(HANDLE hFile) {
  auto file = WritableFile(hFile);
  if (!file) return FALSE;
  off_t position = lseek(file->Fd(), 0, SEEK_CUR);
  if (position < 0 || ftruncate(file->Fd(), position) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
  auto file = WritableFile(hFile);
  if (!file) return FALSE;
  // EINVAL comes from objects that cannot be synced, such as pipes, and EROFS from read-only file
  // systems; both count as success.
  if (fsync(file->Fd()) != 0 && errno != EINVAL && errno != EROFS) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  auto file = FileFromHandle(hFile);
  if (!file) return FALSE;
  if (!lpFileSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat st;
  if (fstat(file->Fd(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  lpFileSize->QuadPart = S_ISREG(st.st_mode) ? st.st_size : 0;
  return TRUE;
}

// A 5 GiB file gives 1 in the high half and 1073741824 as the result. The last error is cleared
// because a low half of 0xFFFFFFFF equals INVALID_FILE_SIZE and nothing else tells the two apart.
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(hFile, &size)) return INVALID_FILE_SIZE;
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(size.QuadPart) >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size.QuadPart & 0xFFFFFFFF);
}

BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime, LPFILETIME lpLastWriteTime) {
  auto file = FileFromHandle(hFile);
  if (!file) return FALSE;
  struct stat st;
  if (fstat(file->Fd(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  // The empty path with AT_EMPTY_PATH refers to the descriptor itself, so a file renamed since it
  // was opened still gives its own times.
  FileTimes times = TimesOf(file->Fd(), "", AT_EMPTY_PATH, st);
  if (lpCreationTime) *lpCreationTime = times.creation;
  if (lpLastAccessTime) *lpLastAccessTime = times.access;
  if (lpLastWriteTime) *lpLastWriteTime = times.write;
  return TRUE;
}

DWORD GetFileType(HANDLE hFile) {
  auto file = FileFromHandle(hFile);
  if (!file) return FILE_TYPE_UNKNOWN;
  struct stat st;
  if (fstat(file->Fd(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return FILE_TYPE_UNKNOWN;
  }
  if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  SetLastError(ERROR_SUCCESS);
  // Whatever is not a character device, pipe or socket counts as disk, directories included.
  return FILE_TYPE_DISK;
}
