// The process's own environment as Windows shows it: its command line, its
// environment variables (with the Windows names callers expect mapped to their
// Linux counterparts), its id, the computer and user names, and its end.
//
// Environment variable names are case-insensitive on Windows while the POSIX
// environment is case-sensitive: a name is matched exactly first, then without
// regard to case. These names read as Windows paths (Z:\...) of their Linux
// counterparts while they are not set:
//   APPDATA       $XDG_CONFIG_HOME, else ~/.config
//   LOCALAPPDATA  $XDG_DATA_HOME, else ~/.local/share
//   TEMP, TMP     $TMPDIR, else /tmp
//   USERPROFILE   $HOME
//   ProgramFiles  /opt
//   SystemRoot, windir  /usr/share (so %windir%\Fonts is the system's fonts)
// and ComputerName and USERNAME give the computer and user names.
#pragma once

#include "platform/base/errors.h"
#include "platform/base/types.h"
#include "platform/process/globalmem.h"

using LPWCH = WCHAR*;
using errno_t = int;

#define MAX_COMPUTERNAME_LENGTH 15
#define UNLEN 256

// The command line of this process, rebuilt from its arguments and quoted so
// that CommandLineToArgvW gives the same arguments back. Valid for the life of
// the process.
LPWSTR GetCommandLineW();
// Splits a command line by Windows' rules; the array (argc pointers and a null)
// and its strings are one block freed with LocalFree.
LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);

DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);
DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
LPWCH GetEnvironmentStringsW();
BOOL FreeEnvironmentStringsW(LPWCH penv);

wchar_t* _wgetenv(const wchar_t* varname);
int _wputenv(const wchar_t* envstring);
errno_t _wputenv_s(const wchar_t* varname, const wchar_t* value_string);

DWORD GetCurrentProcessId();
BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);
BOOL GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer);
// Ends the process at once with the exit code (of which POSIX keeps the low
// eight bits), after flushing C stdio buffers.
[[noreturn]] void ExitProcess(UINT uExitCode);
