// Clocks and calendar conversions. FILETIME counts 100 ns intervals since
// 1601-01-01 UTC; the Unix epoch is 11644473600 seconds later.
#include <time.h>

#include <cstring>
#include <mutex>

#include "platform/base/errors.h"
#include "platform/base/utf.h"
#include "platform/threads/SimulatedCounter.h"
#include "platform/threads/profileapi.h"
#include "platform/threads/sysinfoapi.h"
#include "platform/threads/timeapi.h"
#include "platform/threads/timezoneapi.h"
#include "platform/threads/TimeMath.h"

namespace qmv::platform {

// Counts days from 1970-01-01 in the proleptic Gregorian calendar. January and February are
// counted with the previous year, so the leap day falls at the year's end and needs no special
// case. For 1970-01-01 the year becomes 1969, era 4, year of era 369, day of year 306 and day of
// era 135080; 4 * 146097 + 135080 - 719468 = 0.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  // Division truncates toward zero, so negative years are moved down by 399 first to get the floor
  // and keep yearOfEra within 0 to 399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The inverse of DaysFromCivil, using the same March-based year and 400-year eras of 146097 days.
void CivilFromDays(std::int64_t days, std::int64_t* year, unsigned* month, unsigned* day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 gives the year. Day of era
  // 135080 gives (135080 - 92 + 3 - 0) / 365 = 369.
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Month index with March as 0 and February as 11. Day of year 306 gives 10, which becomes
  // January, and the year then goes up by one.
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (*month <= 2);
}

// The month must be 1 to 12, as it indexes the table unchecked. Century years are leap only when
// divisible by 400: February has 28 days in 1900 and 29 in 2000.
unsigned DaysInMonth(std::int64_t year, unsigned month) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

unsigned WeekdayFromDays(std::int64_t days) {
  // 1970-01-01 was a Thursday (4).
  return static_cast<unsigned>((days % 7 + 11) % 7);
}

// The month range is tested before DaysInMonth uses it, and && stops there if it fails. wDayOfWeek
// is not looked at.
bool IsValidSystemTime(const SYSTEMTIME& time) {
  return time.wYear >= 1601 && time.wYear <= 30827 && time.wMonth >= 1 && time.wMonth <= 12 && time.wDay >= 1 &&
         time.wDay <= DaysInMonth(time.wYear, time.wMonth) && time.wHour < 24 && time.wMinute < 60 &&
         time.wSecond < 60 && time.wMilliseconds < 1000;
}

// Expects fields that have passed IsValidSystemTime; it does no checking itself. One millisecond
// is 10000 ticks.
std::int64_t SystemTimeToTicks(const SYSTEMTIME& time) {
  const std::int64_t days = DaysFromCivil(time.wYear, time.wMonth, time.wDay) + kDaysFrom1601To1970;
  const std::int64_t seconds = days * 86400 + time.wHour * 3600 + time.wMinute * 60 + time.wSecond;
  return seconds * kTicksPerSecond + static_cast<std::int64_t>(time.wMilliseconds) * 10000;
}

// Ticks must not be negative, since / and % truncate toward zero and would give a negative time of
// day. Anything finer than a millisecond is dropped, so a round trip through SYSTEMTIME can lose
// up to 9999 ticks.
SYSTEMTIME TicksToSystemTime(std::int64_t ticks) {
  const std::int64_t days = ticks / kTicksPerDay;
  const std::int64_t rest = ticks % kTicksPerDay;
  std::int64_t year;
  unsigned month, day;
  const std::int64_t unixDays = days - kDaysFrom1601To1970;
  CivilFromDays(unixDays, &year, &month, &day);
  SYSTEMTIME time;
  time.wYear = static_cast<WORD>(year);
  time.wMonth = static_cast<WORD>(month);
  time.wDay = static_cast<WORD>(day);
  time.wDayOfWeek = static_cast<WORD>(WeekdayFromDays(unixDays));
  time.wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
  // Whole minutes since midnight, reduced to the hour: 13:45 is minute 825, and 825 % 60 = 45.
  time.wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond) % 60);
  time.wSecond = static_cast<WORD>(rest / kTicksPerSecond % 60);
  time.wMilliseconds = static_cast<WORD>(rest / 10000 % 1000);
  return time;
}

std::int64_t FileTimeToTicks(const FILETIME& time) {
  // The high half is widened before the shift, which would otherwise exceed its 32 bits. A set top
  // bit makes the result negative, which callers have to rule out.
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

FILETIME TicksToFileTime(std::int64_t ticks) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks));
  time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  return time;
}

// Reads the wall clock, so it can jump when the system time is set; intervals belong to the
// monotonic counters.
std::int64_t NowTicks() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (now.tv_sec + kSecondsFrom1601To1970) * kTicksPerSecond + now.tv_nsec / 100;
}

// Seconds east of UTC at this moment, daylight saving included: 3600 for UTC+1 in winter.
long CurrentUtcOffsetSeconds() {
  tzset();
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  return local.tm_gmtoff;
}

}  // namespace qmv::platform

using namespace qmv::platform;

namespace {

std::uint64_t MonotonicNanoseconds(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace

// Keeps the low 32 bits, so it wraps to 0 after about 49.7 days; unsigned subtraction of two
// readings still gives the right interval across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

ULONGLONG GetTickCount64() {
  // Windows counts from boot, including time spent suspended.
  return MonotonicNanoseconds(CLOCK_BOOTTIME) / 1000000ull;
}

VOID GetSystemTimeAsFileTime(LPFILETIME systemTimeAsFileTime) { *systemTimeAsFileTime = TicksToFileTime(NowTicks()); }

VOID GetSystemTimePreciseAsFileTime(LPFILETIME systemTimeAsFileTime) {
  *systemTimeAsFileTime = TicksToFileTime(NowTicks());
}

VOID GetSystemTime(LPSYSTEMTIME systemTime) { *systemTime = TicksToSystemTime(NowTicks()); }

VOID GetLocalTime(LPSYSTEMTIME localTime) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm local;
  {
    // The C library locks its time zone state itself, with a lock the thread
    // sanitizer cannot see; one lock of ours makes the calls visibly ordered.
    static std::mutex zoneLock;
    std::lock_guard guard(zoneLock);
    tzset();  // localtime_r alone does not notice a changed TZ
    localtime_r(&now.tv_sec, &local);
  }
  // Shifting the seconds by the offset lets the UTC conversion produce local fields. Offset and
  // fraction come from the same clock reading, so they cannot disagree.
  const std::int64_t seconds = now.tv_sec + local.tm_gmtoff + kSecondsFrom1601To1970;
  *localTime = TicksToSystemTime(seconds * kTicksPerSecond + now.tv_nsec / 100);
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* performanceCount) {
  std::int64_t simulated = 0;
  // A simulated value, when there is one, replaces the real clock entirely.
  if (ReadSimulatedPerformanceCounter(&simulated)) {
    performanceCount->QuadPart = simulated;
    return TRUE;
  }
  // Nanoseconds divided by 100, to match the rate QueryPerformanceFrequency reports: 1.5 seconds
  // is 15000000 counts.
  performanceCount->QuadPart = static_cast<LONGLONG>(MonotonicNanoseconds(CLOCK_MONOTONIC) / 100);
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  frequency->QuadPart = kTicksPerSecond;
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  // A high half above 0x7FFFFFFF would turn into negative ticks, which TicksToSystemTime cannot
  // split.
  if (!fileTime || !systemTime || fileTime->dwHighDateTime > 0x7FFFFFFFu) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *systemTime = TicksToSystemTime(FileTimeToTicks(*fileTime));
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
  if (!systemTime || !fileTime || !IsValidSystemTime(*systemTime)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *fileTime = TicksToFileTime(SystemTimeToTicks(*systemTime));
  return TRUE;
}

namespace {

// Shared by both local-time conversions; the shift is in ticks and may be negative.
BOOL ShiftFileTime(const FILETIME* from, LPFILETIME to, std::int64_t shift) {
  if (!from || !to) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::int64_t ticks = FileTimeToTicks(*from);
  // Refuses a result before 1601: with a shift of minus one hour, or -36000000000 ticks, any time
  // under 36000000000 fails.
  if ((shift < 0 && ticks < -shift) || ticks < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *to = TicksToFileTime(ticks + shift);
  return TRUE;
}

}  // namespace

// Applies the offset in force now, not the one for the date given, so a July time converted in
// winter gets the winter offset. LocalFileTimeToFileTime undoes it as long as the offset has not
// changed in between.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  return ShiftFileTime(fileTime, localFileTime, CurrentUtcOffsetSeconds() * kTicksPerSecond);
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
  return ShiftFileTime(localFileTime, fileTime, -CurrentUtcOffsetSeconds() * kTicksPerSecond);
}

LONG CompareFileTime(const FILETIME* fileTime1, const FILETIME* fileTime2) {
  // Compared as unsigned, so values with the top bit set sort last instead of coming out negative.
  const auto a = static_cast<std::uint64_t>(FileTimeToTicks(*fileTime1));
  const auto b = static_cast<std::uint64_t>(FileTimeToTicks(*fileTime2));
  return a < b ? -1 : (a > b ? 1 : 0);
}

DWORD timeGetTime() { return GetTickCount(); }

// Accepts any non-zero period but changes no timer setting and keeps no count for timeEndPeriod to
// balance.
MMRESULT timeBeginPeriod(UINT period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }

MMRESULT timeEndPeriod(UINT period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }

MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size) {
  // The size check keeps the writes below inside a caller's smaller structure.
  if (!caps || size < sizeof(TIMECAPS)) return MMSYSERR_INVALPARAM;
  caps->wPeriodMin = 1;
  caps->wPeriodMax = 1000000;
  return MMSYSERR_NOERROR;
}
