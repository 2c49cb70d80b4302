// The matrix output frame as a media type: six interleaved 32-bit floats
// (FL, FR, FC, LFE, SL, SR; channel mask 0x60F), 24 bytes per frame, carried
// in a 40-byte WAVEFORMATEXTENSIBLE. Every matrix source and the transform
// offer exactly this type and both matrix renderers accept it.
#pragma once

#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/mmreg.h"

namespace quormatrix {

inline constexpr WORD kMatrixFrameChannels = 6;
inline constexpr DWORD kMatrixFrameBytes = 24;
inline constexpr DWORD kMatrixOutputMask = 0x0000060F;

// Tag 0xFFFE, 6 channels, `rate`, rate × 24 bytes per second, block align 24,
// 32 bits, cbSize 22, 32 valid bits, mask 0x60F, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT.
WAVEFORMATEXTENSIBLE BuildMatrixOutputFormat(DWORD rate);

// Audio / MEDIASUBTYPE_IEEE_FLOAT / FORMAT_WaveFormatEx with fixed 24-byte
// samples, no temporal compression and the format block above.
// E_POINTER without a type; E_OUTOFMEMORY when the format block cannot be
// allocated.
HRESULT BuildMatrixOutputType(CMediaType* type, DWORD rate);

// True when `type` is the matrix output type for some rate: major, subtype,
// format type and a format block byte-identical to BuildMatrixOutputFormat for
// the rate it names. `rate` (optional) receives that rate.
bool IsMatrixOutputType(const AM_MEDIA_TYPE* type, DWORD* rate = nullptr);

}  // namespace quormatrix
