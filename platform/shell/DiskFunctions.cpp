// The two path functions that ask the file system.
#include "platform/fs/fileapi.h"
#include "platform/shell/shlwapi.h"

BOOL PathFileExistsW(LPCWSTR pszPath) {
  if (!pszPath || !*pszPath) return FALSE;
  return GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES ? TRUE : FALSE;
}

BOOL PathIsDirectoryW(LPCWSTR pszPath) {
  if (!pszPath || !*pszPath) return FALSE;
  DWORD attributes = GetFileAttributesW(pszPath);
  if (attributes == INVALID_FILE_ATTRIBUTES) return FALSE;
  // The result is the attribute bit itself, 16, and not TRUE, so callers must test for nonzero
  // rather than compare with TRUE.
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FILE_ATTRIBUTE_DIRECTORY : FALSE;
}
