/*
 * Checks audio formats, builds the output type and turns each input sample into an output sample.
 * MakeOutputMediaType turns the channel matrix into a list of routes, which TransformSample later
 * uses to mix, so the type must be built after a mapping change and before the next mapped sample.
 * TransformSample stamps the time first, then mixes or copies, then applies gain in place to the
 * output. The settings, the routes and the moving normalisation factor are shared between the
 * control methods and the streaming path under m_settingsLock.
 */
#include "filters/audio/switcher/AudioSwitcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filters/audio/tools/AudioTools.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"

namespace {

constexpr REFERENCE_TIME kUnits = 10000000;
// REFERENCE_TIME counts units of 100 ns, so this is 60 seconds. DeliverNewSegment treats a move of
// at least this much, either way, as a jump to different material.
constexpr REFERENCE_TIME kSegmentJump = 60 * kUnits;

// The wave format of a type, when it carries one long enough for its tag.
const WAVEFORMATEX* WaveOf(const CMediaType& type) {
  // 16 bytes cover the fields up to wBitsPerSample, but not cbSize. That is why cbSize is read
  // only in the extensible test below, after the block is known to be long enough for it.
  if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < 16) return nullptr;
  const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  if (wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE && (type.cbFormat < sizeof(WAVEFORMATEXTENSIBLE) || wave->cbSize < 22))
    return nullptr;
  return wave;
}

// The cast relies on the pointer having come through WaveOf, which has checked that an extensible
// block has its full length. Null input gives null.
const WAVEFORMATEXTENSIBLE* ExtensibleOf(const WAVEFORMATEX* wave) {
  return wave && wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE ? reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wave)
                                                            : nullptr;
}

// Needs a non-null wave. For an extensible format the tag says nothing about the sample kind, so
// the SubFormat decides.
bool IsFloat(const WAVEFORMATEX* wave) {
  if (const auto* ext = ExtensibleOf(wave)) return ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  return wave->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
}

bool IsPcm(const WAVEFORMATEX* wave) {
  if (const auto* ext = ExtensibleOf(wave)) return ext->SubFormat == KSDATAFORMAT_SUBTYPE_PCM;
  return wave->wFormatTag == WAVE_FORMAT_PCM;
}

// Placing the sample in the top bits puts its sign in bit 31. Bytes 00 00 80 give 0x80000000, the
// most negative value; shifting that right by 8 gives -8388608, the lowest 24-bit sample.
int32_t Read24(const BYTE* p) {  // the sample in the top 24 bits
  return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                              (static_cast<uint32_t>(p[2]) << 24));
}

// Sums the input channels of each route into the output frame by frame,
// clamped to the sample format's range.
void MixRoutes(const BYTE* in, BYTE* out, int frames, int inChannels, const std::vector<ChannelRoute>& routes, int bits,
               bool isFloat) {
  // The output has one channel per route, in route order, and uses the same sample width as the
  // input. The caller must make sure that out holds frames * routes.size() * bytes.
  const int bytes = bits / 8;
  const int outChannels = static_cast<int>(routes.size());
  for (int f = 0; f < frames; ++f) {
    const BYTE* frame = in + static_cast<size_t>(f) * inChannels * bytes;
    BYTE* target = out + static_cast<size_t>(f) * outChannels * bytes;
    for (int j = 0; j < outChannels; ++j) {
      // A double holds a sum of 32-bit integer channels exactly, so nothing wraps before the clamp
      // below.
      double sum = 0;
      for (int k = 0; k < inChannels; ++k) {
        // Bit k stands for input channel k: a mask of 0b101 sums channels 0 and 2. Bits at or
        // above inChannels are never looked at, so a route may name channels that the input lacks.
        if (!(routes[j].inputChannels & (1u << k))) continue;
        const BYTE* s = frame + k * bytes;
        switch (bits) {
          case 8:
            // 8-bit PCM is unsigned with its middle at 128. The offset is taken off before summing
            // and put back once on output, otherwise each added channel would shift the middle.
            sum += s[0] - 128;
            break;
          case 16: {
            int16_t v;
            std::memcpy(&v, s, 2);
            sum += v;
            break;
          }
          case 24:
            sum += Read24(s) >> 8;
            break;
          default: {
            if (isFloat) {
              float v;
              std::memcpy(&v, s, 4);
              sum += v;
            } else {
              int32_t v;
              std::memcpy(&v, s, 4);
              sum += v;
            }
          }
        }
      }
      BYTE* t = target + j * bytes;
      switch (bits) {
        case 8:
          t[0] = static_cast<BYTE>(std::clamp(sum + 128, 0.0, 255.0));
          break;
        case 16: {
          // Loud channels can add up past the range: 30000 + 10000 is stored as 32767 instead of
          // wrapping to a negative value.
          const int16_t v = static_cast<int16_t>(std::clamp(sum, -32768.0, 32767.0));
          std::memcpy(t, &v, 2);
          break;
        }
        case 24: {
          const int32_t v = static_cast<int32_t>(std::clamp(sum, -8388608.0, 8388607.0));
          t[0] = static_cast<BYTE>(v);
          t[1] = static_cast<BYTE>(v >> 8);
          t[2] = static_cast<BYTE>(v >> 16);
          break;
        }
        default:
          if (isFloat) {
            const float v = static_cast<float>(std::clamp(sum, -1.0, 1.0));
            std::memcpy(t, &v, 4);
          } else {
            const int32_t v = static_cast<int32_t>(std::clamp(sum, -2147483648.0, 2147483647.0));
            std::memcpy(t, &v, 4);
          }
      }
    }
  }
}

// The buffer's peak as a fraction of full scale.
double Peak(const BYTE* data, size_t count, int bits, bool isFloat) {
  double peak = 0;
  for (size_t i = 0; i < count; ++i) {
    double v = 0;
    switch (bits) {
      case 8:
        v = std::abs(data[i] - 128) / 127.0;
        break;
      case 16: {
        int16_t s;
        std::memcpy(&s, data + 2 * i, 2);
        v = std::abs(static_cast<int>(s)) / 32767.0;
        break;
      }
      case 24:
        // Read24 leaves the sample in the top 24 bits, so the divisor is the 32-bit full scale.
        v = std::abs(static_cast<double>(Read24(data + 3 * i))) / 2147483647.0;
        break;
      case 32:
        if (isFloat) {
          float s;
          std::memcpy(&s, data + 4 * i, 4);
          v = std::fabs(s);
        } else {
          int32_t s;
          std::memcpy(&s, data + 4 * i, 4);
          // The absolute value of INT32_MIN does not fit in an int32_t, so that sample is given
          // full scale directly.
          v = s == INT32_MIN ? 1.0 : std::abs(s) / 2147483647.0;
        }
        break;
      default:
        return 0;
    }
    peak = std::max(peak, v);
  }
  return peak;
}

}  // namespace

CAudioSwitcherFilter::CAudioSwitcherFilter(LPUNKNOWN lpunk, HRESULT* phr)
    : CStreamSwitcherFilter(L"Audio Switcher", lpunk, phr, CLSID_AudioSwitcher) {}

STDMETHODIMP CAudioSwitcherFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IAudioSwitcherFilter)) return GetInterface(static_cast<IAudioSwitcherFilter*>(this), ppv);
  return CStreamSwitcherFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAudioSwitcherFilter::AcceptsMediaType(const CMediaType* pmt) {
  if (!pmt || pmt->majortype != MEDIATYPE_Audio || pmt->formattype != FORMAT_WaveFormatEx || !pmt->pbFormat)
    return VFW_E_TYPE_NOT_ACCEPTED;
  // A block too short for its tag, without channels, or whose frames are
  // narrower than their samples would be read past its end, divided by zero
  // or over-read by the transform: such a type is malformed.
  const WAVEFORMATEX* wave = WaveOf(*pmt);
  if (!wave || wave->nChannels == 0 || wave->nBlockAlign < wave->nChannels * (wave->wBitsPerSample / 8))
    return VFW_E_INVALIDMEDIATYPE;
  // A plain format block has no speaker mask, so more than two channels are accepted only in the
  // extensible form. The sample rate is a divisor in TransformSample and must not be zero.
  if ((wave->nChannels > 2 && wave->wFormatTag != WAVE_FORMAT_EXTENSIBLE) || wave->nSamplesPerSec == 0)
    return VFW_E_INVALIDMEDIATYPE;
  const WORD bits = wave->wBitsPerSample;
  // These are the widths that the mixing, peak and gain switches have cases for.
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return VFW_E_TYPE_NOT_ACCEPTED;
  // The SubFormat of an extensible type is not examined here. TransformSample hands whatever is
  // neither PCM nor float to the base class without mixing or gain.
  switch (wave->wFormatTag) {
    case WAVE_FORMAT_PCM:
    case WAVE_FORMAT_IEEE_FLOAT:
    case WAVE_FORMAT_DOLBY_AC3_SPDIF:
    case WAVE_FORMAT_EXTENSIBLE:
      return S_OK;
    default:
      return VFW_E_TYPE_NOT_ACCEPTED;
  }
}

// Returns the type unchanged when there is no custom mapping to apply, and otherwise an extensible
// type with one channel per route. As a side effect it refills m_routes for this channel count,
// which TransformSample reads.
CMediaType CAudioSwitcherFilter::MakeOutputMediaType(const CMediaType& type, long* bufferSize) {
  const WAVEFORMATEX* in = WaveOf(type);
  if (!GetActiveInput() || !GetOutputPin() || !in || in->wFormatTag == WAVE_FORMAT_DOLBY_AC3_SPDIF) return type;
  const int n = in->nChannels;
  CAutoLock lock(&m_settingsLock);
  if (!m_customMapping || n > 18) return type;
  std::vector<ChannelRoute>& routes = m_routes[n - 1];
  routes.clear();
  // For two input channels this is 0b11. A speaker fed only by channels outside that set gets no
  // route, and so no channel in the output.
  const DWORD inputBits = n >= 32 ? ~0u : ((1u << n) - 1);
  // Speakers are visited from the lowest bit up because an extensible format orders its
  // interleaved channels by rising mask bit. The position of a route in the list is therefore its
  // channel index in the output frame.
  for (int i = 0; i < 18; ++i)
    if (m_map[n - 1][i] & inputBits) routes.push_back({1u << i, m_map[n - 1][i]});
  if (routes.empty()) return type;

  WAVEFORMATEXTENSIBLE out{};
  out.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  out.Format.cbSize = 22;
  out.Format.nChannels = static_cast<WORD>(routes.size());
  out.Format.nSamplesPerSec = in->nSamplesPerSec;
  out.Format.wBitsPerSample = in->wBitsPerSample;
  out.Samples.wValidBitsPerSample = in->wBitsPerSample;
  // Each route has its own speaker bit, so the mask has as many bits set as there are channels.
  // Routes to speakers 0, 1 and 2 give 0x7.
  for (const ChannelRoute& route : routes) out.dwChannelMask |= route.speaker;
  if (in->wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
    out.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  else if (const auto* ext = ExtensibleOf(in))
    out.SubFormat = ext->SubFormat;
  else
    out.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  // Six routes of 16-bit samples give 16 * 6 / 8 = 12 bytes per frame.
  out.Format.nBlockAlign = static_cast<WORD>(in->wBitsPerSample * routes.size() / 8);
  out.Format.nAvgBytesPerSec = out.Format.nBlockAlign * in->nSamplesPerSec;

  CMediaType result(type);
  result.SetFormat(reinterpret_cast<BYTE*>(&out), sizeof(out));
  const long bytes = in->wBitsPerSample / 8;
  // Scales the buffer to the new channel count in whole frames. With 16-bit stereo at 44100 Hz
  // going to six channels, 17640 bytes are 4410 frames, which need 4410 * 6 * 2 = 52920 bytes.
  if (bufferSize && bytes > 0)
    *bufferSize = *bufferSize / (bytes * n) * static_cast<long>(in->nSamplesPerSec) /
                  static_cast<long>(in->nSamplesPerSec) * static_cast<long>(routes.size()) * bytes;
  return result;
}

void CAudioSwitcherFilter::OnOutputMediaTypeChanged(const CMediaType&, const CMediaType&) {
  // What was learned about the loudness of the old stream is dropped, and normalisation starts
  // again from its ceiling.
  CAutoLock lock(&m_settingsLock);
  m_factor = m_maxFactor;
}

// The caller must hold m_settingsLock, since m_factor is changed here. ReplayGain takes precedence
// over normalisation and leaves m_factor alone. Otherwise the factor drops at once when a buffer
// would exceed 0.98 of full scale, and climbs back slowly only if m_recover is set.
double CAudioSwitcherFilter::BufferGain(const BYTE* data, size_t count, int bits, bool isFloat,
                                        REFERENCE_TIME duration) {
  const double seconds = static_cast<double>(duration) / kUnits;
  if (m_replayGain) return m_replayGainFactor;
  if (!m_normalize) return 1.0;
  const double p = Peak(data, count, bits, isFloat);
  if (p < 0.98) {
    // The largest gain that keeps this peak at or below 0.98: a peak of 0.5 allows 1.96. Below 0.1
    // the limit is fixed at 10, which also keeps a silent buffer from dividing by zero.
    const double limit = p < 0.1 ? 10.0 : 0.98 / p;
    double gain = m_factor;
    if (gain > limit) {
      // The lower gain is stored as well as returned, so later buffers stay at it. A factor of 4.0
      // meeting a peak of 0.5 becomes 1.96.
      m_factor = gain = limit;
    } else if (m_recover && gain * p < 0.75) {
      // Recovery is 0.05 per second of audio, whatever the buffer size: half a second adds 0.025.
      // The 0.75 threshold leaves room below 0.98, so the gain does not keep rising into the
      // limit.
      m_factor += 0.05 * seconds;
      gain = m_factor;
    }
    // Applies to both a recovered factor and one left over from before the ceiling was lowered.
    if (gain > m_maxFactor) m_factor = gain = m_maxFactor;
    return gain;
  }
  // A buffer already near full scale plays at gain 1.0, and the factor is lowered for those that
  // follow: 4.0 falls straight to 1.5, then sinks by 0.05 per second towards 1.0.
  if (m_factor > 1.5)
    m_factor = std::min(m_maxFactor, 1.5);
  else if (m_factor > 1.0)
    m_factor = std::max(1.0, m_factor - 0.05 * seconds);
  return 1.0;
}

HRESULT CAudioSwitcherFilter::TransformSample(IMediaSample* in, IMediaSample* out) {
  CStreamSwitcherInputPin* active = GetActiveInput();
  CStreamSwitcherOutputPin* output = GetOutputPin();
  if (!active || !output) return CStreamSwitcherFilter::TransformSample(in, out);
  const WAVEFORMATEX* inWave = WaveOf(active->CurrentType());
  const WAVEFORMATEX* outWave = WaveOf(output->CurrentMediaType());
  if (!inWave || !outWave || inWave->nSamplesPerSec == 0) return S_FALSE;
  const int bytes = inWave->wBitsPerSample / 8;
  const int inChannels = inWave->nChannels;
  const long length = in->GetActualDataLength();
  if (bytes == 0 || length < 0) return S_FALSE;
  // A partial frame at the end is dropped. 4096 bytes of 16-bit stereo are 1024 frames, which at
  // 48000 Hz last 213333 units, about 21 ms.
  const int frames = static_cast<int>(length / (bytes * inChannels));
  const REFERENCE_TIME duration = static_cast<REFERENCE_TIME>(frames) * kUnits / inWave->nSamplesPerSec;

  CAutoLock lock(&m_settingsLock);
  REFERENCE_TIME start = 0, stop = 0;
  // A sample without a time continues from where the previous one ended. Those stored values
  // already contain the shift, so it is not added a second time.
  if (SUCCEEDED(in->GetTime(&start, &stop))) {
    start += m_timeShift;
    stop += m_timeShift;
    m_nextStart = start;
    m_nextStop = stop;
  } else {
    start = m_nextStart;
    stop = m_nextStop;
  }
  out->SetTime(&start, &stop);
  // Moved on after the stamp is written, so that m_nextStart is the expected start of the next
  // sample. DeliverNewSegment also measures jumps from it.
  m_nextStart += duration;
  m_nextStop += duration;

  if (m_factor < 1.0 && in->IsDiscontinuity() == S_OK) m_factor = std::max(m_maxFactor * 0.5, 1.0);

  const bool isFloat = IsFloat(inWave);
  // Data such as AC3 over S/PDIF is not a row of sample values, so mixing or scaling would destroy
  // it. It goes to the base class with the time stamp already set.
  if (!isFloat && !IsPcm(inWave)) return CStreamSwitcherFilter::TransformSample(in, out);
  if (frames == 0) {
    out->SetActualDataLength(0);
    return S_OK;
  }
  // The product is taken in 64 bits because 48000 frames at 48000 Hz already exceed an int. With
  // equal rates the frame count stays the same.
  const int outFrames =
      static_cast<int>(static_cast<int64_t>(frames) * outWave->nSamplesPerSec / inWave->nSamplesPerSec);
  const int outChannels = outWave->nChannels;
  BYTE *source = nullptr, *target = nullptr;
  if (FAILED(in->GetPointer(&source)) || FAILED(out->GetPointer(&target)) || !source || !target) return S_FALSE;
  // The output sample must hold what is written into it.
  if (static_cast<int64_t>(outFrames) * outChannels * bytes > out->GetSize()) return S_FALSE;

  if (m_customMapping && inChannels <= 18) {
    // The routes come from the last MakeOutputMediaType call for this channel count. They are used
    // only if their number matches the current output channels, because MixRoutes takes its output
    // frame size from the number of routes.
    const std::vector<ChannelRoute>& routes = m_routes[inChannels - 1];
    if (!routes.empty() && static_cast<int>(routes.size()) == outChannels)
      MixRoutes(source, target, frames, inChannels, routes, inWave->wBitsPerSample, isFloat);
    else
      std::memset(target, 0, static_cast<size_t>(out->GetSize()));
  } else {
    const HRESULT hr = CStreamSwitcherFilter::TransformSample(in, out);
    if (hr != S_OK) return hr;
  }

  // The gain works on the output buffer, after mixing, so the peak that limits it is that of the
  // mixed channels.
  if (m_normalize || m_replayGain || m_boost > 1.0) {
    const size_t count = static_cast<size_t>(outChannels) * outFrames;
    double gain = BufferGain(target, count, inWave->wBitsPerSample, isFloat, duration);
    // The boost is applied after the peak limit, so it can push samples beyond the 0.98 that
    // normalisation aims for. A boost of 1.0 or less changes nothing.
    if (m_boost > 1.0) gain *= m_boost;
    if (gain != 1.0) {
      switch (inWave->wBitsPerSample) {
        case 8:
          ApplyGainU8(gain, count, target);
          break;
        case 16:
          ApplyGainS16(gain, count, reinterpret_cast<int16_t*>(target));
          break;
        case 24:
          ApplyGainS24(gain, count, target);
          break;
        case 32:
          if (isFloat)
            ApplyGainFloat(gain, count, reinterpret_cast<float*>(target));
          else
            ApplyGainS32(gain, count, reinterpret_cast<int32_t*>(target));
          break;
      }
    }
  }
  out->SetActualDataLength(outFrames * outChannels * bytes);
  return S_OK;
}

HRESULT CAudioSwitcherFilter::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  {
    // The inner block frees the lock before the base class is called to pass the segment on.
    CAutoLock lock(&m_settingsLock);
    if (m_recover && m_factor < m_maxFactor) {
      // The distance from where playback was expected to continue. If the old segment began at 100
      // s and 5 s of it have played, a new start at 200 s is a jump of 95 s and counts as new
      // material.
      const REFERENCE_TIME jump = start - (m_segmentStart + m_nextStart);
      if (start == 0 || jump >= kSegmentJump || jump <= -kSegmentJump)
        m_factor = std::max(m_factor, std::max(m_maxFactor * 0.5, 1.0));
    }
    m_segmentStart = start;
  }
  return CStreamSwitcherFilter::DeliverNewSegment(start, stop, rate);
}

STDMETHODIMP CAudioSwitcherFilter::Enable(LONG lIndex, DWORD dwFlags) {
  const HRESULT hr = CStreamSwitcherFilter::Enable(lIndex, dwFlags);
  // Only S_OK restarts the factor; any other result leaves the gain state as it was.
  if (hr == S_OK) {
    CAutoLock lock(&m_settingsLock);
    m_factor = m_maxFactor;
  }
  return hr;
}

double CAudioSwitcherFilter::NormalizationFactor() {
  CAutoLock lock(&m_settingsLock);
  return m_factor;
}

// A connected input whose format is not extensible succeeds with a mask of 0, so callers must
// treat 0 as no mask given.
STDMETHODIMP CAudioSwitcherFilter::GetInputChannelMask(DWORD* pdwChannelMask) {
  CheckPointer(pdwChannelMask, E_POINTER);
  *pdwChannelMask = 0;
  CStreamSwitcherInputPin* active = GetActiveInput();
  if (!active || !active->IsConnected()) return E_UNEXPECTED;
  if (const auto* ext = ExtensibleOf(WaveOf(active->CurrentType()))) *pdwChannelMask = ext->dwChannelMask;
  return S_OK;
}

// Either pointer may be null to skip that value. A map that is given must have room for the whole
// 18 by 18 matrix.
STDMETHODIMP CAudioSwitcherFilter::GetChannelMapping(bool* pfCustomChannelMapping, DWORD pSpeakerToChannelMap[18][18]) {
  CAutoLock lock(&m_settingsLock);
  if (pfCustomChannelMapping) *pfCustomChannelMapping = m_customMapping;
  if (pSpeakerToChannelMap) std::memcpy(pSpeakerToChannelMap, m_map, sizeof(m_map));
  return S_OK;
}

// A null map keeps the stored matrix and changes only the on/off switch.
STDMETHODIMP CAudioSwitcherFilter::SetChannelMapping(bool fCustomChannelMapping,
                                                     const DWORD pSpeakerToChannelMap[18][18]) {
  {
    CAutoLock lock(&m_settingsLock);
    const bool same = m_customMapping == fCustomChannelMapping &&
                      (!pSpeakerToChannelMap || std::memcmp(m_map, pSpeakerToChannelMap, sizeof(m_map)) == 0);
    // An unchanged mapping does not disturb a running or paused graph. When stopped, the
    // switch-over below is done even if nothing differs.
    if (same && !IsStopped()) return S_OK;
  }
  // The output type follows the mapping: the active input is taken away and
  // given back so that the next sample makes the type anew.
  CStreamSwitcherInputPin* previous = GetActiveInput();
  PauseAround([&] {
    ActivateInput(nullptr);
    {
      // The lock covers only the writes and not the ActivateInput calls around them. The matrix
      // changes while no input is active.
      CAutoLock lock(&m_settingsLock);
      m_customMapping = fCustomChannelMapping;
      if (pSpeakerToChannelMap) std::memcpy(m_map, pSpeakerToChannelMap, sizeof(m_map));
    }
    ActivateInput(previous);
    return true;
  });
  return S_OK;
}

STDMETHODIMP_(int) CAudioSwitcherFilter::GetInputChannelCount() {
  CStreamSwitcherInputPin* active = GetActiveInput();
  const WAVEFORMATEX* wave = active ? WaveOf(active->CurrentType()) : nullptr;
  return wave ? wave->nChannels : 0;
}

STDMETHODIMP_(REFERENCE_TIME) CAudioSwitcherFilter::GetTimeShift() {
  CAutoLock lock(&m_settingsLock);
  return m_timeShift;
}

STDMETHODIMP CAudioSwitcherFilter::SetTimeShift(REFERENCE_TIME rtShift) {
  CAutoLock lock(&m_settingsLock);
  // Takes effect with the next sample that carries its own time.
  m_timeShift = rtShift;
  return S_OK;
}

STDMETHODIMP CAudioSwitcherFilter::GetGainSettingsDb(bool* pfNormalize, bool* pfNormalizeRecover, float* pBoost_dB) {
  CAutoLock lock(&m_settingsLock);
  if (pfNormalize) *pfNormalize = m_normalize;
  if (pfNormalizeRecover) *pfNormalizeRecover = m_recover;
  // A boost factor of 2.0 reads as about 6.02 dB; 1.0 reads as 0 dB.
  if (pBoost_dB) *pBoost_dB = static_cast<float>(20.0 * std::log10(m_boost));
  return S_OK;
}

STDMETHODIMP CAudioSwitcherFilter::SetGainSettingsDb(bool fNormalize, bool fNormalizeRecover, float boost_dB) {
  CAutoLock lock(&m_settingsLock);
  // Compared before m_normalize is overwritten: only switching normalisation on or off restarts
  // the factor, while changing the boost or recovery keeps it.
  if (fNormalize != m_normalize) m_factor = m_maxFactor;
  m_normalize = fNormalize;
  m_recover = fNormalizeRecover;
  m_boost = std::pow(10.0, boost_dB / 20.0);
  return S_OK;
}

STDMETHODIMP CAudioSwitcherFilter::GetGainSettingsPercent(bool* pfNormalize, UINT* pMaxNormPercent,
                                                          bool* pfNormalizeRecover, UINT* pBoostPercent) {
  CAutoLock lock(&m_settingsLock);
  if (pfNormalize) *pfNormalize = m_normalize;
  if (pMaxNormPercent) *pMaxNormPercent = static_cast<UINT>(static_cast<int>(m_maxFactor * 100 + 0.5));
  if (pfNormalizeRecover) *pfNormalizeRecover = m_recover;
  // The boost is given as the part above unity, rounded to the nearest percent: 1.5 gives 150 -
  // 100 = 50. The normalisation ceiling above is given whole, so 4.0 reads as 400.
  if (pBoostPercent) *pBoostPercent = static_cast<UINT>(static_cast<int>(m_boost * 100 + 0.5) - 100);
  return S_OK;
}

STDMETHODIMP CAudioSwitcherFilter::SetGainSettingsPercent(bool fNormalize, UINT maxNormPercent, bool fNormalizeRecover,
                                                          UINT boostPercent) {
  CAutoLock lock(&m_settingsLock);
  m_normalize = fNormalize;
  m_recover = fNormalizeRecover;
  // 400 becomes a ceiling of 4.0, and a boost of 50 becomes a factor of 1.5. m_factor is not reset
  // here; BufferGain brings it under a lowered ceiling at the next buffer whose peak is below
  // 0.98.
  m_maxFactor = maxNormPercent / 100.0;
  m_boost = boostPercent / 100.0 + 1.0;
  return S_OK;
}

STDMETHODIMP CAudioSwitcherFilter::GetReplayGain(bool* pfEnabled, float* pGain_dB) {
  CAutoLock lock(&m_settingsLock);
  if (pfEnabled) *pfEnabled = m_replayGain;
  if (pGain_dB) *pGain_dB = static_cast<float>(20.0 * std::log10(m_replayGainFactor));
  return S_OK;
}

STDMETHODIMP CAudioSwitcherFilter::SetReplayGain(bool fEnabled, float gain_dB) {
  CAutoLock lock(&m_settingsLock);
  m_replayGain = fEnabled;
  if (fEnabled) {
    // A gain of -6 dB becomes a factor of about 0.5, so ReplayGain can also make audio quieter.
    m_replayGainFactor = std::pow(10.0, gain_dB / 20.0);
  } else {
    m_replayGainFactor = 1.0;
    // The factor stood still while ReplayGain was in charge, so normalisation begins afresh from
    // the ceiling.
    m_factor = m_maxFactor;
  }
  return S_OK;
}
