// Helpers shared by the file functions of this folder; not part of its API.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <string>

#include "platform/base/types.h"

namespace qmv::platform::fs_detail {

// The Win32 error for an errno value from a call on `posixPath` (ENOENT becomes
// ERROR_PATH_NOT_FOUND when the parent folder is missing too).
DWORD ErrorFromErrno(int error, const std::string& posixPath = {});
void SetLastErrorFromErrno(int error, const std::string& posixPath = {});

FILETIME FileTimeFromTimespec(const struct timespec& ts);

// No write permission for anyone: what FILE_ATTRIBUTE_READONLY stands for.
inline bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Attributes of a file system object as Windows reports them.
DWORD AttributesFromStat(const struct stat& st, const std::string& name);
// FILE_ATTRIBUTE_REPARSE_POINT when the name itself is a symbolic link, which is
// how Windows marks links (callers walking folders rely on it to avoid loops).
DWORD LinkAttribute(const std::string& path);

struct FileTimes {
  FILETIME creation;
  FILETIME access;
  FILETIME write;
};
FileTimes TimesOf(int dirFd, const char* path, int flags, const struct stat& st);

// Maps generic rights to specific ones.
DWORD MapGenericAccess(DWORD access);
bool HasReadData(DWORD access);
bool HasWriteData(DWORD access);

// Maps a non-null path argument to POSIX, setting the last error on failure.
bool PathArgument(LPCWSTR path, std::string& out);

// Copies `text` plus its terminator into a caller's buffer the way the
// GetXxxPathW functions do: the length without the terminator when it fits,
// otherwise the size needed including it (and the buffer untouched).
DWORD CopyToBuffer(const std::wstring& text, LPWSTR buffer, DWORD size);

}  // namespace qmv::platform::fs_detail
