/*
 * Turns the settings and an input format into an initialised WASAPI client. CreateDevice passes
 * CreateBackend to the worker through Run; there ActivateEndpoint finds the endpoint and activates
 * a client, a format is negotiated with it, and InitializeClient opens it, after which the output
 * device is built on the calling thread. Helpers inside a job report failure by throwing, and
 * WorkerThread turns that into the HRESULT that Run returns. A missing endpoint does not throw:
 * ActivateEndpoint leaves audioClient empty and its callers test for that. RenewBackend repeats
 * the activation and initialisation with the format and buffer size already chosen.
 */
#include "filters/audio/placid/DeviceManager.h"

#include <pthread.h>

#include <cstring>
#include <new>

#include "filters/audio/placid/PlacidCommon.h"
#include "platform/audio/functiondiscoverykeys_devpkey.h"
#include "platform/base/crt_malloc.h"
#include "platform/com/objbase.h"
#include "platform/com/propidl.h"
#include "platform/dshow/baseclasses/combase.h"
#include "platform/dshow/ksmedia.h"
#include "platform/threads/synchapi.h"

namespace PlacidAudioRenderer {
namespace {

// Counts the default multimedia render endpoint's changes.
class AudioDeviceNotificationClient final : public CUnknown, public IMMNotificationClient {
 public:
  // The counter belongs to the DeviceManager, whose destructor unregisters this object before the
  // counter goes away.
  explicit AudioDeviceNotificationClient(std::atomic<UINT32>* serial)
      : CUnknown(L"PlacidAR endpoint notifications", nullptr), m_serial(serial) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IMMNotificationClient)) return GetInterface(static_cast<IMMNotificationClient*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  STDMETHODIMP OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
  STDMETHODIMP OnDeviceAdded(LPCWSTR) override { return S_OK; }
  STDMETHODIMP OnDeviceRemoved(LPCWSTR) override { return S_OK; }
  STDMETHODIMP OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
    // The system reports a new default once for each role, so counting one flow and one role
    // avoids raising the serial several times for a single change. The call arrives on a thread of
    // the system's, hence the atomic counter.
    if (flow == eRender && role == eMultimedia) ++*m_serial;
    return S_OK;
  }
  STDMETHODIMP OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

 private:
  std::atomic<UINT32>* m_serial;
};

// Pairs with _aligned_malloc in CopyWaveFormat, while the block from GetMixFormat needs
// CoTaskMemFree. The shared pointer carries its deleter along, so both kinds fit in one
// SharedWaveFormat type.
struct AlignedFreeDeleter {
  void operator()(const WAVEFORMATEX* format) const { _aligned_free(const_cast<WAVEFORMATEX*>(format)); }
};

struct CoTaskMemFreeDeleter {
  void operator()(const WAVEFORMATEX* format) const { CoTaskMemFree(const_cast<WAVEFORMATEX*>(format)); }
};

// The usual masks of 1 to 8 channels.
uint32_t DefaultMask(uint32_t channels) {
  // Indexed by channel count; entry 0 means no layout. Four channels are the three fronts and back
  // centre (0x107), seven are 5.1 with back centre (0x13F), and eight have side speakers besides
  // the back pair (0x63F).
  static const uint32_t kMasks[9] = {0, 0x4, 0x3, 0x7, 0x107, 0x37, 0x3F, 0x13F, 0x63F};
  return channels <= 8 ? kMasks[channels] : 0;
}

// `container` is the space a sample takes and `valid` the bits in use, so 24-bit samples in 32-bit
// slots pass 32 and 24. Six channels in 32-bit containers at 48000 Hz give a block of 24 bytes and
// 1152000 bytes a second.
WAVEFORMATEXTENSIBLE Extensible(uint32_t rate, uint32_t channels, uint32_t mask, WORD container, WORD valid,
                                const GUID& subFormat) {
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = static_cast<WORD>(channels);
  f.Format.nSamplesPerSec = rate;
  f.Format.wBitsPerSample = container;
  f.Format.nBlockAlign = static_cast<WORD>(container / 8 * channels);
  f.Format.nAvgBytesPerSec = rate * f.Format.nBlockAlign;
  // The bytes WAVEFORMATEXTENSIBLE adds to WAVEFORMATEX. CopyWaveFormat copies this many beyond
  // the base, and ChannelMaskOf reads the mask only when they are announced.
  f.Format.cbSize = 22;
  f.Samples.wValidBitsPerSample = valid;
  f.dwChannelMask = mask;
  f.SubFormat = subFormat;
  return f;
}

// A property that is absent or of another type gives an empty string. The text is copied out
// before PropVariantClear frees it.
std::wstring ReadString(IPropertyStore* store, const PROPERTYKEY& key) {
  PROPVARIANT value;
  PropVariantInit(&value);
  std::wstring text;
  if (SUCCEEDED(store->GetValue(key, &value)) && value.vt == VT_LPWSTR && value.pwszVal) text = value.pwszVal;
  PropVariantClear(&value);
  return text;
}

// A value that is absent or of another type reads as 0, which for the event-driven property means
// that the endpoint counts as not supporting it.
uint32_t ReadNumber(IPropertyStore* store, const PROPERTYKEY& key) {
  PROPVARIANT value;
  PropVariantInit(&value);
  uint32_t number = 0;
  if (SUCCEEDED(store->GetValue(key, &value)) && value.vt == VT_UI4) number = value.ulVal;
  PropVariantClear(&value);
  return number;
}

// The settings' endpoint id (empty for the default), exclusive flag and
// buffer duration.
struct OutputDevice {
  std::wstring id;
  BOOL exclusive = FALSE;
  UINT32 bufferMs = 200;
};

OutputDevice ReadOutputDevice(ISettings* settings) {
  OutputDevice out;
  LPWSTR id = nullptr;
  ThrowIfFailed(settings->GetOutputDevice(&id, &out.exclusive, &out.bufferMs));
  if (id) out.id = id;
  CoTaskMemFree(id);
  return out;
}

}  // namespace

SharedWaveFormat CopyWaveFormat(const WAVEFORMATEX& format) {
  // cbSize bytes are read past the base structure, so the caller's block must really hold them.
  const size_t size = sizeof(WAVEFORMATEX) + format.cbSize;
  auto* copy = static_cast<WAVEFORMATEX*>(_aligned_malloc(size, 4));
  if (!copy) throw std::bad_alloc();
  std::memcpy(copy, &format, size);
  return SharedWaveFormat(copy, AlignedFreeDeleter());
}

uint32_t ChannelMaskOf(const WAVEFORMATEX& format) {
  if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22)
    return reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format).dwChannelMask;
  return DefaultMask(format.nChannels);
}

// ------------------------------------------------------------ the worker

DeviceManager::DeviceManager(HRESULT& result) {
  // Both events reset themselves, so one SetEvent releases one wait: a wake for each job and a
  // done for each result.
  m_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!m_wake || !m_done) {
    result = E_OUTOFMEMORY;
    return;
  }
  // Started only once both events exist. Without a thread Run answers E_UNEXPECTED, so a manager
  // that failed above needs no other check.
  m_thread = std::thread([this] { WorkerThread(); });
  result = Run([this] {
    return CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_enumerator));
  });
  if (FAILED(result)) return;
  auto* client = new (std::nothrow) AudioDeviceNotificationClient(&m_defaultDeviceSerial);
  if (!client) {
    result = E_OUTOFMEMORY;
    return;
  }
  // A CUnknown object starts with a reference count of zero; this query takes the first reference,
  // which m_notificationClient then owns.
  client->NonDelegatingQueryInterface(__uuidof(IMMNotificationClient), reinterpret_cast<void**>(&m_notificationClient));
  result = m_enumerator->RegisterEndpointNotificationCallback(m_notificationClient);
}

DeviceManager::~DeviceManager() {
  // Unregistering comes first, so that no notification can reach the counter while the manager is
  // being taken down.
  if (m_enumerator && m_notificationClient) m_enumerator->UnregisterEndpointNotificationCallback(m_notificationClient);
  if (m_thread.joinable()) {
    // The enumerator is released on the worker, inside the COM apartment it was created in and
    // before that thread calls CoUninitialize.
    Run([this] {
      m_enumerator.Release();
      return S_OK;
    });
    // m_exit is set before the wake: the worker finds no job, goes back to its loop condition and
    // leaves.
    m_exit = true;
    SetEvent(m_wake);
    m_thread.join();
  }
  m_notificationClient.Release();
  if (m_wake) CloseHandle(m_wake);
  if (m_done) CloseHandle(m_done);
}

// Because the caller blocks until the job has ended, jobs may capture its locals by reference. A
// job must not call Run itself: the worker would wait for a lock that is held by the caller
// waiting for that very job.
HRESULT DeviceManager::Run(const std::function<HRESULT()>& job) {
  if (!m_thread.joinable()) return E_UNEXPECTED;
  std::lock_guard<std::mutex> one(m_jobLock);
  m_job = job;
  SetEvent(m_wake);
  WaitForSingleObject(m_done, INFINITE);
  return m_result;
}

void DeviceManager::WorkerThread() {
  pthread_setname_np(pthread_self(), "PlacidAR device");
  const HRESULT initialized = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  while (!m_exit) {
    WaitForSingleObject(m_wake, INFINITE);
    // The destructor's wake comes without a job.
    if (!m_job) continue;
    // An exception leaving the thread function would end the process, so the expected kinds become
    // result codes here.
    try {
      m_result = m_job();
    } catch (const HResultException& e) {
      m_result = e.hr;
    } catch (const std::bad_alloc&) {
      m_result = E_OUTOFMEMORY;
    }
    // Cleared before m_done is signalled, since the next caller may store its job as soon as this
    // one returns.
    m_job = nullptr;
    SetEvent(m_done);
  }
  // CoUninitialize must only balance a CoInitializeEx that succeeded.
  if (SUCCEEDED(initialized)) CoUninitialize();
}

// ------------------------------------------------------------ endpoints

void DeviceManager::ActivateEndpoint(AudioDeviceBackend& backend) {
  if (!m_enumerator) throw HResultException{E_UNEXPECTED};
  CComPtr<IMMDevice> device;
  // A given id is compared with the active endpoints one by one. When none matches, for instance
  // because the device is unplugged, the function returns without a client and without an error.
  if (backend.id && !backend.id->empty()) {
    CComPtr<IMMDeviceCollection> endpoints;
    ThrowIfFailed(m_enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &endpoints));
    UINT count = 0;
    ThrowIfFailed(endpoints->GetCount(&count));
    for (UINT i = 0; i < count && !device; ++i) {
      CComPtr<IMMDevice> candidate;
      ThrowIfFailed(endpoints->Item(i, &candidate));
      LPWSTR id = nullptr;
      ThrowIfFailed(candidate->GetId(&id));
      if (*backend.id == id) device = candidate;
      CoTaskMemFree(id);
    }
  } else {
    const HRESULT hr = m_enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, &device);
    // No render endpoint at all is treated like an id that was not found, not as a failure.
    if (hr == E_NOTFOUND) return;
    ThrowIfFailed(hr);
    LPWSTR id = nullptr;
    ThrowIfFailed(device->GetId(&id));
    // The default endpoint's real id replaces the empty one, so a later RenewBackend reopens this
    // same endpoint even if the default has moved meanwhile.
    backend.id = std::make_shared<std::wstring>(id);
    CoTaskMemFree(id);
  }
  if (!device) return;
  CComPtr<IPropertyStore> store;
  ThrowIfFailed(device->OpenPropertyStore(STGM_READ, &store));
  backend.adapterName = std::make_shared<std::wstring>(ReadString(store, PKEY_DeviceInterface_FriendlyName));
  backend.endpointName = std::make_shared<std::wstring>(ReadString(store, PKEY_Device_DeviceDesc));
  backend.formFactor = ReadNumber(store, PKEY_AudioEndpoint_FormFactor);
  backend.formFactorRead = true;
  backend.supportsEventDriven = ReadNumber(store, PKEY_AudioEndpoint_Supports_EventDriven_Mode) != 0;
  ThrowIfFailed(device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr,
                                 reinterpret_cast<void**>(&backend.audioClient)));
}

void DeviceManager::AppendExclusiveCandidates(std::vector<WAVEFORMATEXTENSIBLE>& list, uint32_t rate, uint32_t channels,
                                              uint32_t mask) {
  list.push_back(Extensible(rate, channels, mask, 32, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT));
  list.push_back(Extensible(rate, channels, mask, 32, 32, KSDATAFORMAT_SUBTYPE_PCM));
  list.push_back(Extensible(rate, channels, mask, 24, 24, KSDATAFORMAT_SUBTYPE_PCM));
  list.push_back(Extensible(rate, channels, mask, 32, 24, KSDATAFORMAT_SUBTYPE_PCM));
  list.push_back(Extensible(rate, channels, mask, 16, 16, KSDATAFORMAT_SUBTYPE_PCM));
}

// The order is the preference, as CreateBackend takes the first format accepted. Within each
// layout the input's rate comes before the mix rate, so resampling is avoided where possible.
// Equal rates merely put the same formats in the list twice.
std::vector<WAVEFORMATEXTENSIBLE> DeviceManager::ExclusiveCandidates(const WAVEFORMATEX& input, const WAVEFORMATEX& mix,
                                                                     uint32_t formFactor) {
  std::vector<WAVEFORMATEXTENSIBLE> list;
  const uint32_t inRate = input.nSamplesPerSec, inChannels = input.nChannels, inMask = ChannelMaskOf(input);
  const uint32_t mixRate = mix.nSamplesPerSec, mixChannels = mix.nChannels, mixMask = ChannelMaskOf(mix);
  // A digital display link is offered the input's own channel layout first; other endpoints are
  // only offered the layout of their mix format.
  if (formFactor == DigitalAudioDisplayDevice) {
    AppendExclusiveCandidates(list, inRate, inChannels, inMask);
    AppendExclusiveCandidates(list, mixRate, inChannels, inMask);
    if (inMask == 0x3F || inMask == 0x60F) {
      // 5.1 with back speakers and 5.1 with side speakers, swapped.
      AppendExclusiveCandidates(list, inRate, inChannels, inMask ^ 0x630);
      AppendExclusiveCandidates(list, mixRate, inChannels, inMask ^ 0x630);
    }
  }
  AppendExclusiveCandidates(list, inRate, mixChannels, mixMask);
  AppendExclusiveCandidates(list, mixRate, mixChannels, mixMask);
  // Last come plain 16-bit PCM headers, for drivers that reject the extensible form. Their cbSize
  // stays 0, so CopyWaveFormat copies just the base structure.
  for (uint32_t rate : {inRate, mixRate}) {
    WAVEFORMATEXTENSIBLE pcm{};
    pcm.Format.wFormatTag = WAVE_FORMAT_PCM;
    pcm.Format.nChannels = static_cast<WORD>(mixChannels);
    pcm.Format.nSamplesPerSec = rate;
    pcm.Format.wBitsPerSample = 16;
    pcm.Format.nBlockAlign = static_cast<WORD>(2 * mixChannels);
    pcm.Format.nAvgBytesPerSec = rate * pcm.Format.nBlockAlign;
    list.push_back(pcm);
  }
  return list;
}

void DeviceManager::InitializeClient(AudioDeviceBackend& b, REFERENCE_TIME duration) {
  const DWORD flags = AUDCLNT_STREAMFLAGS_NOPERSIST | (b.eventMode ? AUDCLNT_STREAMFLAGS_EVENTCALLBACK : 0);
  const AUDCLNT_SHAREMODE mode = b.exclusive ? AUDCLNT_SHAREMODE_EXCLUSIVE : AUDCLNT_SHAREMODE_SHARED;
  // WASAPI wants the period equal to the buffer duration for exclusive event-driven streams, and 0
  // in shared mode.
  HRESULT hr = b.audioClient->Initialize(mode, flags, duration, b.exclusive && b.eventMode ? duration : 0,
                                         b.waveFormat.get(), nullptr);
  // The driver wants another buffer size. After this error GetBufferSize gives the next aligned
  // frame count, but the client cannot be initialised a second time, so a fresh one is activated.
  // With 1056 frames at 48000 Hz the new duration is 220000 units of 100 ns, or 22 ms.
  if (hr == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED && b.exclusive && b.eventMode) {
    UINT32 frames = 0;
    ThrowIfFailed(b.audioClient->GetBufferSize(&frames));
    b.audioClient.Release();
    ActivateEndpoint(b);
    if (!b.audioClient) throw HResultException{E_FAIL};
    duration = FramesToTime(frames, b.waveFormat->nSamplesPerSec);
    hr = b.audioClient->Initialize(mode, flags, duration, duration, b.waveFormat.get(), nullptr);
  }
  ThrowIfFailed(hr);
  ThrowIfFailed(
      b.audioClient->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&b.audioRenderClient)));
  ThrowIfFailed(b.audioClient->GetService(__uuidof(IAudioClock), reinterpret_cast<void**>(&b.audioClock)));
  ThrowIfFailed(b.audioClient->GetStreamLatency(&b.latency));
  ThrowIfFailed(b.audioClient->GetBufferSize(&b.bufferSize));
}

HRESULT DeviceManager::CreateBackend(AudioDeviceBackend& b, const SharedWaveFormat& format, bool realtime,
                                     ISettings* settings) {
  const OutputDevice configured = ReadOutputDevice(settings);
  b.id = std::make_shared<std::wstring>(configured.id);
  const WAVEFORMATEX& input = *format;
  b.bitstream = SampleFormatOf(input) == SampleFormat::Unknown;
  // Compressed data cannot pass through the shared mixer, so a bitstream forces exclusive mode
  // whatever the settings say.
  b.exclusive = b.bitstream || configured.exclusive;
  b.realtime = realtime;
  b.bufferDuration = configured.bufferMs;

  ActivateEndpoint(b);
  if (!b.audioClient) {
    // A configured endpoint that is gone: the default one, with 200 ms.
    if (configured.id.empty()) return E_FAIL;
    b.id = std::make_shared<std::wstring>();
    b.bufferDuration = 200;
    ActivateEndpoint(b);
    if (!b.audioClient) return E_FAIL;
  }

  WAVEFORMATEX* mix = nullptr;
  ThrowIfFailed(b.audioClient->GetMixFormat(&mix));
  b.mixFormat = SharedWaveFormat(mix, CoTaskMemFreeDeleter());
  const uint32_t inMask = ChannelMaskOf(input);
  const uint32_t mixMask = ChannelMaskOf(*mix);

  if (b.bitstream) {
    b.waveFormat = format;
    b.sampleFormat = SampleFormat::Unknown;
  } else if (b.exclusive) {
    b.waveFormat.reset();
    for (const WAVEFORMATEXTENSIBLE& candidate : ExclusiveCandidates(input, *mix, b.formFactor)) {
      if (SUCCEEDED(b.audioClient->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &candidate.Format, nullptr))) {
        b.waveFormat = CopyWaveFormat(candidate.Format);
        b.sampleFormat = SampleFormatOf(candidate.Format);
        break;
      }
    }
    // No candidate was accepted: the block below then opens the endpoint in shared mode instead of
    // failing.
    if (!b.waveFormat) b.exclusive = false;
  }
  if (!b.bitstream && !b.exclusive) {
    // The mix format is the starting point and remains in place if no candidate is accepted or the
    // system mixer is to be bypassed.
    b.waveFormat = b.mixFormat;
    b.sampleFormat = SampleFormat::Float;
    std::vector<WAVEFORMATEXTENSIBLE> candidates;
    const uint32_t rate = mix->nSamplesPerSec;
    const GUID& floatType = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    // 6.1 input is offered as 7.1 first, ahead of its own layout.
    if (inMask == 0x13F) candidates.push_back(Extensible(rate, 8, 0x63F, 32, 32, floatType));
    candidates.push_back(Extensible(rate, input.nChannels, inMask, 32, 32, floatType));
    if (inMask == 0x3F || inMask == 0x60F)
      candidates.push_back(Extensible(rate, input.nChannels, inMask ^ 0x630, 32, 32, floatType));
    const bool stereoMix = mix->nChannels == 2 && mixMask == 0x3;
    for (const WAVEFORMATEXTENSIBLE& candidate : candidates) {
      WAVEFORMATEX* closest = nullptr;
      const HRESULT hr = b.audioClient->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, &candidate.Format, &closest);
      if (closest) CoTaskMemFree(closest);
      // S_FALSE also counts as success but only means that a similar format exists, so the test is
      // for S_OK itself.
      if (hr != S_OK) continue;
      const bool otherLayout = candidate.Format.nChannels != mix->nChannels || candidate.dwChannelMask != mixMask;
      // Opening with another layout would leave the channel conversion to the system. If the
      // settings refuse that, or crossfeed needs the stereo signal here, the mix format is kept
      // and the choice is recorded. The search ends at the first accepted candidate either way.
      if (otherLayout && (settings->GetIgnoreSystemChannelMixer() || (settings->GetCrossfeedEnabled() && stereoMix)))
        b.ignoredSystemChannelMixer = true;
      else
        b.waveFormat = CopyWaveFormat(candidate.Format);
      break;
    }
  }

  b.eventMode = realtime || (b.exclusive && b.supportsEventDriven);
  REFERENCE_TIME defaultPeriod = 0, minimumPeriod = 0;
  ThrowIfFailed(b.audioClient->GetDevicePeriod(&defaultPeriod, &minimumPeriod));
  // Durations are in units of 100 ns: a timer-driven client with 200 ms asks for 2000000, while
  // event-driven ones ask for a single device period, the shortest one for real-time sources.
  const REFERENCE_TIME duration =
      b.eventMode ? (realtime ? minimumPeriod : defaultPeriod) : static_cast<REFERENCE_TIME>(b.bufferDuration) * 10000;
  InitializeClient(b, duration);
  return S_OK;
}

std::unique_ptr<AudioDevice> DeviceManager::CreateDevice(const SharedWaveFormat& format, bool realtime,
                                                         ISettings* settings) {
  if (!format || !settings) return nullptr;
  auto backend = std::make_shared<AudioDeviceBackend>();
  if (FAILED(Run([&] { return CreateBackend(*backend, format, realtime, settings); }))) return nullptr;
  // The device constructors run outside Run, so their exceptions have to be caught here.
  try {
    if (backend->eventMode) return std::make_unique<AudioDeviceEvent>(backend);
    return std::make_unique<AudioDevicePush>(backend);
  } catch (const HResultException&) {
    return nullptr;
  }
}

HRESULT DeviceManager::CheckBitstreamFormat(const SharedWaveFormat& format, ISettings* settings) {
  if (!format || !settings) return E_POINTER;
  return Run([&]() -> HRESULT {
    AudioDeviceBackend backend;
    // Only the configured endpoint is asked. Unlike CreateBackend, this does not turn to the
    // default one when it is gone.
    backend.id = std::make_shared<std::wstring>(ReadOutputDevice(settings).id);
    ActivateEndpoint(backend);
    if (!backend.audioClient) return E_FAIL;
    return backend.audioClient->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, format.get(), nullptr);
  });
}

HRESULT DeviceManager::GetDefaultDeviceId(LPWSTR* id) {
  if (!id) return E_POINTER;
  *id = nullptr;
  return Run([&]() -> HRESULT {
    if (!m_enumerator) return E_UNEXPECTED;
    CComPtr<IMMDevice> device;
    ThrowIfFailed(m_enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, &device));
    return device->GetId(id);
  });
}

// The old interfaces are released before the new client is opened, because an exclusive stream
// would block its successor. After a failure the backend is therefore left without its former
// client.
bool DeviceManager::RenewBackend(AudioDeviceBackend& backend) {
  const HRESULT hr = Run([&]() -> HRESULT {
    backend.audioClock.Release();
    backend.audioRenderClient.Release();
    backend.audioClient.Release();
    ActivateEndpoint(backend);
    if (!backend.audioClient) return E_FAIL;
    // The former buffer size is turned back into a duration: 480 frames at 48000 Hz ask for 100000
    // units, or 10 ms.
    InitializeClient(backend, FramesToTime(backend.bufferSize, backend.waveFormat->nSamplesPerSec));
    return S_OK;
  });
  return SUCCEEDED(hr);
}

}  // namespace PlacidAudioRenderer
