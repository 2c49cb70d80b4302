// The resampler of the 44.1 kHz compatibility mode: every PCM stream goes from
// its own rate and container to the device's rate and container through a
// Hann-windowed sinc interpolator in double precision, its cut-off lowered in
// proportion when the rate goes down, rounded to the device's valid bits. At
// equal rates it only re-quantises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quor {

class CompatibilityResampler {
 public:
  // Rates, channels, bytes per input and output sample (2 to 4, little-endian,
  // left-justified) and the output's valid bits; resets the positions.
  void Configure(uint32_t sourceRate, uint32_t targetRate, uint32_t channels, uint32_t inputBytes, uint32_t outputBytes,
                 uint32_t outputValidBits);
  // Takes a block of whole input frames and appends every output frame it
  // allows (the output lags the input by the filter's half length).
  void Process(const uint8_t* data, size_t bytes, std::vector<uint8_t>& fifo);
  // Appends what the held input allows; `final` (end of stream) also computes
  // the last frames, taking input beyond the end as silence.
  void Flush(std::vector<uint8_t>& fifo, bool final);
  // Positions to 0 and the history emptied: the next frame follows silence.
  void Reset();

  uint32_t SourceRate() const { return m_sourceRate; }
  uint32_t TargetRate() const { return m_targetRate; }
  uint64_t OutputFrames() const { return m_outputFrames; }

 private:
  void BuildTables();
  void AppendOutput(const double* values, std::vector<uint8_t>& fifo) const;
  void AppendValue(double y, uint8_t* out) const;
  // One output frame at input position m + phase / targetRate.
  void Interpolate(int64_t m, uint32_t phase, double* values) const;

  uint32_t m_sourceRate = 44100, m_targetRate = 44100, m_channels = 2;
  uint32_t m_inputBytes = 4, m_outputBytes = 3, m_outputValidBits = 24;
  int64_t m_firstFrame = 0;   // input frame index of the oldest held frame
  int64_t m_inputFrames = 0;  // input frames received since the last reset
  uint64_t m_outputFrames = 0;
  std::vector<double> m_history;  // held frames from m_firstFrame on, interleaved, -1 .. 1

  // The kernel: T taps on each side, cut-off relative to the input Nyquist.
  int64_t m_taps = 32;
  double m_cutoff = 0.94;
  // Weights per phase (2T each) and
  // their sums, computed once; empty when there would be too many phases, and
  // each frame's kernel is evaluated directly instead.
  uint32_t m_phaseUnit = 1;  // gcd of the rates: output positions fall on its multiples
  uint32_t m_phaseStep = 1;  // phases: targetRate / m_phaseUnit
  std::vector<double> m_weights;
  std::vector<double> m_weightSums;
};

}  // namespace quor
