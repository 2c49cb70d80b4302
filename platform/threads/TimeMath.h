// Calendar arithmetic shared by the clock and time-zone code.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace qmv::platform {

constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kTicksPerDay = 86400 * kTicksPerSecond;
constexpr std::int64_t kDaysFrom1601To1970 = 134774;
constexpr std::int64_t kSecondsFrom1601To1970 = kDaysFrom1601To1970 * 86400;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
void CivilFromDays(std::int64_t days, std::int64_t* year, unsigned* month, unsigned* day);
unsigned DaysInMonth(std::int64_t year, unsigned month);
// 0 = Sunday, of a day counted from 1970-01-01.
unsigned WeekdayFromDays(std::int64_t days);

bool IsValidSystemTime(const SYSTEMTIME& time);
// FILETIME ticks (100 ns since 1601) of a SYSTEMTIME, and back.
std::int64_t SystemTimeToTicks(const SYSTEMTIME& time);
SYSTEMTIME TicksToSystemTime(std::int64_t ticks);
std::int64_t FileTimeToTicks(const FILETIME& time);
FILETIME TicksToFileTime(std::int64_t ticks);
std::int64_t NowTicks();
// The offset of local time from UTC now, after re-reading TZ.
long CurrentUtcOffsetSeconds();

}  // namespace qmv::platform
