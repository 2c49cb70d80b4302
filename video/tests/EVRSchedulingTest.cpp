// The EVR presenter's timing decisions on a clock of the test's own: rate
// detection and its lock, re-stamping of jittery frames, seeks, the present
// decision's margins, the v-sync lock mode, the present thread's sleeps, the
// display measurement and the mixer's output-type choices.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/mf/mfobjects.h"
#include "video/evr/EVRMediaTypes.h"
#include "video/evr/EVRScheduling.h"

using namespace DSObjects::evr;

namespace {

constexpr LONGLONG k23976 = 417083;  // 100 ns per frame at 24000/1001

TEST(EVRFrameRateTest, A23976StreamIsDetectedAtItsEleventhFrameAndLockedAtItsSixteenth) {
  FrameRateDetector detector;
  const LONGLONG start = 50000000;  // playback started after construction
  for (int frame = 1; frame <= 20; ++frame) {
    const auto queued = detector.Queue(start + (frame - 1) * k23976, k23976, true);
    EXPECT_FALSE(queued.corrected) << frame;
    EXPECT_FALSE(queued.jumped) << frame;
    // The first measurement comes with the tenth difference, snapped; the
    // sixth equal one wins the vote.
    EXPECT_DOUBLE_EQ(frame >= 11 ? 23.976 : 0, detector.LastMeasuredRate()) << "frame " << frame;
    EXPECT_DOUBLE_EQ(frame >= 16 ? 23.976 : 0, detector.DetectedFrameRate()) << "frame " << frame;
    EXPECT_EQ(frame >= 16, detector.Locked()) << "frame " << frame;
  }
  EXPECT_EQ(19, detector.Count());
  EXPECT_NEAR(1 / 23.976, detector.DetectedFrameTime(), 1e-12);
  EXPECT_EQ(0, detector.FrameTimeStdDev());

  // Locked with correction on: a frame 2 ms off the prediction is re-stamped
  // to it with the detected duration; one 1 ms off is left as it is.
  const double last = detector.LastScheduledSeconds();
  const LONGLONG predicted = static_cast<LONGLONG>((last + 1 / 23.976) * 1e7);
  auto late = detector.Queue(predicted + 20000, k23976, true);
  EXPECT_TRUE(late.corrected);
  EXPECT_TRUE(detector.LastCorrected());
  EXPECT_EQ(predicted, late.time);
  EXPECT_EQ(static_cast<LONGLONG>(1e7 / 23.976), late.duration);
  const LONGLONG next = static_cast<LONGLONG>((detector.LastScheduledSeconds() + 1 / 23.976) * 1e7);
  auto near = detector.Queue(next + 10000, k23976, true);
  EXPECT_FALSE(near.corrected);
  EXPECT_EQ(next + 10000, near.time);
  // Without the setting nothing is re-stamped.
  const LONGLONG after = static_cast<LONGLONG>((detector.LastScheduledSeconds() + 1 / 23.976) * 1e7);
  EXPECT_FALSE(detector.Queue(after + 30000, k23976, false).corrected);
}

TEST(EVRFrameRateTest, RatesSnapWithinThreeHundredthsOfAPercentAndOnlyStandardRatesLock) {
  struct Case {
    double rate, snapped;
  };
  const Case cases[] = {{25.005, 25.0}, {25.01, 0}, {59.94, 59.94}, {23.98, 23.976}, {47.95, 47.952}, {33.0, 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.snapped, SnapToStandardRate(c.rate)) << c.rate;

  // A steady 25.01 frames a second is detected as it is and never locks.
  FrameRateDetector detector;
  const LONGLONG step = 399840;  // 1e7 / 25.01
  for (int frame = 0; frame < 40; ++frame) detector.Queue(frame * step, step, true);
  EXPECT_NEAR(25.01, detector.DetectedFrameRate(), 0.001);
  EXPECT_FALSE(detector.Locked());
}

TEST(EVRFrameRateTest, AJumpOfNineFrameTimesIsASeekThatRestartsTheCountAndTheLock) {
  FrameRateDetector detector;
  LONGLONG time = 0;
  for (int frame = 0; frame < 20; ++frame, time += 400000) detector.Queue(time, 400000, true);
  ASSERT_TRUE(detector.Locked());
  const auto jumped = detector.Queue(time - 400000 + 9 * 400000, 400000, true);
  EXPECT_TRUE(jumped.jumped);
  EXPECT_EQ(0, detector.Count());
  EXPECT_FALSE(detector.Locked());
  EXPECT_DOUBLE_EQ(25.0, detector.DetectedFrameRate()) << "the last detected rate survives";
  // Seven frame times is still continuous playback.
  FrameRateDetector other;
  other.Queue(0, 400000, true);
  other.Queue(400000, 400000, true);
  EXPECT_FALSE(other.Queue(400000 + 7 * 400000, 400000, true).jumped);
  EXPECT_EQ(2, other.Count());
}

TEST(EVRPresentTest, At25FpsAFrameIsDroppedBeyond407500LateShownWhenDueAndHeldWhenEarly) {
  PresentInputs in;
  in.timeValid = true;
  in.durationValid = false;
  in.frameTime = 400000;
  in.clock = 10000000;
  in.samplesLeft = 1;
  struct Case {
    LONGLONG offset;
    int samplesLeft;
    PresentAction want;
  };
  const Case cases[] = {{-407501, 1, PresentAction::Drop}, {-407500, 1, PresentAction::Show},
                        {-1, 1, PresentAction::Show},      {0, 1, PresentAction::Hold},
                        {250000, 1, PresentAction::Hold},  {-900000, 0, PresentAction::Show}};
  for (const Case& c : cases) {
    in.time = in.clock + c.offset;
    in.samplesLeft = c.samplesLeft;
    const PresentDecision d = DecidePresent(in);
    EXPECT_EQ(c.want, d.action) << c.offset << " with " << c.samplesLeft << " behind";
    EXPECT_EQ(c.offset, d.offset);
    EXPECT_EQ(15000, d.margin);
    EXPECT_EQ(c.want == PresentAction::Hold ? 1 : 0, d.nextSleep);
  }
  // A frame without a time is painted at once, and the sleep is left alone.
  in.timeValid = false;
  EXPECT_EQ(PresentAction::PaintUntimed, DecidePresent(in).action);
  EXPECT_FALSE(DecidePresent(in).setsSleep);
}

TEST(EVRPresentTest, TheMarginFollowsTheFrameTimeItsJitterAndTheLockMode) {
  PresentInputs in;
  in.timeValid = true;
  in.clock = 0;
  in.time = 0;
  struct Case {
    LONGLONG frameTime;
    double stdDev;
    LONGLONG margin;
  };
  const Case cases[] = {{166833, 0, 15000}, {166833, 2000, 17000}, {166833, 50000, 18351},
                        {400000, 0, 15000}, {2000000, 0, 40000},   {100000, 0, 11000}};
  for (const Case& c : cases) {
    in.frameTime = c.frameTime;
    in.frameTimeStdDev = c.stdDev;
    EXPECT_EQ(c.margin, DecidePresent(in).margin) << c.frameTime << " " << c.stdDev;
  }
  // Late lock mode shows frames up to a margin ahead; early holds them a
  // margin longer.
  in.frameTime = 400000;
  in.frameTimeStdDev = 0;
  in.time = 10000;
  in.lockMode = VSyncLock_Late;
  EXPECT_EQ(PresentAction::Show, DecidePresent(in).action);
  in.lockMode = VSyncLock_Early;
  in.time = -10000;
  EXPECT_EQ(PresentAction::Hold, DecidePresent(in).action);
  // A valid duration stands for the frame time unless the rate is locked.
  in.lockMode = VSyncLock_None;
  in.durationValid = true;
  in.duration = 2000000;
  EXPECT_EQ(40000, DecidePresent(in).margin);
  in.locked = true;
  in.detectedFrameTime = 0.04;
  EXPECT_EQ(15000, DecidePresent(in).margin);
  // With v-sync the target line's lead counts against the clock.
  in.vsync = true;
  in.vsyncPeriod = 166666;
  in.vsyncLead = 30000;
  in.time = 20000;
  const PresentDecision d = DecidePresent(in);
  EXPECT_EQ(-10000, d.offset);
  EXPECT_EQ(166666, d.period);
  EXPECT_EQ(PresentAction::Show, d.action);
}

TEST(EVRPresentTest, TheLockModeMovesToLateOrEarlyAndBackByTheRecentOffsets) {
  const LONGLONG margin = 15000, period = 166666;
  VSyncLock lock;
  EXPECT_EQ(VSyncLock_None, lock.Mode());
  // Offsets in the middle of the period change nothing.
  for (int i = 0; i < 5; ++i) lock.Update(-100000, margin, period);
  EXPECT_EQ(VSyncLock_None, lock.Mode());
  lock.Update(-160000, margin, period);
  EXPECT_EQ(VSyncLock_None, lock.Mode()) << "near the period, but no recent offset near 0";
  // Right at the v-blank after one close to a whole period: frames come
  // just late.
  lock.Update(-1000, margin, period);
  EXPECT_EQ(VSyncLock_Late, lock.Mode());
  // Late ends once every recent offset is beyond the margin.
  for (int i = 0; i < 5; ++i) lock.Update(-50000, margin, period);
  EXPECT_EQ(VSyncLock_Late, lock.Mode()) << "the last entry was compared before it was written";
  lock.Update(-50000, margin, period);
  EXPECT_EQ(VSyncLock_None, lock.Mode());

  VSyncLock early;
  early.Update(-(period - 1000), margin, period);
  EXPECT_EQ(VSyncLock_Early, early.Mode()) << "with zeros (below the margin) in the ring";
  for (int i = 0; i < 6; ++i) early.Update(-50000, margin, period);
  EXPECT_EQ(VSyncLock_None, early.Mode());
}

TEST(EVRPresentTest, SleepsAfterAPollAndWhilePausedFollowTheirRules) {
  struct Case {
    int next;
    bool accurate;
    DWORD wait;
    int after;
  };
  const Case cases[] = {{0, false, 1, 1}, {0, true, 0, -1},   {-1, true, 1, -1}, {-1, false, 1, -1},
                        {1, false, 1, 1}, {10, false, 10, 0}, {10, true, 10, 0}};
  for (const Case& c : cases) {
    int next = c.next;
    EXPECT_EQ(c.wait, NextWait(next, c.accurate)) << c.next << " " << c.accurate;
    EXPECT_EQ(c.after, next) << c.next << " " << c.accurate;
  }
  // Without accurate v-sync a zero wait never happens.
  int next = 10;
  for (int pass = 0; pass < 5; ++pass) EXPECT_NE(0u, NextWait(next, false));

  struct Paused {
    LONGLONG duration;
    int sleep;
  };
  const Paused paused[] = {{120000, 10}, {500000, 10}, {39999, 1}, {0, 1}, {40000, 2}, {100000, 8}};
  for (const Paused& p : paused) EXPECT_EQ(p.sleep, PausedSleep(p.duration)) << p.duration;
}

TEST(EVRPresentTest, TheDisplayMeasurementIsDroppedWhenItsHalvesDifferOrItWasTooShort) {
  DisplayMeasurement m;
  // 60 Hz, 1125 lines: half a frame each way.
  ASSERT_TRUE(MeasureDisplay(0, 1 / 120.0, 1 / 60.0, 100, 662, 100 + 1124, 0, m));
  EXPECT_NEAR(1 / 120.0 / 562, m.lineTime, 1e-9) << "(t3 - t2) / (l3 - l2)";
  EXPECT_NEAR(1 / 60.0, m.refreshPeriod, 1e-12);
  // Lines that wrap: the first half gives the line time.
  ASSERT_TRUE(MeasureDisplay(0, 0.008, 0.0166, 500, 1000, 400, 0.00001, m));
  EXPECT_NEAR(0.008 / 500, m.lineTime, 1e-12);
  EXPECT_NEAR(0.0166 - (400 - 500) * 0.00001, m.refreshPeriod, 1e-12);
  EXPECT_FALSE(MeasureDisplay(0, 0.005, 0.0116, 0, 300, 600, 0, m)) << "halves 1.32 apart";
  EXPECT_FALSE(MeasureDisplay(0, 0.0015, 0.003, 0, 300, 600, 0, m)) << "3 ms in all";
  EXPECT_FALSE(MeasureDisplay(0, 0.0087, 0.005, 0, 300, 600, 0, m)) << "the third wait ended before the second";
  EXPECT_TRUE(MeasureDisplay(0, 0.005, 0.0114, 0, 300, 600, 0, m));

  // Moderation restarts far from the average and then closes in on it.
  double value = 0, derivative = 0;
  ModerateTowards(value, derivative, 1 / 60.0);
  EXPECT_DOUBLE_EQ(1 / 60.0, value);
  ModerateTowards(value, derivative, 1 / 59.0);
  EXPECT_DOUBLE_EQ(1 / 59.0, value) << "1.7 % away: restarted";
  for (int i = 0; i < 50; ++i) ModerateTowards(value, derivative, 1 / 59.2);
  EXPECT_NEAR(1 / 59.2, value, 1e-6);
}

TEST(EVRClockTest, TheModeratedClockFollowsASlowClockAndRestartsWhenItsStateChanges) {
  ModeratedClock clock;
  // The clock runs at 99 % of the counter; readings every 10 ms.
  for (int i = 0; i < 400; ++i) {
    const LONGLONG counter = 1000000000LL + i * 100000LL;
    const LONGLONG clockTime = static_cast<LONGLONG>(i * 100000LL * 0.99);
    const double speed = clock.Speed();
    // The answer uses the speed as it was before this reading.
    EXPECT_EQ(static_cast<LONGLONG>(static_cast<double>(clockTime) + 50000 * speed),
              clock.Time(clockTime, counter, 1, counter + 50000))
        << i;
  }
  EXPECT_NEAR(0.99, clock.Speed(), 0.002);
  // A change of state starts from speed 1 again.
  clock.Time(0, 0, 3, 10);
  EXPECT_EQ(1.0, clock.Speed());
}

TEST(EVRMixerTypeTest, SubtypesRankAsTheTableSaysAndX8R8G8B8WinsWhenTenBitInputIsForced) {
  auto fourcc = [](const char* s) {
    return DWORD(static_cast<unsigned char>(s[0])) | DWORD(static_cast<unsigned char>(s[1])) << 8 |
           DWORD(static_cast<unsigned char>(s[2])) << 16 | DWORD(static_cast<unsigned char>(s[3])) << 24;
  };
  struct Case {
    DWORD format;
    bool force;
    int merit;
  };
  const Case cases[] = {{fourcc("AI44"), false, 31},
                        {fourcc("P010"), false, 25},
                        {fourcc("NV12"), false, 19},
                        {fourcc("YUY2"), false, 10},
                        {fourcc("AYUV"), false, 3},
                        {22, false, 1},
                        {22, true, 63},
                        {21, false, 0},
                        {41, true, 0},
                        {31, false, 2},
                        {35, false, 2},
                        {fourcc("H264"), false, 2}};
  for (const Case& c : cases) EXPECT_EQ(c.merit, MixerSubtypeMerit(c.format, c.force)) << std::hex << c.format;
}

TEST(EVRMixerTypeTest, TheRangeAskedForAndTheAspectRatioFollowTheInput) {
  struct Range {
    UINT32 input;
    int setting;
    UINT32 want;
  };
  const Range ranges[] = {{MFNominalRange_0_255, 0, MFNominalRange_16_235},
                          {MFNominalRange_0_255, 1, MFNominalRange_48_208},
                          {MFNominalRange_16_235, 0, MFNominalRange_0_255},
                          {MFNominalRange_16_235, 1, MFNominalRange_16_235},
                          {MFNominalRange_Unknown, 0, MFNominalRange_0_255}};
  for (const Range& r : ranges)
    EXPECT_EQ(r.want, OutputNominalRange(r.input, r.setting)) << r.input << " " << r.setting;

  struct Aspect {
    UINT64 x, y, wx, wy;
  };
  const Aspect aspects[] = {{64ull * 720, 45ull * 576, 16, 9},
                            {1920, 1080, 16, 9},
                            {0, 576, 0, 576},
                            {4000000000ull, 1, 4000000000ull, 1},
                            {7, 7, 1, 1}};
  for (const Aspect& a : aspects) {
    UINT64 x = a.x, y = a.y;
    ReduceRatio(x, y);
    EXPECT_EQ(a.wx, x);
    EXPECT_EQ(a.wy, y);
  }
}

}  // namespace
