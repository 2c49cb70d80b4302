// The full-screen display-mode rules: which mode a frame rate asks for, and
// the frame rates a video's frame duration and a DVD's time code give.
#pragma once

#include <optional>
#include <vector>

#include "app/AppSettings.h"
#include "platform/dshow/reftime.h"

namespace mainwindow {

struct DisplayModeChoice {
  AutoChangeMode::DisplayMode mode;
  int audioDelayMs = 0;
};

// The first checked rule whose range holds the rate (both ends included)
// gives its mode and sound delay; when none does, the first rule's mode with
// `defaultAudioDelayMs`. Nothing without rules.
std::optional<DisplayModeChoice> ChooseDisplayModeRule(const std::vector<AutoChangeMode>& rules, double frameRate,
                                                       int defaultAudioDelayMs);

// Frames per second of a frame duration in 100-ns units (0 taken as 1).
double FrameRateOfFrameDuration(REFERENCE_TIME perFrame);

// Frames per second a DVD's time-code flags tell: 30, 29.97 when frames are
// dropped, else 25.
double FrameRateOfDvdTimeCode(ULONG timeCodeFlags);

}  // namespace mainwindow
