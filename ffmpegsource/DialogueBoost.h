// Dialogue boost: finds speech in the centre of a stereo mix, lifts the 180 to
// 3500 Hz band while it is present, limits the result and converts it to
// 16 bits. With the boost off (and its 10 ms ramp done) the output is the
// plain conversion of the input.
#pragma once

#include <cstdint>

namespace qmv::zureda {

struct DialogueBoost {
  int32_t samplesInBlock = 0;
  int32_t zeroCrossings = 0;
  int32_t blocks = 0;
  double midEnergy = 0;
  double bandEnergy = 0;
  double sideEnergy = 0;
  float previousMid = 0;
  float level = 0;
  float levelDeviation = 0;
  float speechScore = 0;
  float smoothedScore = 0;
  float lowPass = 0;
  float band = 0;
  float envelope = 0;
  float mix = 0;
  float limiterGain = 1.0f;

  void Reset() { *this = DialogueBoost{}; }
  // Writes `frames` stereo frames of 16-bit samples from interleaved float
  // input.
  void Process(const float* input, int16_t* output, int frames, int rate, bool enabled);
  // Updates the speech detector with one sample; the current score.
  float DetectSpeech(float mid, float bandSample, float side, int rate);
};

}  // namespace qmv::zureda
