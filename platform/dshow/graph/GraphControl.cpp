// The graph's state (IMediaControl, IMediaFilter) and its clock.
//
// State changes go to the filters renderers first: a filter is told after
// every filter downstream of it, so that no filter delivers to one that is
// not ready yet (pausing) or is still running (stopping). The graph stops
// through pause, as DirectShow does, so that renderers release their samples
// before their sources stop. Stop does not rewind: the position reached is
// kept, and the next Pause or Run seeks the renderers there first.
#include <chrono>
#include <map>

#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/refclock.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/graph/FilterGraphImpl.h"
#include "platform/dshow/uuids.h"

namespace {

// The filters directly downstream of `filter` (through its connected outputs).
std::vector<IBaseFilter*> Downstream(IBaseFilter* filter) {
  std::vector<IBaseFilter*> result;
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return result;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    CComPtr<IPin> peer;
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT && SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
      PIN_INFO info{};
      if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
        result.push_back(info.pFilter);
        info.pFilter->Release();  // the graph holds it
      }
    }
    pin->Release();
  }
  return result;
}

}  // namespace

bool CFilterGraph::HasConnectedInput(IBaseFilter* filter) {
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return false;
  IPin* pin = nullptr;
  bool found = false;
  while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    CComPtr<IPin> peer;
    found = SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_INPUT && SUCCEEDED(pin->ConnectedTo(&peer)) && peer;
    pin->Release();
  }
  return found;
}

// A renderer says so through IAMFilterMiscFlags; a filter that does not
// answer it is taken for one when it has input pins and no output pin.
bool CFilterGraph::IsRenderer(IBaseFilter* filter) {
  CComPtr<IAMFilterMiscFlags> misc;
  if (SUCCEEDED(filter->QueryInterface(IID_PPV_ARGS(&misc))) && misc)
    return (misc->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0;
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return false;
  bool inputs = false, outputs = false;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    if (SUCCEEDED(pin->QueryDirection(&dir))) (dir == PINDIR_INPUT ? inputs : outputs) = true;
    pin->Release();
  }
  return inputs && !outputs;
}

CFilterGraph::FilterList CFilterGraph::RenderersFirst() {
  std::map<IBaseFilter*, std::vector<IBaseFilter*>> below;
  for (auto& entry : m_filters) below[entry.filter] = Downstream(entry.filter);
  FilterList order;
  std::set<IBaseFilter*> placed;
  bool progress = true;
  while (order.size() < m_filters.size() && progress) {
    progress = false;
    for (auto& entry : m_filters) {
      if (placed.count(entry.filter)) continue;
      bool ready = true;
      for (IBaseFilter* next : below[entry.filter]) {
        if (!placed.count(next) && below.count(next)) ready = false;
      }
      if (ready) {
        order.push_back(entry.filter);
        placed.insert(entry.filter);
        progress = true;
      }
    }
  }
  // A cycle (which ConnectDirect refuses to make) would leave filters over.
  for (auto& entry : m_filters) {
    if (!placed.count(entry.filter)) order.push_back(entry.filter);
  }
  return order;
}

REFERENCE_TIME CFilterGraph::StreamTimeNow() {
  if (m_state == State_Stopped) return 0;
  if (m_state == State_Paused || !m_clock) return m_streamAtPause;
  REFERENCE_TIME now = 0;
  if (FAILED(m_clock->GetTime(&now))) return m_streamAtPause;
  return now - m_tStart;
}

// A stream the graph waits for ends in a renderer that can be positioned:
// a sink that cannot (a text or null sink fed by a stream without an end)
// is not waited for.
bool CFilterGraph::EndsAStream(IBaseFilter* filter) {
  if (!IsRenderer(filter) || !HasConnectedInput(filter)) return false;
  CComPtr<IMediaSeeking> seeking;
  CComPtr<IMediaPosition> position;
  return (SUCCEEDED(filter->QueryInterface(IID_PPV_ARGS(&seeking))) && seeking) ||
         (SUCCEEDED(filter->QueryInterface(IID_PPV_ARGS(&position))) && position);
}

void CFilterGraph::ResetCompletion() {
  // The renderers are asked before the completion lock is taken: a renderer
  // may hold its own lock while it reports completion.
  std::set<IBaseFilter*> renderers;
  for (auto& entry : m_filters) {
    if (EndsAStream(entry.filter)) renderers.insert(entry.filter);
  }
  std::lock_guard<std::mutex> lock(m_completionLock);
  m_pendingRenderers = std::move(renderers);
  m_countedRenderers = m_pendingRenderers.size();
  m_events.ResetCompletion();
}

HRESULT CFilterGraph::PauseInternal() {
  if (m_state == State_Stopped) {
    EnsureDefaultClock();
    m_streamAtPause = 0;
    if (m_resumeFromStop) {
      // Stop keeps the position: the sources start again where it was.
      m_resumeFromStop = false;
      for (auto& seeking : Seekers()) {
        LONGLONG at = m_positionBase;
        seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
      }
    }
    ResetCompletion();
  } else if (m_state == State_Running) {
    m_streamAtPause = StreamTimeNow();
  }
  HRESULT result = S_OK;
  for (auto& filter : RenderersFirst()) {
    HRESULT hr = filter->Pause();
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    if (hr == S_FALSE && result == S_OK) result = S_FALSE;
  }
  m_state = State_Paused;
  return result;
}

HRESULT CFilterGraph::RunInternal(REFERENCE_TIME start) {
  HRESULT result = S_OK;
  if (m_state == State_Stopped) {
    result = PauseInternal();
    if (FAILED(result)) return result;
  }
  m_tStart = start;
  for (auto& filter : RenderersFirst()) {
    HRESULT hr = filter->Run(m_tStart);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    if (hr == S_FALSE && result == S_OK) result = S_FALSE;
  }
  m_state = State_Running;
  return result;
}

HRESULT CFilterGraph::ChangeState(FILTER_STATE target) {
  if (target == State_Paused) return PauseInternal();
  if (target == State_Running) {
    REFERENCE_TIME start = 0;
    if (m_state == State_Stopped) EnsureDefaultClock();
    if (m_clock && SUCCEEDED(m_clock->GetTime(&start))) start -= m_state == State_Paused ? m_streamAtPause : 0;
    return RunInternal(start);
  }
  HRESULT result = S_OK;
  if (m_state == State_Running) PauseInternal();
  if (m_state != State_Stopped && !Seekers().empty()) {
    m_positionBase = CurrentPosition();
    m_resumeFromStop = true;
  }
  for (auto& filter : RenderersFirst()) {
    HRESULT hr = filter->Stop();
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  m_state = State_Stopped;
  m_streamAtPause = 0;
  {
    std::lock_guard<std::mutex> lock(m_completionLock);
    m_pendingRenderers.clear();
  }
  return result;
}

STDMETHODIMP CFilterGraph::Run() {
  JoinStepPause();  // a step's pause comes before what the caller asks now
  CAutoLock lock(&m_graphLock);
  return ChangeState(State_Running);
}

STDMETHODIMP CFilterGraph::Pause() {
  JoinStepPause();
  CAutoLock lock(&m_graphLock);
  return ChangeState(State_Paused);
}

STDMETHODIMP CFilterGraph::Stop() {
  JoinStepPause();
  CAutoLock lock(&m_graphLock);
  return ChangeState(State_Stopped);
}

STDMETHODIMP CFilterGraph::Run(REFERENCE_TIME tStart) {
  JoinStepPause();
  CAutoLock lock(&m_graphLock);
  if (m_state == State_Stopped) EnsureDefaultClock();
  return RunInternal(tStart);
}

STDMETHODIMP CFilterGraph::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
  CheckPointer(State, E_POINTER);
  FilterList filters;
  {
    CAutoLock lock(&m_graphLock);
    *State = m_state;
    filters = RenderersFirst();
  }
  // Waited for without the graph lock: a renderer cues on data that other
  // threads deliver, and other callers must not queue behind it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliSecsTimeout);
  HRESULT result = S_OK;
  for (auto& filter : filters) {
    DWORD wait = dwMilliSecsTimeout;
    if (dwMilliSecsTimeout != INFINITE) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
    }
    FILTER_STATE state;
    HRESULT hr = filter->GetState(wait, &state);
    if (FAILED(hr)) return hr;
    if (hr == VFW_S_STATE_INTERMEDIATE) result = VFW_S_STATE_INTERMEDIATE;
    if (hr == VFW_S_CANT_CUE && result == S_OK) result = VFW_S_CANT_CUE;
  }
  return result;
}

STDMETHODIMP CFilterGraph::GetState(LONG msTimeout, OAFilterState* pfs) {
  CheckPointer(pfs, E_POINTER);
  FILTER_STATE state = State_Stopped;
  HRESULT hr = GetState(msTimeout < 0 ? INFINITE : static_cast<DWORD>(msTimeout), &state);
  *pfs = state;
  return hr;
}

STDMETHODIMP CFilterGraph::RenderFile(BSTR strFilename) { return RenderFile(strFilename, nullptr); }

// The automation collections (IAMCollection of IFilterInfo) are not offered.
STDMETHODIMP CFilterGraph::AddSourceFilter(BSTR, IDispatch** ppUnk) {
  if (ppUnk) *ppUnk = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP CFilterGraph::get_FilterCollection(IDispatch** ppUnk) {
  if (ppUnk) *ppUnk = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP CFilterGraph::get_RegFilterCollection(IDispatch** ppUnk) {
  if (ppUnk) *ppUnk = nullptr;
  return E_NOTIMPL;
}

// Cues the data (so that a video renderer shows its first frame), then stops.
// Windows finishes this asynchronously; here the caller waits, at most five
// seconds, for the renderers to cue.
STDMETHODIMP CFilterGraph::StopWhenReady() {
  HRESULT hr = Pause();
  if (FAILED(hr)) return hr;
  OAFilterState state;
  GetState(5000, &state);
  return Stop();
}

// ------------------------------------------------------------ clock

HRESULT CFilterGraph::SetSyncSourceInternal(IReferenceClock* clock) {
  if (m_clock.p == clock) return S_OK;
  HRESULT result = S_OK;
  for (auto& entry : m_filters) {
    HRESULT hr = entry.filter->SetSyncSource(clock);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  m_clock = clock;
  m_defaultClockStale = false;
  m_events.Deliver(EC_CLOCK_CHANGED, 0, 0);
  return result;
}

// The clock of the first filter that offers one, renderers first (an audio
// renderer's device clock); else the system clock.
STDMETHODIMP CFilterGraph::SetDefaultSyncSource() {
  CAutoLock lock(&m_graphLock);
  if (m_state == State_Running) return VFW_E_NOT_STOPPED;
  m_clockChosenByApp = false;
  CComPtr<IReferenceClock> clock;
  for (auto& filter : RenderersFirst()) {
    if (SUCCEEDED(filter->QueryInterface(IID_PPV_ARGS(&clock))) && clock) break;
    clock.Release();
  }
  if (!clock && m_clock) {
    // Keep a system clock already chosen: its time must not jump.
    CComPtr<IBaseFilter> owner;
    if (SUCCEEDED(m_clock->QueryInterface(IID_PPV_ARGS(&owner))) && owner) {
      owner.Release();
    } else {
      clock = m_clock;
    }
  }
  if (!clock) {
    if (FAILED(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&clock)))) {
      HRESULT hr = S_OK;
      CUnknown* system = CSystemClock::CreateInstance(nullptr, &hr);
      if (!system || FAILED(hr)) {
        delete system;
        return E_OUTOFMEMORY;
      }
      system->NonDelegatingQueryInterface(IID_PPV_ARGS(&clock));
    }
  }
  HRESULT hr = SetSyncSourceInternal(clock);
  m_defaultClockStale = false;
  return hr;
}

void CFilterGraph::EnsureDefaultClock() {
  if (!m_clockChosenByApp && (m_defaultClockStale || !m_clock)) SetDefaultSyncSource();
}

STDMETHODIMP CFilterGraph::SetSyncSource(IReferenceClock* pClock) {
  CAutoLock lock(&m_graphLock);
  if (m_state == State_Running) return VFW_E_NOT_STOPPED;
  m_clockChosenByApp = true;
  return SetSyncSourceInternal(pClock);
}

STDMETHODIMP CFilterGraph::GetSyncSource(IReferenceClock** pClock) {
  CheckPointer(pClock, E_POINTER);
  CAutoLock lock(&m_graphLock);
  *pClock = m_clock;
  if (*pClock) (*pClock)->AddRef();
  return m_clock ? S_OK : S_FALSE;
}
