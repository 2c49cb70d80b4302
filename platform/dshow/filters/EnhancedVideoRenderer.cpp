/*
 * Renders video by taking samples on the input pins into a mixer and steering a presenter, which
 * it reaches through messages and the clock calls OnClockStart, OnClockPause, OnClockRestart and
 * OnClockStop. A sample passes from the pin through Receive to the mixer, and only then is the
 * presenter told that input is there. State changes and the choice of presenter are serialized by
 * m_stateLock, which is taken before the filter's interface lock; m_presenterLock guards the
 * presenter pointer and the stream count for short moments. Waits for the mixer are made without
 * the interface lock, so that a flush or a stop can get in and end them. The presenter reaches
 * back through small service objects that are detached when the renderer is destroyed.
 */
#include "platform/dshow/filters/EnhancedVideoRenderer.h"

#include <cwchar>
#include <new>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/filters/EvrPresenter.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/mf/mfapi.h"

namespace qmv::platform::dshow {

namespace {

// Used for the registry entry and for the first pin itself, so both show the same name; FindPin
// compares with it exactly.
constexpr wchar_t kPinName[] = L"EVR Input0";
// Counts the first pin too: 16 streams are pin 0 and 15 substream pins.
constexpr DWORD kMaxStreams = 16;

}  // namespace

void RegisterEnhancedVideoRendererEntries() {
  RegisterVideoRendererEntry(CLSID_EnhancedVideoRenderer, L"Enhanced Video Renderer", kPinName);
}

// ------------------------------------------------------------ the services

// The presentation clock the presenter reads: the graph's stream time while
// running, held while paused, 0 while stopped.
class CEvrClock final : public ComObject<IMFClock> {
 public:
  ~CEvrClock() override { Forget(); }

  // Starts the clock so that it reads 0 when `reference` reads `start`. With a start of 10,000,000
  // and a reference now at 15,000,000, Now() gives 5,000,000, half a second in units of 100 ns. A
  // null reference is allowed; the time then continues from m_held on the system clock.
  void Run(IReferenceClock* reference, REFERENCE_TIME start) {
    std::lock_guard guard(m_lock);
    // The new reference is taken before the old one is released, since both may be the same
    // object.
    if (reference) reference->AddRef();
    if (m_reference) m_reference->Release();
    m_reference = reference;
    m_start = start;
    m_systemAtRun = MFGetSystemTime();
    m_state = MFCLOCK_STATE_RUNNING;
  }
  void Pause() {
    std::lock_guard guard(m_lock);
    // The time must be read before the state changes, because TimeLocked returns m_held itself
    // once the clock no longer runs. A pause out of the stopped state holds 0.
    m_held = m_state == MFCLOCK_STATE_RUNNING ? TimeLocked() : 0;
    m_state = MFCLOCK_STATE_PAUSED;
  }
  void Stop() {
    std::lock_guard guard(m_lock);
    m_held = 0;
    m_state = MFCLOCK_STATE_STOPPED;
  }
  // Lets go of the graph's clock without touching the state. This object is reference counted and
  // a presenter can keep it longer than the renderer lives; it must not keep the graph's clock
  // alive with it.
  void Forget() {
    std::lock_guard guard(m_lock);
    if (m_reference) m_reference->Release();
    m_reference = nullptr;
  }
  LONGLONG Now() {
    std::lock_guard guard(m_lock);
    return TimeLocked();
  }

  STDMETHODIMP GetClockCharacteristics(DWORD* characteristics) override {
    if (!characteristics) return E_POINTER;
    *characteristics = MFCLOCK_CHARACTERISTICS_FLAG_FREQUENCY_10MHZ;
    return S_OK;
  }
  STDMETHODIMP GetCorrelatedTime(DWORD reserved, LONGLONG* clockTime, MFTIME* systemTime) override {
    if (!clockTime || !systemTime) return E_POINTER;
    if (reserved != 0) return E_INVALIDARG;
    // Both times are read under one lock, so no run, pause or stop can fall between them and the
    // pair belongs to the same state.
    std::lock_guard guard(m_lock);
    *systemTime = MFGetSystemTime();
    *clockTime = TimeLocked();
    return S_OK;
  }
  STDMETHODIMP GetContinuityKey(DWORD* key) override {
    if (!key) return E_POINTER;
    *key = 0;
    return S_OK;
  }
  STDMETHODIMP GetState(DWORD, MFCLOCK_STATE* state) override {
    if (!state) return E_POINTER;
    std::lock_guard guard(m_lock);
    *state = m_state;
    return S_OK;
  }
  STDMETHODIMP GetProperties(MFCLOCK_PROPERTIES* properties) override {
    if (!properties) return E_POINTER;
    *properties = {MFCLOCK_FREQUENCY_HNS, GUID_NULL, 0, MFCLOCK_FREQUENCY_HNS, MFCLOCK_TOLERANCE_UNKNOWN,
                   MFCLOCK_JITTER_PASSIVE};
    return S_OK;
  }

 private:
  // Call with m_lock held. Without a usable reference, the time is what was held plus the system
  // time since Run: held at 20,000,000 and run for 5,000,000, it gives 25,000,000, so a pause
  // leaves no jump.
  LONGLONG TimeLocked() {
    if (m_state != MFCLOCK_STATE_RUNNING) return m_held;
    REFERENCE_TIME now = 0;
    // A graph without a clock runs on the system's from the moment it ran.
    if (m_reference && SUCCEEDED(m_reference->GetTime(&now))) return now - m_start;
    return m_held + (MFGetSystemTime() - m_systemAtRun);
  }

  std::mutex m_lock;
  IReferenceClock* m_reference = nullptr;
  // The reference clock's time at which the stream's time is 0, as given to Run.
  REFERENCE_TIME m_start = 0;
  MFTIME m_systemAtRun = 0;
  // The stream time while not running, and the base for running without a reference clock.
  LONGLONG m_held = 0;
  MFCLOCK_STATE m_state = MFCLOCK_STATE_STOPPED;
};

// The service objects hold the renderer without a reference: the renderer
// cuts them off when it goes, and they answer E_UNEXPECTED from then on.
template <class Interface>
class CEvrService : public ComObject<Interface> {
 public:
  explicit CEvrService(CEnhancedVideoRenderer* evr) : m_evr(evr) {}
  // Waits for a call in progress, as WithRenderer keeps the same lock while it uses the renderer.
  // After this returns, no call through the service can reach the renderer.
  void Detach() {
    std::lock_guard guard(m_lock);
    m_evr = nullptr;
  }

 protected:
  template <class F>
  HRESULT WithRenderer(F&& f) {
    // Held through the whole call and not just while the pointer is read; otherwise the renderer
    // could be destroyed while `f` works on it. `f` must not come back to this same service
    // object, since the mutex is not recursive.
    std::lock_guard guard(m_lock);
    return m_evr ? f(m_evr) : E_UNEXPECTED;
  }

 private:
  std::mutex m_lock;
  CEnhancedVideoRenderer* m_evr;
};

// The presenter's way to send events: they go through NotifyFromPresenter, which gives a
// completion the filter's identity before the graph sees it.
class CEvrEventSink final : public CEvrService<IMediaEventSink> {
 public:
  using CEvrService::CEvrService;
  STDMETHODIMP Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override {
    return WithRenderer([&](CEnhancedVideoRenderer* evr) { return evr->NotifyFromPresenter(code, param1, param2); });
  }
};

// Handed to the presenter in InitServicePointers, so that it can fetch the mixer, the clock and
// the event sink from the renderer.
class CEvrServiceLookup final : public CEvrService<IMFTopologyServiceLookup> {
 public:
  using CEvrService::CEvrService;
  STDMETHODIMP LookupService(MF_SERVICE_LOOKUP_TYPE, DWORD index, REFGUID service, REFIID riid, LPVOID* objects,
                             DWORD* count) override {
    if (!objects || !count) return E_POINTER;
    // `count` is the room in `objects` on entry and the number filled in on success. One object at
    // most is returned, so a caller with room for 4 gets 1 back.
    if (*count == 0) return E_INVALIDARG;
    *objects = nullptr;
    // The renderer has one of each service, wherever the caller looks.
    if (index != 0) return MF_E_UNSUPPORTED_SERVICE;
    const HRESULT hr =
        WithRenderer([&](CEnhancedVideoRenderer* evr) { return evr->LookupService(service, riid, objects); });
    if (SUCCEEDED(hr)) *count = 1;
    return hr;
  }
};

// ------------------------------------------------------------ the pin

CEvrInputPin::CEvrInputPin(CEnhancedVideoRenderer* renderer, HRESULT* phr)
    : CInterposingInputPin(renderer, phr, kPinName), m_evr(renderer) {}

STDMETHODIMP CEvrInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) {
  HRESULT hr = S_OK;
  {
    // The renderer's state lock comes before the filter lock the base takes,
    // as in a state change: checking the type may make the renderer's own
    // presenter, which takes the state lock.
    std::lock_guard state(m_evr->StateLock());
    hr = CInterposingInputPin::ReceiveConnection(connector, pmt);
  }
  // The presenter hears of the type once the pin's lock is free again.
  if (SUCCEEDED(hr)) m_evr->ConnectionMade();
  return hr;
}

// The pin's lock covers only the check. OnEndOfStream waits for the mixer to empty, and a stop or
// a flush that has to end that wait needs the lock.
STDMETHODIMP CEvrInputPin::EndOfStream() {
  {
    CAutoLock lock(m_pLock);
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
  }
  return m_evr->OnEndOfStream();
}

STDMETHODIMP CEvrInputPin::BeginFlush() {
  {
    CAutoLock lock(m_pLock);
    // The pin refuses new samples from here on, before the renderer empties the mixer; in the
    // other order a sample could slip in behind the flush.
    CBaseInputPin::BeginFlush();
  }
  m_evr->OnBeginFlush();
  return S_OK;
}

STDMETHODIMP CEvrInputPin::EndFlush() {
  // The reverse of BeginFlush: the end-of-stream mark is cleared and the mixer opened again before
  // the pin accepts samples, so the first new one finds both ready.
  m_evr->OnEndFlush();
  CAutoLock lock(m_pLock);
  return CBaseInputPin::EndFlush();
}

// ------------------------------------------------------------ the substreams' pins

// A substream's pin: its pictures go to the mixer, waiting there as the
// mixer says, without the filter's lock.
class CEvrSubstreamPin final : public CBaseInputPin {
 public:
  CEvrSubstreamPin(CEnhancedVideoRenderer* renderer, CCritSec* lock, CEvrMixer* mixer, DWORD id, HRESULT* phr)
      : CBaseInputPin(L"EVR substream pin", renderer, lock, phr, (L"EVR Input" + std::to_wstring(id)).c_str()),
        m_mixer(mixer),
        m_id(id) {}

  HRESULT CheckMediaType(const CMediaType* mt) override {
    CheckPointer(mt, E_POINTER);
    VideoFrameFormat format;
    return DescribeVideoType(*mt, &format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT SetMediaType(const CMediaType* mt) override {
    HRESULT hr = CBaseInputPin::SetMediaType(mt);
    // The mixer is told only of a type the base has accepted, and its refusal becomes the pin's.
    // Receive comes here as well when a sample carries a new type.
    if (SUCCEEDED(hr)) hr = m_mixer->SetSubstreamFromPin(m_id, mt);
    return hr;
  }
  HRESULT BreakConnect() override {
    m_mixer->SetSubstreamFromPin(m_id, nullptr);
    return CBaseInputPin::BreakConnect();
  }
  // Type changes are applied before the sample is delivered, so the mixer reads it in its own
  // format. Success codes of the mixer other than S_OK are turned into S_OK, as S_FALSE would tell
  // the upstream filter to stop sending.
  STDMETHODIMP Receive(IMediaSample* sample) override {
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    if (m_SampleProps.pMediaType) {
      CMediaType mt(*m_SampleProps.pMediaType);
      hr = SetMediaType(&mt);
      if (FAILED(hr)) return hr;
    }
    hr = m_mixer->DeliverSubstream(m_id, sample);
    return FAILED(hr) ? hr : S_OK;
  }
  // The end of a substream is acknowledged and goes no further: the first pin's stream alone
  // decides when the renderer is complete.
  STDMETHODIMP EndOfStream() override {
    CAutoLock lock(m_pLock);
    return CheckStreaming() == S_OK ? S_OK : S_FALSE;
  }
  STDMETHODIMP BeginFlush() override {
    {
      CAutoLock lock(m_pLock);
      CBaseInputPin::BeginFlush();
    }
    // Called after the pin has begun to refuse samples and without its lock, so that a delivery
    // waiting in the mixer can be released.
    m_mixer->BeginSubstreamFlush(m_id);
    return S_OK;
  }
  STDMETHODIMP EndFlush() override {
    m_mixer->EndSubstreamFlush(m_id);
    CAutoLock lock(m_pLock);
    return CBaseInputPin::EndFlush();
  }

 private:
  // Not referenced: the renderer deletes its substream pins before it releases the mixer.
  CEvrMixer* m_mixer;
  DWORD m_id;
};

// ------------------------------------------------------------ construction

CUnknown* WINAPI CEnhancedVideoRenderer::CreateInstance(LPUNKNOWN unk, HRESULT* phr) {
  auto* filter = new (std::nothrow) CEnhancedVideoRenderer(unk, phr);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CEnhancedVideoRenderer::CEnhancedVideoRenderer(LPUNKNOWN unk, HRESULT* phr)
    : CBaseRenderer(CLSID_EnhancedVideoRenderer, L"Enhanced Video Renderer", unk, phr),
      m_mixer(new CEvrMixer()),
      m_clock(new CEvrClock()),
      m_sink(new CEvrEventSink(this)),
      m_lookup(new CEvrServiceLookup(this)) {}

// Takes the presenter down first, while the services it was given still work, then detaches them
// from the renderer. The pins go before the mixer they point to.
CEnhancedVideoRenderer::~CEnhancedVideoRenderer() {
  IMFVideoPresenter* presenter = nullptr;
  {
    std::lock_guard guard(m_presenterLock);
    // Taken out under the lock but released outside it, so that no foreign code runs while
    // m_presenterLock is held.
    std::swap(presenter, m_presenter);
  }
  if (presenter) {
    IMFTopologyServiceLookupClient* client = nullptr;
    if (SUCCEEDED(presenter->QueryInterface(IID_PPV_ARGS(&client))) && client) {
      client->ReleaseServicePointers();
      client->Release();
    }
    presenter->Release();
  }
  m_sink->Detach();
  m_lookup->Detach();
  m_clock->Forget();
  m_sink->Release();
  m_lookup->Release();
  m_clock->Release();
  for (CEvrSubstreamPin* pin : m_substreamPins) delete pin;
  m_substreamPins.clear();
  m_mixer->Release();
  // The base deletes the pin it knows as its own.
  m_pInputPin = m_pin;
  m_pin = nullptr;
}

STDMETHODIMP CEnhancedVideoRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IMFVideoRenderer)) return GetInterface(static_cast<IMFVideoRenderer*>(this), ppv);
  if (riid == __uuidof(IEVRFilterConfig)) return GetInterface(static_cast<IEVRFilterConfig*>(this), ppv);
  if (riid == __uuidof(IMFGetService)) return GetInterface(static_cast<IMFGetService*>(this), ppv);
  if (riid == __uuidof(IAMFilterMiscFlags)) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  if (riid == __uuidof(IKsPropertySet)) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

int CEnhancedVideoRenderer::GetPinCount() {
  CAutoLock lock(&m_ObjectCreationLock);
  return 1 + static_cast<int>(m_substreamPins.size());
}

// Pin 0 is made on first use, and substream pin n is entry n - 1 of the vector: with 3 streams,
// GetPin(2) is m_substreamPins[1] and GetPin(3) is null. The returned pin carries no added
// reference.
CBasePin* CEnhancedVideoRenderer::GetPin(int n) {
  CAutoLock lock(&m_ObjectCreationLock);
  if (n > 0) return std::size_t(n) <= m_substreamPins.size() ? m_substreamPins[std::size_t(n) - 1] : nullptr;
  if (n != 0) return nullptr;
  if (!m_pin) {
    HRESULT hr = S_OK;
    m_pin = new CEvrInputPin(this, &hr);
    // The base's streaming code works through its own pointer.
    m_pInputPin = m_pin;
  }
  return m_pin;
}

STDMETHODIMP CEnhancedVideoRenderer::FindPin(LPCWSTR id, IPin** pin) {
  CheckPointer(pin, E_POINTER);
  CheckPointer(id, E_POINTER);
  *pin = nullptr;
  for (int n = 0, count = GetPinCount(); n < count; ++n) {
    CBasePin* candidate = GetPin(n);
    if (std::wcscmp(id, candidate->Name()) != 0) continue;
    *pin = candidate;
    candidate->AddRef();
    return S_OK;
  }
  return VFW_E_NOT_FOUND;
}

// ------------------------------------------------------------ the presenter

IMFVideoPresenter* CEnhancedVideoRenderer::Presenter() {
  std::lock_guard guard(m_presenterLock);
  if (m_presenter) m_presenter->AddRef();
  return m_presenter;
}

// Does nothing without a presenter and drops the message's result; callers that need the result
// call ProcessMessage themselves. The presenter is called without m_presenterLock, so it may call
// back into the renderer.
void CEnhancedVideoRenderer::Tell(MFVP_MESSAGE_TYPE message, ULONG_PTR param) {
  if (IMFVideoPresenter* presenter = Presenter()) {
    presenter->ProcessMessage(message, param);
    presenter->Release();
  }
}

STDMETHODIMP CEnhancedVideoRenderer::InitializeRenderer(IMFTransform* mixer, IMFVideoPresenter* presenter) {
  // Only the renderer's own mixer mixes.
  if (mixer) return E_NOTIMPL;
  // Taken again by the nested call below and by callers that already hold it, such as
  // ReceiveConnection through CheckMediaType, so the lock has to be recursive.
  std::lock_guard state(m_stateLock);
  {
    CAutoLock lock(&m_InterfaceLock);
    if (m_State != State_Stopped) return MF_E_INVALIDREQUEST;
  }
  if (!presenter) {
    // The renderer's own.
    CEvrPresenter* own = nullptr;
    HRESULT hr = CEvrPresenter::Create(&own);
    if (FAILED(hr)) return hr;
    hr = InitializeRenderer(nullptr, own);
    // The nested call has taken its own reference when it succeeded; this one from Create is given
    // up either way.
    own->Release();
    return hr;
  }
  // The mixer draws into Direct3D 9 surfaces; a presenter of another device
  // could not show them.
  IMFVideoDeviceID* device = nullptr;
  if (SUCCEEDED(presenter->QueryInterface(IID_PPV_ARGS(&device))) && device) {
    IID id{};
    const HRESULT hr = device->GetDeviceID(&id);
    device->Release();
    if (FAILED(hr)) return hr;
    if (id != __uuidof(IDirect3DDevice9)) return MF_E_INVALIDREQUEST;
  }
  IMFVideoPresenter* old = nullptr;
  {
    std::lock_guard guard(m_presenterLock);
    // The old presenter leaves m_presenter before it loses its services, so that Presenter() hands
    // it to nobody from then on.
    std::swap(old, m_presenter);
  }
  if (old) {
    IMFTopologyServiceLookupClient* client = nullptr;
    if (SUCCEEDED(old->QueryInterface(IID_PPV_ARGS(&client))) && client) {
      client->ReleaseServicePointers();
      client->Release();
    }
    old->Release();
  }
  IMFTopologyServiceLookupClient* client = nullptr;
  if (SUCCEEDED(presenter->QueryInterface(IID_PPV_ARGS(&client))) && client) {
    // Done before the presenter is published in m_presenter: otherwise another thread could send
    // it messages while it has no clock, mixer or event sink yet.
    const HRESULT hr = client->InitServicePointers(m_lookup);
    client->Release();
    if (FAILED(hr)) return hr;
  }
  {
    std::lock_guard guard(m_presenterLock);
    presenter->AddRef();
    m_presenter = presenter;
  }
  // A presenter that arrives after the connection has missed the message ConnectionMade sent, so
  // it is told of the type here.
  if (GetPin(0)->IsConnected()) Tell(MFVP_MESSAGE_INVALIDATEMEDIATYPE);
  return S_OK;
}

// The mixer service leads to the mixer. For the render service, the event sink and the clock are
// objects of their own, and other interfaces are asked of the owner, which is the outer object
// when the renderer is aggregated.
HRESULT CEnhancedVideoRenderer::LookupService(REFGUID service, REFIID riid, void** ppv) {
  if (service == MR_VIDEO_MIXER_SERVICE) return m_mixer->QueryInterface(riid, ppv);
  if (service != MR_VIDEO_RENDER_SERVICE) return MF_E_UNSUPPORTED_SERVICE;
  if (riid == __uuidof(IMediaEventSink)) return m_sink->QueryInterface(riid, ppv);
  if (riid == __uuidof(IMFClock)) return m_clock->QueryInterface(riid, ppv);
  return GetOwner()->QueryInterface(riid, ppv);
}

// A completion goes straight to the graph's sink with the filter as its second parameter,
// replacing the presenter's `param2`, and the position object is told of the end. Other events
// pass through unchanged.
HRESULT CEnhancedVideoRenderer::NotifyFromPresenter(LONG code, LONG_PTR param1, LONG_PTR param2) {
  if (code == EC_COMPLETE) {
    // The graph counts the filter it holds: when the renderer is
    // aggregated, that is the outer object's.
    IBaseFilter* self = nullptr;
    if (FAILED(GetOwner()->QueryInterface(IID_PPV_ARGS(&self))) || !self) return E_UNEXPECTED;
    IMediaEventSink* sink = m_pSink;
    const HRESULT hr = sink ? sink->Notify(EC_COMPLETE, param1, reinterpret_cast<LONG_PTR>(self)) : E_NOTIMPL;
    self->Release();
    if (CRendererPosPassThru* position = Position()) position->EOS();
    return hr;
  }
  return NotifyEvent(code, param1, param2);
}

// ------------------------------------------------------------ IEVRFilterConfig, IMFGetService

STDMETHODIMP CEnhancedVideoRenderer::SetNumberOfStreams(DWORD streams) {
  if (streams == 0 || streams > kMaxStreams) return E_INVALIDARG;
  if (GetPin(0)->IsConnected()) return VFW_E_WRONG_STATE;
  {
    std::lock_guard guard(m_presenterLock);
    // Pins once made stay: the graph may hold them.
    if (streams < m_streams) return E_INVALIDARG;
    if (streams == m_streams) return S_OK;
  }
  // The mixer is asked first, so that its refusal leaves the pins and the count as they were.
  HRESULT hr = m_mixer->SetStreamCount(streams);
  if (FAILED(hr)) return hr;
  {
    CAutoLock lock(&m_ObjectCreationLock);
    while (m_substreamPins.size() + 1 < streams) {
      hr = S_OK;
      auto* pin = new CEvrSubstreamPin(this, &m_InterfaceLock, m_mixer, DWORD(m_substreamPins.size() + 1), &hr);
      m_substreamPins.push_back(pin);
    }
    // Pin enumerators already handed out become out of date and have to be refreshed to see the
    // new pins.
    IncrementPinVersion();
  }
  std::lock_guard guard(m_presenterLock);
  m_streams = streams;
  return S_OK;
}

STDMETHODIMP CEnhancedVideoRenderer::GetNumberOfStreams(DWORD* streams) {
  CheckPointer(streams, E_POINTER);
  std::lock_guard guard(m_presenterLock);
  *streams = m_streams;
  return S_OK;
}

STDMETHODIMP CEnhancedVideoRenderer::GetService(REFGUID service, REFIID riid, LPVOID* ppv) {
  CheckPointer(ppv, E_POINTER);
  *ppv = nullptr;
  if (service == MR_VIDEO_RENDER_SERVICE && riid == __uuidof(IMFVideoRenderer))
    return GetInterface(static_cast<IMFVideoRenderer*>(this), ppv);
  if (service == MR_VIDEO_MIXER_SERVICE) return m_mixer->QueryInterface(riid, ppv);
  // Anything else is the presenter's (its display control, its device
  // manager for decoders). An application that asks for the display control
  // before it gave a presenter, as players do to hand over their window,
  // gets the renderer's own.
  IMFVideoPresenter* presenter = Presenter();
  // Only the render service makes a presenter on demand. InitializeRenderer refuses unless the
  // filter is stopped, and the request then ends as an unsupported service.
  if (!presenter && service == MR_VIDEO_RENDER_SERVICE && SUCCEEDED(InitializeRenderer(nullptr, nullptr)))
    presenter = Presenter();
  if (!presenter) return MF_E_UNSUPPORTED_SERVICE;
  const HRESULT hr = MFGetService(presenter, service, riid, ppv);
  presenter->Release();
  // A presenter that lacks the interface counts as one that lacks the service, so callers see one
  // error for both.
  return hr == E_NOINTERFACE && !*ppv ? MF_E_UNSUPPORTED_SERVICE : hr;
}

// ------------------------------------------------------------ frame stepping

STDMETHODIMP CEnhancedVideoRenderer::Set(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD bytes) {
  if (set != AM_KSPROPSETID_FrameStep) return E_PROP_SET_UNSUPPORTED;
  IMFVideoPresenter* presenter = Presenter();
  HRESULT hr = S_OK;
  switch (id) {
    case AM_PROPERTY_FRAMESTEP_CANSTEP:
    case AM_PROPERTY_FRAMESTEP_CANSTEPMULTIPLE:
      // The presenter counts the frames it shows.
      hr = presenter ? S_OK : S_FALSE;
      break;
    case AM_PROPERTY_FRAMESTEP_STEP:
      // The buffer must hold a whole AM_FRAMESTEP_STEP, and a step of 0 frames is refused. This is
      // checked before the presenter, so a bad request gives E_INVALIDARG even when there is none.
      if (!data || bytes < sizeof(AM_FRAMESTEP_STEP) || !static_cast<AM_FRAMESTEP_STEP*>(data)->dwFramesToStep)
        hr = E_INVALIDARG;
      else if (!presenter)
        hr = VFW_E_FRAME_STEP_UNSUPPORTED;
      else
        hr = presenter->ProcessMessage(MFVP_MESSAGE_STEP, static_cast<AM_FRAMESTEP_STEP*>(data)->dwFramesToStep);
      break;
    case AM_PROPERTY_FRAMESTEP_CANCEL:
      // Without a presenter no step can be under way, so cancelling succeeds.
      hr = presenter ? presenter->ProcessMessage(MFVP_MESSAGE_CANCELSTEP, 0) : S_OK;
      break;
    default:
      hr = E_PROP_ID_UNSUPPORTED;
      break;
  }
  if (presenter) presenter->Release();
  return hr;
}

STDMETHODIMP CEnhancedVideoRenderer::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID, DWORD, DWORD*) {
  if (set != AM_KSPROPSETID_FrameStep) return E_PROP_SET_UNSUPPORTED;
  // The frame-step properties are set, never read.
  return E_PROP_ID_UNSUPPORTED;
}

STDMETHODIMP CEnhancedVideoRenderer::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  CheckPointer(support, E_POINTER);
  if (set != AM_KSPROPSETID_FrameStep) return E_PROP_SET_UNSUPPORTED;
  // The four property ids follow one another from STEP to CANSTEPMULTIPLE, so a range check covers
  // them.
  if (id < AM_PROPERTY_FRAMESTEP_STEP || id > AM_PROPERTY_FRAMESTEP_CANSTEPMULTIPLE) return E_PROP_ID_UNSUPPORTED;
  *support = KSPROPERTY_SUPPORT_SET;
  return S_OK;
}

// ------------------------------------------------------------ the stream

HRESULT CEnhancedVideoRenderer::CheckMediaType(const CMediaType* mt) {
  CheckPointer(mt, E_POINTER);
  VideoFrameFormat format;
  if (!DescribeVideoType(*mt, &format)) return VFW_E_TYPE_NOT_ACCEPTED;
  IMFVideoPresenter* presenter = Presenter();
  if (presenter) {
    presenter->Release();
    return S_OK;
  }
  // Connected before the application gave a presenter: the renderer's own
  // shows the pictures.
  return InitializeRenderer(nullptr, nullptr);
}

HRESULT CEnhancedVideoRenderer::SetMediaType(const CMediaType* mt) {
  CheckPointer(mt, E_POINTER);
  return m_mixer->SetInputFromPin(mt);
}

HRESULT CEnhancedVideoRenderer::BreakConnect() {
  m_mixer->SetInputFromPin(nullptr);
  return CBaseRenderer::BreakConnect();
}

void CEnhancedVideoRenderer::ConnectionMade() { Tell(MFVP_MESSAGE_INVALIDATEMEDIATYPE); }

// Takes one sample in three stages: admission and type change under the interface lock, delivery
// to the mixer without it, then the news to the presenter. m_bInReceive stays set throughout.
HRESULT CEnhancedVideoRenderer::Receive(IMediaSample* sample) {
  CheckPointer(sample, E_POINTER);
  bool typeChanged = false;
  {
    CAutoLock lock(&m_InterfaceLock);
    // Names the base's Receive explicitly, as the pin's own override would not stop at the base
    // checks. S_FALSE, the answer during a flush, is passed on; other success codes that are not
    // S_OK become E_FAIL.
    HRESULT hr = m_pInputPin->CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr == S_FALSE ? S_FALSE : (FAILED(hr) ? hr : E_FAIL);
    {
      CAutoLock r(&m_RendererLock);
      if (m_bEOS) return E_UNEXPECTED;  // nothing after the end of the stream
      // From here each way out must clear the flag and set m_ReceiveIdle, or
      // WaitForReceiveToComplete in a flush or a stop would wait forever.
      m_bInReceive = TRUE;
      m_ReceiveIdle.Reset();
    }
    if (m_pInputPin->SampleProps()->pMediaType) {
      CMediaType mt(*m_pInputPin->SampleProps()->pMediaType);
      hr = m_pInputPin->SetMediaType(&mt);
      if (FAILED(hr)) {
        CAutoLock r(&m_RendererLock);
        m_bInReceive = FALSE;
        m_ReceiveIdle.Set();
        return hr;
      }
      typeChanged = true;
    }
    RegisterPosition(sample);
  }
  // Sent after the interface lock is released and before the sample is delivered, so the presenter
  // has heard of the new type when the first picture in it arrives.
  if (typeChanged) Tell(MFVP_MESSAGE_INVALIDATEMEDIATYPE);
  // Waits, without a lock, while the presenter has not taken the last one.
  const HRESULT hr = m_mixer->Deliver(sample);
  // Results other than S_OK mean no new picture to announce. The state is read again under the
  // lock, since it may have changed during the wait.
  if (hr == S_OK) {
    Tell(MFVP_MESSAGE_PROCESSINPUTNOTIFY);
    CAutoLock lock(&m_InterfaceLock);
    // A pause is complete once a picture is at the mixer.
    if (m_State == State_Paused) Ready();
  }
  CAutoLock r(&m_RendererLock);
  m_bInReceive = FALSE;
  m_ReceiveIdle.Set();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CEnhancedVideoRenderer::OnEndOfStream() {
  std::uint64_t segment = 0;
  {
    CAutoLock r(&m_RendererLock);
    if (m_bEOS) return S_OK;
    m_bEOS = TRUE;
    // Remembers which segment this end belongs to. If a flush moves the count from 4 to 5 during
    // the wait below, the comparison fails and the end is dropped.
    segment = m_segment;
  }
  {
    // A pause that waits for a picture is complete: none will come.
    CAutoLock lock(&m_InterfaceLock);
    Ready();
  }
  // The presenter hears of the end once it has the last picture, so that it
  // does not end the run before showing it.
  if (!m_mixer->WaitUntilDrained()) return S_OK;  // a flush or a stop came first
  // A flush or a stop also empties the mixer: the wait is over then too, but
  // the end it waited to tell went with the pictures.
  std::lock_guard told(m_endLock);
  {
    CAutoLock r(&m_RendererLock);
    if (segment != m_segment) return S_OK;
  }
  m_mixer->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0);
  Tell(MFVP_MESSAGE_ENDOFSTREAM);
  return S_OK;
}

// Makes an end of stream still waiting in OnEndOfStream void. It must run before the mixer is
// emptied, as that wakes the waiting thread, which then compares its segment.
void CEnhancedVideoRenderer::EndSegment() {
  std::lock_guard told(m_endLock);
  CAutoLock r(&m_RendererLock);
  ++m_segment;
}

void CEnhancedVideoRenderer::OnBeginFlush() {
  EndSegment();
  {
    CAutoLock lock(&m_InterfaceLock);
    // The picture that completed the pause is about to be thrown away, so the pause is open again
    // until Receive or an end of stream completes it.
    if (m_State == State_Paused) NotReady();
  }
  m_mixer->BeginFlush();
  Tell(MFVP_MESSAGE_FLUSH);
  // Comes last because a Receive waiting in the mixer returns only once BeginFlush has released
  // it.
  WaitForReceiveToComplete();
}

void CEnhancedVideoRenderer::OnEndFlush() {
  ResetEndOfStream();
  m_mixer->EndFlush();
}

// Returns S_FALSE while a connected renderer coming from the stopped state has no picture yet;
// Receive completes the pause later. Coming from the running state, or unconnected, it is complete
// at once.
STDMETHODIMP CEnhancedVideoRenderer::Pause() {
  std::lock_guard state(m_stateLock);
  FILTER_STATE old = State_Stopped;
  bool waitForPicture = false;
  {
    CAutoLock lock(&m_InterfaceLock);
    old = m_State;
    if (old == State_Paused) return m_evComplete.Wait(0) ? S_OK : S_FALSE;
    // Called for its effect: it makes the pin if needed, so m_pInputPin is not null in the next
    // line.
    GetPin(0);
    const bool connected = m_pInputPin->IsConnected();
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) {
      NotifyEvent(EC_ERRORABORT, hr, 0);
      return hr;
    }
    if (old == State_Stopped) {
      m_bAbort = FALSE;
      m_runSinceStop = false;
      ResetEndOfStream();
      m_mixer->BeginStreaming();
      waitForPicture = connected;
    }
    if (waitForPicture)
      NotReady();
    else
      Ready();
  }
  // Stopped before the presenter is told, so a presenter that reads the clock in OnClockPause sees
  // the held time.
  m_clock->Pause();
  if (IMFVideoPresenter* presenter = Presenter()) {
    if (old == State_Stopped) presenter->ProcessMessage(MFVP_MESSAGE_BEGINSTREAMING, 0);
    presenter->OnClockPause(MFGetSystemTime());
    presenter->Release();
  }
  if (!waitForPicture) return S_OK;
  // A picture may have come meanwhile.
  return m_evComplete.Wait(0) ? S_OK : S_FALSE;
}

STDMETHODIMP CEnhancedVideoRenderer::Run(REFERENCE_TIME start) {
  std::lock_guard state(m_stateLock);
  FILTER_STATE old = State_Stopped;
  {
    CAutoLock lock(&m_InterfaceLock);
    old = m_State;
  }
  if (old == State_Running) return S_OK;
  if (old == State_Stopped) {
    // Streaming is started in one place, Pause. S_FALSE counts as success here: running does not
    // wait for the first picture.
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  bool first = false, connected = false;
  {
    CAutoLock lock(&m_InterfaceLock);
    GetPin(0);
    connected = m_pInputPin->IsConnected();
    // Releases a caller still waiting for an unfinished pause, since the filter is leaving that
    // state.
    Ready();
    const HRESULT hr = CBaseFilter::Run(start);
    if (FAILED(hr)) {
      NotifyEvent(EC_ERRORABORT, hr, 0);
      return hr;
    }
    // Tells a first run after a stop from a resumed one: stop, pause, run gives OnClockStart, and
    // pause, run after that gives OnClockRestart.
    first = !m_runSinceStop;
    m_runSinceStop = true;
    // Under the interface lock, with the graph clock read from m_pClock, and before the presenter
    // hears of the run, so that Now() already gives the new stream time.
    m_clock->Run(m_pClock, start);
  }
  if (!connected) {
    // Nothing will ever be shown: the stream is complete at once.
    NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
  }
  if (IMFVideoPresenter* presenter = Presenter()) {
    if (first)
      presenter->OnClockStart(MFGetSystemTime(), m_clock->Now());
    else
      presenter->OnClockRestart(MFGetSystemTime());
    presenter->Release();
  }
  return S_OK;
}

STDMETHODIMP CEnhancedVideoRenderer::Stop() {
  std::lock_guard state(m_stateLock);
  // Before the interface lock and before the mixer is emptied, so that an end of stream waiting
  // there is not reported after the stop.
  EndSegment();
  {
    CAutoLock lock(&m_InterfaceLock);
    if (m_State == State_Stopped) return S_OK;
    CBaseFilter::Stop();
    // The picture waiting goes back to the decoder, and a Receive waiting
    // for the mixer leaves.
    m_mixer->EndStreaming();
    m_runSinceStop = false;
    m_bAbort = FALSE;
    Ready();
  }
  // Without the interface lock, which a Receive coming back from the mixer needs to finish. The
  // end-of-stream mark is reset only after it has left.
  WaitForReceiveToComplete();
  ResetEndOfStream();
  m_clock->Stop();
  if (IMFVideoPresenter* presenter = Presenter()) {
    presenter->OnClockStop(MFGetSystemTime());
    presenter->ProcessMessage(MFVP_MESSAGE_ENDSTREAMING, 0);
    presenter->Release();
  }
  return S_OK;
}

}  // namespace qmv::platform::dshow
