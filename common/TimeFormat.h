// Reference times (signed 64-bit counts of 100 ns) to and from the texts and
// timecodes the player shows and reads, and the 100-ns performance clock.
#pragma once

#include "platform/base/types.h"
#include "platform/text/atlstr.h"

// REFERENCE_TIME and DirectShow's DVD timecode (four bytes, each keeping only
// the low 8 bits of its value).
#include "platform/dshow/reftime.h"

// The smallest 64-bit value marks a time that was never set.
inline constexpr REFERENCE_TIME kInvalidReferenceTime = static_cast<REFERENCE_TIME>(-9223372036854775807LL - 1);

inline constexpr REFERENCE_TIME kUnitsPerMillisecond = 10'000;
inline constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;
inline constexpr REFERENCE_TIME kUnitsPerMinute = 600'000'000;
inline constexpr REFERENCE_TIME kUnitsPerHour = 36'000'000'000;

// Truncated (never rounded); frames are milliseconds × rate / 1000, 0 for a
// rate of 0.
DVD_HMSF_TIMECODE ReferenceTimeToHmsf(REFERENCE_TIME rt, double frameRate = 0.0);
DVD_HMSF_TIMECODE ReferenceTimeToHms(REFERENCE_TIME rt);
// Frames are ignored when the rate is 0 or negative; whole milliseconds.
REFERENCE_TIME HmsfToReferenceTime(const DVD_HMSF_TIMECODE& hmsf, double frameRate = 0.0);

// "hh:mm:ss" rounded to the nearest second (a half second rounds up).
CString FormatReferenceTime(REFERENCE_TIME rt);
// "mm:ss" with the same rounding; the hours are dropped.
CString FormatReferenceTimeShort(REFERENCE_TIME rt);
// "hh:mm:ss,mmm" truncated, or "INVALID TIME" for the unset value.
CString FormatTimeWithMilliseconds(REFERENCE_TIME rt);
// Reads "hh:mm:ss,mmm" (at most 2, 2, 2 and 3 digits); 0 when it does not
// parse.
REFERENCE_TIME ParseTimeWithMilliseconds(LPCWSTR text);
// "hh:mm:ss" when there are hours, else "mm:ss", truncated; "INVALID TIME" for
// the unset value.
CString FormatDurationText(REFERENCE_TIME rt);

// The performance counter in 100-ns units from an arbitrary origin.
REFERENCE_TIME GetPerformanceTime100ns();
