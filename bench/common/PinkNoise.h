// Reproducible pink noise for the benchmarks: the audio they measure on is made
// in memory, so every run of every machine decodes the same bytes.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace qmv::bench {

// Interleaved stereo pink noise in [-1, 1), peaking near -6 dBFS.
inline std::vector<float> PinkNoiseStereo(std::size_t frames, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> white(-1.0f, 1.0f);
  std::vector<float> out(frames * 2);
  for (unsigned c = 0; c < 2; ++c) {
    // Three one-pole sections approximate the -3 dB/octave slope across the audio band.
    float b0 = 0, b1 = 0, b2 = 0;
    for (std::size_t i = 0; i < frames; ++i) {
      const float w = white(rng);
      b0 = 0.99765f * b0 + w * 0.0990460f;
      b1 = 0.96300f * b1 + w * 0.2965164f;
      b2 = 0.57000f * b2 + w * 1.0526913f;
      float pink = (b0 + b1 + b2 + w * 0.1848f) * 0.11f;
      out[i * 2 + c] = std::fmax(-1.0f, std::fmin(0.999f, pink));
    }
  }
  return out;
}

// The same noise as integers of `bits` bits.
inline std::vector<std::int32_t> PinkNoiseStereoInt(std::size_t frames, unsigned bits, unsigned seed = 1) {
  const auto f = PinkNoiseStereo(frames, seed);
  const double scale = std::ldexp(1.0, static_cast<int>(bits) - 1);
  std::vector<std::int32_t> out(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) out[i] = static_cast<std::int32_t>(std::lround(f[i] * scale * 0.999));
  return out;
}

}  // namespace qmv::bench
