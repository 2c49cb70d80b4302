/*
 * Watches the lowest bit of each sample for HDCD control packets and expands 16-bit stereo frames
 * in place to a 32-bit scale. Detect assembles packets per channel and sets the control byte in
 * force; Process turns it into peak expansion and a gradually moving gain, and a timer cancels it
 * when no further packet arrives. While nothing is in force, IdleRun takes over until a sync word
 * appears. Initialise sets the timer period from the rate and clears the state for a new stream.
 * Summary and PacketsSeen read the counters.
 */
#include "matrix/engine/Hdcd.h"

#include <algorithm>
#include <cmath>

namespace quormatrix {
namespace {

// These are compared with the descrambled window, not with raw sample bits.
constexpr std::uint32_t kSyncTypeA = 0x7E0FA005;
constexpr std::uint32_t kSyncTypeB = 0x7E0FA006;
constexpr std::uint8_t kPendingA = 5;
constexpr std::uint8_t kPendingB = 6;
constexpr std::uint8_t kPeakExtendBit = 0x10;
constexpr std::uint8_t kTransientFilterBit = 0x20;
// One table step is 20 / 5120 = 1/256 dB, so a gain code is worth 0.5 dB and the highest, 15,
// gives step 1920 or 7.5 dB of attenuation.
constexpr std::int32_t kGainStepsPerCode = 128;
// Per sample, attenuation builds up by one step but is released by eight: a change of one code
// takes 128 samples going in and 16 coming out.
constexpr std::int32_t kGainRise = 1;
constexpr std::int32_t kGainFall = 8;

struct Tables {
  std::int32_t gain[kHdcdGainSteps];
  std::uint32_t peak[kHdcdPeakEntries];

  Tables() {
    // Attenuation factors in fixed point with 2^23 as unity, so entry 0 leaves a sample unchanged.
    for (std::size_t i = 0; i < kHdcdGainSteps; ++i)
      gain[i] = static_cast<std::int32_t>(std::lround(8388608.0 * std::pow(10.0, -static_cast<double>(i) / 5120.0)));
    BuildPeak();
  }

  // The expansion curve: it leaves the linear x * 2^15 line at 22913 with the
  // same slope, passes through the fixed points below on a monotone cubic, and
  // ends on a straight run of 25 * 2^15 per step that reaches 2^31 at the cap.
  void BuildPeak() {
    struct Knot {
      double index, value;
    };
    // The index is the sample magnitude minus the threshold, and the value is the output
    // magnitude.
    const Knot knots[] = {{0, 750813952.0}, {4000, 906271488.0}, {8000, 1206664960.0}, {9500, 1856667648.0}};
    constexpr int kKnots = 4;
    constexpr double kTopSlope = 819200.0;
    double secant[kKnots - 1];
    for (int k = 0; k + 1 < kKnots; ++k)
      secant[k] = (knots[k + 1].value - knots[k].value) / (knots[k + 1].index - knots[k].index);
    double slope[kKnots];
    slope[0] = 32768.0;
    slope[kKnots - 1] = kTopSlope;
    // Harmonic means of the neighbouring secants keep every piece monotone.
    for (int k = 1; k + 1 < kKnots; ++k) slope[k] = 2.0 / (1.0 / secant[k - 1] + 1.0 / secant[k]);
    for (int k = 0; k + 1 < kKnots; ++k) {
      const double h = knots[k + 1].index - knots[k].index;
      for (int i = static_cast<int>(knots[k].index); i < static_cast<int>(knots[k + 1].index); ++i) {
        // t runs from 0 at one knot towards 1 at the next, and the cubic Hermite weights blend the
        // two values and slopes. The slopes are per index, so they are scaled by the width h.
        const double t = (i - knots[k].index) / h;
        const double t2 = t * t, t3 = t2 * t;
        const double value = (2 * t3 - 3 * t2 + 1) * knots[k].value + (t3 - 2 * t2 + t) * h * slope[k] +
                             (-2 * t3 + 3 * t2) * knots[k + 1].value + (t3 - t2) * h * slope[k + 1];
        peak[i] = static_cast<std::uint32_t>(std::llround(value));
      }
    }
    const double top = knots[kKnots - 1].value;
    // The last entry, 9855, is 1856667648 + 355 * 819200 = 2^31. That does not fit a signed 32-bit
    // integer, hence the unsigned table.
    for (std::size_t i = 9500; i < kHdcdPeakEntries; ++i)
      peak[i] = static_cast<std::uint32_t>(top + kTopSlope * static_cast<double>(i - 9500));
  }
};

const Tables& GetTables() {
  // Built on first use, with thread-safe initialisation, and shared by the detectors from then on.
  static const Tables tables;
  return tables;
}

// Takes one bit per sample. It either looks for a sync word or counts down the bits that still
// belong to the packet after one.
void Detect(HdcdChannelState& c, std::uint32_t bit) {
  ++c.samples;
  c.window = (c.window << 1) | bit;
  // Undoes the scrambling by combining each bit with those 5 and 23 places older. A 32-bit result
  // thus reaches back 55 samples, more than a 32-bit window could hold.
  const auto w = static_cast<std::uint32_t>(c.window ^ (c.window >> 5) ^ (c.window >> 23));
  // No sync search takes place while packet bits are outstanding, so a pattern inside a packet
  // cannot start another.
  if (c.readAhead == 0) {
    if (w == kSyncTypeA) {
      ++c.syncs;
      c.readAhead = 8;
      c.pendingType = kPendingA;
    } else if (w == kSyncTypeB) {
      ++c.syncs;
      c.readAhead = 16;
      c.pendingType = kPendingB;
    }
    return;
  }
  if (--c.readAhead != 0) return;

  bool valid = false;
  std::uint32_t control = 0;
  if (c.pendingType == kPendingA) {
    // Eight bits later the sync word has moved up by eight, leaving 0x0FA005 above the control
    // bits. Bits 7, 6 and 3 must be clear in this type.
    if ((w & 0x0FA00500u) == 0x0FA00500u && (w & 0xC8u) == 0) {
      // Adding the low three bits again doubles the gain field: 0x13 becomes 0x16, peak extension
      // with gain code 6. Type A can therefore express just the even codes.
      control = (w & 0xFFu) + (w & 7u);
      ++c.typeA;
      valid = true;
    }
  } else if (c.pendingType == kPendingB) {
    // Type B carries the control byte and then its complement as a check: 0x14 must be followed by
    // 0xEB.
    if ((w & 0xA0060000u) == 0xA0060000u && (w & 0xFFu) == (~(w >> 8) & 0xFFu)) {
      control = (w >> 8) & 0xFFu;
      ++c.typeB;
      valid = true;
    }
  }
  c.pendingType = 0;
  // A bad packet is counted but changes neither the control in force nor its timer.
  if (!valid) {
    ++c.errors;
    return;
  }
  const auto byte = static_cast<std::uint8_t>(control);
  c.lastControl = byte;
  if (byte & kPeakExtendBit) ++c.peakExtendPackets;
  if (byte & kTransientFilterBit) ++c.transientFilterPackets;
  const std::uint8_t gainCode = byte & 15;
  ++c.gainCodes[gainCode];
  c.maxGainCode = std::max(c.maxGainCode, gainCode);
  c.lastValidSample = c.samples;
  // Each valid packet restarts the full period, so a control byte lasts as long as packets keep
  // coming in time.
  c.timer = c.timerPeriod;
  c.activeControl = byte;
}

}  // namespace

// The pointers refer to static tables: they stay valid until the program ends and must not be
// freed.
const std::int32_t* HdcdGainTable() { return GetTables().gain; }
const std::uint32_t* HdcdPeakTable() { return GetTables().peak; }

const char* HdcdPacketTypeName(int type) {
  switch (type) {
    case HdcdPacketA: return "A";
    case HdcdPacketB: return "B";
    case HdcdPacketMixed: return "mixed";
    default: return "none";
  }
}

const char* HdcdPeakExtendName(int signalling) {
  switch (signalling) {
    case HdcdPeakExtendSome: return "some detected packets";
    case HdcdPeakExtendAll: return "all detected packets";
    default: return "not signalled";
  }
}

void HdcdDetector::Initialise(std::uint32_t sampleRate) {
  // With a rate of 0 the control timer would never run and a gain code, once
  // seen, would stay in force for good.
  if (sampleRate == 0) sampleRate = 44100;
  m_rate = sampleRate;
  for (HdcdChannelState& c : m_channels) {
    c = HdcdChannelState{};
    // Two seconds of samples: 88200 at 44100 Hz.
    c.timerPeriod = 2 * sampleRate;
  }
  m_runningGain[0] = m_runningGain[1] = 0;
  m_targetGain = 0;
  m_frames = m_peakExtendedSamples = m_gainAppliedSamples = m_gainMismatchFrames = 0;
}

void HdcdDetector::Process(std::int32_t* frames, std::size_t count) {
  if (frames == nullptr) return;
  const Tables& tables = GetTables();
  for (std::size_t f = 0; f < count; ++f) {
    if (Idle()) {
      // Stops in front of a frame that brings a sync word, and that frame then takes the full path
      // below. If none comes, the block is finished and there is no frame left to read.
      f += IdleRun(frames + 2 * f, count - f);
      if (f == count) break;
    }
    std::int32_t* x = frames + 2 * f;
    // Both channels are read before either sample is overwritten, and before the shared gain
    // target is derived from their control bytes.
    Detect(m_channels[0], static_cast<std::uint32_t>(x[0]) & 1u);
    Detect(m_channels[1], static_cast<std::uint32_t>(x[1]) & 1u);

    const std::int32_t targetL = (m_channels[0].activeControl & 15) * kGainStepsPerCode;
    const std::int32_t targetR = (m_channels[1].activeControl & 15) * kGainStepsPerCode;
    // The target moves only when the channels agree; otherwise the previous one stays. Packets
    // rarely land on both channels in the same frame, and following one alone would shift the
    // stereo balance.
    if (targetL == targetR)
      m_targetGain = targetL;
    else
      ++m_gainMismatchFrames;

    for (int ch = 0; ch < 2; ++ch) {
      HdcdChannelState& c = m_channels[ch];
      // Values outside 16 bits would overflow the 2^31 scale; they are held at
      // the 16-bit limits.
      const std::int32_t sample = std::clamp<std::int32_t>(x[ch], -32768, 32767);
      // Shifts 16-bit values up by 15 bits, which leaves one bit of headroom for peak extension.
      std::int64_t y = static_cast<std::int64_t>(sample) * 32768;
      if (c.activeControl & kPeakExtendBit) {
        const std::int32_t magnitude = sample < 0 ? -sample : sample;
        if (magnitude >= kHdcdPeakThreshold) {
          const std::int64_t peak = tables.peak[std::min<std::int32_t>(magnitude - kHdcdPeakThreshold, 9855)];
          // The full 2^31 is reached only by sample -32768, where the result is negative and fits.
          // The largest positive sample, 32767, uses the entry before it.
          y = sample < 0 ? -peak : peak;
          ++m_peakExtendedSamples;
        }
      }
      std::int32_t& gain = m_runningGain[ch];
      // Moves towards the target sample by sample to avoid a click. The fall is held at the
      // target: from 5 towards 0 it gives max(-3, 0) = 0.
      if (gain < m_targetGain)
        gain += kGainRise;
      else if (gain > m_targetGain)
        gain = std::max(gain - kGainFall, m_targetGain);
      if (gain != 0) {
        // The product is at most 2^31 * 2^23 = 2^54, so it needs the 64-bit type.
        y = (y * tables.gain[std::min<std::int32_t>(gain, 1920)]) >> 23;
        ++m_gainAppliedSamples;
      }
      x[ch] = static_cast<std::int32_t>(y);

      if (c.timer > 0) {
        ++c.timerSamples;
        if (c.activeControl & kPeakExtendBit) ++c.timerPeakExtendSamples;
        if (c.activeControl & kTransientFilterBit) ++c.timerTransientFilterSamples;
        // Expiry takes effect after the current sample, and the gain then ramps back over later
        // frames instead of jumping.
        if (--c.timer == 0) {
          ++c.timerExpirations;
          c.activeControl = 0;
        }
      }
    }
    ++m_frames;
  }
}

// The gains are part of the test because they may still be ramping down after both timers have run
// out.
bool HdcdDetector::Idle() const {
  const HdcdChannelState& l = m_channels[0];
  const HdcdChannelState& r = m_channels[1];
  return (l.readAhead | r.readAhead | l.timer | r.timer | l.activeControl | r.activeControl) == 0 &&
         (m_runningGain[0] | m_runningGain[1] | m_targetGain) == 0;
}

// While nothing is pending, in force or counted, a frame only moves the
// windows and passes its samples as x * 2^15: the run goes frame by frame with
// the windows in registers, up to (not including) a frame that brings a sync
// word on either channel.
std::size_t HdcdDetector::IdleRun(std::int32_t* frames, std::size_t count) {
  // Must match the descrambling in Detect, or a packet starting in an idle stretch would be
  // missed.
  auto sync = [](std::uint64_t window) {
    const auto w = static_cast<std::uint32_t>(window ^ (window >> 5) ^ (window >> 23));
    return w == kSyncTypeA || w == kSyncTypeB;
  };
  std::uint64_t left = m_channels[0].window, right = m_channels[1].window;
  std::size_t f = 0;
  for (; f < count; ++f) {
    std::int32_t* x = frames + 2 * f;
    const std::uint64_t nextLeft = (left << 1) | (static_cast<std::uint32_t>(x[0]) & 1u);
    const std::uint64_t nextRight = (right << 1) | (static_cast<std::uint32_t>(x[1]) & 1u);
    // Leaves before the new bits are stored, since Detect shifts the same bits in itself. Storing
    // them here would enter them twice and spoil the sync word.
    if (sync(nextLeft) || sync(nextRight)) break;
    left = nextLeft;
    right = nextRight;
    x[0] = std::clamp<std::int32_t>(x[0], -32768, 32767) * 32768;
    x[1] = std::clamp<std::int32_t>(x[1], -32768, 32767) * 32768;
  }
  // Hands the windows and counts back so that Detect continues as if it had seen these frames.
  m_channels[0].window = left;
  m_channels[1].window = right;
  m_channels[0].samples += f;
  m_channels[1].samples += f;
  m_frames += f;
  return f;
}

// Counts validated packets; a sync word followed by bad bits is not enough.
bool HdcdDetector::PacketsSeen() const {
  for (const HdcdChannelState& c : m_channels)
    if (c.typeA + c.typeB > 0) return true;
  return false;
}

HdcdSummary HdcdDetector::Summary() const {
  HdcdSummary s;
  const HdcdChannelState& l = m_channels[0];
  const HdcdChannelState& r = m_channels[1];
  s.packetsLeft = l.typeA + l.typeB;
  s.packetsRight = r.typeA + r.typeB;
  s.packets = s.packetsLeft + s.packetsRight;
  // Without a valid packet the default summary is returned, so sync errors from ordinary audio are
  // not reported.
  if (s.packets == 0) return HdcdSummary{};
  s.detected = true;
  const std::uint32_t typeA = l.typeA + r.typeA, typeB = l.typeB + r.typeB;
  s.packetType = typeB == 0 ? HdcdPacketA : typeA == 0 ? HdcdPacketB : HdcdPacketMixed;
  s.peakExtendPackets = l.peakExtendPackets + r.peakExtendPackets;
  // The zero case is tested first. Otherwise equality with the total, counted over both channels,
  // means that each packet asked for peak extension.
  s.peakExtendSignalling = s.peakExtendPackets == 0         ? HdcdPeakExtendNotSignalled
                           : s.peakExtendPackets == s.packets ? HdcdPeakExtendAll
                                                              : HdcdPeakExtendSome;
  s.errors = l.errors + r.errors;
  s.transientFilterPackets = l.transientFilterPackets + r.transientFilterPackets;
  s.maxGainCode = std::max(l.maxGainCode, r.maxGainCode);
  s.timerExpirations = l.timerExpirations + r.timerExpirations;
  s.gainMismatchFrames = m_gainMismatchFrames;
  return s;
}

}  // namespace quormatrix
