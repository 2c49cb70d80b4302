// The compatibility resampler against its defining arithmetic (the kernel
// evaluated directly for every output frame), and by what it does to tones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "renderers/CompatibilityResampler.h"

using quor::CompatibilityResampler;

namespace {

// The interpolator as defined: the kernel evaluated for each frame, positions
// in doubles, in one go over the whole input with the final flush.
std::vector<double> Reference(const std::vector<double>& input, uint32_t channels, uint32_t source, uint32_t target) {
  const int64_t frames = static_cast<int64_t>(input.size() / channels);
  const double ratio = static_cast<double>(source) / target;
  const double s = std::max(ratio, 1.0);
  const int64_t taps = static_cast<int64_t>(std::ceil(32 * s));
  const double cutoff = 0.94 / s;
  std::vector<double> out;
  for (uint64_t n = 0; n * source < static_cast<uint64_t>(target) * frames; ++n) {
    const double t = static_cast<double>(n) * ratio;
    const int64_t m = static_cast<int64_t>(std::floor(t));
    double sum = 0;
    std::vector<double> acc(channels, 0.0);
    for (int64_t k = m - taps + 1; k <= m + taps; ++k) {
      const double x = t - static_cast<double>(k);
      if (std::fabs(x) >= taps) continue;
      const double a = std::numbers::pi * x, u = a * cutoff;
      const double sinc = std::fabs(u) < 1e-12 ? 1.0 : std::sin(u) / u;
      const double w = cutoff * sinc * (0.5 + 0.5 * std::cos(a / static_cast<double>(taps)));
      sum += w;
      if (k >= 0 && k < frames) {
        for (uint32_t c = 0; c < channels; ++c) acc[c] += w * input[static_cast<size_t>(k) * channels + c];
      }
    }
    for (uint32_t c = 0; c < channels; ++c) out.push_back(acc[c] / sum);
  }
  return out;
}

// 24-bit little-endian samples of the given values (-1 .. 1).
std::vector<uint8_t> Pack24(const std::vector<double>& values) {
  std::vector<uint8_t> bytes;
  for (double v : values) {
    const int32_t s = static_cast<int32_t>(std::lround(std::clamp(v, -1.0, 1.0 - 1.0 / 8388608) * 8388608));
    for (int b = 0; b < 3; ++b) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(s) >> (8 * b)));
  }
  return bytes;
}

std::vector<double> Unpack24(const std::vector<uint8_t>& bytes) {
  std::vector<double> values;
  for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
    const int32_t s = static_cast<int32_t>((bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16) << 8) >> 8;
    values.push_back(s / 8388608.0);
  }
  return values;
}

// The 24-bit input values as the resampler reads them.
std::vector<double> Quantised(const std::vector<double>& values) { return Unpack24(Pack24(values)); }

std::vector<double> Noise(size_t count, unsigned seed) {
  std::vector<double> v(count);
  uint32_t state = seed * 2654435761u + 7;
  for (double& x : v) {
    state = state * 1664525u + 1013904223u;
    x = static_cast<int32_t>(state) / 2147483648.0 * 0.9;
  }
  return v;
}

// Feeds `input` in uneven blocks and flushes.
std::vector<uint8_t> Resample(const std::vector<uint8_t>& input, uint32_t channels, uint32_t source,
                              uint32_t target = 44100) {
  CompatibilityResampler r;
  r.Configure(source, target, channels, 3, 3, 24);
  std::vector<uint8_t> out;
  const size_t frameBytes = 3 * channels;
  size_t at = 0, block = 1;
  while (at < input.size()) {
    const size_t bytes = std::min(block * frameBytes, input.size() - at);
    r.Process(input.data() + at, bytes, out);
    at += bytes;
    block = block * 3 % 997 + 1;
  }
  r.Flush(out, true);
  return out;
}

TEST(CompatibilityResampler, MatchesTheDirectArithmeticWithinOneStep) {
  // Tables where the rates share a period, and the direct kernel where they
  // do not (44099 Hz has too many phases).
  for (uint32_t source : {48000u, 96000u, 192000u, 22050u, 8000u, 44099u}) {
    SCOPED_TRACE(source);
    const uint32_t channels = 2;
    const auto values = Quantised(Noise(static_cast<size_t>(source / 25) * channels, source));
    const auto reference = Reference(values, channels, source, 44100);
    const auto out = Unpack24(Resample(Pack24(values), channels, source));
    ASSERT_EQ(out.size(), reference.size());
    int worst = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      const double expected =
          std::clamp(std::round(std::clamp(reference[i], -1.0, 1.0) * 8388608), -8388608.0, 8388607.0);
      worst = std::max(worst, static_cast<int>(std::fabs(out[i] * 8388608 - expected)));
    }
    EXPECT_LE(worst, 1);
  }
}

TEST(CompatibilityResampler, FrameCountsAfterTheFinalFlush) {
  for (uint32_t source : {48000u, 96000u, 192000u, 22050u, 11025u, 32000u}) {
    SCOPED_TRACE(source);
    for (uint64_t frames : {uint64_t{source}, uint64_t{source} / 3 + 1, uint64_t{7}}) {
      const std::vector<uint8_t> input(frames * 6 * 3, 0);
      const auto out = Resample(input, 6, source);
      EXPECT_EQ(out.size() / 18, (frames * 44100 + source - 1) / source);
    }
  }
}

// The level and frequency of a tone: its DFT at the expected bin and its peak.
struct Tone {
  double level;
  double peakHz;
};

Tone Measure(const std::vector<double>& signal, uint32_t channels, uint32_t channel, double rate, double hz) {
  // A stretch away from the edges, a whole number of periods long.
  const size_t begin = signal.size() / channels / 4;
  const size_t periods = static_cast<size_t>(std::floor(0.25 * signal.size() / channels / rate * hz));
  const size_t length = static_cast<size_t>(std::round(periods * rate / hz));
  auto power = [&](double f) {
    double re = 0, im = 0;
    for (size_t i = 0; i < length; ++i) {
      const double v = signal[(begin + i) * channels + channel];
      re += v * std::cos(2 * std::numbers::pi * f * i / rate);
      im -= v * std::sin(2 * std::numbers::pi * f * i / rate);
    }
    return 2 * std::hypot(re, im) / length;
  };
  Tone tone{power(hz), hz};
  double best = 0;
  for (double f = hz - 50; f <= hz + 50; f += 5) {
    const double p = power(f);
    if (p > best) {
      best = p;
      tone.peakHz = f;
    }
  }
  return tone;
}

std::vector<double> Sine(double hz, double amplitude, uint32_t rate, size_t frames, uint32_t channels) {
  std::vector<double> v(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    for (uint32_t c = 0; c < channels; ++c)
      v[i * channels + c] = amplitude * std::sin(2 * std::numbers::pi * hz * i / rate + c);
  }
  return v;
}

TEST(CompatibilityResampler, TonesKeepLevelAndFrequencyAndImagesStayDown) {
  for (uint32_t source : {96000u, 192000u, 48000u, 22050u}) {
    SCOPED_TRACE(source);
    const auto in = Sine(1000, 0.5, source, source / 2, 2);
    const auto out = Unpack24(Resample(Pack24(in), 2, source));
    const Tone tone = Measure(out, 2, 1, 44100, 1000);
    EXPECT_NEAR(20 * std::log10(tone.level / 0.5), 0.0, 0.05) << "level in dB";
    EXPECT_EQ(tone.peakHz, 1000);
  }
  // A tone above the new Nyquist frequency does not fold back into the band.
  for (uint32_t source : {96000u, 192000u}) {
    SCOPED_TRACE(source);
    const double hz = source == 96000 ? 30000 : 60000;
    const auto in = Sine(hz, 0.5, source, source / 2, 2);
    const auto out = Unpack24(Resample(Pack24(in), 2, source));
    const double image = 44100 - std::fmod(hz, 44100);  // where it would fold to
    const Tone folded = Measure(out, 2, 0, 44100, std::fabs(image < 22050 ? image : 44100 - image));
    EXPECT_LT(20 * std::log10(folded.level / 0.5), -60.0);
  }
}

TEST(CompatibilityResampler, EqualRatesOnlyRequantiseAndStartsFollowSilence) {
  CompatibilityResampler r;
  r.Configure(44100, 44100, 1, 4, 2, 16);
  // 32-bit samples to 16 bits, halves away from zero; full scale clips to F - 1.
  const std::vector<int32_t> in = {0x00008000, static_cast<int32_t>(0xFFFF8000), 0x7FFFFFFF, 0x00007FFF, INT32_MIN};
  std::vector<uint8_t> out;
  r.Process(reinterpret_cast<const uint8_t*>(in.data()), in.size() * 4, out);
  ASSERT_EQ(out.size(), 10u);
  const auto at = [&](size_t i) { return static_cast<int16_t>(out[2 * i] | out[2 * i + 1] << 8); };
  EXPECT_EQ(at(0), 1);
  EXPECT_EQ(at(1), -1);
  EXPECT_EQ(at(2), 32767);
  EXPECT_EQ(at(3), 0);
  EXPECT_EQ(at(4), -32768);

  // After a reset the first frame is computed at t = 0 with silence before the
  // stream: a constant input starts below its level.
  r.Configure(48000, 44100, 1, 3, 3, 24);
  const auto dc = Pack24(std::vector<double>(48000, 0.5));
  out.clear();
  r.Process(dc.data(), dc.size(), out);
  const auto values = Unpack24(out);
  ASSERT_GT(values.size(), 100u);
  const auto reference = Reference(Quantised(std::vector<double>(2000, 0.5)), 1, 48000, 44100);
  EXPECT_NEAR(values[0], reference[0], 1.0 / 8388608);
  EXPECT_LT(values[0], 0.49) << "the half of the window before the stream is silence";
  EXPECT_NEAR(values[100], 0.5, 1e-6);
  r.Reset();
  out.clear();
  r.Process(dc.data(), dc.size(), out);
  EXPECT_EQ(Unpack24(out)[0], values[0]);
}

}  // namespace
