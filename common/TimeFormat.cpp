/*
 * Converts 100-ns times to display texts and DVD timecodes and back, and reads a clock in the same
 * unit. ReferenceTimeToHmsf does the splitting for ReferenceTimeToHms and FormatDurationText,
 * while the other formatters divide the time themselves. FormatReferenceTime and
 * FormatReferenceTimeShort first round to the nearest second; the other conversions truncate. The
 * only state kept is the counter frequency, fetched on the first clock reading.
 */
#include "common/TimeFormat.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "platform/text/crt_format.h"
#include "platform/threads/profileapi.h"
#include "platform/threads/timeapi.h"

namespace {

constexpr REFERENCE_TIME kHalfSecond = kUnitsPerSecond / 2;
constexpr wchar_t kInvalidTimeText[] = L"INVALID TIME";

// Converts a truncated double to an integer without the undefined behaviour of
// an out-of-range cast (NaN and huge products saturate).
LONGLONG TruncateToInt64(double value) {
  if (std::isnan(value)) {
    return 0;
  }
  // As a double this literal becomes 2^63, one above the largest LONGLONG, so values from there on
  // must saturate before the cast.
  constexpr double kLimit = 9223372036854775807.0;
  if (value >= kLimit) {
    return std::numeric_limits<LONGLONG>::max();
  }
  if (value <= -kLimit) {
    return std::numeric_limits<LONGLONG>::min();
  }
  return static_cast<LONGLONG>(value);
}

// Going through unsigned makes the wrap modulo 256 work for negative values too; 300 becomes 44.
BYTE LowByte(LONGLONG value) { return static_cast<BYTE>(static_cast<ULONGLONG>(value) & 0xFF); }

// Adds half a second for rounding to the nearest second; the largest times
// saturate instead of overflowing.
REFERENCE_TIME RoundedToSecond(REFERENCE_TIME rt) {
  if (rt > std::numeric_limits<REFERENCE_TIME>::max() - kHalfSecond) {
    return std::numeric_limits<REFERENCE_TIME>::max();
  }
  return rt + kHalfSecond;
}

}  // namespace

DVD_HMSF_TIMECODE ReferenceTimeToHmsf(REFERENCE_TIME rt, double frameRate) {
  // For 1 h 2 min 3.5 s, rt is 37,235,000,000: 3723 seconds, 62 minutes, 1 hour and 500
  // milliseconds left over, which at 25 frames per second gives frame 12 (12.5 truncated).
  const LONGLONG seconds = rt / kUnitsPerSecond;
  const LONGLONG minutes = seconds / 60;
  const LONGLONG hours = minutes / 60;
  const LONGLONG milliseconds = rt / kUnitsPerMillisecond - (rt / kUnitsPerMillisecond / 1000) * 1000;

  DVD_HMSF_TIMECODE hmsf{};
  hmsf.bHours = LowByte(hours);
  hmsf.bMinutes = LowByte(minutes - 60 * hours);
  hmsf.bSeconds = LowByte(seconds - 60 * minutes);
  hmsf.bFrames = LowByte(TruncateToInt64(static_cast<double>(milliseconds) * frameRate / 1000.0));
  return hmsf;
}

DVD_HMSF_TIMECODE ReferenceTimeToHms(REFERENCE_TIME rt) {
  DVD_HMSF_TIMECODE hmsf = ReferenceTimeToHmsf(rt, 0.0);
  hmsf.bFrames = 0;
  return hmsf;
}

REFERENCE_TIME HmsfToReferenceTime(const DVD_HMSF_TIMECODE& hmsf, double frameRate) {
  double milliseconds = ((hmsf.bHours * 60.0 + hmsf.bMinutes) * 60.0 + hmsf.bSeconds) * 1000.0;
  if (frameRate > 0.0) {
    // Frame 12 at 25 per second gives 480 ms, so a time of 500 ms that went through
    // ReferenceTimeToHmsf comes back 20 ms earlier.
    milliseconds += hmsf.bFrames * 1000.0 / frameRate;
  }
  return TruncateToInt64(milliseconds) * kUnitsPerMillisecond;
}

CString FormatReferenceTime(REFERENCE_TIME rt) {
  // Rounding before the split lets the carry reach minutes and hours: 59.5 s shows as 00:01:00.
  rt = RoundedToSecond(rt);
  CString text;
  text.Format(L"%02d:%02d:%02d", static_cast<int>(rt / kUnitsPerHour), static_cast<int>(rt / kUnitsPerMinute % 60),
              static_cast<int>(rt / kUnitsPerSecond % 60));
  return text;
}

CString FormatReferenceTimeShort(REFERENCE_TIME rt) {
  rt = RoundedToSecond(rt);
  CString text;
  text.Format(L"%02d:%02d", static_cast<int>(rt / kUnitsPerMinute % 60), static_cast<int>(rt / kUnitsPerSecond % 60));
  return text;
}

CString FormatTimeWithMilliseconds(REFERENCE_TIME rt) {
  if (rt == kInvalidReferenceTime) {
    return CString(kInvalidTimeText);
  }
  CString text;
  text.Format(L"%02d:%02d:%02d,%03d", static_cast<int>(rt / kUnitsPerHour), static_cast<int>(rt / kUnitsPerMinute % 60),
              static_cast<int>(rt / kUnitsPerSecond % 60), static_cast<int>(rt / kUnitsPerMillisecond % 1000));
  return text;
}

REFERENCE_TIME ParseTimeWithMilliseconds(LPCWSTR text) {
  if (text == nullptr) {
    return 0;
  }
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int milliseconds = 0;
  // All four fields must convert, but they may be shorter and are not range-checked: "0:75:0,5"
  // gives 75 minutes and 5 ms, not 500 ms.
  if (swscanf(text, L"%02d:%02d:%02d,%03d", &hours, &minutes, &seconds, &milliseconds) != 4) {
    return 0;
  }
  // Two-digit fields keep the second count small, but its product with the
  // units per second needs 64 bits.
  const LONGLONG totalSeconds = static_cast<LONGLONG>(hours) * 3600 + static_cast<LONGLONG>(minutes) * 60 + seconds;
  return static_cast<LONGLONG>(milliseconds) * kUnitsPerMillisecond + totalSeconds * kUnitsPerSecond;
}

CString FormatDurationText(REFERENCE_TIME rt) {
  if (rt == kInvalidReferenceTime) {
    return CString(kInvalidTimeText);
  }
  const DVD_HMSF_TIMECODE hmsf = ReferenceTimeToHmsf(rt, 0.0);
  CString text;
  if (hmsf.bHours != 0) {
    text.Format(L"%02u:%02u:%02u", static_cast<unsigned>(hmsf.bHours), static_cast<unsigned>(hmsf.bMinutes),
                static_cast<unsigned>(hmsf.bSeconds));
  } else {
    text.Format(L"%02u:%02u", static_cast<unsigned>(hmsf.bMinutes), static_cast<unsigned>(hmsf.bSeconds));
  }
  return text;
}

REFERENCE_TIME GetPerformanceTime100ns() {
  static LONGLONG frequency = 0;
  static std::once_flag once;
  // Runs once even when first calls coincide. A frequency still 0 afterwards means the query
  // failed and selects the millisecond timer below.
  std::call_once(once, [] {
    LARGE_INTEGER value{};
    if (QueryPerformanceFrequency(&value)) {
      frequency = value.QuadPart;
    }
  });

  if (frequency == 0) {
    return static_cast<REFERENCE_TIME>(timeGetTime()) * kUnitsPerMillisecond;
  }
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  // Multiplying first keeps the precision, and 128 bits hold the product: with a 10 MHz counter a
  // 64-bit product would overflow after about 25.6 hours.
  const __int128 quotient = static_cast<__int128>(counter.QuadPart) * kUnitsPerSecond / frequency;
  if (quotient > std::numeric_limits<LONGLONG>::max()) {
    return std::numeric_limits<LONGLONG>::max();
  }
  if (quotient < std::numeric_limits<LONGLONG>::min()) {
    return std::numeric_limits<LONGLONG>::min();
  }
  return static_cast<REFERENCE_TIME>(quotient);
}
