// The QMV audio renderer's object: construction, interfaces, settings and
// volume; device notifications and the device list as streams.
#include <bs2b/bs2b.h>

#include <atomic>
#include <cmath>
#include <mutex>

#include "app/AppProfile.h"
#include "filters/audio/qmvrenderer/QmvAudioRenderer.h"
#include "filters/audio/qmvrenderer/QmvRendererPages.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/modules/libloaderapi.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/threadpoollegacyapiset.h"

namespace {

// Builds and tears down the renderer, hands out its interfaces and keeps its settings between the
// profile and memory. Setters store values under m_settingsLock; a change that affects the open
// device raises m_reinitRequested or m_deviceLost, and in stream state 2 also signals for data so
// that it is noticed soon. Device notifications come in through a separate listener object and
// raise the same m_deviceLost flag. Volume and balance are turned into ready-made gains here,
// which the DSP code then applies to the samples. Seeking calls are passed on to m_pPosition.
constexpr wchar_t kSection[] = L"Filters\\QMV Audio Renderer";

}  // namespace

// Hears the endpoint list for the renderer. The list holds a reference on
// each listener until it is unregistered, and the renderer unregisters only
// as it goes: registered itself, it would live as long as the process, its
// render, clock and device threads with it. The renderer detaches it first
// thing when it goes, so a notification on its way never reaches a renderer
// being destroyed.
class CQmvAudioRenderer::CEndpointListener final : public IMMNotificationClient {
 public:
  explicit CEndpointListener(CQmvAudioRenderer* renderer) : m_renderer(renderer) {}

  void Detach() {
    // After this returns, a late notification finds a null renderer and just answers S_OK.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_renderer = nullptr;
  }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Identity and the notification interface are all this object offers; nothing leads from it to
    // the renderer's own interfaces.
    if (riid != IID_IUnknown && riid != __uuidof(IMMNotificationClient)) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<IMMNotificationClient*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because the object may be deleted before the return.
    const ULONG left = --m_refs;
    if (!left) delete this;
    return left;
  }

  STDMETHODIMP OnDeviceStateChanged(LPCWSTR id, DWORD state) override {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_renderer ? m_renderer->OnDeviceStateChanged(id, state) : S_OK;
  }
  STDMETHODIMP OnDeviceAdded(LPCWSTR id) override {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_renderer ? m_renderer->OnDeviceAdded(id) : S_OK;
  }
  STDMETHODIMP OnDeviceRemoved(LPCWSTR id) override {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_renderer ? m_renderer->OnDeviceRemoved(id) : S_OK;
  }
  STDMETHODIMP OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_renderer ? m_renderer->OnDefaultDeviceChanged(flow, role, id) : S_OK;
  }
  STDMETHODIMP OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) override {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_renderer ? m_renderer->OnPropertyValueChanged(id, key) : S_OK;
  }

 private:
  // Starts at one, the reference the renderer's constructor owns and its destructor releases.
  std::atomic<ULONG> m_refs{1};
  // Held across each forwarded call: Detach waits for one in progress.
  std::recursive_mutex m_lock;
  // A plain pointer without a reference, read and cleared only under m_lock.
  CQmvAudioRenderer* m_renderer;
};

// Reports failure through phr and returns at the first step that fails, so the destructor must
// cope with an object that is only partly built.
CQmvAudioRenderer::CQmvAudioRenderer(LPUNKNOWN punk, HRESULT* phr)
    : CBaseRenderer(CLSID_QmvAudioRenderer, L"QMV Audio Renderer", punk, phr) {
  if (phr && FAILED(*phr)) return;
  LoadSettings();
  // Depends on LoadSettings having run, since the current mode starts out as the stored one.
  m_currentMode = m_settings.deviceMode;
  m_bs2b = bs2b_open();

  HRESULT result = E_FAIL;
  m_avrt = LoadLibraryW(L"avrt.dll");
  if (!m_avrt) {
    if (phr) *phr = result;
    return;
  }
  m_avSetMmThreadCharacteristics =
      reinterpret_cast<HANDLE(WINAPI*)(LPCWSTR, LPDWORD)>(GetProcAddress(m_avrt, "AvSetMmThreadCharacteristicsW"));
  m_avRevertMmThreadCharacteristics =
      reinterpret_cast<BOOL(WINAPI*)(HANDLE)>(GetProcAddress(m_avrt, "AvRevertMmThreadCharacteristics"));

  // The events created with FALSE as the second argument reset themselves: one signal releases one
  // wait.
  m_pauseRequest = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_resumeRequest = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_pausedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_resumedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_stopThread = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_deviceEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // These two are manual-reset and stay signalled for every waiter until they are explicitly
  // reset.
  m_needData = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_flushing = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_packetQueued = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_queueDrained = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!m_pauseRequest || !m_resumeRequest || !m_pausedEvent || !m_resumedEvent || !m_stopThread || !m_deviceEvent ||
      !m_needData || !m_flushing || !m_bs2b) {
    if (phr) *phr = E_OUTOFMEMORY;
    return;
  }
  HRESULT hr = S_OK;
  m_pin = new CQmvAudioRendererInputPin(this, &hr);
  // The base class reaches the pin through its own member. Both pointers name one object, which
  // the base class deletes, so m_pin must never be deleted separately.
  m_pInputPin = m_pin;
  if (FAILED(hr)) {
    if (phr) *phr = E_OUTOFMEMORY;
    return;
  }
  m_pPosition = new CRendererPosPassThru(L"QMV Audio Renderer position", GetOwner(), &hr, m_pin);
  m_clock = new CAudioSyncClock(GetOwner(), &hr);
  // A new base-class object starts with no references, so this one keeps the clock alive until the
  // destructor. It must be the non-delegating call, because an ordinary AddRef would count on the
  // owner instead.
  m_clock->NonDelegatingAddRef();
  if (FAILED(hr)) {
    if (phr) *phr = E_OUTOFMEMORY;
    return;
  }
  result = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&m_enumerator));
  if (SUCCEEDED(result)) {
    m_listener = new CEndpointListener(this);
    // A failed registration is not fatal: the renderer then works without device notifications.
    // The outcome is remembered so that the destructor unregisters only what was registered.
    m_notificationRegistered = SUCCEEDED(m_enumerator->RegisterEndpointNotificationCallback(m_listener));
    result = S_OK;
  }
  if (phr) *phr = result;
}

// The order matters: first the sources of outside calls are cut off, then the render thread is
// ended, and only then are the stream, queue, events and library it may use taken down.
CQmvAudioRenderer::~CQmvAudioRenderer() {
  if (m_listener) {
    m_listener->Detach();
    // Unregistering makes the enumerator give up its reference to the listener; the Release after
    // it drops the renderer's own.
    if (m_notificationRegistered) m_enumerator->UnregisterEndpointNotificationCallback(m_listener);
    m_listener->Release();
    m_listener = nullptr;
  }
  CancelIdleRelease();
  if (m_clock) {
    // Detaching comes before the release so that the clock is cut off from the renderer while it
    // certainly still exists.
    m_clock->Detach();
    m_clock->NonDelegatingRelease();
    m_clock = nullptr;
  }
  if (m_renderThread) {
    // The thread ends at its next wait; the device lock and the queue mutex
    // are never held across one, so waiting for it cannot deadlock.
    SetEvent(m_stopThread);
    // Waits without a limit, because everything below frees objects the thread may be using until
    // it ends.
    WaitForSingleObject(m_renderThread, INFINITE);
    CloseHandle(m_renderThread);
    m_renderThread = nullptr;
  }
  if (m_client && m_clientStarted) m_client->Stop();
  FlushQueue();
  for (HANDLE* event : {&m_pauseRequest, &m_resumeRequest, &m_pausedEvent, &m_resumedEvent, &m_stopThread,
                        &m_deviceEvent, &m_needData, &m_flushing, &m_packetQueued, &m_queueDrained})
    if (*event) CloseHandle(*event);
  // The services obtained from the client are released before the client, and the client before
  // its device.
  m_renderClient.Release();
  m_audioClock.Release();
  m_client.Release();
  m_device.Release();
  // The library stays loaded until the render thread is gone, because the function pointers taken
  // from it would otherwise point at unmapped code.
  if (m_avrt) FreeLibrary(m_avrt);
  m_enumerator.Release();
  m_tempo.Reset();
  if (m_bs2b) bs2b_close(m_bs2b);
  // The pin goes with the base renderer.
}

CUnknown* WINAPI CQmvAudioRenderer::CreateInstance(LPUNKNOWN punk, HRESULT* phr) {
  return NewChecked<CQmvAudioRenderer>(phr, punk);
}

// Works as a closed list: an interface not named here gets E_NOINTERFACE and is not offered to the
// base classes. A newly implemented interface must therefore be added here too.
STDMETHODIMP CQmvAudioRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  *ppv = nullptr;
  // The clock is a separate object and answers for itself, through its non-delegating query so
  // that the call does not come back to this filter.
  if (riid == __uuidof(IReferenceClock)) return m_clock->NonDelegatingQueryInterface(riid, ppv);
  // The filter implements several COM interfaces, so IDispatch is answered by way of IBasicAudio,
  // which derives from it.
  if (riid == __uuidof(IDispatch) || riid == __uuidof(IBasicAudio))
    return GetInterface(static_cast<IBasicAudio*>(this), ppv);
  if (riid == __uuidof(IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == __uuidof(IMMNotificationClient)) return GetInterface(static_cast<IMMNotificationClient*>(this), ppv);
  if (riid == __uuidof(IAMStreamSelect)) return GetInterface(static_cast<IAMStreamSelect*>(this), ppv);
  if (riid == __uuidof(ISpecifyPropertyPages) || riid == __uuidof(ISpecifyPropertyPages2))
    return GetInterface(static_cast<ISpecifyPropertyPages2*>(this), ppv);
  if (riid == __uuidof(IQmvAudioRendererFilter)) return GetInterface(static_cast<IQmvAudioRendererFilter*>(this), ppv);
  if (riid == __uuidof(IMediaPosition)) return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
  // These go straight to CBaseFilter, past the version in CBaseRenderer.
  if (riid == __uuidof(IBaseFilter) || riid == __uuidof(IMediaFilter) || riid == __uuidof(IPersist) ||
      riid == __uuidof(IAMovieSetup) || riid == __uuidof(IUnknown))
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  return E_NOINTERFACE;
}

// ------------------------------------------------------------ settings

void CQmvAudioRenderer::LoadSettings() {
  // Runs without the settings lock, as it is called from the constructor before the render thread
  // or the listener exists. A number outside its accepted set falls back to the default, so a
  // stored buffer duration of 70 becomes 50.
  Settings& s = m_settings;
  s.deviceMode = AppGetProfileInt(kSection, L"DeviceMode", 0);
  if (s.deviceMode != 0 && s.deviceMode != 1) s.deviceMode = 0;
  s.wasapiMethod = AppGetProfileInt(kSection, L"WasapiMethod", 0);
  if (s.wasapiMethod != 0 && s.wasapiMethod != 1) s.wasapiMethod = 0;
  s.bufferDuration = AppGetProfileInt(kSection, L"BufferDuration", 50);
  if (s.bufferDuration != 0 && s.bufferDuration != 50 && s.bufferDuration != 100) s.bufferDuration = 50;
  s.soundDeviceId = AppGetProfileString(kSection, L"SoundDeviceId", L"");
  s.soundDeviceName = AppGetProfileString(kSection, L"SoundDeviceName", L"");
  s.useBitExactOutput = AppGetProfileInt(kSection, L"UseBitExactOutput", 1);
  s.useSystemLayoutChannels = AppGetProfileInt(kSection, L"UseSystemLayoutChannels", 1);
  s.altCheckFormat = AppGetProfileInt(kSection, L"AltCheckFormat", 0);
  s.releaseDeviceIdle = AppGetProfileInt(kSection, L"ReleaseDeviceIdle", 0);
  s.crossFeed = AppGetProfileInt(kSection, L"CrossFeed", 0);
  s.dummyChannels = AppGetProfileInt(kSection, L"DummyChannels", 1);
  s.pauseKeepActive = AppGetProfileInt(kSection, L"PauseKeepActive", 0);
  // These copies let other threads read the flags without the settings lock; ConvertSample, for
  // one, reads m_dummyChannelsNow on each mixed block. They must be kept in step with m_settings.
  m_pauseKeepActiveNow = s.pauseKeepActive != FALSE;
  m_releaseDeviceIdleNow = s.releaseDeviceIdle != FALSE;
  m_dummyChannelsNow = s.dummyChannels != FALSE;
}

// The setters change only memory, so a change outlives the object only if this is called. The key
// names must match those in LoadSettings.
STDMETHODIMP CQmvAudioRenderer::SaveSettings() {
  CAutoLock lock(&m_settingsLock);
  const Settings& s = m_settings;
  AppWriteProfileInt(kSection, L"DeviceMode", s.deviceMode);
  AppWriteProfileInt(kSection, L"WasapiMethod", s.wasapiMethod);
  AppWriteProfileInt(kSection, L"BufferDuration", s.bufferDuration);
  AppWriteProfileString(kSection, L"SoundDeviceId", s.soundDeviceId);
  AppWriteProfileString(kSection, L"SoundDeviceName", s.soundDeviceName);
  AppWriteProfileInt(kSection, L"UseBitExactOutput", s.useBitExactOutput);
  AppWriteProfileInt(kSection, L"UseSystemLayoutChannels", s.useSystemLayoutChannels);
  AppWriteProfileInt(kSection, L"AltCheckFormat", s.altCheckFormat);
  AppWriteProfileInt(kSection, L"ReleaseDeviceIdle", s.releaseDeviceIdle);
  AppWriteProfileInt(kSection, L"CrossFeed", s.crossFeed);
  AppWriteProfileInt(kSection, L"DummyChannels", s.dummyChannels);
  AppWriteProfileInt(kSection, L"PauseKeepActive", s.pauseKeepActive);
  return S_OK;
}

void CQmvAudioRenderer::ReinitializeWhenRunning() {
  // The flag goes up before the signal, so whoever the signal wakes already finds the request. In
  // other states the flag stays set without a wake-up.
  m_reinitRequested = true;
  if (m_streamState == 2) SignalNeedData(true);
}

STDMETHODIMP CQmvAudioRenderer::SetWasapiMode(int nValue) {
  CAutoLock lock(&m_settingsLock);
  // The request is made before the new value is stored, but the lock is held until both are done,
  // so code that reads the mode under it does not see the old value.
  if (nValue != m_settings.deviceMode) ReinitializeWhenRunning();
  m_settings.deviceMode = nValue;
  m_currentMode = nValue;
  return S_OK;
}
STDMETHODIMP_(int) CQmvAudioRenderer::GetWasapiMode() { return Setting(&Settings::deviceMode); }
STDMETHODIMP CQmvAudioRenderer::SetWasapiMethod(int nValue) {
  CAutoLock lock(&m_settingsLock);
  if (nValue != m_settings.wasapiMethod) ReinitializeWhenRunning();
  m_settings.wasapiMethod = nValue;
  return S_OK;
}
STDMETHODIMP_(int) CQmvAudioRenderer::GetWasapiMethod() { return Setting(&Settings::wasapiMethod); }
STDMETHODIMP CQmvAudioRenderer::SetBufferDuration(int nValue) {
  // Accepts the same three values as LoadSettings, so a saved duration survives the next load. A
  // refused value changes nothing.
  if (nValue != 0 && nValue != 50 && nValue != 100) return E_INVALIDARG;
  CAutoLock lock(&m_settingsLock);
  if (nValue != m_settings.bufferDuration) {
    m_settings.bufferDuration = nValue;
    // Without an open client there is no device buffer to rebuild, so storing the value is enough.
    if (m_client) ReinitializeWhenRunning();
  }
  return S_OK;
}
STDMETHODIMP_(int) CQmvAudioRenderer::GetBufferDuration() { return Setting(&Settings::bufferDuration); }

CComPtr<IAudioClient> CQmvAudioRenderer::DeviceStream() {
  // The returned smart pointer takes its own reference under the device lock. The caller can go on
  // using the client after the lock is released, even if the renderer lets go of it meanwhile.
  DeviceGuard device(m_deviceLock);
  return m_client;
}

// Stores the chosen device and marks the present one as lost only if the choice really leads to
// another endpoint.
STDMETHODIMP CQmvAudioRenderer::SetDeviceId(const CStringW& deviceId, const CStringW& deviceName) {
  CAutoLock lock(&m_settingsLock);
  CStringW wanted = deviceId, current = m_currentDeviceId;
  // An empty id stands for the default device and is resolved before comparing. If the default is
  // A and A is in use, choosing the empty id changes nothing audible and causes no restart. If the
  // default cannot be found, the ids stay different and count as a change.
  if (wanted != current && (wanted.IsEmpty() || current.IsEmpty())) {
    QmvAudioDevice defaultDevice;
    if (SUCCEEDED(GetDefaultAudioDevice(m_enumerator, &defaultDevice))) {
      if (wanted.IsEmpty()) wanted = defaultDevice.id;
      if (current.IsEmpty()) current = defaultDevice.id;
    }
  }
  if (wanted != current) {
    // The new device starts from the mode the user chose, whatever mode the old one ended up in.
    m_currentMode = m_settings.deviceMode;
    m_deviceLost = true;
    if (m_streamState == 2) SignalNeedData(true);
  }
  // The id is stored as given, not as resolved, so a choice of the default device keeps following
  // the default.
  m_settings.soundDeviceId = deviceId;
  m_settings.soundDeviceName = deviceName;
  return S_OK;
}

STDMETHODIMP CQmvAudioRenderer::GetDeviceId(CStringW& deviceId, CStringW& deviceName) {
  CAutoLock lock(&m_settingsLock);
  deviceId = m_settings.soundDeviceId;
  deviceName = m_settings.soundDeviceName;
  return S_OK;
}

// The checks run from the outside in: outside a graph there is no mode, bitstream output takes
// precedence, and only then does the number in m_currentMode count.
STDMETHODIMP_(UINT) CQmvAudioRenderer::GetMode() {
  CAutoLock lock(&m_settingsLock);
  if (!InGraph()) return QMV_MODE_NONE;
  if (m_bitstream) return QMV_MODE_BITSTREAM;
  return static_cast<UINT>(m_currentMode);
}

// The pointers lead into the renderer's own buffers. The caller must not free them, and they hold
// good only until the formats are next rewritten. An unset format gives null, and either argument
// may be null.
STDMETHODIMP CQmvAudioRenderer::GetFormats(WAVEFORMATEX** ppWfxIn, WAVEFORMATEX** ppWfxOut) {
  CAutoLock lock(&m_settingsLock);
  if (ppWfxIn) *ppWfxIn = m_inputFormat.empty() ? nullptr : reinterpret_cast<WAVEFORMATEX*>(m_inputFormat.data());
  if (ppWfxOut) *ppWfxOut = m_outputFormat.empty() ? nullptr : reinterpret_cast<WAVEFORMATEX*>(m_outputFormat.data());
  return S_OK;
}

STDMETHODIMP CQmvAudioRenderer::SetBitExactOutput(BOOL bValue) {
  CAutoLock lock(&m_settingsLock);
  // The choice matters to the open stream only in device mode 1 or with bitstream output;
  // otherwise it is just stored.
  if (bValue != m_settings.useBitExactOutput && (m_currentMode == 1 || m_bitstream)) ReinitializeWhenRunning();
  m_settings.useBitExactOutput = bValue;
  return S_OK;
}
STDMETHODIMP_(BOOL) CQmvAudioRenderer::GetBitExactOutput() { return Setting(&Settings::useBitExactOutput); }
STDMETHODIMP CQmvAudioRenderer::SetSystemLayoutChannels(BOOL bValue) {
  CAutoLock lock(&m_settingsLock);
  if (bValue != m_settings.useSystemLayoutChannels && (m_currentMode == 1 || m_bitstream)) ReinitializeWhenRunning();
  m_settings.useSystemLayoutChannels = bValue;
  return S_OK;
}
STDMETHODIMP_(BOOL) CQmvAudioRenderer::GetSystemLayoutChannels() { return Setting(&Settings::useSystemLayoutChannels); }
STDMETHODIMP CQmvAudioRenderer::SetAltCheckFormat(BOOL bValue) { return StoreFlag(&Settings::altCheckFormat, bValue); }
STDMETHODIMP_(BOOL) CQmvAudioRenderer::GetAltCheckFormat() { return Setting(&Settings::altCheckFormat); }
STDMETHODIMP CQmvAudioRenderer::SetReleaseDeviceIdle(BOOL bValue) {
  // Passes the lock-free copy along with the setting, so that both change together.
  return StoreFlag(&Settings::releaseDeviceIdle, bValue, &m_releaseDeviceIdleNow);
}
STDMETHODIMP_(BOOL) CQmvAudioRenderer::GetReleaseDeviceIdle() { return Setting(&Settings::releaseDeviceIdle); }
STDMETHODIMP_(UINT) CQmvAudioRenderer::GetBitstreamType() {
  // The type is reported only while a bitstream is being sent, so a value left from an earlier
  // stream does not show.
  return InGraph() && m_bitstream ? m_bitstreamType.load() : QMV_BITSTREAM_UNKNOWN;
}
STDMETHODIMP_(CStringW) CQmvAudioRenderer::GetCurrentDeviceName() {
  CAutoLock lock(&m_settingsLock);
  return m_currentDeviceName;
}
STDMETHODIMP_(CStringW) CQmvAudioRenderer::GetCurrentDeviceId() {
  CAutoLock lock(&m_settingsLock);
  return m_currentDeviceId;
}
// Takes effect without reopening the device. The wish is stored even when the present output
// cannot use it: that needs an open client, stereo PCM and a rate within the bs2b limits.
STDMETHODIMP CQmvAudioRenderer::SetCrossFeed(BOOL bValue) {
  CAutoLock lock(&m_settingsLock);
  m_settings.crossFeed = bValue;
  const WAVEFORMATEX* out = OutputFormat();
  if (bValue && m_client && out && !m_bitstream && out->nChannels == 2 && out->nSamplesPerSec >= BS2B_MINSRATE &&
      out->nSamplesPerSec <= BS2B_MAXSRATE) {
    // Set up only on the change from off to on, because SetupCrossfeed clears the filter history
    // and would disturb sound already playing. The active flag goes up only after the filter is
    // ready.
    if (!m_crossfeedActive) SetupCrossfeed(static_cast<int>(out->nSamplesPerSec));
    m_crossfeedActive = true;
  } else {
    m_crossfeedActive = false;
  }
  return S_OK;
}
STDMETHODIMP_(BOOL) CQmvAudioRenderer::GetCrossFeed() { return Setting(&Settings::crossFeed); }
STDMETHODIMP CQmvAudioRenderer::SetDummyChannels(BOOL bValue) {
  return StoreFlag(&Settings::dummyChannels, bValue, &m_dummyChannelsNow);
}
STDMETHODIMP_(BOOL) CQmvAudioRenderer::GetDummyChannels() { return Setting(&Settings::dummyChannels); }
STDMETHODIMP CQmvAudioRenderer::SetPauseKeepActive(BOOL bValue) {
  return StoreFlag(&Settings::pauseKeepActive, bValue, &m_pauseKeepActiveNow);
}
STDMETHODIMP_(BOOL) CQmvAudioRenderer::GetPauseKeepActive() { return Setting(&Settings::pauseKeepActive); }

// ------------------------------------------------------------ IBasicAudio

STDMETHODIMP CQmvAudioRenderer::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
STDMETHODIMP CQmvAudioRenderer::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
STDMETHODIMP CQmvAudioRenderer::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
STDMETHODIMP CQmvAudioRenderer::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

// Takes hundredths of a dB from -10000 to 0 and clamps anything outside. The lowest value is true
// silence, not just a very small gain.
STDMETHODIMP CQmvAudioRenderer::put_Volume(LONG lVolume) {
  double gain;
  if (lVolume <= -10000) {
    lVolume = -10000;
    gain = 0.0;
  } else if (lVolume >= 0) {
    lVolume = 0;
    gain = 1.0;
  } else {
    // Dividing by 2000 joins the 100 steps per dB with the 20 dB per factor of ten in amplitude:
    // -2000 gives 0.1 and -600 about 0.5.
    gain = std::pow(10.0, lVolume / 2000.0);
  }
  m_volume = lVolume;
  m_volumeGain = gain;
  const LONG balance = m_balance;
  // The side gain includes the volume and has to follow it. With volume -600 and balance 2000 it
  // is 0.1 * 0.501, about 0.05. At either end of the balance range it stays at the 0.0 set by
  // put_Balance.
  if (balance > -10000 && balance < 10000) m_balanceGain = std::pow(10.0, -std::abs(balance) / 2000.0) * gain;
  m_volumeChanged = true;
  return S_OK;
}

STDMETHODIMP CQmvAudioRenderer::get_Volume(LONG* plVolume) {
  CheckPointer(plVolume, E_POINTER);
  *plVolume = m_volume;
  return S_OK;
}

// Computes only how far the side is lowered; the sign is kept in m_balance, from which
// UpdateBalanceMask picks the channels.
STDMETHODIMP CQmvAudioRenderer::put_Balance(LONG lBalance) {
  if (lBalance <= -10000 || lBalance >= 10000) {
    lBalance = lBalance <= -10000 ? -10000 : 10000;
    // Full balance mutes the far side completely, whatever the volume.
    m_balanceGain = 0.0;
  } else {
    m_balanceGain = std::pow(10.0, -std::abs(lBalance) / 2000.0) * m_volumeGain;
  }
  m_balance = lBalance;
  // Raised last, once the gain and balance are both in place.
  m_volumeChanged = true;
  return S_OK;
}

STDMETHODIMP CQmvAudioRenderer::get_Balance(LONG* plBalance) {
  CheckPointer(plBalance, E_POINTER);
  *plBalance = m_balance;
  return S_OK;
}

// ------------------------------------------------------------ pages

STDMETHODIMP CQmvAudioRenderer::GetPages(CAUUID* pPages) {
  CheckPointer(pPages, E_POINTER);
  const bool connected = m_pin && m_pin->IsConnected();
  // The status page is offered only while the input pin is connected.
  pPages->cElems = connected ? 2 : 1;
  // By COM convention the caller frees this array with CoTaskMemFree.
  pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * pPages->cElems));
  if (!pPages->pElems) {
    // A zero count keeps the caller from reading the array that was not allocated.
    pPages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pPages->pElems[0] = CLSID_QmvAudioRendererSettingsPage;
  if (connected) pPages->pElems[1] = CLSID_QmvAudioRendererStatusPage;
  return S_OK;
}

STDMETHODIMP CQmvAudioRenderer::CreatePage(const GUID& guid, IPropertyPage** ppPage) {
  CheckPointer(ppPage, E_POINTER);
  // The caller must pass in a null pointer; a page already there is refused, not overwritten.
  if (*ppPage) return E_INVALIDARG;
  if (guid == CLSID_QmvAudioRendererSettingsPage) return CreateQmvRendererSettingsPage(ppPage);
  if (guid == CLSID_QmvAudioRendererStatusPage) return CreateQmvRendererStatusPage(ppPage);
  return E_FAIL;
}

// ------------------------------------------------------------ notifications

STDMETHODIMP CQmvAudioRenderer::OnDeviceStateChanged(LPCWSTR pwstrDeviceId, DWORD) {
  bool current = false;
  if (pwstrDeviceId) {
    // The streaming thread changes the device under the settings lock while
    // notifications arrive on another thread.
    CAutoLock lock(&m_settingsLock);
    current = m_currentDeviceId == pwstrDeviceId;
  }
  // Any change of state of the device in use counts, since the new state itself is not looked at.
  // Changes to other devices are ignored.
  if (m_renderThread && current) {
    m_deviceLost = true;
    if (m_streamState == 2) SignalNeedData(true);
  }
  return S_OK;
}

STDMETHODIMP CQmvAudioRenderer::OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) {
  bool defaultInUse;
  {
    CAutoLock lock(&m_settingsLock);
    // The flag is copied so that the settings lock is released before any signal is sent.
    defaultInUse = m_defaultInUse;
  }
  // Windows reports a new default once for each role, so listening to eConsole alone avoids
  // several restarts for one change. A device chosen by its id is not affected.
  if (m_renderThread && defaultInUse && flow == eRender && role == eConsole) {
    m_deviceLost = true;
    if (m_streamState == 2) SignalNeedData(true);
  }
  return S_OK;
}

STDMETHODIMP CQmvAudioRenderer::OnDeviceAdded(LPCWSTR) { return E_NOTIMPL; }
STDMETHODIMP CQmvAudioRenderer::OnDeviceRemoved(LPCWSTR) { return E_NOTIMPL; }
STDMETHODIMP CQmvAudioRenderer::OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) { return E_NOTIMPL; }

// ------------------------------------------------------------ devices as streams

STDMETHODIMP CQmvAudioRenderer::Count(DWORD* pcStreams) {
  CheckPointer(pcStreams, E_POINTER);
  *pcStreams = 0;
  // The same list Info and Enable index: the default entry and the endpoints.
  std::vector<QmvAudioDevice> list;
  if (FAILED(EnumerateAudioDevices(m_enumerator, &list, nullptr, true))) return E_FAIL;
  *pcStreams = static_cast<DWORD>(list.size());
  return S_OK;
}

STDMETHODIMP CQmvAudioRenderer::Info(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup,
                                     LPWSTR* ppszName, IUnknown** ppObject, IUnknown** ppUnk) {
  std::vector<QmvAudioDevice> list;
  // The list is made anew on each call, so an index from an earlier call fits only while the set
  // of devices is unchanged.
  if (FAILED(EnumerateAudioDevices(m_enumerator, &list, nullptr, true))) return E_FAIL;
  // An index outside the list gives S_FALSE, which still passes a SUCCEEDED test, and the outputs
  // are left untouched.
  if (lIndex < 0 || lIndex >= static_cast<LONG>(list.size())) return S_FALSE;
  if (ppmt) *ppmt = nullptr;
  if (plcid) *plcid = 0;
  if (pdwGroup) *pdwGroup = 255;
  if (ppObject) *ppObject = nullptr;
  if (ppUnk) *ppUnk = nullptr;
  if (pdwFlags) {
    CAutoLock lock(&m_InterfaceLock);
    *pdwFlags = list[lIndex].id == m_currentDeviceId ? AMSTREAMSELECTINFO_ENABLED : 0;
  }
  // The name is allocated for the caller, who frees it with CoTaskMemFree.
  if (ppszName && FAILED(AMGetWideString(list[lIndex].name, ppszName))) return E_OUTOFMEMORY;
  return S_OK;
}

STDMETHODIMP CQmvAudioRenderer::Enable(LONG lIndex, DWORD dwFlags) {
  // Only switching to exactly one device is supported; disabling or enabling all is refused.
  if (dwFlags != AMSTREAMSELECTENABLE_ENABLE) return E_NOTIMPL;
  std::vector<QmvAudioDevice> list;
  if (FAILED(EnumerateAudioDevices(m_enumerator, &list, nullptr, true))) return E_FAIL;
  if (lIndex < 0 || lIndex >= static_cast<LONG>(list.size())) return S_FALSE;
  // Goes through SetDeviceId, so picking the device already in use does not interrupt playback.
  return SetDeviceId(list[lIndex].id, list[lIndex].name);
}

// ------------------------------------------------------------ seeking

STDMETHODIMP CQmvAudioRenderer::GetCapabilities(DWORD* p) { return m_pPosition->GetCapabilities(p); }
STDMETHODIMP CQmvAudioRenderer::CheckCapabilities(DWORD* p) { return m_pPosition->CheckCapabilities(p); }
STDMETHODIMP CQmvAudioRenderer::IsFormatSupported(const GUID* p) { return m_pPosition->IsFormatSupported(p); }
STDMETHODIMP CQmvAudioRenderer::QueryPreferredFormat(GUID* p) { return m_pPosition->QueryPreferredFormat(p); }
STDMETHODIMP CQmvAudioRenderer::GetTimeFormat(GUID* p) { return m_pPosition->GetTimeFormat(p); }
STDMETHODIMP CQmvAudioRenderer::IsUsingTimeFormat(const GUID* p) { return m_pPosition->IsUsingTimeFormat(p); }
STDMETHODIMP CQmvAudioRenderer::SetTimeFormat(const GUID* p) { return m_pPosition->SetTimeFormat(p); }
STDMETHODIMP CQmvAudioRenderer::GetDuration(LONGLONG* p) { return m_pPosition->GetDuration(p); }
STDMETHODIMP CQmvAudioRenderer::GetStopPosition(LONGLONG* p) { return m_pPosition->GetStopPosition(p); }
STDMETHODIMP CQmvAudioRenderer::GetCurrentPosition(LONGLONG* p) { return m_pPosition->GetCurrentPosition(p); }
STDMETHODIMP CQmvAudioRenderer::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                                  const GUID* pSourceFormat) {
  return m_pPosition->ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat);
}
STDMETHODIMP CQmvAudioRenderer::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                             DWORD dwStopFlags) {
  return m_pPosition->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}
STDMETHODIMP CQmvAudioRenderer::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  return m_pPosition->GetPositions(pCurrent, pStop);
}
STDMETHODIMP CQmvAudioRenderer::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  return m_pPosition->GetAvailable(pEarliest, pLatest);
}
STDMETHODIMP CQmvAudioRenderer::GetRate(double* p) { return m_pPosition->GetRate(p); }
STDMETHODIMP CQmvAudioRenderer::GetPreroll(LONGLONG* p) { return m_pPosition->GetPreroll(p); }

STDMETHODIMP CQmvAudioRenderer::SetRate(double dRate) {
  CAutoLock lock(&m_InterfaceLock);
  // A bitstream cannot be stretched, so its rate is fixed. The range lies inside the 0.25 to 100.0
  // that SetupTempoFilter accepts, so each rate stored here other than 1.0 can be given a filter.
  if (dRate < 0.25 || dRate > 16.0 || m_bitstream) return VFW_E_UNSUPPORTED_AUDIO;
  // Only the number is stored here; the tempo filter is built later, when PassTempo or
  // DrainResampler needs it.
  m_rate = dRate;
  return S_OK;
}
