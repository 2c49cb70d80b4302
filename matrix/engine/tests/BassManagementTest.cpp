/*
 * Pushes synthetic tones through BassManagementStage and checks the result against exact copies,
 * RMS ratios or a second stage. Each test configures a stage first, since Configure decides
 * whether a rate and configuration are accepted, and then runs Process on interleaved six-channel
 * frames, often in place. ToneOnMains builds the input and On builds an enabled configuration that
 * tests alter field by field. The LFE channel starts silent except where a test fills it, so
 * energy found there was routed from the mains.
 */
#include "matrix/engine/BassManagement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "matrix/engine/tests/EngineTestSignals.h"

namespace quormatrix {
namespace {

constexpr std::size_t kBassCh = 6;

// Six-channel frames with a tone of `hz` on every main channel (FC included)
// and nothing on the LFE channel.
std::vector<float> ToneOnMains(std::size_t frames, double hz, double rate, double amplitude) {
  std::vector<float> v(frames * kBassCh, 0.0f);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto s = static_cast<float>(amplitude * std::sin(2 * testsig::kPi * hz * static_cast<double>(i) / rate));
    for (int c : {0, 1, 2, 4, 5}) v[i * kBassCh + c] = s;
  }
  return v;
}

// Fields not set here keep the defaults of BassManagementConfig, and the expected LFE levels
// further down depend on them.
BassManagementConfig On(std::uint16_t crossover, float trimDb = 0.0f) {
  BassManagementConfig c;
  c.enabled = true;
  c.crossover = crossover;
  c.trimDb = trimDb;
  return c;
}

TEST(BassManagement, ConfigurationRules) {
  struct Case {
    BassManagementConfig config;
    bool valid;
  };
  // Starts from an accepted configuration, so a rejected case fails because of its own change
  // alone.
  auto with = [](auto change) {
    BassManagementConfig c = On(100);
    change(c);
    return c;
  };
  const Case cases[] = {
      {On(80), true},
      {On(100), true},
      {On(120), true},
      {with([](auto& c) { c.crossover = 90; }), false},
      {with([](auto& c) { c.crossover = 0; }), false},
      {with([](auto& c) { c.trimDb = -12.0f; }), true},
      {with([](auto& c) { c.trimDb = -12.5f; }), false},
      {with([](auto& c) { c.trimDb = 0.5f; }), false},
      {with([](auto& c) { c.trimDb = std::numeric_limits<float>::infinity(); }), false},
      {with([](auto& c) { c.lfeMixGain = 1.0f; }), true},
      {with([](auto& c) { c.lfeMixGain = -0.1f; }), false},
      {with([](auto& c) { c.lfeMixGain = std::numeric_limits<float>::quiet_NaN(); }), false},
      {with([](auto& c) { c.subwooferPresent = false; }), false},
      {with([](auto& c) { c.subwooferPresent = false, c.redirectFronts = c.redirectSurrounds = false; }), false},
      {with([](auto& c) {
         // Without a subwoofer, all three redirects must be off. The case before this one leaves
         // redirectCentre on and is rejected.
         c.subwooferPresent = false, c.redirectFronts = c.redirectCentre = c.redirectSurrounds = false;
       }),
       true},
      {with([](auto& c) { c.enabled = false, c.subwooferPresent = false; }), true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    BassManagementStage stage;
    // Gives the stage a known earlier setup at a different rate, so a rejected Configure can be
    // seen to leave both rate and crossover as they were.
    ASSERT_TRUE(stage.Configure(44100, On(80, -3.0f)));
    EXPECT_EQ(stage.Configure(48000, cases[i].config), cases[i].valid) << "case " << i;
    EXPECT_EQ(stage.Rate(), cases[i].valid ? 48000u : 44100u) << "case " << i;
    EXPECT_EQ(stage.Config().crossover, cases[i].valid ? cases[i].config.crossover : 80) << "case " << i;
  }
  // A stage that has never been configured reports rate 0, and rates one step outside 8000..384000
  // must leave it so.
  BassManagementStage stage;
  EXPECT_FALSE(stage.Configure(7999, On(80)));
  EXPECT_FALSE(stage.Configure(384001, On(80)));
  EXPECT_EQ(stage.Rate(), 0u);
}

TEST(BassManagement, DisabledPassesFramesUnchanged) {
  BassManagementStage stage;
  ASSERT_TRUE(stage.Configure(48000, BassManagementConfig{}));
  auto in = ToneOnMains(1000, 50, 48000, 0.5);
  // A non-zero LFE shows that the disabled stage passes that channel through too.
  for (std::size_t i = 0; i < 1000; ++i) in[i * kBassCh + 3] = 0.25f;
  std::vector<float> out(in.size());
  ASSERT_TRUE(stage.Process(in.data(), 1000, out.data()));
  EXPECT_EQ(out, in);
  EXPECT_FALSE(stage.Process(nullptr, 10, out.data()));
  // Null buffers are accepted when there are no frames to touch, but not with a frame count of 10.
  EXPECT_TRUE(stage.Process(nullptr, 0, nullptr));
}

TEST(BassManagement, NoRedirectLeavesMainsAndLfeAlone) {
  BassManagementConfig c = On(80);
  c.redirectFronts = c.redirectCentre = c.redirectSurrounds = false;
  BassManagementStage stage;
  ASSERT_TRUE(stage.Configure(48000, c));
  auto frames = ToneOnMains(2000, 40, 48000, 0.5);
  // Process overwrites its input here, so the comparison needs a copy taken beforehand.
  const auto in = frames;
  ASSERT_TRUE(stage.Process(frames.data(), 2000, frames.data()));
  EXPECT_EQ(frames, in);
}

// Levels after the filters settle: well below the crossover the mains lose the
// tone to the LFE; well above they keep it; at the crossover each band of the
// Linkwitz-Riley pair is 6 dB down.
TEST(BassManagement, CrossoverSplitsByFrequency) {
  struct Case {
    std::uint16_t crossover;
    double hz;
    double mainGain;  // main-channel RMS relative to the input
    double lfeGain;   // LFE RMS relative to the input (five mains summed at gain 0.5)
    double tolerance;
  };
  // At 20 Hz with an 80 Hz crossover, (20/80)^4 is 1/256, which leaves about 0.004 on the mains.
  // The LFE gets nearly 5 * 0.5 = 2.5, and at the crossover half of that, 1.25.
  const Case cases[] = {
      {80, 20, 0.004, 2.5, 0.02},  {80, 80, 0.5, 1.25, 0.01},    {120, 120, 0.5, 1.25, 0.01},
      {100, 100, 0.5, 1.25, 0.01}, {80, 1000, 1.0, 0.0, 0.001}, {120, 2000, 1.0, 0.0, 0.001},
  };
  for (const Case& c : cases) {
    BassManagementStage stage;
    ASSERT_TRUE(stage.Configure(48000, On(c.crossover)));
    auto frames = ToneOnMains(48000, c.hz, 48000, 0.5);
    ASSERT_TRUE(stage.Process(frames.data(), 48000, frames.data()));
    // RMS of a sine with amplitude 0.5, about 0.354.
    const double in = 0.5 / std::sqrt(2.0);
    for (int ch : {0, 1, 2, 4, 5})
      EXPECT_NEAR(testsig::Rms(frames, kBassCh, ch, 24000, 48000) / in, c.mainGain, c.tolerance) << c.hz << " Hz";
    // The LFE sums to as much as 2.5 times one main, so its tolerance widens by the same factor.
    EXPECT_NEAR(testsig::Rms(frames, kBassCh, 3, 24000, 48000) / in, c.lfeGain, c.tolerance * 2.5) << c.hz << " Hz";
  }
}

TEST(BassManagement, TrimScalesTheLfeExactly) {
  for (float trim : {-12.0f, -6.0f, -1.5f}) {
    BassManagementStage flat, trimmed;
    ASSERT_TRUE(flat.Configure(44100, On(120, 0.0f)));
    ASSERT_TRUE(trimmed.Configure(44100, On(120, trim)));
    auto a = ToneOnMains(4000, 60, 44100, 0.5), b = a;
    ASSERT_TRUE(flat.Process(a.data(), 4000, a.data()));
    ASSERT_TRUE(trimmed.Process(b.data(), 4000, b.data()));
    const double gain = std::pow(10.0, trim / 20.0);
    for (std::size_t i = 0; i < 4000; ++i) {
      // Trim must not reach the mains, so they match bit for bit, while the LFE is allowed
      // rounding error.
      ASSERT_EQ(b[i * kBassCh + 0], a[i * kBassCh + 0]) << i;
      ASSERT_NEAR(b[i * kBassCh + 3], a[i * kBassCh + 3] * gain, 1e-6) << i;
    }
    EXPECT_NEAR(testsig::Rms(b, kBassCh, 3, 2000, 4000) / testsig::Rms(a, kBassCh, 3, 2000, 4000), gain, 1e-5);
  }
}

TEST(BassManagement, ResetClearsTheFilterState) {
  BassManagementStage used, fresh;
  ASSERT_TRUE(used.Configure(44100, On(80)));
  ASSERT_TRUE(fresh.Configure(44100, On(80)));
  auto noise = ToneOnMains(500, 30, 44100, 0.9);
  // Leaves low-frequency energy in the filters, which would leak into the next output if Reset
  // missed any state.
  used.Process(noise.data(), 500, noise.data());
  used.Reset();
  auto a = ToneOnMains(1000, 55, 44100, 0.3), b = a;
  used.Process(a.data(), 1000, a.data());
  fresh.Process(b.data(), 1000, b.data());
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace quormatrix
