/*
 * Checks the HDCD decoder's lookup tables, its packet detection, its peak extension and its gain
 * ramping, and then the whole path through the matrix engine and the music output stage. The
 * detector tests build 16-bit stereo frames, overwrite their lowest bits with a synthesised packet
 * stream, and let the detector rewrite the same buffer in place as 32-bit samples. With nothing
 * signalled a sample simply comes out multiplied by 32768, so each effect shows as a departure
 * from that. The packet completes on the last frame of the bit stream, and the expected counters
 * and gain positions are counted from there.
 */
#include "matrix/engine/Hdcd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "matrix/engine/MatrixEngine.h"
#include "matrix/engine/MusicOutputStage.h"
#include "matrix/engine/tests/HdcdTestSignals.h"

namespace quormatrix {
namespace {

// Holds each channel at one value, so that any change in the output must come from the decoder.
// WithLsbs may still move a sample by one where it rewrites the lowest bit.
std::vector<std::int32_t> Constant(std::size_t frames, std::int32_t l, std::int32_t r) {
  std::vector<std::int32_t> v(frames * 2);
  for (std::size_t f = 0; f < frames; ++f) v[2 * f] = l, v[2 * f + 1] = r;
  return v;
}

// Returns one idle run followed by one packet: 64 + 40 = 104 bits for type A, 64 + 48 = 112 for
// type B. Callers use the size as a position: frame size() - 1 completes the packet, and from
// frame size() on the audio keeps its own lowest bits. The corrupt flag has no effect on type A,
// which carries no check byte.
std::vector<std::uint32_t> PacketStream(bool typeB, std::uint8_t control, bool corrupt = false) {
  LsbWriter w;
  std::vector<std::uint32_t> bits;
  w.Idle(64, bits);
  if (typeB)
    w.PacketB(control, bits, corrupt);
  else
    w.PacketA(control, bits);
  return bits;
}

// Gains are fixed point with 2^23 = 8388608 as unity. Entry 1920 is fifteen codes of 128 steps, so
// 15 * -0.5 = -7.5 dB, or about 0.4217 * 8388608 = 3537446. The strict fall matters because the
// running gain walks this table step by step.
TEST(HdcdTables, GainTableAnchors) {
  const std::int32_t* g = HdcdGainTable();
  EXPECT_EQ(g[0], 8388608);
  EXPECT_NEAR(g[1], 8384836, 1);
  EXPECT_NEAR(g[1000], 5350291, 1);
  EXPECT_NEAR(g[1920], 3537446, 1);
  for (std::size_t i = 1; i < kHdcdGainSteps; ++i) ASSERT_LT(g[i], g[i - 1]) << i;
  // 128 steps make one gain code: -0.5 dB.
  EXPECT_NEAR(20 * std::log10(g[128] / 8388608.0), -0.5, 1e-6);
}

// Entry i belongs to the magnitude 22913 + i, so entry 9855 stands for 32768. Its value 2^31 does
// not fit a signed 32-bit integer, which is why the table is unsigned; only a negative sample can
// reach it.
TEST(HdcdTables, PeakTableAnchorsAndStrictRise) {
  const std::uint32_t* p = HdcdPeakTable();
  EXPECT_EQ(p[0], 750813952u);
  EXPECT_EQ(p[4000], 906271488u);
  EXPECT_EQ(p[8000], 1206664960u);
  EXPECT_EQ(p[9500], 1856667648u);
  EXPECT_EQ(p[9854], 2146664448u);
  EXPECT_EQ(p[9855], 2147483648u);
  for (std::size_t i = 1; i < kHdcdPeakEntries; ++i) ASSERT_GT(p[i], p[i - 1]) << i;
  // The curve starts on the linear line x * 2^15 within 0.001 dB and never falls below it.
  EXPECT_NEAR(20 * std::log10(p[0] / (22913.0 * 32768.0)), 0.0, 0.001);
  // The slack of 1024 is 1/32 of one 16-bit step, since a step is 32768 on the output scale.
  for (std::size_t i = 0; i < kHdcdPeakEntries; ++i)
    ASSERT_GE(static_cast<double>(p[i]) + 1024, (22913.0 + i) * 32768.0) << i;
}

// Random samples also have random lowest bits, and the fixed seed keeps the run repeatable. Many
// samples lie above the peak threshold, so the exact factor of 32768 also shows that nothing is
// expanded until a packet asks for it.
TEST(HdcdDetector, PlainStreamIsOnlyRescaled) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> d(-32768, 32767);
  std::vector<std::int32_t> in(2 * 100000);
  for (auto& x : in) x = d(rng);
  auto out = in;
  HdcdDetector det;
  det.Initialise(44100);
  det.Process(out.data(), 100000);
  for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], in[i] * 32768) << i;
  const HdcdSummary s = det.Summary();
  EXPECT_FALSE(s.detected);
  EXPECT_EQ(s.packetType, HdcdPacketNone);
  EXPECT_STREQ(HdcdPacketTypeName(s.packetType), "none");
  EXPECT_STREQ(HdcdPeakExtendName(s.peakExtendSignalling), "not signalled");
  EXPECT_EQ(s.packets, 0u);
  EXPECT_FALSE(det.PacketsSeen());
  EXPECT_EQ(det.FramesProcessed(), 100000u);
  EXPECT_EQ(det.PeakExtendedSamples(), 0u);
  EXPECT_EQ(det.GainAppliedSamples(), 0u);
}

// One packet to synthesise and the verdict expected from the detector. For an invalid packet the
// control field is not compared; the test expects zero instead.
struct PacketCase {
  const char* name;
  bool typeB;
  std::uint8_t byte;      // type A: the 8 bits after the sync; type B: the control byte
  bool corrupt;           // type B: check byte not the complement
  bool valid;
  std::uint8_t control;   // expected active control when valid
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PacketCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const PacketCase& c, std::ostream* os) { *os << c.name; }

class HdcdPackets : public ::testing::TestWithParam<PacketCase> {};

TEST_P(HdcdPackets, DetectionOfSynthesisedPackets) {
  const PacketCase& c = GetParam();
  const auto bits = PacketStream(c.typeB, c.byte, c.corrupt);
  // Both channels carry the same bits, so the two channel states must come out alike. The ten
  // extra frames let the timer run on past the packet.
  auto frames = WithLsbs(Constant(bits.size() + 10, 1000, -1000), bits, bits);
  HdcdDetector det;
  det.Process(frames.data(), frames.size() / 2);
  for (int ch = 0; ch < 2; ++ch) {
    const HdcdChannelState& s = det.Channel(ch);
    EXPECT_EQ(s.syncs, 1u);
    EXPECT_EQ(s.errors, c.valid ? 0u : 1u);
    EXPECT_EQ(s.typeA, (c.valid && !c.typeB) ? 1u : 0u);
    EXPECT_EQ(s.typeB, (c.valid && c.typeB) ? 1u : 0u);
    // B_zero is valid and yet expects a control of 0, the same as a rejected packet. Only the
    // packet and error counters tell the two apart.
    EXPECT_EQ(s.activeControl, c.valid ? c.control : 0);
    EXPECT_EQ(s.lastControl, c.valid ? c.control : 0);
    EXPECT_EQ(s.timer, c.valid ? 2 * 44100u - 11u : 0u);  // the packet frame and ten more
    EXPECT_EQ(s.lastValidSample, c.valid ? bits.size() : 0u);
  }
  const HdcdSummary sum = det.Summary();
  EXPECT_EQ(sum.detected, c.valid);
  EXPECT_EQ(det.PacketsSeen(), c.valid);
  if (c.valid) {
    // The summary adds up both channels, and each received one packet.
    EXPECT_EQ(sum.packets, 2u);
    EXPECT_EQ(sum.packetType, c.typeB ? HdcdPacketB : HdcdPacketA);
    EXPECT_EQ(sum.maxGainCode, c.control & 15);
    EXPECT_EQ(sum.peakExtendSignalling, (c.control & 0x10) ? HdcdPeakExtendAll : HdcdPeakExtendNotSignalled);
    EXPECT_EQ(sum.transientFilterPackets, (c.control & 0x20) ? 2u : 0u);
  } else {
    EXPECT_EQ(sum.errors, 0u);  // a summary without packets reports nothing at all
  }
}

// The lambda turns each case name into part of the test name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Packets, HdcdPackets,
    ::testing::Values(PacketCase{"A_gain3", false, 0x03, false, true, 0x06},  // type A doubles its 3-bit gain
                      PacketCase{"A_peak_gain2", false, 0x12, false, true, 0x14},
                      PacketCase{"A_transient", false, 0x21, false, true, 0x22},
                      PacketCase{"A_bit3_set", false, 0x08, false, false, 0},
                      PacketCase{"A_bit7_set", false, 0x81, false, false, 0},
                      PacketCase{"B_gain15_peak", true, 0x1F, false, true, 0x1F},
                      PacketCase{"B_zero", true, 0x00, false, true, 0x00},
                      PacketCase{"B_bad_check", true, 0x15, true, false, 0}),
    [](const ::testing::TestParamInfo<PacketCase>& info) { return std::string(info.param.name); });

// The values sit on both sides of the threshold and at both ends of the range. For example 26913
// is 4000 above 22913 and becomes entry 4000, 906271488, while 22912 stays linear.
TEST(HdcdDetector, PeakExtensionExpandsOnlyAboveTheThreshold) {
  const auto bits = PacketStream(true, 0x10);
  const std::int32_t values[] = {32767, -32768, 22912, -22912, 22913, -22913, 26913, 0, -1};
  for (std::int32_t x : values) {
    auto frames = WithLsbs(Constant(bits.size() + 4, 0, 0), bits, bits);
    // Two frames past the bit stream the packet is already in force and the lowest bit is no
    // longer rewritten, so the detector sees exactly x.
    frames[2 * (bits.size() + 2)] = x;
    // Negating -32768 gives 32768, which is outside 16 bits, so the right channel gets 32767 in
    // that case.
    frames[2 * (bits.size() + 2) + 1] = -x == 32768 ? 32767 : -x;
    HdcdDetector det;
    det.Process(frames.data(), frames.size() / 2);
    const std::int64_t got = frames[2 * (bits.size() + 2)];
    const std::int32_t magnitude = x < 0 ? -x : x;
    std::int64_t want = static_cast<std::int64_t>(x) * 32768;
    if (magnitude >= kHdcdPeakThreshold) {
      // A magnitude of 32768 gives index 9855, the last entry. The table holds magnitudes only, so
      // the sign is put back afterwards.
      const std::int64_t p = HdcdPeakTable()[std::min(magnitude - kHdcdPeakThreshold, 9855)];
      want = x < 0 ? -p : p;
    }
    EXPECT_EQ(got, want) << x;
  }
  auto frames = WithLsbs(Constant(bits.size() + 2, 32767, -32768), bits, bits);
  HdcdDetector det;
  det.Process(frames.data(), frames.size() / 2);
  EXPECT_EQ(frames[frames.size() - 2], 2146664448);
  EXPECT_EQ(frames[frames.size() - 1], INT32_MIN);
  // The packet completes on the last LSB frame, which is already extended, then two more frames.
  EXPECT_EQ(det.PeakExtendedSamples(), 6u);
}

// Feeds every value from 0 to 32767 once the packet is complete, crossing the join between the
// linear part and the curve. The ramp's 32768 frames are well inside the 88200-frame control
// period, so extension stays on throughout.
TEST(HdcdDetector, PeakExtendedOutputRisesWithTheInput) {
  const auto bits = PacketStream(true, 0x10);
  const std::size_t lead = bits.size();
  std::vector<std::int32_t> audio(2 * (lead + 32768));
  for (std::size_t i = 0; i < 32768; ++i) audio[2 * (lead + i)] = audio[2 * (lead + i) + 1] = static_cast<std::int32_t>(i);
  auto frames = WithLsbs(audio, bits, bits);
  // Clear the LSB stream's imprint on the ramp: keep only even ramp values
  // where the LSB was rewritten, so compare against the value actually fed.
  const auto fed = frames;
  HdcdDetector det;
  det.Process(frames.data(), frames.size() / 2);
  for (std::size_t i = lead + 1; i < lead + 32768; ++i) {
    if (fed[2 * i] <= fed[2 * (i - 1)]) continue;
    ASSERT_GT(frames[2 * i], frames[2 * (i - 1)]) << fed[2 * i];
  }
}

// Gain code 15 ramps in one step per frame to 1920, holds for the two-second
// control period after the last packet, and ramps out eight steps per frame.
TEST(HdcdDetector, GainRampTimerAndRelease) {
  const auto bits = PacketStream(true, 0x0F);
  const std::size_t lead = bits.size();
  const std::size_t frames = lead + 2 * 44100 + 400;
  auto data = WithLsbs(Constant(frames, 20000, -20000), bits, bits);
  HdcdDetector det;
  std::vector<std::int32_t> gains;
  // One frame per call makes the gain readable after every frame, and requires the detector to
  // keep its window, timer and gain between calls.
  for (std::size_t f = 0; f < frames; ++f) {
    det.Process(&data[2 * f], 1);
    gains.push_back(det.RunningGain(0));
    ASSERT_EQ(det.RunningGain(0), det.RunningGain(1)) << f;
  }
  // The ramp makes its first step in this same frame, so the gain is 1 here and n + 1 at packet +
  // n, until it reaches 15 * 128 = 1920.
  const std::size_t packet = lead - 1;  // frame in which the packet completed
  EXPECT_EQ(gains[packet - 1], 0);
  EXPECT_EQ(gains[packet], 1);
  EXPECT_EQ(gains[packet + 1918], 1919);
  EXPECT_EQ(gains[packet + 1919], 1920);
  // In force for exactly 2 * 44100 frames, then the control lapses.
  const std::size_t lapse = packet + 2 * 44100;  // first frame after the period
  EXPECT_EQ(gains[lapse - 1], 1920);
  EXPECT_EQ(gains[lapse], 1912);
  EXPECT_EQ(gains[lapse + 238], 8);
  EXPECT_EQ(gains[lapse + 239], 0);
  EXPECT_EQ(det.Channel(0).timerExpirations, 1u);
  EXPECT_EQ(det.Channel(0).activeControl, 0);
  EXPECT_EQ(det.Channel(0).timerSamples, 2 * 44100u);
  EXPECT_EQ(det.Summary().timerExpirations, 2u);
  // Decoded values follow the table: -7.5 dB at the full gain.
  const std::int64_t full = (static_cast<std::int64_t>(20000) * 32768 * HdcdGainTable()[1920]) >> 23;
  EXPECT_EQ(data[2 * (packet + 5000)], full);
  EXPECT_EQ(data[2 * (packet + 5000) + 1], (static_cast<std::int64_t>(-20000) * 32768 * HdcdGainTable()[1920]) >> 23);
  EXPECT_EQ(data[2 * (frames - 1)], 20000 * 32768);
}

// Codes 4 and 2 disagree, so the target stays where it was, here at 0. The mismatch counter covers
// the packet frame and the 100 after it, 101 in all, while the summary still reports the larger
// code.
TEST(HdcdDetector, DifferentGainsOnLeftAndRightHoldTheSharedTarget) {
  const auto left = PacketStream(true, 0x04);
  const auto right = PacketStream(true, 0x02);
  auto data = WithLsbs(Constant(left.size() + 100, 100, 100), left, right);
  HdcdDetector det;
  det.Process(data.data(), data.size() / 2);
  EXPECT_EQ(det.TargetGain(), 0);
  EXPECT_EQ(det.RunningGain(0), 0);
  EXPECT_EQ(det.GainMismatchFrames(), 101u);
  EXPECT_EQ(det.Summary().gainMismatchFrames, 101u);
  EXPECT_EQ(det.Summary().maxGainCode, 4);
}

TEST(HdcdDetector, InitialiseClearsEverything) {
  const auto bits = PacketStream(true, 0x1F);
  auto data = WithLsbs(Constant(bits.size() + 10, 30000, 30000), bits, bits);
  HdcdDetector det;
  det.Process(data.data(), data.size() / 2);
  ASSERT_TRUE(det.PacketsSeen());
  det.Initialise(48000);
  EXPECT_FALSE(det.PacketsSeen());
  EXPECT_EQ(det.FramesProcessed(), 0u);
  EXPECT_EQ(det.Channel(0).activeControl, 0);
  EXPECT_EQ(det.Channel(0).timerPeriod, 96000u);
  EXPECT_EQ(det.RunningGain(0), 0);
  // 30000 lies above the peak threshold, so peak extension surviving from the earlier packet would
  // show in this sample.
  std::int32_t frame[2] = {30000, 30000};
  det.Process(frame, 1);
  EXPECT_EQ(frame[0], 30000 * 32768);
  // A rate of zero falls back to 44100, which gives the two-second period of 88200 frames.
  det.Initialise(0);
  EXPECT_EQ(det.Channel(1).timerPeriod, 88200u);
}

TEST(HdcdDetector, OutOfRangeSamplesAreHeldAtSixteenBits) {
  std::int32_t frame[4] = {100000, -100000, 40000, -2000000000};
  HdcdDetector det;
  det.Process(frame, 2);
  EXPECT_EQ(frame[0], 32767 * 32768);
  EXPECT_EQ(frame[1], -32768 * 32768);
  EXPECT_EQ(frame[2], 32767 * 32768);
  EXPECT_EQ(frame[3], -32768 * 32768);
}

// Peak extension doubles full scale; after the engine (in bypass, with music
// off, where no trim or headroom applies) the output stage still brings it
// inside full scale.
TEST(HdcdDetector, DecodedPeaksStayInsideFullScaleInEveryMode) {
  const auto bits = PacketStream(true, 0x10);
  const std::size_t frames = 20000;
  std::vector<std::int32_t> audio(frames * 2);
  for (std::size_t f = 0; f < frames; ++f) {
    const auto s = static_cast<std::int32_t>(32767 * std::sin(f * 0.03));
    // The right channel peaks at about 16383, below the threshold, so only the left one is
    // expanded.
    audio[2 * f] = s, audio[2 * f + 1] = -s / 2;
  }
  auto data = WithLsbs(audio, bits, bits);
  HdcdDetector det;
  det.Process(data.data(), frames);
  ASSERT_TRUE(det.PacketsSeen());
  std::vector<float> stereo(frames * 2);
  float inputPeak = 0;
  for (std::size_t i = 0; i < stereo.size(); ++i) {
    stereo[i] = static_cast<float>(data[i]) * kHdcdToFloat;
    inputPeak = std::max(inputPeak, std::fabs(stereo[i]));
  }
  ASSERT_GT(inputPeak, 1.9f);
  for (bool music : {false, true}) {
    for (std::uint8_t mode = 0; mode < kMatrixModeCount; ++mode) {
      MatrixEngine e;
      ASSERT_TRUE(e.SetSampleRate(44100, {}));
      e.SetPl1Steering(true);
      // Must follow SetSampleRate, which puts the requested mode back to 0.
      e.SetRequestedMode(mode);
      MusicOutputStage stage;
      stage.Initialise(44100, music, 3, false);
      std::vector<float> out(frames * 6);
      for (std::size_t pos = 0; pos < frames; pos += 4096) {
        const std::size_t n = std::min<std::size_t>(4096, frames - pos);
        ASSERT_TRUE(e.Process(stereo.data() + pos * 2, n, out.data() + pos * 6));
        stage.Apply(out.data() + pos * 6, n, e.CurrentMode());
      }
      for (float v : out) ASSERT_LE(std::fabs(v), 0.999f) << music << " " << MatrixModeName(mode);
      // Shows that the bound above was met by the limiter at work, not by a signal that was quiet
      // anyway.
      EXPECT_GT(stage.LimitedFrames(), 0u);
    }
  }
}

}  // namespace
}  // namespace quormatrix
