// Sample tools of the player's own audio chain: the sample-format codes it
// shares with the QMV audio renderer, in-place gain with clipping for each
// PCM format, the renderer's queued audio unit and the default speaker masks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/types.h"
#include "platform/dshow/strmif.h"

// Sample-format codes; 5 to 9 are the planar forms of 0 to 4.
enum PcmSampleFormat : int {
  SAMPLE_FMT_NONE = -1,
  SAMPLE_FMT_U8 = 0,
  SAMPLE_FMT_S16 = 1,
  SAMPLE_FMT_S32 = 2,
  SAMPLE_FMT_FLT = 3,
  SAMPLE_FMT_DBL = 4,
  SAMPLE_FMT_U8P = 5,
  SAMPLE_FMT_S16P = 6,
  SAMPLE_FMT_S32P = 7,
  SAMPLE_FMT_FLTP = 8,
  SAMPLE_FMT_DBLP = 9,
  SAMPLE_FMT_S64 = 10,
  SAMPLE_FMT_S64P = 11,
  SAMPLE_FMT_S24 = 12,  // packed, three bytes a sample
};

// Bits of one sample of a code (8 ... 64); 0 for a code outside the table.
int PcmBitsPerSample(int code);
inline int PcmBytesPerSample(int code) { return PcmBitsPerSample(code) / 8; }
inline bool PcmIsPlanar(int code) {
  return (code >= SAMPLE_FMT_U8P && code <= SAMPLE_FMT_DBLP) || code == SAMPLE_FMT_S64P;
}

// In-place gain over `count` samples (frames x channels), clipped to the
// format's range (floats to -10.0 ... 5.0) and truncated toward zero.
void ApplyGainU8(double gain, uint64_t count, uint8_t* data);
void ApplyGainS16(double gain, uint64_t count, int16_t* data);
void ApplyGainS24(double gain, uint64_t count, uint8_t* data);
void ApplyGainS32(double gain, uint64_t count, int32_t* data);
void ApplyGainFloat(double gain, uint64_t count, float* data);
void ApplyGainDouble(double gain, uint64_t count, double* data);

// The default speaker mask of a channel count (the low 16 bits are used);
// 0 for a count without one.
DWORD GetDefaultChannelMask(WORD channels);

// Frees an AM_MEDIA_TYPE with its format block and pUnk reference.
struct AudioMediaTypeDeleter {
  void operator()(AM_MEDIA_TYPE* type) const;
};

// One unit of queued audio of the QMV audio renderer, in its output format.
struct AudioPacket {
  static constexpr REFERENCE_TIME kNoTime = INT64_MIN;

  std::vector<BYTE> data;
  bool discontinuity = false;
  REFERENCE_TIME start = kNoTime;
  REFERENCE_TIME stop = kNoTime;
  std::unique_ptr<AM_MEDIA_TYPE, AudioMediaTypeDeleter> mediaType;

  // Sets the data to `size` bytes (new bytes zero); false, with the old data
  // kept, when the memory cannot be had.
  bool Resize(uint64_t size);
  // Replaces the data with a copy of `size` bytes; E_OUTOFMEMORY, with the
  // old data kept, when the memory cannot be had.
  HRESULT SetData(const void* source, uint64_t size);
};
