/*
 * Checks the time classes against one fixed instant and tables of known dates. CTime and
 * COleDateTime break an instant down in local time, so the tests that depend on this call UseZone
 * before creating their values. The zone is process-wide state and stays set after a test ends.
 * The remaining tests work on spans, calendar parts or text, whose expected results do not depend
 * on the zone.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>

#include "platform/atl/atlcomtime.h"
#include "platform/atl/atltime.h"

namespace {

// The 1 lets setenv replace an existing TZ, and tzset makes the C library read it again.
void UseZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

// 2024-03-14 13:05:09 UTC, a Thursday.
constexpr __time64_t kInstant = 1710421509;

TEST(CTimeTest, BrokenDownValuesAreLocal) {
  // POSIX zone strings count westward, so CET-1 is one hour ahead of UTC. M3.5.0 and M10.5.0 are
  // the last Sundays of March and October, between which CEST adds another hour; 14 March falls
  // before the change.
  UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  CTime t(kInstant);
  EXPECT_EQ(t.GetYear(), 2024);
  EXPECT_EQ(t.GetMonth(), 3);
  EXPECT_EQ(t.GetDay(), 14);
  EXPECT_EQ(t.GetHour(), 14);  // UTC+1 in March before the change
  EXPECT_EQ(t.GetMinute(), 5);
  EXPECT_EQ(t.GetSecond(), 9);
  EXPECT_EQ(t.GetDayOfWeek(), 5);  // Thursday; Sunday is 1
  EXPECT_EQ(t.FormatGmt(L"%H:%M"), CString(L"13:05"));
  // Back from local parts to the same instant; in summer the offset is two hours.
  EXPECT_EQ(CTime(2024, 3, 14, 14, 5, 9).GetTime(), kInstant);
  // Both sides are summer time, two hours apart on the same day; the next line shows that 02:00
  // local is midnight UTC.
  EXPECT_EQ(CTime(2024, 7, 1, 2, 0, 0).GetTime(), CTime(2024, 7, 1, 0, 0, 0).GetTime() + 7200);
  EXPECT_EQ(CTime(2024, 7, 1, 2, 0, 0).FormatGmt(L"%d %H"), CString(L"01 00"));
}

TEST(CTimeTest, FileTimesKeepTheInstant) {
  UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  // A FILETIME counts 100 ns ticks from 1601: 11644473600 seconds lie between 1601 and 1970, and a
  // second has 10000000 ticks. The extra 1234567 ticks, about 0.12 s, must vanish in the
  // conversion to whole seconds.
  const long long ticks = (kInstant + 11644473600LL) * 10000000LL + 1234567;
  FILETIME ft{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  EXPECT_EQ(CTime(ft).GetTime(), kInstant);
  EXPECT_TRUE(CTime::IsValidFILETIME(ft));
  // Zero ticks is the start of 1601, before the range CTime can hold.
  FILETIME early{0, 0};
  EXPECT_FALSE(CTime::IsValidFILETIME(early));
}

TEST(CTimeTest, OutOfRangePartsGiveNoTime) {
  UseZone("UTC0");
  // The two dates lie just outside the years 1970 to 3000; the constructor reports this as -1
  // instead of throwing.
  EXPECT_EQ(CTime(1969, 12, 31, 0, 0, 0).GetTime(), -1);
  EXPECT_EQ(CTime(3001, 1, 1, 0, 0, 0).GetTime(), -1);
  EXPECT_EQ(CTime(-5).GetYear(), -1);
  EXPECT_EQ(CTime(-5).Format(L"%Y"), CString());
}

struct FormatCase {
  const wchar_t* format;
  const wchar_t* expected;
};

TEST(CTimeTest, FormatFollowsTheMicrosoftRuntime) {
  UseZone("UTC0");
  // The # flag drops leading zeros from numbers and selects the long form of %c and %x. Day 074 is
  // 31 + 29 + 14. %U and %W differ because 2024 began on a Monday: Monday-based week 1 starts on 1
  // January, Sunday-based week 1 not until the 7th, giving 11 and 10.
  const FormatCase cases[] = {
      {L"%Y-%m-%d %H:%M:%S", L"2024-03-14 13:05:09"},
      {L"%c", L"03/14/24 13:05:09"},
      {L"%#c", L"Thursday, March 14, 2024, 13:05:09"},
      {L"%x|%X", L"03/14/24|13:05:09"},
      {L"%#x", L"Thursday, March 14, 2024"},
      {L"%#d.%#m.%#y %#H", L"14.3.24 13"},
      {L"%a %A %b %B", L"Thu Thursday Mar March"},
      {L"%I %p %j %w %U %W", L"01 PM 074 4 10 11"},
      {L"100%%", L"100%"},
      {L"%Q", L""},  // an invalid conversion gives nothing
  };
  CTime t(kInstant);
  for (const auto& c : cases) {
    // Names the table row in a failure message, since the assertion sits in a loop.
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.format)));
    EXPECT_EQ(t.Format(c.format), CString(c.expected));
  }
}

TEST(CTimeSpanTest, PartsAndFormat) {
  CTimeSpan span(3, 4, 5, 6);
  EXPECT_EQ(span.GetTotalSeconds(), ((3 * 24 + 4) * 60 + 5) * 60 + 6);
  EXPECT_EQ(span.GetDays(), 3);
  // Hours, minutes and seconds are what remains after the larger units: 4 here, although the span
  // holds 76 whole hours.
  EXPECT_EQ(span.GetHours(), 4);
  EXPECT_EQ(span.GetMinutes(), 5);
  EXPECT_EQ(span.GetSeconds(), 6);
  EXPECT_EQ(span.Format(L"%D days %H:%M:%S %%"), CString(L"3 days 04:05:06 %"));
  CTime a(kInstant);
  // Subtracting two times gives a span, while subtracting a span from a time gives a time; both
  // directions must lose nothing.
  EXPECT_EQ((a + span) - a, span);
  EXPECT_EQ(((a + span) - span).GetTime(), kInstant);
}

struct DateCase {
  int year, month, day, hour, minute, second;
  DATE value;
};

// Day 0 is 30 December 1899. The fraction counts forward from midnight even for negative values,
// so -1.25 is 06:00 on the 29th, not 18:00 on the 28th. The rows for the years 100 and 9999 are
// the ends of the range.
TEST(COleDateTimeTest, DatesMatchTheAutomationScale) {
  const DateCase cases[] = {
      {1899, 12, 30, 0, 0, 0, 0.0},       {1899, 12, 30, 6, 0, 0, 0.25},   {1899, 12, 29, 6, 0, 0, -1.25},
      {1900, 1, 1, 0, 0, 0, 2.0},         {2000, 1, 1, 12, 0, 0, 36526.5}, {100, 1, 1, 0, 0, 0, -657434.0},
      {9999, 12, 31, 0, 0, 0, 2958465.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    COleDateTime date(c.year, c.month, c.day, c.hour, c.minute, c.second);
    ASSERT_EQ(date.GetStatus(), COleDateTime::valid);
    EXPECT_DOUBLE_EQ(date.m_dt, c.value);
    COleDateTime back(c.value);
    EXPECT_EQ(back.GetYear(), c.year);
    EXPECT_EQ(back.GetMonth(), c.month);
    EXPECT_EQ(back.GetDay(), c.day);
    EXPECT_EQ(back.GetHour(), c.hour);
  }
  COleDateTime thursday(2024, 3, 14, 13, 5, 9);
  EXPECT_EQ(thursday.GetDayOfWeek(), 5);
  EXPECT_EQ(thursday.GetDayOfYear(), 74);
}

TEST(COleDateTimeTest, ImpossiblePartsMakeTheValueInvalid) {
  COleDateTime date;
  // A nonzero result is the status: 2023 has no 29 February. The same object becomes valid again
  // once a real date is set.
  EXPECT_EQ(date.SetDate(2023, 2, 29), 1);
  EXPECT_EQ(date.GetStatus(), COleDateTime::invalid);
  EXPECT_EQ(date.GetYear(), AFX_OLE_DATETIME_ERROR);
  EXPECT_EQ(date.Format(), CString(L"Invalid DateTime"));
  EXPECT_EQ(date.SetDate(2024, 2, 29), 0);
  EXPECT_EQ(date.GetStatus(), COleDateTime::valid);
  // One year below the lowest, an hour past 23, and a day number beyond 2958465, the last day of
  // 9999.
  EXPECT_EQ(COleDateTime(99, 12, 31, 0, 0, 0).GetStatus(), COleDateTime::invalid);
  EXPECT_EQ(COleDateTime(2024, 1, 1, 24, 0, 0).GetStatus(), COleDateTime::invalid);
  EXPECT_EQ(COleDateTime(3e6).GetStatus(), COleDateTime::invalid);
}

// Since fractions of negative dates run forward, -1.25 is really 0.75 days before day 0; adding
// one day has to give 0.25, where adding to the raw value would give -0.25.
TEST(COleDateTimeTest, ArithmeticCrossesDayZero) {
  COleDateTime before(1899, 12, 29, 6, 0, 0);
  COleDateTime after = before + COleDateTimeSpan(1, 0, 0, 0);
  EXPECT_DOUBLE_EQ(after.m_dt, 0.25);
  EXPECT_EQ(after.GetDay(), 30);
  // Twelve hours are left of the 28th and 2024 has a 29 February, which makes 36 hours: one day
  // and twelve hours.
  COleDateTimeSpan span = COleDateTime(2024, 3, 1, 0, 0, 0) - COleDateTime(2024, 2, 28, 12, 0, 0);
  EXPECT_EQ(span.GetDays(), 1);
  EXPECT_EQ(span.GetHours(), 12);
  EXPECT_EQ(span.Format(L"%D %H:%M:%S"), CString(L"1 12:00:00"));
  EXPECT_TRUE(COleDateTime(2024, 3, 1, 0, 0, 0) > COleDateTime(2024, 2, 28, 12, 0, 0));
  EXPECT_TRUE(before < after);
}

struct ParseCase {
  const wchar_t* text;
  DWORD flags;
  bool ok;
  const wchar_t* formatted;
};

TEST(COleDateTimeTest, ParseAndFormatRoundTrip) {
  // Formatting leaves out the time at midnight and the date on day 0, so a text holding just a
  // time comes back as just a time. 13:05 PM is refused because an hour above 12 contradicts the
  // PM mark.
  const ParseCase cases[] = {
      {L"2024-03-14 13:05:09", 0, true, L"3/14/2024 1:05:09 PM"},
      {L"2024-03-14T13:05", 0, true, L"3/14/2024 1:05:00 PM"},
      {L"3/14/2024 1:05:09 AM", 0, true, L"3/14/2024 1:05:09 AM"},
      {L"3/14/2024 12:00:00 AM", 0, true, L"3/14/2024"},
      {L" 12:30 PM ", 0, true, L"12:30:00 PM"},
      {L"2024-03-14 13:05:09", VAR_DATEVALUEONLY, true, L"3/14/2024"},
      {L"2024-03-14 13:05:09", VAR_TIMEVALUEONLY, true, L"1:05:09 PM"},
      {L"2024-02-30", 0, false, nullptr},
      {L"13:05 PM", 0, false, nullptr},
      {L"yesterday", 0, false, nullptr},
      {L"", 0, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    COleDateTime date;
    EXPECT_EQ(date.ParseDateTime(c.text, c.flags), c.ok);
    if (c.ok) {
      EXPECT_EQ(date.Format(), CString(c.formatted));
    } else {
      EXPECT_EQ(date.GetStatus(), COleDateTime::invalid);
    }
  }
  COleDateTime date(2024, 3, 14, 13, 5, 9);
  EXPECT_EQ(date.Format(L"%d.%m.%Y %H-%M-%S"), CString(L"14.03.2024 13-05-09"));
  EXPECT_EQ(date.Format(VAR_DATEVALUEONLY), CString(L"3/14/2024"));
  // Null is distinct from invalid: it formats as an empty string, not as the error text.
  date.SetStatus(COleDateTime::null);
  EXPECT_EQ(date.Format(), CString());
}

TEST(COleDateTimeTest, FromTimeAndFileTimeAreLocal) {
  UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  COleDateTime fromTime(kInstant);
  EXPECT_EQ(fromTime.GetHour(), 14);
  const long long ticks = (kInstant + 11644473600LL) * 10000000LL;
  FILETIME ft{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  EXPECT_EQ(COleDateTime(ft), fromTime);
  SYSTEMTIME st{};
  ASSERT_TRUE(fromTime.GetAsSystemTime(st));
  EXPECT_EQ(st.wYear, 2024);
  // SYSTEMTIME numbers the days from Sunday as 0, so Thursday is 4 here but 5 from GetDayOfWeek.
  EXPECT_EQ(st.wDayOfWeek, 4);
  EXPECT_EQ(st.wHour, 14);
}

}  // namespace
