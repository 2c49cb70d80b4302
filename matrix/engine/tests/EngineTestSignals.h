// Small synthesised signals and measurements shared by the engine's tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace quormatrix::testsig {

constexpr double kPi = 3.14159265358979323846;

// Interleaved stereo sine: left = a*sin, right = gainR * a*sin (gainR = -1 for antiphase).
inline std::vector<float> StereoSine(std::size_t frames, double hz, double rate, double amplitude, double gainR) {
  std::vector<float> v(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const double s = amplitude * std::sin(2 * kPi * hz * static_cast<double>(i) / rate);
    v[2 * i] = static_cast<float>(s);
    v[2 * i + 1] = static_cast<float>(gainR * s);
  }
  return v;
}

// Independent uniform noise on both channels.
inline std::vector<float> StereoNoise(std::size_t frames, unsigned seed, float amplitude = 0.5f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-amplitude, amplitude);
  std::vector<float> v(frames * 2);
  for (float& x : v) x = d(rng);
  return v;
}

// RMS of one channel of interleaved frames over [from, to).
inline double Rms(const std::vector<float>& v, std::size_t channels, std::size_t channel, std::size_t from,
                  std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(v[i * channels + channel]) * v[i * channels + channel];
  return std::sqrt(sum / static_cast<double>(to - from));
}

inline double Peak(const std::vector<float>& v, std::size_t channels, std::size_t channel) {
  double peak = 0;
  for (std::size_t i = channel; i < v.size(); i += channels) peak = std::fmax(peak, std::fabs(v[i]));
  return peak;
}

}  // namespace quormatrix::testsig
