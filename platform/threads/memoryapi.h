// Sections (file mappings) backed by the paging file, and views of them:
// memory that other processes share by name. A named section lives in the
// same per-user namespace as the named mutexes ("Local\" and "Global\" name
// one place), as a file beside their lock files; it is zero-filled when made
// and gone once the last handle and the last view of it, in any process, are
// closed. Mappings of ordinary files are not offered (ERROR_NOT_SUPPORTED).
#pragma once

#include "platform/base/types.h"

#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_WRITECOPY 0x08
#define PAGE_EXECUTE 0x10
#define PAGE_EXECUTE_READ 0x20
#define PAGE_EXECUTE_READWRITE 0x40
#define PAGE_EXECUTE_WRITECOPY 0x80
#define SEC_RESERVE 0x04000000
#define SEC_COMMIT 0x08000000

#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_EXECUTE 0x0020
#define FILE_MAP_ALL_ACCESS 0x000F001F

HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR lpName);
HANDLE OpenFileMappingW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                     SIZE_T dwNumberOfBytesToMap);
BOOL UnmapViewOfFile(LPCVOID lpBaseAddress);

// Changes the protection of the pages holding [lpAddress, lpAddress +
// dwSize) in this process, as mprotect does, and reports the protection the
// first page had. Writable and executable forms map onto read, write and
// execute; the copy-on-write forms count as writable, since the pages are
// private to the process already. Fails with ERROR_NOACCESS for a null
// lpflOldProtect, ERROR_INVALID_PARAMETER for an unknown protection and
// ERROR_INVALID_ADDRESS when part of the range is not mapped.
BOOL VirtualProtect(LPVOID lpAddress, SIZE_T dwSize, DWORD flNewProtect, PDWORD lpflOldProtect);

// Makes code just written at [lpBaseAddress, lpBaseAddress + dwSize) visible
// to instruction fetches. Only the current process can be named.
BOOL FlushInstructionCache(HANDLE hProcess, LPCVOID lpBaseAddress, SIZE_T dwSize);
