// Conversions between FILETIME (100 ns since 1601-01-01 UTC), SYSTEMTIME and
// local time, and the time-zone description of the process.
#pragma once

#include "platform/base/types.h"

#define TIME_ZONE_ID_INVALID 0xFFFFFFFFu
#define TIME_ZONE_ID_UNKNOWN 0
#define TIME_ZONE_ID_STANDARD 1
#define TIME_ZONE_ID_DAYLIGHT 2

// StandardDate and DaylightDate use the "day in month" form when wYear is 0:
// wDay 1-5 is the occurrence of weekday wDayOfWeek in wMonth (5 = the last),
// at wHour:wMinute local time. wMonth 0 means the zone has no daylight time.
typedef struct _TIME_ZONE_INFORMATION {
  LONG Bias;  // minutes: UTC = local time + Bias
  WCHAR StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
} TIME_ZONE_INFORMATION, *PTIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION;

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION timeZoneInformation);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
// With a null zone the process's own zone applies, with the daylight rule in
// force at that moment.
BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* timeZoneInformation, const SYSTEMTIME* universalTime,
                                     LPSYSTEMTIME localTime);
BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* timeZoneInformation, const SYSTEMTIME* localTime,
                                     LPSYSTEMTIME universalTime);
// As documented, these two apply the offset in force now, not the one of the
// given date.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
// -1, 0 or 1.
LONG CompareFileTime(const FILETIME* fileTime1, const FILETIME* fileTime2);
