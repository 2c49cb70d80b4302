// ATL's COleDateTime and COleDateTimeSpan over the automation DATE: days since
// 1899-12-30 00:00 with the time of day as the fraction, whose magnitude counts
// also for days before that (-1.25 is 1899-12-29 06:00). Valid dates run from
// the year 100 to 9999; values are kept to the second.
#pragma once

#include "platform/atl/atltime.h"
#include "platform/base/types.h"
#include "platform/text/atlstr.h"

using DATE = double;

#ifndef VAR_TIMEVALUEONLY
#define VAR_TIMEVALUEONLY (static_cast<DWORD>(0x00000001))
#define VAR_DATEVALUEONLY (static_cast<DWORD>(0x00000002))
#endif
#ifndef LANG_USER_DEFAULT
#define LANG_USER_DEFAULT 0x0400
#endif
#define AFX_OLE_DATETIME_ERROR (-1)

class COleDateTimeSpan {
 public:
  enum DateTimeSpanStatus { valid = 0, invalid = 1, null = 2 };

  COleDateTimeSpan() noexcept : m_span(0), m_status(valid) {}
  COleDateTimeSpan(double dblSpanSrc) noexcept : m_span(dblSpanSrc), m_status(valid) {}
  COleDateTimeSpan(LONG lDays, int nHours, int nMins, int nSecs) noexcept {
    SetDateTimeSpan(lDays, nHours, nMins, nSecs);
  }

  void SetStatus(DateTimeSpanStatus status) noexcept { m_status = status; }
  DateTimeSpanStatus GetStatus() const noexcept { return m_status; }
  void SetDateTimeSpan(LONG lDays, int nHours, int nMins, int nSecs) noexcept;

  double GetTotalDays() const noexcept { return m_span; }
  double GetTotalHours() const noexcept { return m_span * 24; }
  double GetTotalMinutes() const noexcept { return m_span * 24 * 60; }
  double GetTotalSeconds() const noexcept { return m_span * 24 * 60 * 60; }
  LONG GetDays() const noexcept;
  LONG GetHours() const noexcept;
  LONG GetMinutes() const noexcept;
  LONG GetSeconds() const noexcept;

  // %D days, %H hours, %M minutes, %S seconds, %% a percent sign.
  CString Format(LPCTSTR pFormat) const;

  operator double() const noexcept { return m_span; }
  bool operator==(const COleDateTimeSpan& other) const noexcept {
    return m_status == other.m_status && (m_status != valid || m_span == other.m_span);
  }
  bool operator!=(const COleDateTimeSpan& other) const noexcept { return !(*this == other); }
  bool operator<(const COleDateTimeSpan& other) const noexcept { return m_span < other.m_span; }
  bool operator>(const COleDateTimeSpan& other) const noexcept { return m_span > other.m_span; }
  bool operator<=(const COleDateTimeSpan& other) const noexcept { return m_span <= other.m_span; }
  bool operator>=(const COleDateTimeSpan& other) const noexcept { return m_span >= other.m_span; }
  COleDateTimeSpan operator+(const COleDateTimeSpan& other) const noexcept;
  COleDateTimeSpan operator-(const COleDateTimeSpan& other) const noexcept;
  COleDateTimeSpan& operator+=(const COleDateTimeSpan& other) noexcept { return *this = *this + other; }
  COleDateTimeSpan& operator-=(const COleDateTimeSpan& other) noexcept { return *this = *this - other; }
  COleDateTimeSpan operator-() const noexcept {
    COleDateTimeSpan span(-m_span);
    span.m_status = m_status;
    return span;
  }

  double m_span;
  DateTimeSpanStatus m_status;
};

class COleDateTime {
 public:
  enum DateTimeStatus { error = -1, valid = 0, invalid = 1, null = 2 };

  static COleDateTime WINAPI GetCurrentTime() noexcept;

  COleDateTime() noexcept : m_dt(0), m_status(valid) {}
  COleDateTime(DATE dtSrc) noexcept;
  COleDateTime(__time64_t timeSrc) noexcept;
  COleDateTime(const SYSTEMTIME& systimeSrc) noexcept;
  // A FILETIME is UTC; the value is made local, as the runtime does.
  COleDateTime(const FILETIME& filetimeSrc) noexcept;
  COleDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec) noexcept {
    SetDateTime(nYear, nMonth, nDay, nHour, nMin, nSec);
  }
  COleDateTime(WORD wDosDate, WORD wDosTime) noexcept;

  DateTimeStatus GetStatus() const noexcept { return m_status; }
  void SetStatus(DateTimeStatus status) noexcept { m_status = status; }

  bool GetAsSystemTime(SYSTEMTIME& sysTime) const noexcept;
  int GetYear() const noexcept;
  int GetMonth() const noexcept;
  int GetDay() const noexcept;
  int GetHour() const noexcept;
  int GetMinute() const noexcept;
  int GetSecond() const noexcept;
  int GetDayOfWeek() const noexcept;  // 1 = Sunday
  int GetDayOfYear() const noexcept;  // 1 = January 1st

  // 0 when the value was set; 1 (and the status invalid) when the parts name
  // no date or time.
  int SetDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec) noexcept;
  int SetDate(int nYear, int nMonth, int nDay) noexcept { return SetDateTime(nYear, nMonth, nDay, 0, 0, 0); }
  int SetTime(int nHour, int nMin, int nSec) noexcept { return SetDateTime(1899, 12, 30, nHour, nMin, nSec); }

  // Reads "2024-03-14 13:05:09", "2024-03-14T13:05", "3/14/2024 1:05:09 PM",
  // "3/14/2024" and "13:05[:09] [AM|PM]"; VAR_DATEVALUEONLY drops the time,
  // VAR_TIMEVALUEONLY the date. false (and the status invalid) otherwise.
  bool ParseDateTime(LPCTSTR lpszDate, DWORD dwFlags = 0, LCID lcid = LANG_USER_DEFAULT) noexcept;

  // The user locale's short form (US English here: "3/14/2024 1:05:09 PM";
  // the date alone at midnight, the time alone on day 0); "Invalid DateTime"
  // for an invalid value and an empty text for a null one.
  CString Format(DWORD dwFlags = 0, LCID lcid = LANG_USER_DEFAULT) const;
  // (There is no Format(UINT nFormatID): DWORD and UINT are one type here, so
  // it could not be told from Format(DWORD).)
  CString Format(LPCTSTR lpszFormat) const;

  operator DATE() const noexcept { return m_dt; }
  COleDateTime& operator=(DATE dtSrc) noexcept { return *this = COleDateTime(dtSrc); }

  bool operator==(const COleDateTime& date) const noexcept;
  bool operator!=(const COleDateTime& date) const noexcept { return !(*this == date); }
  bool operator<(const COleDateTime& date) const noexcept;
  bool operator>(const COleDateTime& date) const noexcept { return date < *this; }
  bool operator<=(const COleDateTime& date) const noexcept { return !(date < *this); }
  bool operator>=(const COleDateTime& date) const noexcept { return !(*this < date); }

  COleDateTime operator+(COleDateTimeSpan dateSpan) const noexcept;
  COleDateTime operator-(COleDateTimeSpan dateSpan) const noexcept;
  COleDateTime& operator+=(COleDateTimeSpan dateSpan) noexcept { return *this = *this + dateSpan; }
  COleDateTime& operator-=(COleDateTimeSpan dateSpan) noexcept { return *this = *this - dateSpan; }
  COleDateTimeSpan operator-(const COleDateTime& date) const noexcept;

  DATE m_dt;
  DateTimeStatus m_status;
};
