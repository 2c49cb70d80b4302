// The shell's lightweight path, URL and string functions (shlwapi), wide forms.
// They work on Windows path text: drive letters, UNC names, the \\?\ prefix,
// and output buffers of MAX_PATH characters where Windows documents one.
// On this platform '/' separates components as '\' does, so a POSIX absolute
// path such as /home/u/a.flac is a rooted path; a separator this layer inserts
// is always '\'. Only PathFileExistsW and PathIsDirectoryW look at the disk.
#pragma once

#include "platform/base/windows_base.h"
#include "platform/com/objidl.h"
#include "platform/registry/winreg.h"

#ifndef FILE_ATTRIBUTE_DIRECTORY
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#endif

// UrlUnescapeW / UrlEscapeW flags.
#define URL_UNESCAPE 0x10000000
#define URL_ESCAPE_UNSAFE 0x20000000
#define URL_DONT_ESCAPE_EXTRA_INFO 0x02000000
#define URL_DONT_UNESCAPE_EXTRA_INFO URL_DONT_ESCAPE_EXTRA_INFO
#define URL_ESCAPE_SPACES_ONLY 0x04000000
#define URL_ESCAPE_PERCENT 0x00001000
#define URL_ESCAPE_SEGMENT_ONLY 0x00002000
#define URL_UNESCAPE_INPLACE 0x00100000
#define URL_UNESCAPE_HIGH_ANSI_ONLY 0x00400000
#define URL_ESCAPE_AS_UTF8 0x00040000
#define URL_UNESCAPE_AS_UTF8 URL_ESCAPE_AS_UTF8
#define URL_UNESCAPE_URI_COMPONENT URL_UNESCAPE_AS_UTF8

// PathCompactPathExW has no flags; the parameter must be 0.

// ---- Taking paths apart -------------------------------------------------

// The '.' that starts the extension of the last component, or the terminating
// null when there is none. A space or separator after the last '.' means no
// extension. Null in, null out.
LPWSTR PathFindExtensionW(LPCWSTR pszPath);
// The last component (a trailing separator stays with it: "C:\a\b\" gives "b\").
LPWSTR PathFindFileNameW(LPCWSTR pszPath);
// Leaves only the last component in place.
void PathStripPathW(LPWSTR pszPath);
// Removes the last component and its separator, never the root. TRUE when
// something was removed.
BOOL PathRemoveFileSpecW(LPWSTR pszPath);
// Leaves only the root ("C:\", "\", "\\server\share"). TRUE when a root is left.
BOOL PathStripToRootW(LPWSTR pszPath);
// Removes one trailing separator unless the path is a root. Returns the address
// of the null that replaced it, or of the last character when none was removed.
LPWSTR PathRemoveBackslashW(LPWSTR pszPath);
void PathRemoveExtensionW(LPWSTR pszPath);
// The first character after the root ("C:\a" gives "a"), or NULL without a root.
LPWSTR PathSkipRootW(LPCWSTR pszPath);

// ---- Tests on the text --------------------------------------------------
BOOL PathIsRelativeW(LPCWSTR pszPath);
BOOL PathIsRootW(LPCWSTR pszPath);
BOOL PathIsUNCW(LPCWSTR pszPath);
// TRUE for "scheme:rest" with a scheme of two or more characters.
BOOL PathIsURLW(LPCWSTR pszPath);
// Windows wildcard match, ignoring case; pszSpec may list patterns separated
// by ';'. "*.*" matches names without a dot too.
BOOL PathMatchSpecW(LPCWSTR pszFile, LPCWSTR pszSpec);
// TRUE when pszPrefix names the path itself or a folder above it, whole
// components only ("C:\a" is a prefix of "C:\a\b", not of "C:\ab").
BOOL PathIsPrefixW(LPCWSTR pszPrefix, LPCWSTR pszPath);
// An all-upper-case path is lower-cased; TRUE when it was changed.
BOOL PathMakePrettyW(LPWSTR pszPath);

// ---- Building paths in MAX_PATH buffers ---------------------------------
// Each fails (NULL or FALSE) when the result would not fit in MAX_PATH
// characters including the terminator.
LPWSTR PathAddBackslashW(LPWSTR pszPath);
BOOL PathAddExtensionW(LPWSTR pszPath, LPCWSTR pszExt);
BOOL PathRenameExtensionW(LPWSTR pszPath, LPCWSTR pszExt);
// On failure the destination is set to the empty text.
LPWSTR PathCombineW(LPWSTR pszDest, LPCWSTR pszDir, LPCWSTR pszFile);
BOOL PathAppendW(LPWSTR pszPath, LPCWSTR pszMore);
BOOL PathCanonicalizeW(LPWSTR pszBuf, LPCWSTR pszPath);
BOOL PathRelativePathToW(LPWSTR pszPath, LPCWSTR pszFrom, DWORD dwAttrFrom, LPCWSTR pszTo, DWORD dwAttrTo);
BOOL PathQuoteSpacesW(LPWSTR lpsz);
BOOL PathUnquoteSpacesW(LPWSTR lpsz);
// Fits the path into cchMax characters (terminator included) by replacing
// leading components with "..."; the file name is kept as long as it fits.
BOOL PathCompactPathExW(LPWSTR pszOut, LPCWSTR pszSrc, UINT cchMax, DWORD dwFlags);
// The same by width: the path is changed in place to fit dx pixels in the
// font selected into hDC (the screen's when null).
BOOL PathCompactPathW(HDC hDC, LPWSTR pszPath, UINT dx);

// ---- On the disk ----------------------------------------------------------
BOOL PathFileExistsW(LPCWSTR pszPath);
// FILE_ATTRIBUTE_DIRECTORY when the path names a folder, else FALSE.
BOOL PathIsDirectoryW(LPCWSTR pszPath);

// ---- URLs -------------------------------------------------------------------
// Turns %XX escapes into characters. With URL_UNESCAPE_INPLACE the result
// replaces pszUrl and the other two arguments are ignored; otherwise, when
// *pcchUnescaped is too small, E_POINTER and *pcchUnescaped receives the size
// needed, terminator included; on success it receives the length written.
// With URL_UNESCAPE_AS_UTF8 escaped bytes are decoded as UTF-8; otherwise each
// escaped byte becomes the character of that value.
HRESULT UrlUnescapeW(LPWSTR pszUrl, LPWSTR pszUnescaped, DWORD* pcchUnescaped, DWORD dwFlags);

// ---- Strings -----------------------------------------------------------------
// Compares as Explorer sorts names: runs of digits by their value, the rest
// ignoring case. Returns -1, 0 or 1.
int StrCmpLogicalW(LPCWSTR psz1, LPCWSTR psz2);
// "123 bytes", "1.20 KB", "12.5 MB", "123 GB": three significant digits.
LPWSTR StrFormatByteSizeW(LONGLONG qdw, LPWSTR pszBuf, UINT cchBuf);

// ---- Streams -------------------------------------------------------------------
// A read/write stream on a copy of the cbInit bytes at pInit (empty when pInit
// is null), positioned at 0; null when memory runs out. Clones share the bytes
// with their own positions, and the stream may be used from any thread.
// Commit does nothing; LockRegion, UnlockRegion and Revert are not implemented
// (STG_E_INVALIDFUNCTION).
IStream* SHCreateMemStream(const BYTE* pInit, UINT cbInit);

#define PathFindExtension PathFindExtensionW
#define PathFindFileName PathFindFileNameW
#define PathStripPath PathStripPathW
#define PathRemoveFileSpec PathRemoveFileSpecW
#define PathStripToRoot PathStripToRootW
#define PathRemoveBackslash PathRemoveBackslashW
#define PathRemoveExtension PathRemoveExtensionW
#define PathIsRelative PathIsRelativeW
#define PathIsRoot PathIsRootW
#define PathIsUNC PathIsUNCW
#define PathIsURL PathIsURLW
// Copies the values and the whole tree of subkeys of `srcKey`\`subKey` (of
// `srcKey` itself for a null or empty name) into `destKey`, replacing values
// of the same names; ERROR_SUCCESS, or the first registry error met.
LSTATUS SHCopyKeyW(HKEY srcKey, LPCWSTR subKey, HKEY destKey, DWORD reserved);

#define SHCopyKey SHCopyKeyW
#define PathMatchSpec PathMatchSpecW
#define PathAddBackslash PathAddBackslashW
#define PathAddExtension PathAddExtensionW
#define PathRenameExtension PathRenameExtensionW
#define PathCombine PathCombineW
#define PathAppend PathAppendW
#define PathCanonicalize PathCanonicalizeW
#define PathRelativePathTo PathRelativePathToW
#define PathQuoteSpaces PathQuoteSpacesW
#define PathUnquoteSpaces PathUnquoteSpacesW
#define PathCompactPathEx PathCompactPathExW
#define PathCompactPath PathCompactPathW
#define PathSkipRoot PathSkipRootW
#define PathIsPrefix PathIsPrefixW
#define PathMakePretty PathMakePrettyW
#define PathFileExists PathFileExistsW
#define PathIsDirectory PathIsDirectoryW
#define UrlUnescape UrlUnescapeW
#define StrCmpLogical StrCmpLogicalW
#define StrFormatByteSize StrFormatByteSizeW
