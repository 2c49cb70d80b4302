/*
 * These tests fix how times in 100-ns units are split into timecodes, formatted, parsed and
 * rebuilt. Hms builds most inputs from readable fields, and the tables place values right at the
 * edges where rounding, truncation or a byte-sized field changes the result. Rounding differs
 * between the formatters: one pair goes to the nearest second, while the others cut off what they
 * do not show. Round-trip tests tie each writing function to its reader, within the range both can
 * express.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <thread>

#include "common/TimeFormat.h"
#include "platform/testing/TestText.h"

namespace {

using qmv::testing::W;

// Fields are not range-checked, so Hms(0, 75, 0) is a valid way to write 75 minutes. One
// millisecond is 10,000 units.
constexpr REFERENCE_TIME Hms(LONGLONG h, LONGLONG m, LONGLONG s, LONGLONG ms = 0) {
  return h * kUnitsPerHour + m * kUnitsPerMinute + s * kUnitsPerSecond + ms * kUnitsPerMillisecond;
}

TEST(ReferenceTimeToHmsfTest, TruncatesEveryFieldAndWrapsHours) {
  // Frames are the fraction of the second times the rate, cut down: 0.999 s at 25 gives 24.975 and
  // so 24, and 0.5 s at 29.97 gives 14. Hours are stored in one byte, so 256 wraps to 0 and 300 to
  // 44. A rate of 0 gives no frames.
  const struct {
    REFERENCE_TIME rt;
    double rate;
    int hours, minutes, seconds, frames;
  } cases[] = {
      {Hms(0, 0, 1, 999), 25.0, 0, 0, 1, 24}, {Hms(0, 0, 1, 999) + 9'999, 25.0, 0, 0, 1, 24},
      {Hms(1, 2, 3, 500), 30.0, 1, 2, 3, 15}, {Hms(0, 0, 0, 500), 29.97, 0, 0, 0, 14},
      {Hms(1, 2, 3, 500), 0.0, 1, 2, 3, 0},   {Hms(256, 0, 0), 25.0, 0, 0, 0, 0},
      {Hms(300, 5, 0), 25.0, 44, 5, 0, 0},    {0, 25.0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const DVD_HMSF_TIMECODE tc = ReferenceTimeToHmsf(c.rt, c.rate);
    EXPECT_EQ(tc.bHours, c.hours) << c.rt;
    EXPECT_EQ(tc.bMinutes, c.minutes) << c.rt;
    EXPECT_EQ(tc.bSeconds, c.seconds) << c.rt;
    EXPECT_EQ(tc.bFrames, c.frames) << c.rt;
  }
}

TEST(ReferenceTimeToHmsfTest, HmsHasNoFrames) {
  const DVD_HMSF_TIMECODE tc = ReferenceTimeToHms(Hms(2, 3, 4, 999));
  EXPECT_EQ(tc.bHours, 2);
  EXPECT_EQ(tc.bMinutes, 3);
  EXPECT_EQ(tc.bSeconds, 4);
  EXPECT_EQ(tc.bFrames, 0);
}

TEST(ReferenceTimeToHmsfTest, ExtremeRatesDoNotOverflow) {
  // The frame field is one byte, so a huge product is limited to 0xFF. A rate that is not a number
  // gives 0.
  EXPECT_EQ(ReferenceTimeToHmsf(Hms(0, 0, 0, 999), 1e300).bFrames, 0xFF);
  EXPECT_EQ(ReferenceTimeToHmsf(Hms(0, 0, 0, 999), std::numeric_limits<double>::quiet_NaN()).bFrames, 0);
}

TEST(HmsfToReferenceTimeTest, AddsFramesOnlyForAPositiveRate) {
  // Twelve frames at 25 per second are 480 ms, or 4,800,000 units on top of the second. With a
  // zero or negative rate the frame field is ignored.
  const struct {
    DVD_HMSF_TIMECODE tc;
    double rate;
    REFERENCE_TIME expected;
  } cases[] = {
      {{0, 0, 1, 12}, 25.0, 14'800'000},  {{0, 0, 1, 12}, 0.0, 10'000'000},
      {{0, 0, 1, 12}, -25.0, 10'000'000}, {{0, 0, 0, 1}, 29.97, 330'000},  // 33.37 ms, truncated to whole milliseconds
      {{1, 2, 3, 0}, 25.0, Hms(1, 2, 3)}, {{255, 59, 59, 0}, 25.0, Hms(255, 59, 59)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HmsfToReferenceTime(c.tc, c.rate), c.expected) << c.rate;
  }
}

TEST(HmsfToReferenceTimeTest, RoundTripsWholeFrames) {
  // At 25 per second a frame lasts exactly 40 ms, so cutting to whole milliseconds loses nothing.
  // At 29.97 this would not hold: frame 1 becomes 33 ms, which is 0.989 frames and reads back as
  // 0.
  for (int frame = 0; frame < 25; ++frame) {
    const DVD_HMSF_TIMECODE tc{1, 30, 15, static_cast<BYTE>(frame)};
    const DVD_HMSF_TIMECODE back = ReferenceTimeToHmsf(HmsfToReferenceTime(tc, 25.0), 25.0);
    EXPECT_EQ(back.bHours, 1);
    EXPECT_EQ(back.bMinutes, 30);
    EXPECT_EQ(back.bSeconds, 15);
    EXPECT_EQ(back.bFrames, frame);
  }
}

TEST(FormatReferenceTimeTest, RoundsToTheNearestSecond) {
  // Half a second rounds up and can carry through all fields: 59:59.5 becomes 01:00:00. The short
  // form drops the hours, so 100 hours read 00:00. The largest value ends in a fraction of about
  // 0.478 s and rounds down; adding half a second to it before dividing would overflow.
  const struct {
    REFERENCE_TIME rt;
    const wchar_t* full;
    const wchar_t* shortText;
  } cases[] = {
      {14'999'999, L"00:00:01", L"00:01"},
      {15'000'000, L"00:00:02", L"00:02"},
      {0, L"00:00:00", L"00:00"},
      {Hms(1, 2, 3), L"01:02:03", L"02:03"},
      {Hms(0, 59, 59, 500), L"01:00:00", L"00:00"},
      {Hms(100, 0, 0), L"100:00:00", L"00:00"},
      {std::numeric_limits<REFERENCE_TIME>::max(), L"256204778:48:05", L"48:05"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(W(FormatReferenceTime(c.rt)), c.full) << c.rt;
    EXPECT_EQ(W(FormatReferenceTimeShort(c.rt)), c.shortText) << c.rt;
  }
}

TEST(FormatTimeWithMillisecondsTest, TruncatesAndNamesTheUnsetTime) {
  // The first value is 3723.0015 seconds, and its 1.5 ms are shown as 001, not rounded to 002.
  const struct {
    REFERENCE_TIME rt;
    const wchar_t* expected;
  } cases[] = {
      {37'230'015'000, L"01:02:03,001"},       {37'230'019'999, L"01:02:03,001"},        {0, L"00:00:00,000"},
      {Hms(123, 4, 5, 678), L"123:04:05,678"}, {kInvalidReferenceTime, L"INVALID TIME"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(W(FormatTimeWithMilliseconds(c.rt)), c.expected) << c.rt;
  }
}

TEST(ParseTimeWithMillisecondsTest, ReadsFourFieldsOrGivesZero) {
  // Four fields with a comma before the last are required, and hours may have at most two digits.
  // Minutes above 59 are accepted. The last field is a count of milliseconds, so ",4" means 4 ms
  // and not 400. Zero also stands for failure, so a caller cannot tell bad text from time zero.
  const struct {
    const wchar_t* text;
    REFERENCE_TIME expected;
  } cases[] = {
      {L"01:02:03,500", 37'235'000'000},
      {L"1:2:3,4", Hms(1, 2, 3, 4)},
      {L"00:75:00,000", Hms(0, 75, 0)},
      // More seconds than 32 bits of 100-ns units can hold.
      {L"99:59:59,999", Hms(99, 59, 59, 999)},
      {L"1:2:3", 0},
      {L"100:00:00,000", 0},
      {L"01:02:03.500", 0},
      {L"", 0},
      {L"time", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseTimeWithMilliseconds(c.text), c.expected) << c.text;
  }
  EXPECT_EQ(ParseTimeWithMilliseconds(nullptr), 0);
}

TEST(ParseTimeWithMillisecondsTest, ReadsWhatFormatWrites) {
  // The values are whole milliseconds and stay below 100 hours, because the formatter drops finer
  // parts and the parser rejects three-digit hours.
  const REFERENCE_TIME times[] = {0, Hms(0, 0, 0, 1), Hms(1, 2, 3, 4), Hms(23, 59, 59, 999), Hms(99, 0, 0)};
  for (REFERENCE_TIME rt : times) {
    EXPECT_EQ(ParseTimeWithMilliseconds(FormatTimeWithMilliseconds(rt)), rt) << rt;
  }
}

TEST(FormatDurationTextTest, ShowsHoursOnlyWhenThereAreAny) {
  // Fractions are cut off here: 59:59.9 stays 59:59, where FormatReferenceTime would round it up
  // to a full hour.
  const struct {
    REFERENCE_TIME rt;
    const wchar_t* expected;
  } cases[] = {
      {Hms(0, 59, 59, 900), L"59:59"},          {Hms(1, 0, 0), L"01:00:00"},
      {Hms(12, 3, 4, 999), L"12:03:04"},        {Hms(0, 0, 7), L"00:07"},
      {kInvalidReferenceTime, L"INVALID TIME"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(W(FormatDurationText(c.rt)), c.expected) << c.rt;
  }
}

TEST(GetPerformanceTime100nsTest, MovesForward) {
  const REFERENCE_TIME first = GetPerformanceTime100ns();
  // Two milliseconds are 20,000 units, enough for a strict comparison even if the clock ticks more
  // coarsely than 100 ns.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const REFERENCE_TIME second = GetPerformanceTime100ns();
  EXPECT_GT(second, first);
}

}  // namespace
