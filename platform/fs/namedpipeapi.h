// Anonymous pipes: CreatePipe and PeekNamedPipe. The ends are file handles
// (ReadFile, WriteFile, CloseHandle); a read end reports what waits in it
// without taking it.
#pragma once

#include "platform/base/errors.h"
#include "platform/base/types.h"

// nSize is a hint; the system's pipe buffer is used.
BOOL CreatePipe(PHANDLE hReadPipe, PHANDLE hWritePipe, LPSECURITY_ATTRIBUTES lpPipeAttributes, DWORD nSize);
// Copies up to nBufferSize waiting bytes without taking them, and tells how
// many wait; ERROR_BROKEN_PIPE once the write end is closed and nothing waits.
BOOL PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                   LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage);
