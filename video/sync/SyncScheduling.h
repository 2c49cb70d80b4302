// The sync renderer's timing decisions, apart from its threads and devices
// so that they run on any clock: how well the frame rate fits the display's
// (the cycle mismatch that turns v-sync snapping on), and, for each frame the
// present thread takes, whether it is shown at once, released unseen,
// dropped or waited for, and how long. With "SynchronizeNearest" the wait
// ends a set time before the first predicted v-blank at which the frame is
// due, with a hysteresis that keeps frames from flipping between two
// v-blanks when the frame rate is close to a multiple of the refresh rate.
#pragma once

#include <cstdint>

namespace PelkSync {

struct CycleMatch {
  double mismatch = 1.0;           // relative: (k x display cycle - frame cycle) / frame cycle
  double closestDisplayCycle = 0;  // k x display cycle of the best k, ms; 0 when none was found
};

// The k of 1 to 8 whose k display cycles come closest to one frame cycle
// (both in ms); mismatch 1.0 when either cycle is 0.
CycleMatch CycleMismatch(double displayCycleMs, double frameCycleMs);

// Snap to v-sync when the frame cycle fits the display within 5 %.
inline bool SnapsToVSync(double mismatch) { return mismatch < 0.05 && mismatch > -0.05; }

// What the present thread keeps from one frame to the next.
struct NearestState {
  int64_t hysteresis = 0;       // 100 ns
  int paintTimeCorrection = 0;  // ms the frame is shown after its time stamp
  int previousCorrection = 0;
  bool hysteresisDirection = false;
  bool prerolled = false;
  // The time stamp of the frame last shown (100 ns), and of the one before.
  int64_t sampleTime = 0;
  int64_t previousSampleTime = 0;
};

struct FrameTiming {
  bool sampleTimeKnown = true;
  int64_t sampleTime = 0;  // 100 ns, the frame's time stamp
  int64_t clockTime = 0;   // 100 ns, the presentation clock now
  bool stepping = false;
  bool synchronizeNearest = true;
  double displayCycleMs = 0;  // D
  double targetSyncOffsetMs = 12.0;
  // The v-blank the last paint predicted and the graph reference clock now
  // (100 ns); referenceTime 0 without a clock.
  int64_t estimatedVBlankTime = 0;
  int64_t referenceTime = 0;
  bool snapToVSync = false;
};

enum class FrameAction {
  Wait,     // show it after `waitMs` (0: at once)
  Release,  // its time stamp repeats the previous one: let it go unseen and uncounted
  Skip,     // too late: drop it and count it dropped
};

struct FrameDecision {
  FrameAction action = FrameAction::Wait;
  int waitMs = 1;
};

// One frame taken from the scheduled list. A frame skipped leaves the
// sample time as it was before it.
FrameDecision ScheduleFrame(const FrameTiming& timing, NearestState& state);

// What every paint measures: the interval since the previous paint's
// v-blank and how far the paint landed from the next v-blank, each in a ring
// of the last 126 values with its mean, deviation and extremes (over the
// values written so far), and the glitches (intervals more than half a
// display cycle off the mean).
class PaintTimings {
 public:
  static constexpr int kHistory = 126;
  PaintTimings() { Reset(); }

  // `vblankTime` in 100 ns; the display cycle in ms. Returns the measured
  // frame rate (1e7 / mean interval; 0 while the mean is 0). The first paint,
  // and the first after a reset, only starts the next interval.
  double RecordFrameInterval(int64_t vblankTime, double displayCycleMs);
  // `offset` in 100 ns.
  void RecordSyncOffset(int64_t offset);
  // Extremes, glitches and the previous paint forgotten (the histories stay).
  void Reset();

  int64_t interval[kHistory] = {};
  int64_t syncOffset[kHistory] = {};
  int intervalIndex = 0, syncOffsetIndex = 0;
  int intervalsWritten = 0, syncOffsetsWritten = 0;
  int64_t previousPaint = -1;
  double meanInterval = 0, intervalStdDev = 0;
  double meanSyncOffset = 0, syncOffsetStdDev = 0;
  int64_t maxIntervalDeviation = 0, minIntervalDeviation = 0;
  int64_t maxSyncOffset = 0, minSyncOffset = 0;
  unsigned glitches = 0;
  double frameRate = 0;
};

// Streaming begins, or a flush: the next frame is shown at once and the
// hysteresis and correction start again from 0.
void RestartTiming(NearestState& state, bool streamingBegins);

}  // namespace PelkSync
