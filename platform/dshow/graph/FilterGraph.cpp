/*
 * Creates the filter graph objects and keeps their list of filters and the connections between
 * pins. A class registered here leads through CreateGraph to a CFilterGraph, whose
 * NonDelegatingQueryInterface hands out the control, event, seeking and window interfaces. Filters
 * enter through AddFilter and leave through RemoveFilterInternal, both under m_graphLock, which
 * also guards the connection calls. Enumerators work on snapshots and compare m_version to notice
 * that the graph has moved on. Event notifications go to a process-wide hook if one is set,
 * otherwise to the window, and the hook is called without its lock held.
 */
#include "platform/dshow/graph/FilterGraph.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <functional>

#include "platform/com/comclasses.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/graph/FilterGraphImpl.h"
#include "platform/dshow/uuids.h"
#include "platform/fs/fileapi.h"
#include "platform/user/winuser.h"

namespace {

// An IEnumFilters over a snapshot of the graph (or of its cache). With a
// version to watch it reports VFW_E_ENUM_OUT_OF_SYNC once the graph has
// changed since the snapshot, as DirectShow's enumerators do; Reset takes a
// new snapshot.
class CEnumGraphFilters : public IEnumFilters {
 public:
  using Snapshot = std::function<std::vector<CComPtr<IBaseFilter>>(LONG* version)>;

  // The snapshot function fills m_seen with the version that belongs to the list it returns, so
  // that OutOfSync compares like with like.
  CEnumGraphFilters(Snapshot snapshot, const std::atomic<LONG>* version, LPUNKNOWN keepAlive)
      : m_snapshot(std::move(snapshot)), m_version(version), m_keepAlive(keepAlive) {
    m_filters = m_snapshot(&m_seen);
  }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    CheckPointer(ppv, E_POINTER);
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IEnumFilters)) {
      *ppv = static_cast<IEnumFilters*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_ref); }
  // The count is kept in a local because m_ref no longer exists after the delete.
  STDMETHODIMP_(ULONG) Release() override {
    LONG left = --m_ref;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // Hands out references that the caller must release. With three filters, Next(2) gives two and
  // S_OK, and a second Next(2) gives one and S_FALSE. A caller asking for more than one must pass
  // fetched, or it could not tell how many pointers were filled in.
  STDMETHODIMP Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override {
    CheckPointer(filters, E_POINTER);
    if (count > 1 && !fetched) return E_INVALIDARG;
    // Checked before anything is stored, so a stale enumerator hands out no filters and does not
    // move.
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG got = 0;
    while (got < count && m_position < m_filters.size()) {
      filters[got] = m_filters[m_position++];
      filters[got]->AddRef();
      ++got;
    }
    if (fetched) *fetched = got;
    return got == count ? S_OK : S_FALSE;
  }
  // Moving past the end stops at the end: from position 2 of 3, Skip(2) goes to 3 and returns
  // S_FALSE, while Skip(1) reaches the same place with S_OK.
  STDMETHODIMP Skip(ULONG count) override {
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    if (m_position + count > m_filters.size()) {
      m_position = m_filters.size();
      return S_FALSE;
    }
    m_position += count;
    return S_OK;
  }
  // Takes list and version anew, which is how a caller recovers from VFW_E_ENUM_OUT_OF_SYNC.
  STDMETHODIMP Reset() override {
    m_filters = m_snapshot(&m_seen);
    m_position = 0;
    return S_OK;
  }
  // The constructor takes a fresh snapshot, which is then overwritten with this object's list,
  // version and position. The clone of a stale enumerator is therefore stale too, and must be
  // Reset like the original.
  STDMETHODIMP Clone(IEnumFilters** ppEnum) override {
    CheckPointer(ppEnum, E_POINTER);
    auto* copy = new CEnumGraphFilters(m_snapshot, m_version, m_keepAlive);
    copy->m_filters = m_filters;
    copy->m_seen = m_seen;
    copy->m_position = m_position;
    *ppEnum = copy;
    return S_OK;
  }

 private:
  // Private, so that the object ends through Release and not through a delete from outside.
  virtual ~CEnumGraphFilters() = default;
  // A null m_version, as the cache enumerator passes, means that the snapshot never counts as
  // stale.
  bool OutOfSync() const { return m_version && m_version->load() != m_seen; }

  Snapshot m_snapshot;
  // Points into the graph, as does the this pointer captured in m_snapshot; both stay valid
  // because m_keepAlive holds the graph.
  const std::atomic<LONG>* m_version;
  CComPtr<IUnknown> m_keepAlive;  // the graph outlives its enumerators
  std::vector<CComPtr<IBaseFilter>> m_filters;
  LONG m_seen = 0;
  size_t m_position = 0;
  // Starts at one: that reference belongs to whoever called new and is handed to the caller
  // without another AddRef.
  std::atomic<LONG> m_ref{1};
};

std::mutex g_hookLock;
qmv::platform::GraphNotifyHook g_hook;

// The temporary reference keeps the new graph alive during the query. If the query fails, the
// release drops the last reference and destroys the graph, and the caller gets null; if it
// succeeds, the reference taken by the query remains. The non-delegating calls count on the graph
// itself and not on an outer object.
HRESULT CreateGraph(REFCLSID clsid, IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  auto* graph = new CFilterGraph(outer, clsid);
  graph->NonDelegatingAddRef();
  HRESULT hr = graph->NonDelegatingQueryInterface(riid, ppv);
  graph->NonDelegatingRelease();
  return hr;
}

// Makes the two graph classes creatable as soon as the library is loaded.
struct GraphClassRegistrar {
  GraphClassRegistrar() { qmv::platform::RegisterFilterGraphClasses(); }
} g_registrar;

}  // namespace

namespace qmv::platform {

// Both graph identifiers build the same class; each lambda passes on its own, so that GetClassID
// later answers with the one that was asked for.
void RegisterFilterGraphClasses() {
  RegisterBuiltinClass(CLSID_FilterGraph, [](IUnknown* outer, REFIID riid, void** ppv) {
    return CreateGraph(CLSID_FilterGraph, outer, riid, ppv);
  });
  RegisterBuiltinClass(CLSID_FilterGraphNoThread, [](IUnknown* outer, REFIID riid, void** ppv) {
    return CreateGraph(CLSID_FilterGraphNoThread, outer, riid, ppv);
  });
  RegisterBuiltinClass(CLSID_SeekingPassThru, CreateSeekingPassThru);
}

// A notification already under way works on its own copy, so the old hook may still be called
// shortly after this returns.
void SetGraphNotifyHook(GraphNotifyHook hook) {
  std::lock_guard<std::mutex> lock(g_hookLock);
  g_hook = std::move(hook);
}

}  // namespace qmv::platform

// Posts the notification to the window (or hands it to the hook), outside
// every graph lock.
void PostGraphNotification(OAHWND hwnd, LONG msg, LONG_PTR instance) {
  // Copied under the lock and called outside it, so a hook may call SetGraphNotifyHook itself
  // without a deadlock.
  qmv::platform::GraphNotifyHook hook;
  {
    std::lock_guard<std::mutex> lock(g_hookLock);
    hook = g_hook;
  }
  if (hook) {
    hook(hwnd, msg, instance);
    return;
  }
  ::PostMessageW(reinterpret_cast<HWND>(hwnd), static_cast<UINT>(msg), 0, static_cast<LPARAM>(instance));
}

CFilterGraph::CFilterGraph(LPUNKNOWN outer, REFCLSID clsid)
    : CUnknown(L"Filter Graph", outer), m_clsid(clsid), m_timeFormat(TIME_FORMAT_MEDIA_TIME) {}

CFilterGraph::~CFilterGraph() {
  // Comes before m_graphLock is taken, so that joining does not hold up anything that needs the
  // lock.
  JoinStepPause();
  // Filters are stopped and let go of the graph before they are released, so
  // that none of them calls back into a graph that is going away.
  {
    CAutoLock lock(&m_graphLock);
    // Each RemoveFilterInternal call below erases the front entry, which is what ends the loop.
    if (m_state != State_Stopped) ChangeState(State_Stopped);
    while (!m_filters.empty()) RemoveFilterInternal(m_filters.front().filter, true);
    m_cache.clear();
    m_clock.Release();  // no EC_CLOCK_CHANGED from a graph that is going away
  }
}

// Each interface has its own base subobject, so the pointer must come from the matching cast. A
// derived interface also answers for its bases, as IFilterGraph2 does for IFilterGraph and
// IGraphBuilder. Anything not listed goes to CUnknown, and GetInterface adds the caller's
// reference.
STDMETHODIMP CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  *ppv = nullptr;
  IUnknown* object = nullptr;
  if (riid == __uuidof(IFilterGraph) || riid == __uuidof(IGraphBuilder) || riid == __uuidof(IFilterGraph2)) {
    object = static_cast<IFilterGraph2*>(this);
  } else if (riid == __uuidof(IMediaControl)) {
    object = static_cast<IMediaControl*>(this);
  } else if (riid == __uuidof(IVideoFrameStep)) {
    object = static_cast<IVideoFrameStep*>(this);
  } else if (riid == __uuidof(IMediaEvent) || riid == __uuidof(IMediaEventEx)) {
    object = static_cast<IMediaEventEx*>(this);
  } else if (riid == __uuidof(IMediaEventSink)) {
    object = static_cast<IMediaEventSink*>(this);
  } else if (riid == __uuidof(IMediaSeeking)) {
    object = static_cast<IMediaSeeking*>(this);
  } else if (riid == __uuidof(IMediaPosition)) {
    object = static_cast<IMediaPosition*>(this);
  } else if (riid == __uuidof(IMediaFilter) || riid == __uuidof(IPersist)) {
    object = static_cast<IMediaFilter*>(this);
  } else if (riid == __uuidof(IGraphConfig)) {
    object = static_cast<IGraphConfig*>(this);
  } else if (riid == __uuidof(IAMGraphStreams)) {
    object = static_cast<IAMGraphStreams*>(this);
  } else if (riid == __uuidof(IBasicAudio)) {
    object = static_cast<IBasicAudio*>(this);
  } else if (riid == __uuidof(IBasicVideo) || riid == __uuidof(IBasicVideo2)) {
    object = static_cast<IBasicVideo2*>(this);
  } else if (riid == __uuidof(IVideoWindow)) {
    object = static_cast<IVideoWindow*>(this);
  } else {
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  return GetInterface(object, ppv);
}

// ------------------------------------------------------------ IDispatch

STDMETHODIMP CFilterGraph::GetTypeInfoCount(UINT* pctinfo) {
  // Zero says that there is no type information, in line with the E_NOTIMPL answers below: callers
  // use the interfaces through their vtables, not through Invoke.
  CheckPointer(pctinfo, E_POINTER);
  *pctinfo = 0;
  return S_OK;
}
STDMETHODIMP CFilterGraph::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
STDMETHODIMP CFilterGraph::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
STDMETHODIMP CFilterGraph::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

// ------------------------------------------------------------ filters

CFilterGraph::Entry* CFilterGraph::FindEntry(IBaseFilter* filter) {
  // Plain pointer comparison comes first because it needs no calls into the filters. The result
  // points into m_filters, so callers hold the graph lock and must not keep it across a change to
  // the list.
  for (auto& entry : m_filters) {
    if (entry.filter.p == filter) return &entry;
  }
  // The same object through another of its IBaseFilter pointers: a filter
  // aggregated in an outer object answers its pins with its own, while the
  // graph holds the outer one. COM identity decides, as Windows' graph does.
  if (!filter) return nullptr;
  CComPtr<IUnknown> identity;
  if (FAILED(filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity) return nullptr;
  for (auto& entry : m_filters) {
    CComPtr<IUnknown> other;
    if (entry.filter && SUCCEEDED(entry.filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&other))) &&
        other == identity)
      return &entry;
  }
  return nullptr;
}

// A null pin, a failing query and a pin without a filter all count as not in the graph.
// QueryPinInfo adds a reference to the filter, which has to be released here.
bool CFilterGraph::InGraph(IPin* pin) {
  PIN_INFO info{};
  if (!pin || FAILED(pin->QueryPinInfo(&info))) return false;
  bool found = info.pFilter && FindEntry(info.pFilter) != nullptr;
  if (info.pFilter) info.pFilter->Release();
  return found;
}

// DirectShow makes a duplicate name unique by appending " 0001", " 0002", ...
std::wstring CFilterGraph::UniqueName(LPCWSTR requested, bool* changed) {
  std::wstring base = requested ? requested : L"";
  // Leaves room for a blank, four digits and the terminator. MAX_FILTER_NAME is 128, so a name
  // keeps at most 122 characters, even when no suffix turns out to be needed; this cut alone does
  // not set changed.
  if (base.size() > MAX_FILTER_NAME - 6) base.resize(MAX_FILTER_NAME - 6);
  auto taken = [&](const std::wstring& name) {
    for (auto& entry : m_filters) {
      if (entry.name == name) return true;
    }
    return false;
  };
  *changed = false;
  if (!base.empty() && !taken(base)) return base;
  *changed = !base.empty();
  // A second "Sink" becomes "Sink 0001" and counts as changed. A null or empty name becomes
  // "0001", without the blank and without counting as changed.
  for (int n = 1; n < 10000; ++n) {
    wchar_t suffix[8];
    std::swprintf(suffix, 8, base.empty() ? L"%04d" : L" %04d", n);
    std::wstring name = base + suffix;
    if (!taken(name)) return name;
  }
  // With all 9999 suffixes taken, the empty name makes AddFilter fail.
  return {};
}

STDMETHODIMP CFilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
  CheckPointer(pFilter, E_POINTER);
  CAutoLock lock(&m_graphLock);
  // One object can be in the graph once, whatever name it is given the second time.
  if (FindEntry(pFilter)) return VFW_E_DUPLICATE_NAME;
  bool renamed = false;
  std::wstring name = UniqueName(pName, &renamed);
  if (name.empty()) return VFW_E_DUPLICATE_NAME;
  // Listed before it joins, so that a filter calling back from JoinFilterGraph already finds
  // itself in the graph; a failed join takes the entry out again. New filters go to the front, so
  // enumeration gives the newest first.
  m_filters.insert(m_filters.begin(), Entry{pFilter, name, 0});
  HRESULT hr = pFilter->JoinFilterGraph(Self(), name.c_str());
  if (FAILED(hr)) {
    m_filters.erase(m_filters.begin());
    return hr;
  }
  // A filter is either in the graph or in the cache, so adding a cached one takes it out of the
  // cache.
  for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
    if (it->p == pFilter) {
      m_cache.erase(it);
      break;
    }
  }
  // A graph that already has a clock gives it to the newcomer, so that it runs on the same time as
  // the others.
  if (m_clock) pFilter->SetSyncSource(m_clock);
  // A new filter may offer a better clock than the one chosen before.
  if (!m_clockChosenByApp) m_defaultClockStale = true;
  Changed();
  Log("AddFilter %ls: 0x%08x\r\n", name.c_str(), static_cast<unsigned>(hr));
  return renamed ? VFW_S_DUPLICATE_NAME : S_OK;
}

// Expects the graph lock to be held. With disconnect false the pins stay connected, and the caller
// has to deal with them.
HRESULT CFilterGraph::RemoveFilterInternal(IBaseFilter* filter, bool disconnect) {
  // Erasing the entry may drop the graph's last reference, yet the filter is still called further
  // down.
  CComPtr<IBaseFilter> keep(filter);
  auto it = m_filters.begin();
  while (it != m_filters.end() && it->filter.p != filter) ++it;
  if (it == m_filters.end()) return VFW_E_NOT_FOUND;
  if (disconnect) {
    // Pins commonly refuse to disconnect while their filter is active, so the filter is stopped
    // first.
    if (m_state != State_Stopped) filter->Stop();
    CComPtr<IEnumPins> pins;
    if (SUCCEEDED(filter->EnumPins(&pins))) {
      IPin* pin = nullptr;
      while (pins->Next(1, &pin, nullptr) == S_OK) {
        CComPtr<IPin> peer;
        if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
          // Disconnect affects one end only, so both the peer and this pin are told.
          peer->Disconnect();
          pin->Disconnect();
        }
        pin->Release();
      }
    }
  }
  m_filters.erase(it);
  {
    // The set is keyed by the filter's pointer and has its own lock; an entry left behind would
    // name a filter no longer in the graph.
    std::lock_guard<std::mutex> lock(m_completionLock);
    m_pendingRenderers.erase(filter);
  }
  if (m_clock) {
    CComPtr<IReferenceClock> own;
    // True when the filter being removed is itself the graph's clock, as an audio renderer can be.
    if (SUCCEEDED(filter->QueryInterface(IID_PPV_ARGS(&own))) && own.p == m_clock.p) {
      // The clock leaves with its filter; the graph runs on another from now.
      SetSyncSourceInternal(nullptr);
      // A new default is looked for only where the application has not made its own choice of
      // clock.
      if (!m_clockChosenByApp) m_defaultClockStale = true;
    }
  }
  // The filter gives up the clock and then the graph, after its entry is gone and while keep still
  // holds it.
  filter->SetSyncSource(nullptr);
  filter->JoinFilterGraph(nullptr, nullptr);
  Changed();
  return S_OK;
}

STDMETHODIMP CFilterGraph::RemoveFilter(IBaseFilter* pFilter) {
  CheckPointer(pFilter, E_POINTER);
  CAutoLock lock(&m_graphLock);
  return RemoveFilterInternal(pFilter, true);
}

STDMETHODIMP CFilterGraph::EnumFilters(IEnumFilters** ppEnum) {
  CheckPointer(ppEnum, E_POINTER);
  // List and version are read under one lock and so belong together. The enumerator holds
  // GetOwner(), which is the outer object if the graph is aggregated.
  auto snapshot = [this](LONG* version) {
    CAutoLock lock(&m_graphLock);
    *version = m_version.load();
    std::vector<CComPtr<IBaseFilter>> filters;
    for (auto& entry : m_filters) filters.push_back(entry.filter);
    return filters;
  };
  *ppEnum = new CEnumGraphFilters(snapshot, &m_version, GetOwner());
  return S_OK;
}

// The cache has no version: its enumerator is a plain snapshot.
STDMETHODIMP CFilterGraph::EnumCacheFilter(IEnumFilters** pEnum) {
  CheckPointer(pEnum, E_POINTER);
  auto snapshot = [this](LONG* version) {
    CAutoLock lock(&m_graphLock);
    *version = 0;
    return m_cache;
  };
  *pEnum = new CEnumGraphFilters(snapshot, nullptr, GetOwner());
  return S_OK;
}

STDMETHODIMP CFilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
  CheckPointer(pName, E_POINTER);
  CheckPointer(ppFilter, E_POINTER);
  *ppFilter = nullptr;
  // Compares the exact name under which the filter was stored, case included: one renamed by
  // UniqueName is found as "Sink 0001", not as "Sink".
  CAutoLock lock(&m_graphLock);
  for (auto& entry : m_filters) {
    if (entry.name == pName) {
      *ppFilter = entry.filter;
      (*ppFilter)->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

// ------------------------------------------------------------ connections

bool CFilterGraph::IsUpstreamOf(IBaseFilter* candidate, IBaseFilter* of) {
  // Walks every input connection of `of` upstream; the depth bound keeps a
  // graph that is already circular from looping here.
  std::vector<IBaseFilter*> frontier{of};
  // Goes one level of connections further upstream in each round. For A to B to C, asking whether
  // A is upstream of C looks at C, then B, then A, and returns true. A filter also counts as
  // upstream of itself, since the first round holds the starting filter.
  for (int depth = 0; depth < 64 && !frontier.empty(); ++depth) {
    std::vector<IBaseFilter*> next;
    for (IBaseFilter* filter : frontier) {
      if (filter == candidate) return true;
      CComPtr<IEnumPins> pins;
      // A filter that cannot list its pins is treated as having no inputs, which ends that branch.
      if (FAILED(filter->EnumPins(&pins))) continue;
      IPin* pin = nullptr;
      while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        CComPtr<IPin> peer;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_INPUT && SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
          PIN_INFO info{};
          if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
            next.push_back(info.pFilter);
            info.pFilter->Release();  // the graph holds it
          }
        }
        pin->Release();
      }
    }
    frontier = std::move(next);
  }
  return false;
}

// Connects exactly these two pins, with nothing added between them, and returns the answer of the
// output pin's Connect as it is.
STDMETHODIMP CFilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
  CheckPointer(ppinOut, E_POINTER);
  CheckPointer(ppinIn, E_POINTER);
  CAutoLock lock(&m_graphLock);
  if (!InGraph(ppinOut) || !InGraph(ppinIn)) return VFW_E_NOT_IN_GRAPH;
  PIN_DIRECTION outDir, inDir;
  if (FAILED(ppinOut->QueryDirection(&outDir)) || FAILED(ppinIn->QueryDirection(&inDir)) || outDir != PINDIR_OUTPUT ||
      inDir != PINDIR_INPUT)
    return VFW_E_INVALID_DIRECTION;
  PIN_INFO outInfo{}, inInfo{};
  ppinOut->QueryPinInfo(&outInfo);
  ppinIn->QueryPinInfo(&inInfo);
  CComPtr<IBaseFilter> outFilter, inFilter;
  // QueryPinInfo has already added the references, so Attach takes them over without another
  // AddRef and they are released on return.
  outFilter.Attach(outInfo.pFilter);
  inFilter.Attach(inInfo.pFilter);
  // If A already feeds B, joining B's output to A's input would close a loop: A is found upstream
  // of B and the call is refused.
  if (inFilter == outFilter || IsUpstreamOf(inFilter, outFilter)) return VFW_E_CIRCULAR_GRAPH;
  HRESULT hr = ppinOut->Connect(ppinIn, pmt);
  Log("ConnectDirect %ls -> %ls: 0x%08x\r\n", outInfo.achName, inInfo.achName, static_cast<unsigned>(hr));
  if (SUCCEEDED(hr)) Changed();
  return hr;
}

// Frees just the end it is given; the caller has to disconnect the other pin as well. S_FALSE from
// a pin that was not connected also counts as success here.
STDMETHODIMP CFilterGraph::Disconnect(IPin* ppin) {
  CheckPointer(ppin, E_POINTER);
  CAutoLock lock(&m_graphLock);
  HRESULT hr = ppin->Disconnect();
  if (SUCCEEDED(hr)) Changed();
  return hr;
}

// Takes either end of a connection and works out which pin is the output. A null pmt leaves the
// choice of type to the pins.
HRESULT CFilterGraph::ReconnectPin(IPin* pin, const AM_MEDIA_TYPE* pmt) {
  CheckPointer(pin, E_POINTER);
  CAutoLock lock(&m_graphLock);
  CComPtr<IPin> peer;
  if (FAILED(pin->ConnectedTo(&peer)) || !peer) return VFW_E_NOT_CONNECTED;
  PIN_DIRECTION dir;
  if (FAILED(pin->QueryDirection(&dir))) return E_FAIL;
  CComPtr<IPin> out = dir == PINDIR_OUTPUT ? CComPtr<IPin>(pin) : peer;
  CComPtr<IPin> in = dir == PINDIR_OUTPUT ? peer : CComPtr<IPin>(pin);
  // The type is copied before the pins let go of each other, because afterwards they can no longer
  // report it.
  AM_MEDIA_TYPE old{};
  bool haveOld = SUCCEEDED(out->ConnectionMediaType(&old));
  HRESULT hr = in->Disconnect();
  if (SUCCEEDED(hr)) hr = out->Disconnect();
  if (FAILED(hr)) {
    if (haveOld) FreeMediaType(old);
    return hr;
  }
  // If this fails, its error is what the caller gets, even when the old connection is restored
  // below.
  hr = out->Connect(in, pmt);
  if (FAILED(hr) && haveOld) {
    // Put the old connection back rather than leave the stream cut.
    out->Connect(in, &old);
  }
  if (haveOld) FreeMediaType(old);
  // Reported in either case, since the connection has been taken apart even if the old one is
  // back.
  Changed();
  return hr;
}

STDMETHODIMP CFilterGraph::Reconnect(IPin* ppin) { return ReconnectPin(ppin, nullptr); }
STDMETHODIMP CFilterGraph::ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) { return ReconnectPin(ppin, pmt); }

// ------------------------------------------------------------ log, abort

STDMETHODIMP CFilterGraph::SetLogFile(DWORD_PTR hFile) {
  // A zero handle turns logging off, because Log returns at once without a file.
  CAutoLock lock(&m_graphLock);
  m_logFile = reinterpret_cast<HANDLE>(hFile);
  return S_OK;
}

void CFilterGraph::Log(const char* format, ...) {
  if (!m_logFile || m_logFile == INVALID_HANDLE_VALUE) return;
  char line[512];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  if (length <= 0) return;
  DWORD written = 0;
  // vsnprintf returns the length the whole line would have needed, which can exceed the buffer. A
  // line of 600 characters is cut to 511, so neither the terminator nor anything beyond the buffer
  // is written.
  WriteFile(m_logFile, line, static_cast<DWORD>(std::min<size_t>(length, sizeof(line) - 1)), &written, nullptr);
}

// Abort only raises a flag, without the graph lock, so that another thread
// can stop a graph-building call in progress; the builder reads it between
// steps and answers E_ABORT.
STDMETHODIMP CFilterGraph::Abort() {
  m_aborted = true;
  return S_OK;
}

STDMETHODIMP CFilterGraph::ShouldOperationContinue() { return m_aborted ? S_FALSE : S_OK; }

STDMETHODIMP CFilterGraph::GetClassID(CLSID* pClassID) {
  CheckPointer(pClassID, E_POINTER);
  *pClassID = m_clsid;
  return S_OK;
}

// The list is taken under the lock but the filters are queried after it is released, so their
// QueryInterface does not run under the graph lock. The first filter to answer wins, so the order
// from RenderersFirst decides when several offer the interface.
HRESULT CFilterGraph::FindRendererInterface(REFIID riid, void** ppv) {
  FilterList filters;
  {
    CAutoLock lock(&m_graphLock);
    filters = RenderersFirst();
  }
  for (auto& filter : filters) {
    if (SUCCEEDED(filter->QueryInterface(riid, ppv)) && *ppv) return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}
