// The arithmetic of the bars along the bottom of the main window: where the
// seek bar's channel, thumb and time text sit, how a position maps to a pixel
// and back, and the texts of the status bar's time. Kept apart from the
// windows so that the rules can be checked on their own.
#pragma once

#include "platform/atl/atltypes.h"
#include "platform/base/types.h"
#include "platform/dshow/reftime.h"
#include "platform/text/atlstr.h"

// The options the bars read at every use (from the player's settings).
struct BarOptions {
  bool modernTheme = false;          // the modern theme draws the bars
  int modernSeekbarHeight = 16;      // "ModernSeekbarHeight"
  int timeOnSeekBar = 0;             // "TimeOnSeekBar": 0 never, 1 always, 2 while the status bar is hidden
  bool timeOnSeekBarLeft = false;    // "TimeOnSeekBarLeft"
  bool remainingTime = false;        // "RemainingTime"
  bool highPrecisionTimer = false;   // "HighPrecisionTimer"
  bool timerShowPercentage = false;  // "TimerShowPercentage"
  bool fastSeek = true;              // "FastSeek"
  bool allowInaccurateFastseek = false;    // "AllowInaccurateFastseek"
  bool pauseWhileDraggingSeekbar = true;   // "PauseWhileDraggingSeekbar"
  bool showAudioFormatInStatusbar = true;  // "ShowAudioFormatInStatusbar"
  int hideCaptionMenu = 0;           // "HideCaptionMenu"
  bool resyncPanelVisible = false;   // the subtitle resync panel shows (forces milliseconds)
  bool controlsToolBarVisible = true;  // the controls tool bar is among the visible controls
  bool statusBarVisible = true;        // the status bar is among the visible controls
  bool useTimeTooltip = true;          // "UseTimeTooltip": the time under the mouse over the seek bar
  int timeTooltipPosition = 0;         // "TimeTooltipPosition": 0 above the channel, else beside the mouse
};

namespace bars {

// The seek bar's channel in its client rectangle.
CRect SeekChannelRect(const CRect& client, const BarOptions& options, int dpiX, int dpiY);
// Whether the time text is drawn on the seek bar.
bool TimeOnSeekBar(const BarOptions& options);
// The channel less the room the time text takes at its end (the larger of
// the two widths and 8 pixels), when the time is on the bar and not empty.
CRect SeekChannelWithTime(const CRect& channel, const BarOptions& options, bool timeTextEmpty, int templateWidth,
                          int textWidth);
// The time text's rectangle: empty at the chosen end when not on the bar.
CRect SeekTimeTextRect(const CRect& channel, const BarOptions& options, int templateWidth, int textWidth);
// The client area less the time text's side: where clicks seek.
CRect SeekableArea(const CRect& client, const CRect& channelWithTime, const BarOptions& options, bool timeShown);

// Offset of a time from the channel's left edge, 0..width-1; 0 without a
// duration (stop <= start) or a channel.
int PositionToOffset(REFERENCE_TIME time, REFERENCE_TIME start, REFERENCE_TIME stop, int channelWidth);
// The time under a client x, clamped into the channel; -1 without a
// duration or when the channel has no width (a narrow window ignores seeks).
REFERENCE_TIME XToPosition(int x, const CRect& channelWithTime, REFERENCE_TIME start, REFERENCE_TIME stop);
// The thumb around a drawn offset.
CRect SeekThumbRect(const CRect& channelWithTime, int offset, int dpiX, int dpiY);

// The widest time text the bar may show, measured once per font and form.
CString SeekTimeTemplate(bool hasDuration, REFERENCE_TIME stop, REFERENCE_TIME position, const BarOptions& options);

// The status bar's time: position and duration as the time format says
// ("media" 100-ns times or frame numbers; anything else gives empty).
enum class TimeFormatKind { Media, Frame, Other };
CString FormatPlaybackTime(REFERENCE_TIME position, REFERENCE_TIME duration, bool precise, TimeFormatKind format,
                           const BarOptions& options);
// One time as "hh:mm:ss" or "mm:ss" (hours shown when asked), plus ".mmm"
// when precise. Negative times count as 0.
CString FormatClockTime(REFERENCE_TIME time, bool withHours, bool precise);

}  // namespace bars
