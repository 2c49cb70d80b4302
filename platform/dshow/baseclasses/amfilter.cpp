/*
 * Provides the common behaviour of streaming filters and their pins: state changes, connection and
 * enumeration. Stop, Pause and Run on the filter pass the change to its connected pins under the
 * shared lock. Connect on one pin searches for a media type both sides accept, then calls
 * ReceiveConnection on the other; derived classes steer this through CheckMediaType, SetMediaType,
 * CompleteConnect and BreakConnect. The enumerators remember a version number and refuse to go on
 * once the pins or types have changed, until they are reset.
 */
#include "platform/dshow/baseclasses/amfilter.h"

#include <cwchar>

#include "platform/com/objbase.h"

namespace {

// The copy is made with new[], so owners free it with delete[]. A null name stays null.
WCHAR* CopyName(LPCWSTR name) {
  if (!name) return nullptr;
  size_t n = wcslen(name);
  auto* copy = new WCHAR[n + 1];
  wmemcpy(copy, name, n + 1);
  return copy;
}

// Always ends the text with a null: a 10-letter name in an 8-character array keeps 7 letters. cch
// must be at least 1, and a null source gives an empty string.
void CopyTruncated(WCHAR* dest, size_t cch, LPCWSTR src) {
  size_t n = src ? wcslen(src) : 0;
  if (n >= cch) n = cch - 1;
  if (n) wmemcpy(dest, src, n);
  dest[n] = L'\0';
}

// Errors that only say "that type did not suit": a more telling error from
// another attempt wins over them.
bool IsGenericTypeFailure(HRESULT hr) {
  // S_FALSE is listed because enumeration and type checks use it for "no" although it is a success
  // code.
  return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED || hr == S_FALSE ||
         hr == VFW_E_NO_ACCEPTABLE_TYPES;
}

}  // namespace

// ------------------------------------------------------------ CBaseFilter

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk), m_clsid(clsid), m_pLock(pLock) {}

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT*)
    : CBaseFilter(pName, pUnk, pLock, clsid) {}

// The clock is the one outside object held by reference here; the graph and its event sink are
// borrowed, so they are not released.
CBaseFilter::~CBaseFilter() {
  delete[] m_pName;
  SafeRelease(m_pClock);
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == __uuidof(IBaseFilter)) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  if (riid == __uuidof(IMediaFilter)) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
  if (riid == __uuidof(IPersist)) return GetInterface(static_cast<IPersist*>(this), ppv);
  if (riid == __uuidof(IAMovieSetup)) return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID) {
  CheckPointer(pClsID, E_POINTER);
  *pClsID = m_clsid;
  return S_OK;
}

STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE* State) {
  CheckPointer(State, E_POINTER);
  *State = m_State;
  return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
  CAutoLock lock(m_pLock);
  // Referencing the new clock first keeps it alive when it is the same one already held.
  if (pClock) pClock->AddRef();
  if (m_pClock) m_pClock->Release();
  m_pClock = pClock;
  return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
  CheckPointer(pClock, E_POINTER);
  CAutoLock lock(m_pLock);
  *pClock = m_pClock;
  if (m_pClock) m_pClock->AddRef();
  return S_OK;
}

STDMETHODIMP CBaseFilter::Stop() {
  CAutoLock lock(m_pLock);
  HRESULT hr = S_OK;
  if (m_State != State_Stopped) {
    int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hrTmp = pin->Inactive();
        // The first error is remembered but the loop goes on, so one failing pin does not leave
        // the others running. The filter ends up stopped either way.
        if (FAILED(hrTmp) && SUCCEEDED(hr)) hr = hrTmp;
      }
    }
  }
  m_State = State_Stopped;
  return hr;
}

STDMETHODIMP CBaseFilter::Pause() {
  CAutoLock lock(m_pLock);
  // Pins are activated only when coming from Stopped. Going from Running to Paused changes just
  // the state here, as the pins are already active.
  if (m_State == State_Stopped) {
    int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Active();
        if (FAILED(hr)) return hr;
      }
    }
  }
  m_State = State_Paused;
  return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(m_pLock);
  // Stored before any pin runs, so StreamTime already counts from the new start when a pin asks
  // for it.
  m_tStart = tStart;
  if (m_State == State_Stopped) {
    // A stopped filter passes through Pause first, so the pins are activated before they are told
    // to run. Pause takes the same lock again, which needs a lock that one thread can enter twice.
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (m_State != State_Running) {
    int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Run(tStart);
        if (FAILED(hr)) return hr;
      }
    }
  }
  m_State = State_Running;
  return S_OK;
}

HRESULT CBaseFilter::StreamTime(CRefTime& rtStream) {
  if (!m_pClock) return VFW_E_NO_CLOCK;
  REFERENCE_TIME now = 0;
  HRESULT hr = m_pClock->GetTime(&now);
  if (FAILED(hr)) return hr;
  // Stream time is the clock reading less the start given to Run: a clock at 50000000 and a start
  // of 20000000 give 30000000, or 3 seconds in 100 ns units.
  rtStream = now - m_tStart.m_time;
  return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum) {
  CheckPointer(ppEnum, E_POINTER);
  *ppEnum = new CEnumPins(this, nullptr);
  return S_OK;
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
  CheckPointer(ppPin, E_POINTER);
  CheckPointer(Id, E_POINTER);
  CAutoLock lock(m_pLock);
  int count = GetPinCount();
  for (int i = 0; i < count; ++i) {
    CBasePin* pin = GetPin(i);
    // Pins are matched by name, the same string QueryId returns, so names must be unique within a
    // filter for an id to lead back to its pin.
    if (pin && pin->Name() && wcscmp(pin->Name(), Id) == 0) {
      *ppPin = pin;
      pin->AddRef();
      return S_OK;
    }
  }
  *ppPin = nullptr;
  return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
  CheckPointer(pInfo, E_POINTER);
  CopyTruncated(pInfo->achName, MAX_FILTER_NAME, m_pName);
  pInfo->pGraph = m_pGraph;
  // The caller receives a reference to the graph and must release it.
  if (m_pGraph) m_pGraph->AddRef();
  return S_OK;
}

// A null graph means the filter is leaving: graph, sink and name are all cleared. The graph is
// kept without a reference because it holds its filters, and references both ways would keep both
// alive for ever.
STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
  CAutoLock lock(m_pLock);
  m_pGraph = pGraph;
  m_pSink = nullptr;
  if (pGraph) {
    IMediaEventSink* sink = nullptr;
    if (SUCCEEDED(pGraph->QueryInterface(__uuidof(IMediaEventSink), reinterpret_cast<void**>(&sink))) && sink) {
      // Held without a reference, like the graph itself.
      m_pSink = sink;
      sink->Release();
    }
  }
  delete[] m_pName;
  m_pName = pGraph ? CopyName(pName) : nullptr;
  return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

// S_FALSE says there is nothing to register; a filter that does have setup data gets E_NOTIMPL.
STDMETHODIMP CBaseFilter::Register() { return GetSetupData() ? E_NOTIMPL : S_FALSE; }
STDMETHODIMP CBaseFilter::Unregister() { return GetSetupData() ? E_NOTIMPL : S_FALSE; }

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  IMediaEventSink* sink = m_pSink;
  if (!sink) return E_NOTIMPL;
  // For EC_COMPLETE the caller's second parameter is replaced by this filter's IBaseFilter
  // pointer, which tells the graph which filter has finished.
  if (EventCode == EC_COMPLETE) EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return sink->Notify(EventCode, EventParam1, EventParam2);
}

HRESULT CBaseFilter::ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt) {
  if (!m_pGraph) return E_NOINTERFACE;
  IFilterGraph2* graph2 = nullptr;
  // IFilterGraph2 is tried first because ReconnectEx can carry the wanted type; the plain
  // Reconnect below has no place for pmt and drops it.
  if (SUCCEEDED(m_pGraph->QueryInterface(__uuidof(IFilterGraph2), reinterpret_cast<void**>(&graph2)))) {
    HRESULT hr = graph2->ReconnectEx(pPin, pmt);
    graph2->Release();
    return hr;
  }
  return m_pGraph->Reconnect(pPin);
}

// ------------------------------------------------------------ CBasePin

CBasePin::CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT*, LPCWSTR pName,
                   PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr), m_pName(CopyName(pName)), m_dir(dir), m_pLock(pLock), m_pFilter(pFilter) {}

// Normally Disconnect has already let the peer go; this covers a pin destroyed while still
// connected.
CBasePin::~CBasePin() {
  delete[] m_pName;
  SafeRelease(m_Connected);
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == __uuidof(IPin)) return GetInterface(static_cast<IPin*>(this), ppv);
  if (riid == __uuidof(IQualityControl)) return GetInterface(static_cast<IQualityControl*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A pin has no lifetime of its own: references to it are counted on the filter, so holding a pin
// keeps the whole filter alive.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  CheckPointer(pReceivePin, E_POINTER);
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  // Connecting needs a stopped filter unless the pin has declared that it can reconnect while
  // active.
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  CMediaType partial;
  if (pmt) partial = *pmt;
  // The type may be null, partial or complete: null leaves the search open, a partial one filters
  // the candidates, and a complete one is tried alone.
  HRESULT hr = AgreeMediaType(pReceivePin, pmt ? &partial : nullptr);
  if (FAILED(hr)) return hr;
  return S_OK;
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
  // A complete type leaves nothing to search for, so its result is returned directly, without
  // trying other types.
  if (pmt && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);

  HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int pass = 0; pass < 2; ++pass) {
    // Both sides' lists get a turn and the flag sets the order: when true, pass 0 uses this pin's
    // types and pass 1 the peer's; when false, the other way round.
    bool mine = (pass == 0) == m_bTryMyTypesFirst;
    IEnumMediaTypes* pEnum = nullptr;
    HRESULT hr = mine ? EnumMediaTypes(&pEnum) : pReceivePin->EnumMediaTypes(&pEnum);
    if (SUCCEEDED(hr) && pEnum) {
      hr = TryMediaTypes(pReceivePin, pmt, pEnum);
      pEnum->Release();
      if (SUCCEEDED(hr)) return S_OK;
      if (!IsGenericTypeFailure(hr)) hrFailure = hr;
    }
  }
  return hrFailure;
}

// Tries the enumerated types in order and stops at the first that connects. If the attempts fail
// with VFW_E_TYPE_NOT_ACCEPTED, E_OUTOFMEMORY and VFW_E_TYPE_NOT_ACCEPTED, the result is
// E_OUTOFMEMORY, as the one that tells the caller something.
HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
  HRESULT hr = pEnum->Reset();
  if (FAILED(hr)) return hr;
  HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (;;) {
    AM_MEDIA_TYPE* pMediaType = nullptr;
    ULONG fetched = 0;
    hr = pEnum->Next(1, &pMediaType, &fetched);
    if (hr != S_OK || fetched != 1 || !pMediaType) {
      if (pMediaType) DeleteMediaType(pMediaType);
      return hrFailure;
    }
    // Copied so that the enumerator's allocation can be freed at once, whatever the attempt below
    // does.
    CMediaType candidate(*pMediaType);
    DeleteMediaType(pMediaType);
    if (!pmt || candidate.MatchesPartial(pmt)) {
      hr = AttemptConnection(pReceivePin, &candidate);
      if (SUCCEEDED(hr)) return hr;
      if (!IsGenericTypeFailure(hr)) hrFailure = hr;
    }
  }
}

// Makes one full attempt with one type. Any failure leaves the pin unconnected and calls
// BreakConnect, so overrides must cope with BreakConnect even when CheckConnect was as far as
// things got.
HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
  HRESULT hr = CheckConnect(pReceivePin);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(pmt);
  if (hr == S_OK) {
    // Set before SetMediaType and CompleteConnect so that overrides of these can already use the
    // peer.
    m_Connected = pReceivePin;
    m_Connected->AddRef();
    hr = SetMediaType(pmt);
    if (SUCCEEDED(hr)) {
      hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
      if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pReceivePin);
        if (SUCCEEDED(hr)) return hr;
        // The peer has accepted by now and believes it is connected, so it must be told to undo
        // that as well.
        pReceivePin->Disconnect();
      }
    }
  } else if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) {
    // Vague refusals, S_FALSE among them, become one clear code, so a "no" from CheckMediaType
    // cannot pass for success.
    hr = VFW_E_TYPE_NOT_ACCEPTED;
  }
  SafeRelease(m_Connected);
  BreakConnect();
  return hr;
}

// The peer's half of AttemptConnection, with the same steps in the same order. The type is already
// chosen, so this side can accept or refuse it but does not search for another.
STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
  CheckPointer(pConnector, E_POINTER);
  CheckPointer(pmt, E_POINTER);
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(pConnector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  CMediaType mt(*pmt);
  hr = CheckMediaType(&mt);
  if (hr != S_OK) {
    BreakConnect();
    return (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
  }
  m_Connected = pConnector;
  m_Connected->AddRef();
  hr = SetMediaType(&mt);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(pConnector);
    if (SUCCEEDED(hr)) return S_OK;
  }
  // The peer is released before BreakConnect here, whereas DisconnectInternal calls BreakConnect
  // first; an override must not count on m_Connected being set.
  SafeRelease(m_Connected);
  BreakConnect();
  return hr;
}

STDMETHODIMP CBasePin::Disconnect() {
  CAutoLock lock(m_pLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  return DisconnectInternal();
}

HRESULT CBasePin::DisconnectInternal() {
  if (!m_Connected) return S_FALSE;
  // Runs while the peer is still held, and a failure here leaves the connection in place. A pin
  // that was not connected returns S_FALSE.
  HRESULT hr = BreakConnect();
  if (FAILED(hr)) return hr;
  SafeRelease(m_Connected);
  return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin) {
  CheckPointer(pPin, E_POINTER);
  CAutoLock lock(m_pLock);
  *pPin = m_Connected;
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  m_Connected->AddRef();
  return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  CheckPointer(pmt, E_POINTER);
  CAutoLock lock(m_pLock);
  if (!m_Connected) {
    // The type is blanked even on failure, so a caller that frees it afterwards does not touch
    // stale pointers.
    static_cast<CMediaType*>(pmt)->InitMediaType();
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
  CheckPointer(pInfo, E_POINTER);
  pInfo->pFilter = m_pFilter;
  // The caller owns this reference and must release pFilter when done with the info.
  if (m_pFilter) m_pFilter->AddRef();
  CopyTruncated(pInfo->achName, MAX_PIN_NAME, m_pName);
  pInfo->dir = m_dir;
  return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
  CheckPointer(pPinDir, E_POINTER);
  *pPinDir = m_dir;
  return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id) { return AMGetWideString(m_pName, Id); }

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  CheckPointer(pmt, E_POINTER);
  CMediaType mt(*pmt);
  HRESULT hr = CheckMediaType(&mt);
  // Everything but S_OK becomes S_FALSE, errors included, so the answer is a plain yes or no.
  return hr == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  CheckPointer(ppEnum, E_POINTER);
  *ppEnum = new CEnumMediaTypes(this, nullptr);
  return S_OK;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
STDMETHODIMP CBasePin::EndOfStream() { return S_OK; }

// Just records the segment; a pin that has to pass it downstream must override this.
STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  m_tStart = tStart;
  m_tStop = tStop;
  m_dRate = dRate;
  return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc) {
  CAutoLock lock(m_pLock);
  // Borrowed without a reference, so whoever sets the sink must keep it alive or clear it.
  m_pQSink = piqc;
  return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) { return m_mt.Set(*pmt); }

HRESULT CBasePin::CheckConnect(IPin* pPin) {
  PIN_DIRECTION pd;
  HRESULT hr = pPin->QueryDirection(&pd);
  if (FAILED(hr)) return hr;
  // An output must meet an input; two pins of the same direction are refused before any type is
  // tried.
  if (pd == m_dir) return VFW_E_INVALID_DIRECTION;
  return S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }
HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }
// Being other than S_OK, this ends the enumeration at once, so a pin that does not override it
// offers no types of its own.
HRESULT CBasePin::GetMediaType(int, CMediaType*) { return E_UNEXPECTED; }

// ------------------------------------------------------------ CEnumPins

CEnumPins::CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins) : m_pFilter(pFilter) {
  m_pFilter->AddRef();
  if (pEnumPins) {
    // A clone takes over the position and the version it was made under, not the filter's present
    // ones.
    m_Position = pEnumPins->m_Position;
    m_PinCount = pEnumPins->m_PinCount;
    m_Version = pEnumPins->m_Version;
  } else {
    m_PinCount = pFilter->GetPinCount();
    m_Version = pFilter->GetPinVersion();
  }
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

STDMETHODIMP CEnumPins::QueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IEnumPins) || riid == __uuidof(IUnknown)) return GetInterface(this, ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CEnumPins::Release() {
  LONG ref = --m_cRef;
  if (ref == 0) delete this;
  return static_cast<ULONG>(ref);
}

// Returns S_OK only when the full number was delivered: with 3 pins, asking for 2 gives 2 and
// S_OK, and asking again gives 1 and S_FALSE. The caller must release each pin returned.
STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
  CheckPointer(ppPins, E_POINTER);
  if (cPins > 1 && !pcFetched) return E_INVALIDARG;
  if (pcFetched) *pcFetched = 0;
  if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG fetched = 0;
  while (fetched < cPins && m_Position < m_PinCount) {
    CBasePin* pin = m_pFilter->GetPin(m_Position++);
    // A missing pin is passed over without using up a slot in the caller's array.
    if (!pin) continue;
    ppPins[fetched] = pin;
    pin->AddRef();
    ++fetched;
  }
  if (pcFetched) *pcFetched = fetched;
  return fetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins) {
  if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG left = static_cast<ULONG>(m_PinCount - m_Position);
  // Skipping past the end moves nothing: with 2 pins left, Skip(3) returns S_FALSE and both can
  // still be fetched.
  if (cPins > left) return S_FALSE;
  m_Position += static_cast<int>(cPins);
  return S_OK;
}

STDMETHODIMP CEnumPins::Reset() {
  // Taking the present version and count is what makes an out-of-sync enumerator usable again.
  m_Version = m_pFilter->GetPinVersion();
  m_PinCount = m_pFilter->GetPinCount();
  m_Position = 0;
  return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) {
  CheckPointer(ppEnum, E_POINTER);
  if (AreWeOutOfSync()) {
    *ppEnum = nullptr;
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  *ppEnum = new CEnumPins(m_pFilter, this);
  return S_OK;
}

// ------------------------------------------------------------ CEnumMediaTypes

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes) : m_pPin(pPin) {
  m_pPin->AddRef();
  if (pEnumMediaTypes) {
    m_Position = pEnumMediaTypes->m_Position;
    m_Version = pEnumMediaTypes->m_Version;
  } else {
    m_Version = pPin->GetMediaTypeVersion();
  }
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IEnumMediaTypes) || riid == __uuidof(IUnknown)) return GetInterface(this, ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release() {
  LONG ref = --m_cRef;
  if (ref == 0) delete this;
  return static_cast<ULONG>(ref);
}

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) {
  CheckPointer(ppMediaTypes, E_POINTER);
  if (cMediaTypes > 1 && !pcFetched) return E_INVALIDARG;
  if (pcFetched) *pcFetched = 0;
  if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG fetched = 0;
  while (fetched < cMediaTypes) {
    CMediaType cmt;
    // There is no count of types: the pin is asked by index until it answers something other than
    // S_OK.
    if (m_pPin->GetMediaType(m_Position, &cmt) != S_OK) break;
    ++m_Position;
    // The caller gets its own allocation and must free it with DeleteMediaType, as TryMediaTypes
    // does.
    AM_MEDIA_TYPE* copy = CreateMediaType(&cmt);
    if (!copy) break;
    ppMediaTypes[fetched++] = copy;
  }
  if (pcFetched) *pcFetched = fetched;
  return fetched == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) {
  if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  for (ULONG i = 0; i < cMediaTypes; ++i) {
    CMediaType cmt;
    // With no count to check beforehand, a skip past the end stops after the last type instead of
    // staying put as CEnumPins does.
    if (m_pPin->GetMediaType(m_Position, &cmt) != S_OK) return S_FALSE;
    ++m_Position;
  }
  return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
  m_Position = 0;
  // Adopts the pin's present type version, so a list that changed can be read again from the
  // start.
  m_Version = m_pPin->GetMediaTypeVersion();
  return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
  CheckPointer(ppEnum, E_POINTER);
  if (AreWeOutOfSync()) {
    *ppEnum = nullptr;
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  *ppEnum = new CEnumMediaTypes(m_pPin, this);
  return S_OK;
}
