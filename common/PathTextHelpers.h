// Path and text helpers shared by the whole player: long-path prefixes,
// program-relative paths, wildcard detection, list membership, hexadecimal and
// GUID text, UTF-8 conversion.
#pragma once

#include <vector>

#include "platform/base/windows_base.h"
#include "platform/fs/afxfile.h"
#include "platform/text/atlstr.h"

// Makes a local path usable beyond 260 characters: 8.3 short names are made
// long and a long rooted path gets the \\?\ (or \\?\UNC\) prefix. Text with
// "://" is left alone unless the caller says it is local.
void PrepareLongPath(CString& path, bool isLocal = false);

// True for '*' anywhere or '?' anywhere but in a leading \\?\ prefix.
bool ContainsWildcards(const CString& path);

// A full path for a path given relative to the program: relative paths are
// taken from the program's folder, "\x" from the root of the program's drive;
// the result is canonicalised. Null gives the empty text.
CString ResolveProgramRelativePath(LPCWSTR path);

// A copy ending with a backslash (an empty text stays empty).
CString WithTrailingBackslash(const CString& path);

// The framework's file status (times, size, attributes, full name); false when
// the file is not there or the query raised an exception, which is freed here.
bool GetFileStatusSafe(LPCWSTR path, CFileStatus& status);

// True when any element equals the text, ignoring case.
template <class List>
bool StringListContainsNoCase(const List& list, const CString& text) {
  for (const auto& item : list) {
    if (text.CompareNoCase(item) == 0) return true;
  }
  return false;
}

// Bytes of a hexadecimal text ("0a1B" gives 0x0A 0x1B). The array is sized to
// half the trimmed length; reading stops at the first character that is not
// hexadecimal and bytes not reached stay 0.
void HexTextToBytes(const CString& text, std::vector<BYTE>& bytes);

// The GUID of a braced GUID text, GUID_NULL when the text is not one.
GUID GuidFromString(const CString& text);

// UTF-8 <-> wide text. Invalid sequences become U+FFFD.
CStringW ConvertFromUtf8(const char* utf8);
CStringA ConvertToUtf8(LPCWSTR text);

// The form the options dialog's search compares: lower case by the rules of
// the language (the user's locale when the language is unknown), compatibility
// decomposition (KD), combining marks removed; so "Café" and "cafe" match.
CString FoldTextForSearch(const CString& text, LANGID primaryLanguage);
