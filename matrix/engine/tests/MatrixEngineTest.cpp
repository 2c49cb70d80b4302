#include "matrix/engine/MatrixEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "matrix/engine/tests/EngineTestSignals.h"
#include "matrix/engine/tests/ReferenceMatrix.h"

namespace quormatrix {
namespace {

using testsig::Rms;
using testsig::StereoNoise;
using testsig::StereoSine;

constexpr std::size_t kCh = kMatrixOutputChannels;

void Start(MatrixEngine& e, std::uint32_t rate, std::uint8_t mode, const BassManagementConfig& bass = {}) {
  ASSERT_TRUE(e.SetSampleRate(rate, bass));
  e.SetPl1Steering(true);
  e.SetRequestedMode(mode);
}

std::vector<float> RunEngine(MatrixEngine& e, const std::vector<float>& in, std::size_t chunk = 512) {
  std::vector<float> out(in.size() / 2 * kCh, -99.0f);
  const std::size_t frames = in.size() / 2;
  for (std::size_t pos = 0; pos < frames; pos += chunk) {
    const std::size_t n = std::min(chunk, frames - pos);
    EXPECT_TRUE(e.Process(in.data() + pos * 2, n, out.data() + pos * kCh));
  }
  return out;
}

// Something like music: a tone on both sides with a phase offset, shared and
// independent noise, and a level that swells so the trackers keep moving.
std::vector<float> MusicLike(std::size_t frames, double rate, unsigned seed) {
  auto noise = StereoNoise(frames, seed, 0.3f);
  std::vector<float> v(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double swell = 0.6 + 0.4 * std::sin(2 * testsig::kPi * 3.0 * t);
    const double tone = 0.4 * std::sin(2 * testsig::kPi * 440.0 * t);
    const double tone2 = 0.3 * std::sin(2 * testsig::kPi * 440.0 * t + 2.2);
    v[2 * i] = static_cast<float>(swell * (tone + noise[2 * i]));
    v[2 * i + 1] = static_cast<float>(swell * (tone2 - 0.6 * noise[2 * i] + 0.5 * noise[2 * i + 1]));
  }
  return v;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

struct ReferenceCase {
  const char* name;
  std::uint32_t rate;
  std::vector<std::pair<std::size_t, int>> schedule;  // (frame, requested mode)
  std::size_t chunk;
  bool steering;
  bool width;
  bool bass;
};

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class EngineMatchesReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(EngineMatchesReference, BitIdenticalOutput) {
  const ReferenceCase& c = GetParam();
  const std::size_t frames = 6000;
  const auto in = MusicLike(frames, c.rate, 7);

  BassManagementConfig bass;
  bass.enabled = c.bass;
  bass.crossover = 80;
  bass.trimDb = -6.0f;
  MatrixEngine engine(44100);
  ASSERT_TRUE(engine.SetSampleRate(c.rate, bass));
  engine.SetPl1Steering(c.steering);
  engine.SetWidthReduction(c.width);

  testref::RefEngine ref(c.rate);
  ref.steering = c.steering;
  ref.width = c.width;
  ref.bass.Configure(c.rate, c.bass, 80, 0.5f, -6.0f, true, true, true);

  std::vector<float> got(frames * kCh), want(frames * kCh);
  std::size_t next = 0;
  for (std::size_t pos = 0; pos < frames;) {
    while (next < c.schedule.size() && c.schedule[next].first <= pos) {
      engine.SetRequestedMode(static_cast<std::uint8_t>(c.schedule[next].second));
      ref.requested = c.schedule[next].second;
      ++next;
    }
    std::size_t n = std::min(c.chunk, frames - pos);
    if (next < c.schedule.size()) n = std::min(n, c.schedule[next].first - pos);
    ASSERT_TRUE(engine.Process(in.data() + pos * 2, n, got.data() + pos * kCh));
    for (std::size_t i = pos; i < pos + n; ++i) ref.Frame(in[2 * i], in[2 * i + 1], &want[i * kCh]);
    pos += n;
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_TRUE(SameBits(got[i], want[i])) << "frame " << i / kCh << " channel " << i % kCh << ": " << got[i]
                                           << " != " << want[i];
  }
  EXPECT_EQ(engine.CurrentMode(), ref.current);

  // The report counters, sums included, come out exactly as frame-by-frame counting gives them.
  const Pl1Analysis& p1 = engine.Analysis().pl1;
  const testref::RefCounters& k = ref.cnt;
  EXPECT_EQ(p1.frames, k.p1Frames);
  EXPECT_EQ(p1.activeFrames, k.p1Active);
  EXPECT_EQ(p1.steeringSum, k.steerSum);
  EXPECT_EQ(p1.steeringMax, k.steerMax);
  EXPECT_EQ(p1.lrSum, k.lrSum);
  EXPECT_EQ(p1.lrMin, k.lrMin);
  EXPECT_EQ(p1.lrMax, k.lrMax);
  EXPECT_EQ(p1.csSum, k.csSum);
  EXPECT_EQ(p1.csMin, k.csMin);
  EXPECT_EQ(p1.csMax, k.csMax);
  EXPECT_EQ(p1.leftDominant, k.left);
  EXPECT_EQ(p1.rightDominant, k.right);
  EXPECT_EQ(p1.frontDominant, k.front);
  EXPECT_EQ(p1.rearDominant, k.rear);
  EXPECT_EQ(p1.lowPower, k.low);
  EXPECT_NEAR(p1.frontChangeSum, k.changeSum, 1e-9 * (1 + k.changeSum));  // hypot may round once differently
  EXPECT_NEAR(p1.frontChangeMax, k.changeMax, 1e-12 * (1 + k.changeMax));
  EXPECT_EQ(p1.surroundReductionSum, k.redSum);
  EXPECT_EQ(p1.surroundReductionMax, k.redMax);
  const Pl2Analysis& p2 = engine.Analysis().pl2;
  EXPECT_EQ(p2.frames, k.p2Frames);
  EXPECT_EQ(p2.corrSum, k.corrSum);
  EXPECT_EQ(p2.corrMin, k.corrMin);
  EXPECT_EQ(p2.corrMax, k.corrMax);
  EXPECT_EQ(p2.antiPhase, k.anti);
  EXPECT_EQ(p2.slMagnitudeSum, k.slSum);
  EXPECT_EQ(p2.srMagnitudeSum, k.srSum);
  EXPECT_EQ(p2.slDominant, k.slDom);
  EXPECT_EQ(p2.srDominant, k.srDom);
  EXPECT_EQ(p2.guSum, k.guSum);
  EXPECT_EQ(p2.gvSum, k.gvSum);
  EXPECT_EQ(p2.guMin, k.guMin);
  EXPECT_EQ(p2.gvMin, k.gvMin);
  EXPECT_EQ(p2.gateSum, static_cast<double>(k.p2Frames));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EngineMatchesReference,
    ::testing::Values(ReferenceCase{"bypass", 44100, {{0, 0}}, 512, true, false, false},
                      ReferenceCase{"pl1", 44100, {{0, 1}}, 512, true, false, false},
                      ReferenceCase{"pl2", 44100, {{0, 2}}, 1000, true, false, false},
                      ReferenceCase{"sq", 44100, {{0, 3}}, 512, true, false, false},
                      ReferenceCase{"qs", 44100, {{0, 4}}, 77, true, false, false},
                      ReferenceCase{"surround", 44100, {{0, 5}}, 512, true, false, false},
                      ReferenceCase{"pl1_unsteered", 44100, {{0, 1}}, 512, false, false, false},
                      ReferenceCase{"pl1_narrowed", 48000, {{0, 1}}, 512, true, true, false},
                      ReferenceCase{"pl2_narrowed", 48000, {{0, 2}}, 300, true, true, false},
                      ReferenceCase{"sq_bass", 48000, {{0, 3}}, 512, true, false, true},
                      ReferenceCase{"surround_8k", 8000, {{0, 5}}, 100, true, false, true},
                      ReferenceCase{"switching", 44100, {{0, 2}, {700, 4}, {3000, 1}, {4400, 5}}, 333, true, false,
                                    false},
                      ReferenceCase{"out_of_range_mode", 44100, {{0, 3}, {2000, 9}}, 512, true, false, false}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.name); });

TEST(MatrixEngine, SilenceStaysSilenceInEveryMode) {
  for (std::uint8_t mode = 0; mode < kMatrixModeCount; ++mode) {
    MatrixEngine e;
    BassManagementConfig bass;
    bass.enabled = true;
    Start(e, 44100, mode, bass);
    const auto out = RunEngine(e, std::vector<float>(4000 * 2, 0.0f));
    for (float v : out) ASSERT_EQ(v, 0.0f) << MatrixModeName(mode);
  }
}

TEST(MatrixEngine, BypassDelaysTheStereoPairBy255Frames) {
  MatrixEngine e;
  Start(e, 44100, MatrixModeBypass);
  const auto in = StereoNoise(3000, 3);
  const auto out = RunEngine(e, in, 700);
  for (std::size_t i = 0; i < 3000; ++i) {
    const float l = i >= 255 ? in[2 * (i - 255)] : 0.0f;
    const float r = i >= 255 ? in[2 * (i - 255) + 1] : 0.0f;
    ASSERT_EQ(out[i * kCh + 0], l) << i;
    ASSERT_EQ(out[i * kCh + 1], r) << i;
    for (int c : {2, 3, 4, 5}) ASSERT_EQ(out[i * kCh + c], 0.0f) << i;
  }
}

TEST(MatrixEngine, CentreIsSilentAndLfeCarriesOnlyManagedBass) {
  auto in = MusicLike(5000, 44100, 11);
  const auto bassTone = StereoSine(5000, 50.0, 44100, 0.3, 0.5);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] += bassTone[i];
  for (std::uint8_t mode = 0; mode < kMatrixModeCount; ++mode) {
    for (bool bassOn : {false, true}) {
      MatrixEngine e;
      BassManagementConfig bass;
      bass.enabled = bassOn;
      Start(e, 44100, mode, bass);
      const auto out = RunEngine(e, in);
      EXPECT_EQ(testsig::Peak(out, kCh, 2), 0.0) << MatrixModeName(mode);
      if (bassOn)
        EXPECT_GT(Rms(out, kCh, 3, 1000, 5000), 0.05) << MatrixModeName(mode);
      else
        EXPECT_EQ(testsig::Peak(out, kCh, 3), 0.0) << MatrixModeName(mode);
    }
  }
}

// Steady-state levels of a 1 kHz tone of amplitude 0.5 after the crossfade and
// the trackers have settled, relative to the input level.
struct LevelCase {
  std::uint8_t mode;
  double gainR;  // 1 in phase, -1 antiphase
  double front;  // expected FL/FR RMS relative to the input RMS
  double rear;   // expected SL/SR RMS relative to the input RMS
};

class MatrixLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(MatrixLevels, ToneLandsWhereTheMatrixPutsIt) {
  const LevelCase& c = GetParam();
  MatrixEngine e;
  Start(e, 44100, c.mode);
  const auto in = StereoSine(44100, 1000.0, 44100, 0.5, c.gainR);
  const auto out = RunEngine(e, in);
  const double ref = 0.5 / std::sqrt(2.0);
  const std::size_t from = 30000, to = 44100;
  for (int ch : {0, 1}) EXPECT_NEAR(Rms(out, kCh, ch, from, to) / ref, c.front, 0.02) << "front " << ch;
  for (int ch : {4, 5}) EXPECT_NEAR(Rms(out, kCh, ch, from, to) / ref, c.rear, 0.02) << "rear " << ch;
}

// In phase everything stays in front where the decoder is passive or steered;
// antiphase moves to the surrounds by the decoder's matrix: "surround" and
// "pl1" band-pass the difference ((L-R)/2 = L), SQ sums the quadrature with
// the opposite channel (0.707 * |qL + L| = 1.0), QS folds cos 22.5 and sin
// 22.5 into (0.924 - 0.383) in front and (0.924 + 0.383) behind. "pl2" forms
// its rears from the quadrature pair alone: in phase u = (a + b)/D q and the
// side gains stay at 0.707 (1.85 q behind, the front gaining 0.35 of it in
// quadrature); in antiphase u = v = (a - b)/D q, and with |u| = |v| the
// gains again stay at 0.707 (0.52 q).
INSTANTIATE_TEST_SUITE_P(
    Tones, MatrixLevels,
    ::testing::Values(LevelCase{MatrixModeBypass, 1, 1.0, 0.0}, LevelCase{MatrixModeBypass, -1, 1.0, 0.0},
                      LevelCase{MatrixModeSurround, 1, 1.0, 0.0}, LevelCase{MatrixModeSurround, -1, 1.0, 0.985},
                      LevelCase{MatrixModePl1, 1, 1.0, 0.0}, LevelCase{MatrixModePl1, -1, 0.65, 0.985},
                      LevelCase{MatrixModeSq, -1, 1.0, 1.0}, LevelCase{MatrixModeQs, 1, 1.3066, 0.5412},
                      LevelCase{MatrixModeQs, -1, 0.5412, 1.3066}, LevelCase{MatrixModePl2, 1, 1.19, 1.852},
                      LevelCase{MatrixModePl2, -1, 1.016, 0.519}));

TEST(MatrixEngine, MonoDrivesPl1FrontSteeringTowardOne) {
  MatrixEngine e;
  Start(e, 44100, MatrixModePl1);
  RunEngine(e, StereoSine(44100, 300.0, 44100, 0.5, 1.0));
  const Pl1Analysis& a = e.Analysis().pl1;
  EXPECT_EQ(a.frames, 44100u);
  EXPECT_GT(a.csMax, 0.999);
  EXPECT_NEAR(a.lrMax, 0.0, 1e-6);
  EXPECT_GT(a.frontDominant, 40000u);
  EXPECT_EQ(a.rearDominant, 0u);
}

TEST(MatrixEngine, AntiphaseShowsInPl2Correlation) {
  MatrixEngine e;
  Start(e, 44100, MatrixModePl2);
  RunEngine(e, StereoSine(20000, 500.0, 44100, 0.5, -1.0));
  const Pl2Analysis& a = e.Analysis().pl2;
  EXPECT_EQ(a.frames, 20000u);
  EXPECT_LT(a.corrMin, -0.99);
  EXPECT_GT(a.antiPhase, 19000u);
  EXPECT_EQ(a.gateSum, 20000.0);
  EXPECT_EQ(a.gateMin, 1.0);
}

TEST(MatrixEngine, CrossfadeLengthFollowsTheRate) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{44100, 1323}, {48000, 1440}, {8000, 240},
                                                             {96000, 2880}, {384000, 11520}};
  for (const auto& [rate, frames] : cases) {
    MatrixEngine e(rate);
    EXPECT_EQ(e.CrossfadeFrames(), frames) << rate;
  }
}

// Three engines see the same input: two stay in their modes, the third
// switches between them. Every crossfade frame must be the straight-line mix of
// the two pure outputs at weight (k + 1) / length, so no step in the weight is
// larger than one crossfade-length-th.
TEST(MatrixEngine, CrossfadeIsALinearMixOverExactlyOneLength) {
  const auto in = MusicLike(6000, 44100, 5);
  MatrixEngine from, to, fading;
  Start(from, 44100, MatrixModeBypass);
  Start(to, 44100, MatrixModePl2);
  Start(fading, 44100, MatrixModeBypass);
  const std::size_t start = 2048;
  std::vector<float> a(6000 * kCh), b(6000 * kCh), c(6000 * kCh);
  ASSERT_TRUE(from.Process(in.data(), start, a.data()));
  ASSERT_TRUE(to.Process(in.data(), start, b.data()));
  ASSERT_TRUE(fading.Process(in.data(), start, c.data()));
  // "to" started with a crossfade of its own; let it finish before comparing.
  ASSERT_EQ(to.CurrentMode(), MatrixModePl2);
  fading.SetRequestedMode(MatrixModePl2);
  const std::size_t rest = 6000 - start;
  ASSERT_TRUE(from.Process(in.data() + start * 2, rest, a.data() + start * kCh));
  ASSERT_TRUE(to.Process(in.data() + start * 2, rest, b.data() + start * kCh));
  // A request during the crossfade waits until it ends.
  ASSERT_TRUE(fading.Process(in.data() + start * 2, 100, c.data() + start * kCh));
  EXPECT_TRUE(fading.Crossfading());
  fading.SetRequestedMode(MatrixModeQs);
  ASSERT_TRUE(fading.Process(in.data() + (start + 100) * 2, 1222, c.data() + (start + 100) * kCh));
  EXPECT_TRUE(fading.Crossfading());
  EXPECT_EQ(fading.CurrentMode(), MatrixModeBypass);
  fading.SetRequestedMode(MatrixModePl2);
  ASSERT_TRUE(fading.Process(in.data() + (start + 1322) * 2, rest - 1322, c.data() + (start + 1322) * kCh));
  EXPECT_EQ(fading.CurrentMode(), MatrixModePl2);
  EXPECT_FALSE(fading.Crossfading());

  const float len = 1323.0f;
  for (std::size_t k = 0; k < rest; ++k) {
    const float t = k < 1323 ? static_cast<float>(k + 1) / len : 1.0f;
    for (std::size_t ch = 0; ch < kCh; ++ch) {
      const std::size_t i = (start + k) * kCh + ch;
      const float want = k < 1323 ? a[i] + (b[i] - a[i]) * t : b[i] + 0.0f;
      ASSERT_TRUE(SameBits(c[i], want)) << "frame " << k << " channel " << ch;
    }
  }
}

TEST(MatrixEngine, ModeAboveFiveReadsAsBypass) {
  MatrixEngine e;
  Start(e, 44100, 200);
  RunEngine(e, StereoNoise(2000, 1));
  EXPECT_EQ(e.CurrentMode(), MatrixModeBypass);
  EXPECT_FALSE(e.Crossfading());
  EXPECT_STREQ(MatrixModeName(200), "bypass");
  EXPECT_STREQ(MatrixModeName(5), "surround");
}

TEST(MatrixEngine, ProcessRejectsMissingSameAndOverlappingBuffers) {
  MatrixEngine e;
  std::vector<float> buf(600 * kCh, 0.1f);
  EXPECT_TRUE(e.Process(nullptr, 0, nullptr));
  EXPECT_FALSE(e.Process(nullptr, 10, buf.data()));
  EXPECT_FALSE(e.Process(buf.data(), 10, nullptr));
  EXPECT_FALSE(e.Process(buf.data(), 10, buf.data()));
  EXPECT_FALSE(e.Process(buf.data() + 30, 10, buf.data()));  // input inside the output
  EXPECT_FALSE(e.Process(buf.data(), 10, buf.data() + 19));   // output over the input's last frame
  EXPECT_TRUE(e.Process(buf.data(), 10, buf.data() + 20));    // adjacent, not overlapping
}

TEST(MatrixEngine, RefusedRateOrConfigurationChangesNothing) {
  BassManagementConfig bad90;
  bad90.crossover = 90;
  BassManagementConfig noSub;
  noSub.enabled = true;
  noSub.subwooferPresent = false;
  noSub.redirectFronts = noSub.redirectCentre = false;  // the surround flag alone is enough to refuse
  BassManagementConfig loudTrim;
  loudTrim.trimDb = 1.0f;
  BassManagementConfig nanGain;
  nanGain.lfeMixGain = std::numeric_limits<float>::quiet_NaN();
  const std::pair<std::uint32_t, BassManagementConfig> refused[] = {
      {7999, {}}, {384001, {}}, {0, {}}, {48000, bad90}, {48000, noSub}, {48000, loudTrim}, {48000, nanGain}};
  for (const auto& [rate, config] : refused) {
    MatrixEngine e(44100);
    e.SetRequestedMode(MatrixModeQs);
    EXPECT_FALSE(e.SetSampleRate(rate, config)) << rate;
    EXPECT_EQ(e.SampleRate(), 44100u);
    EXPECT_EQ(e.CrossfadeFrames(), 1323u);
    EXPECT_EQ(e.RequestedMode(), MatrixModeQs);
    EXPECT_EQ(e.BassManagement().crossover, 120);
  }
  MatrixEngine e(44100);
  EXPECT_TRUE(e.SetSampleRate(8000, {}));
  EXPECT_TRUE(e.SetSampleRate(384000, {}));
  BassManagementConfig sub;
  sub.enabled = true;
  sub.subwooferPresent = false;
  sub.redirectFronts = sub.redirectCentre = sub.redirectSurrounds = false;
  EXPECT_TRUE(e.SetSampleRate(48000, sub));
}

// The transform filter re-configures bass management while stopped; the rate
// stays the one of the last SetSampleRate and a refused configuration keeps
// the previous one working.
TEST(MatrixEngine, SetBassManagementKeepsTheRate) {
  MatrixEngine e(44100);
  ASSERT_TRUE(e.SetSampleRate(48000, {}));
  BassManagementConfig on;
  on.enabled = true;
  on.crossover = 80;
  on.trimDb = -6.0f;
  ASSERT_TRUE(e.SetBassManagement(on));
  EXPECT_EQ(e.SampleRate(), 48000u);
  EXPECT_TRUE(e.BassManagement().enabled);
  BassManagementConfig bad = on;
  bad.trimDb = -13.0f;
  EXPECT_FALSE(e.SetBassManagement(bad));
  EXPECT_EQ(e.BassManagement().trimDb, -6.0f);

  // A 40 Hz tone in bypass reaches the LFE channel, at the 48 kHz crossover.
  e.SetRequestedMode(MatrixModeBypass);
  const auto out = RunEngine(e, StereoSine(24000, 40.0, 48000, 0.5, 1.0));
  const double in = 0.5 / std::sqrt(2.0);
  EXPECT_LT(Rms(out, kCh, 0, 12000, 24000) / in, 0.4);
  // Two fronts summed at gain 0.5 and trimmed by 6 dB; a 40 Hz tone is below an
  // 80 Hz Linkwitz-Riley crossover by an octave, where the low band is nearly whole.
  EXPECT_NEAR(Rms(out, kCh, 3, 12000, 24000) / in, std::pow(10.0, -6.0 / 20.0) * 0.94, 0.06);
}

TEST(MatrixEngine, ConstructionWithAnImpossibleRateUsesTheCdRate) {
  for (std::uint32_t rate : {0u, 7999u, 1000000u}) {
    MatrixEngine e(rate);
    EXPECT_EQ(e.SampleRate(), 44100u);
    EXPECT_EQ(e.CrossfadeFrames(), 1323u);
    e.SetRequestedMode(MatrixModeSurround);
    for (float v : RunEngine(e, StereoSine(3000, 200.0, 44100, 0.5, -1.0))) ASSERT_TRUE(std::isfinite(v)) << rate;
  }
}

TEST(MatrixEngine, SetSampleRateResetsTheRequestedMode) {
  MatrixEngine e;
  e.SetRequestedMode(MatrixModeSq);
  e.SetPl1Steering(true);
  e.SetWidthReduction(true);
  ASSERT_TRUE(e.SetSampleRate(48000, {}));
  EXPECT_EQ(e.RequestedMode(), 0);
  EXPECT_TRUE(e.Pl1Steering());
  EXPECT_TRUE(e.WidthReduction());
}

TEST(MatrixEngine, ResetGivesTheSameOutputAsAFreshEngine) {
  const auto in = MusicLike(4000, 44100, 9);
  BassManagementConfig bass;
  bass.enabled = true;
  MatrixEngine used, fresh;
  Start(used, 44100, MatrixModePl2, bass);
  Start(fresh, 44100, MatrixModePl2, bass);
  RunEngine(used, MusicLike(3000, 44100, 4));
  used.Reset();
  EXPECT_EQ(used.RequestedMode(), 0);
  EXPECT_EQ(used.CurrentMode(), 0);
  EXPECT_EQ(used.Analysis().pl2.frames, 0u);
  used.SetRequestedMode(MatrixModePl2);
  const auto a = RunEngine(used, in), b = RunEngine(fresh, in);
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(SameBits(a[i], b[i])) << i;
}

// One bad sample from a float decoder must not spoil the rest of the stream:
// NaN and infinity are heard as silence, and the engine carries on exactly as
// if a zero had arrived.
TEST(MatrixEngine, NonFiniteInputIsSilenceAndLeavesNoTrace) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (std::uint8_t mode = 0; mode < kMatrixModeCount; ++mode) {
    auto in = MusicLike(5000, 44100, 21);
    auto zeroed = in;
    const std::size_t bad[] = {100, 101, 2048, 3001, 4500};
    const float values[] = {nan, inf, -inf, -nan, nan};
    for (int k = 0; k < 5; ++k) {
      in[bad[k]] = values[k];
      zeroed[bad[k]] = 0.0f;
    }
    BassManagementConfig bass;
    bass.enabled = true;
    MatrixEngine e, clean;
    Start(e, 44100, mode, bass);
    Start(clean, 44100, mode, bass);
    const auto got = RunEngine(e, in), want = RunEngine(clean, zeroed);
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_TRUE(std::isfinite(got[i])) << MatrixModeName(mode) << " sample " << i;
      ASSERT_TRUE(SameBits(got[i], want[i])) << MatrixModeName(mode) << " sample " << i;
    }
    EXPECT_EQ(e.Analysis().nonFiniteInput, 5u);
    EXPECT_EQ(clean.Analysis().nonFiniteInput, 0u);
  }
}

// A host whose mode cannot change while it streams (a source) fixes it: in
// steady bypass the engine then runs its delay line alone. What comes out is
// exactly what the whole engine gives; in any other mode nothing changes.
TEST(MatrixEngine, AFixedBypassSkipsTheAnalysisAndGivesTheSameOutput) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto in = MusicLike(9000, 44100, 17);
  in[3001] = nan;
  in[6000] = -std::numeric_limits<float>::infinity();
  in[7000] = 3.0e37f;
  for (bool bassOn : {false, true}) {
    for (std::uint8_t mode : {MatrixModeBypass, MatrixModePl2, MatrixModeSurround}) {
      SCOPED_TRACE(std::string(MatrixModeName(mode)) + (bassOn ? " with bass management" : ""));
      BassManagementConfig bass;
      bass.enabled = bassOn;
      MatrixEngine fixed, whole;
      Start(fixed, 44100, mode, bass);
      Start(whole, 44100, mode, bass);
      fixed.SetModeFixed(true);
      const auto a = RunEngine(fixed, in, 700), b = RunEngine(whole, in, 700);
      for (std::size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(SameBits(a[i], b[i])) << i;
      EXPECT_EQ(2u, fixed.Analysis().nonFiniteInput);
      // The analysis ran only where a decoder other than bypass could be heard.
      EXPECT_EQ(mode == MatrixModeBypass ? 0u : 9000u, fixed.Analysis().pl2.frames);
      EXPECT_EQ(9000u, whole.Analysis().pl2.frames);
      // A seek resets the engine and the host asks for the same mode again.
      fixed.Reset();
      whole.Reset();
      fixed.SetRequestedMode(mode);
      whole.SetRequestedMode(mode);
      const auto c = RunEngine(fixed, in, 512), d = RunEngine(whole, in, 512);
      for (std::size_t i = 0; i < c.size(); ++i) ASSERT_TRUE(SameBits(c[i], d[i])) << i;
    }
  }
}

TEST(MatrixEngine, HugeFiniteInputKeepsTheStateFinite) {
  auto in = MusicLike(3000, 44100, 2);
  in[500] = std::numeric_limits<float>::max();
  in[501] = -3.0e37f;
  MatrixEngine e;
  Start(e, 44100, MatrixModePl2);
  const auto out = RunEngine(e, in);
  for (float v : out) ASSERT_TRUE(std::isfinite(v));
  // The stream recovers: later frames carry ordinary levels again.
  const auto later = RunEngine(e, MusicLike(30000, 44100, 3));
  for (float v : later) ASSERT_TRUE(std::isfinite(v));
  EXPECT_LT(testsig::Peak(std::vector<float>(later.end() - 600, later.end()), kCh, 0), 4.0);
}

}  // namespace
}  // namespace quormatrix
