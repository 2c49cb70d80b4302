/*
 * Checks the output stage by passing it interleaved six-channel float frames and reading the
 * results back from the same buffer. The audio tests set up a fresh stage with Initialise, call
 * Apply with a frame count and a mode, then compare samples and report getters with figures worked
 * out here. Between them they cover the rear correction per mode, the rear trim, the fixed
 * headroom and a limiter with a ceiling of 0.999. The last test passes no audio and covers the
 * defaults and the fallbacks for unusable settings.
 */
#include "matrix/engine/MusicOutputStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "matrix/engine/tests/EngineTestSignals.h"

namespace quormatrix {
namespace {

constexpr std::size_t kStageCh = 6;

std::vector<float> Frames(std::size_t n, float fl, float fr, float fc, float lfe, float sl, float sr) {
  std::vector<float> v;
  for (std::size_t i = 0; i < n; ++i) v.insert(v.end(), {fl, fr, fc, lfe, sl, sr});
  return v;
}

TEST(MusicOutputStage, RearTrimGainAndHeadroomPerMode) {
  struct Case {
    std::uint8_t mode;
    int rearDb;
    bool headroom;
    double rear;   // expected rear factor
    double front;  // expected front factor
  };
  const double h = 0.7079457843841379;
  // The factors multiply: mode 2 with a +2 dB trim and headroom gives the rears 0.3548 * 1.2589 *
  // 0.7079 = 0.3162, that is -9 + 2 - 3 = -10 dB, while the fronts and LFE get only 0.7079.
  const Case cases[] = {
      {2, 0, false, 0.35481338923357547, 1.0},
      {3, 0, false, 0.7079457843841379, 1.0},
      {1, 0, false, 1.0, 1.0},
      {4, -3, false, std::pow(10.0, -3 / 20.0), 1.0},
      {5, 3, true, std::pow(10.0, 3 / 20.0) * h, h},
      {2, 2, true, 0.35481338923357547 * std::pow(10.0, 2 / 20.0) * h, h},
      {3, 7, false, 0.7079457843841379 * std::pow(10.0, 3 / 20.0), 1.0},  // out of range reads as +3
  };
  for (const Case& c : cases) {
    MusicOutputStage stage;
    stage.Initialise(44100, true, c.rearDb, c.headroom);
    // The peaks stay far below the ceiling after any factor in the table, so the limiter stays
    // idle and the measured ratios are the pure gains.
    auto v = Frames(10, 0.3f, -0.2f, 0.1f, 0.05f, 0.25f, -0.15f);
    stage.Apply(v.data(), 10, c.mode);
    EXPECT_NEAR(v[0], 0.3 * c.front, 1e-6) << int(c.mode);
    EXPECT_NEAR(v[3], 0.05 * c.front, 1e-6) << int(c.mode);
    EXPECT_NEAR(v[4], 0.25 * c.rear, 1e-6) << int(c.mode);
    EXPECT_NEAR(v[5], -0.15 * c.rear, 1e-6) << int(c.mode);
    EXPECT_EQ(stage.LimitedFrames(), 0u);
  }
}

TEST(MusicOutputStage, BypassAndMusicOffLeaveInRangeFramesUntouched) {
  for (bool music : {true, false}) {
    for (std::uint8_t mode : {0, 2, 3}) {
      if (music && mode != 0) continue;
      MusicOutputStage stage;
      stage.Initialise(48000, music, 3, true);
      auto v = testsig::StereoNoise(3000, 4, 0.999f);  // 1000 six-channel frames in [-0.999, 0.999]
      const auto in = v;
      stage.Apply(v.data(), 1000, mode);
      EXPECT_EQ(v, in) << music << " " << int(mode);
      EXPECT_EQ(stage.LowestGain(), 1.0);
    }
  }
}

// Over-full-scale frames are limited in every mode and with music off too:
// HDCD peak extension and the QS matrix both reach beyond full scale, and the
// integer conversions behind the stage would clip them hard.
TEST(MusicOutputStage, LimiterHoldsTheCeilingInEveryMode) {
  for (bool music : {true, false}) {
    for (std::uint8_t mode = 0; mode < 6; ++mode) {
      MusicOutputStage stage;
      stage.Initialise(44100, music, 3, false);
      std::vector<float> v;
      for (int i = 0; i < 4000; ++i) {
        const float s = static_cast<float>(1.9 * std::sin(i * 0.05));
        v.insert(v.end(), {s, -s, 0.0f, 0.1f, 1.5f * s, std::numeric_limits<float>::quiet_NaN()});
      }
      stage.Apply(v.data(), 4000, mode);
      for (std::size_t i = 0; i < v.size(); ++i) {
        // The last channel carries NaN, which fails any ordered comparison, so only the other five
        // are held to the ceiling.
        if (i % kStageCh == 5) continue;
        ASSERT_LE(std::fabs(v[i]), 0.999f) << music << " mode " << int(mode) << " sample " << i;
      }
      EXPECT_GT(stage.LimitedFrames(), 0u);
      // The front peak of about 1.9 needs a gain near 0.526. The bound 0.999 / 1.89 = 0.5286 is
      // about -5.54 dB, which is why the next check uses -5.5.
      EXPECT_LT(stage.LowestGain(), 0.999 / 1.89);
      EXPECT_LT(stage.MaxSafetyAttenuationDb(), -5.5);
    }
  }
}

TEST(MusicOutputStage, InstantAttackAndReleaseWithTheQuarterSecondCoefficient) {
  MusicOutputStage stage;
  stage.Initialise(48000, true, 0, false);
  auto v = Frames(1, 1.998f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  auto quiet = Frames(3, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  v.insert(v.end(), quiet.begin(), quiet.end());
  stage.Apply(v.data(), 4, 1);
  const double g0 = 0.999 / 1.998f;
  const double r = std::exp(-1.0 / (48000 * 0.25));
  EXPECT_NEAR(v[0], 1.998f * g0, 1e-7);
  double g = g0;
  for (int k = 1; k < 4; ++k) {
    // Only the distance from unity decays: with r = exp(-1/12000), the gain goes from 0.5 to about
    // 0.50004 on the first quiet frame.
    g = 1.0 - (1.0 - g) * r;
    EXPECT_NEAR(v[k * kStageCh], 0.5 * g, 1e-7) << k;
  }
  // The three quiet frames count as limited too, since the gain has not yet returned to 1.
  EXPECT_EQ(stage.LimitedFrames(), 4u);
  EXPECT_DOUBLE_EQ(stage.LowestGain(), g0);
}

TEST(MusicOutputStage, ReportFigures) {
  MusicOutputStage stage;
  EXPECT_FALSE(stage.MusicOn());
  EXPECT_EQ(stage.RearGainDb(), 3);
  EXPECT_TRUE(stage.HeadroomOn());
  EXPECT_EQ(stage.Rate(), 48000u);
  EXPECT_EQ(stage.LimiterGain(), 1.0);
  stage.Initialise(0, true, -2, true);
  EXPECT_EQ(stage.Rate(), 48000u);
  EXPECT_EQ(stage.FixedHeadroomDb(), -3.0);
  EXPECT_EQ(stage.SqRearCorrectionDb(), -3.0);
  // The mode corrections are reported without the -2 dB rear trim set above.
  EXPECT_EQ(stage.Pl2RearCorrectionDb(), -9.0);
  EXPECT_EQ(stage.MaxSafetyAttenuationDb(), 0.0);
  stage.Initialise(44100, false, -4, true);
  EXPECT_EQ(stage.RearGainDb(), 3);
  EXPECT_EQ(stage.FixedHeadroomDb(), 0.0);
  EXPECT_EQ(stage.Pl2RearCorrectionDb(), 0.0);
}

}  // namespace
}  // namespace quormatrix
