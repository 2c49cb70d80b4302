/*
 * Turns interleaved integer PCM into another rate and sample width by weighting a window of input
 * frames around each output position. Configure comes first, since it stores the format and builds
 * the weights. Process decodes a block into m_history and hands over to Flush, which walks the
 * output positions in integer arithmetic, has Interpolate compute each frame and AppendOutput pack
 * it, then drops history that later windows no longer reach. A stream ends with Flush(fifo, true),
 * and Reset must come before the next one so that its positions start at 0.
 */
#include "renderers/CompatibilityResampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace quor {
namespace {

// Tables larger than this many weights are not worth their memory: such rate
// pairs are rare, and each frame's kernel is computed on the spot.
constexpr size_t kMaxTableWeights = size_t{1} << 18;

// `x` is the distance from the output position in input frames. The window is 1 at x = 0 and falls
// to 0 at |x| = taps, but the cosine rises again beyond that, so callers must leave out larger
// distances themselves.
double Weight(double x, double taps, double cutoff) {
  const double a = std::numbers::pi * x;
  const double u = a * cutoff;
  // Near the centre sin(u) / u would become 0 / 0; its limit is 1.
  const double sinc = std::fabs(u) < 1e-12 ? 1.0 : std::sin(u) / u;
  const double window = 0.5 + 0.5 * std::cos(a / taps);
  return cutoff * sinc * window;
}

double InputValue(const uint8_t* sample, uint32_t bytes) {
  uint32_t word = 0;
  for (uint32_t b = 0; b < bytes; ++b) word |= static_cast<uint32_t>(sample[b]) << (8 * b);
  // Moves the sample's sign bit to bit 31, so the cast below yields the sign at every width:
  // 16-bit 0x4000 becomes 0x40000000, which is 0.5.
  word <<= 8 * (4 - bytes);
  return static_cast<double>(static_cast<int32_t>(word)) * (1.0 / 2147483648.0);
}

}  // namespace

void CompatibilityResampler::Configure(uint32_t sourceRate, uint32_t targetRate, uint32_t channels, uint32_t inputBytes,
                                       uint32_t outputBytes, uint32_t outputValidBits) {
  m_sourceRate = sourceRate;
  m_targetRate = targetRate;
  m_channels = channels;
  m_inputBytes = inputBytes;
  m_outputBytes = outputBytes;
  m_outputValidBits = outputValidBits;
  BuildTables();
  Reset();
}

// The positions and the history go together, because m_history[0] is by definition frame
// m_firstFrame. The weights depend on the rates alone and stay.
void CompatibilityResampler::Reset() {
  m_firstFrame = 0;
  m_inputFrames = 0;
  m_outputFrames = 0;
  m_history.clear();
}

void CompatibilityResampler::BuildTables() {
  // Empty tables are the sign by which Interpolate chooses direct evaluation, so weights of an
  // earlier rate pair must not survive an early return.
  m_weights.clear();
  m_weightSums.clear();
  if (m_sourceRate == 0 || m_targetRate == 0) return;
  const double ratio = static_cast<double>(m_sourceRate) / m_targetRate;
  // When the rate goes down, the window widens and the cut-off drops by the same factor. For 48000
  // to 44100, s is 1.088, m_taps is ceil(34.83) = 35 and m_cutoff is 0.8636.
  const double s = std::max(ratio, 1.0);
  m_taps = static_cast<int64_t>(std::ceil(32.0 * s));
  m_cutoff = 0.94 / s;
  // The fractional positions repeat, so a few rows serve all outputs: 48000 to 44100 has gcd 300,
  // hence 147 phases of 70 weights. 44099 to 44100 has gcd 1 and would need 44100 * 64 weights,
  // which is over the limit.
  m_phaseUnit = std::gcd(m_sourceRate, m_targetRate);
  m_phaseStep = m_targetRate / m_phaseUnit;
  const size_t span = static_cast<size_t>(2 * m_taps);
  if (m_sourceRate == m_targetRate || static_cast<size_t>(m_phaseStep) * span > kMaxTableWeights) return;
  // Row p puts the output at p / phases past an input frame; the taps
  // run over the frames m - T + 1 .. m + T.
  m_weights.resize(static_cast<size_t>(m_phaseStep) * span);
  m_weightSums.resize(m_phaseStep);
  const double taps = static_cast<double>(m_taps);
  for (uint32_t p = 0; p < m_phaseStep; ++p) {
    const double frac = static_cast<double>(p) / m_phaseStep;
    double sum = 0;
    for (int64_t j = 0; j < 2 * m_taps; ++j) {
      // Column j belongs to input frame m - T + 1 + j, so this is the output position minus that
      // frame. In row 0 the last column lands exactly on |x| = T and gets weight 0.
      const double x = frac + static_cast<double>(m_taps - 1 - j);
      const double w = std::fabs(x) >= taps ? 0.0 : Weight(x, taps, m_cutoff);
      m_weights[p * span + static_cast<size_t>(j)] = w;
      sum += w;
    }
    m_weightSums[p] = sum;
  }
}

void CompatibilityResampler::AppendValue(double y, uint8_t* out) const {
  y = std::clamp(y, -1.0, 1.0);
  const double full = std::ldexp(1.0, static_cast<int>(m_outputValidBits) - 1);
  double scaled = std::round(y * full);  // halves away from zero
  // Full scale has no positive counterpart in two's complement: at 24 valid bits 1.0 scales to
  // 8388608 and is held to 8388607, while -1.0 fits as it is.
  scaled = std::clamp(scaled, -full, full - 1);
  // Going through a signed 64-bit value keeps the bit pattern of negatives, and shifting it
  // unsigned left-justifies the valid bits: 0.5 at 24 bits in 4 bytes is 0x400000, stored as
  // 0x40000000.
  const uint32_t word = static_cast<uint32_t>(static_cast<int64_t>(scaled)) << (8 * m_outputBytes - m_outputValidBits);
  for (uint32_t b = 0; b < m_outputBytes; ++b) out[b] = static_cast<uint8_t>(word >> (8 * b));
}

void CompatibilityResampler::AppendOutput(const double* values, std::vector<uint8_t>& fifo) const {
  const size_t at = fifo.size();
  fifo.resize(at + static_cast<size_t>(m_channels) * m_outputBytes);
  for (uint32_t c = 0; c < m_channels; ++c) AppendValue(values[c], fifo.data() + at + c * m_outputBytes);
}

void CompatibilityResampler::Process(const uint8_t* data, size_t bytes, std::vector<uint8_t>& fifo) {
  const size_t samples = bytes / m_inputBytes;
  // Equal rates bypass the history and the position counters, so OutputFrames stays at 0 in this
  // case.
  if (m_sourceRate == m_targetRate) {
    const size_t at = fifo.size();
    fifo.resize(at + samples * m_outputBytes);
    for (size_t i = 0; i < samples; ++i) {
      AppendValue(InputValue(data + i * m_inputBytes, m_inputBytes), fifo.data() + at + i * m_outputBytes);
    }
    return;
  }
  const size_t held = m_history.size();
  m_history.resize(held + samples);
  for (size_t i = 0; i < samples; ++i) m_history[held + i] = InputValue(data + i * m_inputBytes, m_inputBytes);
  // Counts whole frames, which the block must consist of: a leftover sample would stay in
  // m_history uncounted and shift the channels of everything after it.
  m_inputFrames += static_cast<int64_t>(samples / m_channels);
  Flush(fifo, false);
}

namespace {

// Two doubles at a time (SSE2, always there on x86-64).
typedef double Pair __attribute__((vector_size(16)));

// The weighted sum of `taps` interleaved frames of C channels: the whole
// window, held and inside the stream. The channel count is fixed so that the
// per-channel sums stay in registers, two channels to a register.
template <unsigned C>
void WeightedSum(const double* weights, const double* frames, int64_t taps, double* out) {
  // Up to four pairs, each in a register of its own.
  Pair a0 = {}, a1 = {}, a2 = {}, a3 = {};
  // Loads channels 2 * index and 2 * index + 1. The last channel of an odd count is paired with 0
  // instead, since a full load at the newest held frame would read past the end of the history.
  // The copy avoids any need for 16-byte alignment.
  auto load = [](const double* at, unsigned index) {
    Pair v;
    if (2 * index + 1 < C) {
      __builtin_memcpy(&v, at + 2 * index, sizeof v);
    } else {
      v = Pair{at[2 * index], 0.0};
    }
    return v;
  };
  for (int64_t j = 0; j < taps; ++j) {
    const Pair w = {weights[j], weights[j]};
    const double* frame = frames + j * C;
    a0 += w * load(frame, 0);
    if constexpr (C > 2) a1 += w * load(frame, 1);
    if constexpr (C > 4) a2 += w * load(frame, 2);
    if constexpr (C > 6) a3 += w * load(frame, 3);
  }
  const Pair sums[4] = {a0, a1, a2, a3};
  // Channel c sits in pair c / 2, lane c % 2: channel 5 is the second lane of a2.
  for (unsigned c = 0; c < C; ++c) out[c] = sums[c / 2][c % 2];
}

}  // namespace

void CompatibilityResampler::Interpolate(int64_t m, uint32_t phase, double* values) const {
  const uint32_t channels = m_channels;
  const int64_t first = m - m_taps + 1, last = m + m_taps;
  double acc[8] = {};
  const double taps = static_cast<double>(m_taps);
  const double frac = static_cast<double>(phase) / m_targetRate;
  if (!m_weights.empty()) {
    // Output positions are multiples of the gcd, so this division is exact. From 48000 to 44100,
    // output 1 has m = 1 and phase 3900, which is row 13.
    const size_t row = phase / m_phaseUnit;
    const double* weights = m_weights.data() + row * static_cast<size_t>(2 * m_taps);
    const double sum = m_weightSums[row];
    // The unrolled sum has no bounds checks, so the whole window must be held.
    if (first >= m_firstFrame && last < m_inputFrames) {
      const double* frames = m_history.data() + static_cast<size_t>(first - m_firstFrame) * channels;
      switch (channels) {
        case 1:
          WeightedSum<1>(weights, frames, 2 * m_taps, acc);
          break;
        case 2:
          WeightedSum<2>(weights, frames, 2 * m_taps, acc);
          break;
        case 3:
          WeightedSum<3>(weights, frames, 2 * m_taps, acc);
          break;
        case 4:
          WeightedSum<4>(weights, frames, 2 * m_taps, acc);
          break;
        case 5:
          WeightedSum<5>(weights, frames, 2 * m_taps, acc);
          break;
        case 6:
          WeightedSum<6>(weights, frames, 2 * m_taps, acc);
          break;
        case 7:
          WeightedSum<7>(weights, frames, 2 * m_taps, acc);
          break;
        // Stands for 8 channels: Flush turns away 0 and more than 8 before calling here.
        default:
          WeightedSum<8>(weights, frames, 2 * m_taps, acc);
          break;
      }
    } else {
      // At the edges, frames not held (before the stream, dropped, or past
      // its end) weigh in the sum but add nothing.
      const int64_t from = std::max(first, m_firstFrame), to = std::min(last, m_inputFrames - 1);
      for (int64_t k = from; k <= to; ++k) {
        const double w = weights[k - first];
        const double* frame = m_history.data() + static_cast<size_t>(k - m_firstFrame) * channels;
        for (uint32_t c = 0; c < channels; ++c) acc[c] += w * frame[c];
      }
    }
    // Dividing by the sum of the weights gives every phase unity gain, so a constant input comes
    // out at the same level.
    for (uint32_t c = 0; c < channels; ++c) values[c] = acc[c] / sum;
    return;
  }
  // No table: the kernel evaluated for this frame.
  double sum = 0;
  for (int64_t k = first; k <= last; ++k) {
    const double x = frac + static_cast<double>(m - k);
    if (std::fabs(x) >= taps) continue;
    const double w = Weight(x, taps, m_cutoff);
    // Added before the test for held frames, so that missing frames count as silence here just as
    // in the table path, rather than raising the gain of the rest.
    sum += w;
    if (k < m_firstFrame || k >= m_inputFrames) continue;
    const double* frame = m_history.data() + static_cast<size_t>(k - m_firstFrame) * channels;
    for (uint32_t c = 0; c < channels; ++c) acc[c] += w * frame[c];
  }
  for (uint32_t c = 0; c < channels; ++c) values[c] = acc[c] / sum;
}

void CompatibilityResampler::Flush(std::vector<uint8_t>& fifo, bool final) {
  // `values` here and the accumulators in Interpolate have room for 8 channels.
  if (m_sourceRate == m_targetRate || m_channels == 0 || m_channels > 8) return;
  double values[8];
  const uint64_t source = m_sourceRate, target = m_targetRate;
  // Output n lies at n * source / target. Comparing the cross products keeps this exact however
  // long the stream runs: 480 frames from 48000 to 44100 end at exactly 441 outputs.
  while (m_outputFrames * source < target * static_cast<uint64_t>(m_inputFrames)) {
    const uint64_t position = m_outputFrames * source;
    const int64_t m = static_cast<int64_t>(position / target);
    // The window reaches up to frame m + T, which has to be there already unless the stream is
    // over. With T = 35 and 480 frames in, the loop stops at m = 445 after 409 outputs; the final
    // flush adds the other 32.
    if (!final && m + m_taps >= m_inputFrames) break;
    Interpolate(m, static_cast<uint32_t>(position % target), values);
    AppendOutput(values, fifo);
    ++m_outputFrames;
  }
  // Frames the next output's window no longer reaches are dropped.
  const int64_t keepFrom = static_cast<int64_t>(m_outputFrames * source / target) - m_taps;
  // keepFrom is one frame before the start of the next output's window, so nothing still needed
  // goes.
  if (keepFrom > m_firstFrame) {
    const int64_t drop = std::min(keepFrom - m_firstFrame, m_inputFrames - m_firstFrame);
    m_history.erase(m_history.begin(), m_history.begin() + static_cast<ptrdiff_t>(drop * m_channels));
    // Must advance by exactly what was erased, or Interpolate would index the wrong frames.
    m_firstFrame += drop;
  }
}

}  // namespace quor
