// Privileges of the process token and the process's I/O priority.
//
// A privilege stands for a Linux capability: the token holds it when the
// calling thread has the capability in its permitted set, and it is enabled
// when the capability is in the effective set (capabilities belong to
// threads; the UI thread that starts the program is the one that asks).
// SeShutdownPrivilege is always held and enabled: shutting down is the
// session manager's decision, not a capability of the program.
#pragma once

#include "platform/base/types.h"

typedef struct _LUID {
  DWORD LowPart;
  LONG HighPart;
} LUID, *PLUID;

typedef struct _LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes;
} LUID_AND_ATTRIBUTES, *PLUID_AND_ATTRIBUTES;

typedef struct _TOKEN_PRIVILEGES {
  DWORD PrivilegeCount;
  LUID_AND_ATTRIBUTES Privileges[1];
} TOKEN_PRIVILEGES, *PTOKEN_PRIVILEGES;

#define TOKEN_QUERY 0x0008
#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define SE_PRIVILEGE_ENABLED_BY_DEFAULT 0x00000001L
#define SE_PRIVILEGE_ENABLED 0x00000002L
#define SE_PRIVILEGE_REMOVED 0x00000004L
#define ERROR_NO_SUCH_PRIVILEGE 1313L
#define ERROR_PRIVILEGE_NOT_HELD 1314L

#define SE_LOCK_MEMORY_NAME L"SeLockMemoryPrivilege"
#define SE_SYSTEMTIME_NAME L"SeSystemtimePrivilege"
#define SE_INC_BASE_PRIORITY_NAME L"SeIncreaseBasePriorityPrivilege"
#define SE_BACKUP_NAME L"SeBackupPrivilege"
#define SE_RESTORE_NAME L"SeRestorePrivilege"
#define SE_SHUTDOWN_NAME L"SeShutdownPrivilege"
#define SE_DEBUG_NAME L"SeDebugPrivilege"

// The token of the calling process (the current-process handle only).
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);
// The local identifier of a privilege name (case ignored); `systemName` must
// be null. ERROR_NO_SUCH_PRIVILEGE for a name this system does not know.
BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid);
// Enables or disables the listed privileges. TRUE also when some could not be
// enabled because the token does not hold them: the last error is then
// ERROR_NOT_ALL_ASSIGNED, else ERROR_SUCCESS.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, PTOKEN_PRIVILEGES newState, DWORD bufferLength,
                           PTOKEN_PRIVILEGES previousState, PDWORD returnLength);

// ntdll's process information setter; found through GetProcAddress on
// "ntdll.dll" as on Windows. Only ProcessIoPriority is known: a ULONG from
// 0 (very low) to 3 (high) becomes the Linux I/O class of every thread of
// the process (idle; best effort, lowest level; the default; real time,
// lowest level). The high class needs the privilege to raise priorities:
// without it STATUS_PRIVILEGE_NOT_HELD, and nothing changes.
typedef LONG NTSTATUS;
constexpr ULONG ProcessIoPriority = 33;
NTSTATUS NtSetInformationProcess(HANDLE process, ULONG informationClass, PVOID information, ULONG length);
