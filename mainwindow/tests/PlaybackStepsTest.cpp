#include <gtest/gtest.h>

#include "mainwindow/PlaybackSteps.h"
#include "platform/testing/MediaTimes.h"

namespace {

using namespace mainwindow;

using qmv::testing::kMs;

TEST(PlaybackSteps, FileRateSteps) {
  double r = 0.05;
  for (double expected : {0.1, 0.2, 0.3}) {
    r = NextFileRate(r, 10, true);
    EXPECT_NEAR(expected, r, 1e-9);
  }
  EXPECT_NEAR(0.05, NextFileRate(0.1, 10, false), 1e-9);
  EXPECT_NEAR(0.05, NextFileRate(0.05, 10, false), 1e-9);
  EXPECT_FALSE(CanDecreaseRate(NextFileRate(0.1, 10, false), false));
  EXPECT_NEAR(0.1, NextFileRate(0.05, 5, true), 1e-9);  // 1.0 - 19 x 0.05 is not above 0.05
  EXPECT_NEAR(1.25, NextFileRate(1.0, 25, true), 1e-9);
  EXPECT_DOUBLE_EQ(0.0625, NextFileRate(0.0625, 0, false));
  EXPECT_DOUBLE_EQ(128, NextFileRate(64, 0, true));
  EXPECT_FALSE(CanIncreaseRate(128));
  EXPECT_TRUE(CanIncreaseRate(64));
}

TEST(PlaybackSteps, DvdRatesPassThroughBackwards) {
  EXPECT_DOUBLE_EQ(-1.0, NextDvdRate(1.0, false));
  EXPECT_DOUBLE_EQ(-2.0, NextDvdRate(-1.0, false));
  EXPECT_DOUBLE_EQ(-1.0, NextDvdRate(-2.0, true));
  EXPECT_DOUBLE_EQ(1.0, NextDvdRate(-1.0, true));
  EXPECT_DOUBLE_EQ(4.0, NextDvdRate(2.0, true));
  EXPECT_DOUBLE_EQ(2.0, NextDvdRate(4.0, false));
  EXPECT_FALSE(CanDecreaseRate(-128, true));
  EXPECT_TRUE(CanDecreaseRate(-64, true));
}

TEST(PlaybackSteps, RatePresets) {
  EXPECT_DOUBLE_EQ(0.9, *PresetRate(5004, false, 0));
  EXPECT_FALSE(PresetRate(5004, true, 0).has_value());  // not on a DVD
  EXPECT_DOUBLE_EQ(8.0, *PresetRate(5014, true, 0));
  EXPECT_DOUBLE_EQ(24.0 / 23.976, *PresetRate(5020, false, 23.976));
  EXPECT_DOUBLE_EQ(25.0 / 24.0, *PresetRate(5016, false, 24.0));
  EXPECT_FALSE(PresetRate(5020, false, 0).has_value());
  EXPECT_FALSE(PresetRate(5000, false, 25).has_value());
  EXPECT_FALSE(PresetRate(5029, false, 25).has_value());
  EXPECT_TRUE(PresetChecked(5005, false, 1.0, 25));
  // 25 / 25 is 1.0, which the table's 1.0 keeps for itself.
  EXPECT_FALSE(PresetChecked(5016, false, 1.0, 25));
  EXPECT_TRUE(PresetChecked(5020, false, 24.0 / 23.976, 23.976));
  EXPECT_FALSE(PresetChecked(5004, true, 0.9, 0));
}

TEST(PlaybackSteps, SeekJumpsSnapToKeyFrames) {
  const std::vector<int64_t> keys{0, 9800 * kMs, 10250 * kMs, 12000 * kMs, 30000 * kMs};
  SeekJump small;
  small.jumpMs = 1000;
  small.small = true;
  // From 9 s: target 10 s, window 0.3 s each way: 9.8 s is nearer than 10.25 s.
  EXPECT_EQ(9800 * kMs, *SeekJumpTarget(small, 9000 * kMs, 60000 * kMs, keys));
  // From 11 s: target 12 s exactly on a key frame.
  EXPECT_EQ(12000 * kMs, *SeekJumpTarget(small, 11000 * kMs, 60000 * kMs, keys));
  // From 14 s: target 15 s, nothing within 0.3 s: the target stays.
  EXPECT_EQ(15000 * kMs, *SeekJumpTarget(small, 14000 * kMs, 60000 * kMs, keys));
  small.fastSeek = false;
  EXPECT_EQ(10000 * kMs, *SeekJumpTarget(small, 9000 * kMs, 60000 * kMs, keys));

  // Inaccurate fast seek with JumpDistS 5000: forward looks 2.5 s back, 20 s ahead.
  SeekJump wide;
  wide.jumpMs = 5000;
  wide.small = true;
  wide.jumpDistS = 5000;
  wide.allowInaccurateFastSeek = true;
  EXPECT_EQ(12000 * kMs, *SeekJumpTarget(wide, 9500 * kMs, 60000 * kMs, keys));  // target 14.5, 12 is 2.5 back
  wide.backward = true;  // back: 20 s back, 2.5 s ahead: target 5 s, nearest is 0
  EXPECT_EQ(0, *SeekJumpTarget(wide, 10000 * kMs, 60000 * kMs, keys));

  SeekJump zero;
  EXPECT_FALSE(SeekJumpTarget(zero, 0, 0, keys).has_value());
  SeekJump back;
  back.jumpMs = 20000;
  back.backward = true;
  back.fastSeek = false;
  EXPECT_EQ(0, *SeekJumpTarget(back, 5000 * kMs, 60000 * kMs, keys));  // never below 0
  // Beyond the duration no key frame is looked for.
  SeekJump late;
  late.jumpMs = 1000;
  EXPECT_EQ(31000 * kMs, *SeekJumpTarget(late, 30000 * kMs, 30500 * kMs, keys));
}

TEST(PlaybackSteps, KeyFrameJumpsAndBeginning) {
  const std::vector<int64_t> keys{0, 10000 * kMs, 20000 * kMs};
  EXPECT_EQ(20000 * kMs, *KeyFrameJumpTarget(keys, 10000 * kMs, 60000 * kMs, true, true));
  EXPECT_EQ(10000 * kMs, *KeyFrameJumpTarget(keys, 9999 * kMs, 60000 * kMs, true, true));
  EXPECT_FALSE(KeyFrameJumpTarget(keys, 20000 * kMs, 60000 * kMs, true, true).has_value());
  EXPECT_FALSE(KeyFrameJumpTarget(keys, 15000 * kMs, 19000 * kMs, true, true).has_value());  // past the end
  EXPECT_EQ(10000 * kMs, *KeyFrameJumpTarget(keys, 10001 * kMs, 60000 * kMs, false, true));
  EXPECT_EQ(0, *KeyFrameJumpTarget(keys, 10400 * kMs, 60000 * kMs, false, false));  // 0.5 s back while playing
  EXPECT_FALSE(KeyFrameJumpTarget({5 * kMs}, 4 * kMs, 60000 * kMs, false, true).has_value());
  EXPECT_FALSE(KeyFrameJumpTarget({}, 0, 60000 * kMs, true, true).has_value());

  EXPECT_EQ(5 * kMs, *JumpToBeginningTarget(0, 5 * kMs, 100 * kMs, 50 * kMs));
  EXPECT_EQ(0, *JumpToBeginningTarget(0, 100 * kMs, 100 * kMs, 50 * kMs));  // A at the end does not count
  EXPECT_FALSE(JumpToBeginningTarget(0, 0, 100 * kMs, 0).has_value());
}

TEST(PlaybackSteps, FrameStepBackAndTexts) {
  EXPECT_EQ(1000000 + 2 * 400000, FrameStepBackTarget(1000000, 3, 0.04));
  EXPECT_EQ(L"Speed: 1.25x", SpeedText(1.25));
  EXPECT_EQ(L"Audio delay: -20 ms", AudioDelayText(-200000));
  EXPECT_EQ(L"Sub delay: 150 ms", SubtitleDelayText(150));
}

}  // namespace
