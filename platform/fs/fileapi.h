// The kernel32 file API: handles on files, directories, attributes, listings,
// paths, the temporary folder and volumes. Paths go through pathmap.h (Z: is the
// POSIX root). File handles live in the process-wide handle table, so
// CloseHandle closes them. Share modes are enforced between handles and between
// processes with open-file-description locks.
//
// Attributes: folders are FILE_ATTRIBUTE_DIRECTORY; files carry
// FILE_ATTRIBUTE_ARCHIVE as freshly written NTFS files do, and
// FILE_ATTRIBUTE_READONLY when nobody may write them; dot-files are hidden.
// Times are FILETIMEs (100 ns since 1601 UTC); the creation time is the birth
// time where the file system keeps one, else the last write time.
// Not offered: asynchronous (OVERLAPPED) I/O other than directory change
// notifications (dirwatch.h), 8.3 short names, alternate data streams,
// security descriptors and template files (ignored).
#pragma once

#include "platform/base/errors.h"
#include "platform/base/handles.h"
#include "platform/base/types.h"

#include "platform/base/accessrights.h"

// Declares the constants, structures and functions of the Windows file calls for code built on a
// POSIX system. CreateFileW turns a path, access rights, share mode, disposition and flags into a
// handle, which the read, write, pointer, size and time calls then take. Another group works
// straight from wide-character paths, and FindFirstFileW starts a listing that FindNextFileW
// continues and FindClose ends. Failure shows in the return value (FALSE, zero or an INVALID_
// constant, depending on the call), with the reason in the thread's last error. The macros at the
// end map the unsuffixed names to the wide versions.
#define FILE_READ_DATA 0x0001
// Shares its bit with FILE_READ_DATA, so a mask can be read only with the kind of object in mind:
// 0x0001 is reading on a file and listing on a folder. The pairs at 0x0002, 0x0004 and 0x0020 work
// the same way.
#define FILE_LIST_DIRECTORY 0x0001
#define FILE_WRITE_DATA 0x0002
#define FILE_ADD_FILE 0x0002
#define FILE_APPEND_DATA 0x0004
#define FILE_ADD_SUBDIRECTORY 0x0004
#define FILE_READ_EA 0x0008
#define FILE_WRITE_EA 0x0010
#define FILE_EXECUTE 0x0020
#define FILE_TRAVERSE 0x0020
#define FILE_DELETE_CHILD 0x0040
#define FILE_READ_ATTRIBUTES 0x0080
#define FILE_WRITE_ATTRIBUTES 0x0100
// 0x1FF is the sum of the nine specific rights from 0x0001 to 0x0100.
#define FILE_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x1FF)
// The file-specific bits come to 0x0089. SYNCHRONIZE is in all three generic masks, so a non-zero
// AND with one of them doesn't prove that the right to read, write or execute was granted; test
// the specific bit.
#define FILE_GENERIC_READ \
  (STANDARD_RIGHTS_READ | FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_READ_EA | SYNCHRONIZE)
// The file-specific bits come to 0x0116, which includes appending but not FILE_READ_ATTRIBUTES.
#define FILE_GENERIC_WRITE                                                                    \
  (STANDARD_RIGHTS_WRITE | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | FILE_APPEND_DATA | \
   SYNCHRONIZE)
#define FILE_GENERIC_EXECUTE (STANDARD_RIGHTS_EXECUTE | FILE_READ_ATTRIBUTES | FILE_EXECUTE | SYNCHRONIZE)

// Share modes.
#define FILE_SHARE_READ 0x00000001
// Share modes combine with OR, and a mode of 0 shares the file with no other handle.
#define FILE_SHARE_WRITE 0x00000002
// Covers renaming as well as deletion: MoveFileExW checks for DELETE access on a source file just
// as DeleteFileW does.
#define FILE_SHARE_DELETE 0x00000004

// Creation dispositions.
#define CREATE_NEW 1
// Dispositions are plain values, not bits, so compare them with ==: OPEN_EXISTING (3) has the bits
// of CREATE_NEW and CREATE_ALWAYS. In Windows terms this one empties an existing file, while
// OPEN_ALWAYS keeps its contents.
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
// Unlike CREATE_ALWAYS, this requires the file to exist already.
#define TRUNCATE_EXISTING 5

// Attributes.
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_DEVICE 0x00000040
// Meaningful only on its own, for a file with no other attribute set.
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define FILE_ATTRIBUTE_SPARSE_FILE 0x00000200
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
#define FILE_ATTRIBUTE_COMPRESSED 0x00000800
#define FILE_ATTRIBUTE_OFFLINE 0x00001000
#define FILE_ATTRIBUTE_NOT_CONTENT_INDEXED 0x00002000
#define FILE_ATTRIBUTE_ENCRYPTED 0x00004000
// Has every bit set, so compare with it before testing single bits: otherwise a missing path would
// pass for a folder, hidden and read-only at once.
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

// Flags.
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
// The flags travel in the same DWORD as the attributes: attributes here end at 0x00004000 and
// flags begin at 0x00100000, so the two sets can be combined without overlap.
#define FILE_FLAG_OVERLAPPED 0x40000000
#define FILE_FLAG_NO_BUFFERING 0x20000000
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000
#define FILE_FLAG_POSIX_SEMANTICS 0x01000000
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000
#define FILE_FLAG_OPEN_NO_RECALL 0x00100000

// Also a legitimate low half: a file of 0x1FFFFFFFF bytes has low half 0xFFFFFFFF and high half 1.
// Callers of GetFileSize need the last error to tell this from failure, or can use GetFileSizeEx.
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

#define FILE_TYPE_UNKNOWN 0x0000
#define FILE_TYPE_DISK 0x0001
#define FILE_TYPE_CHAR 0x0002
#define FILE_TYPE_PIPE 0x0003
#define FILE_TYPE_REMOTE 0x8000

#define MOVEFILE_REPLACE_EXISTING 0x00000001
// Without this flag a move to another file system fails with ERROR_NOT_SAME_DEVICE.
#define MOVEFILE_COPY_ALLOWED 0x00000002
// MoveFileExW refuses this flag and MOVEFILE_CREATE_HARDLINK with ERROR_NOT_SUPPORTED.
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004
#define MOVEFILE_WRITE_THROUGH 0x00000008
#define MOVEFILE_CREATE_HARDLINK 0x00000010
#define MOVEFILE_FAIL_IF_NOT_TRACKABLE 0x00000020

#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

// File-system flags of GetVolumeInformationW.
#define FILE_CASE_SENSITIVE_SEARCH 0x00000001
#define FILE_CASE_PRESERVED_NAMES 0x00000002
#define FILE_UNICODE_ON_DISK 0x00000004
#define FILE_PERSISTENT_ACLS 0x00000008
#define FILE_SUPPORTS_SPARSE_FILES 0x00000040
#define FILE_READ_ONLY_VOLUME 0x00080000
#define FILE_SUPPORTS_HARD_LINKS 0x00400000

typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  // The two halves of a 64-bit file position share their storage with Pointer, so writing one view
  // overwrites the other.
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef struct _WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  // The size is (high << 32) | low: 5 GiB is 0x140000000, stored as high 1 and low 0x40000000.
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA, *LPWIN32_FILE_ATTRIBUTE_DATA;

// Begins with the same fields in the same order as WIN32_FILE_ATTRIBUTE_DATA, followed by two
// reserved words and the names.
typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  // Holds the entry's name without its folder, at most MAX_PATH - 1 characters and the terminator.
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

typedef enum _GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel } GET_FILEEX_INFO_LEVELS;

// 4 bytes of attributes, 3 × 8 of times and 2 × 4 of size. This depends on FILETIME being aligned
// to 4 bytes; 8-byte alignment would add padding after the attributes and give 40.
static_assert(sizeof(WIN32_FILE_ATTRIBUTE_DATA) == 36);
// The 36 bytes shared with WIN32_FILE_ATTRIBUTE_DATA plus 8 reserved ones.
static_assert(offsetof(WIN32_FIND_DATAW, cFileName) == 44);

// Failure is INVALID_HANDLE_VALUE, not null, so a plain null test misses it.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// The name in the ANSI code page; otherwise as CreateFileW.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE hTemplateFile);
// Only synchronous I/O: a non-null OVERLAPPED fails with ERROR_NOT_SUPPORTED.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped);
// The high part is both input and output. When it is null, the distance is a signed 32-bit number.
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod);
// Cuts or extends the file at the current file pointer, so move the pointer first.
BOOL SetEndOfFile(HANDLE hFile);
BOOL FlushFileBuffers(HANDLE hFile);
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);
BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime, LPFILETIME lpLastWriteTime);
DWORD GetFileType(HANDLE hFile);

DWORD GetFileAttributesW(LPCWSTR lpFileName);
// The buffer is untyped and no size is passed, so it must point to a whole
// WIN32_FILE_ATTRIBUTE_DATA. GetFileExInfoStandard is the one level accepted.
BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation);
// FILE_ATTRIBUTE_READONLY is the file's write permission; other bits that the
// file system cannot hold fail with ERROR_NOT_SUPPORTED.
BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL RemoveDirectoryW(LPCWSTR lpPathName);
BOOL DeleteFileW(LPCWSTR lpFileName);
BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);
BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);

// Fills in the first entry as well as returning the handle, so use that entry before calling
// FindNextFileW. The handle is ended with FindClose, not CloseHandle.
HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart);
// There are no 8.3 names: both return the path they are given, once it exists.
DWORD GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer);
DWORD GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer);
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);
UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName);
DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
BOOL SetCurrentDirectoryW(LPCWSTR lpPathName);
UINT GetDriveTypeW(LPCWSTR lpRootPathName);
BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes);
BOOL GetVolumeInformationW(LPCWSTR lpRootPathName, LPWSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                           LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength,
                           LPDWORD lpFileSystemFlags, LPWSTR lpFileSystemNameBuffer, DWORD nFileSystemNameSize);

// These macros replace the bare word wherever it appears after this header, so a method named
// CopyFile or DeleteFile is renamed too. There is no switch to the ANSI versions; CreateFileA has
// to be called by its full name.
#define WIN32_FIND_DATA WIN32_FIND_DATAW
#define PWIN32_FIND_DATA PWIN32_FIND_DATAW
#define LPWIN32_FIND_DATA LPWIN32_FIND_DATAW
#define CreateFile CreateFileW
#define GetFileAttributes GetFileAttributesW
#define GetFileAttributesEx GetFileAttributesExW
#define SetFileAttributes SetFileAttributesW
#define CreateDirectory CreateDirectoryW
#define RemoveDirectory RemoveDirectoryW
#define DeleteFile DeleteFileW
#define MoveFile MoveFileW
#define MoveFileEx MoveFileExW
#define CopyFile CopyFileW
#define FindFirstFile FindFirstFileW
#define FindNextFile FindNextFileW
#define GetFullPathName GetFullPathNameW
#define GetLongPathName GetLongPathNameW
#define GetShortPathName GetShortPathNameW
#define GetTempPath GetTempPathW
#define GetTempFileName GetTempFileNameW
#define GetCurrentDirectory GetCurrentDirectoryW
#define SetCurrentDirectory SetCurrentDirectoryW
#define GetDriveType GetDriveTypeW
#define GetDiskFreeSpaceEx GetDiskFreeSpaceExW
#define GetVolumeInformation GetVolumeInformationW
