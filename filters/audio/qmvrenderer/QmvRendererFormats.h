// Wave format blocks as the QMV audio renderer reads them.
#pragma once

#include <vector>

#include "platform/dshow/ksmedia.h"
#include "platform/dshow/mmreg.h"

// The block as a WAVEFORMATEX when it is whole: at least 18 bytes and its
// extension, 22 extension bytes for WAVEFORMATEXTENSIBLE, channels, and
// frames as wide as their samples. Null otherwise.
inline const WAVEFORMATEX* ValidWaveFormat(const BYTE* data, size_t size) {
  if (!data || size < sizeof(WAVEFORMATEX)) return nullptr;
  const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(data);
  if (size < sizeof(WAVEFORMATEX) + wave->cbSize) return nullptr;
  if (wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE && wave->cbSize < 22) return nullptr;
  if (wave->nChannels == 0 || wave->nBlockAlign < wave->nChannels * (wave->wBitsPerSample / 8)) return nullptr;
  return wave;
}

inline size_t WaveFormatSize(const WAVEFORMATEX* wave) { return sizeof(WAVEFORMATEX) + wave->cbSize; }

inline const WAVEFORMATEXTENSIBLE* ExtensibleFormat(const WAVEFORMATEX* wave, size_t size) {
  if (!wave || wave->wFormatTag != WAVE_FORMAT_EXTENSIBLE || wave->cbSize < 22 || size < sizeof(WAVEFORMATEXTENSIBLE))
    return nullptr;
  return reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wave);
}
inline WAVEFORMATEXTENSIBLE* ExtensibleFormat(WAVEFORMATEX* wave, size_t size) {
  return const_cast<WAVEFORMATEXTENSIBLE*>(ExtensibleFormat(static_cast<const WAVEFORMATEX*>(wave), size));
}

// IEC 61937: AC-3 and DTS as tag 0x92, E-AC-3, DTS-HD and MLP as subformats.
inline bool IsBitstreamFormat(const WAVEFORMATEX* wave) {
  if (!wave) return false;
  if (wave->wFormatTag == WAVE_FORMAT_DOLBY_AC3_SPDIF) return true;
  const auto* ext = ExtensibleFormat(wave, WaveFormatSize(wave));
  return ext && (ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL_PLUS ||
                 ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEC61937_DTS_HD ||
                 ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_MLP);
}

// Whether a new input format is the one already kept: the same samples, and
// a 5.1 with back speakers counts as the kept 5.1 with side speakers.
inline bool SameInputFormat(const WAVEFORMATEX* next, size_t nextSize, const WAVEFORMATEX* kept, size_t keptSize) {
  if (next->wFormatTag != kept->wFormatTag || next->nChannels != kept->nChannels ||
      next->wBitsPerSample != kept->wBitsPerSample || next->nSamplesPerSec != kept->nSamplesPerSec)
    return false;
  const auto* a = ExtensibleFormat(next, nextSize);
  const auto* b = ExtensibleFormat(kept, keptSize);
  if (a && b) {
    if (a->SubFormat != b->SubFormat) return false;
    return a->dwChannelMask == b->dwChannelMask || (a->dwChannelMask == 0x3F && b->dwChannelMask == 0x60F);
  }
  return true;
}
