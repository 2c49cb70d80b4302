#include "platform/atl/atlcomtime.h"

#include <time.h>

#include <cmath>
#include <cstdint>
#include <cwctype>

namespace {

constexpr double kMinDate = -657434.0;               // 0100-01-01
constexpr double kMaxDate = 2958465.99998842592593;  // 9999-12-31 23:59:59
constexpr std::int64_t kDaysTo1970 = 25569;          // 1899-12-30 .. 1970-01-01
constexpr double kHalfSecond = 0.5 / (24.0 * 60 * 60);

// Days from 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

bool DateFromParts(int year, int month, int day, int hour, int minute, int second, double& out) {
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return false;
  }
  const double days = static_cast<double>(DaysFromCivil(year, month, day) + kDaysTo1970);
  const double time = (hour * 3600 + minute * 60 + second) / 86400.0;
  out = days >= 0 ? days + time : days - time;
  return true;
}

// The broken-down value of a date, rounded to the second.
struct Parts {
  int year, month, day, hour, minute, second, dayOfWeek, dayOfYear;
};

bool PartsFromDate(double date, Parts& p) {
  if (!(date >= kMinDate && date <= kMaxDate)) return false;
  double whole = std::trunc(date);
  double fraction = std::fabs(date - whole);
  std::int64_t days = static_cast<std::int64_t>(whole);
  std::int64_t seconds = static_cast<std::int64_t>(std::floor(fraction * 86400.0 + 0.5));
  if (seconds >= 86400) {
    seconds -= 86400;
    ++days;
  }
  const std::int64_t unixDays = days - kDaysTo1970;
  CivilFromDays(unixDays, p.year, p.month, p.day);
  p.hour = static_cast<int>(seconds / 3600);
  p.minute = static_cast<int>(seconds / 60 % 60);
  p.second = static_cast<int>(seconds % 60);
  p.dayOfWeek = static_cast<int>(((unixDays % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  p.dayOfYear = static_cast<int>(unixDays - DaysFromCivil(p.year, 1, 1)) + 1;
  return true;
}

double DateFromLocalSeconds(__time64_t local) {
  std::int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
  std::int64_t seconds = local - days * 86400;
  double dayNumber = static_cast<double>(days + kDaysTo1970);
  double time = static_cast<double>(seconds) / 86400.0;
  return dayNumber >= 0 ? dayNumber + time : dayNumber - time;
}

// Local wall-clock seconds of a UTC instant (the C library's zone).
bool LocalSeconds(__time64_t utc, __time64_t& local) {
  time_t t = static_cast<time_t>(utc);
  tm parts;
  if (!localtime_r(&t, &parts)) return false;
  local = utc + parts.tm_gmtoff;
  return true;
}

bool TmFromParts(const Parts& p, tm& t) {
  t = tm{};
  t.tm_year = p.year - 1900;
  t.tm_mon = p.month - 1;
  t.tm_mday = p.day;
  t.tm_hour = p.hour;
  t.tm_min = p.minute;
  t.tm_sec = p.second;
  t.tm_wday = p.dayOfWeek;
  t.tm_yday = p.dayOfYear - 1;
  t.tm_isdst = -1;
  return true;
}

// A small reader for ParseDateTime.
class Scanner {
 public:
  explicit Scanner(const wchar_t* text) : m_p(text) {}
  void SkipSpace() {
    while (*m_p && std::iswspace(*m_p)) ++m_p;
  }
  bool Number(int& value, int maxDigits = 4) {
    SkipSpace();
    int digits = 0;
    value = 0;
    while (*m_p >= L'0' && *m_p <= L'9' && digits < maxDigits) {
      value = value * 10 + (*m_p - L'0');
      ++m_p;
      ++digits;
    }
    return digits > 0;
  }
  bool Take(wchar_t c) {
    if (*m_p != c) return false;
    ++m_p;
    return true;
  }
  bool TakeWord(const wchar_t* word) {
    SkipSpace();
    const wchar_t* p = m_p;
    for (; *word; ++word, ++p) {
      if (std::towupper(static_cast<wint_t>(*p)) != static_cast<wint_t>(*word)) return false;
    }
    m_p = p;
    return true;
  }
  bool AtEnd() {
    SkipSpace();
    return *m_p == 0;
  }
  const wchar_t* Position() const { return m_p; }
  void Reset(const wchar_t* p) { m_p = p; }

 private:
  const wchar_t* m_p;
};

bool ParseTime(Scanner& in, int& hour, int& minute, int& second) {
  second = 0;
  if (!in.Number(hour, 2) || !in.Take(L':') || !in.Number(minute, 2)) return false;
  if (in.Take(L':') && !in.Number(second, 2)) return false;
  const wchar_t* before = in.Position();
  if (in.TakeWord(L"AM")) {
    if (hour < 1 || hour > 12) return false;
    if (hour == 12) hour = 0;
  } else if (in.TakeWord(L"PM")) {
    if (hour < 1 || hour > 12) return false;
    if (hour != 12) hour += 12;
  } else {
    in.Reset(before);
  }
  return true;
}

bool ParseDate(Scanner& in, int& year, int& month, int& day) {
  int first;
  if (!in.Number(first, 4)) return false;
  if (in.Take(L'-')) {  // year-month-day
    year = first;
    return in.Number(month, 2) && in.Take(L'-') && in.Number(day, 2);
  }
  if (in.Take(L'/')) {  // month/day/year
    month = first;
    if (!in.Number(day, 2) || !in.Take(L'/') || !in.Number(year, 4)) return false;
    return true;
  }
  return false;
}

}  // namespace

void COleDateTimeSpan::SetDateTimeSpan(LONG lDays, int nHours, int nMins, int nSecs) noexcept {
  m_span = lDays + (nHours + (nMins + nSecs / 60.0) / 60.0) / 24.0;
  m_status = valid;
}

namespace {
std::int64_t SpanSeconds(double span) {
  double seconds = span * 86400.0;
  return static_cast<std::int64_t>(seconds < 0 ? std::ceil(seconds - 0.5) : std::floor(seconds + 0.5));
}
}  // namespace

LONG COleDateTimeSpan::GetDays() const noexcept { return static_cast<LONG>(SpanSeconds(m_span) / 86400); }
LONG COleDateTimeSpan::GetHours() const noexcept { return static_cast<LONG>(SpanSeconds(m_span) / 3600 % 24); }
LONG COleDateTimeSpan::GetMinutes() const noexcept { return static_cast<LONG>(SpanSeconds(m_span) / 60 % 60); }
LONG COleDateTimeSpan::GetSeconds() const noexcept { return static_cast<LONG>(SpanSeconds(m_span) % 60); }

CString COleDateTimeSpan::Format(LPCTSTR pFormat) const {
  if (m_status != valid) return CString();
  return qmv::platform::atl::FormatSpan(pFormat, GetDays(), GetHours(), GetMinutes(), GetSeconds());
}

COleDateTimeSpan COleDateTimeSpan::operator+(const COleDateTimeSpan& other) const noexcept {
  COleDateTimeSpan result(m_span + other.m_span);
  if (m_status != valid || other.m_status != valid) result.m_status = m_status != valid ? m_status : other.m_status;
  return result;
}

COleDateTimeSpan COleDateTimeSpan::operator-(const COleDateTimeSpan& other) const noexcept { return *this + -other; }

COleDateTime COleDateTime::GetCurrentTime() noexcept { return COleDateTime(static_cast<__time64_t>(::time(nullptr))); }

COleDateTime::COleDateTime(DATE dtSrc) noexcept
    : m_dt(dtSrc), m_status(dtSrc >= kMinDate && dtSrc <= kMaxDate ? valid : invalid) {}

COleDateTime::COleDateTime(__time64_t timeSrc) noexcept : m_dt(0), m_status(valid) {
  __time64_t local;
  if (timeSrc < 0 || !LocalSeconds(timeSrc, local)) {
    m_status = invalid;
    return;
  }
  m_dt = DateFromLocalSeconds(local);
}

COleDateTime::COleDateTime(const SYSTEMTIME& st) noexcept : m_dt(0), m_status(valid) {
  SetDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

COleDateTime::COleDateTime(const FILETIME& ft) noexcept : m_dt(0), m_status(valid) {
  std::int64_t ticks = (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  __time64_t utc = ticks / 10000000 - 11644473600LL;
  __time64_t local;
  if (!LocalSeconds(utc, local)) {
    m_status = invalid;
    return;
  }
  m_dt = DateFromLocalSeconds(local);
  if (!(m_dt >= kMinDate && m_dt <= kMaxDate)) m_status = invalid;
}

COleDateTime::COleDateTime(WORD wDosDate, WORD wDosTime) noexcept : m_dt(0), m_status(valid) {
  SetDateTime((wDosDate >> 9) + 1980, (wDosDate >> 5) & 0xF, wDosDate & 0x1F, wDosTime >> 11, (wDosTime >> 5) & 0x3F,
              (wDosTime & 0x1F) * 2);
}

int COleDateTime::SetDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec) noexcept {
  double date;
  if (!DateFromParts(nYear, nMonth, nDay, nHour, nMin, nSec, date)) {
    m_status = invalid;
    return 1;
  }
  m_dt = date;
  m_status = valid;
  return 0;
}

bool COleDateTime::GetAsSystemTime(SYSTEMTIME& st) const noexcept {
  Parts p;
  if (m_status != valid || !PartsFromDate(m_dt, p)) return false;
  st.wYear = static_cast<WORD>(p.year);
  st.wMonth = static_cast<WORD>(p.month);
  st.wDayOfWeek = static_cast<WORD>(p.dayOfWeek);
  st.wDay = static_cast<WORD>(p.day);
  st.wHour = static_cast<WORD>(p.hour);
  st.wMinute = static_cast<WORD>(p.minute);
  st.wSecond = static_cast<WORD>(p.second);
  st.wMilliseconds = 0;
  return true;
}

namespace {
int PartOf(const COleDateTime& date, int Parts::*field, int offset = 0) {
  Parts p;
  if (date.GetStatus() != COleDateTime::valid || !PartsFromDate(date.m_dt, p)) return AFX_OLE_DATETIME_ERROR;
  return p.*field + offset;
}
}  // namespace

int COleDateTime::GetYear() const noexcept { return PartOf(*this, &Parts::year); }
int COleDateTime::GetMonth() const noexcept { return PartOf(*this, &Parts::month); }
int COleDateTime::GetDay() const noexcept { return PartOf(*this, &Parts::day); }
int COleDateTime::GetHour() const noexcept { return PartOf(*this, &Parts::hour); }
int COleDateTime::GetMinute() const noexcept { return PartOf(*this, &Parts::minute); }
int COleDateTime::GetSecond() const noexcept { return PartOf(*this, &Parts::second); }
int COleDateTime::GetDayOfWeek() const noexcept { return PartOf(*this, &Parts::dayOfWeek, 1); }
int COleDateTime::GetDayOfYear() const noexcept { return PartOf(*this, &Parts::dayOfYear); }

bool COleDateTime::ParseDateTime(LPCTSTR lpszDate, DWORD dwFlags, LCID) noexcept {
  m_status = invalid;
  if (!lpszDate) return false;
  Scanner in(lpszDate);
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
  const wchar_t* start = in.Position();
  bool haveDate = ParseDate(in, year, month, day);
  if (!haveDate) in.Reset(start);
  bool haveTime = false;
  if (!in.AtEnd()) {
    in.Take(L'T');
    haveTime = ParseTime(in, hour, minute, second);
    if (!haveTime || !in.AtEnd()) return false;
  }
  if (!haveDate && !haveTime) return false;
  if (dwFlags & VAR_DATEVALUEONLY) hour = minute = second = 0;
  if (dwFlags & VAR_TIMEVALUEONLY) {
    year = 1899;
    month = 12;
    day = 30;
  }
  return SetDateTime(year, month, day, hour, minute, second) == 0;
}

CString COleDateTime::Format(DWORD dwFlags, LCID) const {
  if (m_status == null) return CString();
  Parts p;
  if (m_status != valid || !PartsFromDate(m_dt, p)) return CString(L"Invalid DateTime");
  const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0;
  const bool dayZero = p.year == 1899 && p.month == 12 && p.day == 30;
  bool showDate = !(dwFlags & VAR_TIMEVALUEONLY) && (!dayZero || (dwFlags & VAR_DATEVALUEONLY));
  bool showTime = !(dwFlags & VAR_DATEVALUEONLY) && (!midnight || (dwFlags & VAR_TIMEVALUEONLY) || !showDate);
  CString text;
  if (showDate) text.Format(L"%d/%d/%d", p.month, p.day, p.year);
  if (showTime) {
    if (!text.IsEmpty()) text.AppendChar(L' ');
    int hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
    text.AppendFormat(L"%d:%02d:%02d %s", hour12, p.minute, p.second, p.hour < 12 ? L"AM" : L"PM");
  }
  return text;
}

CString COleDateTime::Format(LPCTSTR lpszFormat) const {
  if (m_status == null) return CString();
  Parts p;
  if (!lpszFormat || m_status != valid || !PartsFromDate(m_dt, p)) return CString(L"Invalid DateTime");
  tm t;
  TmFromParts(p, t);
  return qmv::platform::atl::FormatTm(lpszFormat, t);
}

namespace {
// A date on one continuous scale: days and the signed time of day.
double Continuous(double date) {
  double whole = std::trunc(date);
  return whole + std::fabs(date - whole);
}
double FromContinuous(double value) {
  double whole = std::floor(value);
  double fraction = value - whole;
  return whole >= 0 ? value : whole - fraction;
}
}  // namespace

bool COleDateTime::operator==(const COleDateTime& date) const noexcept {
  if (m_status != date.m_status) return false;
  if (m_status != valid) return true;
  return std::fabs(Continuous(m_dt) - Continuous(date.m_dt)) < kHalfSecond;
}

bool COleDateTime::operator<(const COleDateTime& date) const noexcept {
  return Continuous(m_dt) < Continuous(date.m_dt) && !(*this == date);
}

COleDateTime COleDateTime::operator+(COleDateTimeSpan dateSpan) const noexcept {
  COleDateTime result;
  if (m_status != valid || dateSpan.GetStatus() != COleDateTimeSpan::valid) {
    result.m_status = m_status == null || dateSpan.GetStatus() == COleDateTimeSpan::null ? null : invalid;
    return result;
  }
  result = COleDateTime(FromContinuous(Continuous(m_dt) + dateSpan.m_span));
  return result;
}

COleDateTime COleDateTime::operator-(COleDateTimeSpan dateSpan) const noexcept { return *this + -dateSpan; }

COleDateTimeSpan COleDateTime::operator-(const COleDateTime& date) const noexcept {
  COleDateTimeSpan span(Continuous(m_dt) - Continuous(date.m_dt));
  if (m_status != valid || date.m_status != valid) {
    span.SetStatus(m_status == null || date.m_status == null ? COleDateTimeSpan::null : COleDateTimeSpan::invalid);
  }
  return span;
}
