/*
 * Translates between Windows wave format blocks and the FormatInfo that the audio code compares
 * and computes with. DescribeFormat validates a caller's block and reduces it to a FormatInfo, and
 * MakeFormat builds an extensible block from one. The rest works on these two forms: naming sample
 * types, comparing formats, copying a block for a caller to own and writing silence. The functions
 * keep no state between calls.
 */
#include "platform/audio/AudioFormat.h"

#include <cstring>

namespace qmv::platform::audio {

DWORD DefaultChannelMask(WORD channels) {
  switch (channels) {
    case 1:
      return KSAUDIO_SPEAKER_MONO;
    case 2:
      return KSAUDIO_SPEAKER_STEREO;
    case 4:
      return KSAUDIO_SPEAKER_QUAD;
    case 6:
      return KSAUDIO_SPEAKER_5POINT1;
    case 8:
      return KSAUDIO_SPEAKER_7POINT1_SURROUND;
    default:
      // 0 means that no layout is assumed for this channel count.
      return 0;
  }
}

// Fills a local copy and writes *info only when every check has passed, so a refused format leaves
// the caller's structure untouched.
bool DescribeFormat(const WAVEFORMATEX* format, FormatInfo* info) {
  if (!format || !info) return false;
  FormatInfo out;
  out.channels = format->nChannels;
  out.rate = format->nSamplesPerSec;
  out.bits = format->wBitsPerSample;
  out.validBits = format->wBitsPerSample;
  out.blockAlign = format->nBlockAlign;
  switch (format->wFormatTag) {
    case WAVE_FORMAT_PCM:
      out.type = SampleType::Pcm;
      break;
    case WAVE_FORMAT_IEEE_FLOAT:
      out.type = SampleType::Float;
      break;
    case WAVE_FORMAT_DOLBY_AC3_SPDIF:
      out.type = SampleType::Ac3Spdif;
      break;
    case WAVE_FORMAT_EXTENSIBLE: {
      // The extensible fields lie beyond WAVEFORMATEX, so cbSize must vouch for them before the
      // cast below reads them.
      if (format->cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return false;
      const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
      // A valid-bits value of 0 is taken to mean that the whole container is used.
      out.validBits = ext->Samples.wValidBitsPerSample ? ext->Samples.wValidBitsPerSample : out.bits;
      out.mask = ext->dwChannelMask;
      if (ext->SubFormat == KSDATAFORMAT_SUBTYPE_PCM)
        out.type = SampleType::Pcm;
      else if (ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
        out.type = SampleType::Float;
      else if (ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL)
        out.type = SampleType::Ac3Spdif;
      else if (ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL_PLUS)
        out.type = SampleType::Eac3;
      else if (ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEC61937_DTS_HD)
        out.type = SampleType::DtsHd;
      else if (ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_MLP)
        out.type = SampleType::Mlp;
      else
        return false;
      break;
    }
    default:
      return false;
  }
  if (out.channels == 0 || out.rate == 0 || out.bits == 0 || out.bits % 8 != 0) return false;
  if (out.validBits > out.bits) return false;
  // The frame size must follow from the other fields, because buffer sizes are computed from it:
  // six channels of 16 bits need 12 bytes. At 48000 Hz the next check then expects 576000 bytes
  // per second.
  if (out.blockAlign != out.channels * (out.bits / 8)) return false;
  if (format->nAvgBytesPerSec != out.rate * out.blockAlign) return false;
  switch (out.type) {
    case SampleType::Pcm:
      if (out.bits != 8 && out.bits != 16 && out.bits != 24 && out.bits != 32) return false;
      break;
    case SampleType::Float:
      if (out.bits != 32 && out.bits != 64) return false;
      break;
    case SampleType::Ac3Spdif:
    case SampleType::Eac3:
    case SampleType::DtsHd:
    case SampleType::Mlp:
      // Encoded streams travel in 16-bit words, as IEC 61937 carries them, so no other container
      // is accepted.
      if (out.bits != 16) return false;
      break;
    case SampleType::Unknown:
      return false;
  }
  *info = out;
  return true;
}

// The derived fields are recomputed and info.blockAlign is ignored, so the size and byte-rate
// checks in DescribeFormat hold for the result.
WAVEFORMATEXTENSIBLE MakeFormat(const FormatInfo& info) {
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = info.channels;
  f.Format.nSamplesPerSec = info.rate;
  f.Format.wBitsPerSample = info.bits;
  f.Format.nBlockAlign = static_cast<WORD>(info.channels * (info.bits / 8));
  f.Format.nAvgBytesPerSec = info.rate * f.Format.nBlockAlign;
  f.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  f.Samples.wValidBitsPerSample = info.validBits ? info.validBits : info.bits;
  f.dwChannelMask = info.mask;
  switch (info.type) {
    case SampleType::Float:
      f.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
      break;
    case SampleType::Ac3Spdif:
      f.SubFormat = KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL;
      break;
    case SampleType::Eac3:
      f.SubFormat = KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL_PLUS;
      break;
    case SampleType::DtsHd:
      f.SubFormat = KSDATAFORMAT_SUBTYPE_IEC61937_DTS_HD;
      break;
    case SampleType::Mlp:
      f.SubFormat = KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_MLP;
      break;
    // Unknown also ends up here and is described as PCM.
    default:
      f.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
      break;
  }
  return f;
}

// Names must match exactly, including case. For an unknown name the three outputs stay as they
// were.
bool ParseSampleType(const std::string& name, SampleType* type, WORD* bits, WORD* validBits) {
  struct Entry {
    const char* name;
    SampleType type;
    WORD bits, valid;
  };
  // The first number is the container size and the second the bits in use, so pcm24in32 stores 24
  // valid bits in 32. The encoded types use 16 because DescribeFormat accepts nothing else for
  // them.
  static const Entry kTypes[] = {{"float32", SampleType::Float, 32, 32}, {"pcm16", SampleType::Pcm, 16, 16},
                                 {"pcm24", SampleType::Pcm, 24, 24},     {"pcm24in32", SampleType::Pcm, 32, 24},
                                 {"pcm16in32", SampleType::Pcm, 32, 16},
                                 {"pcm32", SampleType::Pcm, 32, 32},     {"ac3spdif", SampleType::Ac3Spdif, 16, 16},
                                 {"eac3", SampleType::Eac3, 16, 16},     {"dtshd", SampleType::DtsHd, 16, 16},
                                 {"mlp", SampleType::Mlp, 16, 16}};
  for (const Entry& e : kTypes) {
    if (name == e.name) {
      *type = e.type;
      *bits = e.bits;
      *validBits = e.valid;
      return true;
    }
  }
  return false;
}

// The speaker mask does not count, so two four-channel formats with different layouts are the same
// here. The frame size needs no comparison, since for a described format it follows from channels
// and bits.
bool SameFormat(const FormatInfo& a, const FormatInfo& b) {
  return a.type == b.type && a.channels == b.channels && a.rate == b.rate && a.bits == b.bits &&
         a.validBits == b.validBits;
}

// The whole extensible block is copied although the pointer is typed as the shorter header. The
// caller owns the result and frees it with CoTaskMemFree; null means the allocation failed.
WAVEFORMATEX* CopyToTaskMemory(const WAVEFORMATEXTENSIBLE& format) {
  void* block = CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE));
  if (block) std::memcpy(block, &format, sizeof(format));
  return static_cast<WAVEFORMATEX*>(block);
}

void FillSilence(BYTE* data, UINT32 frames, const FormatInfo& format) {
  // 8-bit PCM is unsigned with its midpoint at 0x80, so zero bytes would be full negative swing.
  // For signed PCM and IEEE float, all-zero bytes are the value zero.
  const bool unsigned8 = format.type == SampleType::Pcm && format.bits == 8;
  std::memset(data, unsigned8 ? 0x80 : 0, static_cast<size_t>(frames) * format.blockAlign);
}

}  // namespace qmv::platform::audio
