// kernel32 clocks: the tick count since boot and the wall-clock time, in UTC and
// in the process's local time zone (TZ is honoured, also when it changes).
#pragma once

#include "platform/base/types.h"

DWORD GetTickCount();
ULONGLONG GetTickCount64();
VOID GetSystemTime(LPSYSTEMTIME systemTime);
VOID GetLocalTime(LPSYSTEMTIME localTime);
VOID GetSystemTimeAsFileTime(LPFILETIME systemTimeAsFileTime);
VOID GetSystemTimePreciseAsFileTime(LPFILETIME systemTimeAsFileTime);
