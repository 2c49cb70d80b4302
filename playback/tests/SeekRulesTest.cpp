// Key-frame search, the seek throttle on a simulated clock, and where seeks
// past the end land.
#include <gtest/gtest.h>

#include "platform/testing/MediaTimes.h"
#include "playback/SeekRules.h"

namespace {

using namespace playback;
using qmv::testing::kSecond;

struct KeyFrameCase {
  std::vector<int64_t> keys;
  int64_t target, low, high;
  bool nearest;
  int method;
  bool found;
  int64_t result;
};

TEST(SeekRules, FindKeyFrameTable) {
  const std::vector<int64_t> k = {0, 10 * kSecond, 20 * kSecond};
  const KeyFrameCase cases[] = {
      {k, 14 * kSecond, 0, 40 * kSecond, true, 1, true, 10 * kSecond},    // nearer the earlier one
      {k, 15 * kSecond, 0, 40 * kSecond, true, 1, true, 20 * kSecond},    // a tie goes to the later one
      {k, 14 * kSecond, 0, 40 * kSecond, true, 0, true, 20 * kSecond},    // method 0: the next one
      {k, 14 * kSecond, 0, 40 * kSecond, false, 1, true, 20 * kSecond},   // not asked for the nearest
      {k, 25 * kSecond, 0, 40 * kSecond, true, 1, true, 20 * kSecond},    // past the last one
      {k, 25 * kSecond, 22 * kSecond, 40 * kSecond, true, 1, false, 25 * kSecond},  // the last one is below the bounds
      {k, 10 * kSecond, 0, 40 * kSecond, true, 1, true, 10 * kSecond},    // exactly on one
      {k, 14 * kSecond, 12 * kSecond, 40 * kSecond, true, 1, true, 20 * kSecond},   // the earlier one is below the bounds
      {k, 14 * kSecond, 0, 18 * kSecond, true, 1, true, 10 * kSecond},    // the later one is above the bounds
      {{5 * kSecond, 10 * kSecond}, 2 * kSecond, 0, 40 * kSecond, true, 1, true, 5 * kSecond},  // before the first
      {{5 * kSecond, 10 * kSecond}, 2 * kSecond, 0, 4 * kSecond, true, 1, false, 2 * kSecond},  // the first is above the bounds
      {{}, 7 * kSecond, 0, 40 * kSecond, true, 1, false, 7 * kSecond},    // no list
  };
  for (const KeyFrameCase& c : cases) {
    int64_t result = -1;
    EXPECT_EQ(FindKeyFrame(c.keys, c.target, c.low, c.high, c.nearest, c.method, &result), c.found)
        << "target " << c.target / kSecond;
    EXPECT_EQ(result, c.result) << "target " << c.target / kSecond;
  }
}

TEST(SeekRules, NearestKeyFrameStaysWithinTwentySecondsAndTheDuration) {
  const std::vector<int64_t> k = {0, 10 * kSecond, 50 * kSecond};
  EXPECT_EQ(NearestKeyFrame(k, 12 * kSecond, 100 * kSecond, 1), 10 * kSecond);
  EXPECT_EQ(NearestKeyFrame(k, 29 * kSecond, 100 * kSecond, 1), 10 * kSecond);
  EXPECT_EQ(NearestKeyFrame(k, 31 * kSecond, 100 * kSecond, 1), 50 * kSecond);
  EXPECT_EQ(NearestKeyFrame({0, 100 * kSecond}, 50 * kSecond, 200 * kSecond, 1), 50 * kSecond) << "none within 20 s";
  EXPECT_EQ(NearestKeyFrame(k, 120 * kSecond, 100 * kSecond, 1), 120 * kSecond) << "past the duration";
  EXPECT_EQ(NearestKeyFrame(k, -kSecond, 100 * kSecond, 1), 0);
  EXPECT_EQ(NearestKeyFrame({}, 12 * kSecond, 100 * kSecond, 1), 12 * kSecond);
}

TEST(SeekRules, ABurstOfSeeksEndsInOneSeekToItsLastTarget) {
  SeekThrottle throttle;
  // A seek from 1000 ms to 1020 ms: 20 ms, so requests are 40 ms apart.
  ASSERT_TRUE(throttle.Request(1 * kSecond, false, 1000).seekNow);
  throttle.SeekStarted(1000);
  throttle.SeekEnded(1020);
  SeekThrottle::Decision first = throttle.Request(2 * kSecond, false, 1025);
  EXPECT_FALSE(first.seekNow);
  EXPECT_EQ(first.timerDelayMs, 45u) << "50 ms after the seek ended";
  SeekThrottle::Decision second = throttle.Request(3 * kSecond, true, 1035);
  EXPECT_FALSE(second.seekNow);
  EXPECT_EQ(second.timerDelayMs, 35u) << "still 50 ms after the seek ended";
  int64_t target = 0;
  bool osd = false;
  // The timer fires at 1070: the second target, the first one is gone.
  ASSERT_TRUE(throttle.TakePending(&target, &osd));
  EXPECT_EQ(target, 3 * kSecond);
  EXPECT_TRUE(osd);
  EXPECT_FALSE(throttle.TakePending(&target, &osd));
  EXPECT_TRUE(throttle.Request(target, osd, 1070).seekNow);
}

TEST(SeekRules, ASlowSeekSpacesTheNextOnesFurther) {
  SeekThrottle throttle;
  throttle.SeekStarted(5000);
  throttle.SeekEnded(5060);  // 60 ms: the interval becomes 100 ms
  const SeekThrottle::Decision early = throttle.Request(kSecond, false, 5100);
  EXPECT_FALSE(early.seekNow);
  EXPECT_EQ(early.timerDelayMs, 85u) << "125 ms after the seek ended";
  const SeekThrottle::Decision later = throttle.Request(kSecond, false, 5160);
  EXPECT_TRUE(later.seekNow);
  int64_t target = 0;
  bool osd = false;
  EXPECT_FALSE(throttle.TakePending(&target, &osd)) << "the immediate seek drops the pending one";
}

TEST(SeekRules, SeeksPastTheEndLandBeforeItOrOnIt) {
  const int64_t duration = 80 * 60 * kSecond;
  // Playing at 00:10:00, asked for 01:30:00: one second before the end.
  SeekLanding landing = LandSeek(90 * 60 * kSecond, duration, 10 * 60 * kSecond);
  EXPECT_EQ(landing.target, duration - kSecond);
  EXPECT_FALSE(landing.alreadyAtEnd);
  // Within 5 s of the end: onto the end.
  landing = LandSeek(90 * 60 * kSecond, duration, duration - 3 * kSecond);
  EXPECT_EQ(landing.target, duration);
  EXPECT_FALSE(landing.alreadyAtEnd);
  landing = LandSeek(90 * 60 * kSecond, duration, duration);
  EXPECT_TRUE(landing.alreadyAtEnd);
  landing = LandSeek(-5 * kSecond, duration, 0);
  EXPECT_EQ(landing.target, 0);
  landing = LandSeek(7 * kSecond, duration, 0);
  EXPECT_EQ(landing.target, 7 * kSecond);
}

}  // namespace
