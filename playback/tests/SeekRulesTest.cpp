// Key-frame search, the seek throttle on a simulated clock, and where seeks
// past the end land.
#include <gtest/gtest.h>

#include "playback/SeekRules.h"

namespace {

using namespace playback;
constexpr int64_t kS = 10000000;

struct KeyFrameCase {
  std::vector<int64_t> keys;
  int64_t target, low, high;
  bool nearest;
  int method;
  bool found;
  int64_t result;
};

TEST(SeekRules, FindKeyFrameTable) {
  const std::vector<int64_t> k = {0, 10 * kS, 20 * kS};
  const KeyFrameCase cases[] = {
      {k, 14 * kS, 0, 40 * kS, true, 1, true, 10 * kS},    // nearer the earlier one
      {k, 15 * kS, 0, 40 * kS, true, 1, true, 20 * kS},    // a tie goes to the later one
      {k, 14 * kS, 0, 40 * kS, true, 0, true, 20 * kS},    // method 0: the next one
      {k, 14 * kS, 0, 40 * kS, false, 1, true, 20 * kS},   // not asked for the nearest
      {k, 25 * kS, 0, 40 * kS, true, 1, true, 20 * kS},    // past the last one
      {k, 25 * kS, 22 * kS, 40 * kS, true, 1, false, 25 * kS},  // the last one is below the bounds
      {k, 10 * kS, 0, 40 * kS, true, 1, true, 10 * kS},    // exactly on one
      {k, 14 * kS, 12 * kS, 40 * kS, true, 1, true, 20 * kS},   // the earlier one is below the bounds
      {k, 14 * kS, 0, 18 * kS, true, 1, true, 10 * kS},    // the later one is above the bounds
      {{5 * kS, 10 * kS}, 2 * kS, 0, 40 * kS, true, 1, true, 5 * kS},  // before the first
      {{5 * kS, 10 * kS}, 2 * kS, 0, 4 * kS, true, 1, false, 2 * kS},  // the first is above the bounds
      {{}, 7 * kS, 0, 40 * kS, true, 1, false, 7 * kS},    // no list
  };
  for (const KeyFrameCase& c : cases) {
    int64_t result = -1;
    EXPECT_EQ(FindKeyFrame(c.keys, c.target, c.low, c.high, c.nearest, c.method, &result), c.found)
        << "target " << c.target / kS;
    EXPECT_EQ(result, c.result) << "target " << c.target / kS;
  }
}

TEST(SeekRules, NearestKeyFrameStaysWithinTwentySecondsAndTheDuration) {
  const std::vector<int64_t> k = {0, 10 * kS, 50 * kS};
  EXPECT_EQ(NearestKeyFrame(k, 12 * kS, 100 * kS, 1), 10 * kS);
  EXPECT_EQ(NearestKeyFrame(k, 29 * kS, 100 * kS, 1), 10 * kS);
  EXPECT_EQ(NearestKeyFrame(k, 31 * kS, 100 * kS, 1), 50 * kS);
  EXPECT_EQ(NearestKeyFrame({0, 100 * kS}, 50 * kS, 200 * kS, 1), 50 * kS) << "none within 20 s";
  EXPECT_EQ(NearestKeyFrame(k, 120 * kS, 100 * kS, 1), 120 * kS) << "past the duration";
  EXPECT_EQ(NearestKeyFrame(k, -kS, 100 * kS, 1), 0);
  EXPECT_EQ(NearestKeyFrame({}, 12 * kS, 100 * kS, 1), 12 * kS);
}

TEST(SeekRules, ABurstOfSeeksEndsInOneSeekToItsLastTarget) {
  SeekThrottle throttle;
  // A seek from 1000 ms to 1020 ms: 20 ms, so requests are 40 ms apart.
  ASSERT_TRUE(throttle.Request(1 * kS, false, 1000).seekNow);
  throttle.SeekStarted(1000);
  throttle.SeekEnded(1020);
  SeekThrottle::Decision first = throttle.Request(2 * kS, false, 1025);
  EXPECT_FALSE(first.seekNow);
  EXPECT_EQ(first.timerDelayMs, 45u) << "50 ms after the seek ended";
  SeekThrottle::Decision second = throttle.Request(3 * kS, true, 1035);
  EXPECT_FALSE(second.seekNow);
  EXPECT_EQ(second.timerDelayMs, 35u) << "still 50 ms after the seek ended";
  int64_t target = 0;
  bool osd = false;
  // The timer fires at 1070: the second target, the first one is gone.
  ASSERT_TRUE(throttle.TakePending(&target, &osd));
  EXPECT_EQ(target, 3 * kS);
  EXPECT_TRUE(osd);
  EXPECT_FALSE(throttle.TakePending(&target, &osd));
  EXPECT_TRUE(throttle.Request(target, osd, 1070).seekNow);
}

TEST(SeekRules, ASlowSeekSpacesTheNextOnesFurther) {
  SeekThrottle throttle;
  throttle.SeekStarted(5000);
  throttle.SeekEnded(5060);  // 60 ms: the interval becomes 100 ms
  const SeekThrottle::Decision early = throttle.Request(kS, false, 5100);
  EXPECT_FALSE(early.seekNow);
  EXPECT_EQ(early.timerDelayMs, 85u) << "125 ms after the seek ended";
  const SeekThrottle::Decision later = throttle.Request(kS, false, 5160);
  EXPECT_TRUE(later.seekNow);
  int64_t target = 0;
  bool osd = false;
  EXPECT_FALSE(throttle.TakePending(&target, &osd)) << "the immediate seek drops the pending one";
}

TEST(SeekRules, SeeksPastTheEndLandBeforeItOrOnIt) {
  const int64_t duration = 80 * 60 * kS;
  // Playing at 00:10:00, asked for 01:30:00: one second before the end.
  SeekLanding landing = LandSeek(90 * 60 * kS, duration, 10 * 60 * kS);
  EXPECT_EQ(landing.target, duration - kS);
  EXPECT_FALSE(landing.alreadyAtEnd);
  // Within 5 s of the end: onto the end.
  landing = LandSeek(90 * 60 * kS, duration, duration - 3 * kS);
  EXPECT_EQ(landing.target, duration);
  EXPECT_FALSE(landing.alreadyAtEnd);
  landing = LandSeek(90 * 60 * kS, duration, duration);
  EXPECT_TRUE(landing.alreadyAtEnd);
  landing = LandSeek(-5 * kS, duration, 0);
  EXPECT_EQ(landing.target, 0);
  landing = LandSeek(7 * kS, duration, 0);
  EXPECT_EQ(landing.target, 7 * kS);
}

}  // namespace
