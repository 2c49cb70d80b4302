/*
 * Wraps the system's filter graph, created as an aggregated object, so that clients and filters
 * deal with this object while the inner graph does the basic work. Simple calls pass straight
 * through; calls to connect, render or remove first apply rules of their own. RenderEx starts with
 * an empty stream path and dead-end list, then ConnectFilterToPin extends the path pin by pin and
 * strikes out dead ends that a later success covers. Objects registered with a filter stay in
 * m_extra until they are taken out or RemoveFilter drops their filter. The lock may be entered
 * again by its own thread, so locked methods can call each other.
 */
#include "graph/FGManager.h"

#include <cwchar>
#include <deque>
#include <set>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/GraphHelpers.h"
#include "common/SystemHelpers.h"
#include "platform/base/winbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/mapper/monikers.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/process/processenv.h"
#include "platform/registry/winreg.h"

namespace {

// {17CCA71B-ECD7-11D0-B908-00A0C9223196}: kernel-streaming proxies may be
// chained with each other.
const CLSID kKsProxy = {0x17CCA71B, 0xECD7, 0x11D0, {0xB9, 0x08, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
const CLSID kSystemEvr = {0xFA10746C, 0x9B63, 0x4B6C, {0xBC, 0x49, 0xFC, 0x30, 0x0E, 0xA5, 0xF2, 0x56}};
// The class IsEqualizerUpstream looks for among the filters feeding a pin.
const CLSID kEqualizer = {0x0195A1D9, 0x4C35, 0x44C4, {0x83, 0xD9, 0x87, 0x34, 0x1D, 0x6F, 0x1F, 0x1B}};
// MPEG-2 video decoders whose extra outputs are named with a leading "~".
const CLSID kSystemMpeg2Video = {0x212690FB, 0x83E5, 0x4526, {0x8F, 0xD7, 0x74, 0x47, 0x8B, 0x79, 0x39, 0xCD}};
// ConnectFilterToPin leaves the "~" outputs of these classes alone whichever renderer is
// configured.
const CLSID kTildeDecoders[] = {
    {0x39F498AF, 0x1A09, 0x4275, {0xB1, 0x93, 0x67, 0x3B, 0x0B, 0xA3, 0xD4, 0x78}},
    {0x71E4616A, 0xDB5E, 0x452B, {0x8C, 0xA5, 0x71, 0xD9, 0xCC, 0x78, 0x05, 0xE9}},
    {0xD7D50E8D, 0xDD72, 0x43C2, {0x85, 0x87, 0xA0, 0xC1, 0x97, 0xD8, 0x37, 0xD2}},
};

// Video renderers that take the "~" pins of decoders: EVR, the EVR custom
// presenter and the sync renderer.
bool RendererTakesTildePins(int renderer) { return renderer == 10 || renderer == 11 || renderer == 13; }

bool StartsWithTilde(const CStringW& name) { return !name.IsEmpty() && name[0] == L'~'; }

// QueryPinInfo hands over the filter with a reference already counted, so Attach takes it without
// adding another; a plain assignment would leak the filter. A null pin or a failed query gives
// null.
ATL::CComPtr<IBaseFilter> PinFilter(IPin* pin) {
  ATL::CComPtr<IBaseFilter> filter;
  PIN_INFO info{};
  if (pin && SUCCEEDED(pin->QueryPinInfo(&info))) {
    filter.Attach(info.pFilter);
  }
  return filter;
}

// Takes a counted snapshot of the pins, so callers can connect, disconnect or remove filters while
// looping without upsetting a live enumerator. A null filter or a failed enumeration gives an
// empty list.
std::vector<ATL::CComPtr<IPin>> Pins(IBaseFilter* filter) {
  std::vector<ATL::CComPtr<IPin>> pins;
  ATL::CComPtr<IEnumPins> pinEnum;
  if (!filter || FAILED(filter->EnumPins(&pinEnum)) || !pinEnum) return pins;
  for (;;) {
    ATL::CComPtr<IPin> pin;
    if (pinEnum->Next(1, &pin, nullptr) != S_OK || !pin) break;
    pins.push_back(pin);
  }
  return pins;
}

// COM promises the same IUnknown pointer for every query on one object, while its other interface
// pointers may differ. Objects are therefore compared through this result and not through the
// pointers at hand.
ATL::CComPtr<IUnknown> Identity(IUnknown* object) {
  ATL::CComPtr<IUnknown> identity;
  if (object) object->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&identity));
  return identity;
}

// The record is covered by the path when, walking both from the source, the
// filters part before the pins do, or one path ends first.
bool PathCovers(const GraphPath& current, const GraphPath& record) {
  // With the path Source/Video, Decoder A/Out, a record Source/Video, Decoder B/Out is covered:
  // the filters differ at the second step, so it was another try at the same stream. A record
  // Source/Audio is not covered, because the same filter was left by another pin. Steps are
  // compared by name, and two paths equal over the shorter length count as covered.
  const size_t n = std::min(current.size(), record.size());
  for (size_t i = 0; i < n; ++i) {
    if (current[i].filter != record[i].filter) return true;
    if (current[i].pin != record[i].pin) return false;
  }
  return true;
}

}  // namespace

CFGManager::CFGManager(LPCTSTR name, LPCWSTR mediaPath, HWND videoWindow, bool preview, bool capture,
                       LPCWSTR companionPath, int cueTrack)
    : CUnknown(name, nullptr),
      m_videoWindow(videoWindow),
      m_preview(preview),
      m_capture(capture),
      m_mediaPath(mediaPath ? mediaPath : L""),
      m_companionPath(companionPath ? companionPath : L""),
      m_cueTrack(cueTrack) {
  // Asking the aggregated graph for an interface counts a reference on us;
  // keep the object alive through that and do not hold the count.
  ++m_cRef;
  // Aggregation allows only IUnknown to be asked for at creation, so the working interface is
  // queried in a second step. The reference which that query adds lands on the owner and is given
  // back at once; kept, it would make the object hold itself alive for good.
  if (SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, GetOwner(), CLSCTX_ALL, __uuidof(IUnknown),
                                 reinterpret_cast<void**>(&m_inner))) &&
      m_inner) {
    if (SUCCEEDED(m_inner->QueryInterface(__uuidof(IFilterGraph2), reinterpret_cast<void**>(&m_innerGraph))) &&
        m_innerGraph)
      GetOwner()->Release();
  }
  --m_cRef;
  CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_ALL, __uuidof(IFilterMapper2),
                   reinterpret_cast<void**>(&m_mapper));
}

// The order matters: the filter lists and extra objects go while the inner graph still exists,
// then the uncounted m_innerGraph is cleared, and m_inner, which keeps the graph alive, is
// released last.
CFGManager::~CFGManager() {
  CAutoLock lock(this);
  m_source.clear();
  m_transform.clear();
  m_override.clear();
  m_extra.clear();
  m_cRef = 1;  // the inner graph's last calls may come back to us
  m_innerGraph = nullptr;
  m_inner.Release();
}

// A null result means there is no system graph to work with; the methods that forward to it answer
// that with E_UNEXPECTED.
IFilterGraph2* CFGManager::Inner() { return m_innerGraph; }

// Without settings the answer is 0, which RendererTakesTildePins refuses, so "~" pins are then
// skipped.
int CFGManager::ConfiguredVideoRenderer() {
  const CAppSettings* settings = AfxGetAppSettings();
  return settings ? settings->DSVidRen : 0;
}

STDMETHODIMP CFGManager::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The graph interfaces are answered here before the inner graph is asked; otherwise a caller
  // would get the inner graph's own and bypass the rules of this class.
  if (riid == __uuidof(IFilterGraph) || riid == __uuidof(IGraphBuilder) || riid == __uuidof(IFilterGraph2) ||
      riid == __uuidof(IGraphBuilder2))
    return GetInterface(static_cast<IGraphBuilder2*>(this), ppv);
  if (riid == __uuidof(IGraphBuilderDeadEnd)) return GetInterface(static_cast<IGraphBuilderDeadEnd*>(this), ppv);
  // Other interfaces, such as those for media control, come from the inner graph. IUnknown must
  // not, since an aggregate has to show one identity, that of the outer object.
  if (riid != __uuidof(IUnknown)) {
    if (m_inner && SUCCEEDED(m_inner->QueryInterface(riid, ppv))) return S_OK;
    return E_NOINTERFACE;
  }
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// IFilterGraph

STDMETHODIMP CFGManager::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
  CAutoLock lock(this);
  if (!Inner()) return E_UNEXPECTED;
  HRESULT hr = Inner()->AddFilter(pFilter, pName);
  if (FAILED(hr)) return hr;
  // The filter is to talk to this object, not to the graph inside it.
  pFilter->JoinFilterGraph(nullptr, nullptr);
  return pFilter->JoinFilterGraph(Self(), pName);
}

STDMETHODIMP CFGManager::RemoveFilter(IBaseFilter* pFilter) {
  CAutoLock lock(this);
  if (!Inner()) return E_UNEXPECTED;
  HRESULT hr = Inner()->RemoveFilter(pFilter);
  // Extra objects are dropped only once the graph has let the filter go, so after a failed removal
  // they can still be found.
  if (SUCCEEDED(hr)) ReleaseExtraInterfacesOf(pFilter);
  return hr;
}

STDMETHODIMP CFGManager::EnumFilters(IEnumFilters** ppEnum) {
  if (!Inner()) return E_UNEXPECTED;
  return Inner()->EnumFilters(ppEnum);
}

STDMETHODIMP CFGManager::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
  CAutoLock lock(this);
  if (!Inner()) return E_UNEXPECTED;
  return Inner()->FindFilterByName(pName, ppFilter);
}

// Walks upstream from the output pin's filter, one filter per step through its first connected
// input, and stops at a filter with none. Only when no step objects does the inner graph make the
// connection.
STDMETHODIMP CFGManager::ConnectDirect(IPin* pPinOut, IPin* pPinIn, const AM_MEDIA_TYPE* pmt) {
  CAutoLock lock(this);
  ATL::CComPtr<IBaseFilter> target = PinFilter(pPinIn);
  const CLSID targetClsid = GetFilterClsid(target);
  // No filter may feed itself, and no class may follow itself upstream (two
  // of the same decoder in one chain loop formats between each other).
  for (ATL::CComPtr<IBaseFilter> filter = PinFilter(pPinOut); filter;) {
    // The same object is tested for before the same class, because a filter also matches its own
    // class and would otherwise be reported as VFW_E_CANNOT_CONNECT instead of as a circle.
    if (target && Identity(filter) == Identity(target)) return VFW_E_CIRCULAR_GRAPH;
    if (GetFilterClsid(filter) == targetClsid && targetClsid != kKsProxy) return VFW_E_CANNOT_CONNECT;
    ATL::CComPtr<IBaseFilter> upstream;
    for (auto& pin : Pins(filter)) {
      PIN_DIRECTION dir;
      ATL::CComPtr<IPin> connected;
      if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_INPUT && SUCCEEDED(pin->ConnectedTo(&connected)) &&
          connected) {
        upstream = PinFilter(connected);
        break;
      }
    }
    filter = upstream;
  }
  if (!Inner()) return E_UNEXPECTED;
  return Inner()->ConnectDirect(pPinOut, pPinIn, pmt);
}

STDMETHODIMP CFGManager::Reconnect(IPin* ppin) {
  CAutoLock lock(this);
  if (!Inner()) return E_UNEXPECTED;
  return Inner()->Reconnect(ppin);
}

STDMETHODIMP CFGManager::Disconnect(IPin* ppin) {
  CAutoLock lock(this);
  if (!Inner()) return E_UNEXPECTED;
  return Inner()->Disconnect(ppin);
}

STDMETHODIMP CFGManager::SetDefaultSyncSource() {
  CAutoLock lock(this);
  if (!Inner()) return E_UNEXPECTED;
  return Inner()->SetDefaultSyncSource();
}

// IGraphBuilder

STDMETHODIMP CFGManager::Connect(IPin* pPinOut, IPin* pPinIn) { return ConnectInternal(pPinOut, pPinIn, true); }

STDMETHODIMP CFGManager::Render(IPin* pPinOut) {
  CAutoLock lock(this);
  return RenderEx(pPinOut, 0, nullptr);
}

STDMETHODIMP CFGManager::SetLogFile(DWORD_PTR hFile) {
  CAutoLock lock(this);
  if (!Inner()) return E_UNEXPECTED;
  return Inner()->SetLogFile(hFile);
}

STDMETHODIMP CFGManager::Abort() {
  if (!Inner()) return E_UNEXPECTED;
  // Set without the lock: a connect running on another thread holds it, and waiting here would
  // delay the abort until that work was over. ConnectFilterToPin returns E_ABORT once it sees the
  // flag.
  m_aborted = true;
  return Inner()->Abort();
}

STDMETHODIMP CFGManager::ShouldOperationContinue() {
  CAutoLock lock(this);
  if (!Inner()) return E_UNEXPECTED;
  return Inner()->ShouldOperationContinue();
}

// IFilterGraph2

STDMETHODIMP CFGManager::AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR lpcwstrFilterName,
                                                   IBaseFilter** ppFilter) {
  if (InstalledFileGraphRecipe()) return E_NOTIMPL;
  CAutoLock lock(this);
  if (!Inner()) return E_UNEXPECTED;
  return Inner()->AddSourceFilterForMoniker(pMoniker, pCtx, lpcwstrFilterName, ppFilter);
}

STDMETHODIMP CFGManager::ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) {
  CAutoLock lock(this);
  if (!Inner()) return E_UNEXPECTED;
  return Inner()->ReconnectEx(ppin, pmt);
}

STDMETHODIMP CFGManager::RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) {
  CAutoLock lock(this);
  // Dead ends describe the latest render only. They are cleared before the arguments are checked,
  // so even a refused call discards the earlier ones.
  m_streamPath.clear();
  m_deadEnds.clear();
  if (!pPinOut || dwFlags > AM_RENDEREX_RENDERTOEXISTINGRENDERERS || pvContext) return E_INVALIDARG;
  if (!(dwFlags & AM_RENDEREX_RENDERTOEXISTINGRENDERERS)) return Connect(pPinOut, nullptr);

  // The renderers are collected first and tried afterwards, so connecting does not disturb the
  // enumeration.
  std::vector<ATL::CComPtr<IBaseFilter>> renderers;
  ATL::CComPtr<IEnumFilters> filters;
  if (SUCCEEDED(EnumFilters(&filters)) && filters) {
    for (;;) {
      ATL::CComPtr<IBaseFilter> filter;
      if (filters->Next(1, &filter, nullptr) != S_OK || !filter) break;
      // A filter that offers IAMFilterMiscFlags is judged by its flag alone; the pin test below is
      // for those that do not.
      if (ATL::CComQIPtr<IAMFilterMiscFlags> flags = filter.p) {
        if (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) renderers.push_back(filter);
        continue;
      }
      for (auto& pin : Pins(filter)) {
        ULONG count = 0;
        // Success with a count of zero means that the pin leads to no other pin inside the filter,
        // the mark of a renderer. Transform filters usually answer E_NOTIMPL, meaning that all
        // inputs feed all outputs, and so fail this test.
        if (SUCCEEDED(pin->QueryInternalConnections(nullptr, &count)) && count == 0) {
          renderers.push_back(filter);
          break;
        }
      }
    }
  }
  for (auto& renderer : renderers)
    if (SUCCEEDED(ConnectPinToFilter(pPinOut, renderer))) return S_OK;
  return VFW_E_CANNOT_RENDER;
}

// IGraphBuilder2

STDMETHODIMP CFGManager::PinHasDirection(IPin* pPin, PIN_DIRECTION dir) {
  CAutoLock lock(this);
  if (!pPin) return E_POINTER;
  PIN_DIRECTION actual;
  if (FAILED(pPin->QueryDirection(&actual))) return E_FAIL;
  // S_FALSE also passes SUCCEEDED, so callers must compare the result with S_OK. The same holds
  // for PinIsConnected.
  return actual == dir ? S_OK : S_FALSE;
}

STDMETHODIMP CFGManager::PinIsConnected(IPin* pPin) {
  CAutoLock lock(this);
  if (!pPin) return E_POINTER;
  ATL::CComPtr<IPin> connected;
  return SUCCEEDED(pPin->ConnectedTo(&connected)) && connected ? S_OK : S_FALSE;
}

namespace {

// The free input pins of a filter that the connect core may feed.
template <class Attempt>
HRESULT TryFreeInputs(IGraphBuilder2* self, IBaseFilter* pBF, bool tildeAllowed, Attempt attempt) {
  // Inputs are tried in the filter's own pin order and the first success ends the search. A filter
  // with no free input gives the same VFW_E_CANNOT_CONNECT as one whose inputs all refuse; the
  // codes of the single attempts are not passed on.
  for (auto& pin : Pins(pBF)) {
    if (self->PinHasDirection(pin, PINDIR_INPUT) != S_OK || self->PinIsConnected(pin) == S_OK) continue;
    if (!tildeAllowed && StartsWithTilde(QueryPinName(pin))) continue;
    if (SUCCEEDED(attempt(pin))) return S_OK;
  }
  return VFW_E_CANNOT_CONNECT;
}

}  // namespace

STDMETHODIMP CFGManager::ConnectPinToFilter(IPin* pPinOut, IBaseFilter* pBF) {
  CAutoLock lock(this);
  if (!pPinOut || !pBF) return E_POINTER;
  if (PinHasDirection(pPinOut, PINDIR_OUTPUT) != S_OK) return VFW_E_INVALID_DIRECTION;
  return TryFreeInputs(Self(), pBF, RendererTakesTildePins(ConfiguredVideoRenderer()),
                       [&](IPin* in) { return Connect(pPinOut, in); });
}

// Differs from ConnectPinToFilter in using ConnectDirect, with its upstream checks, and in passing
// on the media type the caller asks for.
STDMETHODIMP CFGManager::ConnectPinToFilterDirect(IPin* pPinOut, IBaseFilter* pBF, const AM_MEDIA_TYPE* pmt) {
  CAutoLock lock(this);
  if (!pPinOut || !pBF) return E_POINTER;
  if (PinHasDirection(pPinOut, PINDIR_OUTPUT) != S_OK) return VFW_E_INVALID_DIRECTION;
  return TryFreeInputs(Self(), pBF, RendererTakesTildePins(ConfiguredVideoRenderer()),
                       [&](IPin* in) { return Self()->ConnectDirect(pPinOut, in, pmt); });
}

// With an input pin given, the first output that reaches it ends the work. With null, every free
// output is rendered and the result sums them up.
STDMETHODIMP CFGManager::ConnectFilterToPin(IBaseFilter* pBF, IPin* pPinIn) {
  CAutoLock lock(this);
  if (!pBF) return E_POINTER;
  if (m_aborted) return E_ABORT;
  if (pPinIn && PinHasDirection(pPinIn, PINDIR_INPUT) != S_OK) return VFW_E_INVALID_DIRECTION;

  const int renderer = ConfiguredVideoRenderer();
  const CLSID clsid = GetFilterClsid(pBF);
  bool skipTilde = !RendererTakesTildePins(renderer);
  // For renderer 11 or 13 this decoder loses its "~" outputs although the renderer takes such
  // pins; for renderer 10 it keeps them.
  if (clsid == kSystemMpeg2Video && (renderer == 11 || renderer == 13)) skipTilde = true;
  for (const CLSID& decoder : kTildeDecoders)
    if (clsid == decoder) skipTilde = true;

  int total = 0, rendered = 0;
  const CStringW filterName = QueryFilterName(pBF);
  for (auto& pin : Pins(pBF)) {
    if (PinHasDirection(pin, PINDIR_OUTPUT) != S_OK || PinIsConnected(pin) == S_OK) continue;
    const CStringW pinName = QueryPinName(pin);
    if (skipTilde && StartsWithTilde(pinName)) continue;

    // The step is on the path while Connect runs, so nested calls extend it, and it is popped
    // after success and failure alike. A return placed between push and pop would leave a stale
    // step in later paths.
    m_streamPath.push_back({clsid, filterName, pinName});
    const HRESULT hr = Connect(pin, pPinIn);
    if (SUCCEEDED(hr)) {
      // Runs from the back, so erasing an entry does not shift those still to be checked.
      for (size_t i = m_deadEnds.size(); i-- > 0;)
        if (PathCovers(m_streamPath, m_deadEnds[i]->path)) m_deadEnds.erase(m_deadEnds.begin() + ptrdiff_t(i));
      ++rendered;
    }
    ++total;
    m_streamPath.pop_back();
    if (pPinIn && SUCCEEDED(hr)) return S_OK;
  }
  // Two outputs both rendered give S_OK, one of two gives VFW_S_PARTIAL_RENDER, which is still a
  // success code, and none of two gives VFW_E_CANNOT_RENDER. With no output to try, 0 equals 0 and
  // the result is S_FALSE. Skipped "~" pins count in neither number.
  if (rendered == total) return total > 0 ? S_OK : S_FALSE;
  return rendered > 0 ? VFW_S_PARTIAL_RENDER : VFW_E_CANNOT_RENDER;
}

// Given a filter, clears what hangs on its outputs but leaves the filter itself in the graph;
// given an output pin, clears the chain behind that pin.
STDMETHODIMP CFGManager::RemoveDownstream(IUnknown* pUnk) {
  CAutoLock lock(this);
  if (ATL::CComQIPtr<IBaseFilter> filter = pUnk) {
    for (auto& pin : Pins(filter)) RemoveDownstream(pin);
    return S_OK;
  }
  if (ATL::CComQIPtr<IPin> pin = pUnk) {
    ATL::CComPtr<IPin> connected;
    // Input pins and unconnected outputs are a success with nothing to do, which is what ends the
    // recursion at a renderer.
    if (PinHasDirection(pin, PINDIR_OUTPUT) != S_OK || FAILED(pin->ConnectedTo(&connected)) || !connected) return S_OK;
    ATL::CComPtr<IBaseFilter> next = PinFilter(connected);
    if (next && GetFilterClsid(next) == kSystemEvr) {
      // The outer EVR object is what the graph holds.
      ATL::CComPtr<IBaseFilter> outer;
      if (SUCCEEDED(next->QueryInterface(__uuidof(IBaseFilter), reinterpret_cast<void**>(&outer)))) next = outer;
    }
    // The far end goes first: once this link is cut and the filter removed, the chain behind it
    // could no longer be reached from here. Both pins are disconnected because the graph's
    // Disconnect breaks only the side it is given.
    if (next) RemoveDownstream(next);
    Disconnect(connected);
    Disconnect(pin);
    if (next) RemoveFilter(next);
    return S_OK;
  }
  return E_INVALIDARG;
}

STDMETHODIMP CFGManager::FindFilterInterface(REFIID iid, void** ppv, BOOL bRemove) {
  CAutoLock lock(this);
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (auto it = m_extra.begin(); it != m_extra.end(); ++it) {
    // The query gives the caller a reference of its own, so the pointer stays valid when the entry
    // is erased. If several objects offer the interface, the one added first wins.
    if (SUCCEEDED(it->object->QueryInterface(iid, ppv))) {
      if (bRemove) m_extra.erase(it);
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}

STDMETHODIMP CFGManager::RegisterInRot() {
  CAutoLock lock(this);
  if (m_rotCookie) return S_FALSE;
  ATL::CComPtr<IRunningObjectTable> rot;
  HRESULT hr = GetRunningObjectTable(0, &rot);
  if (FAILED(hr)) return hr;
  WCHAR item[256];
  // The address tells graphs of one process apart and the process number tells processes apart;
  // process 6699, for instance, appears as "pid 00001a2b".
  std::swprintf(item, 256, L"FilterGraph %016llX pid %08x (QMV-SENQ)",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)),
                static_cast<unsigned>(GetCurrentProcessId()));
  ATL::CComPtr<IMoniker> moniker;
  hr = CreateItemMoniker(L"!", item, &moniker);
  if (FAILED(hr)) return hr;
  DWORD cookie = 0;
  // This flag makes the table hold a counted reference, so the object cannot be destroyed while
  // registered. RevokeFromRot has to be called before the last release can take effect.
  hr = rot->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, Self(), moniker, &cookie);
  if (SUCCEEDED(hr)) m_rotCookie = cookie;
  return hr;
}

STDMETHODIMP CFGManager::RevokeFromRot() {
  if (!m_rotCookie) return S_FALSE;
  ATL::CComPtr<IRunningObjectTable> rot;
  HRESULT hr = GetRunningObjectTable(0, &rot);
  if (FAILED(hr)) return hr;
  hr = rot->Revoke(m_rotCookie);
  // After a failed revoke the cookie is kept, so the call can be repeated.
  if (SUCCEEDED(hr)) m_rotCookie = 0;
  return hr;
}

// IGraphBuilderDeadEnd

STDMETHODIMP_(size_t) CFGManager::GetDeadEndCount() {
  CAutoLock lock(this);
  return m_deadEnds.size();
}

STDMETHODIMP CFGManager::GetDeadEnd(int iIndex, std::vector<CStringW>& path, std::vector<CMediaType>& mts) {
  CAutoLock lock(this);
  // The sign is tested before the cast, which would turn a negative index into a huge one. On a
  // bad index the caller's lists stay as they were.
  if (iIndex < 0 || size_t(iIndex) >= m_deadEnds.size()) return E_FAIL;
  path.clear();
  mts.clear();
  for (const GraphPathStep& step : m_deadEnds[size_t(iIndex)]->path) {
    CStringW text;
    text.Format(L"%s::%s", static_cast<LPCWSTR>(step.filter), static_cast<LPCWSTR>(step.pin));
    path.push_back(text);
  }
  for (const CMediaType& mt : m_deadEnds[size_t(iIndex)]->mts) mts.push_back(mt);
  return S_OK;
}

// Extra interfaces

void CFGManager::AddExtraInterface(IUnknown* owner, IUnknown* object) {
  if (!owner || !object) return;
  ATL::CComPtr<IUnknown> identity = Identity(owner);
  if (!identity) return;
  CAutoLock lock(this);
  // The owner is stored by identity so that ReleaseExtraInterfacesOf finds the entry whichever
  // interface of the filter it is given.
  m_extra.push_back({Identity(object), identity});
}

void CFGManager::AddExtraInterfaces(IUnknown* owner, const ExtraInterfaces& objects) {
  for (const auto& object : objects) AddExtraInterface(owner, object);
}

void CFGManager::ReleaseExtraInterfacesOf(IUnknown* filter) {
  CAutoLock lock(this);
  ATL::CComPtr<IUnknown> identity = Identity(filter);
  m_extra.remove_if([&](const ExtraEntry& entry) { return entry.owner && entry.owner == identity; });
}

// Searches breadth first through all connected inputs, unlike the single line ConnectDirect
// follows, so an equalizer on any branch is found.
bool CFGManager::IsEqualizerUpstream(IPin* pPinOut) {
  std::deque<ATL::CComPtr<IBaseFilter>> queue;
  std::set<IUnknown*> visited;
  // Holds a reference to each visited object, so that its address in the set cannot pass to a new
  // object during the search.
  std::vector<ATL::CComPtr<IUnknown>> keep;
  if (auto start = PinFilter(pPinOut)) queue.push_back(start);
  // Counts every filter taken from the queue, repeats included: 128 are examined and the 129th
  // ends the search with true.
  int examined = 0;
  while (!queue.empty()) {
    // A chain this long is taken as equalised already.
    if (++examined > 128) return true;
    ATL::CComPtr<IBaseFilter> filter = queue.front();
    queue.pop_front();
    ATL::CComPtr<IUnknown> identity = Identity(filter);
    if (!visited.insert(identity.p).second) continue;
    keep.push_back(identity);
    if (GetFilterClsid(filter) == kEqualizer) return true;
    for (auto& pin : Pins(filter)) {
      PIN_DIRECTION dir;
      ATL::CComPtr<IPin> connected;
      if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_INPUT && SUCCEEDED(pin->ConnectedTo(&connected)) &&
          connected)
        if (auto upstream = PinFilter(connected)) queue.push_back(upstream);
    }
  }
  return false;
}

// The text must be in the registry's own form, braces included, as it becomes part of the key
// name. A null text, a missing key or an empty path gives 0.
UINT64 CFGManager::GetClsidServerFileVersion(LPCWSTR clsidText) {
  if (!clsidText) return 0;
  CStringW key = CStringW(L"CLSID\\") + clsidText + L"\\InprocServer32";
  WCHAR path[512] = {};
  // The size is in bytes, not characters. A path that does not fit makes the read fail, and the
  // result is 0, not the version of a cut-off path.
  DWORD size = sizeof path;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key, nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, path,
                   &size) != ERROR_SUCCESS ||
      !path[0])
    return 0;
  return GetFileVersion64(path);
}
