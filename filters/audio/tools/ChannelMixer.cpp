/*
 * Changes speaker layout, sample rate and sample format through libswresample, using a mix matrix
 * computed here. Convert and Drain run Prepare while `ready` is false; it configures the
 * resampler, has BuildMatrix fill the matrix, optionally normalizes it, and initialises the
 * context. Once `ready` is true the stored setup is used as it stands, so changed settings take
 * effect only after another Prepare. Packed 24-bit audio passes through 32-bit scratch buffers on
 * either side.
 */
#include "filters/audio/tools/ChannelMixer.h"

#include <bit>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr double kMinus3dB = 0.7071067811865476;
constexpr uint64_t kFrontLeft = 0x1, kFrontRight = 0x2, kFrontCenter = 0x4, kLowFrequency = 0x8;
constexpr uint64_t kBackLeft = 0x10, kBackRight = 0x20, kBackCenter = 0x100, kSideLeft = 0x200, kSideRight = 0x400;

// The renderer's codes are the resampler's own for 0-11; packed 24-bit travels
// as 32-bit.
int ResamplerFormat(int code) { return code == SAMPLE_FMT_S24 ? SAMPLE_FMT_S32 : code; }

// The row (or column) of a speaker bit within a mask: the count of set bits
// below it.
int IndexOf(uint64_t mask, uint64_t bit) { return std::popcount(mask & (bit - 1)); }

void Widen24(const uint8_t* source, int32_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i, source += 3)
    out[i] = static_cast<int32_t>((static_cast<uint32_t>(source[0]) << 8) | (static_cast<uint32_t>(source[1]) << 16) |
                                  (static_cast<uint32_t>(source[2]) << 24));
}

// The lowest byte is dropped without rounding.
void Narrow24(const int32_t* source, uint8_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i, out += 3) {
    out[0] = static_cast<uint8_t>(source[i] >> 8);
    out[1] = static_cast<uint8_t>(source[i] >> 16);
    out[2] = static_cast<uint8_t>(source[i] >> 24);
  }
}

}  // namespace

CChannelMixer::CChannelMixer() : m_swr(swr_alloc()) {}

CChannelMixer::~CChannelMixer() {
  av_freep(&m_matrix);
  swr_free(&m_swr);
}

int CChannelMixer::InputChannels() const { return std::popcount(inputLayout); }
int CChannelMixer::OutputChannels() const { return std::popcount(outputLayout); }

int32_t* CChannelMixer::GrowScratch(std::vector<int32_t>& scratch, size_t elements) {
  // Old contents are discarded, not copied, and sizes grow in steps of 64 elements: 1000 becomes
  // 1024. Growth can move the buffer, so earlier pointers must not be kept.
  if (scratch.size() < elements) {
    scratch.clear();
    scratch.resize((elements + 63) / 64 * 64);
  }
  return scratch.data();
}

// The matrix has a row per output speaker and a column per input speaker, and arrives zeroed, so
// the special cases write only the entries they need. The first case that matches wins.
bool CChannelMixer::BuildMatrix(int in, int out) {
  const uint64_t inMask = inputLayout;
  const uint64_t outMask = outputLayout;
  double* m = m_matrix;
  auto at = [&](uint64_t outBit, uint64_t inBit) -> double& {
    // For output mask 0x63F, bit 0x200 has six set bits below it and so is row 6. Both bits must
    // be present in their masks, or the index would point at another speaker's entry.
    return m[IndexOf(outMask, outBit) * in + IndexOf(inMask, inBit)];
  };
  // When the output has every input speaker, each passes straight through at full level and the
  // additional outputs stay silent. The centre and surround levels are not applied here.
  if (dummyChannels && (inMask & ~static_cast<uint64_t>(outMask)) == 0) {
    for (uint64_t bit = 1; bit && bit <= inMask; bit <<= 1)
      if (inMask & bit) at(bit, bit) = 1.0;
    return true;
  }
  // With one input column, m[row * in] is the row's only entry. The first two output rows receive
  // the mono signal at full level.
  if (inMask == kFrontCenter && (outMask & (kFrontLeft | kFrontRight))) {
    for (int row = 0; row < out && row < 2; ++row) m[row * in] = 1.0;
    return true;
  }
  // Stereo spread over four or more speakers. A signal only in the left channel gives 0.6666 in
  // the left surrounds and -0.2222 in the right ones; one equal in both gives 0.4444 in each.
  if (inMask == (kFrontLeft | kFrontRight) && out >= 4 && (outMask & ~0x63Full) == 0) {
    struct Row {
      uint64_t bit;
      double left, right;
    };
    // Fixed decimals, as the player has always used them.
    const Row rows[] = {{kFrontLeft, 1.0, 0.0},       {kFrontRight, 0.0, 1.0},      {kFrontCenter, 0.5, 0.5},
                        {kLowFrequency, 0.0, 0.0},    {kBackLeft, 0.6666, -0.2222}, {kBackRight, -0.2222, 0.6666},
                        {kSideLeft, 0.6666, -0.2222}, {kSideRight, -0.2222, 0.6666}};
    for (const Row& row : rows) {
      if (!(outMask & row.bit)) continue;
      at(row.bit, kFrontLeft) = row.left;
      at(row.bit, kFrontRight) = row.right;
    }
    return true;
  }
  if (inMask == outMask) {
    for (uint64_t bit = 1; bit && bit <= inMask; bit <<= 1) {
      if (!(inMask & bit)) continue;
      double level = 1.0;
      if (bit == kFrontCenter) level = centerLevel;
      if (bit & (kBackLeft | kBackRight | kBackCenter | kSideLeft | kSideRight)) level = surroundLevel;
      at(bit, bit) = level;
    }
    return true;
  }
  AVChannelLayout inLayout{}, outLayout{};
  av_channel_layout_from_mask(&inLayout, inMask);
  av_channel_layout_from_mask(&outLayout, outMask);
  // The huge maximum keeps libswresample from scaling the coefficients down itself; Prepare does
  // that when `normalize` is set. A centre level of 1.0 is passed as 0.7071.
  const int built = swr_build_matrix2(&inLayout, &outLayout, centerLevel * kMinus3dB, surroundLevel * kMinus3dB, 1.0,
                                      2147483647.0, 0.0, m, in, AV_MATRIX_ENCODING_NONE, nullptr);
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  if (built < 0) return false;
  if (outMask == 0x63F) {
    // 7.1 with side and back pairs: a source with only one of the pairs is
    // also given to the other pair, 3 dB down, rather than leaving it silent.
    auto rowZero = [&](uint64_t bit) {
      const double* row = m + IndexOf(outMask, bit) * in;
      for (int c = 0; c < in; ++c)
        if (row[c] != 0.0) return false;
      return true;
    };
    // The source row is lowered as well, so the two rows share the signal at equal strength and
    // its total power stays the same (0.5 + 0.5).
    auto copyScaled = [&](uint64_t from, uint64_t to) {
      double* source = m + IndexOf(outMask, from) * in;
      double* target = m + IndexOf(outMask, to) * in;
      for (int c = 0; c < in; ++c) {
        source[c] *= kMinus3dB;
        target[c] = source[c];
      }
    };
    // The rows are tested as well as the mask, so that anything already mixed into the target pair
    // is not overwritten.
    if (!(inMask & (kBackLeft | kBackRight)) && rowZero(kBackLeft) && rowZero(kBackRight)) {
      copyScaled(kSideLeft, kBackLeft);
      copyScaled(kSideRight, kBackRight);
    } else if (!(inMask & (kSideLeft | kSideRight)) && rowZero(kSideLeft) && rowZero(kSideRight)) {
      copyScaled(kBackLeft, kSideLeft);
      copyScaled(kBackRight, kSideRight);
    }
  }
  return true;
}

bool CChannelMixer::Prepare() {
  const int resamplerOut = ResamplerFormat(outputFormat);
  // Planar output is refused because Convert and Drain hand the resampler a single output pointer.
  if (PcmIsPlanar(outputFormat) || !m_swr) return false;
  m_inputScratch = {};
  m_outputScratch = {};
  m_resamplerInputFormat = ResamplerFormat(inputFormat);
  m_resamplerOutputFormat = resamplerOut;
  av_freep(&m_matrix);

  const int in = InputChannels(), out = OutputChannels();
  if (in == 0 || out == 0) return false;
  AVChannelLayout inLayout{}, outLayout{};
  av_channel_layout_from_mask(&inLayout, inputLayout);
  av_channel_layout_from_mask(&outLayout, outputLayout);
  // Closing returns the context to its uninitialised state, so the options and the matrix set
  // below apply at the next swr_init.
  swr_close(m_swr);
  av_opt_set_int(m_swr, "in_sample_fmt", m_resamplerInputFormat, 0);
  av_opt_set_int(m_swr, "out_sample_fmt", m_resamplerOutputFormat, 0);
  av_opt_set_chlayout(m_swr, "in_chlayout", &inLayout, 0);
  av_opt_set_chlayout(m_swr, "out_chlayout", &outLayout, 0);
  av_opt_set_int(m_swr, "in_sample_rate", inputRate, 0);
  av_opt_set_int(m_swr, "out_sample_rate", outputRate, 0);
  av_opt_set(m_swr, "resampler", "soxr", 0);
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);

  m_matrix = static_cast<double*>(av_mallocz(sizeof(double) * in * out));
  if (!m_matrix || !BuildMatrix(in, out)) {
    av_freep(&m_matrix);
    return false;
  }
  // One divisor for the whole matrix keeps the balance between speakers. A row of 1, 0.7071 and
  // 0.7071 sums to 2.4142 and becomes 0.4142, 0.2929 and 0.2929.
  if (normalize) {
    double largest = 0.0;
    for (int r = 0; r < out; ++r) {
      double sum = 0.0;
      for (int c = 0; c < in; ++c) sum += m_matrix[r * in + c];
      largest = std::max(largest, sum);
    }
    if (std::fabs(largest - 1.0) > 0.0001)
      for (int i = 0; i < in * out; ++i) m_matrix[i] /= largest;
  }
  // libswresample takes a custom matrix only before initialisation, so this must precede swr_init.
  if (swr_set_matrix(m_swr, m_matrix, in) < 0) {
    av_freep(&m_matrix);
    return false;
  }
  // If the context cannot be initialised with its own choice of internal format, a second attempt
  // forces planar float.
  if (swr_init(m_swr) < 0) {
    av_opt_set_int(m_swr, "internal_sample_fmt", AV_SAMPLE_FMT_FLTP, 0);
    if (swr_init(m_swr) < 0) return false;
  }
  ready = true;
  return true;
}

// The capacity is in frames. For 24-bit output the resampler writes four bytes a sample, more than
// the caller's buffer is meant to hold, so it gets scratch memory and FinishOutput packs the
// result.
uint8_t* CChannelMixer::OutputTarget(void* output, int capacity) {
  if (outputFormat != SAMPLE_FMT_S24) return static_cast<uint8_t*>(output);
  return reinterpret_cast<uint8_t*>(GrowScratch(m_outputScratch, static_cast<size_t>(capacity) * OutputChannels()));
}

int CChannelMixer::FinishOutput(int frames, const uint8_t* target, void* output) {
  // A resampler error becomes 0 frames, so callers cannot tell it from a call that produced
  // nothing.
  if (frames < 0) frames = 0;
  if (outputFormat == SAMPLE_FMT_S24)
    Narrow24(reinterpret_cast<const int32_t*>(target), static_cast<uint8_t*>(output),
             static_cast<size_t>(frames) * OutputChannels());
  return frames;
}

int CChannelMixer::Convert(void* output, int outputCapacity, const void* input, int inputFrames) {
  if (!ready && !Prepare()) return 0;
  const int in = InputChannels();
  const uint8_t* source = static_cast<const uint8_t*>(input);
  if (inputFormat == SAMPLE_FMT_S24 && inputFrames > 0) {
    int32_t* wide = GrowScratch(m_inputScratch, static_cast<size_t>(inputFrames) * in);
    Widen24(source, wide, static_cast<size_t>(inputFrames) * in);
    source = reinterpret_cast<const uint8_t*>(wide);
  }
  uint8_t* target = OutputTarget(output, outputCapacity);
  const bool planar = PcmIsPlanar(m_resamplerInputFormat);
  // Planar input is expected as one block with the channels one after another: at 480 float
  // frames, each plane starts 1920 bytes after the previous one. Packed input is a single plane.
  const size_t planeBytes =
      static_cast<size_t>(PcmBytesPerSample(m_resamplerInputFormat)) * (planar ? 1 : in) * std::max(inputFrames, 0);
  std::vector<const uint8_t*> planes(planar ? in : 1);
  for (size_t p = 0; p < planes.size(); ++p) planes[p] = source + p * planeBytes;
  // Input that does not fit the output capacity stays buffered in the resampler and comes out in
  // later calls.
  const int frames = swr_convert(m_swr, &target, outputCapacity, planes.data(), inputFrames);
  return FinishOutput(frames, target, output);
}

int CChannelMixer::Drain(void* output, int outputCapacity) {
  if (!ready && !Prepare()) return 0;
  uint8_t* target = OutputTarget(output, outputCapacity);
  // Null input asks the resampler for the frames it still holds. The tail may exceed the capacity,
  // so it can take several calls until 0 is returned.
  const int frames = swr_convert(m_swr, &target, outputCapacity, nullptr, 0);
  return FinishOutput(frames, target, output);
}
