// The arithmetic of the small-step commands: rate steps and presets, seek
// jumps with key-frame snapping, key-frame jumps, the jump to the beginning
// and the frame step back. Times are in 100-ns units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mainwindow {

// Rates of a file never go below 0.05 with SpeedStep steps, nor below
// 0.0625 when doubling and halving.
double NextFileRate(double rate, int speedStep, bool increase);
// A DVD plays forwards or backwards: steps double and halve through 1 and -1.
double NextDvdRate(double rate, bool increase);
bool CanDecreaseRate(double rate, bool dvd);
bool CanIncreaseRate(double rate);

// The rate of a preset command (5000-5029): a table rate, or for a file a
// frame-rate target divided by the presenter's frame rate (none without one).
std::optional<double> PresetRate(int id, bool dvd, double presenterFrameRate);
// Whether the preset carries the rate submenu's radio mark at `rate`.
bool PresetChecked(int id, bool dvd, double rate, double presenterFrameRate);

// Seek jumps (the Jump Forward and Backward commands).
struct SeekJump {
  int64_t jumpMs = 0;  // JumpDistS, JumpDistM or JumpDistL
  bool backward = false;
  bool small = false;  // the small pair of jumps
  bool flashGraph = false;
  bool fastSeek = true;
  bool allowInaccurateFastSeek = false;
  int64_t jumpDistS = 1000;
};
// The position to seek to, none when the step is 0. `keyFrames` is sorted.
std::optional<int64_t> SeekJumpTarget(const SeekJump& jump, int64_t position, int64_t duration,
                                      const std::vector<int64_t>& keyFrames);
// The key frame nearest `target` within [low, high]; the earlier of two at
// the same distance.
std::optional<int64_t> NearestKeyFrame(const std::vector<int64_t>& keyFrames, int64_t target, int64_t low,
                                       int64_t high);

// The next or previous key frame from `position`, none at either end.
std::optional<int64_t> KeyFrameJumpTarget(const std::vector<int64_t>& keyFrames, int64_t position, int64_t duration,
                                          bool forward, bool paused);

// The range start, or the A point when it lies inside the range; none when
// that is where playback already is.
std::optional<int64_t> JumpToBeginningTarget(int64_t rangeStart, int64_t aPoint, int64_t duration, int64_t position);

// Frame step back while forward steps are pending: from where stepping began,
// one frame short of the steps asked for.
int64_t FrameStepBackTarget(int64_t start, int pendingSteps, double averageFrameTimeSeconds);

// The on-screen texts of the rate and delay commands.
std::wstring SpeedText(double rate);
std::wstring AudioDelayText(int64_t shift);
std::wstring SubtitleDelayText(long delayMs);

}  // namespace mainwindow
