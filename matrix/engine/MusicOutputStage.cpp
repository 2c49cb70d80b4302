#include "matrix/engine/MusicOutputStage.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace quormatrix {
namespace {

constexpr double kPl2RearTrim = 0.35481338923357547;  // -9 dB
constexpr double kSqRearTrim = 0.7079457843841379;    // -3 dB
constexpr double kHeadroom = 0.7079457843841379;      // -3 dB

// The largest float not above the ceiling: a float magnitude m is above the
// ceiling exactly when m > kCeilingFloat, so the test needs no conversion.
const float kCeilingFloat = [] {
  float c = static_cast<float>(MusicOutputStage::kCeiling);
  return static_cast<double>(c) > MusicOutputStage::kCeiling ? std::nextafter(c, 0.0f) : c;
}();

}  // namespace

void MusicOutputStage::Initialise(std::uint32_t rate, bool musicOn, int rearGainDb, bool headroomOn) {
  m_rate = rate == 0 ? 48000 : rate;
  m_musicOn = musicOn;
  m_rearGainDb = (rearGainDb < -3 || rearGainDb > 3) ? 3 : rearGainDb;
  m_headroomOn = headroomOn;
  m_release = std::exp(-1.0 / (static_cast<double>(m_rate) * 0.25));
  m_rearGain = std::pow(10.0, m_rearGainDb / 20.0);
  m_gain = 1.0;
  m_lowestGain = 1.0;
  m_limitedFrames = 0;
}

double MusicOutputStage::MaxSafetyAttenuationDb() const { return 20.0 * std::log10(m_lowestGain); }

// Trims and headroom are plain per-sample products and the peak search has no
// memory, so both run as loops the compiler vectorises; only the gain
// recursion itself goes frame by frame.
template <bool kFull>
void MusicOutputStage::Run(float* frames, std::size_t count, double rearScale) {
  constexpr std::size_t kBlock = 512;
  float magnitudes[kBlock * 6];
  float peaks[kBlock];
  double gains[kBlock];
  double g = m_gain;
  double lowest = m_lowestGain;
  std::uint64_t limited = 0;
  const double rearGain = m_rearGain;
  const bool headroom = m_headroomOn;
  const double release = m_release;
  for (std::size_t done = 0; done < count; done += kBlock) {
    const std::size_t n = std::min(kBlock, count - done);
    float* block = frames + done * 6;
    if constexpr (kFull) {
      for (std::size_t f = 0; f < n; ++f) {
        float* x = block + f * 6;
        x[4] = static_cast<float>(x[4] * rearScale * rearGain);
        x[5] = static_cast<float>(x[5] * rearScale * rearGain);
      }
      if (headroom) {
        for (std::size_t i = 0; i < n * 6; ++i) block[i] = static_cast<float>(block[i] * kHeadroom);
      }
    }
    // Most blocks hold no sample above the ceiling; with the gain already
    // back at 1 such a block leaves the gain at exactly 1 and needs nothing
    // more. NaN and infinity are never above it (they do not set the peak).
    if (g == 1.0) {
      int over = 0;
      for (std::size_t i = 0; i < n * 6; ++i) {
        const float a = std::fabs(block[i]);
        over |= a > kCeilingFloat && a <= FLT_MAX;
      }
      if (!over) continue;
    }
    // Magnitudes with NaN and infinity read as 0.
    for (std::size_t i = 0; i < n * 6; ++i) {
      const float a = std::fabs(block[i]);
      magnitudes[i] = a <= FLT_MAX ? a : 0.0f;
    }
    for (std::size_t f = 0; f < n; ++f) {
      const float* m = magnitudes + f * 6;
      peaks[f] = std::max(std::max(std::max(m[0], m[1]), std::max(m[2], m[3])), std::max(m[4], m[5]));
    }
    bool unity = true;
    for (std::size_t f = 0; f < n; ++f) {
      const double target = peaks[f] > kCeiling ? kCeiling / peaks[f] : 1.0;
      g = std::min(target, 1.0 - (1.0 - g) * release);
      lowest = std::min(lowest, g);
      limited += g < 0.999999;
      unity = unity && g == 1.0;
      gains[f] = g;
    }
    if (!unity) {
      for (std::size_t f = 0; f < n; ++f) {
        float* x = block + f * 6;
        for (int c = 0; c < 6; ++c) x[c] = static_cast<float>(x[c] * gains[f]);
      }
    }
  }
  m_gain = g;
  m_lowestGain = lowest;
  m_limitedFrames += limited;
}

void MusicOutputStage::Apply(float* frames, std::size_t count, std::uint8_t currentMode) {
  if (frames == nullptr || count == 0) return;
  if (m_musicOn && currentMode != 0) {
    const double rearScale = currentMode == 2 ? kPl2RearTrim : currentMode == 3 ? kSqRearTrim : 1.0;
    Run<true>(frames, count, rearScale);
  } else {
    Run<false>(frames, count, 1.0);
  }
}

}  // namespace quormatrix
