/*
 * Supplies the parts of a filter graph that do not depend on how media is played: handing out
 * interfaces, queueing events and answering questions on seeking and time formats. NotifyEvent
 * appends to a queue that GetEvent empties in the same order, and the taker then passes the
 * parameters to FreeEventParams. The queue and the notification settings share m_eventLock.
 * Loading and stopping are passed on to RenderFile and Stop.
 */
#include "graph/BaseGraph.h"

#include "platform/com/objbase.h"
#include "platform/dshow/uuids.h"
#include "platform/user/winuser.h"

namespace {

constexpr LONG kBackgroundError = 0x8002;  // EC_BG_ERROR: its first parameter is a CoTaskMemAlloc'd text
constexpr DWORD kSeekingCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetDuration;

}  // namespace

CBaseGraph::CBaseGraph() : CUnknown(L"CBaseGraph", nullptr) {}

CBaseGraph::~CBaseGraph() {
  // Parameters of events nobody took are not freed: only their taker knows them.
  CAutoLock lock(&m_eventLock);
  m_events.clear();
}

STDMETHODIMP CBaseGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // One pointer answers for all four interfaces, which relies on IGraphBuilder2 extending the
  // other three.
  if (riid == __uuidof(IFilterGraph) || riid == __uuidof(IGraphBuilder) || riid == __uuidof(IFilterGraph2) ||
      riid == __uuidof(IGraphBuilder2))
    return GetInterface(static_cast<IGraphBuilder2*>(this), ppv);
  if (riid == __uuidof(IMediaControl)) return GetInterface(static_cast<IMediaControl*>(this), ppv);
  if (riid == __uuidof(IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == __uuidof(IMediaEventEx)) return GetInterface(static_cast<IMediaEventEx*>(this), ppv);
  if (riid == __uuidof(IVideoWindow)) return GetInterface(static_cast<IVideoWindow*>(this), ppv);
  if (riid == __uuidof(IBasicVideo)) return GetInterface(static_cast<IBasicVideo*>(this), ppv);
  if (riid == __uuidof(IBasicAudio)) return GetInterface(static_cast<IBasicAudio*>(this), ppv);
  if (riid == __uuidof(IAMOpenProgress)) return GetInterface(static_cast<IAMOpenProgress*>(this), ppv);
  if (riid == __uuidof(IGraphEngine)) return GetInterface(static_cast<IGraphEngine*>(this), ppv);
  // IUnknown is left to the base class, so that every query for it yields the same pointer, as COM
  // requires for telling objects apart.
  if (riid == __uuidof(IUnknown)) return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  return E_NOINTERFACE;
}

void CBaseGraph::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
  OAHWND window = 0;
  {
    CAutoLock lock(&m_eventLock);
    m_events.push_back({code, param1, param2});
    window = m_notifyWindow;
  }
  // Posted after the lock is released and after the event is queued, so a window that reacts at
  // once finds it. The message does not carry the event: its receiver should call GetEvent until
  // that fails.
  if (window)
    PostMessageW(reinterpret_cast<HWND>(window), static_cast<UINT>(m_notifyMessage), 0,
                 static_cast<LPARAM>(m_notifyInstance));
}

STDMETHODIMP CBaseGraph::AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR /*lpcwstrFilterName*/,
                                         IBaseFilter** ppFilter) {
  // No filter is ever handed back, even on success, so callers must be ready for null.
  if (ppFilter) *ppFilter = nullptr;
  return RenderFile(lpcwstrFileName, nullptr);
}

STDMETHODIMP CBaseGraph::FindFilterInterface(REFIID iid, void** ppv, BOOL /*bRemove*/) {
  // The graph itself is asked, not any filter in it.
  return QueryInterface(iid, ppv);
}

STDMETHODIMP CBaseGraph::StopWhenReady() { return Stop(); }

STDMETHODIMP CBaseGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG /*msTimeout*/) {
  // Nothing here produces events while the caller would wait: an empty queue
  // answers at once, whatever the time-out.
  CAutoLock lock(&m_eventLock);
  if (m_events.empty()) return E_FAIL;
  GraphMessage message = m_events.front();
  m_events.pop_front();
  if (lEventCode) *lEventCode = message.code;
  if (lParam1) *lParam1 = message.param1;
  if (lParam2) *lParam2 = message.param2;
  return S_OK;
}

STDMETHODIMP CBaseGraph::FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR /*lParam2*/) {
  // Only this event's first parameter is owned memory; other codes succeed with nothing freed. A
  // new event that carries allocated data needs its own case here.
  if (lEvCode == kBackgroundError && lParam1) CoTaskMemFree(reinterpret_cast<void*>(lParam1));
  return S_OK;
}

STDMETHODIMP CBaseGraph::SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) {
  CAutoLock lock(&m_eventLock);
  m_notifyMessage = lMsg;
  m_notifyInstance = lInstanceData;
  // A handle that is not a window, 0 included, switches posting off and returns E_FAIL. Events are
  // still queued and can be fetched with GetEvent.
  if (!IsWindow(reinterpret_cast<HWND>(hwnd))) {
    m_notifyWindow = 0;
    return E_FAIL;
  }
  m_notifyWindow = hwnd;
  return S_OK;
}

STDMETHODIMP CBaseGraph::GetCapabilities(DWORD* pCapabilities) {
  if (!pCapabilities) return E_POINTER;
  *pCapabilities = kSeekingCapabilities;
  return S_OK;
}

STDMETHODIMP CBaseGraph::CheckCapabilities(DWORD* pCapabilities) {
  if (!pCapabilities) return E_POINTER;
  if (*pCapabilities == 0) return S_OK;
  DWORD own = 0;
  GetCapabilities(&own);
  // Asked for absolute and forward seeking, only the absolute bit remains and the answer is
  // S_FALSE; asked for forward seeking alone, nothing remains and it is E_FAIL.
  const DWORD both = own & *pCapabilities;
  if (!both) return E_FAIL;
  return both == *pCapabilities ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseGraph::IsFormatSupported(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseGraph::QueryPreferredFormat(GUID* pFormat) { return GetTimeFormat(pFormat); }

STDMETHODIMP CBaseGraph::GetTimeFormat(GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  *pFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

STDMETHODIMP CBaseGraph::IsUsingTimeFormat(const GUID* pFormat) { return IsFormatSupported(pFormat); }

STDMETHODIMP CBaseGraph::SetTimeFormat(const GUID* pFormat) {
  // Compared with S_OK because S_FALSE, the answer for an unsupported format, also counts as
  // success. A null pointer ends up as E_INVALIDARG too. Nothing is stored, as media time is the
  // only format.
  return IsFormatSupported(pFormat) == S_OK ? S_OK : E_INVALIDARG;
}
