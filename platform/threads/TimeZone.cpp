// The process's time zone as Windows describes one: a bias, and the yearly
// rules for entering and leaving daylight time, read off the C library's zone
// (TZ or the system zone) for the current year.
#include <time.h>

#include <cstring>

#include "platform/base/errors.h"
#include "platform/base/utf.h"
#include "platform/threads/TimeMath.h"
#include "platform/threads/timezoneapi.h"

using namespace qmv::platform;

namespace {

tm LocalAt(time_t when) {
  tm local;
  localtime_r(&when, &local);
  return local;
}

// The first second at or after `low` whose daylight flag differs from low's;
// the flag changes once within [low, high].
time_t FindTransition(time_t low, time_t high) {
  const int before = LocalAt(low).tm_isdst;
  while (high - low > 1) {
    time_t middle = low + (high - low) / 2;
    (LocalAt(middle).tm_isdst == before ? low : high) = middle;
  }
  return high;
}

// A transition instant as a "day in month" rule in the local time in force just
// before it.
SYSTEMTIME RuleFromTransition(time_t instant, long offsetBefore) {
  const std::int64_t localSeconds = instant + offsetBefore;
  std::int64_t days = localSeconds / 86400 - (localSeconds % 86400 < 0);
  std::int64_t secondOfDay = localSeconds - days * 86400;
  std::int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  SYSTEMTIME rule = {};
  rule.wMonth = static_cast<WORD>(month);
  rule.wDayOfWeek = static_cast<WORD>(WeekdayFromDays(days));
  rule.wDay = static_cast<WORD>(day + 7 > DaysInMonth(year, month) ? 5 : (day - 1) / 7 + 1);
  rule.wHour = static_cast<WORD>(secondOfDay / 3600);
  rule.wMinute = static_cast<WORD>(secondOfDay / 60 % 60);
  rule.wSecond = static_cast<WORD>(secondOfDay % 60);
  return rule;
}

void CopyName(WCHAR (&target)[32], const char* name) {
  std::wstring wide = Utf8ToWide(name ? name : "");
  std::size_t length = wide.size() < 31 ? wide.size() : 31;
  std::wmemcpy(target, wide.data(), length);
  target[length] = 0;
}

// The local date of a rule in a given year (day-in-month or absolute form), as
// seconds of local time since 1970.
std::int64_t RuleLocalSeconds(const SYSTEMTIME& rule, std::int64_t year) {
  unsigned day = rule.wDay;
  if (rule.wYear == 0) {
    const std::int64_t first = DaysFromCivil(year, rule.wMonth, 1);
    const unsigned firstWeekday = WeekdayFromDays(first);
    day = 1 + (rule.wDayOfWeek + 7 - firstWeekday) % 7 + (rule.wDay - 1) * 7;
    while (day > DaysInMonth(year, rule.wMonth)) day -= 7;
  }
  return DaysFromCivil(year, rule.wMonth, day) * 86400 + rule.wHour * 3600 + rule.wMinute * 60 + rule.wSecond;
}

// Whether a UTC moment (seconds since 1970) falls in the zone's daylight time.
bool IsDaylightAt(const TIME_ZONE_INFORMATION& zone, std::int64_t utcSeconds) {
  if (zone.DaylightDate.wMonth == 0 || zone.StandardDate.wMonth == 0) return false;
  std::int64_t year;
  unsigned month, day;
  CivilFromDays(utcSeconds / 86400 - (utcSeconds % 86400 < 0), &year, &month, &day);
  // DaylightDate is given in standard time, StandardDate in daylight time.
  const std::int64_t start = RuleLocalSeconds(zone.DaylightDate, year) + (zone.Bias + zone.StandardBias) * 60LL;
  const std::int64_t end = RuleLocalSeconds(zone.StandardDate, year) + (zone.Bias + zone.DaylightBias) * 60LL;
  if (start < end) return utcSeconds >= start && utcSeconds < end;
  return !(utcSeconds >= end && utcSeconds < start);  // southern hemisphere
}

bool ValidPair(const void* in, const void* out, const SYSTEMTIME* time) {
  if (!in || !out || !IsValidSystemTime(*time)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

std::int64_t UnixSecondsOf(const SYSTEMTIME& time) {
  return SystemTimeToTicks(time) / kTicksPerSecond - kSecondsFrom1601To1970;
}

SYSTEMTIME FromUnixSeconds(std::int64_t seconds, WORD milliseconds) {
  SYSTEMTIME time = TicksToSystemTime((seconds + kSecondsFrom1601To1970) * kTicksPerSecond);
  time.wMilliseconds = milliseconds;
  return time;
}

}  // namespace

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION zone) {
  if (!zone) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  std::memset(zone, 0, sizeof *zone);
  tzset();
  const time_t now = time(nullptr);
  const tm current = LocalAt(now);
  std::int64_t year;
  unsigned month, day;
  CivilFromDays(now / 86400, &year, &month, &day);
  const time_t yearStart = static_cast<time_t>(DaysFromCivil(year, 1, 1) * 86400);
  const time_t yearEnd = static_cast<time_t>(DaysFromCivil(year + 1, 1, 1) * 86400);

  // Walk the year a day at a time and pin down each change of the daylight flag.
  long standardOffset = current.tm_isdst > 0 ? 0 : current.tm_gmtoff;
  long daylightOffset = current.tm_isdst > 0 ? current.tm_gmtoff : 0;
  bool haveStandard = current.tm_isdst <= 0, haveDaylight = current.tm_isdst > 0;
  time_t toDaylight = 0, toStandard = 0;
  tm previous = LocalAt(yearStart);
  for (time_t t = yearStart + 86400; t <= yearEnd; t += 86400) {
    tm sample = LocalAt(t);
    if ((sample.tm_isdst > 0) != (previous.tm_isdst > 0)) {
      time_t instant = FindTransition(t - 86400, t);
      (sample.tm_isdst > 0 ? toDaylight : toStandard) = instant;
    }
    if (sample.tm_isdst > 0 && !haveDaylight) daylightOffset = sample.tm_gmtoff, haveDaylight = true;
    if (sample.tm_isdst <= 0 && !haveStandard) standardOffset = sample.tm_gmtoff, haveStandard = true;
    previous = sample;
  }
  zone->Bias = static_cast<LONG>(-standardOffset / 60);
  CopyName(zone->StandardName, tzname[0]);
  CopyName(zone->DaylightName, tzname[1]);
  if (!haveDaylight || toDaylight == 0 || toStandard == 0) return TIME_ZONE_ID_UNKNOWN;
  zone->DaylightBias = static_cast<LONG>(-(daylightOffset - standardOffset) / 60);
  zone->DaylightDate = RuleFromTransition(toDaylight, standardOffset);
  zone->StandardDate = RuleFromTransition(toStandard, daylightOffset);
  return current.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* universalTime,
                                     LPSYSTEMTIME localTime) {
  if (!ValidPair(universalTime, localTime, universalTime)) return FALSE;
  const std::int64_t utc = UnixSecondsOf(*universalTime);
  std::int64_t local;
  if (!zone) {
    tzset();
    local = utc + LocalAt(static_cast<time_t>(utc)).tm_gmtoff;
  } else {
    LONG bias = zone->Bias + (IsDaylightAt(*zone, utc) ? zone->DaylightBias : zone->StandardBias);
    local = utc - bias * 60LL;
  }
  *localTime = FromUnixSeconds(local, universalTime->wMilliseconds);
  return TRUE;
}

BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* localTime,
                                     LPSYSTEMTIME universalTime) {
  if (!ValidPair(localTime, universalTime, localTime)) return FALSE;
  const std::int64_t local = UnixSecondsOf(*localTime);
  std::int64_t utc;
  if (!zone) {
    tzset();
    tm fields = {};
    fields.tm_year = localTime->wYear - 1900;
    fields.tm_mon = localTime->wMonth - 1;
    fields.tm_mday = localTime->wDay;
    fields.tm_hour = localTime->wHour;
    fields.tm_min = localTime->wMinute;
    fields.tm_sec = localTime->wSecond;
    fields.tm_isdst = -1;
    utc = mktime(&fields);
  } else {
    // Assume standard time first; a result inside daylight time means the
    // local time was a daylight one.
    utc = local + (zone->Bias + zone->StandardBias) * 60LL;
    if (IsDaylightAt(*zone, utc)) utc = local + (zone->Bias + zone->DaylightBias) * 60LL;
  }
  *universalTime = FromUnixSeconds(utc, localTime->wMilliseconds);
  return TRUE;
}
