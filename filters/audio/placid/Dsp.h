// The PlacidAR renderer's DSP chain: eight stages, always in this order:
// DspMatrix (channel layout), DspRate (sample-rate conversion and clock
// steering, libsoxr), DspTempo (the segment's rate without pitch change,
// SoundTouch), DspCrossfeed (libbs2b), DspVolume, DspBalance, DspLimiter
// (peaks of exclusive integer output) and DspDither (16-bit output). A stage
// that does nothing passes the chunk untouched; one that works makes it
// Float first.
#pragma once

#include <bs2b/bs2b.h>

#include <atomic>
#include <memory>
#include <string>

#include "filters/audio/placid/SampleChunk.h"
#include "filters/audio/placid/Settings.h"

struct soxr;
namespace soundtouch {
class SoundTouch;
}

namespace PlacidAudioRenderer {

class DspBase {
 public:
  virtual ~DspBase() = default;
  virtual std::wstring Name() const = 0;
  virtual bool Active() const = 0;
  virtual void Process(SampleChunk& chunk) = 0;
  // Drains the stage at the end of a stream.
  virtual void Finish(SampleChunk& chunk) { Process(chunk); }
};

class DspMatrix : public DspBase {
 public:
  std::wstring Name() const override { return L"Matrix"; }
  bool Active() const override { return m_active; }
  void SetFormats(uint32_t inChannels, uint32_t inMask, uint32_t outChannels, uint32_t outMask);
  void Process(SampleChunk& chunk) override;
  // Coefficient of output row r, input column j.
  float Coefficient(uint32_t r, uint32_t j) const { return m_matrix[r][j]; }

 private:
  float m_matrix[18][18] = {};
  uint32_t m_inChannels = 0, m_outChannels = 0;
  bool m_active = false;
};

class DspRate : public DspBase {
 public:
  DspRate() = default;
  ~DspRate() override;
  std::wstring Name() const override { return L"Rate"; }
  bool Active() const override { return m_mode != 0; }
  void Initialize(uint32_t inRate, uint32_t outRate, uint32_t channels, bool variable);
  void Process(SampleChunk& chunk) override;
  void Finish(SampleChunk& chunk) override;
  // Turns to variable mode during playback (clock steering), crossfading
  // from the fixed path when one was running.
  void SwitchToVariable();
  int Mode() const { return m_mode; }
  // The time the resampler still has to add (positive) or remove.
  void AdjustPending(REFERENCE_TIME delta) { m_pendingAdjustment += delta; }
  REFERENCE_TIME PendingAdjustment() const { return m_pendingAdjustment; }

 private:
  void Destroy();
  soxr* Create(bool variable);
  SampleChunk Run(soxr* resampler, SampleChunk& input);
  void TransitionStep(SampleChunk& input, SampleChunk& output, bool finishing);

  int m_mode = 0;  // 0 off, 1 fixed, 2 variable
  soxr* m_fixed = nullptr;
  soxr* m_variable = nullptr;
  bool m_transition = false;
  int64_t m_oldDelay = 0;
  bool m_oldDelayKnown = false;
  SampleChunk m_pendingNew, m_pendingOld;
  uint32_t m_inRate = 0, m_outRate = 0, m_channels = 0;
  int64_t m_inputFrames = 0, m_outputFrames = 0, m_startOffset = 0;
  bool m_startOffsetKnown = false;
  REFERENCE_TIME m_pendingAdjustment = 0;
};

class DspTempo : public DspBase {
 public:
  DspTempo();
  ~DspTempo() override;
  std::wstring Name() const override { return L"Tempo"; }
  bool Active() const override { return m_active; }
  void Initialize(uint32_t rate, uint32_t channels, double tempo);
  void Process(SampleChunk& chunk) override;
  void Finish(SampleChunk& chunk) override;
  float Tempo1() const { return m_tempo1; }
  float Tempo2() const { return m_tempo2; }

 private:
  std::unique_ptr<soundtouch::SoundTouch> m_soundTouch;
  bool m_active = false;
  uint32_t m_rate = 0, m_channels = 0;
  double m_target = 1.0;
  float m_tempo1 = 1.0f, m_tempo2 = 1.0f, m_current = 1.0f;
  int64_t m_framesAt1 = 0, m_framesAt2 = 0;
};

class DspCrossfeed : public DspBase {
 public:
  DspCrossfeed();
  ~DspCrossfeed() override;
  std::wstring Name() const override { return L"Crossfeed"; }
  bool Active() const override { return m_active; }
  void Initialize(ISettings* settings, uint32_t rate, uint32_t channels, uint32_t mask);
  void Process(SampleChunk& chunk) override;

 private:
  void ReadSettings();

  t_bs2bd* m_bs2b = nullptr;
  CComPtr<ISettings> m_settings;
  UINT32 m_serial = 0;
  bool m_serialRead = false;
  bool m_suitable = false;
  bool m_active = false;
  int m_cutoff = 0, m_level = 0;
};

class DspVolume : public DspBase {
 public:
  explicit DspVolume(const std::atomic<float>* volume) : m_volume(volume) {}
  std::wstring Name() const override { return L"Volume"; }
  bool Active() const override { return m_volume->load() != 1.0f; }
  void Process(SampleChunk& chunk) override;

 private:
  const std::atomic<float>* m_volume;
};

class DspBalance : public DspBase {
 public:
  explicit DspBalance(const std::atomic<float>* balance) : m_balance(balance) {}
  std::wstring Name() const override { return L"Balance"; }
  bool Active() const override { return m_balance->load() != 0.0f; }
  void Process(SampleChunk& chunk) override;

 private:
  const std::atomic<float>* m_balance;
};

class DspLimiter : public DspBase {
 public:
  std::wstring Name() const override { return L"Limiter"; }
  bool Active() const override { return m_active; }
  void Initialize(bool exclusive, uint32_t rate, uint32_t channels);
  void Process(SampleChunk& chunk) override;
  float Peak() const { return m_peak; }

 private:
  bool m_enabled = false, m_active = false;
  uint32_t m_rate = 0, m_channels = 0;
  int64_t m_hold = 0;
  float m_peak = 0, m_threshold = 0;
};

class DspDither : public DspBase {
 public:
  std::wstring Name() const override { return L"Dither"; }
  bool Active() const override { return m_active; }
  void Initialize(bool enabled);
  void Process(SampleChunk& chunk) override;

 private:
  bool m_enabled = false, m_active = false;
  float m_previous[18] = {};
  uint32_t m_state[18] = {};
};

}  // namespace PlacidAudioRenderer
