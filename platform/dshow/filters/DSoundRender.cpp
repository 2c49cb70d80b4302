/*
 * Plays PCM or float audio through a shared-mode endpoint and offers a reference clock that
 * follows what the endpoint has played. A sample is either converted here to the engine's float
 * layout or passed on as it is, and is then copied into the endpoint's buffer as room appears. The
 * endpoint is opened when streaming starts, kept over a pause and released on going inactive, on
 * disconnection or for a changed format; the clock is told of each start and stop and runs on the
 * system clock in between. The last function lists the machine's audio devices in the renderer
 * category, with the identifier that Load later reads back.
 */
#include "platform/dshow/filters/DSoundRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audio/dsound.h"
#include "platform/audio/mmdeviceapi.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/mapper/DeviceStore.h"
#include "platform/dshow/mapper/devenum.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/timeapi.h"

namespace qmv::platform::dshow {
namespace {

// Reference time counts 100 ns units, so this is one second.
constexpr REFERENCE_TIME kUnits = 10000000;
constexpr REFERENCE_TIME kBufferDuration = 2000000;  // 200 ms in the endpoint
constexpr const wchar_t* kDefaultDevice = L"Default DirectSound Device";
constexpr const wchar_t* kDevicePrefix = L"DirectSound: ";

struct PcmLayout {
  bool ok = false, isFloat = false;
  WORD bits = 0, valid = 0, channels = 0;
  DWORD rate = 0;
};

// Reads a media type into a plain layout. The ok flag is set only at the very end, so each early
// return means the type is refused.
PcmLayout LayoutOf(const CMediaType& mt) {
  PcmLayout l;
  if (!IsEqualGUID(*mt.Type(), MEDIATYPE_Audio) || !IsEqualGUID(*mt.FormatType(), FORMAT_WaveFormatEx) ||
      mt.FormatLength() < sizeof(WAVEFORMATEX))
    return l;
  const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
  WORD tag = wf->wFormatTag;
  l.valid = wf->wBitsPerSample;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    if (mt.FormatLength() < sizeof(WAVEFORMATEXTENSIBLE)) return l;
    const auto* wfe = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wf);
    if (IsEqualGUID(wfe->SubFormat, KSDATAFORMAT_SUBTYPE_PCM))
      tag = WAVE_FORMAT_PCM;
    else if (IsEqualGUID(wfe->SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT))
      tag = WAVE_FORMAT_IEEE_FLOAT;
    else
      return l;
    // Valid bits may be fewer than the container's: 24 valid bits in a 32-bit container keep bits
    // at 32, which is what sample stepping uses. Zero valid bits fall back to the container size.
    l.valid = wfe->Samples.wValidBitsPerSample ? wfe->Samples.wValidBitsPerSample : wf->wBitsPerSample;
  }
  l.isFloat = tag == WAVE_FORMAT_IEEE_FLOAT;
  if (tag != WAVE_FORMAT_PCM && !l.isFloat) return l;
  l.bits = wf->wBitsPerSample;
  l.channels = wf->nChannels;
  l.rate = wf->nSamplesPerSec;
  const bool bitsOk =
      l.isFloat ? (l.bits == 32 || l.bits == 64) : (l.bits == 8 || l.bits == 16 || l.bits == 24 || l.bits == 32);
  // The block size must be exactly what channels and bits give, since frames are counted and
  // stepped by it: stereo at 24 bits must say 2 * 24 / 8 = 6.
  l.ok = bitsOk && l.channels >= 1 && l.channels <= 18 && l.rate >= 1000 && l.rate <= 768000 &&
         wf->nBlockAlign == l.channels * l.bits / 8;
  return l;
}

// One sample of an integer or float stream as the engine's float.
float SampleToFloat(const BYTE* p, WORD bits, bool isFloat) {
  // Copied with memcpy because the sample's address need not be aligned for its type.
  if (isFloat) {
    if (bits == 64) {
      double d;
      std::memcpy(&d, p, 8);
      return static_cast<float>(d);
    }
    float f;
    std::memcpy(&f, p, 4);
    return f;
  }
  switch (bits) {
    case 8:
      // 8-bit audio is unsigned with silence at 128: 0 becomes -1.0 and 255 about 0.992.
      return (static_cast<int>(p[0]) - 128) / 128.0f;
    case 16:
      return static_cast<std::int16_t>(p[0] | p[1] << 8) / 32768.0f;
    case 24: {
      // The three bytes go to the top of a 32-bit word and are shifted back down, which spreads
      // the sign: 00 00 80 becomes -8388608 and so -1.0.
      const std::int32_t v =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16 |
                                    static_cast<std::uint32_t>(p[2]) << 24) >>
          8;
      return static_cast<float>(v) / 8388608.0f;
    }
    default: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<float>(static_cast<double>(v) / 2147483648.0);
    }
  }
}

// An empty id means the default endpoint. Failures are not told apart: the pointer comes back
// null, and OpenEndpoint reports that as missing audio hardware.
CComPtr<IMMDevice> EndpointOf(const std::wstring& id) {
  CComPtr<IMMDeviceEnumerator> enumerator;
  CComPtr<IMMDevice> device;
  if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&enumerator)))) return device;
  if (id.empty())
    enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
  else
    enumerator->GetDevice(id.c_str(), &device);
  return device;
}

}  // namespace

// ------------------------------------------------------------------ clock

CDSoundClock::CDSoundClock(CDSoundRender* renderer, LPUNKNOWN outer, HRESULT* phr)
    : CBaseReferenceClock(L"Audio renderer clock", outer, phr) {
  (void)renderer;
}

// Hands the clock over to an endpoint that has just been started. The start point is chosen so
// that the time goes on without a jump: at clock time 5 s with 1 s already played, it becomes 4 s,
// and start plus played gives 5 s again. If the endpoint's frequency or position cannot be read,
// the clock stays on the system time.
void CDSoundClock::Started(IAudioClock* clock, IAudioClient* client) {
  CAutoLock lock(&m_lock);
  const REFERENCE_TIME now = m_last;
  m_audioClock = clock;
  m_client = client;
  m_dry = false;
  m_frequency = 0;
  UINT64 position = 0;
  if (clock && SUCCEEDED(clock->GetFrequency(&m_frequency)) && m_frequency &&
      SUCCEEDED(clock->GetPosition(&position, nullptr)))
    m_startPrivate =
        std::max(now, QmvPerformanceTime() + m_offset) - static_cast<REFERENCE_TIME>(position * kUnits / m_frequency);
  else
    m_audioClock = nullptr;
}

void CDSoundClock::Stopped() {
  CAutoLock lock(&m_lock);
  // Already on the system clock (the end of a stream is told again each time
  // its timer looks): anchoring again would lose the time since then.
  if (!m_audioClock) return;
  // From where the endpoint brought the clock on, the system clock carries it.
  const REFERENCE_TIME system = QmvPerformanceTime();
  // The last reading is taken while the endpoint is still attached. The offset below then makes
  // system time plus offset equal to this very value, so the changeover does not show.
  m_last = TimeLocked(system);
  m_audioClock = nullptr;
  m_client = nullptr;
  m_dry = false;
  m_offset = m_last - system;
}

// Keeping the result in m_last is what stops the clock from running backwards, as TimeLocked never
// answers less than it.
REFERENCE_TIME CDSoundClock::GetPrivateTime() {
  CAutoLock lock(&m_lock);
  m_last = TimeLocked(QmvPerformanceTime());
  return m_last;
}

// Works out the time with m_lock already held by the caller. It starts from the system clock and
// replaces that with the endpoint's position while sound is queued, or with the system clock
// counted from the end of the sound once the queue is empty.
REFERENCE_TIME CDSoundClock::TimeLocked(REFERENCE_TIME system) {
  REFERENCE_TIME t = system + m_offset;
  UINT64 position = 0;
  if (m_audioClock && m_frequency && SUCCEEDED(m_audioClock->GetPosition(&position, nullptr))) {
    const REFERENCE_TIME played = static_cast<REFERENCE_TIME>(position * kUnits / m_frequency);
    // Starts at 1 so that without a client the queue counts as not empty and the position is
    // followed.
    UINT32 padding = 1;
    if (m_client && SUCCEEDED(m_client->GetCurrentPadding(&padding)) && padding == 0) {
      // Nothing left to play: on from the end of what was played (again
      // from there each time more was played meanwhile).
      if (!m_dry || position != m_dryPosition) {
        // If the sound ended at 10 s with the system clock at 100 s, the offset is -90 s, and at
        // system time 100.5 s the clock reads 10.5 s. The offset stays while the position does.
        m_dry = true;
        m_dryPosition = position;
        m_dryOffset = std::max(m_last, m_startPrivate + played) - system;
      }
      t = system + m_dryOffset;
    } else {
      m_dry = false;
      t = m_startPrivate + played;
      // Sound again after the system clock ran on (or a reset position):
      // the endpoint's position counts on from the clock's time.
      if (t < m_last) {
        // If the clock ran on to 10.5 s and the endpoint now gives 10.2 s, the start moves 0.3 s
        // later. A flush, which sets the position back, is absorbed in the same way.
        m_startPrivate = m_last - played;
        t = m_last;
      }
    }
  }
  return std::max(t, m_last);
}

// ------------------------------------------------------------------ renderer

CUnknown* WINAPI CDSoundRender::CreateInstance(LPUNKNOWN unk, HRESULT* phr) {
  auto* filter = new (std::nothrow) CDSoundRender(unk, phr);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CDSoundRender::CDSoundRender(LPUNKNOWN unk, HRESULT* phr)
    : CBaseRenderer(CLSID_DSoundRender, L"DirectSound Renderer", unk, phr) {
  // The clock is aggregated: its ordinary references go to the filter's owner. The filter
  // therefore holds it by a non-delegating reference, which does not keep the filter itself alive.
  m_clock = new CDSoundClock(this, GetOwner(), phr);
  m_clock->NonDelegatingAddRef();
  // Both events reset themselves when a wait takes them, so one signal releases one wait.
  m_bufferEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

CDSoundRender::~CDSoundRender() {
  // Comes first, as closing the endpoint still calls the clock.
  CloseEndpoint();
  m_clock->NonDelegatingRelease();
  CloseHandle(m_bufferEvent);
  CloseHandle(m_wake);
}

STDMETHODIMP CDSoundRender::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  // Asked without delegation, since the clock's ordinary QueryInterface would lead back to the
  // owner.
  if (riid == IID_IReferenceClock) return m_clock->NonDelegatingQueryInterface(riid, ppv);
  if (riid == __uuidof(IBasicAudio)) return GetInterface(static_cast<IBasicAudio*>(this), ppv);
  if (riid == __uuidof(IAMAudioRendererStats)) return GetInterface(static_cast<IAMAudioRendererStats*>(this), ppv);
  if (riid == __uuidof(IPersistPropertyBag)) return GetInterface(static_cast<IPersistPropertyBag*>(this), ppv);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

// Chooses the endpoint from the DSGuid value in a device's property bag. A missing, unreadable or
// null identifier leaves the choice as it was and succeeds; a valid one that matches no present
// device fails. The choice counts from the next time the endpoint is opened.
STDMETHODIMP CDSoundRender::Load(IPropertyBag* bag, IErrorLog*) {
  CheckPointer(bag, E_POINTER);
  VARIANT value;
  VariantInit(&value);
  if (FAILED(bag->Read(L"DSGuid", &value, nullptr)) || value.vt != VT_BSTR) return S_OK;  // the default device
  GUID wanted{};
  const HRESULT parsed = CLSIDFromString(value.bstrVal, &wanted);
  VariantClear(&value);
  if (FAILED(parsed) || IsEqualGUID(wanted, GUID_NULL)) return S_OK;
  struct Search {
    GUID wanted;
    std::wstring id;
  } search{wanted, {}};
  // The callback captures nothing, as a plain function pointer is needed, and works through the
  // context pointer. The module string of the matching device is taken as its endpoint id, and
  // returning FALSE ends the enumeration.
  DirectSoundEnumerateW(
      [](LPGUID guid, LPCWSTR, LPCWSTR module, LPVOID context) -> BOOL {
        auto* s = static_cast<Search*>(context);
        if (guid && IsEqualGUID(*guid, s->wanted)) {
          s->id = module ? module : L"";
          return FALSE;
        }
        return TRUE;
      },
      &search);
  if (search.id.empty()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  CAutoLock lock(&m_InterfaceLock);
  m_endpointId = search.id;
  return S_OK;
}

HRESULT CDSoundRender::CheckMediaType(const CMediaType* mt) {
  return LayoutOf(*mt).ok ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDSoundRender::SetMediaType(const CMediaType* mt) {
  if (!LayoutOf(*mt).ok) return VFW_E_TYPE_NOT_ACCEPTED;
  // A format change mid-stream opens the endpoint anew.
  const bool change = m_client && !(m_type == *mt);
  m_type = *mt;
  if (change) {
    CloseEndpoint();
    HRESULT hr = OpenEndpoint();
    if (FAILED(hr)) return hr;
    if (m_bStreaming) return OnStartStreaming();
  }
  return S_OK;
}

// Opens and sets up the endpoint for m_type, or does nothing when one is open. It leaves either a
// complete endpoint or none, since each failure after activation goes through CloseEndpoint.
// Playing is started separately, by OnStartStreaming.
HRESULT CDSoundRender::OpenEndpoint() {
  if (m_client) return S_OK;
  const PcmLayout in = LayoutOf(m_type);
  if (!in.ok) return VFW_E_NOT_CONNECTED;
  CComPtr<IMMDevice> device = EndpointOf(m_endpointId);
  if (!device) return VFW_E_NO_AUDIO_HARDWARE;
  HRESULT hr = device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&m_client));
  if (FAILED(hr)) return hr;
  WAVEFORMATEX* mix = nullptr;
  hr = m_client->GetMixFormat(&mix);
  if (FAILED(hr)) {
    CloseEndpoint();
    return hr;
  }
  // The engine's own rate and channel count: convert to its float format
  // here. Anything else: the engine converts (and resamples) it.
  m_convert = mix->nSamplesPerSec == in.rate && mix->nChannels == in.channels && mix->wBitsPerSample == 32;
  // A 16-bit stereo stream at 48000 Hz on a 32-bit stereo mix at 48000 Hz is converted here; at
  // 44100 Hz it goes to the engine in its own format.
  const WAVEFORMATEX* format = m_convert ? mix : reinterpret_cast<const WAVEFORMATEX*>(m_type.Format());
  DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
  if (!m_convert) flags |= AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
  hr = m_client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, kBufferDuration, 0, format, nullptr);
  // Must be read before the mix format is freed, because format may point at it.
  m_outBlock = format->nBlockAlign;
  CoTaskMemFree(mix);
  if (SUCCEEDED(hr)) hr = m_client->SetEventHandle(m_bufferEvent);
  if (SUCCEEDED(hr)) hr = m_client->GetBufferSize(&m_bufferFrames);
  if (SUCCEEDED(hr)) hr = m_client->GetService(IID_IAudioRenderClient, reinterpret_cast<void**>(&m_render));
  if (SUCCEEDED(hr)) hr = m_client->GetService(IID_IAudioClock, reinterpret_cast<void**>(&m_audioClock));
  // Volume control is optional: its result is not checked, and ApplyVolume does nothing without
  // the interface.
  if (SUCCEEDED(hr)) m_client->GetService(IID_ISimpleAudioVolume, reinterpret_cast<void**>(&m_volume));
  if (FAILED(hr)) {
    CloseEndpoint();
    return hr;
  }
  m_inBlock = reinterpret_cast<const WAVEFORMATEX*>(m_type.Format())->nBlockAlign;
  m_inBits = in.bits;
  m_inFloat = in.isFloat;
  m_channels = in.channels;
  // A volume set while no endpoint was open takes effect here.
  ApplyVolume();
  return S_OK;
}

void CDSoundRender::CloseEndpoint() {
  // The end-of-stream timer's callback looks at the endpoint under this lock.
  CAutoLock lock(&m_RendererLock);
  // The clock takes its last position from the endpoint, so it must let go before the endpoint is
  // stopped and released. With the pointers cleared below, a second call finds nothing to do.
  if (m_clock) m_clock->Stopped();
  if (m_client && m_started) m_client->Stop();
  m_started = false;
  if (m_volume) m_volume->Release();
  if (m_audioClock) m_audioClock->Release();
  if (m_render) m_render->Release();
  if (m_client) m_client->Release();
  m_volume = nullptr;
  m_audioClock = nullptr;
  m_render = nullptr;
  m_client = nullptr;
}

// Also the way back from a pause: the endpoint is then still open, and only starting it and
// attaching the clock remain. m_started keeps a repeated call from starting it twice.
HRESULT CDSoundRender::OnStartStreaming() {
  HRESULT hr = OpenEndpoint();
  if (FAILED(hr)) return hr;
  if (!m_started) {
    hr = m_client->Start();
    if (FAILED(hr)) return hr;
    m_started = true;
    m_clock->Started(m_audioClock, m_client);
  }
  return S_OK;
}

HRESULT CDSoundRender::OnStopStreaming() {
  // Paused: the endpoint holds what it has and stops playing.
  if (m_client && m_started) {
    // Before the endpoint stops, so that the system clock takes over from the position reached.
    m_clock->Stopped();
    m_client->Stop();
    m_started = false;
  }
  return S_OK;
}

HRESULT CDSoundRender::Inactive() {
  // Lets a Write that waits for room give up before the endpoint is taken away.
  SetEvent(m_wake);
  CloseEndpoint();
  return CBaseRenderer::Inactive();
}

STDMETHODIMP CDSoundRender::Stop() {
  // Signalled ahead of the base class, so a Write waiting for room does not hold up the stop.
  SetEvent(m_wake);
  return CBaseRenderer::Stop();
}

HRESULT CDSoundRender::BeginFlush() {
  SetEvent(m_wake);
  HRESULT hr = CBaseRenderer::BeginFlush();
  // A seek: what the endpoint holds is of the old position.
  CAutoLock lock(&m_RendererLock);
  if (m_client) {
    const bool wasStarted = m_started;
    // A running stream refuses Reset, hence the stop around it. Reset drops the queued frames and
    // returns the position to zero; the clock stays attached and corrects its start point at its
    // next reading.
    if (wasStarted) m_client->Stop();
    m_client->Reset();
    if (wasStarted) m_client->Start();
  }
  ++m_discontinuities;
  return hr;
}

// The stream is complete when the endpoint has played what it was given, not
// when the last sample went into its buffer: a player that moves on at
// EC_COMPLETE would otherwise cut the last buffer of every track. Until then
// the base class's one-shot timer looks again when the queued frames should
// have played.
HRESULT CDSoundRender::SendEndOfStream() {
  {
    CAutoLock lock(&m_RendererLock);
    // Nothing to do before the end has arrived, after it was delivered, outside streaming, while a
    // sample is still held, or when a timer is already set to look again.
    if (!IsEndOfStream() || IsEndOfStreamDelivered() || !IsStreaming() || HaveCurrentSample() || m_EndOfStreamTimer)
      return S_OK;
    UINT32 padding = 0;
    const DWORD rate = LayoutOf(m_type).rate;
    if (m_client && m_started && rate && SUCCEEDED(m_client->GetCurrentPadding(&padding)) && padding > 0) {
      // The queued frames as time, rounded up by one: 4800 frames at 48000 Hz give 100 + 1 = 101
      // ms. Should the timer not be created, the end is delivered at once.
      const UINT delayMs = static_cast<UINT>(static_cast<std::uint64_t>(padding) * 1000 / rate) + 1;
      m_EndOfStreamTimer = timeSetEvent(delayMs, 1, &CBaseRenderer::EndOfStreamTimer, reinterpret_cast<DWORD_PTR>(this),
                                        TIME_ONESHOT | TIME_CALLBACK_FUNCTION);
      if (m_EndOfStreamTimer) return S_OK;
    }
  }
  // Everything played: the clock runs on by itself from here (it sees the
  // endpoint has nothing left), and follows the endpoint again should a seek
  // bring more sound while the endpoint runs.
  // The base class delivers the end without this lock (see its lock order).
  return CBaseRenderer::SendEndOfStream();
}

HRESULT CDSoundRender::BreakConnect() {
  CloseEndpoint();
  // Emptied with its format block freed: InitMediaType alone only clears it.
  m_type = CMediaType();
  return CBaseRenderer::BreakConnect();
}

// Passes one sample to the endpoint, converted first when m_convert is set. Without an endpoint or
// data the sample is dropped with success, so the stream goes on.
HRESULT CDSoundRender::DoRenderSample(IMediaSample* sample) {
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return E_POINTER;
  const long bytes = sample->GetActualDataLength();
  if (!m_client || m_inBlock == 0 || bytes <= 0) return S_OK;
  if (sample->IsDiscontinuity() == S_OK) ++m_discontinuities;
  // Whole frames only; bytes of an incomplete last frame are left out.
  const UINT32 frames = static_cast<UINT32>(bytes / m_inBlock);
  const PcmLayout in = LayoutOf(m_type);
  m_lastBufferMs = in.rate ? static_cast<DWORD>(static_cast<std::uint64_t>(frames) * 1000 / in.rate) : 0;
  if (!m_convert) return Write(data, frames);
  // To the engine's float samples, with the balance applied.
  m_converted.resize(static_cast<std::size_t>(frames) * m_channels * sizeof(float));
  auto* out = reinterpret_cast<float*>(m_converted.data());
  // Read once, so one sample has the same gains throughout. Balance is in hundredths of a decibel
  // and only ever quiets the far side: 600 gives the left channel 10^(-0.3), about 0.5, and leaves
  // the right at 1.
  const LONG balance = m_balance.load();
  const float left = balance > 0 ? std::pow(10.0f, -balance / 2000.0f) : 1.0f;
  const float right = balance < 0 ? std::pow(10.0f, balance / 2000.0f) : 1.0f;
  const WORD step = static_cast<WORD>(m_inBits / 8);
  for (UINT32 f = 0; f < frames; ++f)
    for (WORD c = 0; c < m_channels; ++c) {
      float v = SampleToFloat(data + f * m_inBlock + c * step, m_inBits, m_inFloat);
      // Only the first two channels are weighted; mono and further channels pass unchanged.
      if (balance != 0 && m_channels >= 2) v *= c == 0 ? left : c == 1 ? right : 1.0f;
      out[f * m_channels + c] = v;
    }
  return Write(m_converted.data(), frames);
}

// Copies frames into the endpoint's buffer in as many pieces as its free room demands, waiting
// when it is full. With 600 frames free, a sample of 1024 goes in as 600 and then, once room
// appears, the other 424 or part of them. Being woken by a stop or flush ends it with success and
// drops the rest.
HRESULT CDSoundRender::Write(const BYTE* data, UINT32 frames) {
  UINT32 done = 0;
  while (done < frames) {
    UINT32 padding = 0;
    HRESULT hr = m_client->GetCurrentPadding(&padding);
    if (FAILED(hr)) return hr;
    const UINT32 room = m_bufferFrames > padding ? m_bufferFrames - padding : 0;
    if (room == 0) {
      // Wait for the endpoint to take some, or for a stop or flush.
      HANDLE handles[2] = {m_wake, m_bufferEvent};
      // With both events signalled the lower index is reported, so a stop or flush wins over new
      // room.
      const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, 1000);
      if (woke == WAIT_OBJECT_0) return S_OK;
      // A second without room is expected when the endpoint is not playing, and the rest is given
      // up. While it plays, the second is counted as a break and the wait goes on.
      if (woke == WAIT_TIMEOUT && !m_started) return S_OK;
      if (woke == WAIT_TIMEOUT) ++m_breaks;
      continue;
    }
    const UINT32 chunk = std::min(room, frames - done);
    BYTE* buffer = nullptr;
    hr = m_render->GetBuffer(chunk, &buffer);
    if (FAILED(hr)) return hr;
    std::memcpy(buffer, data + static_cast<std::size_t>(done) * (m_convert ? m_outBlock : m_inBlock),
                static_cast<std::size_t>(chunk) * (m_convert ? m_outBlock : m_inBlock));
    hr = m_render->ReleaseBuffer(chunk, 0);
    if (FAILED(hr)) return hr;
    done += chunk;
  }
  return S_OK;
}

// ------------------------------------------------------------------ IBasicAudio

void CDSoundRender::ApplyVolume() {
  // Hundredths of a decibel become a linear factor: -600 gives about 0.5. The lowest value,
  // -10000, is made true silence, not the 0.00001 that the formula would give.
  const LONG db = m_volumeDb.load();
  if (m_volume) m_volume->SetMasterVolume(db <= -10000 ? 0.0f : std::pow(10.0f, db / 2000.0f), nullptr);
}

STDMETHODIMP CDSoundRender::put_Volume(LONG volume) {
  if (volume < -10000 || volume > 0) return E_INVALIDARG;
  CAutoLock lock(&m_InterfaceLock);
  // Kept even when no endpoint is open; OpenEndpoint applies it later.
  m_volumeDb = volume;
  ApplyVolume();
  return S_OK;
}

STDMETHODIMP CDSoundRender::get_Volume(LONG* volume) {
  CheckPointer(volume, E_POINTER);
  *volume = m_volumeDb;
  return S_OK;
}

STDMETHODIMP CDSoundRender::put_Balance(LONG balance) {
  if (balance < -10000 || balance > 10000) return E_INVALIDARG;
  // DoRenderSample reads this value afresh for each sample it converts.
  m_balance = balance;
  return S_OK;
}

STDMETHODIMP CDSoundRender::get_Balance(LONG* balance) {
  CheckPointer(balance, E_POINTER);
  *balance = m_balance;
  return S_OK;
}

// The dispatch half of IBasicAudio is only a shell: no type information and no names, so callers
// use the interface's own methods.
STDMETHODIMP CDSoundRender::GetTypeInfoCount(UINT* count) {
  CheckPointer(count, E_POINTER);
  *count = 0;
  return S_OK;
}
STDMETHODIMP CDSoundRender::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP CDSoundRender::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }
STDMETHODIMP CDSoundRender::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

STDMETHODIMP CDSoundRender::GetStatParam(DWORD param, DWORD* value1, DWORD* value2) {
  CheckPointer(value1, E_POINTER);
  // The second value is optional and unused by these statistics, so it is cleared whatever the
  // parameter.
  if (value2) *value2 = 0;
  switch (param) {
    case AM_AUDREND_STAT_PARAM_BREAK_COUNT:
      *value1 = m_breaks;
      return S_OK;
    case AM_AUDREND_STAT_PARAM_LAST_BUFFER_DUR:
      *value1 = m_lastBufferMs;
      return S_OK;
    case AM_AUDREND_STAT_PARAM_DISCONTINUITIES:
      *value1 = m_discontinuities;
      return S_OK;
    case AM_AUDREND_STAT_PARAM_BUFFERFULLNESS: {
      CAutoLock lock(&m_InterfaceLock);
      UINT32 padding = 0;
      // Fullness is a percentage of the endpoint's buffer, 4800 queued frames of 9600 being 50,
      // and has no answer without an open endpoint.
      if (!m_client || m_bufferFrames == 0 || FAILED(m_client->GetCurrentPadding(&padding))) return E_FAIL;
      *value1 = padding * 100 / m_bufferFrames;
      return S_OK;
    }
    default:
      return E_NOTIMPL;
  }
}

// ------------------------------------------------------------------ devices

void RegisterAudioRendererDevices() {
  struct Device {
    std::wstring name;
    GUID guid;
  };
  std::vector<Device> devices;
  DirectSoundEnumerateW(
      [](LPGUID guid, LPCWSTR description, LPCWSTR, LPVOID context) -> BOOL {
        auto* list = static_cast<std::vector<Device>*>(context);
        // The enumeration reports the default device with a null identifier. It is stored as
        // GUID_NULL, which Load reads as no particular device.
        if (!guid)
          list->push_back({kDefaultDevice, GUID_NULL});
        else if (description && *description)
          list->push_back({std::wstring(kDevicePrefix) + description, *guid});
        return TRUE;
      },
      &devices);
  const REGPINTYPES types[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}, {&MEDIATYPE_Audio, &MEDIASUBTYPE_IEEE_FLOAT}};
  const REGFILTERPINS pins[] = {
      {const_cast<LPWSTR>(L"Audio Input pin (rendered)"), TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 2, types}};
  std::vector<std::wstring> keep;
  for (const auto& d : devices) {
    // The default device ranks above the others, as on Windows.
    REGFILTER2 filter{};
    filter.dwVersion = 1;
    // Automatic graph building passes over filters of the lowest merit, so the other devices play
    // only when chosen by name.
    filter.dwMerit = IsEqualGUID(d.guid, GUID_NULL) ? MERIT_PREFERRED : MERIT_DO_NOT_USE;
    filter.cPins = 1;
    filter.rgPins = pins;
    // "@device:cm:" names may not hold a backslash.
    std::wstring name = d.name;
    std::replace(name.begin(), name.end(), L'\\', L'/');
    RegisterClassManagerDevice(CLSID_AudioRendererCategory, name, CLSID_DSoundRender, &filter,
                               {{L"DSGuid", GuidText(d.guid)}});
    // The name after replacement is kept, as that is the one the category lists and the sweep
    // below compares.
    keep.push_back(name);
  }
  // Endpoints that went away leave the category; other renderers stay.
  for (const auto& instance : ListCategoryInstances(DeviceKind::ClassManager, CLSID_AudioRendererCategory)) {
    // An entry is recognised by its name alone, the default device's exactly and the others by
    // their prefix, which rfind tests at position 0 only.
    const bool ours = instance == kDefaultDevice || instance.rfind(kDevicePrefix, 0) == 0;
    if (ours && std::find(keep.begin(), keep.end(), instance) == keep.end())
      UnregisterClassManagerDevice(CLSID_AudioRendererCategory, instance);
  }
}

}  // namespace qmv::platform::dshow
