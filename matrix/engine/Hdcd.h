// HDCD: control codes hidden in the least significant bit of 16-bit stereo CD
// audio, and the decoding they switch on (peak extension and low-level gain).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quormatrix {

// Gain table: entry i is 2^23 * 10^(-i/5120), i.e. -i/256 dB with unity at 2^23.
constexpr std::size_t kHdcdGainSteps = 1921;
// Peak-extension table: output magnitudes on the 2^31 scale for 16-bit
// magnitudes from 22913 up, the index capped at 9855.
constexpr std::size_t kHdcdPeakEntries = 9856;
constexpr std::int32_t kHdcdPeakThreshold = 22913;
// Hosts turn decoded values into floats with this factor: 16-bit full scale
// becomes 1.0 and extended peaks reach 2.0.
constexpr float kHdcdToFloat = 1.0f / 1073741824.0f;  // 2^-30

const std::int32_t* HdcdGainTable();
const std::uint32_t* HdcdPeakTable();

struct HdcdChannelState {
  std::uint64_t window = 0;
  std::uint32_t readAhead = 0;
  std::uint8_t pendingType = 0;  // 5 type A, 6 type B
  std::uint64_t samples = 0;
  std::uint64_t lastValidSample = 0;
  std::uint32_t typeA = 0, typeB = 0, errors = 0, syncs = 0;
  std::uint32_t peakExtendPackets = 0, transientFilterPackets = 0;
  std::uint32_t gainCodes[16] = {};
  std::uint8_t maxGainCode = 0;
  std::uint8_t lastControl = 0;
  std::uint8_t activeControl = 0;
  std::uint32_t timer = 0;
  std::uint32_t timerPeriod = 0;
  std::uint32_t timerExpirations = 0;
  std::uint64_t timerSamples = 0, timerPeakExtendSamples = 0, timerTransientFilterSamples = 0;
};

enum HdcdPacketType : int { HdcdPacketNone = 0, HdcdPacketA = 1, HdcdPacketB = 2, HdcdPacketMixed = 3 };
enum HdcdPeakExtendSignalling : int {
  HdcdPeakExtendNotSignalled = 0,
  HdcdPeakExtendSome = 1,
  HdcdPeakExtendAll = 2,
};

struct HdcdSummary {
  bool detected = false;
  int packetType = HdcdPacketNone;
  int peakExtendSignalling = HdcdPeakExtendNotSignalled;
  std::uint32_t packets = 0, packetsLeft = 0, packetsRight = 0;
  std::uint32_t errors = 0, peakExtendPackets = 0, transientFilterPackets = 0;
  std::uint8_t maxGainCode = 0;
  std::uint32_t timerExpirations = 0;
  std::uint64_t gainMismatchFrames = 0;
};

// "none", "A", "B", "mixed" and "not signalled", "some detected packets",
// "all detected packets", as the stream reports print them.
const char* HdcdPacketTypeName(int type);
const char* HdcdPeakExtendName(int signalling);

class HdcdDetector {
 public:
  HdcdDetector() { Initialise(44100); }

  // Clears both channels and every counter; the control timer runs for two
  // seconds. A rate of 0 is taken as 44100.
  void Initialise(std::uint32_t sampleRate);
  // Stereo frames as pairs of 32-bit integers holding 16-bit values, decoded
  // in place into the 2^31 scale (a plain sample x becomes x * 2^15).
  void Process(std::int32_t* frames, std::size_t count);
  HdcdSummary Summary() const;

  // True once either channel has counted a valid packet.
  bool PacketsSeen() const;

  const HdcdChannelState& Channel(int index) const { return m_channels[index & 1]; }
  std::uint32_t SampleRate() const { return m_rate; }
  std::int32_t RunningGain(int index) const { return m_runningGain[index & 1]; }
  std::int32_t TargetGain() const { return m_targetGain; }
  std::uint64_t FramesProcessed() const { return m_frames; }
  std::uint64_t PeakExtendedSamples() const { return m_peakExtendedSamples; }
  std::uint64_t GainAppliedSamples() const { return m_gainAppliedSamples; }
  std::uint64_t GainMismatchFrames() const { return m_gainMismatchFrames; }

 private:
  bool Idle() const;
  std::size_t IdleRun(std::int32_t* frames, std::size_t count);

  HdcdChannelState m_channels[2];
  std::uint32_t m_rate = 44100;
  std::int32_t m_runningGain[2] = {0, 0};
  std::int32_t m_targetGain = 0;
  std::uint64_t m_frames = 0;
  std::uint64_t m_peakExtendedSamples = 0;
  std::uint64_t m_gainAppliedSamples = 0;
  std::uint64_t m_gainMismatchFrames = 0;
};

}  // namespace quormatrix
