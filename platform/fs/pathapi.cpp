// Path names, the current and temporary folders, drives and volumes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <cwchar>
#include <random>
#include <string>

#include "platform/fs/cdrom.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/fs_internal.h"
#include "platform/fs/pathmap.h"

using namespace qmv::platform;
using namespace qmv::platform::fs_detail;

DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart) {
  if (lpFilePart) *lpFilePart = nullptr;
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring full;
  if (!GetFullWindowsPath(lpFileName, full)) return 0;
  DWORD result = CopyToBuffer(full, lpBuffer, nBufferLength);
  // A result equal to the text length is taken to mean that the copy fitted, so lpFilePart is set
  // only then. For `Z:\a\b.txt` the last backslash is at index 4 and the file part starts at 5; a
  // path ending in a backslash has no file part and leaves it null.
  if (result == full.size() && lpFilePart && full.back() != L'\\') {
    std::size_t cut = full.rfind(L'\\');
    *lpFilePart = lpBuffer + cut + 1;
  }
  return result;
}

namespace {

// Shared body of the long and short name calls. No name is converted: the path must exist, then
// the caller's own text is copied back. stat follows symbolic links, so a link whose target is
// gone counts as missing.
DWORD ExistingPathCopy(LPCWSTR from, LPWSTR to, DWORD size) {
  if (!from) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string path;
  if (!WindowsPathToPosix(from, path)) return 0;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno, path);
    return 0;
  }
  // The source and destination may be the same buffer.
  std::wstring text(from);
  return CopyToBuffer(text, to, size);
}

}  // namespace

DWORD GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer) {
  return ExistingPathCopy(lpszShortPath, lpszLongPath, cchBuffer);
}

DWORD GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer) {
  return ExistingPathCopy(lpszLongPath, lpszShortPath, cchBuffer);
}

DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  const char* tmp = std::getenv("TMPDIR");
  // A relative or unset TMPDIR falls back to /tmp, which gives `Z:\tmp\`. The string thus starts
  // with a slash in both cases, so path.back() below never meets an empty string.
  std::string posix = (tmp && tmp[0] == '/') ? tmp : "/tmp";
  std::wstring path = PosixPathToWindows(posix);
  if (path.back() != L'\\') path += L'\\';
  return CopyToBuffer(path, lpBuffer, nBufferLength);
}

// Builds folder + up to three prefix characters + hexadecimal number + .TMP. The folder must exist
// in both modes, but a file is created only when the low 16 bits of uUnique are zero. The return
// value is the number used, and 0 means failure.
UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName) {
  if (!lpPathName || !lpTempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring base(lpPathName);
  if (base.empty() || (base.back() != L'\\' && base.back() != L'/')) base += L'\\';
  std::wstring prefix = lpPrefixString ? std::wstring(lpPrefixString).substr(0, 3) : std::wstring();
  auto nameFor = [&](UINT unique) {
    wchar_t hex[8];
    // Masking to 16 bits keeps the number within four digits, so it fits the buffer with its
    // terminator: 0x1002A becomes 2A.
    std::swprintf(hex, 8, L"%X", unique & 0xFFFF);
    return base + prefix + hex + L".TMP";
  };
  auto store = [&](const std::wstring& name) {
    // The caller's buffer is taken to hold MAX_PATH characters including the terminator, so the
    // longest name accepted is MAX_PATH - 1.
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return false;
    }
    std::wmemcpy(lpTempFileName, name.c_str(), name.size() + 1);
    return true;
  };
  std::string dir;
  if (!WindowsPathToPosix(base, dir)) return 0;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  // A number from the caller is only formatted; nothing checks whether that file exists. A value
  // such as 0x10000 has no low bits set and goes on to the search below.
  if (uUnique & 0xFFFF) return store(nameFor(uUnique)) ? (uUnique & 0xFFFF) : 0;
  // No number given: pick one and create the file so that it is ours.
  std::random_device seed;
  UINT start = (seed() % 0xFFFF) + 1;
  for (UINT i = 0; i < 0xFFFF; ++i) {
    // Walks through 1..65535 once from the random start, wrapping past the end: with start 65535,
    // the first number is 65535 and the next is 1. Zero is never produced because it is the
    // failure result.
    UINT unique = (start + i - 1) % 0xFFFF + 1;
    std::wstring name = nameFor(unique);
    std::string posix;
    if (!WindowsPathToPosix(name, posix)) return 0;
    // O_EXCL makes the existence test and the creation one step, so two processes cannot both
    // claim the same name.
    int fd = open(posix.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      if (!store(name)) {
        // The file was created before its name was found too long to return, so it is removed
        // rather than left behind.
        unlink(posix.c_str());
        return 0;
      }
      return unique;
    }
    // Only a taken name is worth another try; other errors, such as a denied folder, end the
    // search at once.
    if (errno != EEXIST) {
      SetLastErrorFromErrno(errno, posix);
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  return CopyToBuffer(CurrentDirectoryWindows(), lpBuffer, nBufferLength);
}

// Changes the working directory of the whole process, which is also the base that relative Windows
// paths resolve against in every thread.
BOOL SetCurrentDirectoryW(LPCWSTR lpPathName) {
  std::string path;
  if (!PathArgument(lpPathName, path)) return FALSE;
  if (chdir(path.c_str()) != 0) {
    struct stat st;
    // ENOTDIR also arises when a component in the middle of the path is a file. The stat call
    // separates the cases: it succeeds only if the full path itself names something.
    bool isFile = errno == ENOTDIR && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    SetLastError(isFile ? ERROR_DIRECTORY : ErrorFromErrno(errno, path));
    return FALSE;
  }
  return TRUE;
}

namespace {

// A volume root as GetDriveTypeW and GetVolumeInformationW take it: `X:\`
// (or `X:` / `X:/`) and `\\server\share\`. False for anything deeper.
bool VolumeRoot(LPCWSTR root, std::wstring& canonical, bool requireTrailing) {
  // A null root stands for the root of the current drive.
  std::wstring text = root ? std::wstring(root) : std::wstring(L"Z:\\");
  for (auto& c : text)
    if (c == L'/') c = L'\\';
  if (text.size() >= 2 && text[1] == L':') {
    if (text.size() == 2 && !requireTrailing) text += L'\\';
    if (text.size() != 3 || text[2] != L'\\') return false;
    text[0] = static_cast<wchar_t>(std::towupper(text[0]));
    canonical = text;
    return true;
  }
  if (text.starts_with(L"\\\\")) {
    if (text.back() != L'\\') {
      if (requireTrailing) return false;
      text += L'\\';
    }
    std::size_t server = text.find(L'\\', 2);
    if (server == std::wstring::npos || server == 2) return false;
    std::size_t share = text.find(L'\\', server + 1);
    // For `\\srv\share\` the separators are at 5 and 11, and 11 + 1 equals the length of 12.
    // Without a separator after the share, find gives npos and npos + 1 wraps to 0, which cannot
    // match the length, so that form is refused too.
    if (share == server + 1 || share + 1 != text.size()) return false;
    canonical = text;
    return true;
  }
  return false;
}

}  // namespace

UINT GetDriveTypeW(LPCWSTR lpRootPathName) {
  std::wstring root;
  if (!VolumeRoot(lpRootPathName, root, false)) return DRIVE_NO_ROOT_DIR;
  // CD letters are answered before any mapping or stat, so such a drive reports DRIVE_CDROM even
  // when its root cannot be reached.
  if (root.size() >= 2 && root[1] == L':' && qmv::platform::cdrom::IsCdDrive(root[0])) return DRIVE_CDROM;
  std::string posix;
  if (!WindowsPathToPosix(root, posix)) return DRIVE_NO_ROOT_DIR;
  struct stat st;
  if (stat(posix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DRIVE_NO_ROOT_DIR;
  return root.starts_with(L"\\\\") ? DRIVE_REMOTE : DRIVE_FIXED;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
  std::string path = ".";
  if (lpDirectoryName && !WindowsPathToPosix(lpDirectoryName, path)) return FALSE;
  struct statvfs vfs;
  if (statvfs(path.c_str(), &vfs) != 0) {
    SetLastErrorFromErrno(errno, path);
    return FALSE;
  }
  // The block counts are in units of f_frsize; f_bsize stands in if that is zero. The 64-bit unit
  // makes the products below 64-bit as well.
  ULONGLONG unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  // f_bavail leaves out blocks reserved for privileged users, while f_bfree below includes them,
  // so the two free figures can differ.
  if (lpFreeBytesAvailableToCaller) lpFreeBytesAvailableToCaller->QuadPart = unit * vfs.f_bavail;
  if (lpTotalNumberOfBytes) lpTotalNumberOfBytes->QuadPart = unit * vfs.f_blocks;
  if (lpTotalNumberOfFreeBytes) lpTotalNumberOfFreeBytes->QuadPart = unit * vfs.f_bfree;
  return TRUE;
}

namespace {

const wchar_t* FileSystemName(long type) {
  // The cast lets constants with the top bit set match where long is 32 bits and the value arrives
  // negative. ext2 and ext3 share the first number and are reported as ext4 too.
  switch (static_cast<unsigned long>(type)) {
    case 0xEF53: return L"ext4";
    case 0x01021994: return L"tmpfs";
    case 0x9123683E: return L"btrfs";
    case 0x58465342: return L"xfs";
    case 0x794C7630: return L"overlay";
    case 0x6969: return L"nfs";
    case 0x2FC12FC1: return L"zfs";
    case 0x65735546: return L"fuse";
    default: return L"unknown";
  }
}

bool CopyName(const std::wstring& text, LPWSTR buffer, DWORD size) {
  // A null buffer means the caller does not want this text, so it counts as success. Otherwise the
  // size must cover the terminator: `ext4` needs 5.
  if (!buffer) return true;
  if (size < text.size() + 1) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  std::wmemcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

BOOL GetVolumeInformationW(LPCWSTR lpRootPathName, LPWSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                           LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength,
                           LPDWORD lpFileSystemFlags, LPWSTR lpFileSystemNameBuffer, DWORD nFileSystemNameSize) {
  std::wstring root;
  if (!VolumeRoot(lpRootPathName, root, true)) {
    // Text longer than three characters is reported as a path that is not a root, so `Z:\a` gives
    // ERROR_DIR_NOT_ROOT and `Z:` gives ERROR_INVALID_NAME.
    SetLastError(lpRootPathName && std::wcslen(lpRootPathName) > 3 ? ERROR_DIR_NOT_ROOT : ERROR_INVALID_NAME);
    return FALSE;
  }
  if (root.size() == 3 && root[1] == L':' && qmv::platform::cdrom::IsCdDrive(root[0])) {
    auto drive = qmv::platform::cdrom::DriveFor(root[0]);
    std::wstring label, fileSystem;
    // A CD letter without a drive object is reported like a drive that is not ready.
    DWORD error = drive ? drive->ReadVolume(label, fileSystem) : ERROR_NOT_READY;
    if (error != ERROR_SUCCESS) {
      SetLastError(error);
      return FALSE;
    }
    // The label is copied first, so it may already be written when the file system name does not
    // fit and the call fails.
    if (!CopyName(label, lpVolumeNameBuffer, nVolumeNameSize) ||
        !CopyName(fileSystem, lpFileSystemNameBuffer, nFileSystemNameSize))
      return FALSE;
    if (lpVolumeSerialNumber) {
      // Windows takes a disc's serial from its descriptors; the label is what
      // sets discs apart here.
      DWORD hash = 2166136261u;
      // Unsigned arithmetic wraps modulo 2^32, so equal labels give equal serials on every run.
      for (wchar_t c : label) hash = (hash ^ static_cast<DWORD>(c)) * 16777619u;
      *lpVolumeSerialNumber = hash;
    }
    if (lpMaximumComponentLength) *lpMaximumComponentLength = 255;
    if (lpFileSystemFlags) *lpFileSystemFlags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK | FILE_READ_ONLY_VOLUME;
    return TRUE;
  }
  std::string posix;
  if (!WindowsPathToPosix(root, posix)) return FALSE;
  // statfs is used here rather than statvfs because it supplies f_type, from which the name is
  // chosen.
  struct statfs fs;
  if (statfs(posix.c_str(), &fs) != 0) {
    SetLastErrorFromErrno(errno, posix);
    return FALSE;
  }
  if (!CopyName(L"", lpVolumeNameBuffer, nVolumeNameSize) ||
      !CopyName(FileSystemName(fs.f_type), lpFileSystemNameBuffer, nFileSystemNameSize))
    return FALSE;
  if (lpVolumeSerialNumber) {
    std::uint32_t words[2];
    static_assert(sizeof(words) == sizeof(fs.f_fsid));
    // The members of f_fsid are not portable to name, so its bytes are copied out and the two
    // halves folded into one 32-bit serial.
    std::memcpy(words, &fs.f_fsid, sizeof(words));
    *lpVolumeSerialNumber = words[0] ^ words[1];
  }
  if (lpMaximumComponentLength) *lpMaximumComponentLength = static_cast<DWORD>(fs.f_namelen);
  if (lpFileSystemFlags)
    *lpFileSystemFlags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK |
                         FILE_SUPPORTS_SPARSE_FILES | FILE_SUPPORTS_HARD_LINKS;
  return TRUE;
}
