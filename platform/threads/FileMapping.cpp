// Sections backed by the paging file. A named section is a file in the shared
// folder of the named objects: its first page carries the presence lock that
// every handle and every view holds (the last one to go removes the file), and
// the section's bytes follow from the next page on. A section without a name
// is an anonymous memory file, shared only through its handles.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/handles.h"
#include "platform/threads/SharedMutexFile.h"
#include "platform/threads/SyncObjects.h"
#include "platform/threads/memoryapi.h"

namespace qmv::platform {
namespace {

// Where the section's bytes begin in its file: the page before holds the locks.
constexpr off_t kDataOffset = 4096;
// Windows aligns view offsets to its allocation granularity.
constexpr ULONGLONG kAllocationGranularity = 65536;

class SectionObject final : public KernelObject {
 public:
  SectionObject(int fd, std::string path, ULONGLONG size, bool writable)
      : m_fd(fd), m_path(std::move(path)), m_size(size), m_writable(writable) {}
  ~SectionObject() override {
    if (m_path.empty()) {
      close(m_fd);
    } else {
      ClosePresence(m_fd, m_path);
    }
  }
  const char* KindName() const override { return "section"; }

  int Fd() const { return m_fd; }
  const std::string& Path() const { return m_path; }
  ULONGLONG Size() const { return m_size; }
  bool Writable() const { return m_writable; }

 private:
  int m_fd;
  std::string m_path;
  ULONGLONG m_size;
  bool m_writable;
};

// A view keeps its section alive on its own descriptor.
struct View {
  void* mapping;
  size_t length;
  int fd;
  std::string path;
};

std::mutex& ViewsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::map<const void*, View>& Views() {
  static auto* views = new std::map<const void*, View>;
  return *views;
}

bool ProtectionAllowed(DWORD protect, bool* writable) {
  switch (protect & 0xFF) {
    case PAGE_READONLY:
    case PAGE_EXECUTE_READ:
      *writable = false;
      return true;
    case PAGE_READWRITE:
    case PAGE_WRITECOPY:
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY:
      *writable = true;
      return true;
    default:
      return false;
  }
}

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOMEM:
    case ENOSPC:
    case EFBIG:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

HANDLE AnonymousSection(ULONGLONG size, bool writable) {
  int fd = memfd_create("qmv-section", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    SetLastError(ErrorFromErrno(errno));
    if (fd >= 0) close(fd);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(std::make_shared<SectionObject>(fd, std::string(), size, writable));
}

// Namespace lock held.
HANDLE NamedSection(const std::wstring& key, bool create, ULONGLONG size, bool writable) {
  // One namespace: a mutex, event or semaphore of that name is not a section.
  if (FindNamedObject(key)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::string path = SharedObjectPath("section", key);
  if (path.empty()) return nullptr;
  int fd = -1;
  Presence presence = OpenPresence(path, create, &fd);
  if (presence == Presence::kError) return nullptr;
  if (presence == Presence::kAbsent) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (presence == Presence::kFirst) {
    // Alone with the file (a crashed process may have left one behind): it is
    // made anew, zero-filled, before anyone else may join.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, kDataOffset + static_cast<off_t>(size)) != 0) {
      const DWORD error = ErrorFromErrno(errno);
      ClosePresence(fd, path);
      SetLastError(error);
      return nullptr;
    }
    DowngradePresence(fd);
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(std::make_shared<SectionObject>(fd, path, size, writable));
  }
  // The section as its creator made it, whatever size this caller asked for.
  struct stat info;
  if (fstat(fd, &info) != 0 || info.st_size < kDataOffset) {
    ClosePresence(fd, path);
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HANDLE handle = InsertHandle(
      std::make_shared<SectionObject>(fd, path, static_cast<ULONGLONG>(info.st_size - kDataOffset), writable));
  SetLastError(create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

}  // namespace
}  // namespace qmv::platform

using namespace qmv::platform;

HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                          DWORD dwMaximumSizeLow, LPCWSTR lpName) {
  if (hFile != INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  bool writable = false;
  const ULONGLONG size = (static_cast<ULONGLONG>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
  // The paging file has no size of its own to take.
  if (!ProtectionAllowed(flProtect, &writable) || size == 0 || size > static_cast<ULONGLONG>(INT64_MAX - kDataOffset)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!lpName || !*lpName) return AnonymousSection(size, writable);
  if (!CheckName(lpName)) return nullptr;
  std::lock_guard guard(NamespaceLock());
  return NamedSection(NormalizeObjectName(lpName), true, size, writable);
}

HANDLE OpenFileMappingW(DWORD dwDesiredAccess, BOOL, LPCWSTR lpName) {
  if (!lpName || !*lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!CheckName(lpName)) return nullptr;
  std::lock_guard guard(NamespaceLock());
  const bool writable = (dwDesiredAccess & (FILE_MAP_WRITE | FILE_MAP_COPY)) != 0;
  return NamedSection(NormalizeObjectName(lpName), false, 0, writable);
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                     SIZE_T dwNumberOfBytesToMap) {
  auto section = LookupHandleAs<SectionObject>(hFileMappingObject);
  if (!section) return nullptr;
  const ULONGLONG offset = (static_cast<ULONGLONG>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
  if (offset % kAllocationGranularity != 0) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  const bool copy = (dwDesiredAccess & FILE_MAP_COPY) && !(dwDesiredAccess & FILE_MAP_WRITE);
  const bool write = (dwDesiredAccess & FILE_MAP_WRITE) != 0;
  // A read-only section gives no writable view; the last bytes of a view may
  // not lie beyond the section.
  if ((write && !section->Writable()) || offset > section->Size() || dwNumberOfBytesToMap > section->Size() - offset) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const size_t length = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : static_cast<size_t>(section->Size() - offset);
  int fd = section->Path().empty() ? fcntl(section->Fd(), F_DUPFD_CLOEXEC, 0) : ReopenPresence(section->Fd());
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return nullptr;
  }
  const off_t base = section->Path().empty() ? 0 : kDataOffset;
  void* mapping = mmap(nullptr, length, PROT_READ | (write || copy ? PROT_WRITE : 0), copy ? MAP_PRIVATE : MAP_SHARED,
                       fd, base + static_cast<off_t>(offset));
  if (mapping == MAP_FAILED) {
    const DWORD error = ErrorFromErrno(errno);
    if (section->Path().empty()) {
      close(fd);
    } else {
      ClosePresence(fd, section->Path());
    }
    SetLastError(error);
    return nullptr;
  }
  std::lock_guard guard(ViewsLock());
  Views()[mapping] = View{mapping, length, fd, section->Path()};
  return mapping;
}

BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
  View view{};
  {
    std::lock_guard guard(ViewsLock());
    auto it = Views().find(lpBaseAddress);
    if (it == Views().end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    view = it->second;
    Views().erase(it);
  }
  munmap(view.mapping, view.length);
  if (view.path.empty()) {
    close(view.fd);
  } else {
    ClosePresence(view.fd, view.path);
  }
  return TRUE;
}
