/*
 * Converts between counts of seconds since 1970 and calendar fields, and turns fields and spans
 * into text. Local calendar fields enter through MakeLocal. Reads leave through LocalTm or GmtTm,
 * which refuse a count below 0 or above kMaxTime, so a CTime may hold a value that it cannot break
 * down. FormatTm then writes the text from a tm. Failures come back as -1, null, false or an empty
 * string. The local zone is the C library's.
 */
#include "platform/atl/atltime.h"

#include <time.h>

#include <cstdio>
#include <string>

namespace {

// Inclusive, and shared by both directions of conversion and by the FILETIME check: 32535216000,
// the first second of 3001, is refused.
constexpr __time64_t kMaxTime = 32535215999;  // 3000-12-31 23:59:59 UTC, the runtime's limit

// 100-ns ticks from 1601 to 1970.
constexpr std::int64_t kEpochDifference = 116444736000000000LL;

// Indexed by tm_wday, so Sunday must stay first. %a copies exactly three characters, so no name
// may be shorter than that.
const wchar_t* const kDayNames[] = {L"Sunday",   L"Monday", L"Tuesday", L"Wednesday",
                                    L"Thursday", L"Friday", L"Saturday"};
// Indexed by tm_mon, where January is 0. %b also copies three characters, which "May" just fills.
const wchar_t* const kMonthNames[] = {L"January", L"February", L"March",     L"April",   L"May",      L"June",
                                      L"July",    L"August",   L"September", L"October", L"November", L"December"};

// The width is a minimum: 7 at width 2 gives "07", or "7" with noPad, and a longer number is
// written whole.
void AppendNumber(std::wstring& out, long value, int width, bool noPad) {
  wchar_t buffer[32];
  if (noPad) {
    std::swprintf(buffer, 32, L"%ld", value);
  } else {
    std::swprintf(buffer, 32, L"%0*ld", width, value);
  }
  out += buffer;
}

int WeekOfYear(const tm& t, int firstDay) {
  // Weeks start on Sunday (firstDay 0) or Monday (1); days before the first
  // such day are week 0.
  int wday = (t.tm_wday - firstDay + 7) % 7;
  // In a year that starts on a Wednesday, with Sunday weeks, Saturday January 4th gives (3 + 7 -
  // 6) / 7 = 0 and Sunday the 5th gives (4 + 7 - 0) / 7 = 1.
  return (t.tm_yday + 7 - wday) / 7;
}

// Month first with a two-digit year: 2024-03-14 gives "03/14/24".
void AppendShortDate(std::wstring& out, const tm& t, bool noPad) {
  AppendNumber(out, t.tm_mon + 1, 2, noPad);
  out += L'/';
  AppendNumber(out, t.tm_mday, 2, noPad);
  out += L'/';
  AppendNumber(out, (t.tm_year + 1900) % 100, 2, noPad);
}

void AppendTime(std::wstring& out, const tm& t, bool noPad) {
  AppendNumber(out, t.tm_hour, 2, noPad);
  out += L':';
  AppendNumber(out, t.tm_min, 2, noPad);
  out += L':';
  AppendNumber(out, t.tm_sec, 2, noPad);
}

// Gives "Thursday, March 14, 2024". The name tables are indexed unchecked, so the tm must have
// passed InRange.
void AppendLongDate(std::wstring& out, const tm& t) {
  out += kDayNames[t.tm_wday];
  out += L", ";
  out += kMonthNames[t.tm_mon];
  out += L' ';
  AppendNumber(out, t.tm_mday, 2, true);
  out += L", ";
  AppendNumber(out, t.tm_year + 1900, 4, true);
}

// Guards the name table lookups and keeps the year within 0 to 9999. A second of 60 is let through
// for leap seconds. The day is not checked against its month, so February 31st passes.
bool InRange(const tm& t) {
  return t.tm_sec >= 0 && t.tm_sec <= 60 && t.tm_min >= 0 && t.tm_min < 60 && t.tm_hour >= 0 && t.tm_hour < 24 &&
         t.tm_mday >= 1 && t.tm_mday <= 31 && t.tm_mon >= 0 && t.tm_mon < 12 && t.tm_wday >= 0 && t.tm_wday < 7 &&
         t.tm_yday >= 0 && t.tm_yday < 366 && t.tm_year >= -1900 && t.tm_year <= 8099;
}

// The limits apply to the UTC count, not the local date: time 0 is accepted and reads as
// 1969-12-31 in a zone west of Greenwich. A refused time leaves out untouched.
bool LocalTm(__time64_t time, tm& out) {
  if (time < 0 || time > kMaxTime) return false;
  time_t t = static_cast<time_t>(time);
  return localtime_r(&t, &out) != nullptr;
}

bool GmtTm(__time64_t time, tm& out) {
  if (time < 0 || time > kMaxTime) return false;
  time_t t = static_cast<time_t>(time);
  return gmtime_r(&t, &out) != nullptr;
}

// Only the year is checked here. mktime carries other fields over, so 2023-02-30 becomes March
// 2nd.
__time64_t MakeLocal(int year, int month, int day, int hour, int minute, int second, int dst) {
  if (year < 1970 || year > 3000) return -1;
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = dst < 0 ? -1 : (dst > 0 ? 1 : 0);
  time_t result = mktime(&t);
  // The count needs its own check because the zone can move an accepted year past either end:
  // midnight on 1970-01-01 east of Greenwich is a negative count and gives -1.
  if (result == static_cast<time_t>(-1) || result < 0 || result > kMaxTime) return -1;
  return result;
}

}  // namespace

namespace qmv::platform::atl {

// Text is gathered in out and handed over at the end, so an unknown conversion discards what was
// already written as well.
CString FormatTm(LPCWSTR format, const tm& t) {
  if (!format || !InRange(t)) return CString();
  std::wstring out;
  for (const wchar_t* p = format; *p; ++p) {
    if (*p != L'%') {
      out += *p;
      continue;
    }
    ++p;
    bool alternate = false;
    if (*p == L'#') {
      alternate = true;
      ++p;
    }
    switch (*p) {
      // The format ended after '%' or '%#'. Returning here matters, since the loop's own increment
      // would step past the terminator.
      case L'\0':
        return CString(out.c_str());
      case L'a':
        out.append(kDayNames[t.tm_wday], 3);
        break;
      case L'A':
        out += kDayNames[t.tm_wday];
        break;
      case L'b':
      case L'h':
        out.append(kMonthNames[t.tm_mon], 3);
        break;
      case L'B':
        out += kMonthNames[t.tm_mon];
        break;
      // Gives "03/14/24 13:05:09", or with '#' "Thursday, March 14, 2024, 13:05:09".
      case L'c':
        if (alternate) {
          AppendLongDate(out, t);
          out += L", ";
          AppendTime(out, t, false);
        } else {
          AppendShortDate(out, t, false);
          out += L' ';
          AppendTime(out, t, false);
        }
        break;
      case L'd':
        AppendNumber(out, t.tm_mday, 2, alternate);
        break;
      // Pads with a space where %d pads with a zero: the 5th gives " 5".
      case L'e': {
        if (alternate) {
          AppendNumber(out, t.tm_mday, 2, true);
        } else {
          wchar_t buffer[8];
          std::swprintf(buffer, 8, L"%2d", t.tm_mday);
          out += buffer;
        }
        break;
      }
      case L'H':
        AppendNumber(out, t.tm_hour, 2, alternate);
        break;
      case L'I':
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        AppendNumber(out, t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12, 2, alternate);
        break;
      case L'j':
        AppendNumber(out, t.tm_yday + 1, 3, alternate);
        break;
      case L'm':
        AppendNumber(out, t.tm_mon + 1, 2, alternate);
        break;
      case L'M':
        AppendNumber(out, t.tm_min, 2, alternate);
        break;
      case L'n':
        out += L'\n';
        break;
      case L'p':
        out += t.tm_hour < 12 ? L"AM" : L"PM";
        break;
      case L'S':
        AppendNumber(out, t.tm_sec, 2, alternate);
        break;
      case L't':
        out += L'\t';
        break;
      // Counts Monday as 1 to Sunday as 7, while %w keeps tm_wday's Sunday as 0.
      case L'u':
        AppendNumber(out, t.tm_wday == 0 ? 7 : t.tm_wday, 1, true);
        break;
      case L'U':
        AppendNumber(out, WeekOfYear(t, 0), 2, alternate);
        break;
      case L'w':
        AppendNumber(out, t.tm_wday, 1, true);
        break;
      case L'W':
        AppendNumber(out, WeekOfYear(t, 1), 2, alternate);
        break;
      case L'x':
        if (alternate) {
          AppendLongDate(out, t);
        } else {
          AppendShortDate(out, t, false);
        }
        break;
      case L'X':
        AppendTime(out, t, alternate);
        break;
      case L'y':
        AppendNumber(out, (t.tm_year + 1900) % 100, 2, alternate);
        break;
      case L'Y':
        AppendNumber(out, t.tm_year + 1900, 4, alternate);
        break;
      case L'F':
        AppendNumber(out, t.tm_year + 1900, 4, false);
        out += L'-';
        AppendNumber(out, t.tm_mon + 1, 2, false);
        out += L'-';
        AppendNumber(out, t.tm_mday, 2, false);
        break;
      case L'T':
        AppendTime(out, t, false);
        break;
      case L'R':
        AppendNumber(out, t.tm_hour, 2, false);
        out += L':';
        AppendNumber(out, t.tm_min, 2, false);
        break;
      case L'D':
        AppendShortDate(out, t, false);
        break;
      case L'z': {
        // tm_gmtoff is in seconds east of UTC. For -12600 the offset is -210 minutes: the sign is
        // written first, then 210 becomes 3 * 100 + 30, giving "-0330".
        long offset = t.tm_gmtoff / 60;
        out += offset < 0 ? L'-' : L'+';
        if (offset < 0) offset = -offset;
        AppendNumber(out, offset / 60 * 100 + offset % 60, 4, false);
        break;
      }
      case L'Z':
        if (t.tm_zone) {
          // Going through unsigned char keeps a byte above 127 from widening to a negative value.
          for (const char* z = t.tm_zone; *z; ++z) out += static_cast<wchar_t>(static_cast<unsigned char>(*z));
        }
        break;
      case L'%':
        out += L'%';
        break;
      default:
        // An unknown conversion is an invalid format: the runtime gives nothing.
        return CString();
    }
  }
  return CString(out.c_str());
}

// Unlike FormatTm, keeps what it does not know: an unknown conversion is copied with its percent
// sign, and so is a lone '%' at the end.
CString FormatSpan(LPCWSTR format, long long days, long hours, long minutes, long seconds) {
  CString result;
  if (!format) return result;
  for (LPCWSTR p = format; *p; ++p) {
    if (*p != L'%' || !p[1]) {
      result.AppendChar(*p);
      continue;
    }
    switch (*++p) {
      case L'D':
        result.AppendFormat(L"%I64d", days);
        break;
      case L'H':
        result.AppendFormat(L"%02ld", hours);
        break;
      case L'M':
        result.AppendFormat(L"%02ld", minutes);
        break;
      case L'S':
        result.AppendFormat(L"%02ld", seconds);
        break;
      case L'%':
        result.AppendChar(L'%');
        break;
      default:
        result.AppendChar(L'%');
        result.AppendChar(*p);
        break;
    }
  }
  return result;
}

}  // namespace qmv::platform::atl

// The hours, minutes and seconds are remainders: 90061 seconds with "%D %H:%M:%S" gives "1
// 01:01:01". A format without %D therefore loses whole days.
CString CTimeSpan::Format(LPCTSTR pFormat) const {
  return qmv::platform::atl::FormatSpan(pFormat, GetDays(), GetHours(), GetMinutes(), GetSeconds());
}

CTime CTime::GetCurrentTime() noexcept { return CTime(static_cast<__time64_t>(::time(nullptr))); }

BOOL CTime::IsValidFILETIME(const FILETIME& ft) noexcept {
  std::int64_t ticks = (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // Also turns away values with the top bit set, which are negative as signed ticks.
  if (ticks < kEpochDifference) return FALSE;
  return (ticks - kEpochDifference) / 10000000 <= kMaxTime;
}

CTime::CTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int nDST)
    : m_time(MakeLocal(nYear, nMonth, nDay, nHour, nMin, nSec, nDST)) {}

// The date packs years since 1980, month and day in 7, 4 and 5 bits; the time packs hours, minutes
// and half seconds in 5, 6 and 5. 0x586E with 0x68A4 is 2024-03-14 13:05:08.
CTime::CTime(WORD wDosDate, WORD wDosTime, int nDST)
    : m_time(MakeLocal((wDosDate >> 9) + 1980, (wDosDate >> 5) & 0xF, wDosDate & 0x1F, wDosTime >> 11,
                       (wDosTime >> 5) & 0x3F, (wDosTime & 0x1F) * 2, nDST)) {}

CTime::CTime(const SYSTEMTIME& st, int nDST)
    : m_time(MakeLocal(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, nDST)) {}

// The daylight argument has no effect, as the value is already UTC. No upper limit is applied, so
// IsValidFILETIME has to be asked beforehand.
CTime::CTime(const FILETIME& ft, int) {
  std::int64_t ticks = (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // Before 1970 the runtime has no time: such values floor to negative seconds.
  std::int64_t since = ticks - kEpochDifference;
  // Division truncates toward zero, so the negative side rounds its magnitude up to get a floor:
  // one tick before 1970 gives -1, not 0.
  m_time = since >= 0 ? since / 10000000 : -((-since + 9999999) / 10000000);
}

tm* CTime::GetGmtTm(tm* ptm) const {
  if (!ptm) return nullptr;
  return GmtTm(m_time, *ptm) ? ptm : nullptr;
}

tm* CTime::GetLocalTm(tm* ptm) const {
  if (!ptm) return nullptr;
  return LocalTm(m_time, *ptm) ? ptm : nullptr;
}

// st is written only once the conversion has succeeded, so it keeps its old contents on false.
bool CTime::GetAsSystemTime(SYSTEMTIME& st) const {
  tm t;
  if (!LocalTm(m_time, t)) return false;
  st.wYear = static_cast<WORD>(t.tm_year + 1900);
  st.wMonth = static_cast<WORD>(t.tm_mon + 1);
  // Sunday is 0 here but 1 in GetDayOfWeek.
  st.wDayOfWeek = static_cast<WORD>(t.tm_wday);
  st.wDay = static_cast<WORD>(t.tm_mday);
  st.wHour = static_cast<WORD>(t.tm_hour);
  st.wMinute = static_cast<WORD>(t.tm_min);
  st.wSecond = static_cast<WORD>(t.tm_sec);
  st.wMilliseconds = 0;
  return true;
}

namespace {
// The offset turns tm's counting into the calendar's, such as years from 1900. A failed conversion
// gives -1 without the offset, so callers can tell it from a field.
int LocalField(__time64_t time, int tm::*field, int offset) {
  tm t;
  return LocalTm(time, t) ? t.*field + offset : -1;
}
}  // namespace

int CTime::GetYear() const { return LocalField(m_time, &tm::tm_year, 1900); }
int CTime::GetMonth() const { return LocalField(m_time, &tm::tm_mon, 1); }
int CTime::GetDay() const { return LocalField(m_time, &tm::tm_mday, 0); }
int CTime::GetHour() const { return LocalField(m_time, &tm::tm_hour, 0); }
int CTime::GetMinute() const { return LocalField(m_time, &tm::tm_min, 0); }
int CTime::GetSecond() const { return LocalField(m_time, &tm::tm_sec, 0); }
int CTime::GetDayOfWeek() const { return LocalField(m_time, &tm::tm_wday, 1); }

CString CTime::Format(LPCTSTR pszFormat) const {
  tm t;
  if (!pszFormat || !LocalTm(m_time, t)) return CString();
  return qmv::platform::atl::FormatTm(pszFormat, t);
}

CString CTime::FormatGmt(LPCTSTR pszFormat) const {
  tm t;
  if (!pszFormat || !GmtTm(m_time, t)) return CString();
  return qmv::platform::atl::FormatTm(pszFormat, t);
}

// The loaded string is itself the format. A string that cannot be loaded gives an empty text.
CString CTime::Format(UINT nFormatID) const {
  CString format;
  if (!format.LoadString(nFormatID)) return CString();
  return Format(format.GetString());
}

CString CTime::FormatGmt(UINT nFormatID) const {
  CString format;
  if (!format.LoadString(nFormatID)) return CString();
  return FormatGmt(format.GetString());
}
