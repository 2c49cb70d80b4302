// Channel layout, sample format and sample rate of interleaved PCM changed in
// one step, on libswresample with its soxr resampler. The mixer builds the
// remix matrix itself (fixed rules for mono, for stereo spread over surround
// speakers and for 7.1 outputs) and carries packed 24-bit samples, which the
// resampler does not know, as 32-bit values.
//
// The owner sets the fields below and clears `ready` whenever it changes one;
// the mixer prepares itself again on its next use.
#pragma once

#include <cstdint>
#include <vector>

#include "filters/audio/tools/AudioTools.h"

struct SwrContext;

class CChannelMixer {
 public:
  CChannelMixer();
  ~CChannelMixer();
  CChannelMixer(const CChannelMixer&) = delete;
  CChannelMixer& operator=(const CChannelMixer&) = delete;

  // Configures the resampler for the current fields; false when the output
  // format is planar or the matrix or the resampler cannot be set up.
  bool Prepare();
  // Frames written to `output` (never negative; 0 when preparing fails).
  int Convert(void* output, int outputCapacity, const void* input, int inputFrames);
  // Frames written from what the resampler still holds.
  int Drain(void* output, int outputCapacity);

  SwrContext* Resampler() const { return m_swr; }
  // The matrix in force (rows: output channels, columns: input channels), or
  // null before the first preparation.
  const double* Matrix() const { return m_matrix; }
  int InputChannels() const;
  int OutputChannels() const;

  double centerLevel = 1.0;
  double surroundLevel = 1.0;
  bool normalize = false;
  bool dummyChannels = false;
  bool ready = false;
  int inputFormat = SAMPLE_FMT_NONE;
  int outputFormat = SAMPLE_FMT_NONE;
  uint64_t inputLayout = 0;
  DWORD outputLayout = 0;
  int inputRate = 0;
  int outputRate = 0;

 private:
  bool BuildMatrix(int inputCount, int outputCount);
  int32_t* GrowScratch(std::vector<int32_t>& scratch, size_t elements);
  // Where the resampler writes (the scratch for packed 24-bit output), and the
  // packing back into the caller's buffer afterwards.
  uint8_t* OutputTarget(void* output, int capacity);
  int FinishOutput(int frames, const uint8_t* target, void* output);

  SwrContext* m_swr = nullptr;
  double* m_matrix = nullptr;
  int m_resamplerInputFormat = SAMPLE_FMT_NONE;
  int m_resamplerOutputFormat = SAMPLE_FMT_NONE;
  std::vector<int32_t> m_inputScratch;
  std::vector<int32_t> m_outputScratch;
};
