/*
 * Accepts stereo PCM or float, converts each block to interleaved float, runs it through the
 * matrix engine and then the music stage, and delivers 5.1 float with the input's timing and
 * flags. One parser judges the input type for connection, buffer sizing, stream start and each
 * block, so these steps agree on rate and layout. StartStreaming must prepare the engine, HDCD
 * detector and music stage before the base class starts; Transform then gathers the statistics
 * that StopStreaming logs. Host calls set flags that make StartStreaming keep the host's values
 * instead of reloading them from settings.
 */
#include "matrix/filters/transform/QuorMatrixFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "matrix/filters/common/MatrixClasses.h"
#include "matrix/filters/common/MatrixMediaType.h"
#include "matrix/filters/common/MatrixSettings.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"

using namespace quormatrix;

namespace {

// The divisor is the negative full scale, so -32768 becomes exactly -1.0 and 32767 lands just
// below 1.0.
constexpr float kScale16 = 1.0f / 32768.0f;    // 2^-15
constexpr float kScale24 = 1.0f / 8388608.0f;  // 2^-23
constexpr DWORD kOutputBuffers = 4;

}  // namespace

CUnknown* WINAPI QuorMatrixFilter::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  // The nothrow form turns a failed allocation into a null return plus E_OUTOFMEMORY, so that
  // failure does not cross the COM boundary as an exception. On success *phr is left untouched.
  auto* filter = new (std::nothrow) QuorMatrixFilter(outer);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

QuorMatrixFilter::QuorMatrixFilter(LPUNKNOWN outer)
    : CTransformFilter(kQuorMatrixTransformObjectName, outer, CLSID_QuorMatrixTransform) {}

STDMETHODIMP QuorMatrixFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  // The cast picks the right base subobject, since the class inherits from two bases; GetInterface
  // also adds the caller's reference.
  if (riid == __uuidof(IQuorMatrixControl)) return GetInterface(static_cast<IQuorMatrixControl*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

// ------------------------------------------------------------------ formats

bool QuorMatrixFilter::ParseInputFormat(const AM_MEDIA_TYPE* type, InputFormat* format) {
  // The length is checked before anything is read from pbFormat, because the block may be shorter
  // than the structure.
  if (!type || type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx || !type->pbFormat ||
      type->cbFormat < sizeof(WAVEFORMATEX)) {
    return false;
  }
  WAVEFORMATEX wfx;
  // Copying instead of casting means the format block needs no particular alignment.
  std::memcpy(&wfx, type->pbFormat, sizeof(wfx));
  if (wfx.nChannels != 2 || wfx.nSamplesPerSec < MatrixEngine::kMinRate ||
      wfx.nSamplesPerSec > MatrixEngine::kMaxRate) {
    return false;
  }
  InputFormat parsed;
  parsed.channels = wfx.nChannels;
  parsed.bitsPerSample = wfx.wBitsPerSample;
  parsed.validBits = wfx.wBitsPerSample;
  parsed.blockAlign = wfx.nBlockAlign;
  parsed.sampleRate = wfx.nSamplesPerSec;
  parsed.formatTag = wfx.wFormatTag;
  if (wfx.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    // The extensible structure adds 22 bytes to the 18 of WAVEFORMATEX, so both the declared extra
    // size and the real block length must cover it before the 40-byte copy.
    if (wfx.cbSize < 22 || type->cbFormat < sizeof(WAVEFORMATEXTENSIBLE)) return false;
    WAVEFORMATEXTENSIBLE ext;
    std::memcpy(&ext, type->pbFormat, sizeof(ext));
    if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) {
      // The sub-format is folded into the plain tag, so later code compares just two tag values.
      parsed.formatTag = WAVE_FORMAT_PCM;
    } else if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
      parsed.formatTag = WAVE_FORMAT_IEEE_FLOAT;
    } else {
      return false;
    }
    parsed.validBits = ext.Samples.wValidBitsPerSample;
    // Padded containers are refused: 20 valid bits in a 24-bit word would fail here.
    if (parsed.validBits != parsed.bitsPerSample) return false;
  }
  const bool integer =
      parsed.formatTag == WAVE_FORMAT_PCM && (parsed.bitsPerSample == 16 || parsed.bitsPerSample == 24);
  const bool floating = parsed.formatTag == WAVE_FORMAT_IEEE_FLOAT && parsed.bitsPerSample == 32;
  if (!integer && !floating) return false;
  // For two channels this gives 4 bytes at 16 bits, 6 at 24 and 8 at 32. The byte rate must then
  // match too, such as 44100 * 4 = 176400.
  if (parsed.blockAlign != 2 * parsed.bitsPerSample / 8) return false;
  if (wfx.nAvgBytesPerSec != parsed.sampleRate * parsed.blockAlign) return false;
  // Written only once every check has passed, so a rejected type leaves the caller's structure
  // untouched. A null pointer asks for validation alone.
  if (format) *format = parsed;
  return true;
}

HRESULT QuorMatrixFilter::BuildOutputType(DWORD rate, CMediaType* type) { return BuildMatrixOutputType(type, rate); }

HRESULT QuorMatrixFilter::CheckInputType(const CMediaType* mtIn) {
  CheckPointer(mtIn, E_POINTER);
  return ParseInputFormat(mtIn, nullptr) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Offers a single type, at position 0. Its rate comes from the connected input, so the input pin
// has to be connected before the output can propose anything.
HRESULT QuorMatrixFilter::GetMediaType(int position, CMediaType* mediaType) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  CheckPointer(mediaType, E_POINTER);
  if (!m_pInput || !m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
  InputFormat format;
  if (!ParseInputFormat(&m_pInput->CurrentMediaType(), &format)) return VFW_E_TYPE_NOT_ACCEPTED;
  return BuildOutputType(format.sampleRate, mediaType);
}

HRESULT QuorMatrixFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  CheckPointer(mtIn, E_POINTER);
  CheckPointer(mtOut, E_POINTER);
  InputFormat format;
  if (!ParseInputFormat(mtIn, &format)) return VFW_E_TYPE_NOT_ACCEPTED;
  DWORD rate = 0;
  // Input and output rates must be equal, so a 48000 Hz input cannot be paired with a 44100 Hz
  // output.
  if (!IsMatrixOutputType(mtOut, &rate) || rate != format.sampleRate) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT QuorMatrixFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  CheckPointer(allocator, E_POINTER);
  CheckPointer(request, E_POINTER);
  if (!m_pInput || !m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
  InputFormat format;
  if (!ParseInputFormat(&m_pInput->CurrentMediaType(), &format)) return VFW_E_TYPE_NOT_ACCEPTED;
  request->cBuffers = kOutputBuffers;
  // Room for one second of output, but at least 65536 frames: 192000 Hz gets 192000 frames, while
  // 44100 Hz gets 65536, about 1.49 seconds. Transform refuses a block whose output does not fit.
  request->cbBuffer = static_cast<LONG>(std::max<DWORD>(format.sampleRate, 65536) * kMatrixFrameBytes);
  request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const LONG wanted = request->cbBuffer;
  HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return E_FAIL;
  // An allocator may report success yet grant less than was asked, so the granted count and size
  // are compared as well.
  if (actual.cBuffers < static_cast<LONG>(kOutputBuffers) || actual.cbBuffer < wanted) return E_FAIL;
  return S_OK;
}

// ------------------------------------------------------------------ control

STDMETHODIMP QuorMatrixFilter::SetMode(UINT mode) {
  // The range is tested before the cast to 8 bits, where 256 would otherwise turn into mode 0.
  if (mode >= kMatrixModeCount) return E_INVALIDARG;
  // The mode is stored before the flag, so a StartStreaming that sees the flag set also finds a
  // host mode here.
  m_requestedMode.store(static_cast<std::uint8_t>(mode));
  m_hostSetMode.store(true);
  // A running stream crossfades to the new mode from its next frame.
  m_engine.SetRequestedMode(static_cast<std::uint8_t>(mode));
  return S_OK;
}

STDMETHODIMP QuorMatrixFilter::SetEngineFlag(BOOL enable) {
  m_engine.SetWidthReduction(enable != FALSE);
  return S_OK;
}

STDMETHODIMP QuorMatrixFilter::SetBassManagement(BOOL enable, UINT crossoverHz, float trimDb, BOOL redirectFronts,
                                                 BOOL redirectSurrounds) {
  // The crossovers the settings store accepts are the only ones set here too.
  if (qmv::contract::Interpret(qmv::contract::matrix::kSubwooferCrossoverHz, crossoverHz) !=
      static_cast<std::int32_t>(crossoverHz)) {
    return E_INVALIDARG;
  }
  // Holding the filter lock keeps the filter from leaving the stopped state between the check and
  // the engine update.
  CAutoLock lock(&m_csFilter);
  if (m_State != State_Stopped) return VFW_E_WRONG_STATE;
  // Starting from the engine's current configuration preserves fields this call has no argument
  // for, such as lfeMixGain.
  BassManagementConfig config = m_engine.BassManagement();
  config.enabled = enable != FALSE;
  config.crossover = static_cast<std::uint16_t>(crossoverHz);
  config.trimDb = trimDb;
  config.redirectFronts = redirectFronts != FALSE;
  config.redirectSurrounds = redirectSurrounds != FALSE;
  config.redirectCentre = true;
  config.subwooferPresent = true;
  if (!m_engine.SetBassManagement(config)) return E_INVALIDARG;
  // Set only after the engine has accepted the configuration; a rejected call leaves the choice of
  // source for the next stream as it was.
  m_hostSetBass = true;
  return S_OK;
}

// ------------------------------------------------------------------ streaming

void QuorMatrixFilter::ResetStatistics() {
  m_frames = 0;
  m_firstMode = 0;
  m_lastMode = 0;
  // Clearing this makes the next block record its mode as the stream's first. The input rate is
  // not cleared here; StartStreaming sets it right after this call.
  m_firstBlockSeen = false;
  std::fill(std::begin(m_sumSquares), std::end(m_sumSquares), 0.0);
  std::fill(std::begin(m_peak), std::end(m_peak), 0.0);
  m_nonFinite = 0;
}

HRESULT QuorMatrixFilter::StartStreaming() {
  InputFormat format;
  if (!m_pInput || !ParseInputFormat(&m_pInput->CurrentMediaType(), &format)) return VFW_E_TYPE_NOT_ACCEPTED;

  if (!m_hostSetMode.load()) m_requestedMode.store(ReadRegistryMatrixMode());

  // Read even when the host controls the bass, because the HDCD and music settings still come from
  // here.
  const qmv::contract::matrix::StreamSettings settings = qmv::contract::matrix::ReadStreamSettings();
  BassManagementConfig bass;
  if (m_hostSetBass) {
    // The host's configuration is held only in the engine, so it is fetched and handed back
    // together with the new rate.
    bass = m_engine.BassManagement();
  } else {
    bass.enabled = settings.subwoofer;
    bass.crossover = static_cast<std::uint16_t>(settings.crossoverHz);
    bass.trimDb = static_cast<float>(settings.subwooferTrimDb);
    bass.redirectFronts = bass.redirectCentre = bass.redirectSurrounds = bass.subwooferPresent = true;
    bass.lfeMixGain = 0.5f;
  }
  if (!m_engine.SetSampleRate(format.sampleRate, bass)) return E_INVALIDARG;

  // Initialised for ineligible streams too, so the stop report does not show packets from an
  // earlier stream. The rate is fixed because only 44100 Hz input reaches the detector.
  m_hdcd.Initialise(44100);
  m_hdcdActive = false;
  m_hdcdEnabled = settings.hdcd;
  m_hdcdEligible =
      m_hdcdEnabled && format.sampleRate == 44100 && format.formatTag == WAVE_FORMAT_PCM && format.bitsPerSample == 16;

  const bool musicOn = settings.musicOutput;
  const int rearGain = settings.rearGainDb;
  const bool headroom = settings.headroom;
  m_music.Initialise(format.sampleRate, musicOn, rearGain, headroom);

  m_engine.SetPl1Steering(true);
  m_engine.SetRequestedMode(m_requestedMode.load());
  // WriteStartLine prints this format, so it must be stored before that call.
  m_format = format;

  HRESULT hr = CTransformFilter::StartStreaming();
  // Counters are cleared and the start line written only when the base class has really started
  // the stream.
  if (SUCCEEDED(hr)) {
    ResetStatistics();
    m_inputRate = format.sampleRate;
    m_reference.Reset(format.sampleRate);
    WriteStartLine();
  }
  return hr;
}

HRESULT QuorMatrixFilter::StopStreaming() {
  WriteStopReport();
  return CTransformFilter::StopStreaming();
}

bool QuorMatrixFilter::ConvertToStereoFloat(const BYTE* data, std::size_t frames, bool discontinuity) {
  const std::size_t samples = frames * 2;
  try {
    // The buffer grows but does not shrink, so blocks no larger than an earlier one need no
    // allocation. False is returned only when growth fails.
    if (m_stereo.size() < samples) m_stereo.resize(samples);
  } catch (const std::bad_alloc&) {
    return false;
  }
  float* out = m_stereo.data();
  if (m_format.formatTag == WAVE_FORMAT_IEEE_FLOAT) {
    // Float input is copied unscaled, so values beyond 1.0 reach the engine as they are.
    std::memcpy(out, data, samples * sizeof(float));
    return true;
  }
  if (m_format.bitsPerSample == 24) {
    for (std::size_t i = 0; i < samples; ++i) {
      // Bytes are little-endian: 00 00 80 forms 0x80000000, shifts down to -8388608 and scales to
      // -1.0.
      const BYTE* s = data + i * 3;
      // Sign-extend the 3-byte value through the top of a 32-bit word.
      const std::int32_t value =
          static_cast<std::int32_t>((static_cast<std::uint32_t>(s[0]) << 8) | (static_cast<std::uint32_t>(s[1]) << 16) |
                                    (static_cast<std::uint32_t>(s[2]) << 24)) >>
          8;
      out[i] = static_cast<float>(value) * kScale24;
    }
    return true;
  }
  if (!m_hdcdEligible) {
    for (std::size_t i = 0; i < samples; ++i) {
      std::int16_t value;
      std::memcpy(&value, data + i * 2, sizeof(value));
      out[i] = static_cast<float>(value) * kScale16;
    }
    return true;
  }

  // HDCD: the choice between decoded and plain samples is taken per frame, as
  // the detector may recognise its first packet anywhere inside a sample.
  if (discontinuity) {
    // A discontinuity restarts the packet search and its counters, but a stream already recognised
    // as HDCD stays decoded, so a seek does not switch it back to plain samples.
    const bool active = m_hdcdActive;
    m_hdcd.Initialise(44100);
    m_hdcdActive = active;
  }
  try {
    if (m_pcm16.size() < samples) m_pcm16.resize(samples);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Process overwrites the frame it is given, so the original samples are kept here for the plain
  // path.
  std::memcpy(m_pcm16.data(), data, samples * sizeof(std::int16_t));
  for (std::size_t f = 0; f < frames; ++f) {
    std::int32_t frame[2] = {m_pcm16[2 * f], m_pcm16[2 * f + 1]};
    // One frame per call lets the switch to decoded values fall on the very frame that completes
    // the first packet.
    m_hdcd.Process(frame, 1);
    if (!m_hdcdActive && m_hdcd.PacketsSeen()) m_hdcdActive = true;
    if (m_hdcdActive) {
      out[2 * f] = static_cast<float>(frame[0]) * kHdcdToFloat;
      out[2 * f + 1] = static_cast<float>(frame[1]) * kHdcdToFloat;
    } else {
      out[2 * f] = static_cast<float>(m_pcm16[2 * f]) * kScale16;
      out[2 * f + 1] = static_cast<float>(m_pcm16[2 * f + 1]) * kScale16;
    }
  }
  return true;
}

HRESULT QuorMatrixFilter::Transform(IMediaSample* in, IMediaSample* out) {
  CheckPointer(in, E_POINTER);
  CheckPointer(out, E_POINTER);
  InputFormat format;
  if (!ParseInputFormat(&m_pInput->CurrentMediaType(), &format)) return VFW_E_TYPE_NOT_ACCEPTED;
  BYTE* source = nullptr;
  BYTE* target = nullptr;
  HRESULT hr = in->GetPointer(&source);
  if (FAILED(hr)) return hr;
  hr = out->GetPointer(&target);
  if (FAILED(hr)) return hr;

  const long length = in->GetActualDataLength();
  // Only whole frames are accepted: with a 4-byte block align, 4096 bytes give 1024 frames and
  // 4098 bytes are rejected.
  if (length < 0 || format.blockAlign == 0 || length % format.blockAlign != 0) return VFW_E_INVALIDMEDIATYPE;
  const std::size_t frames = static_cast<std::size_t>(length) / format.blockAlign;
  const std::size_t outBytes = frames * kMatrixFrameBytes;
  // A negative size is clamped to zero first, since the unsigned cast would make it huge. Testing
  // before conversion also keeps a refused block from advancing the detector or engine.
  if (static_cast<std::size_t>(std::max<long>(out->GetSize(), 0)) < outBytes) return VFW_E_BUFFER_OVERFLOW;

  // ConvertToStereoFloat chooses its path from this member, so it must be updated first.
  m_format = format;
  if (!ConvertToStereoFloat(source, frames, in->IsDiscontinuity() == S_OK)) return E_OUTOFMEMORY;
  auto* output = reinterpret_cast<float*>(target);
  // An empty block skips the engine but still passes its timing and flags on below.
  if (frames > 0 && !m_engine.Process(m_stereo.data(), frames, output)) return E_FAIL;
  // The stage runs after every block even with music off: its limiter alone
  // keeps decoded HDCD peaks and the QS matrix's gain from clipping downstream.
  m_music.Apply(output, frames, m_engine.CurrentMode());

  // The mode is read after processing, so it is the one the engine reports at the end of the
  // block.
  if (!m_firstBlockSeen) {
    m_firstMode = m_engine.CurrentMode();
    m_firstBlockSeen = true;
  }
  m_lastMode = m_engine.CurrentMode();
  m_inputRate = format.sampleRate;
  m_frames += frames;

  m_reference.AddFloatFrames(output, kMatrixOutputChannels, frames);

  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < kMatrixOutputChannels; ++c) {
      const double value = output[f * kMatrixOutputChannels + c];
      // Non-finite values are only counted; adding a single NaN would spoil the channel's sum for
      // the rest of the stream.
      if (!std::isfinite(value)) {
        ++m_nonFinite;
        continue;
      }
      m_sumSquares[c] += value * value;
      m_peak[c] = std::max(m_peak[c], std::fabs(value));
    }
  }

  out->SetActualDataLength(static_cast<long>(outBytes));
  REFERENCE_TIME start = 0, stop = 0;
  // The input may carry both times, a start only, or none. The last case clears the times
  // explicitly, because a reused output sample could still hold old ones.
  hr = in->GetTime(&start, &stop);
  if (hr == S_OK) {
    out->SetTime(&start, &stop);
  } else if (hr == VFW_S_NO_STOP_TIME) {
    out->SetTime(&start, nullptr);
  } else {
    out->SetTime(nullptr, nullptr);
  }
  LONGLONG mediaStart = 0, mediaStop = 0;
  if (in->GetMediaTime(&mediaStart, &mediaStop) == S_OK) {
    out->SetMediaTime(&mediaStart, &mediaStop);
  } else {
    out->SetMediaTime(nullptr, nullptr);
  }
  // These queries answer no with S_FALSE, which is also a success code, so the result is compared
  // with S_OK.
  out->SetSyncPoint(in->IsSyncPoint() == S_OK);
  out->SetDiscontinuity(in->IsDiscontinuity() == S_OK);
  out->SetPreroll(in->IsPreroll() == S_OK);
  return S_OK;
}
