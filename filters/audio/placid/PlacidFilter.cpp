/*
 * Wraps the renderer core in a DirectShow filter with one input pin. Filter state changes go to
 * the pin, which tells the core, while samples go straight from the upstream thread through the
 * pin's Receive into the core. The pin keeps a state number, 0 stopped, 1 paused and 2 running,
 * and an event that is set once the device has enough data, which Pause and GetState use to tell
 * whether a pause is complete. Stopping and flushing both wake a waiting streaming thread first,
 * then take the receive lock and clear the end of stream flags.
 */
#include "filters/audio/placid/PlacidFilter.h"

#include <new>

#include "filters/audio/placid/PlacidCommon.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"

namespace PlacidAudioRenderer {
namespace {

// {9B8C4620-2C1A-11D0-8493-00A02438AD48}
constexpr CLSID kDvdNavigator = {0x9B8C4620, 0x2C1A, 0x11D0, {0x84, 0x93, 0x00, 0xA0, 0x24, 0x38, 0xAD, 0x48}};

// Runs a core operation, turning what it throws into an HRESULT.
template <class Operation>
HRESULT Guarded(Operation&& operation) {
  // Two kinds of exception are turned into codes here, the core's own HRESULT exception and a
  // failed allocation. Anything else would pass through the COM method that called this.
  try {
    return operation();
  } catch (const HResultException& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Answers false when there is no graph, which is the case once the filter has been taken out of
// one.
bool GraphHoldsDvdNavigator(IFilterGraph* graph) {
  if (!graph) return false;
  CComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(&filters)) || !filters) return false;
  CComPtr<IBaseFilter> filter;
  while (filters->Next(1, &filter, nullptr) == S_OK) {
    CLSID clsid{};
    const bool dvd = SUCCEEDED(filter->GetClassID(&clsid)) && clsid == kDvdNavigator;
    // The pointer must be empty before the next call to Next writes into it, or the reference to
    // this filter would leak.
    filter.Release();
    if (dvd) return true;
  }
  return false;
}

}  // namespace

// ------------------------------------------------------------ the pin

MyPin::MyPin(MyFilter* filter, RendererCore* core, HRESULT* phr)
    : CBaseInputPin(L"PlacidAR input", filter, this, phr, L"Input0"), m_filter(filter), m_core(core) {
  // The event is manual reset and starts unset: once the device is filled it stays set for any
  // number of waits, until BeginFlush or Inactive resets it.
  m_filled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!m_filled && phr) *phr = E_OUTOFMEMORY;
}

MyPin::~MyPin() {
  if (m_filled) CloseHandle(m_filled);
}

// A source counts as live if it offers IAMPushSource and does not say it isn't live. If the flags
// can't be read it is taken as live, and if the interface isn't found it is not.
bool MyPin::IsLiveSource(IPin* pin) {
  CComQIPtr<IAMGraphStreams> streams = m_filter->GetFilterGraph();
  if (!streams || !pin) return false;
  CComPtr<IAMPushSource> push;
  if (FAILED(streams->FindUpstreamInterface(pin, __uuidof(IAMPushSource), reinterpret_cast<void**>(&push),
                                            AM_INTF_SEARCH_OUTPUT_PIN)) ||
      !push)
    return false;
  ULONG flags = 0;
  if (FAILED(push->GetPushSourceFlags(&flags))) return true;
  return !(flags & AM_PUSHSOURCECAPS_NOT_LIVE);
}

HRESULT MyPin::CheckConnect(IPin* pPin) {
  PIN_DIRECTION direction;
  if (pPin && SUCCEEDED(pPin->QueryDirection(&direction)) && direction == m_dir) return VFW_E_INVALID_DIRECTION;
  // Found out this early because the base class checks media types after this call, and
  // CheckMediaType passes the answer to the core.
  m_live = IsLiveSource(pPin);
  return S_OK;
}

HRESULT MyPin::CheckMediaType(const CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  if (pmt->majortype != MEDIATYPE_Audio || pmt->formattype != FORMAT_WaveFormatEx) return S_FALSE;
  if (!pmt->pbFormat || pmt->cbFormat < sizeof(WAVEFORMATEX)) return E_INVALIDARG;
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(pmt->pbFormat);
  // The block must be exactly as long as its header says. With a cbSize of 22, for example, it
  // needs 18 + 22 = 40 bytes. The test before this one makes sure that cbSize itself lies inside
  // the block.
  if (pmt->cbFormat != sizeof(WAVEFORMATEX) + format->cbSize) return E_INVALIDARG;
  bool accepted = false;
  const HRESULT hr = Guarded([&] {
    accepted = m_core->CheckFormat(CopyWaveFormat(*format), m_live);
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  return accepted ? S_OK : S_FALSE;
}

// Reads the format without testing it, so the type must have passed CheckMediaType first. The
// source is asked again whether it is live, now through the connected pin.
HRESULT MyPin::SetMediaType(const CMediaType* pmt) {
  HRESULT hr = CBaseInputPin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  m_live = IsLiveSource(m_Connected);
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(pmt->pbFormat);
  return Guarded([&] {
    m_core->SetFormat(CopyWaveFormat(*format), m_live);
    return S_OK;
  });
}

// Holds the receive lock throughout, so samples, end of stream and new segments reach the core one
// at a time. The pin lock is taken for short steps only, which lets a state change get in while
// the core waits for the device. S_FALSE tells the source that a flush or stop cut the sample off.
STDMETHODIMP MyPin::Receive(IMediaSample* pSample) {
  CAutoLock receive(&m_receiveLock);
  AM_SAMPLE2_PROPERTIES props{};
  {
    CAutoLock pin(this);
    if (m_state == 0) return VFW_E_WRONG_STATE;
    const HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK) return hr;
    // Copied while the pin lock is held, as the base class keeps the properties of the current
    // sample in a member and the rest of this method runs without that lock.
    props = m_SampleProps;
  }
  if (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
    // What the old format left in the stages goes out first. The pin lock is
    // not held while the core may wait for room in the device.
    HRESULT hr = Guarded([&] {
      // With false, the core hands over what is left in its stages but does not wait until it has
      // been played.
      m_core->Finish(false, m_filled);
      return S_OK;
    });
    if (FAILED(hr)) return hr;
    AM_MEDIA_TYPE* type = nullptr;
    if (pSample->GetMediaType(&type) == S_OK && type) {
      CMediaType changed(*type);
      DeleteMediaType(type);
      CAutoLock pin(this);
      hr = SetMediaType(&changed);
      if (FAILED(hr)) return hr;
    }
  }
  {
    CAutoLock pin(this);
    if (m_eosReceived) return S_FALSE;
  }
  const DWORD thread = GetCurrentThreadId();
  // The priority is looked at once per streaming thread, and again after a flush or stop has
  // zeroed the id. A thread that already runs above normal keeps its priority.
  if (m_lastThread != thread) {
    const HANDLE self = GetCurrentThread();
    if (GetThreadPriority(self) <= THREAD_PRIORITY_NORMAL) SetThreadPriority(self, THREAD_PRIORITY_ABOVE_NORMAL);
    m_lastThread = thread;
  }
  bool played = false;
  const HRESULT hr = Guarded([&] {
    played = m_core->Push(pSample, props, m_filled);
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  return played ? S_OK : S_FALSE;
}

HRESULT MyPin::Complete() {
  // The cast to IBaseFilter comes first because the filter has several bases, and the event must
  // carry the address of that interface.
  return m_filter->NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(m_filter)));
}

// Refuses further samples first, then blocks in the core until the device has played out. The
// receive lock is held during that wait, so a flush or stop has to set the core's flush event to
// get in.
STDMETHODIMP MyPin::EndOfStream() {
  CAutoLock receive(&m_receiveLock);
  {
    CAutoLock pin(this);
    if (m_state == 0) return VFW_E_WRONG_STATE;
    if (m_bFlushing) return S_FALSE;
    m_eosReceived = true;
  }
  bool delivered = false;
  const HRESULT hr = Guarded([&] {
    delivered = m_core->Finish(true, m_filled);
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  // Stays false if a flush broke the wait, and then no completion is sent. If true, a later Run of
  // the pin reports completion again without touching the device.
  m_eosDelivered = delivered;
  if (delivered) Complete();
  return S_OK;
}

// The base class call makes the pin refuse new samples before the waiting one is woken. The core's
// Flush must come last: it resets the flush event, which has to stay set until the streaming
// thread has left and given up the receive lock.
STDMETHODIMP MyPin::BeginFlush() {
  CBaseInputPin::BeginFlush();
  SetEvent(m_core->FlushEvent());
  CAutoLock receive(&m_receiveLock);
  ResetEvent(m_filled);
  m_eosReceived = false;
  m_eosDelivered = false;
  m_lastThread = 0;
  return Guarded([&] {
    m_core->Flush();
    return S_OK;
  });
}

STDMETHODIMP MyPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CAutoLock receive(&m_receiveLock);
  CAutoLock pin(this);
  CBasePin::NewSegment(tStart, tStop, dRate);
  return Guarded([&] {
    m_core->NewSegment(dRate);
    return S_OK;
  });
}

// Serves the step from stopped as well as from running. PauseDevice stops the device but keeps it
// and its buffer, so a following Run can go on from there.
HRESULT MyPin::Active() {
  CAutoLock pin(this);
  m_state = 1;
  if (!IsConnected()) {
    // Nothing will come: a run completes at once.
    m_eosReceived = true;
    m_eosDelivered = true;
    return S_OK;
  }
  return Guarded([&] {
    m_core->PauseDevice();
    return S_OK;
  });
}

HRESULT MyPin::Run(REFERENCE_TIME tStart) {
  CAutoLock pin(this);
  m_state = 2;
  if (m_eosDelivered) return Complete();
  return Guarded([&] {
    // The core lock spans the whole sequence, so a sample being pushed can't see half of it. The
    // start time must be set before StartDevice, which attaches the clock at that time. If there
    // is no device yet, StartDevice does nothing and the next pushed sample creates and starts
    // one.
    CAutoLock core(m_core->Lock());
    m_core->CheckDeviceSettings();
    m_core->SetState(2);
    m_core->SetStartTime(tStart);
    m_core->StartDevice();
    return S_OK;
  });
}

HRESULT MyPin::Inactive() {
  {
    CAutoLock pin(this);
    m_state = 0;
    m_bRunTimeError = false;
    m_bFlushing = FALSE;
    // Decommitting releases a source that is blocked waiting for a free buffer.
    if (m_pAllocator) m_pAllocator->Decommit();
  }
  SetEvent(m_core->FlushEvent());
  CAutoLock receive(&m_receiveLock);
  ResetEvent(m_filled);
  m_eosReceived = false;
  m_eosDelivered = false;
  m_lastThread = 0;
  return Guarded([&] {
    {
      CAutoLock core(m_core->Lock());
      // Comes before the state goes to 0, because ClearDevice detaches the clock and stops the
      // device only while the state is 2. The Flush below then finds no device and just resets the
      // flush event.
      m_core->ClearDevice();
      m_core->SetState(0);
    }
    m_core->Flush();
    return S_OK;
  });
}

bool MyPin::WaitReady(DWORD milliseconds) {
  {
    // The pin lock is let go before the wait, as the streaming thread needs it to deliver the
    // samples that set the event.
    CAutoLock pin(this);
    if (!IsConnected() || m_state != 1) return true;
  }
  return WaitForSingleObject(m_filled, milliseconds) == WAIT_OBJECT_0;
}

// ------------------------------------------------------------ the filter

MyFilter::MyFilter(const CLSID& clsid) : CBaseFilter(L"PlacidAR Audio Renderer", nullptr, this, clsid) {}

// Parts go before what they point to: the pin and the volume control use the core, and the core's
// destructor may still detach the clock, so the clock goes last.
MyFilter::~MyFilter() {
  m_seeking.Release();
  delete m_pin;
  if (m_basicAudio) m_basicAudio->NonDelegatingRelease();
  m_core.reset();
  if (m_clock) {
    m_clock->DetachAudioClock();
    m_clock->NonDelegatingRelease();
  }
}

// A failure leaves the parts made so far in their members. The destructor copes with missing ones,
// so the caller just has to release the filter.
HRESULT MyFilter::Initialize(ISettings* settings) {
  HRESULT hr = S_OK;
  m_clock = new (std::nothrow) MyClock(GetOwner(), &hr);
  if (!m_clock) return E_OUTOFMEMORY;
  m_clock->NonDelegatingAddRef();
  if (FAILED(hr)) return hr;
  try {
    m_core = std::make_unique<RendererCore>(settings, m_clock, hr);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (FAILED(hr)) return hr;
  // Clock and core know each other: the core's constructor needs the clock, so the clock gets its
  // core afterwards.
  m_clock->SetCore(m_core.get());
  m_basicAudio = new (std::nothrow) MyBasicAudio(GetOwner(), &m_core->Volume(), &m_core->Balance());
  if (!m_basicAudio) return E_OUTOFMEMORY;
  m_basicAudio->NonDelegatingAddRef();
  m_pin = new (std::nothrow) MyPin(this, m_core.get(), &hr);
  if (!m_pin) return E_OUTOFMEMORY;
  if (FAILED(hr)) return hr;
  hr = CoCreateInstance(CLSID_SeekingPassThru, GetOwner(), CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_seeking));
  if (FAILED(hr)) return hr;
  CComPtr<ISeekingPassThru> passThru;
  hr = m_seeking->QueryInterface(IID_PPV_ARGS(&passThru));
  if (FAILED(hr)) return hr;
  return passThru->Init(FALSE, m_pin);
}

// Calls the parts' non-delegating methods, because their ordinary ones would lead back to this
// filter as their owner. Interfaces not named here are refused, even if the base class would know
// them.
STDMETHODIMP MyFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  *ppv = nullptr;
  if (riid == __uuidof(IReferenceClock) || riid == __uuidof(IReferenceClockTimerControl) ||
      riid == __uuidof(IGuidedReclock))
    return m_clock ? m_clock->NonDelegatingQueryInterface(riid, ppv) : E_NOINTERFACE;
  if (riid == __uuidof(IBasicAudio))
    return m_basicAudio ? m_basicAudio->NonDelegatingQueryInterface(riid, ppv) : E_NOINTERFACE;
  if (riid == __uuidof(IMediaSeeking)) return m_seeking ? m_seeking->QueryInterface(riid, ppv) : E_NOINTERFACE;
  if (riid == __uuidof(ISpecifyPropertyPages2) || riid == __uuidof(ISpecifyPropertyPages))
    return GetInterface(static_cast<ISpecifyPropertyPages2*>(this), ppv);
  if (riid == __uuidof(IStatusPageData)) return GetInterface(static_cast<IStatusPageData*>(this), ppv);
  if (riid == __uuidof(IUnknown) || riid == __uuidof(IBaseFilter) || riid == __uuidof(IMediaFilter) ||
      riid == __uuidof(IPersist) || riid == __uuidof(IAMovieSetup))
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  return E_NOINTERFACE;
}

STDMETHODIMP MyFilter::Stop() {
  CAutoLock lock(this);
  if (m_State != State_Stopped) {
    const HRESULT hr = m_pin->Inactive();
    if (FAILED(hr)) return hr;
    m_State = State_Stopped;
  }
  return m_pin->WaitReady(0) ? S_OK : S_FALSE;
}

// S_FALSE means that the pause has begun but the device isn't filled yet. The caller then waits in
// GetState.
STDMETHODIMP MyFilter::Pause() {
  CAutoLock lock(this);
  if (m_State != State_Paused) {
    const HRESULT hr = m_pin->Active();
    if (FAILED(hr)) return hr;
    m_State = State_Paused;
  }
  return m_pin->WaitReady(0) ? S_OK : S_FALSE;
}

STDMETHODIMP MyFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(this);
  // A stopped filter goes through Pause so that the pin takes its states in order. The filter lock
  // can be taken twice by one thread, and an S_FALSE from Pause does not stop the run.
  if (m_State == State_Stopped) {
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (m_State != State_Running) {
    const HRESULT hr = m_pin->Run(tStart);
    if (FAILED(hr)) return hr;
    m_tStart = tStart;
    m_State = State_Running;
  }
  return m_pin->WaitReady(0) ? S_OK : S_FALSE;
}

STDMETHODIMP MyFilter::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
  CheckPointer(State, E_POINTER);
  {
    CAutoLock lock(this);
    *State = m_State;
  }
  // Waits without the filter lock, so that a Stop or Run from another thread isn't held up for the
  // timeout.
  return m_pin->WaitReady(dwMilliSecsTimeout) ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

STDMETHODIMP MyFilter::SetSyncSource(IReferenceClock* pClock) {
  CAutoLock lock(this);
  CBaseFilter::SetSyncSource(pClock);
  // The graph is searched again at each change of clock, and the core gets both answers together.
  const bool dvd = GraphHoldsDvdNavigator(m_pGraph);
  return Guarded([&] {
    m_core->SetClock(pClock, dvd);
    return S_OK;
  });
}

STDMETHODIMP MyFilter::GetPages(CAUUID* pPages) {
  CheckPointer(pPages, E_POINTER);
  pPages->cElems = 0;
  pPages->pElems = nullptr;
  if (!m_pin->IsConnected()) return S_OK;
  // The array comes from the COM allocator because the caller frees it. The count is raised only
  // once the array exists.
  pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pPages->pElems) return E_OUTOFMEMORY;
  pPages->pElems[0] = CLSID_PlacidStatusPage;
  pPages->cElems = 1;
  return S_OK;
}

STDMETHODIMP MyFilter::CreatePage(const GUID& guid, IPropertyPage** ppPage) {
  CheckPointer(ppPage, E_POINTER);
  *ppPage = nullptr;
  if (guid != CLSID_PlacidStatusPage) return E_UNEXPECTED;
  return Guarded([&]() -> HRESULT {
    std::vector<BYTE> data;
    // The page gets a copy of the status as it is now and does not follow later changes.
    const HRESULT hr = GetPageData(TRUE, &data);
    if (FAILED(hr)) return hr;
    auto* page = new (std::nothrow) MyPropertyPage(std::move(data));
    if (!page) return E_OUTOFMEMORY;
    return page->NonDelegatingQueryInterface(__uuidof(IPropertyPage), reinterpret_cast<void**>(ppPage));
  });
}

STDMETHODIMP MyFilter::GetPageData(BOOL fitText, std::vector<BYTE>* data) {
  CheckPointer(data, E_POINTER);
  CAutoLock lock(this);
  return Guarded([&] {
    StatusSnapshot snapshot;
    {
      // The core lock covers the copying alone. The text is built from the snapshot afterwards, so
      // streaming isn't held up by it.
      CAutoLock core(m_core->Lock());
      snapshot.inputFormat = m_core->InputFormat();
      snapshot.backend = m_core->Backend();
      snapshot.processors = m_core->GetActiveProcessors();
      snapshot.guidedReclock = m_core->IsGuidedReclockActive();
      snapshot.externalClock = m_core->IsExternalClock();
      snapshot.live = m_core->IsLive();
    }
    *data = BuildStatusTemplate(snapshot, fitText != FALSE);
    return S_OK;
  });
}

HRESULT NewFilter(const CLSID& clsid, ISettings* settings, IUnknown** ppOut) {
  if (!ppOut || !settings) return E_POINTER;
  *ppOut = nullptr;
  auto* filter = new (std::nothrow) MyFilter(clsid);
  if (!filter) return E_OUTOFMEMORY;
  // Taken before Initialize, since the aggregated part's interface is queried and released there,
  // and those counts land on the filter. Without this reference the release would destroy the
  // filter halfway. On success the same reference passes to the caller.
  filter->NonDelegatingAddRef();
  const HRESULT hr = filter->Initialize(settings);
  if (FAILED(hr)) {
    filter->NonDelegatingRelease();
    return hr;
  }
  *ppOut = static_cast<IBaseFilter*>(filter);
  return S_OK;
}

}  // namespace PlacidAudioRenderer
