// Wave format blocks as the audio layer reads them: one normalised view of
// WAVEFORMATEX and WAVEFORMATEXTENSIBLE, and the blocks it hands out.
#pragma once

#include <string>

#include "platform/audio/audioclient.h"

namespace qmv::platform::audio {

// Ac3Spdif: IEC 61937 AC-3 (or DTS) as tag 0x92 or the DOLBY_DIGITAL subformat;
// Eac3, DtsHd and Mlp: the IEC 61937 subformats of E-AC-3, DTS-HD and MLP.
enum class SampleType { Unknown, Pcm, Float, Ac3Spdif, Eac3, DtsHd, Mlp };

// Whether the samples are IEC 61937 bursts rather than audio.
inline bool IsBitstream(SampleType type) {
  return type == SampleType::Ac3Spdif || type == SampleType::Eac3 || type == SampleType::DtsHd ||
         type == SampleType::Mlp;
}

struct FormatInfo {
  SampleType type = SampleType::Unknown;
  WORD channels = 0;
  DWORD rate = 0;
  WORD bits = 0;       // container
  WORD validBits = 0;  // significant bits
  WORD blockAlign = 0;
  DWORD mask = 0;  // 0 when the block names none
};

// The usual speaker mask of a channel count (stereo, 5.1 with back speakers, ...).
DWORD DefaultChannelMask(WORD channels);

// Reads a format block. False for a block that is malformed (inconsistent
// block align or byte rate, a WAVEFORMATEXTENSIBLE whose cbSize is too small)
// or of a kind the layer cannot play.
bool DescribeFormat(const WAVEFORMATEX* format, FormatInfo* info);

// The WAVEFORMATEXTENSIBLE of a described format (tag 0xFFFE, cbSize 22).
WAVEFORMATEXTENSIBLE MakeFormat(const FormatInfo& info);

// The sample types of the description file: float32, pcm16, pcm24 (packed),
// pcm24in32, pcm32, ac3spdif, eac3, dtshd and mlp.
bool ParseSampleType(const std::string& name, SampleType* type, WORD* bits, WORD* validBits);

// Whether two described formats carry the same samples the same way.
bool SameFormat(const FormatInfo& a, const FormatInfo& b);

// A copy in task memory, as GetMixFormat and IsFormatSupported hand it out.
WAVEFORMATEX* CopyToTaskMemory(const WAVEFORMATEXTENSIBLE& format);

// Fills `frames` frames with silence of the format (0x80 for 8-bit PCM).
void FillSilence(BYTE* data, UINT32 frames, const FormatInfo& format);

}  // namespace qmv::platform::audio
