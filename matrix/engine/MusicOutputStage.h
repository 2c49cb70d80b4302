// The hosts' output stage for music listening: per-mode rear trim, a common
// rear gain, optional fixed headroom and a linked peak limiter over all six
// channels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quormatrix {

class MusicOutputStage {
 public:
  static constexpr double kCeiling = 0.999;

  // Music off, rear gain +3 dB, headroom on, 48000 Hz, until a stream starts.
  MusicOutputStage() { Initialise(48000, false, 3, true); }

  // A rate of 0 means 48000; a rear gain outside -3..+3 becomes +3.
  void Initialise(std::uint32_t rate, bool musicOn, int rearGainDb, bool headroomOn);

  // Runs on the engine's six-channel output after every MatrixEngine::Process,
  // whatever the music setting. With music on and a mode other than bypass the
  // whole stage applies. Otherwise only the limiter runs: it leaves every frame
  // untouched while the peaks stay at or below the ceiling, and keeps
  // over-full-scale material (HDCD peak extension reaches twice full scale, the
  // QS matrix adds up to 2.3 dB) from being hard-clipped by the integer
  // conversions downstream.
  void Apply(float* frames, std::size_t count, std::uint8_t currentMode);

  bool MusicOn() const { return m_musicOn; }
  bool HeadroomOn() const { return m_headroomOn; }
  int RearGainDb() const { return m_rearGainDb; }
  std::uint32_t Rate() const { return m_rate; }
  double LimiterGain() const { return m_gain; }
  double LowestGain() const { return m_lowestGain; }
  std::uint64_t LimitedFrames() const { return m_limitedFrames; }
  // The reports' figures.
  double FixedHeadroomDb() const { return (m_musicOn && m_headroomOn) ? -3.0 : 0.0; }
  double MaxSafetyAttenuationDb() const;
  double SqRearCorrectionDb() const { return m_musicOn ? -3.0 : 0.0; }
  double Pl2RearCorrectionDb() const { return m_musicOn ? -9.0 : 0.0; }

 private:
  template <bool kFull>
  void Run(float* frames, std::size_t count, double rearScale);

  bool m_musicOn = false;
  int m_rearGainDb = 3;
  bool m_headroomOn = true;
  std::uint32_t m_rate = 48000;
  double m_release = 0.0;
  double m_rearGain = 1.0;
  double m_gain = 1.0;
  double m_lowestGain = 1.0;
  std::uint64_t m_limitedFrames = 0;
};

}  // namespace quormatrix
