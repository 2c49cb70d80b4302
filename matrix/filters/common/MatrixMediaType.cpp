/*
 * Builds the matrix output format and recognises it again. The builder of the format block is the
 * single definition: the media type wraps its result, and the check rebuilds it for the rate found
 * and compares bytes, so a field changed there changes both sides together.
 */
#include "matrix/filters/common/MatrixMediaType.h"

#include <cstring>

#include "platform/dshow/uuids.h"

namespace quormatrix {

WAVEFORMATEXTENSIBLE BuildMatrixOutputFormat(DWORD rate) {
  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = kMatrixFrameChannels;
  format.Format.nSamplesPerSec = rate;
  // At 48000 Hz this gives 48000 × 24 = 1152000 bytes per second.
  format.Format.nAvgBytesPerSec = rate * kMatrixFrameBytes;
  format.Format.nBlockAlign = static_cast<WORD>(kMatrixFrameBytes);
  format.Format.wBitsPerSample = 32;
  // Only the bytes beyond the basic header count: 40 - 18 = 22.
  format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  format.Samples.wValidBitsPerSample = 32;
  format.dwChannelMask = kMatrixOutputMask;
  format.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  return format;
}

HRESULT BuildMatrixOutputType(CMediaType* type, DWORD rate) {
  if (!type) return E_POINTER;
  type->InitMediaType();
  type->SetType(&MEDIATYPE_Audio);
  type->SetSubtype(&MEDIASUBTYPE_IEEE_FLOAT);
  type->SetFormatType(&FORMAT_WaveFormatEx);
  type->SetSampleSize(kMatrixFrameBytes);
  type->SetTemporalCompression(FALSE);
  WAVEFORMATEXTENSIBLE format = BuildMatrixOutputFormat(rate);
  if (!type->SetFormat(reinterpret_cast<BYTE*>(&format), sizeof(format))) return E_OUTOFMEMORY;
  return S_OK;
}

bool IsMatrixOutputType(const AM_MEDIA_TYPE* type, DWORD* rate) {
  if (!type || type->majortype != MEDIATYPE_Audio || type->subtype != MEDIASUBTYPE_IEEE_FLOAT ||
      type->formattype != FORMAT_WaveFormatEx || !type->pbFormat || type->cbFormat != sizeof(WAVEFORMATEXTENSIBLE)) {
    return false;
  }
  WAVEFORMATEXTENSIBLE given;
  // Copied out because the format block is a plain byte pointer with no promise of alignment for
  // the structure.
  std::memcpy(&given, type->pbFormat, sizeof(given));
  WAVEFORMATEXTENSIBLE expected = BuildMatrixOutputFormat(given.Format.nSamplesPerSec);
  // Any rate passes, but the fields derived from it must agree: 48000 Hz with an average other
  // than 1152000 is refused. The sample size and compression flag of the media type are not looked
  // at.
  if (std::memcmp(&given, &expected, sizeof(given)) != 0) return false;
  if (rate) *rate = given.Format.nSamplesPerSec;
  return true;
}

}  // namespace quormatrix
