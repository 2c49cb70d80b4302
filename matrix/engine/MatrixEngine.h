// The stereo-to-5.1 matrix engine that every matrix filter library runs: six
// matrix decoders fed from one pair of Hilbert filters, a crossfade between
// modes, and bass management. Output frames are six floats in the order FL,
// FR, FC, LFE, SL, SR (channel mask 0x60F); the decoders never write FC, and
// LFE carries only what bass management routes into it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "matrix/engine/BassManagement.h"
#include "matrix/engine/HilbertFir.h"

namespace quormatrix {

enum MatrixMode : std::uint8_t {
  MatrixModeBypass = 0,
  MatrixModePl1 = 1,
  MatrixModePl2 = 2,
  MatrixModeSq = 3,
  MatrixModeQs = 4,
  MatrixModeSurround = 5,
};
constexpr std::uint8_t kMatrixModeCount = 6;
constexpr std::uint32_t kMatrixChannelMask = 0x0000060F;
constexpr std::size_t kMatrixOutputChannels = 6;

// "bypass", "pl1", "pl2", "sq", "qs", "surround"; a value above 5 reads as bypass.
const char* MatrixModeName(std::uint8_t mode);

// What the "pl1" decoder's steering did, for the hosts' stream reports.
struct Pl1Analysis {
  std::uint64_t frames = 0;
  std::uint64_t activeFrames = 0;  // max(|lr|, |cs|) > 0.1
  double steeringSum = 0.0, steeringMax = 0.0;
  double lrSum = 0.0, lrMin = 1.0, lrMax = -1.0;
  double csSum = 0.0, csMin = 1.0, csMax = -1.0;
  std::uint64_t leftDominant = 0, rightDominant = 0, frontDominant = 0, rearDominant = 0, lowPower = 0;
  double frontChangeSum = 0.0, frontChangeMax = 0.0;
  double surroundReductionSum = 0.0, surroundReductionMax = 0.0;
};

// What the "pl2" decoder saw, for the hosts' stream reports.
struct Pl2Analysis {
  std::uint64_t frames = 0;
  double corrSum = 0.0, corrMin = 1.0, corrMax = -1.0;
  std::uint64_t antiPhase = 0;  // corr < -0.25
  double slMagnitudeSum = 0.0, srMagnitudeSum = 0.0;
  std::uint64_t slDominant = 0, srDominant = 0;
  double guSum = 0.0, gvSum = 0.0, guMin = 1.0, gvMin = 1.0;
  // The rear gate is never engaged; its gain reads 1.0 on every frame.
  double gateSum = 0.0, gateMin = 1.0;
};

struct MatrixAnalysis {
  Pl1Analysis pl1;
  Pl2Analysis pl2;
  // Input samples that were NaN or infinite and were taken as silence.
  std::uint64_t nonFiniteInput = 0;
};

struct MatrixEngineBlock;

class MatrixEngine {
 public:
  static constexpr std::size_t kBlockFrames = 512;
  static constexpr std::uint32_t kMinRate = 8000;
  static constexpr std::uint32_t kMaxRate = 384000;
  // Finite input beyond this magnitude (about +120 dBFS) is clamped so that the
  // trackers' squared powers can never overflow.
  static constexpr float kInputLimit = 1048576.0f;

  // A rate outside 8000..384000 is taken as 44100.
  explicit MatrixEngine(std::uint32_t rate = 44100);
  MatrixEngine(const MatrixEngine&) = delete;
  MatrixEngine& operator=(const MatrixEngine&) = delete;

  // False, with nothing changed, for a rate outside 8000..384000 or an invalid
  // configuration. On success the engine is reset and the requested mode is 0.
  bool SetSampleRate(std::uint32_t rate, const BassManagementConfig& config);
  // Re-configures bass management at its current rate.
  bool SetBassManagement(const BassManagementConfig& config);

  // `frames` stereo frames in, six-channel frames out. False when a buffer is
  // missing or the two buffers overlap.
  bool Process(const float* in, std::size_t frames, float* out);
  void Reset();

  // Written by the host, possibly from another thread, and read once per
  // frame; a new mode is reached through a crossfade. The width-reduction
  // option is read once per frame too.
  void SetRequestedMode(std::uint8_t mode) { m_requestedMode.store(mode, std::memory_order_relaxed); }
  std::uint8_t RequestedMode() const { return m_requestedMode.load(std::memory_order_relaxed); }
  void SetPl1Steering(bool on) { m_pl1Steering.store(on, std::memory_order_relaxed); }
  bool Pl1Steering() const { return m_pl1Steering.load(std::memory_order_relaxed); }
  void SetWidthReduction(bool on) { m_widthReduction.store(on, std::memory_order_relaxed); }
  bool WidthReduction() const { return m_widthReduction.load(std::memory_order_relaxed); }

  // The host's promise that the requested mode does not change until the
  // next Reset or SetSampleRate (a source fixes its mode at Load). In steady
  // bypass the engine then runs the delay line alone: the quadrature filters,
  // the trackers, the other decoders and their analysis serve neither the
  // output nor any report there, and nothing could switch them in later.
  // Written by the host while it is not processing; it keeps its value.
  void SetModeFixed(bool fixed) { m_modeFixed = fixed; }
  bool ModeFixed() const { return m_modeFixed; }

  std::uint8_t CurrentMode() const { return m_currentMode; }
  std::uint8_t TargetMode() const { return m_targetMode; }
  bool Crossfading() const { return m_crossfading; }
  std::uint32_t CrossfadeFrames() const { return m_crossfadeLength; }
  std::uint32_t SampleRate() const { return m_rate; }
  const BassManagementConfig& BassManagement() const { return m_bass.Config(); }
  const MatrixAnalysis& Analysis() const { return m_analysis; }

 private:
  void SetUpRate(std::uint32_t rate);
  void ResetState();
  void DecodeBlock(const float* in, std::size_t frames, float* out);
  void TrackBlock(MatrixEngineBlock& b, std::size_t frames);
  void RenderModes(const MatrixEngineBlock& b, std::size_t frames, float* out);
  void RenderBypass(const MatrixEngineBlock& b, std::size_t frames, float* out);
  std::uint8_t RequestedModeValue() const;

  // Every decoder steps its Hilbert filter with the same frames from the same
  // cleared state on every frame, so one filter serves all six.
  HilbertFir m_hilbert;
  BassManagementStage m_bass;

  std::atomic<std::uint8_t> m_requestedMode{0};
  std::atomic<bool> m_pl1Steering{false};
  std::atomic<bool> m_widthReduction{false};
  bool m_modeFixed = false;
  std::uint8_t m_currentMode = 0;
  std::uint8_t m_targetMode = 0;
  bool m_crossfading = false;
  std::uint32_t m_crossfadeLength = 1;
  std::uint32_t m_crossfadeCounter = 0;

  std::uint32_t m_rate = 44100;
  float m_a15 = 0, m_a30 = 0, m_a50 = 0, m_a250 = 0, m_a300 = 0;
  float m_hpAlpha = 0, m_lpBeta = 0;

  // Trackers of the raw input.
  float m_pLL = 0, m_pRR = 0, m_pLR = 0, m_pMM = 0, m_pSS = 0;
  float m_cn = 0;
  // The "surround" and "pl1" band filters always see the same signal from the
  // same cleared state, so one filter serves both.
  float m_bandPrevious = 0, m_bandHigh = 0, m_bandLow = 0;
  float m_lr = 0, m_cs = 0;
  float m_gu = 0.70710677f, m_gv = 0.70710677f;

  MatrixAnalysis m_analysis;
};

}  // namespace quormatrix
