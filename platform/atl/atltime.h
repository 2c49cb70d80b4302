// ATL's CTime and CTimeSpan: a count of seconds since 1970-01-01 00:00:00 UTC
// and a signed count of seconds. Broken-down values are local time, as the
// Microsoft runtime's _localtime64 gives them (the C library's zone here).
#pragma once

#include <cstdint>

#include "platform/base/types.h"
#include "platform/text/atlstr.h"

struct tm;

typedef std::int64_t __time64_t;

class CTimeSpan {
 public:
  CTimeSpan() noexcept : m_timeSpan(0) {}
  CTimeSpan(__time64_t time) noexcept : m_timeSpan(time) {}
  CTimeSpan(LONG lDays, int nHours, int nMins, int nSecs) noexcept { SetDateTimeSpan(lDays, nHours, nMins, nSecs); }

  void SetDateTimeSpan(LONG lDays, int nHours, int nMins, int nSecs) noexcept {
    m_timeSpan = nSecs + 60 * (nMins + 60 * (nHours + static_cast<__time64_t>(24) * lDays));
  }
  LONGLONG GetDays() const noexcept { return m_timeSpan / (24 * 3600); }
  LONGLONG GetTotalHours() const noexcept { return m_timeSpan / 3600; }
  LONG GetHours() const noexcept { return static_cast<LONG>(GetTotalHours() - GetDays() * 24); }
  LONGLONG GetTotalMinutes() const noexcept { return m_timeSpan / 60; }
  LONG GetMinutes() const noexcept { return static_cast<LONG>(GetTotalMinutes() - GetTotalHours() * 60); }
  LONGLONG GetTotalSeconds() const noexcept { return m_timeSpan; }
  LONG GetSeconds() const noexcept { return static_cast<LONG>(GetTotalSeconds() - GetTotalMinutes() * 60); }
  __time64_t GetTimeSpan() const noexcept { return m_timeSpan; }

  // %D days, %H hours, %M minutes, %S seconds (two digits each but days),
  // %% a percent sign; other characters are copied.
  CString Format(LPCTSTR pFormat) const;

  CTimeSpan operator+(CTimeSpan span) const noexcept { return CTimeSpan(m_timeSpan + span.m_timeSpan); }
  CTimeSpan operator-(CTimeSpan span) const noexcept { return CTimeSpan(m_timeSpan - span.m_timeSpan); }
  CTimeSpan& operator+=(CTimeSpan span) noexcept {
    m_timeSpan += span.m_timeSpan;
    return *this;
  }
  CTimeSpan& operator-=(CTimeSpan span) noexcept {
    m_timeSpan -= span.m_timeSpan;
    return *this;
  }
  bool operator==(CTimeSpan span) const noexcept { return m_timeSpan == span.m_timeSpan; }
  bool operator!=(CTimeSpan span) const noexcept { return m_timeSpan != span.m_timeSpan; }
  bool operator<(CTimeSpan span) const noexcept { return m_timeSpan < span.m_timeSpan; }
  bool operator>(CTimeSpan span) const noexcept { return m_timeSpan > span.m_timeSpan; }
  bool operator<=(CTimeSpan span) const noexcept { return m_timeSpan <= span.m_timeSpan; }
  bool operator>=(CTimeSpan span) const noexcept { return m_timeSpan >= span.m_timeSpan; }

 private:
  __time64_t m_timeSpan;
};

class CTime {
 public:
  static CTime WINAPI GetCurrentTime() noexcept;
  static BOOL WINAPI IsValidFILETIME(const FILETIME& ft) noexcept;

  CTime() noexcept : m_time(0) {}
  CTime(__time64_t time) noexcept : m_time(time) {}
  // Local time; nDST < 0 lets the zone decide whether daylight time is in force.
  // Values that give no time (a year before 1970 or after 3000) make the time -1.
  CTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int nDST = -1);
  CTime(WORD wDosDate, WORD wDosTime, int nDST = -1);
  // A SYSTEMTIME is local time.
  CTime(const SYSTEMTIME& st, int nDST = -1);
  // A FILETIME is UTC; the instant is kept.
  CTime(const FILETIME& ft, int nDST = -1);

  CTime& operator=(__time64_t time) noexcept {
    m_time = time;
    return *this;
  }

  // Fill a tm; null (and nothing filled) when the time cannot be broken down.
  struct tm* GetGmtTm(struct tm* ptm) const;
  struct tm* GetLocalTm(struct tm* ptm) const;
  bool GetAsSystemTime(SYSTEMTIME& st) const;

  __time64_t GetTime() const noexcept { return m_time; }
  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;
  int GetDayOfWeek() const;  // 1 = Sunday

  // strftime-style formats as the Microsoft runtime gives them in the "C"
  // locale, with its '#' flag (no leading zeros; long date for %#c and %#x).
  CString Format(LPCTSTR pszFormat) const;
  CString FormatGmt(LPCTSTR pszFormat) const;
  CString Format(UINT nFormatID) const;
  CString FormatGmt(UINT nFormatID) const;

  CTimeSpan operator-(CTime time) const noexcept { return CTimeSpan(m_time - time.m_time); }
  CTime operator-(CTimeSpan span) const noexcept { return CTime(m_time - span.GetTimeSpan()); }
  CTime operator+(CTimeSpan span) const noexcept { return CTime(m_time + span.GetTimeSpan()); }
  CTime& operator+=(CTimeSpan span) noexcept {
    m_time += span.GetTimeSpan();
    return *this;
  }
  CTime& operator-=(CTimeSpan span) noexcept {
    m_time -= span.GetTimeSpan();
    return *this;
  }
  bool operator==(CTime time) const noexcept { return m_time == time.m_time; }
  bool operator!=(CTime time) const noexcept { return m_time != time.m_time; }
  bool operator<(CTime time) const noexcept { return m_time < time.m_time; }
  bool operator>(CTime time) const noexcept { return m_time > time.m_time; }
  bool operator<=(CTime time) const noexcept { return m_time <= time.m_time; }
  bool operator>=(CTime time) const noexcept { return m_time >= time.m_time; }

 private:
  __time64_t m_time;
};

namespace qmv::platform::atl {

// The Microsoft runtime's wcsftime in the "C" locale (shared by CTime and
// COleDateTime). `tm` fields outside their ranges give an empty text.
CString FormatTm(LPCWSTR format, const struct tm& value);

// A span's %D (days), %H, %M, %S (two digits) and %% (shared by CTimeSpan and
// COleDateTimeSpan); other characters are copied.
CString FormatSpan(LPCWSTR format, long long days, long hours, long minutes, long seconds);

}  // namespace qmv::platform::atl
