// kernel32's private profile (INI file) functions.
//
// A file that starts with the byte-order mark FF FE is read and written as
// UTF-16 little-endian; any other file as UTF-8 (the ANSI code page), a file
// that is not valid UTF-8 as Windows-1252. A new file is written in UTF-8.
// A name without a folder is a file in the Windows folder, as on Windows.
// Every write replaces the file through a temporary file and a rename, so a
// reader never sees half a file.
#pragma once

#include "platform/base/errors.h"
#include "platform/base/types.h"

// Writes `lpString` under `lpKeyName` in section `lpAppName` (created at the
// end when missing; a new key goes to the end of its section). A null key
// removes the section, a null string the key.
BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName);
// The value (blanks around it and one pair of enclosing quotes removed), else
// `lpDefault` without its trailing blanks. A null section lists the section
// names, a null key the keys of the section, each name ending in a null
// character and the list in two. Returns the characters copied without the
// final null: nSize - 1 when a value was cut, nSize - 2 when a list was.
DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize, LPCWSTR lpFileName);
// The value as a decimal number (leading blanks and a minus sign allowed,
// reading stops at the first other character), else `nDefault`.
UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName);

#define WritePrivateProfileString WritePrivateProfileStringW
#define GetPrivateProfileString GetPrivateProfileStringW
#define GetPrivateProfileInt GetPrivateProfileIntW
