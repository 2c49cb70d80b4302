/*
 * Computes the next rate, position or on-screen text for the playback commands from the arguments
 * alone, with no state between calls. Rate steps do not apply the upper limit themselves; the two
 * Can functions tell the caller when to stop. Seek functions return none when there is nowhere to
 * go. Those that take key frames search by bisection, so the list must be sorted ascending.
 */
#include "mainwindow/PlaybackSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwchar>

namespace mainwindow {

namespace {

constexpr double kMinFileRate = 0.05;
constexpr double kMinHalvedRate = 0.0625;
constexpr double kMaxRate = 128.0;

struct Preset {
  int id;
  double rate;
};
// An id found in both tables has the same rate in each; the ids missing from the DVD table have no
// rate there.
constexpr Preset kFilePresets[] = {{5001, 0.25}, {5002, 0.5},  {5003, 0.75}, {5004, 0.9},  {5005, 1.0},
                                   {5006, 1.1},  {5007, 1.25}, {5008, 1.5},  {5009, 1.75}, {5010, 2.0},
                                   {5011, 3.0},  {5012, 4.0},  {5013, 6.0},  {5014, 8.0}};
constexpr Preset kDvdPresets[] = {{5001, 0.25}, {5002, 0.5}, {5005, 1.0}, {5010, 2.0}, {5012, 4.0}, {5014, 8.0}};

template <size_t N>
std::optional<double> Find(const Preset (&table)[N], int id) {
  for (const Preset& p : table) {
    if (p.id == id) return p.rate;
  }
  return std::nullopt;
}

// PresetRate looks in the file table first, so ids 5001 to 5014 get their rate there and not from
// here.
std::optional<double> FrameRateTarget(int id) {
  if (id <= 5000 || id >= 5029) return std::nullopt;
  if (id == 5019) return 23.976;
  if (id == 5020) return 24.0;
  if (id == 5022) return 59.94;
  return 25.0;
}

// Rates built up by repeated steps carry rounding errors, so an exact comparison could lose the
// menu mark.
bool Same(double a, double b) { return std::fabs(a - b) < 1e-9; }

}  // namespace

double NextFileRate(double rate, int speedStep, bool increase) {
  if (speedStep <= 0) return increase ? std::max(rate * 2, kMinHalvedRate) : std::max(rate / 2, kMinHalvedRate);
  // SpeedStep is in hundredths: 10 moves the rate by 0.1.
  const double step = speedStep / 100.0;
  if (!increase) return std::max(rate - step, kMinFileRate);
  if (rate > kMinFileRate) return std::max(rate + step, kMinFileRate);
  // From the bottom, back onto the grid of steps counted from 1.0.
  const double grid = 1.0 - (95 / speedStep) * step;
  return grid > kMinFileRate ? grid : grid + step;
}

// Stepping up runs -4, -2, -1, 1, 2, 4 and stepping down the reverse; the jump between -1 and 1
// avoids the fractions and 0.
double NextDvdRate(double rate, bool increase) {
  if (increase) {
    if (rate > 0) return rate * 2;
    if (rate >= -1) return 1.0;
    return rate / 2;
  }
  if (rate < 0) return rate * 2;
  if (rate <= 1) return -1.0;
  return rate / 2;
}

bool CanDecreaseRate(double rate, bool dvd) { return dvd ? rate > -kMaxRate : rate > kMinFileRate + 1e-9; }
bool CanIncreaseRate(double rate) { return rate < kMaxRate; }

std::optional<double> PresetRate(int id, bool dvd, double presenterFrameRate) {
  if (dvd) return Find(kDvdPresets, id);
  if (auto rate = Find(kFilePresets, id)) return rate;
  const auto target = FrameRateTarget(id);
  // Without a positive frame rate there is nothing to divide by. Target 24 on a 50 fps presenter
  // gives 0.48.
  if (!target || presenterFrameRate <= 0) return std::nullopt;
  return *target / presenterFrameRate;
}

bool PresetChecked(int id, bool dvd, double rate, double presenterFrameRate) {
  if (dvd) {
    const auto preset = Find(kDvdPresets, id);
    return preset && Same(*preset, rate);
  }
  if (const auto preset = Find(kFilePresets, id)) return Same(*preset, rate);
  const auto target = PresetRate(id, false, presenterFrameRate);
  if (!target || !Same(*target, rate)) return false;
  // A table rate that matches keeps the mark for itself.
  return std::none_of(std::begin(kFilePresets), std::end(kFilePresets),
                      [&](const Preset& p) { return Same(p.rate, rate); });
}

std::optional<int64_t> NearestKeyFrame(const std::vector<int64_t>& keyFrames, int64_t target, int64_t low,
                                       int64_t high) {
  std::optional<int64_t> best;
  auto it = std::lower_bound(keyFrames.begin(), keyFrames.end(), low);
  for (; it != keyFrames.end() && *it <= high; ++it) {
    // The strict comparison keeps the earlier key frame on a tie.
    if (!best || std::llabs(*it - target) < std::llabs(*best - target)) best = *it;
  }
  return best;
}

std::optional<int64_t> SeekJumpTarget(const SeekJump& jump, int64_t position, int64_t duration,
                                      const std::vector<int64_t>& keyFrames) {
  int64_t step = jump.jumpMs * 10000 * (jump.backward ? -1 : 1);
  if (step == 0) return std::nullopt;
  if (jump.flashGraph) step /= 1000000;
  // Only the lower end is clamped; a target past the duration is returned as it is, without
  // snapping.
  int64_t target = std::max<int64_t>(position + step, 0);
  if (jump.fastSeek && !keyFrames.empty()) {
    const int64_t size = std::llabs(step);
    int64_t back;
    int64_t forward;
    if (!jump.allowInaccurateFastSeek || (jump.small && jump.jumpDistS < 5000)) {
      // The strict window is 30% of the jump each way, at most 10 s: a 5 s jump may shift by 1.5
      // s, a 60 s jump by 10 s.
      back = forward = std::min<int64_t>(size * 3 / 10, 100000000);
    } else if (step > 0) {
      // The loose window reaches 20 s onward but only half the jump back, so a 30 s jump forward
      // still gains at least 15 s.
      back = step / 2;
      forward = 200000000;
    } else {
      back = 200000000;
      forward = size / 2;
    }
    if (target <= duration) {
      if (auto key = NearestKeyFrame(keyFrames, target, std::max<int64_t>(0, target - back), target + forward)) {
        target = *key;
      }
    }
  }
  return target;
}

std::optional<int64_t> KeyFrameJumpTarget(const std::vector<int64_t>& keyFrames, int64_t position, int64_t duration,
                                          bool forward, bool paused) {
  if (keyFrames.empty()) return std::nullopt;
  if (forward) {
    // The extra 1 ms keeps a position on a key frame from finding that same frame again.
    auto it = std::lower_bound(keyFrames.begin(), keyFrames.end(), position + 10000);
    if (it == keyFrames.end() || *it > duration) return std::nullopt;
    return *it;
  }
  // While playing, the position runs on between presses, so key frames less than 0.5 s behind are
  // passed over. With key frames at 0 and 10 s, position 10.3 s goes to 0 when playing and to 10 s
  // when paused.
  const int64_t limit = position - (paused ? 10000 : 5000000);
  auto it = std::upper_bound(keyFrames.begin(), keyFrames.end(), limit);
  if (it == keyFrames.begin()) return std::nullopt;
  return *std::prev(it);
}

std::optional<int64_t> JumpToBeginningTarget(int64_t rangeStart, int64_t aPoint, int64_t duration, int64_t position) {
  const int64_t target = (aPoint > rangeStart && aPoint < duration) ? aPoint : rangeStart;
  if (target == position) return std::nullopt;
  return target;
}

// One pending step gives the start itself; at 0.04 s a frame, three give start + 800000.
int64_t FrameStepBackTarget(int64_t start, int pendingSteps, double averageFrameTimeSeconds) {
  const auto frame = static_cast<int64_t>(std::llround(averageFrameTimeSeconds * 10000000.0));
  return start + (pendingSteps - 1) * frame;
}

std::wstring SpeedText(double rate) {
  wchar_t text[64];
  std::swprintf(text, 64, L"Speed: %.2lfx", rate);
  return text;
}

std::wstring AudioDelayText(int64_t shift) {
  wchar_t text[64];
  // The shift is in 100-ns units and the division drops part milliseconds: 15000 shows as 1 ms.
  std::swprintf(text, 64, L"Audio delay: %lld ms", static_cast<long long>(shift / 10000));
  return text;
}

std::wstring SubtitleDelayText(long delayMs) {
  wchar_t text[64];
  std::swprintf(text, 64, L"Sub delay: %ld ms", delayMs);
  return text;
}

}  // namespace mainwindow
