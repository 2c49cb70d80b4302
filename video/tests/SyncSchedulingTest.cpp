// The sync renderer's timing decisions on a clock of the test's: the cycle
// mismatch that turns v-sync snapping on, the first frame shown at once, a
// repeated time stamp released, late frames dropped, the plain wait, and
// the "nearest" wait that ends the target offset before a predicted v-blank
// with its hysteresis.
#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/MediaTimes.h"
#include "video/sync/SyncScheduling.h"

using namespace PelkSync;

namespace {

using qmv::testing::kMs;
constexpr double k48Hz = 1000.0 / 48;  // 20.833 ms: half 10, quarter 5

TEST(SyncSchedulingTest, TheCycleMismatchTakesTheClosestWholeNumberOfDisplayCycles) {
  struct Case {
    double display, frame;
    double mismatch, closest;
  } cases[] = {
      {1000.0 / 48, 1000.0 / 24, 0.0, 1000.0 / 24},   // two cycles a frame
      {1000.0 / 60, 1000.0 / 24, -0.2, 1000.0 / 30},  // 2 and 3 cycles both 20 % off: the first wins
      {1000.0 / 50, 1000.0 / 25, 0.0, 40.0},
      {1000.0 / 60, 1000.0 / 23.976, (3000.0 / 60 - 1000.0 / 23.976) / (1000.0 / 23.976), 50.0},  // 3 beats 2
      {1000.0 / 120, 1000.0 / 10, (8000.0 / 120 - 100.0) / 100.0, 8000.0 / 120},                  // k stops at 8
      {0, 41.7, 1.0, 0},
      {16.7, 0, 1.0, 0},
  };
  for (const Case& c : cases) {
    const CycleMatch match = CycleMismatch(c.display, c.frame);
    EXPECT_NEAR(match.mismatch, c.mismatch, 1e-9) << c.display << " / " << c.frame;
    EXPECT_NEAR(match.closestDisplayCycle, c.closest, 1e-9) << c.display << " / " << c.frame;
  }
  EXPECT_TRUE(SnapsToVSync(CycleMismatch(1000.0 / 48, 1000.0 / 24).mismatch));
  EXPECT_FALSE(SnapsToVSync(CycleMismatch(1000.0 / 60, 1000.0 / 24).mismatch));
  EXPECT_TRUE(SnapsToVSync(-0.049));
  EXPECT_FALSE(SnapsToVSync(0.05));
}

// A prerolled state whose last frame had time stamp 0.
NearestState Prerolled() {
  NearestState state;
  state.prerolled = true;
  return state;
}

// A frame due `dueMs` after the clock's now, the last paint having predicted
// a v-blank `vblankMs` from now, on a 48 Hz display with the default target
// of 12 ms.
FrameTiming Frame(double dueMs, double vblankMs = 5, bool nearest = true) {
  FrameTiming timing;
  timing.clockTime = 1000 * kMs;
  timing.sampleTime = timing.clockTime + static_cast<int64_t>(dueMs * kMs);
  timing.synchronizeNearest = nearest;
  timing.displayCycleMs = k48Hz;
  timing.referenceTime = 500 * kMs;
  timing.estimatedVBlankTime = timing.referenceTime + static_cast<int64_t>(vblankMs * kMs);
  return timing;
}

TEST(SyncSchedulingTest, TheFirstFrameShowsAtOnceAndARepeatedTimeStampIsReleased) {
  NearestState state;
  FrameDecision first = ScheduleFrame(Frame(300), state);
  EXPECT_EQ(first.action, FrameAction::Wait);
  EXPECT_EQ(first.waitMs, 0) << "shown whatever its time stamp";
  EXPECT_TRUE(state.prerolled);
  const FrameTiming second = Frame(10);
  EXPECT_EQ(ScheduleFrame(second, state).waitMs, 13);
  const FrameDecision again = ScheduleFrame(second, state);
  EXPECT_EQ(again.action, FrameAction::Release);
  EXPECT_EQ(again.waitMs, 0);
  FrameTiming unknown = Frame(10);
  unknown.sampleTimeKnown = false;
  EXPECT_EQ(ScheduleFrame(unknown, state).action, FrameAction::Wait);
  EXPECT_EQ(ScheduleFrame(unknown, state).waitMs, 1) << "polled again in 1 ms";
  // A flush: the next frame is again shown at once.
  RestartTiming(state, false);
  EXPECT_EQ(ScheduleFrame(Frame(200), state).waitMs, 0);
}

TEST(SyncSchedulingTest, WaitsEndTheTargetBeforeAVBlankAtWhichTheFrameIsDue) {
  struct Case {
    const char* what;
    double dueMs, vblankMs, hysteresisMs;
    bool nearest, stepping;
    FrameAction action;
    int waitMs, correctionMs;
  } cases[] = {
      // 5 + 20.833 - 12 = 13.833 ms from now, then whole cycles on.
      {"due before the first candidate", 10, 5, 0, true, false, FrameAction::Wait, 13, 3},
      {"due after it: one cycle later", 30, 5, 0, true, false, FrameAction::Wait, 34, 4},
      {"the hysteresis moves the due time", 10, 5, 2, true, false, FrameAction::Wait, 13, 3},
      {"the hysteresis pushes it a cycle on, too late", 10, 5, 5, true, false, FrameAction::Skip, 0, 0},
      {"a prediction further off than a cycle counts as one cycle back", 10, 25, 0, true, false, FrameAction::Wait, 30,
       20},
      {"late by less than a cycle", -5, 5, 0, true, false, FrameAction::Wait, 13, 18},
      {"late by more than a cycle", -25, 5, 0, true, false, FrameAction::Skip, 0, 0},
      {"plain wait", 30, 5, 0, false, false, FrameAction::Wait, 30, 0},
      {"plain wait, late", -1, 5, 0, false, false, FrameAction::Skip, 0, 0},
      {"plain wait, at most a second", 5000, 5, 0, false, false, FrameAction::Wait, 1000, 0},
      {"stepping shows at once", -100, 5, 0, true, true, FrameAction::Wait, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NearestState state = Prerolled();
    state.hysteresis = static_cast<int64_t>(c.hysteresisMs * kMs);
    FrameTiming timing = Frame(c.dueMs, c.vblankMs, c.nearest);
    timing.stepping = c.stepping;
    const FrameDecision decision = ScheduleFrame(timing, state);
    EXPECT_EQ(decision.action, c.action);
    if (c.action == FrameAction::Wait) {
      EXPECT_EQ(decision.waitMs, c.waitMs);
      if (c.nearest && !c.stepping) EXPECT_EQ(state.paintTimeCorrection, c.correctionMs);
    } else {
      EXPECT_EQ(state.sampleTime, 0) << "a dropped frame leaves the last time stamp";
    }
  }
}

// With snapping, a correction that jumps by more than half a cycle sets the
// hysteresis a quarter cycle against the jump; one in the middle clears it.
// Without snapping it stays where streaming began.
TEST(SyncSchedulingTest, TheHysteresisFollowsJumpsOfTheCorrectionOnlyWhenSnapping) {
  struct Step {
    double dueMs;
    int correctionMs;
    int64_t hysteresisMs;
  };
  struct Case {
    const char* what;
    bool snap;
    int startCorrection;
    std::vector<Step> steps;
  } cases[] = {
      {"down by more than half", true, 18, {{10, 3, -5}}},
      {"up by more than half", true, 3, {{-5, 18, 5}}},
      {"down then back up", true, 18, {{10, 3, -5}, {-3, 16, 5}}},
      {"into the middle", true, 18, {{10, 3, -5}, {5, 8, 0}}},
      {"not snapping", false, 18, {{10, 3, 0}, {-5, 18, 0}, {10, 3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NearestState state = Prerolled();
    state.paintTimeCorrection = c.startCorrection;
    int64_t stamp = 0;
    for (const Step& step : c.steps) {
      FrameTiming timing = Frame(step.dueMs);
      timing.snapToVSync = c.snap;
      // Each frame its own time stamp.
      timing.clockTime += ++stamp * 1000 * kMs;
      timing.sampleTime += stamp * 1000 * kMs;
      ASSERT_EQ(ScheduleFrame(timing, state).action, FrameAction::Wait) << step.dueMs;
      EXPECT_EQ(state.paintTimeCorrection, step.correctionMs) << step.dueMs;
      EXPECT_EQ(state.hysteresis, step.hysteresisMs * kMs) << step.dueMs;
    }
  }
}

// A 24 fps stream on a 48 Hz display whose v-blanks the paints predict: each
// frame is shown the target offset before a v-blank, one v-blank pair per
// frame, none dropped.
TEST(SyncSchedulingTest, A24FpsStreamOnA48HzDisplayLandsBeforeEveryOtherVBlank) {
  NearestState state;
  const int64_t cycle = static_cast<int64_t>(k48Hz * kMs);
  int64_t now = 0, vblank = 3 * kMs;  // the display's first v-blank after 0
  int64_t lastShown = -1;
  for (int frame = 0; frame < 48; ++frame) {
    FrameTiming timing;
    timing.sampleTime = frame * (2 * cycle);
    timing.clockTime = now;
    timing.referenceTime = now;
    while (vblank < now) vblank += cycle;
    timing.estimatedVBlankTime = vblank;
    timing.displayCycleMs = k48Hz;
    timing.snapToVSync = true;
    const FrameDecision decision = ScheduleFrame(timing, state);
    ASSERT_EQ(decision.action, FrameAction::Wait) << frame;
    now += decision.waitMs * kMs;
    if (frame > 0) {
      // Shown at most a cycle after its time stamp and target ms before a
      // v-blank, give or take the whole milliseconds the waits are made of.
      EXPECT_GE(now + kMs, timing.sampleTime) << frame;
      EXPECT_LE(now, timing.sampleTime + cycle) << frame;
      int64_t next = vblank;
      while (next < now) next += cycle;
      EXPECT_NEAR(static_cast<double>(next - now), 12.0 * kMs, 2.0 * kMs) << frame;
      EXPECT_GT(now, lastShown);
    }
    lastShown = now;
    now += 2 * kMs;  // the paint
  }
}

TEST(PaintTimingsTest, IntervalsBetweenPaintsGiveTheFrameRateAndALateOneCountsAsAGlitch) {
  PaintTimings timings;
  const int64_t frame = 40 * kMs;  // 25 frames a second
  const double display = 1000.0 / 60;
  int64_t t = 123 * kMs;
  EXPECT_EQ(0.0, timings.RecordFrameInterval(t, display)) << "the first paint has no interval";
  EXPECT_EQ(0, timings.interval[timings.intervalIndex]);
  for (int i = 0; i < PaintTimings::kHistory; ++i) timings.RecordFrameInterval(t += frame, display);
  // The ring holds 126 intervals of 40 ms now.
  EXPECT_DOUBLE_EQ(static_cast<double>(frame), timings.meanInterval);
  EXPECT_DOUBLE_EQ(0.0, timings.intervalStdDev);
  EXPECT_DOUBLE_EQ(25.0, timings.frameRate);
  const unsigned before = timings.glitches;
  timings.RecordFrameInterval(t += frame, display);
  EXPECT_EQ(before, timings.glitches) << "a steady interval";
  // 20 ms late: more than half a 60 Hz cycle off the mean.
  timings.RecordFrameInterval(t += frame + 20 * kMs, display);
  EXPECT_EQ(before + 1, timings.glitches);
  EXPECT_GE(timings.maxIntervalDeviation, 19 * kMs);
  EXPECT_LE(timings.minIntervalDeviation, 0);
  // 5 ms late is within half a cycle.
  timings.RecordFrameInterval(t += frame + 5 * kMs, display);
  EXPECT_EQ(before + 1, timings.glitches);

  timings.Reset();
  EXPECT_EQ(0u, timings.glitches);
  const int index = timings.intervalIndex;
  const double rate = timings.frameRate;
  EXPECT_EQ(rate, timings.RecordFrameInterval(t + 7 * frame, display)) << "the first paint after a reset";
  EXPECT_EQ(index, timings.intervalIndex) << "records no interval of the pause";
  EXPECT_EQ(0u, timings.glitches);
}

TEST(PaintTimingsTest, TheFirstSecondsShowTheIntervalsMeasuredNotOnesDilutedByTheEmptyRing) {
  PaintTimings timings;
  const int64_t frame = 40 * kMs;
  const double display = 1000.0 / 60;
  int64_t t = 5 * kMs;
  timings.RecordFrameInterval(t, display);
  for (int i = 0; i < 10; ++i) timings.RecordFrameInterval(t += frame, display);
  EXPECT_DOUBLE_EQ(static_cast<double>(frame), timings.meanInterval);
  EXPECT_DOUBLE_EQ(25.0, timings.frameRate);
  EXPECT_DOUBLE_EQ(0.0, timings.intervalStdDev);
  EXPECT_EQ(0u, timings.glitches) << "steady paints are no glitches";
  EXPECT_EQ(0, timings.maxIntervalDeviation);
  EXPECT_EQ(0, timings.minIntervalDeviation);
  timings.RecordSyncOffset(-4 * kMs);
  timings.RecordSyncOffset(-6 * kMs);
  EXPECT_DOUBLE_EQ(-5.0 * kMs, timings.meanSyncOffset);
  EXPECT_DOUBLE_EQ(1.0 * kMs, timings.syncOffsetStdDev);
  EXPECT_EQ(-4 * kMs, timings.maxSyncOffset);
  EXPECT_EQ(-6 * kMs, timings.minSyncOffset);
}

TEST(PaintTimingsTest, SyncOffsetsKeepTheirMeanDeviationAndExtremes) {
  PaintTimings timings;
  EXPECT_GT(timings.minSyncOffset, timings.maxSyncOffset) << "nothing measured yet";
  for (int i = 0; i < PaintTimings::kHistory; ++i) timings.RecordSyncOffset(i % 2 ? -10 * kMs : -14 * kMs);
  EXPECT_DOUBLE_EQ(-12.0 * kMs, timings.meanSyncOffset);
  EXPECT_DOUBLE_EQ(2.0 * kMs, timings.syncOffsetStdDev);
  EXPECT_EQ(-10 * kMs, timings.maxSyncOffset) << "the empty ring's slots are not values";
  // After a reset the extremes are those of the ring as it is.
  timings.Reset();
  timings.RecordSyncOffset(-14 * kMs);
  EXPECT_EQ(-10 * kMs, timings.maxSyncOffset);
  EXPECT_EQ(-14 * kMs, timings.minSyncOffset);
}

}  // namespace
