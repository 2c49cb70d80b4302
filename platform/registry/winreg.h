// The registry API: predefined roots, value types, access rights and the Reg*W
// functions, with Windows' names, values and documented behaviour.
//
// Strings are WCHAR, which is 4 bytes on this platform: every byte count of
// string data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) counts 4-byte WCHARs, so
// "abc" with its terminator is 16 bytes here, not 8. Data is stored exactly as
// the caller passes it; RegQueryValueExW returns those bytes unchanged and
// RegGetValueW adds any missing terminator.
//
// The registry lives on disk below the folder named by QMV_REGISTRY_DIR
// (default $XDG_CONFIG_HOME/qmv-suite/registry, or ~/.config/qmv-suite/registry)
// and is shared by every process that uses the same folder.
#pragma once

#include "platform/base/errors.h"
#include "platform/base/types.h"

using LSTATUS = LONG;

#define QMV_PREDEFINED_HKEY(v) (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(v))))
#define HKEY_CLASSES_ROOT QMV_PREDEFINED_HKEY(0x80000000)
#define HKEY_CURRENT_USER QMV_PREDEFINED_HKEY(0x80000001)
#define HKEY_LOCAL_MACHINE QMV_PREDEFINED_HKEY(0x80000002)
#define HKEY_USERS QMV_PREDEFINED_HKEY(0x80000003)
#define HKEY_PERFORMANCE_DATA QMV_PREDEFINED_HKEY(0x80000004)
#define HKEY_CURRENT_CONFIG QMV_PREDEFINED_HKEY(0x80000005)
#define HKEY_DYN_DATA QMV_PREDEFINED_HKEY(0x80000006)
#define HKEY_CURRENT_USER_LOCAL_SETTINGS QMV_PREDEFINED_HKEY(0x80000007)
#define HKEY_PERFORMANCE_TEXT QMV_PREDEFINED_HKEY(0x80000050)
#define HKEY_PERFORMANCE_NLSTEXT QMV_PREDEFINED_HKEY(0x80000060)

// Value types.
#define REG_NONE 0ul
#define REG_SZ 1ul
#define REG_EXPAND_SZ 2ul
#define REG_BINARY 3ul
#define REG_DWORD 4ul
#define REG_DWORD_LITTLE_ENDIAN 4ul
#define REG_DWORD_BIG_ENDIAN 5ul
#define REG_LINK 6ul
#define REG_MULTI_SZ 7ul
#define REG_RESOURCE_LIST 8ul
#define REG_FULL_RESOURCE_DESCRIPTOR 9ul
#define REG_RESOURCE_REQUIREMENTS_LIST 10ul
#define REG_QWORD 11ul
#define REG_QWORD_LITTLE_ENDIAN 11ul

#include "platform/base/accessrights.h"

#define KEY_QUERY_VALUE 0x0001ul
#define KEY_SET_VALUE 0x0002ul
#define KEY_CREATE_SUB_KEY 0x0004ul
#define KEY_ENUMERATE_SUB_KEYS 0x0008ul
#define KEY_NOTIFY 0x0010ul
#define KEY_CREATE_LINK 0x0020ul
#define KEY_WOW64_64KEY 0x0100ul
#define KEY_WOW64_32KEY 0x0200ul
#define KEY_WOW64_RES 0x0300ul
#define KEY_READ ((STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE)
#define KEY_WRITE ((STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE)
#define KEY_EXECUTE (KEY_READ & ~SYNCHRONIZE)
#define KEY_ALL_ACCESS                                                                                    \
  ((STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | \
    KEY_NOTIFY | KEY_CREATE_LINK) &                                                                       \
   ~SYNCHRONIZE)

// RegCreateKeyExW options and dispositions.
#define REG_OPTION_RESERVED 0x00000000ul
#define REG_OPTION_NON_VOLATILE 0x00000000ul
#define REG_OPTION_VOLATILE 0x00000001ul
#define REG_OPTION_CREATE_LINK 0x00000002ul
#define REG_OPTION_BACKUP_RESTORE 0x00000004ul
#define REG_OPTION_OPEN_LINK 0x00000008ul
#define REG_CREATED_NEW_KEY 0x00000001ul
#define REG_OPENED_EXISTING_KEY 0x00000002ul

// RegGetValueW flags.
#define RRF_RT_REG_NONE 0x00000001ul
#define RRF_RT_REG_SZ 0x00000002ul
#define RRF_RT_REG_EXPAND_SZ 0x00000004ul
#define RRF_RT_REG_BINARY 0x00000008ul
#define RRF_RT_REG_DWORD 0x00000010ul
#define RRF_RT_REG_MULTI_SZ 0x00000020ul
#define RRF_RT_REG_QWORD 0x00000040ul
#define RRF_RT_DWORD (RRF_RT_REG_BINARY | RRF_RT_REG_DWORD)
#define RRF_RT_QWORD (RRF_RT_REG_BINARY | RRF_RT_REG_QWORD)
#define RRF_RT_ANY 0x0000FFFFul
#define RRF_SUBKEY_WOW6464KEY 0x00010000ul
#define RRF_SUBKEY_WOW6432KEY 0x00020000ul
#define RRF_WOW64_MASK 0x00030000ul
#define RRF_NOEXPAND 0x10000000ul
#define RRF_ZEROONFAILURE 0x20000000ul

// Longest key name and value name, in characters.
#define QMV_REG_MAX_KEY_NAME 255
#define QMV_REG_MAX_VALUE_NAME 16383

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition);
LSTATUS RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LSTATUS RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
LSTATUS RegCloseKey(HKEY hKey);
LSTATUS RegFlushKey(HKEY hKey);

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);
LSTATUS RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                     LPDWORD pcbData);
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData);
LSTATUS RegSetKeyValueW(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpValueName, DWORD dwType, LPCVOID lpData,
                        DWORD cbData);
LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
LSTATUS RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved);
LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
LSTATUS RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName);
LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         PFILETIME lpftLastWriteTime);
