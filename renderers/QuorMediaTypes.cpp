/*
 * Decides whether a connection's media type is acceptable and reduces its format block to one
 * WAVEFORMATEXTENSIBLE form. CheckRendererType picks the path by subtype: the two DSD transports
 * share CheckDsdBlock, driven by a table of required values, while everything else ends in
 * CheckPlainPcmType. The private PCM types are first rewritten as plain PCM, so that a single set
 * of rules covers them. The caller's format block is only read, and `normalised` is written only
 * when the whole check succeeds.
 */
#include "renderers/QuorMediaTypes.h"

#include <bit>
#include <cstring>
#include <vector>

#include "platform/dshow/ksmedia.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"

namespace quor {
namespace {

constexpr HRESULT kRefused = VFW_E_TYPE_NOT_ACCEPTED;

// The values a DSD transport's block must carry, field by field.
struct DsdRules {
  const GUID* subtype;
  const GUID* formatType;
  WORD bits;
  WORD blockAlign;
  const DWORD* rates;
  size_t rateCount;
  const GUID* subFormat;
};

HRESULT CheckDsdBlock(const AM_MEDIA_TYPE* type, const DsdRules& rules, WAVEFORMATEXTENSIBLE* normalised) {
  if (!type || type->majortype != MEDIATYPE_Audio || type->subtype != *rules.subtype) return kRefused;
  // The size must match exactly, so a block with trailing extra bytes is refused here, unlike in
  // the plain PCM check.
  if (type->formattype != *rules.formatType || type->cbFormat != sizeof(WAVEFORMATEXTENSIBLE)) return kRefused;
  if (!type->pbFormat) return kRefused;
  WAVEFORMATEXTENSIBLE f;
  // Copied out because a byte pointer promises no alignment for the structure.
  std::memcpy(&f, type->pbFormat, sizeof f);
  if (f.Format.wFormatTag != WAVE_FORMAT_EXTENSIBLE || f.Format.cbSize != 22 || f.Format.nChannels != 2) {
    return kRefused;
  }
  bool rateKnown = false;
  for (size_t i = 0; i < rules.rateCount; ++i) rateKnown |= f.Format.nSamplesPerSec == rules.rates[i];
  // Every derived field must agree with the rate: DoP at 176400 Hz with 6-byte frames needs
  // 1058400 bytes per second.
  if (!rateKnown || f.Format.wBitsPerSample != rules.bits || f.Samples.wValidBitsPerSample != rules.bits ||
      f.Format.nBlockAlign != rules.blockAlign ||
      f.Format.nAvgBytesPerSec != f.Format.nSamplesPerSec * static_cast<DWORD>(rules.blockAlign) ||
      f.dwChannelMask != KSAUDIO_SPEAKER_STEREO || f.SubFormat != *rules.subFormat) {
    return kRefused;
  }
  if (normalised) *normalised = f;
  return S_OK;
}

}  // namespace

HRESULT CheckDopType(const AM_MEDIA_TYPE* type, WAVEFORMATEXTENSIBLE* normalised) {
  // The DoP carrier of DSD64 and DSD128.
  static const DWORD kRates[] = {176400, 352800};
  // Two channels of 3 bytes give the block alignment of 6. Each frame holds 16 DSD bits per
  // channel, so 176400 * 16 = 2822400, the DSD64 rate.
  return CheckDsdBlock(type, {&MEDIASUBTYPE_QuorDoP, &FORMAT_QuorDoP, 24, 6, kRates, 2, &KSDATAFORMAT_SUBTYPE_PCM},
                       normalised);
}

HRESULT CheckNativeDsdType(const AM_MEDIA_TYPE* type, WAVEFORMATEXTENSIBLE* normalised) {
  // DSD bytes per second per channel, DSD64 to DSD512.
  static const DWORD kRates[] = {352800, 705600, 1411200, 2822400};
  return CheckDsdBlock(
      type, {&MEDIASUBTYPE_QuorNativeDsd, &FORMAT_QuorNativeDsd, 8, 2, kRates, 4, &MEDIASUBTYPE_QuorNativeDsd},
      normalised);
}

HRESULT CheckPlainPcmType(const AM_MEDIA_TYPE* type, WAVEFORMATEXTENSIBLE* normalised) {
  if (!type || type->majortype != MEDIATYPE_Audio || type->subtype != MEDIASUBTYPE_PCM) return kRefused;
  if (type->formattype != FORMAT_WaveFormatEx || !type->pbFormat || type->cbFormat < 16) return kRefused;
  WAVEFORMATEX header{};
  // The 16-byte form has no `cbSize` field, so zero is filled in; an extensible tag in such a
  // block then fails the size test below. A 17-byte block fits neither form.
  if (type->cbFormat == 16) {
    std::memcpy(&header, type->pbFormat, 16);  // a PCMWAVEFORMAT
    header.cbSize = 0;
  } else if (type->cbFormat < sizeof(WAVEFORMATEX)) {
    return kRefused;
  } else {
    std::memcpy(&header, type->pbFormat, sizeof header);
  }
  const WORD channels = header.nChannels, bits = header.wBitsPerSample;
  if (channels < 1 || channels > 8 || header.nSamplesPerSec < 8000 || header.nSamplesPerSec > 768000) return kRefused;
  if (bits != 16 && bits != 24 && bits != 32) return kRefused;
  // For 24-bit stereo at 48000 Hz this requires 6 bytes per frame and 288000 bytes per second.
  if (header.nBlockAlign != bits / 8 * channels ||
      header.nAvgBytesPerSec != header.nBlockAlign * header.nSamplesPerSec) {
    return kRefused;
  }
  WAVEFORMATEXTENSIBLE f{};
  if (header.wFormatTag == WAVE_FORMAT_PCM) {
    // A plain header has no speaker mask, so only mono and stereo, whose layouts can be filled in
    // here, are taken.
    if (channels > 2 || header.cbSize != 0) return kRefused;
    f.Format = header;
    f.Samples.wValidBitsPerSample = bits;
    f.dwChannelMask = channels == 1 ? SPEAKER_FRONT_CENTER : KSAUDIO_SPEAKER_STEREO;
    f.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  } else if (header.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    // The block must really contain the extension it declares: a `cbSize` of 30 needs at least 48
    // bytes.
    if (header.cbSize < 22 || type->cbFormat < sizeof(WAVEFORMATEXTENSIBLE) ||
        type->cbFormat < static_cast<ULONG>(header.cbSize) + sizeof(WAVEFORMATEX)) {
      return kRefused;
    }
    std::memcpy(&f, type->pbFormat, sizeof f);
    if (f.SubFormat != KSDATAFORMAT_SUBTYPE_PCM) return kRefused;
    if (f.Samples.wValidBitsPerSample < 1 || f.Samples.wValidBitsPerSample > bits) return kRefused;
    // The mask needs exactly one speaker bit per channel, so 0x3F goes with 6 channels and no
    // other count.
    if (f.dwChannelMask == 0 || std::popcount(f.dwChannelMask) != channels || f.dwChannelMask >= 0x40000) {
      return kRefused;
    }
  } else {
    return kRefused;
  }
  // A longer extension is cut to the standard 22 bytes, matching the 40 bytes copied.
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.cbSize = 22;
  if (normalised) *normalised = f;
  return S_OK;
}

HRESULT CheckRendererType(const AM_MEDIA_TYPE* type, bool lossy, WAVEFORMATEXTENSIBLE* normalised, bool* floatInput,
                          Transport* transport) {
  // The outputs are set before any check, so they hold defined values after a refusal too;
  // `transport` then names the path that was tried.
  if (floatInput) *floatInput = false;
  if (transport) *transport = Transport::Pcm;
  if (type && type->subtype == MEDIASUBTYPE_QuorNativeDsd) {
    if (transport) *transport = Transport::NativeDsd;
    return CheckNativeDsdType(type, normalised);
  }
  if (type && type->subtype == MEDIASUBTYPE_QuorDoP) {
    if (transport) *transport = Transport::DoP;
    return CheckDopType(type, normalised);
  }
  if (!type) return E_POINTER;
  const GUID& privateSubtype = lossy ? MEDIASUBTYPE_QuorLossyPcm : MEDIASUBTYPE_QuorLosslessPcm;
  const GUID& privateFormat = lossy ? FORMAT_QuorLossyPcm : FORMAT_QuorLosslessPcm;
  // Ordinary PCM is accepted as well; any other foreign subtype is refused inside this call.
  if (type->subtype != privateSubtype) return CheckPlainPcmType(type, normalised);
  if (type->formattype != privateFormat) return kRefused;
  // The private type is plain PCM under another name; float stands in for a
  // 32-bit integer container until the samples are converted.
  AM_MEDIA_TYPE plain = *type;
  // `plain` is a shallow copy that borrows the caller's format block and must not free it.
  plain.subtype = MEDIASUBTYPE_PCM;
  plain.formattype = FORMAT_WaveFormatEx;
  std::vector<BYTE> block;
  bool isFloat = false;
  // Only the lossy build translates float. In the lossless build a float subformat stays as it is
  // and the plain PCM check refuses it.
  if (lossy && type->pbFormat && type->cbFormat >= sizeof(WAVEFORMATEXTENSIBLE)) {
    WAVEFORMATEXTENSIBLE f;
    std::memcpy(&f, type->pbFormat, sizeof f);
    if (f.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
      if (f.Format.wBitsPerSample != 32 || f.Samples.wValidBitsPerSample != 32) return kRefused;
      f.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
      // The whole block is copied, trailing bytes included, because `cbFormat` is unchanged and
      // must still describe it. `block` has to outlive the check that reads it.
      block.assign(type->pbFormat, type->pbFormat + type->cbFormat);
      std::memcpy(block.data(), &f, sizeof f);
      plain.pbFormat = block.data();
      isFloat = true;
    }
  }
  HRESULT hr = CheckPlainPcmType(&plain, normalised);
  // After the rewrite `normalised` says integer PCM even for float samples, so `floatInput` is the
  // caller's only sign of the difference.
  if (SUCCEEDED(hr) && floatInput) *floatInput = isFloat;
  return hr;
}

}  // namespace quor
