/*
 * Judges each frame against the clock and keeps paint statistics beside that. ScheduleFrame builds
 * its target time in 100-ns units but compares in whole milliseconds, and carries the last time
 * stamp, correction and hysteresis in NearestState, so it must see frames in the order they are
 * taken. RestartTiming clears part of that state; PaintTimings shares none of it.
 */
#include "video/sync/SyncScheduling.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "video/d3d9/TimingRing.h"

namespace PelkSync {

// A tie keeps the smaller k, and the starting mismatch of 1.0 is also the limit: a display cycle
// at least twice the frame cycle finds nothing. With 20 and 41 ms, k = 2 wins at about -0.024.
CycleMatch CycleMismatch(double displayCycleMs, double frameCycleMs) {
  CycleMatch match;
  if (displayCycleMs == 0 || frameCycleMs == 0) return match;
  for (int k = 1; k <= 8; ++k) {
    const double diff = (k * displayCycleMs - frameCycleMs) / frameCycleMs;
    if (std::fabs(diff) < std::fabs(match.mismatch)) {
      match.mismatch = diff;
      match.closestDisplayCycle = k * displayCycleMs;
    }
  }
  return match;
}

void PaintTimings::Reset() {
  previousPaint = -1;
  glitches = 0;
  maxIntervalDeviation = INT64_MIN;
  minIntervalDeviation = INT64_MAX;
  maxSyncOffset = INT64_MIN;
  minSyncOffset = INT64_MAX;
}

// With a 20 ms cycle and a 40 ms mean, an interval of 51 ms is a glitch, being more than 10 ms
// off. The test precedes the new mean, which would already include this interval.
double PaintTimings::RecordFrameInterval(int64_t vblankTime, double displayCycleMs) {
  // The first paint has no interval: it starts the next one.
  if (previousPaint == -1) {
    previousPaint = vblankTime;
    return frameRate;
  }
  intervalIndex = (intervalIndex + 1) % kHistory;
  interval[intervalIndex] = vblankTime - previousPaint;
  // Against the mean of the samples before this one.
  if (intervalsWritten > 0 &&
      std::fabs(static_cast<double>(interval[intervalIndex]) - meanInterval) / 10000.0 > displayCycleMs / 2)
    ++glitches;
  intervalsWritten = std::min(intervalsWritten + 1, kHistory);
  const qmv::video::TimingRingFigures f =
      qmv::video::FiguresOfRing(interval, kHistory, intervalIndex, intervalsWritten);
  meanInterval = f.mean;
  intervalStdDev = f.deviation;
  // Kept since the last reset.
  maxIntervalDeviation = std::max(maxIntervalDeviation, static_cast<int64_t>(std::llround(f.highest - f.mean)));
  minIntervalDeviation = std::min(minIntervalDeviation, static_cast<int64_t>(std::llround(f.lowest - f.mean)));
  previousPaint = vblankTime;
  frameRate = meanInterval > 0 ? 1e7 / meanInterval : 0;
  return frameRate;
}

void PaintTimings::RecordSyncOffset(int64_t offset) {
  syncOffsetIndex = (syncOffsetIndex + 1) % kHistory;
  syncOffset[syncOffsetIndex] = offset;
  syncOffsetsWritten = std::min(syncOffsetsWritten + 1, kHistory);
  const qmv::video::TimingRingFigures f =
      qmv::video::FiguresOfRing(syncOffset, kHistory, syncOffsetIndex, syncOffsetsWritten);
  maxSyncOffset = std::max(maxSyncOffset, f.highest);
  minSyncOffset = std::min(minSyncOffset, f.lowest);
  meanSyncOffset = f.mean;
  syncOffsetStdDev = f.deviation;
}

void RestartTiming(NearestState& state, bool streamingBegins) {
  state.prerolled = false;
  state.paintTimeCorrection = 0;
  if (streamingBegins) state.hysteresis = 0;
}

FrameDecision ScheduleFrame(const FrameTiming& timing, NearestState& state) {
  FrameDecision decision;
  state.previousSampleTime = state.sampleTime;
  // Puts the old time stamp back, so a later frame with the dropped one's stamp is judged by its
  // own lateness, not released as a repeat.
  const auto skip = [&] {
    state.sampleTime = state.previousSampleTime;
    decision.action = FrameAction::Skip;
    return decision;
  };
  // The first frame after a start, a flush or a renegotiation shows at once,
  // whatever its time stamp.
  if (!state.prerolled) {
    state.prerolled = true;
    decision.waitMs = 0;
    return decision;
  }
  if (!timing.sampleTimeKnown) return decision;  // wait stays 1 ms
  state.sampleTime = timing.sampleTime;
  if (state.sampleTime == state.previousSampleTime) {
    decision.action = FrameAction::Release;
    decision.waitMs = 0;
    return decision;
  }

  const double d = timing.displayCycleMs;
  const int dt = static_cast<int>(d);
  int64_t wait = (timing.sampleTime - timing.clockTime) / 10000;
  if (timing.stepping) {
    wait = 0;
  } else if (timing.synchronizeNearest) {
    if (wait < -dt) return skip();
    int64_t a = (timing.estimatedVBlankTime - timing.referenceTime) / 10000;
    // A prediction more than a cycle away either side is replaced by one cycle ago.
    if (a > dt || a < -dt) a = -dt;
    // Target ms before the v-blank after the one the last paint predicted,
    // then whole cycles on until the frame is due.
    int64_t t = static_cast<int64_t>((static_cast<double>(a) + d - timing.targetSyncOffsetMs) * 10000);
    // With d = 20, target 12 and a = 5, t starts at 13 ms; a frame due in 30 ms moves it one cycle
    // on to 33, a correction of 3. With a cycle of 0 the loop could run forever.
    const int64_t cycle = static_cast<int64_t>(d * 10000);
    if (cycle > 0)
      while (timing.clockTime + t < timing.sampleTime + state.hysteresis) t += cycle;
    wait = t / 10000;
    state.previousCorrection = state.paintTimeCorrection;
    state.paintTimeCorrection = static_cast<int>((t - timing.sampleTime + timing.clockTime) / 10000);
    if (state.paintTimeCorrection > dt + 1) return skip();
    if (timing.snapToVSync) {
      // A jump of more than half a cycle means the frame changed v-blanks. For d = 20, a
      // correction going from 19 to 1 sets -5 ms, so the next frame's wait may end up to 5 ms
      // before its stamp; from 1 to 19 sets +5 ms, so it ends at least 5 ms after.
      const int half = static_cast<int>(d * 0.5), quarter = static_cast<int>(d * 0.25);
      const int now = state.paintTimeCorrection, before = state.previousCorrection;
      if (before - now > half) {
        state.hysteresisDirection = false;
        state.hysteresis = -static_cast<int64_t>(quarter) * 10000;
      } else if (now - before > half) {
        state.hysteresisDirection = true;
        state.hysteresis = static_cast<int64_t>(quarter) * 10000;
      } else if (now > quarter && now < 3 * quarter) {
        state.hysteresis = 0;
      }
      // After these checks a positive hysteresis survives only at half a cycle or more, a negative
      // one only from 0 to half.
      if (now < half && state.hysteresis > 0) state.hysteresis = 0;
      if (now < 0) state.hysteresis = 0;
      if (now > half && state.hysteresis < 0) state.hysteresis = 0;
    }
  }
  // Less than 1 ms late truncates to 0 and still shows at once.
  if (!timing.stepping && wait < 0) return skip();
  decision.waitMs = static_cast<int>(wait > 1000 ? 1000 : wait);
  return decision;
}

}  // namespace PelkSync
