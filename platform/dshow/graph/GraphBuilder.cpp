// Graph building: intelligent connection (Connect, Render, RenderEx), source
// filters (RenderFile, AddSourceFilter, AddSourceFilterForMoniker) and
// IGraphConfig with its filter cache.
//
// Intelligent connection, for an output pin and an optional input pin:
// a direct connection first (with both pins), then through filters of the
// cache, then through filters already in the graph, then through filters of
// the filter mapper (CLSID_FilterMapper2) that take the pin's media types, by
// merit. Each step that fails takes away everything it added, so a failed
// call leaves the graph as it found it. The depth of intermediate filters is
// bounded, and the Abort flag is read between steps.
#include <cwchar>

#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/graph/FilterGraphImpl.h"
#include "platform/dshow/graph/SourceChoice.h"
#include "platform/dshow/uuids.h"
#include "platform/threads/synchapi.h"

namespace {

// Counts the filters placed between the pin the caller named and the pin being tried. A Connect
// starts at depth 0 and each filter passed through adds one, so a chain with 5 filters in between
// is tried and depth 6 is refused before even a direct connection. When rendering, the renderer
// itself may come on top of those five, because a filter without outputs needs no further
// ConnectInternal.
constexpr int kMaxChainDepth = 5;

// Takes a snapshot of the pins, so callers can connect and disconnect while they walk it without
// disturbing an enumerator. A failing enumeration gives an empty or shorter list, not an error.
std::vector<CComPtr<IPin>> PinsOf(IBaseFilter* filter, PIN_DIRECTION wanted, bool unconnectedOnly) {
  std::vector<CComPtr<IPin>> result;
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return result;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    CComPtr<IPin> peer;
    bool connected = SUCCEEDED(pin->ConnectedTo(&peer)) && peer;
    // The vector takes a reference of its own here, and the one that Next handed out is released
    // below whether or not the pin was kept.
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == wanted && !(unconnectedOnly && connected)) result.push_back(pin);
    pin->Release();
  }
  return result;
}

CComPtr<IBaseFilter> FilterOf(IPin* pin) {
  PIN_INFO info{};
  CComPtr<IBaseFilter> filter;
  // QueryPinInfo returns the filter with a reference already added, so Attach takes it over;
  // assigning it would add a second one and leak the filter.
  if (pin && SUCCEEDED(pin->QueryPinInfo(&info))) filter.Attach(info.pFilter);
  return filter;
}

// Pins whose names begin with '~' are not rendered automatically.
bool IsHiddenPin(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return false;
  // Only the name is wanted here, but the filter reference that comes with PIN_INFO still has to
  // be given back.
  if (info.pFilter) info.pFilter->Release();
  return info.achName[0] == L'~';
}

// The (major, subtype) pairs a pin offers, as the mapper takes them.
std::vector<GUID> TypePairs(IPin* pin) {
  std::vector<GUID> pairs;
  CComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(&types)) || !types) return pairs;
  AM_MEDIA_TYPE* mt = nullptr;
  // The bound counts GUIDs, not types: each type adds two entries, so at most 16 media types are
  // read from a pin.
  while (pairs.size() < 32 && types->Next(1, &mt, nullptr) == S_OK) {
    pairs.push_back(mt->majortype);
    pairs.push_back(mt->subtype);
    DeleteMediaType(mt);
  }
  return pairs;
}

CLSID ClassOf(IBaseFilter* filter) {
  CLSID clsid = GUID_NULL;
  if (filter) filter->GetClassID(&clsid);
  return clsid;
}

// Gives an empty string when the moniker has no readable name. Callers turn that into a null name
// for AddFilter.
std::wstring FriendlyName(IMoniker* moniker) {
  CComPtr<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag))) || !bag) return {};
  CComVariant name;
  if (FAILED(bag->Read(L"FriendlyName", &name, nullptr)) || name.vt != VT_BSTR || !name.bstrVal) return {};
  return name.bstrVal;
}

// A failure of intelligent connection in the words of the call that asked.
HRESULT ConnectFailure(IPin* in) { return in ? VFW_E_CANNOT_CONNECT : VFW_E_CANNOT_RENDER; }

}  // namespace

// Connects `out` through `filter` (already in the graph) to `in`, or, without
// `in`, renders the filter's outputs.
HRESULT CFilterGraph::ConnectThrough(IBaseFilter* filter, IPin* out, IPin* in, const AM_MEDIA_TYPE* firstType,
                                     int depth, bool cachedOnly) {
  // Only free inputs are tried, one after another. Each round either succeeds and leaves its
  // connections standing, or undoes its link before the next input gets its turn.
  for (auto& input : PinsOf(filter, PINDIR_INPUT, true)) {
    if (Aborted()) return E_ABORT;
    // The caller's media type binds only this first link. The links further down are made with a
    // null type and so are free to agree on their own.
    if (FAILED(ConnectDirect(out, input, firstType))) continue;
    if (in) {
      for (auto& output : PinsOf(filter, PINDIR_OUTPUT, true)) {
        HRESULT hr = ConnectInternal(output, in, nullptr, depth + 1, cachedOnly);
        if (SUCCEEDED(hr)) return hr;
        // Leaves only the inner loop, so the link to this input is still undone below. The Aborted
        // check then ends the call with E_ABORT.
        if (hr == E_ABORT) break;
      }
    } else {
      bool anyOutput = false;
      HRESULT hr = RenderOutputs(filter, depth + 1, &anyOutput);
      // VFW_S_PARTIAL_RENDER counts as success here, so a splitter with only some of its streams
      // rendered is kept.
      if (SUCCEEDED(hr)) return hr;
    }
    // Each pin drops only its own side of a connection, so both ends must be told. These calls go
    // straight to the pins, which is why the graph's version is moved on by hand afterwards.
    out->Disconnect();
    input->Disconnect();
    Changed();
  }
  return Aborted() ? E_ABORT : ConnectFailure(in);
}

// S_OK when every output pin of the filter ends in a renderer (a filter
// without free outputs is rendered already), VFW_S_PARTIAL_RENDER when only
// some do, VFW_E_CANNOT_RENDER when none does.
HRESULT CFilterGraph::RenderOutputs(IBaseFilter* filter, int depth, bool* anyOutput) {
  // With three free outputs, one of them hidden, tried ends at 2. If one of those two connects,
  // the result is VFW_S_PARTIAL_RENDER. With no visible free output both counts stay 0 and the
  // result is S_OK, which is how a renderer ends the recursion.
  int tried = 0, rendered = 0;
  for (auto& output : PinsOf(filter, PINDIR_OUTPUT, true)) {
    if (IsHiddenPin(output)) continue;
    ++tried;
    HRESULT hr = ConnectInternal(output, nullptr, nullptr, depth, false);
    if (hr == E_ABORT) return E_ABORT;
    if (SUCCEEDED(hr)) ++rendered;
  }
  *anyOutput = tried > 0;
  if (tried == rendered) return S_OK;
  return rendered > 0 ? VFW_S_PARTIAL_RENDER : VFW_E_CANNOT_RENDER;
}

// The recursive core: it tries `out` directly, then hands each candidate filter to ConnectThrough,
// which calls back here one level deeper for the filter's outputs. A null `in` means render, and
// then there is no direct step. The first success wins, and E_ABORT is passed up at once instead
// of moving on to the next candidate.
HRESULT CFilterGraph::ConnectInternal(IPin* out, IPin* in, const AM_MEDIA_TYPE* firstType, int depth, bool cachedOnly) {
  if (Aborted()) return E_ABORT;
  if (depth > kMaxChainDepth) return ConnectFailure(in);
  CComPtr<IPin> peer;
  if (SUCCEEDED(out->ConnectedTo(&peer)) && peer) return VFW_E_ALREADY_CONNECTED;
  PIN_DIRECTION dir;
  if (FAILED(out->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  if (in && SUCCEEDED(ConnectDirect(out, in, firstType))) return S_OK;
  if (Aborted()) return E_ABORT;

  CComPtr<IBaseFilter> source = FilterOf(out);
  CComPtr<IBaseFilter> target = FilterOf(in);

  // Filters of the cache join the graph for the attempt and go back after.
  std::vector<CComPtr<IBaseFilter>> cached = m_cache;
  // Walks a copy, because m_cache is appended to in this loop and in the nested calls, which would
  // invalidate its iterators.
  for (auto& filter : cached) {
    if (Aborted()) return E_ABORT;
    if (FAILED(AddFilter(filter, nullptr))) continue;
    HRESULT hr = ConnectThrough(filter, out, in, firstType, depth, cachedOnly);
    if (SUCCEEDED(hr)) return hr;
    // The order matters on abort too: the filter leaves the graph and returns to the cache before
    // E_ABORT is passed on.
    RemoveFilterInternal(filter, true);
    m_cache.push_back(filter);
    if (hr == E_ABORT) return hr;
  }
  if (cachedOnly) return ConnectFailure(in);

  // Copied for the same reason: nested attempts add and remove entries of m_filters. The copy also
  // holds a reference to each filter while it is tried.
  FilterList present;
  for (auto& entry : m_filters) present.push_back(entry.filter);
  for (auto& filter : present) {
    // The filter that owns `out` must not be fed by itself, and a path through the target would
    // lead back to the filter being reached. When rendering, target is null and excludes nothing.
    if (filter == source || filter == target) continue;
    HRESULT hr = ConnectThrough(filter, out, in, firstType, depth, cachedOnly);
    if (SUCCEEDED(hr) || hr == E_ABORT) return hr;
  }

  CComPtr<IFilterMapper2> mapper;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper))))
    return ConnectFailure(in);
  std::vector<GUID> pairs = TypePairs(out);
  // The requested type goes to the front as one more pair, even if the pin does not offer it. With
  // 16 types from the pin that makes 34 GUIDs, passed to the mapper as 17 pairs.
  if (firstType) pairs.insert(pairs.begin(), {firstType->majortype, firstType->subtype});
  if (pairs.empty()) return ConnectFailure(in);
  CComPtr<IEnumMoniker> candidates;
  // The merit floor of MERIT_DO_NOT_USE + 1 leaves out filters registered as not for automatic
  // use. Candidates must have an input; an output is demanded only when there is an input pin to
  // reach, since rendering may end in a filter that has none.
  if (FAILED(mapper->EnumMatchingFilters(&candidates, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE,
                                         static_cast<DWORD>(pairs.size() / 2), pairs.data(), nullptr, nullptr, FALSE,
                                         in != nullptr, 0, nullptr, nullptr, nullptr)) ||
      !candidates)
    return ConnectFailure(in);
  // Only the filter directly upstream is compared by class. A class may therefore come back
  // further down the chain, where the depth limit is what stops it.
  CLSID sourceClass = ClassOf(source);
  IMoniker* moniker = nullptr;
  while (candidates->Next(1, &moniker, nullptr) == S_OK) {
    CComPtr<IMoniker> held;
    // Takes over the reference from Next, so every continue and return below releases the moniker.
    held.Attach(moniker);
    if (Aborted()) return E_ABORT;
    CComPtr<IBaseFilter> filter;
    if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter))) || !filter) continue;
    // The same transform behind itself only ever converts back and forth.
    if (ClassOf(filter) == sourceClass) continue;
    std::wstring name = FriendlyName(moniker);
    if (FAILED(AddFilter(filter, name.empty() ? nullptr : name.c_str()))) continue;
    HRESULT hr = ConnectThrough(filter, out, in, firstType, depth, cachedOnly);
    if (SUCCEEDED(hr)) return hr;
    RemoveFilterInternal(filter, true);
    if (hr == E_ABORT) return hr;
  }
  return ConnectFailure(in);
}

STDMETHODIMP CFilterGraph::Connect(IPin* ppinOut, IPin* ppinIn) {
  CheckPointer(ppinOut, E_POINTER);
  CheckPointer(ppinIn, E_POINTER);
  CAutoLock lock(&m_graphLock);
  if (!InGraph(ppinOut) || !InGraph(ppinIn)) return VFW_E_NOT_IN_GRAPH;
  // Clears an Abort left from an earlier call, which would otherwise end this one at its first
  // check. The nested functions never clear the flag, so an Abort during the search holds until
  // the outermost call returns.
  m_aborted = false;
  return ConnectInternal(ppinOut, ppinIn, nullptr, 0, false);
}

STDMETHODIMP CFilterGraph::Render(IPin* ppinOut) {
  CheckPointer(ppinOut, E_POINTER);
  CAutoLock lock(&m_graphLock);
  if (!InGraph(ppinOut)) return VFW_E_NOT_IN_GRAPH;
  m_aborted = false;
  return ConnectInternal(ppinOut, nullptr, nullptr, 0, false);
}

// With AM_RENDEREX_RENDERTOEXISTINGRENDERERS only renderers already in the
// graph are candidates; intermediate filters may still come from anywhere.
STDMETHODIMP CFilterGraph::RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) {
  CheckPointer(pPinOut, E_POINTER);
  if (pvContext || (dwFlags & ~static_cast<DWORD>(AM_RENDEREX_RENDERTOEXISTINGRENDERERS))) return E_INVALIDARG;
  if (!dwFlags) return Render(pPinOut);
  CAutoLock lock(&m_graphLock);
  if (!InGraph(pPinOut)) return VFW_E_NOT_IN_GRAPH;
  m_aborted = false;
  // The renderers are collected first because the attempts below change m_filters while they run.
  FilterList renderers;
  for (auto& entry : m_filters) {
    if (IsRenderer(entry.filter)) renderers.push_back(entry.filter);
  }
  for (auto& renderer : renderers) {
    for (auto& input : PinsOf(renderer, PINDIR_INPUT, true)) {
      // Each free renderer input is treated as the target of a full Connect, so filters from the
      // cache, the graph or the mapper may be put in between.
      HRESULT hr = ConnectInternal(pPinOut, input, nullptr, 0, false);
      if (SUCCEEDED(hr) || hr == E_ABORT) return hr;
    }
  }
  return VFW_E_CANNOT_RENDER;
}

// ------------------------------------------------------------ sources

STDMETHODIMP CFilterGraph::AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) {
  CheckPointer(lpcwstrFileName, E_POINTER);
  CheckPointer(ppFilter, E_POINTER);
  *ppFilter = nullptr;
  // The filter joins the graph before it loads the file, so a failed Load has to take it out
  // again. The caller gets a reference of its own only on success, and *ppFilter stays null on
  // every failure after the pointer checks.
  CAutoLock lock(&m_graphLock);
  qmv::platform::SourceFilterChoice choice;
  HRESULT hr = qmv::platform::FindSourceFilter(lpcwstrFileName, &choice);
  if (FAILED(hr)) return hr;
  CComPtr<IBaseFilter> filter;
  if (FAILED(CoCreateInstance(choice.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter))) || !filter)
    return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
  CComPtr<IFileSourceFilter> loader;
  if (FAILED(filter->QueryInterface(IID_PPV_ARGS(&loader))) || !loader) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
  hr = AddFilter(filter, lpcwstrFilterName ? lpcwstrFilterName : lpcwstrFileName);
  if (FAILED(hr)) return hr;
  AM_MEDIA_TYPE mt{};
  mt.majortype = choice.majortype;
  mt.subtype = choice.subtype;
  // A choice with both GUIDs null means no type is known, and Load then gets a null pointer
  // instead of an empty media type.
  bool typed = choice.majortype != GUID_NULL || choice.subtype != GUID_NULL;
  hr = loader->Load(lpcwstrFileName, typed ? &mt : nullptr);
  if (FAILED(hr)) {
    RemoveFilterInternal(filter, true);
    return hr;
  }
  *ppFilter = filter.Detach();
  return S_OK;
}

// Takes the graph lock again inside AddSourceFilter, which works because the lock is recursive. A
// partial render is returned as VFW_S_PARTIAL_RENDER and the source stays in the graph.
STDMETHODIMP CFilterGraph::RenderFile(LPCWSTR lpcwstrFile, LPCWSTR) {
  CheckPointer(lpcwstrFile, E_POINTER);
  CAutoLock lock(&m_graphLock);
  m_aborted = false;
  CComPtr<IBaseFilter> source;
  HRESULT hr = AddSourceFilter(lpcwstrFile, lpcwstrFile, &source);
  if (FAILED(hr)) return hr;
  bool anyOutput = false;
  hr = RenderOutputs(source, 0, &anyOutput);
  // RenderOutputs reports S_OK for a filter with nothing to render, so anyOutput is what turns a
  // source without visible free outputs into a failure.
  if (FAILED(hr) || !anyOutput) {
    RemoveFilterInternal(source, true);
    return hr == E_ABORT ? E_ABORT : VFW_E_CANNOT_RENDER;
  }
  return hr;
}

STDMETHODIMP CFilterGraph::AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR lpcwstrFilterName,
                                                     IBaseFilter** ppFilter) {
  CheckPointer(pMoniker, E_POINTER);
  CheckPointer(ppFilter, E_POINTER);
  *ppFilter = nullptr;
  CAutoLock lock(&m_graphLock);
  CComPtr<IBaseFilter> filter;
  HRESULT hr = pMoniker->BindToObject(pCtx, nullptr, IID_PPV_ARGS(&filter));
  // A bind that succeeds but yields no object is reported as E_NOINTERFACE, so a success code
  // always comes with a filter.
  if (FAILED(hr) || !filter) return FAILED(hr) ? hr : E_NOINTERFACE;
  std::wstring name = lpcwstrFilterName ? lpcwstrFilterName : FriendlyName(pMoniker);
  hr = AddFilter(filter, name.empty() ? nullptr : name.c_str());
  if (FAILED(hr)) return hr;
  *ppFilter = filter.Detach();
  return S_OK;
}

// ------------------------------------------------------------ IGraphConfig

// Reconnects `pOutputPin` to `pInputPin`, taking out the filters between
// them (into the cache with AM_GRAPH_CONFIG_RECONNECT_CACHE_REMOVED_FILTERS).
// Without an input pin the output pin is rendered anew.
STDMETHODIMP CFilterGraph::Reconnect(IPin* pOutputPin, IPin* pInputPin, const AM_MEDIA_TYPE* pmtFirstConnection,
                                     IBaseFilter* pUsingFilter, HANDLE hAbortEvent, DWORD dwFlags) {
  // An input pin alone is a form of the call that is not provided; no pin at all is a wrong
  // argument.
  if (!pOutputPin) return pInputPin ? E_NOTIMPL : E_INVALIDARG;
  const DWORD known = AM_GRAPH_CONFIG_RECONNECT_DIRECTCONNECT | AM_GRAPH_CONFIG_RECONNECT_CACHE_REMOVED_FILTERS |
                      AM_GRAPH_CONFIG_RECONNECT_USE_ONLY_CACHED_FILTERS;
  if (dwFlags & ~known) return E_INVALIDARG;
  // A direct connection needs both ends and leaves no room for a filter in between.
  if ((dwFlags & AM_GRAPH_CONFIG_RECONNECT_DIRECTCONNECT) && (!pInputPin || pUsingFilter)) return E_INVALIDARG;
  // The zero timeout makes this a poll: the call gives up if the event is already set and never
  // waits for it.
  if (hAbortEvent && WaitForSingleObject(hAbortEvent, 0) == WAIT_OBJECT_0) return E_ABORT;
  CAutoLock lock(&m_graphLock);
  if (!InGraph(pOutputPin) || (pInputPin && !InGraph(pInputPin))) return VFW_E_NOT_IN_GRAPH;
  m_aborted = false;

  // The chain between the two pins, followed through first connected outputs.
  CComPtr<IBaseFilter> target = FilterOf(pInputPin);
  FilterList between;
  CComPtr<IPin> next;
  if (SUCCEEDED(pOutputPin->ConnectedTo(&next)) && next) {
    CComPtr<IBaseFilter> filter = FilterOf(next);
    // For out -> A -> B -> in this collects A and B and stops at the filter that owns the input
    // pin. If the chain ends elsewhere the list is emptied, so no filters are removed. Without an
    // input pin the loop does not run at all.
    while (filter && filter != target && between.size() < 32 && pInputPin) {
      between.push_back(filter);
      auto outputs = PinsOf(filter, PINDIR_OUTPUT, false);
      CComPtr<IPin> downstream;
      for (auto& output : outputs) {
        if (SUCCEEDED(output->ConnectedTo(&downstream)) && downstream) break;
      }
      filter = downstream ? FilterOf(downstream) : nullptr;
      if (!filter) between.clear();  // the input pin is not down this chain
    }
    pOutputPin->Disconnect();
    next->Disconnect();
  }
  if (pInputPin) {
    // The input pin may still be tied to the last filter of the chain, or to another source
    // altogether. It must be free before it can be connected again.
    CComPtr<IPin> upstream;
    if (SUCCEEDED(pInputPin->ConnectedTo(&upstream)) && upstream) {
      upstream->Disconnect();
      pInputPin->Disconnect();
    }
  }
  // The list holds references, so a filter outlives its removal from the graph and can still go
  // into the cache. A filter the caller asked to connect through keeps its place in the graph.
  for (auto& filter : between) {
    if (filter == pUsingFilter) continue;
    RemoveFilterInternal(filter, true);
    if (dwFlags & AM_GRAPH_CONFIG_RECONNECT_CACHE_REMOVED_FILTERS) m_cache.push_back(filter);
  }
  Changed();

  if (pUsingFilter) {
    // ConnectThrough expects its filter to be in the graph already, so one that is new to it is
    // added first.
    if (!FindEntry(pUsingFilter)) {
      HRESULT hr = AddFilter(pUsingFilter, nullptr);
      if (FAILED(hr)) return hr;
    }
    return ConnectThrough(pUsingFilter, pOutputPin, pInputPin, pmtFirstConnection, 0, false);
  }
  if (dwFlags & AM_GRAPH_CONFIG_RECONNECT_DIRECTCONNECT)
    return ConnectDirect(pOutputPin, pInputPin, pmtFirstConnection);
  return ConnectInternal(pOutputPin, pInputPin, pmtFirstConnection, 0,
                         (dwFlags & AM_GRAPH_CONFIG_RECONNECT_USE_ONLY_CACHED_FILTERS) != 0);
}

STDMETHODIMP CFilterGraph::Reconfigure(IGraphConfigCallback* pCallback, PVOID pvContext, DWORD dwFlags,
                                       HANDLE hAbortEvent) {
  CheckPointer(pCallback, E_POINTER);
  if (hAbortEvent && WaitForSingleObject(hAbortEvent, 0) == WAIT_OBJECT_0) return E_ABORT;
  CAutoLock lock(&m_graphLock);
  // Runs the callback with the graph lock held. The callback can call back into the graph on this
  // thread, as the lock is recursive, while other threads that need the lock wait until it
  // returns.
  return pCallback->Reconfigure(pvContext, dwFlags);
}

STDMETHODIMP CFilterGraph::AddFilterToCache(IBaseFilter* pFilter) {
  CheckPointer(pFilter, E_POINTER);
  CAutoLock lock(&m_graphLock);
  for (auto& cached : m_cache) {
    if (cached.p == pFilter) return S_FALSE;
  }
  // Holds the filter across its removal, when the graph lets go of its own reference. A filter
  // that was in the graph thus moves to the cache instead of being in both.
  CComPtr<IBaseFilter> keep(pFilter);
  if (FindEntry(pFilter)) RemoveFilterInternal(pFilter, true);
  m_cache.push_back(keep);
  return S_OK;
}

// Drops the cache's reference without adding the filter to the graph. S_FALSE tells the caller
// that it was not cached.
STDMETHODIMP CFilterGraph::RemoveFilterFromCache(IBaseFilter* pFilter) {
  CheckPointer(pFilter, E_POINTER);
  CAutoLock lock(&m_graphLock);
  for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
    if (it->p == pFilter) {
      m_cache.erase(it);
      return S_OK;
    }
  }
  return S_FALSE;
}

STDMETHODIMP CFilterGraph::GetStartTime(REFERENCE_TIME* prtStart) {
  CheckPointer(prtStart, E_POINTER);
  CAutoLock lock(&m_graphLock);
  // The base time belongs to the current run, so in any other state there is none to report.
  if (m_state != State_Running) return VFW_E_WRONG_STATE;
  *prtStart = m_tStart;
  return S_OK;
}

// Pushing data through a pin for dynamic reconnection needs the pins'
// IPinFlowControl cooperation, which no caller uses.
STDMETHODIMP CFilterGraph::PushThroughData(IPin*, IPinConnection*, HANDLE) { return E_NOTIMPL; }

STDMETHODIMP CFilterGraph::SetFilterFlags(IBaseFilter* pFilter, DWORD dwFlags) {
  CheckPointer(pFilter, E_POINTER);
  if (dwFlags & ~static_cast<DWORD>(AM_FILTER_FLAGS_REMOVABLE)) return E_INVALIDARG;
  CAutoLock lock(&m_graphLock);
  Entry* entry = FindEntry(pFilter);
  if (!entry) return VFW_E_NOT_FOUND;
  // Replaces the whole value, so passing 0 clears AM_FILTER_FLAGS_REMOVABLE.
  entry->flags = dwFlags;
  return S_OK;
}

STDMETHODIMP CFilterGraph::GetFilterFlags(IBaseFilter* pFilter, DWORD* pdwFlags) {
  CheckPointer(pFilter, E_POINTER);
  CheckPointer(pdwFlags, E_POINTER);
  CAutoLock lock(&m_graphLock);
  Entry* entry = FindEntry(pFilter);
  if (!entry) return VFW_E_NOT_FOUND;
  *pdwFlags = entry->flags;
  return S_OK;
}

STDMETHODIMP CFilterGraph::RemoveFilterEx(IBaseFilter* pFilter, DWORD Flags) {
  CheckPointer(pFilter, E_POINTER);
  if (Flags & ~static_cast<DWORD>(REMFILTERF_LEAVECONNECTED)) return E_INVALIDARG;
  CAutoLock lock(&m_graphLock);
  // The helper's argument says whether to disconnect, the opposite sense of the flag: Flags of 0
  // passes true, REMFILTERF_LEAVECONNECTED passes false.
  return RemoveFilterInternal(pFilter, (Flags & REMFILTERF_LEAVECONNECTED) == 0);
}
