/*
 * Describes the endpoint formats and turns float frames into their bytes. BuildEndpointFormat and
 * ConvertMatrixFrames both take a RendererConversion, and a caller must give both the same value,
 * or the bytes won't match the format the endpoint was opened with. Nothing here keeps state, and
 * the output buffer must hold frames times RendererConversionBlockAlign bytes.
 */
#include "matrix/filters/renderer/SampleConversion.h"

#include <cmath>
#include <cstring>

#include "matrix/filters/common/MatrixMediaType.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/mmreg.h"

namespace qmv::matrix {

namespace {

// Scales a float sample to a signed integer of `bits`, asymmetrically so that
// both -1.0 and +1.0 land on the format's extremes.
int32_t Quantize(float value, int bits) {
  uint32_t pattern = 0;
  std::memcpy(&pattern, &value, sizeof(pattern));
  // Exponent bits all set mean infinity or NaN. This must come before the clamps: NaN passes both
  // comparisons, and converting it to an integer is undefined.
  if ((pattern & 0x7F800000u) == 0x7F800000u) return 0;  // infinite or NaN
  double v = value;
  if (v > 1.0) v = 1.0;
  if (v < -1.0) v = -1.0;
  // For 16 bits the scales are 32768 below zero and 32767 above: -1.0 gives -32768, 1.0 gives
  // 32767, and 0.5 gives 16383.5, rounded to 16384.
  const double negativeScale = static_cast<double>(1u << (bits - 1));
  const double scaled = v < 0.0 ? v * negativeScale : v * (negativeScale - 1.0);
  return static_cast<int32_t>(std::round(scaled));  // std::round takes halves away from zero
}

}  // namespace

const wchar_t* RendererConversionName(int conversion) {
  switch (conversion) {
    case 0:
      return L"float32";
    case 1:
      return L"PCM 24-in-32";
    case 2:
      return L"PCM packed-24";
    case 3:
      return L"PCM 16";
    default:
      return L"unknown";
  }
}

WORD RendererConversionBlockAlign(RendererConversion conversion) {
  switch (conversion) {
    case RendererConversion::PcmPacked24:
      return 18;
    case RendererConversion::Pcm16:
      return 12;
    default:
      return 24;
  }
}

WAVEFORMATEXTENSIBLE BuildEndpointFormat(const WAVEFORMATEXTENSIBLE& input, RendererConversion conversion, DWORD mask) {
  WAVEFORMATEXTENSIBLE format = input;
  format.dwChannelMask = mask ? mask : input.dwChannelMask;
  if (conversion == RendererConversion::Float32) return format;
  static constexpr struct {
    WORD bits;
    WORD valid;
  } kLayouts[] = {{32, 32}, {32, 24}, {24, 24}, {16, 16}};
  // Indexed by the enum's value, so the rows must stay in the order of RendererConversion.
  const auto& layout = kLayouts[static_cast<int>(conversion)];
  format.Format.wBitsPerSample = layout.bits;
  format.Samples.wValidBitsPerSample = layout.valid;
  format.Format.nBlockAlign = RendererConversionBlockAlign(conversion);
  // Needs the new block alignment set just before: packed 24-bit at 48000 Hz gives 48000 * 18 =
  // 864000.
  format.Format.nAvgBytesPerSec = format.Format.nSamplesPerSec * format.Format.nBlockAlign;
  format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  return format;
}

bool IsMatrixInputFormat(const WAVEFORMATEXTENSIBLE& f) {
  const DWORD rate = f.Format.nSamplesPerSec;
  return f.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && f.Format.nChannels == kMatrixChannels && rate >= 8000 &&
         rate <= 384000 && f.Format.nAvgBytesPerSec == rate * kMatrixFrameBytes &&
         f.Format.nBlockAlign == kMatrixFrameBytes && f.Format.wBitsPerSample == 32 &&
         f.Samples.wValidBitsPerSample == 32 && f.Format.cbSize >= 22 && f.dwChannelMask == quormatrix::kMatrixOutputMask &&
         IsEqualGUID(f.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
}

void ConvertMatrixFrames(const float* in, std::size_t frames, RendererConversion conversion, BYTE* out) {
  const std::size_t values = frames * kMatrixChannels;
  switch (conversion) {
    case RendererConversion::Float32:
      std::memcpy(out, in, frames * kMatrixFrameBytes);
      return;
    case RendererConversion::Pcm24In32:
      for (std::size_t i = 0; i < values; ++i) {
        // The 24 bits go into the upper three bytes of a little-endian 32-bit word, above a zero
        // byte: 0x123456 is written as 00 56 34 12.
        const uint32_t v = static_cast<uint32_t>(Quantize(in[i], 24));
        *out++ = 0;
        *out++ = static_cast<BYTE>(v);
        *out++ = static_cast<BYTE>(v >> 8);
        *out++ = static_cast<BYTE>(v >> 16);
      }
      return;
    case RendererConversion::PcmPacked24:
      for (std::size_t i = 0; i < values; ++i) {
        const uint32_t v = static_cast<uint32_t>(Quantize(in[i], 24));
        *out++ = static_cast<BYTE>(v);
        *out++ = static_cast<BYTE>(v >> 8);
        *out++ = static_cast<BYTE>(v >> 16);
      }
      return;
    case RendererConversion::Pcm16:
      for (std::size_t i = 0; i < values; ++i) {
        const uint32_t v = static_cast<uint32_t>(Quantize(in[i], 16));
        *out++ = static_cast<BYTE>(v);
        *out++ = static_cast<BYTE>(v >> 8);
      }
      return;
  }
}

}  // namespace qmv::matrix
