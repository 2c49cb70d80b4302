// The sample formats the renderer can hand to an endpoint, and the
// conversion of the matrix's 5.1 float frames into each of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/audio/audioclient.h"

namespace qmv::matrix {

// Which sample format is written to the endpoint, in the order they are tried.
enum class RendererConversion : int {
  Float32 = 0,
  Pcm24In32 = 1,
  PcmPacked24 = 2,
  Pcm16 = 3,
};

inline constexpr int kRendererConversionCount = 4;
inline constexpr std::size_t kMatrixFrameBytes = 24;  // six 32-bit floats
inline constexpr WORD kMatrixChannels = 6;

// The name the log gives a conversion number ("unknown" outside 0..3).
const wchar_t* RendererConversionName(int conversion);
// Bytes one frame takes on the endpoint.
WORD RendererConversionBlockAlign(RendererConversion conversion);

// The endpoint format for `input` (the matrix's 5.1 float format): same rate,
// `mask` (the input's when 0) and the sample layout of `conversion`.
WAVEFORMATEXTENSIBLE BuildEndpointFormat(const WAVEFORMATEXTENSIBLE& input, RendererConversion conversion, DWORD mask);

// True when `format` is the only format the renderer takes: extensible
// 5.1 float, side channels (mask 0x60F), 8 to 384 kHz.
bool IsMatrixInputFormat(const WAVEFORMATEXTENSIBLE& format);

// Writes `frames` frames of 5.1 float from `in` to `out` in the layout of
// `conversion`. Infinite and NaN values become silence; the rest is clamped
// to full scale and rounded to the nearest step, halves away from zero.
void ConvertMatrixFrames(const float* in, std::size_t frames, RendererConversion conversion, BYTE* out);

}  // namespace qmv::matrix
