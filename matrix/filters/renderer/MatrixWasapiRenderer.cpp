/*
 * Plays 5.1 float PCM from a DirectShow graph through a WASAPI endpoint, exclusive if a format is
 * accepted and shared otherwise. Accepting a media type opens the endpoint; samples then pass
 * through WriteOrKeep to WriteFrames, which converts them into the endpoint buffer and starts the
 * client. Control calls raise m_cancelled to free a waiting writer, and m_keepRemainder tells a
 * pause, whose unplayed rest is kept, from a stop or flush. The end of the stream plays out on a
 * drain thread, which stop, flush and disconnect end by raising m_discardGeneration and joining
 * it.
 */
#include "matrix/filters/renderer/MatrixWasapiRenderer.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <cwchar>

#include "common/RegistryContract.h"
#include "matrix/filters/renderer/RendererLog.h"
#include "platform/audio/functiondiscoverykeys_devpkey.h"
#include "platform/com/objbase.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/registry/winreg.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"

namespace qmv::matrix {

namespace {

// Counted in units of 100 ns; at 48000 Hz this asks for 2400 frames.
constexpr REFERENCE_TIME kBufferDuration = 500000;  // 50 ms
constexpr DWORD kSideMask = 0x60F;
constexpr DWORD kBackMask = 0x3F;
// The order is the order of preference: OpenEndpoint tries every conversion with the side speaker
// mask before it turns to the back speaker mask.
constexpr DWORD kMasks[] = {kSideMask, kBackMask};

// Going through the unsigned 32-bit type first keeps a negative HRESULT from being sign-extended
// where long is wider, so that it prints as eight digits.
unsigned long Hex(HRESULT hr) { return static_cast<unsigned long>(static_cast<ULONG>(hr)); }

bool ReadBitPerfectPreference() {
  return qmv::contract::ReadNumber(qmv::contract::matrix::kPath, qmv::contract::matrix::kBitPerfectPcm) != 0;
}

// A missing setting reads as empty, which OpenEndpoint takes as a request for the default device.
std::wstring ReadEndpointIdSetting() {
  return qmv::contract::ReadText(qmv::contract::matrix::kPath, qmv::contract::matrix::kWasapiEndpointId)
      .value_or(L"");
}

// The name serves the log lines only, so any failure yields a placeholder and does not stop the
// opening. The text is copied before PropVariantClear frees it.
std::wstring GetEndpointFriendlyName(IMMDevice* device) {
  std::wstring name = L"(unavailable)";
  CComPtr<IPropertyStore> store;
  if (FAILED(device->OpenPropertyStore(STGM_READ, &store)) || !store) return name;
  PROPVARIANT value;
  PropVariantInit(&value);
  if (SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR && value.pwszVal) {
    name = value.pwszVal;
  }
  PropVariantClear(&value);
  return name;
}

HRESULT ActivateClient(IMMDevice* device, IAudioClient** client) {
  return device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, reinterpret_cast<void**>(client));
}

const wchar_t* ModeName(bool shared) { return shared ? L"SHARED" : L"EXCLUSIVE"; }

// The renderer's input pin: the end of the stream waits for the endpoint to
// play out before the graph hears of it.
class MatrixRendererInputPin : public CRendererInputPin {
 public:
  MatrixRendererInputPin(MatrixWasapiRenderer* renderer, HRESULT* phr)
      : CRendererInputPin(renderer, phr, L"In"), m_owner(renderer) {}

  // Replaces the base pin's handling, which would pass the end on to the filter straight away.
  // DrainThread calls the filter's EndOfStream once the queue has played.
  STDMETHODIMP EndOfStream() override { return m_owner->DeliverEndOfStream(this); }

 private:
  MatrixWasapiRenderer* m_owner;
};

}  // namespace

// The constructor can only report failure through hr, so a half-built object is deleted here. The
// caller's phr may be null and is written only on failure.
CUnknown* WINAPI MatrixWasapiRenderer::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  HRESULT hr = S_OK;
  auto* renderer = new (std::nothrow) MatrixWasapiRenderer(outer, &hr);
  if (!renderer) {
    if (phr) *phr = E_OUTOFMEMORY;
    return nullptr;
  }
  if (FAILED(hr)) {
    delete renderer;
    if (phr) *phr = hr;
    return nullptr;
  }
  return renderer;
}

MatrixWasapiRenderer::MatrixWasapiRenderer(LPUNKNOWN outer, HRESULT* phr)
    : CBaseRenderer(CLSID_QuorMatrixRenderer, nullptr, outer, phr) {}

// The order matters: raising the generation makes the drain give up, the join waits until it has,
// and only then may the clients it uses be released. Destroying a thread that is still joinable
// would also end the process.
MatrixWasapiRenderer::~MatrixWasapiRenderer() {
  WakeDrain(true);
  JoinDrain();
  CloseEndpoint();
}

CBasePin* MatrixWasapiRenderer::GetPin(int n) {
  // Not the filter lock: rendering holds that while it waits for room in the
  // endpoint buffer, and the graph walks the pins before it pauses us.
  std::lock_guard<std::mutex> lock(m_pinLock);
  if (n != 0) return nullptr;
  // The pin is created on first request. The pin lock keeps two callers from each creating one.
  if (!m_pInputPin) {
    HRESULT hr = S_OK;
    m_pInputPin = new MatrixRendererInputPin(this, &hr);
  }
  return m_pInputPin;
}

// ------------------------------------------------------------ media type

HRESULT MatrixWasapiRenderer::CheckMediaType(const CMediaType* pmt) {
  if (!pmt || !IsEqualGUID(*pmt->Type(), MEDIATYPE_Audio) || !IsEqualGUID(*pmt->FormatType(), FORMAT_WaveFormatEx) ||
      pmt->FormatLength() < sizeof(WAVEFORMATEXTENSIBLE) || !pmt->Format()) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The length check above guarantees that the copy stays inside the format block. A local copy
  // also avoids relying on the alignment of that block.
  WAVEFORMATEXTENSIBLE format;
  std::memcpy(&format, pmt->Format(), sizeof(format));
  return IsMatrixInputFormat(format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MatrixWasapiRenderer::SetMediaType(const CMediaType* pmt) {
  HRESULT hr = CheckMediaType(pmt);
  if (FAILED(hr)) return hr;
  // A type attached to a sample while streaming is a format change, which
  // the open endpoint cannot follow.
  if (m_State != State_Stopped && m_opened) return FailPlayback(VFW_E_INVALIDMEDIATYPE);
  // OpenEndpoint derives each device format from m_inputFormat, so the copy has to come first. The
  // result of the opening is returned, so a type is refused if no endpoint can be opened for it.
  std::memcpy(&m_inputFormat, pmt->Format(), sizeof(m_inputFormat));
  return OpenEndpoint(false);
}

// ------------------------------------------------------------ endpoint

HRESULT MatrixWasapiRenderer::OpenEndpoint(bool reopening) {
  // A reopening must return to the device that was playing, and without its identifier there is
  // nothing to look up.
  if (reopening && m_endpointId.empty()) return E_FAIL;
  CloseEndpoint();
  // In this code the preference goes only into the OPEN log line; it does not steer the choice of
  // format.
  m_bitPerfect = ReadBitPerfectPreference();
  // A reopening keeps the recovery count, since TryRecover relies on it to limit its attempts, and
  // keeps the identifier it is about to look up.
  if (!reopening) {
    m_framesSubmitted = 0;
    m_recoveryCount = 0;
    m_endpointId.clear();
  }

  CComPtr<IMMDeviceEnumerator> enumerator;
  HRESULT hr = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&enumerator));
  if (FAILED(hr)) return hr;

  CComPtr<IMMDevice> device;
  if (reopening) {
    hr = enumerator->GetDevice(m_endpointId.c_str(), &device);
  } else {
    std::wstring configured = ReadEndpointIdSetting();
    // A configured device that cannot be found fails the opening; it is not replaced by the
    // default device.
    hr = configured.empty() ? enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, &device)
                            : enumerator->GetDevice(configured.c_str(), &device);
  }
  if (FAILED(hr) || !device) {
    // Success without a device would look like an open endpoint to the caller, so it becomes a
    // failure.
    if (SUCCEEDED(hr)) hr = E_FAIL;
    LogFormatted(L"DEVICE OPEN FAILED hr=0x%08lX (selected endpoint unavailable)", Hex(hr));
    return hr;
  }
  m_device = device;
  m_endpointName = GetEndpointFriendlyName(device);
  // Remembering the identifier lets a recovery find the same device even if the default has
  // changed meanwhile. The string belongs to the caller and is freed after the copy.
  if (!reopening) {
    LPWSTR id = nullptr;
    if (SUCCEEDED(device->GetId(&id)) && id) {
      m_endpointId = id;
      CoTaskMemFree(id);
    }
  }

  HRESULT exclusive = AUDCLNT_E_UNSUPPORTED_FORMAT;
  bool selected = false;
  bool inUse = false;
  for (DWORD mask : kMasks) {
    // The search ends at the first accepted format, or as soon as the device is found to be in
    // use, because no other format would help then. The variable exclusive keeps the result of the
    // last attempt for the decisions and log lines below.
    for (int c = 0; c < kRendererConversionCount && !selected && !inUse; ++c) {
      exclusive = TryEndpointFormat(false, static_cast<RendererConversion>(c), mask);
      if (SUCCEEDED(exclusive)) {
        selected = true;
        exclusive = S_OK;
      } else if (exclusive == AUDCLNT_E_DEVICE_IN_USE) {
        inUse = true;
      }
    }
    if (selected || inUse) break;
  }

  if (!selected) {
    if (exclusive == AUDCLNT_E_UNSUPPORTED_FORMAT) ProbeFormatsAt48k();
    // Shared mode takes the samples as they come, as float and with the input's own speaker mask,
    // and leaves conversion to the audio engine.
    HRESULT shared = TryEndpointFormat(true, RendererConversion::Float32, m_inputFormat.dwChannelMask);
    if (FAILED(shared)) {
      LogFormatted(L"OPEN FAILED endpoint='%ls' exclusive=0x%08lX shared=0x%08lX%ls", m_endpointName.c_str(),
                   Hex(exclusive), Hex(shared),
                   shared == AUDCLNT_E_DEVICE_IN_USE ? L" (device in use; retry after owner releases it)" : L"");
      CloseEndpoint();
      return shared;
    }
  }

  m_opened = true;
  const bool converted = m_conversion != RendererConversion::Float32;
  LogFormatted(
      L"OPEN endpoint='%ls' mode=%ls format=%lu Hz %ls 5.1 mask=0x%08lX bit-perfect preference=%ls, renderer PCM "
      L"conversion=%ls, bit-perfect guarantee=%ls exclusive attempt=0x%08lX buffer=%lu frames",
      m_endpointName.c_str(), m_shared ? L"SHARED fallback" : L"EXCLUSIVE",
      static_cast<unsigned long>(m_deviceFormat.Format.nSamplesPerSec),
      RendererConversionName(static_cast<int>(m_conversion)), static_cast<unsigned long>(m_deviceFormat.dwChannelMask),
      m_bitPerfect ? L"ON" : L"OFF", converted ? L"float-to-integer quantization" : L"none",
      m_shared ? L"NO (Windows audio engine may mix/convert)" : L"not guaranteed beyond PCM delivered to WASAPI",
      Hex(exclusive), static_cast<unsigned long>(m_bufferFrames));
  return S_OK;
}

// Drops all that belongs to one client but keeps m_device, so that the next format can be tried on
// the same endpoint.
void MatrixWasapiRenderer::ReleaseClients() {
  m_renderClient.Release();
  m_audioClient.Release();
  m_bufferFrames = 0;
  m_started = false;
  m_resumeNeeded = false;
}

// Makes one complete attempt with a client of its own and logs the step at which it ended. A
// failure leaves the renderer without a client, because the old one is released first and the
// members are set only at the end.
HRESULT MatrixWasapiRenderer::TryEndpointFormat(bool shared, RendererConversion conversion, DWORD mask) {
  ReleaseClients();
  const WAVEFORMATEXTENSIBLE format = BuildEndpointFormat(m_inputFormat, conversion, mask);
  const wchar_t* mode = ModeName(shared);
  const int number = static_cast<int>(conversion);
  const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(&format);

  CComPtr<IAudioClient> client;
  HRESULT hr = ActivateClient(m_device, &client);
  if (FAILED(hr)) {
    LogFormatProbe(mode, number, format, L"Activate", hr);
    return hr;
  }
  if (!shared) {
    hr = client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, wfx, nullptr);
    if (hr != S_OK) {
      LogFormatProbe(mode, number, format, L"IsFormatSupported", hr);
      // S_FALSE counts as success for SUCCEEDED, so it is turned into an error; otherwise
      // OpenEndpoint would select a format the device has refused.
      return hr == S_FALSE ? AUDCLNT_E_UNSUPPORTED_FORMAT : hr;
    }
    // In exclusive mode the buffer duration and the period are given the same value. No event
    // callback is requested, so WriteFrames polls the fill level instead.
    hr = client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, kBufferDuration, kBufferDuration, wfx, nullptr);
    if (hr == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) {
      // The endpoint names the buffer it can align to; ask again for exactly
      // that many frames' worth of time.
      UINT32 frames = 0;
      hr = client->GetBufferSize(&frames);
      if (FAILED(hr)) {
        LogFormatProbe(mode, number, format, L"GetBufferSize", hr);
        return hr;
      }
      // A client whose Initialize has failed with this error cannot be initialized again, so a new
      // one is activated.
      client.Release();
      hr = ActivateClient(m_device, &client);
      if (FAILED(hr)) {
        LogFormatProbe(mode, number, format, L"Re-Activate", hr);
        return hr;
      }
      const UINT64 rate = format.Format.nSamplesPerSec;
      // Rounded up so that the duration does not fall a frame short. For 2208 frames at 44100 Hz
      // the exact value is 500680.27 units: 500681 still covers 2208 frames, while 500680 covers
      // only 2207 whole ones.
      const auto aligned = static_cast<REFERENCE_TIME>((static_cast<UINT64>(frames) * 10000000ull + rate - 1) / rate);
      hr = client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, aligned, aligned, wfx, nullptr);
    }
  } else {
    // The conversion flags let the engine accept a rate and channel layout other than its own mix
    // format. The period must be 0 in shared mode.
    hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                            AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
                            kBufferDuration, 0, wfx, nullptr);
  }
  if (FAILED(hr)) {
    LogFormatProbe(mode, number, format, L"Initialize", hr);
    return hr;
  }
  // The endpoint may grant a different size from the one requested, and WriteFrames works out the
  // free space from the real one.
  UINT32 frames = 0;
  hr = client->GetBufferSize(&frames);
  if (FAILED(hr)) {
    LogFormatProbe(mode, number, format, L"GetBufferSize", hr);
    return hr;
  }
  CComPtr<IAudioRenderClient> render;
  hr = client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render));
  if (FAILED(hr) || !render) {
    if (SUCCEEDED(hr)) hr = E_NOINTERFACE;
    LogFormatProbe(mode, number, format, L"GetService", hr);
    return hr;
  }
  // Reached only when each step has succeeded, so client, buffer size, format and conversion
  // describe the same endpoint setup.
  m_audioClient = client;
  m_renderClient = render;
  m_bufferFrames = frames;
  m_deviceFormat = format;
  m_conversion = conversion;
  m_shared = shared;
  LogFormatProbe(mode, number, format, L"selected", S_OK);
  return S_OK;
}

// Logs whether the device would take 48 kHz when it has refused the stream's own rate. Nothing is
// initialized or stored, so the answers do not affect playback.
void MatrixWasapiRenderer::ProbeFormatsAt48k() {
  if (m_inputFormat.Format.nSamplesPerSec == 48000) return;
  WAVEFORMATEXTENSIBLE at48k = m_inputFormat;
  at48k.Format.nSamplesPerSec = 48000;
  // The byte rate depends on the sample rate and must be recomputed with it: frames of 24 bytes
  // give 48000 * 24 = 1152000.
  at48k.Format.nAvgBytesPerSec = 48000 * at48k.Format.nBlockAlign;
  for (DWORD mask : kMasks) {
    for (int c = 0; c < kRendererConversionCount; ++c) {
      const WAVEFORMATEXTENSIBLE format = BuildEndpointFormat(at48k, static_cast<RendererConversion>(c), mask);
      CComPtr<IAudioClient> client;
      HRESULT hr = ActivateClient(m_device, &client);
      const wchar_t* stage = L"Activate";
      if (SUCCEEDED(hr)) {
        stage = L"IsFormatSupported";
        hr = client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, reinterpret_cast<const WAVEFORMATEX*>(&format),
                                       nullptr);
      }
      LogFormatted(
          L"FORMAT diagnostic-only mode=EXCLUSIVE type=%ls rate=%lu channels=%u mask=0x%08lX stage=%ls hr=0x%08lX",
          RendererConversionName(c), static_cast<unsigned long>(format.Format.nSamplesPerSec),
          unsigned(format.Format.nChannels), static_cast<unsigned long>(format.dwChannelMask), stage, Hex(hr));
    }
  }
}

// Can be called at any stage, also with nothing open. The endpoint identifier and the recovery
// count stay, because a reopening passes through here and still needs them.
void MatrixWasapiRenderer::CloseEndpoint() {
  if (m_audioClient) m_audioClient->Stop();
  ReleaseClients();
  m_device.Release();
  m_resumeInProgress = false;
  m_shared = false;
  m_opened = false;
}

// Returns true if the caller may go on writing to a reopened endpoint. Only the two errors that
// mean a lost device or lost resources qualify.
bool MatrixWasapiRenderer::TryRecover(HRESULT error, bool* triedThisSample) {
  if (error != AUDCLNT_E_DEVICE_INVALIDATED && error != AUDCLNT_E_RESOURCES_INVALIDATED) return false;
  // Each WriteFrames call gets one attempt, and each fresh opening two: the count passes at 0 and
  // 1 and is refused at 2.
  if (*triedThisSample || m_cancelled || m_recoveryCount > 1) return false;
  *triedThisSample = true;
  ++m_recoveryCount;
  LogFormatted(L"RECOVERY attempt=%u cause=0x%08lX endpoint='%ls'", unsigned(m_recoveryCount), Hex(error),
               m_endpointName.c_str());
  const UINT64 submitted = m_framesSubmitted;
  // The new client starts out empty and not started, so WriteFrames starts it after its first
  // frames. What the lost client still had queued is not sent again.
  HRESULT hr = OpenEndpoint(true);
  m_framesSubmitted = submitted;
  LogFormatted(L"RECOVERY result=0x%08lX endpoint='%ls'", Hex(hr), m_endpointName.c_str());
  if (FAILED(hr)) {
    CloseEndpoint();
    return false;
  }
  return true;
}

// Ends playback for good after an error: m_cancelled stays set until a later Run clears it, and
// EC_ERRORABORT tells the graph. The error is handed back so that callers can return it directly.
HRESULT MatrixWasapiRenderer::FailPlayback(HRESULT error) {
  LogFormatted(L"PLAYBACK ERROR hr=0x%08lX endpoint='%ls' frames-submitted=%llu", Hex(error), m_endpointName.c_str(),
               static_cast<unsigned long long>(m_framesSubmitted));
  m_keepRemainder = false;
  m_cancelled = true;
  if (m_audioClient) m_audioClient->Stop();
  m_started = false;
  NotifyEvent(EC_ERRORABORT, error, 0);
  return error;
}

// ------------------------------------------------------------ rendering

HRESULT MatrixWasapiRenderer::DoRenderSample(IMediaSample* sample) {
  if (!m_audioClient || !m_renderClient) return FailPlayback(E_UNEXPECTED);

  AM_MEDIA_TYPE* type = nullptr;
  HRESULT hr = sample->GetMediaType(&type);
  if (FAILED(hr)) return FailPlayback(hr);
  // S_OK with a type means that the sample brings a new format; S_FALSE is the usual answer for an
  // unchanged one. The returned type is the caller's to free, also on this failing path.
  if (hr == S_OK && type) {
    DeleteMediaType(type);
    return FailPlayback(VFW_E_INVALIDMEDIATYPE);
  }
  BYTE* data = nullptr;
  hr = sample->GetPointer(&data);
  if (FAILED(hr)) return FailPlayback(hr);
  const long length = sample->GetActualDataLength();
  // A length that is negative, larger than the sample's buffer or not a whole number of frames is
  // refused, because the conversion below reads whole frames.
  if (length < 0 || length > sample->GetSize() || length % static_cast<long>(kMatrixFrameBytes) != 0) {
    return FailPlayback(VFW_E_INVALIDMEDIATYPE);
  }
  const UINT32 frames = static_cast<UINT32>(length / static_cast<long>(kMatrixFrameBytes));

  const UINT64 index = ++m_sampleCounter;
  // Logs the first six samples and then every 256th, which shows the start in detail without
  // filling the log.
  const bool logged = index <= 6 || index % 256 == 0;
  if (logged) {
    LogFormatted(L"SAMPLE begin index=%llu bytes=%ld frames=%u cancelled=%u started=%u",
                 static_cast<unsigned long long>(index), length, frames, unsigned(m_cancelled.load()),
                 unsigned(m_started.load()));
  }

  // What a pause has left over comes before the new sample in the stream, so it has to be written
  // first.
  hr = WriteKeptFrames(logged, index);
  if (hr == S_FALSE && m_keepRemainder) {
    // Interrupted again before the new sample was begun: keep it whole.
    m_kept.insert(m_kept.end(), data, data + length);
    m_keptPending = true;
    return S_FALSE;
  }
  if (hr != S_OK) return hr;

  hr = WriteOrKeep(data, frames, logged, index);
  if (hr == S_OK && logged) LogFormatted(L"SAMPLE completed");
  return hr;
}

HRESULT MatrixWasapiRenderer::WriteKeptFrames(bool logged, UINT64 index) {
  if (m_kept.empty()) return S_OK;
  std::vector<BYTE> pending;
  // The buffer is emptied before writing, because WriteOrKeep puts the rest back into m_kept if
  // another pause interrupts it.
  pending.swap(m_kept);
  m_keptPending = false;
  if (m_keptGeneration != m_discardGeneration) return S_OK;  // stopped or flushed since
  return WriteOrKeep(pending.data(), static_cast<UINT32>(pending.size() / kMatrixFrameBytes), logged, index);
}

// Of 480 frames with 200 written before a pause, the last 280 are copied to m_kept. The copy is
// needed because the sample's memory is not ours once the call returns.
HRESULT MatrixWasapiRenderer::WriteOrKeep(const BYTE* data, UINT32 frames, bool logged, UINT64 index) {
  UINT32 written = 0;
  HRESULT hr = WriteFrames(data, frames, logged, index, &written);
  if (hr == S_FALSE && m_keepRemainder) {
    // A pause, not a stop: what is left of the sample plays on resume
    // instead of leaving a gap in the music.
    const BYTE* rest = data + static_cast<size_t>(written) * kMatrixFrameBytes;
    // The generation is noted with the first bytes kept, so that a stop or flush after that makes
    // WriteKeptFrames drop them.
    if (m_kept.empty()) m_keptGeneration = m_discardGeneration;
    m_kept.insert(m_kept.end(), rest, data + static_cast<size_t>(frames) * kMatrixFrameBytes);
    m_keptPending = true;
  }
  return hr;
}

// Returns S_OK when all frames are handed over, S_FALSE when cancelled, and an error once playback
// has been aborted. The count in written is kept up to date in each case, so WriteOrKeep knows
// where the rest begins.
HRESULT MatrixWasapiRenderer::WriteFrames(const BYTE* data, UINT32 frames, bool logged, UINT64 index, UINT32* written) {
  *written = 0;
  const BYTE* input = data;
  UINT32 remaining = frames;
  bool tried = false;
  bool reportedFull = false;
  while (remaining > 0) {
    while (m_resumeInProgress && !m_cancelled) Sleep(1);
    // Checked in every round, also while waiting for room: a paused endpoint does not empty its
    // buffer, so a writer that missed this flag would wait without end.
    if (m_cancelled) {
      if (logged) LogFormatted(L"SAMPLE interrupted by cancelled flag");
      return S_FALSE;
    }
    if (!m_audioClient || !m_renderClient) return FailPlayback(E_UNEXPECTED);

    UINT32 queued = 0;
    HRESULT hr = m_audioClient->GetCurrentPadding(&queued);
    if (SUCCEEDED(hr)) {
      // A fill level above the buffer size would make the subtraction below wrap around to a huge
      // count.
      if (queued > m_bufferFrames) return FailPlayback(E_UNEXPECTED);
      if (queued == m_bufferFrames) {
        if (!reportedFull) {
          reportedFull = true;
          LogFormatted(L"SAMPLE waiting full WASAPI buffer index=%llu frames=%u started=%u cancelled=%u",
                       static_cast<unsigned long long>(index), unsigned(m_bufferFrames), unsigned(m_started.load()),
                       unsigned(m_cancelled.load()));
        }
        Sleep(1);
        continue;
      }
      // Takes only what fits. With a buffer of 2400 frames, 2000 queued and 1000 remaining, 400 go
      // now and 600 in later rounds.
      const UINT32 n = std::min(m_bufferFrames - queued, remaining);
      BYTE* out = nullptr;
      hr = m_renderClient->GetBuffer(n, &out);
      if (SUCCEEDED(hr)) {
        ConvertMatrixFrames(reinterpret_cast<const float*>(input), n, m_conversion, out);
        hr = m_renderClient->ReleaseBuffer(n, 0);
      }
      if (SUCCEEDED(hr)) {
        input += static_cast<size_t>(n) * kMatrixFrameBytes;
        m_framesSubmitted += n;
        remaining -= n;
        *written += n;
        // The client is started only after it has received its first frames, so that it has
        // something to play from the beginning.
        if (!m_started) {
          if (logged) LogFormatted(L"SAMPLE before IAudioClient::Start");
          hr = m_audioClient->Start();
          if (logged) LogFormatted(L"SAMPLE after IAudioClient::Start hr=0x%08lX", Hex(hr));
          if (SUCCEEDED(hr)) {
            m_started = true;
          } else {
            // These frames went to a client that will never play them: take
            // them back so that a reopened endpoint gets them again.
            input -= static_cast<size_t>(n) * kMatrixFrameBytes;
            m_framesSubmitted -= n;
            remaining += n;
            *written -= n;
          }
        }
      }
    }
    // Collects the failures of all the calls above. After a successful recovery the loop goes on
    // with the same input position, now on the new client.
    if (FAILED(hr)) {
      if (!TryRecover(hr, &tried)) return FailPlayback(hr);
    }
  }
  return S_OK;
}

// ------------------------------------------------------------ end of stream

HRESULT MatrixWasapiRenderer::DeliverEndOfStream(CBaseInputPin* pin) {
  // The thread object must also be free again, since assigning to one that is still joinable would
  // end the process.
  JoinDrain();  // the drain of an earlier stream that a flush ended
  CAutoLock lock(&m_InterfaceLock);
  // A pin that is flushing or stopped does not answer S_OK here, and then no drain is started.
  HRESULT hr = pin->CheckStreaming();
  if (hr != S_OK) return hr;
  // The upstream thread is not held here: it must stay free to take the
  // pause and stop commands of its own filter while the endpoint plays out.
  const UINT64 generation = m_discardGeneration;
  // Set before the thread exists, so that the thread's own clearing of the flag cannot come first
  // and be overwritten.
  m_draining = true;
  Ready();  // a pause that waits for data is complete: the end is here
  std::lock_guard<std::mutex> thread(m_drainThreadLock);
  m_drainThread = std::thread([this, generation] { DrainThread(generation); });
  return S_OK;
}

void MatrixWasapiRenderer::DrainThread(UINT64 generation) {
  pthread_setname_np(pthread_self(), "qmv-mxr-drain");
  const bool playedOut = DrainEndpoint(generation);
  // DrainEndpoint also returns true when the stream was discarded, so the generation is compared
  // again here; without that, a stop or flush would be reported as the end of the stream.
  if (playedOut && m_discardGeneration == generation) {
    EndOfStream();
    m_draining = false;
    // The endpoint has played everything: there is no clock time to wait for.
    NotifyEndOfStream();
  } else {
    m_draining = false;
  }
}

// The thread is moved out under the lock but joined without it, so the lock is not held for the
// length of the wait. A second caller finds an empty thread object and returns at once.
void MatrixWasapiRenderer::JoinDrain() {
  std::thread drain;
  {
    std::lock_guard<std::mutex> lock(m_drainThreadLock);
    drain = std::move(m_drainThread);
  }
  if (drain.joinable()) drain.join();
}

// The generation rises before the wake-up, so the drain sees it when it looks again. Counting the
// change under the lock means it is not lost if it falls between the drain's checks and its wait.
void MatrixWasapiRenderer::WakeDrain(bool discard) {
  if (discard) ++m_discardGeneration;
  {
    std::lock_guard<std::mutex> lock(m_drainLock);
    ++m_stateChanges;
  }
  m_drainWake.notify_all();
}

bool MatrixWasapiRenderer::DrainEndpoint(UINT64 generation) {
  // No sample arrives after the end of the stream, so the clients do not
  // change under the drain; control calls only stop, start and reset them,
  // and a reopening (BreakConnect) joins the drain first.
  UINT32 lastQueued = UINT32_MAX;
  auto stalledSince = std::chrono::steady_clock::now();
  // At least 1, because the rate is used as a divisor here and below.
  const UINT32 rate = std::max<UINT32>(m_inputFormat.Format.nSamplesPerSec, 1);
  // The allowance grows with the buffer by twice its playing time: 2400 frames at 48000 Hz add 100
  // ms to the fixed limit.
  const auto stallLimit = std::chrono::milliseconds(kDrainStallLimitMs + UINT64(m_bufferFrames) * 2000 / rate);
  for (;;) {
    if (m_discardGeneration != generation || !m_audioClient) return true;
    UINT64 seen = 0;
    {
      std::lock_guard<std::mutex> lock(m_drainLock);
      // Read before the state is examined, so that a change during the checks below differs from
      // this value and ends the wait at once.
      seen = m_stateChanges;
    }
    std::chrono::milliseconds wait(50);
    const bool running = m_State == State_Running && !m_cancelled;
    if (running && !m_resumeInProgress) {
      // A pause may have kept part of the last sample, and no further sample will come to push it
      // out. It is written here before the queue is measured.
      if (!m_kept.empty()) {
        // A failure here has aborted the graph: that is the stream's end.
        if (FAILED(WriteKeptFrames(false, m_sampleCounter))) return false;
        continue;
      }
      if (!m_started) return true;  // nothing was queued
      UINT32 queued = 0;
      if (FAILED(m_audioClient->GetCurrentPadding(&queued)) || queued == 0) return true;
      const auto now = std::chrono::steady_clock::now();
      // Only a shrinking queue counts as progress. The starting value of UINT32_MAX makes the
      // first reading count as well.
      if (queued < lastQueued) {
        lastQueued = queued;
        stalledSince = now;
      } else if (now - stalledSince > stallLimit) {
        LogFormatted(L"END OF STREAM endpoint stalled with %u frames queued", unsigned(queued));
        return true;
      }
      // About the time the queue needs to play, in short steps so that a
      // stalled endpoint is noticed.
      wait = std::chrono::milliseconds(std::clamp<UINT64>(UINT64(queued) * 1000 / rate, 1, 20));
    } else {
      // Paused (or resuming): the queue stands still; the stall clock too.
      stalledSince = std::chrono::steady_clock::now();
    }
    std::unique_lock<std::mutex> lock(m_drainLock);
    m_drainWake.wait_for(lock, wait, [&] { return m_stateChanges != seen; });
  }
}

// ------------------------------------------------------------ state changes

void MatrixWasapiRenderer::StopAndResetClient() {
  // Stop and flushing drop what the endpoint still holds.
  if (m_audioClient) {
    // The order is required, since a client can only be reset while it is stopped.
    m_audioClient->Stop();
    m_audioClient->Reset();
  }
  m_started = false;
  m_resumeNeeded = false;
}

void MatrixWasapiRenderer::LogState(const wchar_t* event, HRESULT result) {
  LogFormatted(
      L"STATE %ls thread=%lu hr=0x%08lX ds-state=%d cancelled=%u started=%u resume-pending=%u client=%u frames=%llu",
      event, static_cast<unsigned long>(GetCurrentThreadId()), Hex(result), static_cast<int>(m_State),
      unsigned(m_cancelled.load()), unsigned(m_started.load()), unsigned(m_resumeNeeded),
      unsigned(m_audioClient != nullptr), static_cast<unsigned long long>(m_framesSubmitted));
}

STDMETHODIMP MatrixWasapiRenderer::Pause() {
  LogState(L"PAUSE enter", S_OK);
  // Must be set before m_cancelled: a writer that sees the cancellation goes straight on to
  // WriteOrKeep, which reads this flag to decide whether the rest is kept. Both come before the
  // base class call, so a writer waiting for room lets go.
  m_keepRemainder = true;
  m_cancelled = true;
  m_resumeInProgress = false;
  LogState(L"PAUSE before CBaseRenderer::Pause", S_OK);
  HRESULT hr = CBaseRenderer::Pause();
  LogState(L"PAUSE after CBaseRenderer::Pause", hr);
  // Taken before m_started is cleared below. The client is stopped but not reset, so its queued
  // frames stay in the endpoint and play on after Run.
  m_resumeNeeded = m_started && m_audioClient;
  if (m_audioClient) {
    LogState(L"PAUSE before IAudioClient::Stop", S_OK);
    HRESULT stopped = m_audioClient->Stop();
    LogState(L"PAUSE after IAudioClient::Stop", stopped);
  }
  m_started = false;
  // A pause that interrupted a sample, or came during the drain, holds all
  // it needs to resume: it is complete without waiting for another sample.
  if (m_draining || m_keptPending) Ready();
  // The generation stays the same, so a running drain notices the pause and waits instead of
  // giving up.
  WakeDrain(false);
  LogState(L"PAUSE exit", hr);
  return hr;
}

STDMETHODIMP MatrixWasapiRenderer::Run(REFERENCE_TIME start) {
  LogState(L"RUN enter", S_OK);
  const bool resume = m_resumeNeeded && m_audioClient;
  // Set before m_cancelled is cleared, so that a writer released by Run waits until the client has
  // been restarted here. Otherwise it would find m_started false and start the client itself.
  m_resumeInProgress = resume;
  m_keepRemainder = false;
  m_cancelled = false;
  LogState(L"RUN before CBaseRenderer::Run", S_OK);
  HRESULT hr = CBaseRenderer::Run(start);
  LogState(L"RUN after CBaseRenderer::Run", hr);
  if (FAILED(hr)) {
    m_cancelled = true;
    m_resumeInProgress = false;
    return hr;
  }
  if (resume) {
    LogState(L"RUN before IAudioClient::Start", S_OK);
    HRESULT started = m_audioClient->Start();
    LogState(L"RUN after IAudioClient::Start", started);
    if (FAILED(started)) {
      m_resumeNeeded = false;
      m_resumeInProgress = false;
      // The graph learns of this failure through the EC_ERRORABORT event, not through the return
      // value of Run.
      FailPlayback(started);
    } else {
      m_started = true;
      LogFormatted(L"RESUME: restarted paused WASAPI client with buffered audio");
    }
  }
  m_resumeNeeded = false;
  m_resumeInProgress = false;
  // Comes after m_resumeInProgress is cleared, so that a waking drain finds the renderer running
  // and goes on measuring the queue.
  WakeDrain(false);
  LogState(L"RUN exit", S_OK);
  return S_OK;
}

STDMETHODIMP MatrixWasapiRenderer::Stop() {
  LogState(L"STOP enter", S_OK);
  // Cleared before m_cancelled is set, so that a writer interrupted by the stop drops its rest.
  m_keepRemainder = false;
  m_cancelled = true;
  m_resumeInProgress = false;
  // The raised generation does two things: it ends the drain, and it makes WriteKeptFrames discard
  // bytes that an earlier pause left in m_kept.
  WakeDrain(true);
  JoinDrain();
  LogState(L"STOP before CBaseRenderer::Stop", S_OK);
  HRESULT hr = CBaseRenderer::Stop();
  LogState(L"STOP after CBaseRenderer::Stop", hr);
  m_keptPending = false;  // what a pause kept is discarded with the stream
  StopAndResetClient();
  if (m_opened) {
    LogFormatted(L"STOP mode=%ls frames-submitted=%llu", m_shared ? L"SHARED" : L"EXCLUSIVE",
                 static_cast<unsigned long long>(m_framesSubmitted));
  }
  // Cleared after the log line above has reported it, so each run counts from zero.
  m_framesSubmitted = 0;
  LogState(L"STOP exit", hr);
  return hr;
}

HRESULT MatrixWasapiRenderer::BeginFlush() {
  LogState(L"FLUSH begin enter", S_OK);
  m_keepRemainder = false;
  m_cancelled = true;
  m_resumeInProgress = false;
  // As in Stop, the drain must be gone before the base class flushes and the client is reset, or
  // it could still report the end of the discarded stream.
  WakeDrain(true);
  JoinDrain();
  HRESULT hr = CBaseRenderer::BeginFlush();
  LogState(L"FLUSH begin after base", hr);
  m_keptPending = false;
  StopAndResetClient();
  return hr;
}

HRESULT MatrixWasapiRenderer::EndFlush() {
  LogState(L"FLUSH end enter", S_OK);
  HRESULT hr = CBaseRenderer::EndFlush();
  // After a flush in the running state, samples are written again at once; in any other state
  // writing stays blocked until Run clears the flag.
  m_cancelled = m_State != State_Running;
  LogState(L"FLUSH end exit", hr);
  return hr;
}

HRESULT MatrixWasapiRenderer::BreakConnect() {
  m_cancelled = true;
  WakeDrain(true);
  JoinDrain();
  // Closing releases the clients that the drain uses without a lock, so it has to follow the join.
  CloseEndpoint();
  return CBaseRenderer::BreakConnect();
}

// Writes one line for each attempt; stage names the call that decided it, or says selected for the
// format that was taken.
void MatrixWasapiRenderer::LogFormatProbe(const wchar_t* mode, int conversion, const WAVEFORMATEXTENSIBLE& format,
                                          const wchar_t* stage, HRESULT result) {
  LogFormatted(L"FORMAT probe mode=%ls type=%ls rate=%lu channels=%u mask=0x%08lX stage=%ls hr=0x%08lX", mode,
               RendererConversionName(conversion), static_cast<unsigned long>(format.Format.nSamplesPerSec),
               unsigned(format.Format.nChannels), static_cast<unsigned long>(format.dwChannelMask), stage, Hex(result));
}

// The format is wide, so wide string arguments need %ls. A text that does not fit into 2048
// characters makes vswprintf return a negative number, and the whole line is then dropped, not
// shortened.
void MatrixWasapiRenderer::LogFormatted(const wchar_t* format, ...) {
  wchar_t buffer[2048];
  va_list args;
  va_start(args, format);
  int n = std::vswprintf(buffer, sizeof(buffer) / sizeof(buffer[0]), format, args);
  va_end(args);
  if (n > 0) WriteMatrixRendererLog(std::wstring(buffer, static_cast<size_t>(n)));
}

}  // namespace qmv::matrix
