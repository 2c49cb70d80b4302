/*
 * Takes each stereo pair through one chain: mid and side are formed, two one-pole filters cut a
 * band out of mid, DetectSpeech scores it, and the band, weighted by score and gain, is added to
 * both channels before a peak limiter and the 16-bit conversion. Filter, envelope and detector
 * state carries over between Process calls, so buffers must arrive in stream order, with Reset at
 * a break.
 */
#include "ffmpegsource/DialogueBoost.h"

#include <algorithm>
#include <cmath>

namespace qmv::zureda {

namespace {
float Clip01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }
}  // namespace

// Sums energies and sign changes over a 10 ms block, 480 samples at 48000, and returns the old
// score until the block is full. The first four blocks score 0 while the level averages settle.
float DialogueBoost::DetectSpeech(float mid, float bandSample, float side, int rate) {
  midEnergy += static_cast<double>(mid) * mid;
  bandEnergy += static_cast<double>(bandSample) * bandSample;
  sideEnergy += static_cast<double>(side) * side;
  if ((mid >= 0) != (previousMid >= 0)) ++zeroCrossings;
  ++samplesInBlock;
  previousMid = mid;
  int blockLength = std::max(rate / 100, 1);
  if (samplesInBlock < blockLength) return speechScore;

  float n = static_cast<float>(samplesInBlock);
  float rms = static_cast<float>(std::sqrt(midEnergy / samplesInBlock));
  ++blocks;
  float ratio = static_cast<float>(bandEnergy / (midEnergy + 1e-15));
  float zcr = static_cast<float>(zeroCrossings) / n;
  if (blocks == 1) level = rms;
  levelDeviation += 0.05f * (std::fabs(rms - level) - levelDeviation);
  level += 0.05f * (rms - level);
  float f1 = (ratio - 0.12f) / 0.28f;
  float f2 = (rms - 0.001f) / 0.004f;
  float f3 = (levelDeviation / (level + 0.001f) - 0.04f) / 0.18f;
  float f4 = (zcr - 0.28f) / 0.18f;
  float a = 0;
  if (blocks >= 5) {
    float f5 = static_cast<float>((midEnergy / (midEnergy + sideEnergy + 1e-15) - 0.25) / 0.4);
    a = Clip01(f1) * Clip01(f2) * Clip01(f3) * (1 - Clip01(f4)) * Clip01(f5);
  }
  // The score rises fast and decays slowly, so short gaps between words do not drop the boost.
  float k = a > speechScore ? 0.33f : 0.0392f;
  speechScore += k * (a - speechScore);
  samplesInBlock = 0;
  zeroCrossings = 0;
  midEnergy = bandEnergy = sideEnergy = 0;
  return speechScore;
}

void DialogueBoost::Process(const float* input, int16_t* output, int frames, int rate, bool enabled) {
  if (rate < 1 || frames < 1) return;
  const float r = static_cast<float>(rate);
  const float aLow = 1 - std::exp(-1130.9734f / r);
  const float aBand = 1 - std::exp(-21991.148f / r);
  const float attack = 1 - std::exp(-1 / (r * 0.008f));
  const float release = 1 - std::exp(-1 / (r * 0.16f));
  const float smooth = 1 - std::exp(-1 / (r * 0.005f));
  const float limiterRelease = 1 - std::exp(-1 / (r * 0.06f));
  const float step = 1 / (r * 0.01f);

  for (int i = 0; i < frames; ++i) {
    float left = input[2 * i], right = input[2 * i + 1];
    if (!std::isfinite(left)) left = 0;
    if (!std::isfinite(right)) right = 0;
    float mid = (left + right) * 0.5f;
    float side = (left - right) * 0.5f;
    lowPass += aLow * (mid - lowPass);
    band += aBand * ((mid - lowPass) - band);
    float magnitude = std::fabs(band);
    envelope += (magnitude > envelope ? attack : release) * (magnitude - envelope);
    float score = DetectSpeech(mid, band, side, rate);
    smoothedScore += smooth * (score - smoothedScore);
    // A quiet band is added at 1.5 times its size. Above an envelope of 0.126 the gain shrinks:
    // 0.25 at 0.504, and negative past 0.7875.
    float gain = 2.5f / std::sqrt(std::max(envelope / 0.126f, 1.0f)) - 1.0f;
    float boost = band * smoothedScore * gain;
    mix = enabled ? std::min(mix + step, 1.0f) : std::max(mix - step, 0.0f);
    float outLeft = left + mix * boost;
    float outRight = right + mix * boost;
    float peak = std::max(std::fabs(outLeft), std::fabs(outRight));
    float target = peak > 0.97f ? 0.97f / peak : 1.0f;
    // The limiter drops at once and recovers gradually.
    if (limiterGain > target)
      limiterGain = target;
    else
      limiterGain += limiterRelease * (target - limiterGain);
    float g = 1 + mix * (limiterGain - 1);
    // The upper clamp yields 32767; 32768 would not fit in int16_t.
    auto convert = [g](float x) {
      return static_cast<int16_t>(std::lrintf(std::max(std::min(g * x, 0.999969f), -1.0f) * 32768.0f));
    };
    output[2 * i] = convert(outLeft);
    output[2 * i + 1] = convert(outRight);
  }
}

}  // namespace qmv::zureda
