/*
 * Works out the seek bar's geometry and the text of the playback time. SeekChannelRect gives the
 * bare channel and SeekChannelWithTime cuts the room for the time text from it; the cut channel is
 * what the mouse mapping and the thumb work on, whereas SeekTimeTextRect places its text at the
 * edge of the channel it is given. Nothing is kept between calls, so callers must pass the same
 * options and text widths to the functions whose results have to fit together.
 */
#include "panels/BarLayout.h"

#include <algorithm>

#include "common/TimeFormat.h"
#include "platform/base/winbase.h"

namespace bars {

CRect SeekChannelRect(const CRect& client, const BarOptions& options, int dpiX, int dpiY) {
  CRect channel = client;
  channel.top += 1;
  if (options.controlsToolBarVisible) channel.bottom += 2;
  // At 96 dpi the modern theme leaves a margin of 2 pixels on each side, and 3 at 144 dpi; the
  // other theme leaves 8 both ways at 96 dpi.
  if (options.modernTheme) {
    const int d = 2 * dpiX / 96;
    channel.DeflateRect(d, d);
  } else {
    channel.DeflateRect(dpiX / 12, 7 * dpiY / 96 + 1);
  }
  return channel;
}

bool TimeOnSeekBar(const BarOptions& options) {
  if (!options.modernTheme) return false;
  // 1 shows the time whenever the theme allows it, 2 only while the status bar is hidden.
  return options.timeOnSeekBar == 1 || (options.timeOnSeekBar == 2 && !options.statusBarVisible);
}

CRect SeekChannelWithTime(const CRect& channel, const BarOptions& options, bool timeTextEmpty, int templateWidth,
                          int textWidth) {
  CRect result = channel;
  if (!TimeOnSeekBar(options) || timeTextEmpty) return result;
  // The wider of the two widths counts, so the channel keeps its size while shorter texts come and
  // go. With a template of 90 and a text of 80 the room is 98, and a channel from 0 to 500 ends at
  // 402. The limits below stop at an empty channel instead of a negative width.
  const int room = 8 + std::max(templateWidth, textWidth);
  if (options.timeOnSeekBarLeft)
    result.left = std::min(result.right, result.left + room);
  else
    result.right = std::max(result.left, result.right - room);
  return result;
}

CRect SeekTimeTextRect(const CRect& channel, const BarOptions& options, int templateWidth, int textWidth) {
  CRect result = channel;
  // Without the time on the seek bar the width is 0, which leaves an empty rectangle at the
  // channel's edge.
  const int width = TimeOnSeekBar(options) ? std::max(templateWidth, textWidth) : 0;
  if (options.timeOnSeekBarLeft)
    result.right = result.left + width;
  else
    result.left = result.right - width;
  return result;
}

// Only the side with the time text is cut off; the margin on the other side stays part of the
// area, and XToPosition clamps clicks there to the channel's end.
CRect SeekableArea(const CRect& client, const CRect& channelWithTime, const BarOptions& options, bool timeShown) {
  CRect area = client;
  if (!timeShown) return area;
  if (options.timeOnSeekBarLeft)
    area.left = channelWithTime.left;
  else
    area.right = channelWithTime.right;
  return area;
}

int PositionToOffset(REFERENCE_TIME time, REFERENCE_TIME start, REFERENCE_TIME stop, int channelWidth) {
  if (stop <= start || channelWidth <= 0) return 0;
  time = std::clamp(time, start, stop);
  const auto offset = static_cast<__int128>(time - start) * channelWidth / (stop - start);
  // The offset stops at the last pixel: over a width of 200, half of the range gives 100 and the
  // end gives 199 instead of 200.
  return static_cast<int>(std::min<__int128>(offset, channelWidth - 1));
}

REFERENCE_TIME XToPosition(int x, const CRect& channelWithTime, REFERENCE_TIME start, REFERENCE_TIME stop) {
  const int width = channelWithTime.Width();
  // A window narrower than the thumb has no channel to map onto.
  if (stop <= start || width <= 0) return -1;
  // The right edge itself is allowed, so that a click there reaches stop exactly. For a channel
  // from 10 to 210 and a range of 0 to 1000, x = 60 gives 250.
  x = std::clamp(x, static_cast<int>(channelWithTime.left), static_cast<int>(channelWithTime.right));
  return start + static_cast<REFERENCE_TIME>(static_cast<__int128>(x - channelWithTime.left) * (stop - start) / width);
}

CRect SeekThumbRect(const CRect& channelWithTime, int offset, int dpiX, int dpiY) {
  const int e = 5 * dpiY / 96;
  const int k = MulDiv(channelWithTime.Height(), dpiX, dpiY);
  const int x = channelWithTime.left + offset;
  // The 1 added on the left balances the exclusive right edge. At 96 dpi with a channel 10 high
  // and x = 58, the thumb runs from 49 up to but not including 68, which centres it on 58.
  return CRect(x - (k / 2 + e) + 1, channelWithTime.top - e, x + k / 2 + e, channelWithTime.bottom + e);
}

// Builds a text of zeros as long as the longest time to expect, for measuring the room. It has to
// follow the layout of FormatPlaybackTime, or the room would not fit the text.
CString SeekTimeTemplate(bool hasDuration, REFERENCE_TIME stop, REFERENCE_TIME position, const BarOptions& options) {
  const REFERENCE_TIME reference = hasDuration ? stop : position;
  CString one;
  if (reference < kUnitsPerHour) {
    one = L"00:00";
  } else {
    int digits = 0;
    // Counts the digits of the hours: 100 hours give three, so the template starts with "000", and
    // fewer than ten still get two.
    for (REFERENCE_TIME hours = reference / kUnitsPerHour; hours > 0; hours /= 10) ++digits;
    one = CString(L'0', std::max(digits, 2)) + L":00:00";
  }
  if (options.highPrecisionTimer || options.resyncPanelVisible) one += L".000";
  if (!hasDuration) return one;
  CString text = one + L" / " + one;
  if (options.remainingTime) text = L"- " + text;
  if (options.timerShowPercentage) text += L" (100.0%)";
  return text;
}

CString FormatClockTime(REFERENCE_TIME time, bool withHours, bool precise) {
  if (time < 0) time = 0;
  const DVD_HMSF_TIMECODE hms = ReferenceTimeToHms(time);
  CString text;
  if (withHours)
    text.Format(L"%02u:%02u:%02u", static_cast<unsigned>(hms.bHours), static_cast<unsigned>(hms.bMinutes),
                static_cast<unsigned>(hms.bSeconds));
  else
    text.Format(L"%02u:%02u", static_cast<unsigned>(hms.bMinutes), static_cast<unsigned>(hms.bSeconds));
  if (precise) {
    CString ms;
    // Times are in units of 100 ns, so 10000 make a millisecond: 12345678 gives 1234 ms and the
    // text ".234".
    ms.Format(L".%03d", static_cast<int>(time / 10000 % 1000));
    text += ms;
  }
  return text;
}

namespace {

bool HasHours(REFERENCE_TIME time) { return time > 0 && ReferenceTimeToHms(time).bHours != 0; }

CString FrameText(REFERENCE_TIME frames) {
  CString text;
  text.Format(L"%lld", static_cast<long long>(frames));
  return text;
}

}  // namespace

CString FormatPlaybackTime(REFERENCE_TIME position, REFERENCE_TIME duration, bool precise, TimeFormatKind format,
                           const BarOptions& options) {
  precise = precise || options.highPrecisionTimer;
  // Without a duration there is nothing to count down from, so the remaining time and the
  // percentage are left out even if the options ask for them.
  if (duration <= 0) {
    if (format == TimeFormatKind::Media) return FormatClockTime(position, HasHours(position), precise);
    if (format == TimeFormatKind::Frame) return FrameText(position);
    return CString();
  }
  // Past the end the remaining time is nothing left, never a wrapped-around
  // huge number.
  const REFERENCE_TIME remaining = std::max<REFERENCE_TIME>(duration - position, 0);
  CString pos, dur, rem;
  if (format == TimeFormatKind::Media) {
    // All parts get hours or none do. A position of 61 minutes in a file of 59 brings them in for
    // both: "01:01:00 / 00:59:00".
    const bool hours = HasHours(duration) || (position > duration && HasHours(position));
    pos = FormatClockTime(position, hours, precise);
    dur = FormatClockTime(duration, hours, precise);
    rem = FormatClockTime(remaining, hours, precise);
  } else if (format == TimeFormatKind::Frame) {
    pos = FrameText(position);
    dur = FrameText(duration);
    rem = FrameText(remaining);
  }
  CString text = options.remainingTime ? L"- " + rem + L" / " + dur : pos + L" / " + dur;
  if (options.timerShowPercentage) {
    // The percentage belongs to the time shown first: at 30 of 120 it is 25.0%, or 75.0% when the
    // remaining time is shown.
    const double part = static_cast<double>(options.remainingTime ? remaining : position) * 100.0 /
                        static_cast<double>(duration);
    CString percent;
    percent.Format(L" (%.01f%%)", part);
    text += percent;
  }
  return text;
}

}  // namespace bars
