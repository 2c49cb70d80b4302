// The capture graph builder (CLSID_CaptureGraphBuilder2) over the graph it is
// given: it finds a capture filter's pins by category and type, renders a
// stream through an optional compressor to a renderer or multiplexer (a
// Smart Tee stands in for a preview pin the device lacks), finds the
// interfaces of the filters along a stream and makes the multiplexer and
// file writer of an output file. Before it looks up a device's stream, the
// filters in front of the device's analogue inputs (a card's crossbar and TV
// tuner) are put into the graph and connected, as Windows' builder does.
#include <deque>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "platform/capture/SmartTee.h"
#include "platform/capture/VirtualInputs.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/baseclasses/wxutil.h"
#include "platform/dshow/captureif.h"
#include "platform/dshow/mapper/ComObject.h"

namespace qmv::platform::capture {

namespace {

using ATL::CComPtr;

bool PinCategory(IPin* pin, GUID& category) {
  CComPtr<IKsPropertySet> properties;
  if (FAILED(pin->QueryInterface(&properties))) return false;
  DWORD returned = 0;
  return properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof(category),
                         &returned) == S_OK &&
         returned == sizeof(GUID);
}

// Whether the pin carries (when connected) or offers a type of `major`.
bool PinHasMajorType(IPin* pin, const GUID& major) {
  AM_MEDIA_TYPE connected{};
  if (pin->ConnectionMediaType(&connected) == S_OK) {
    const bool same = connected.majortype == major;
    FreeMediaType(connected);
    return same;
  }
  CComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(&types)) || !types) return false;
  for (AM_MEDIA_TYPE* mt = nullptr; types->Next(1, &mt, nullptr) == S_OK; mt = nullptr) {
    const bool same = mt->majortype == major;
    DeleteMediaType(mt);
    if (same) return true;
  }
  return false;
}

bool PinMatches(IPin* pin, PIN_DIRECTION direction, const GUID* category, const GUID* type, BOOL unconnected) {
  PIN_DIRECTION d;
  if (FAILED(pin->QueryDirection(&d)) || d != direction) return false;
  if (category) {
    GUID c{};
    if (!PinCategory(pin, c) || c != *category) return false;
  }
  if (type && !PinHasMajorType(pin, *type)) return false;
  if (unconnected) {
    CComPtr<IPin> peer;
    if (pin->ConnectedTo(&peer) == S_OK) return false;
  }
  return true;
}

CComPtr<IBaseFilter> OwnerOf(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
  CComPtr<IBaseFilter> owner;
  owner.Attach(info.pFilter);
  return owner;
}

std::vector<CComPtr<IPin>> Pins(IBaseFilter* filter) {
  std::vector<CComPtr<IPin>> pins;
  CComPtr<IEnumPins> e;
  if (FAILED(filter->EnumPins(&e)) || !e) return pins;
  for (CComPtr<IPin> pin; e->Next(1, &pin, nullptr) == S_OK; pin.Release()) pins.push_back(pin);
  return pins;
}

bool InGraph(IBaseFilter* filter) {
  FILTER_INFO info{};
  if (FAILED(filter->QueryFilterInfo(&info))) return false;
  const bool in = info.pGraph != nullptr;
  if (info.pGraph) info.pGraph->Release();
  return in;
}

CComPtr<IPin> FirstFreeInput(IBaseFilter* filter) {
  for (auto& pin : Pins(filter))
    if (PinMatches(pin, PINDIR_INPUT, nullptr, nullptr, TRUE)) return pin;
  return nullptr;
}

CComPtr<IPin> FirstFreeOutput(IBaseFilter* filter, const GUID* type) {
  for (auto& pin : Pins(filter))
    if (PinMatches(pin, PINDIR_OUTPUT, nullptr, type, TRUE)) return pin;
  return nullptr;
}

class CCaptureGraphBuilder final : public qmv::platform::dshow::ComObject<CCaptureGraphBuilder, ICaptureGraphBuilder2> {
 public:
  IUnknown* Lookup(REFIID riid) {
    return riid == __uuidof(ICaptureGraphBuilder2) ? static_cast<ICaptureGraphBuilder2*>(this) : nullptr;
  }

  STDMETHODIMP SetFiltergraph(IGraphBuilder* pfg) override {
    CheckPointer(pfg, E_POINTER);
    // One graph for the builder's life.
    if (m_graph) return E_UNEXPECTED;
    m_graph = pfg;
    return S_OK;
  }

  STDMETHODIMP GetFiltergraph(IGraphBuilder** ppfg) override {
    CheckPointer(ppfg, E_POINTER);
    *ppfg = nullptr;
    HRESULT hr = EnsureGraph();
    if (FAILED(hr)) return hr;
    *ppfg = m_graph;
    m_graph.p->AddRef();
    return S_OK;
  }

  STDMETHODIMP SetOutputFileName(const GUID* pType, LPCOLESTR lpstrFile, IBaseFilter** ppf,
                                 IFileSinkFilter** ppSink) override {
    if (ppf) *ppf = nullptr;
    if (ppSink) *ppSink = nullptr;
    CheckPointer(pType, E_POINTER);
    CheckPointer(lpstrFile, E_POINTER);
    CheckPointer(ppf, E_POINTER);
    HRESULT hr = EnsureGraph();
    if (FAILED(hr)) return hr;
    // MEDIASUBTYPE_Avi asks for the AVI Mux; any other GUID names the
    // multiplexer's class.
    const CLSID muxClass = *pType == MEDIASUBTYPE_Avi ? CLSID_AviDest : *pType;
    CComPtr<IBaseFilter> mux;
    hr = mux.CoCreateInstance(muxClass, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr)) return hr;
    CComPtr<IFileSinkFilter> sink;
    CComPtr<IBaseFilter> writer;
    // A multiplexer that writes its own file takes the name itself.
    if (FAILED(mux->QueryInterface(&sink))) {
      hr = writer.CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER);
      if (FAILED(hr)) return hr;
      hr = writer->QueryInterface(&sink);
      if (FAILED(hr)) return hr;
    }
    hr = sink->SetFileName(lpstrFile, nullptr);
    if (FAILED(hr)) return hr;
    hr = m_graph->AddFilter(mux, L"Mux");
    if (FAILED(hr)) return hr;
    if (writer) {
      hr = m_graph->AddFilter(writer, L"File Writer");
      if (SUCCEEDED(hr)) {
        CComPtr<IPin> out = FirstFreeOutput(mux, nullptr);
        CComPtr<IPin> in = FirstFreeInput(writer);
        hr = out && in ? m_graph->ConnectDirect(out, in, nullptr) : VFW_E_CANNOT_CONNECT;
      }
      if (FAILED(hr)) {
        m_graph->RemoveFilter(writer);
        m_graph->RemoveFilter(mux);
        return hr;
      }
    }
    *ppf = mux.Detach();
    if (ppSink) *ppSink = sink.Detach();
    return S_OK;
  }

  STDMETHODIMP FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid,
                             void** ppint) override {
    CheckPointer(ppint, E_POINTER);
    *ppint = nullptr;
    CheckPointer(pf, E_POINTER);
    const bool upOnly = pCategory && *pCategory == LOOK_UPSTREAM_ONLY;
    const bool downOnly = pCategory && *pCategory == LOOK_DOWNSTREAM_ONLY;
    const GUID* pinCategory = upOnly || downOnly ? nullptr : pCategory;
    if (!downOnly) AddUpstreamDevices(pf);
    if (!upOnly && !downOnly) {
      // The filter itself, then its pin of the category (any output pin without one).
      if (SUCCEEDED(pf->QueryInterface(riid, ppint))) return S_OK;
      for (auto& pin : Pins(pf))
        if (PinMatches(pin, PINDIR_OUTPUT, pinCategory, pType, FALSE) && SUCCEEDED(pin->QueryInterface(riid, ppint)))
          return S_OK;
    }
    // Then the filters up the stream (crossbars, tuners) and down it
    // (compressors, renderers), nearest first.
    if (!downOnly && SearchFrom(pf, PINDIR_INPUT, riid, ppint)) return S_OK;
    if (!upOnly && SearchFrom(pf, PINDIR_OUTPUT, riid, ppint)) return S_OK;
    return E_NOINTERFACE;
  }

  STDMETHODIMP RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource, IBaseFilter* pfCompressor,
                            IBaseFilter* pfRenderer) override {
    CheckPointer(pSource, E_POINTER);
    HRESULT hr = EnsureGraph();
    if (FAILED(hr)) return hr;
    CComPtr<IPin> from;
    bool teed = false;
    if (CComPtr<IBaseFilter> device; SUCCEEDED(pSource->QueryInterface(&device)) && InGraph(device))
      AddUpstreamDevices(device);
    hr = StreamStart(pCategory, pType, pSource, from, teed);
    if (FAILED(hr)) return hr;
    for (IBaseFilter* f : {pfCompressor, pfRenderer})
      if (f && !InGraph(f) && FAILED(hr = m_graph->AddFilter(f, nullptr))) return hr;
    if (pfCompressor) {
      CComPtr<IPin> in = FirstFreeInput(pfCompressor);
      if (!in) return VFW_E_CANNOT_CONNECT;
      if (FAILED(hr = m_graph->Connect(from, in))) return hr;
      from = FirstFreeOutput(pfCompressor, nullptr);
      if (!from) return VFW_E_CANNOT_CONNECT;
    }
    if (pfRenderer) {
      CComPtr<IPin> in = FirstFreeInput(pfRenderer);
      if (!in) return VFW_E_CANNOT_CONNECT;
      hr = m_graph->Connect(from, in);
    } else {
      hr = m_graph->Render(from);
    }
    if (FAILED(hr)) return hr;
    return teed ? VFW_S_NOPREVIEWPIN : S_OK;
  }

  STDMETHODIMP ControlStream(const GUID*, const GUID*, IBaseFilter*, REFERENCE_TIME*, REFERENCE_TIME*, WORD,
                             WORD) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP AllocCapFile(LPCOLESTR, DWORDLONG) override { return E_NOTIMPL; }
  STDMETHODIMP CopyCaptureFile(LPOLESTR, LPOLESTR, int, IAMCopyCaptureFileProgress*) override { return E_NOTIMPL; }

  STDMETHODIMP FindPin(IUnknown* pSource, PIN_DIRECTION pindir, const GUID* pCategory, const GUID* pType,
                       BOOL fUnconnected, int num, IPin** ppPin) override {
    CheckPointer(ppPin, E_POINTER);
    *ppPin = nullptr;
    CheckPointer(pSource, E_POINTER);
    if (num < 0) return E_INVALIDARG;
    CComPtr<IPin> asPin;
    if (SUCCEEDED(pSource->QueryInterface(&asPin))) {
      if (num != 0 || !PinMatches(asPin, pindir, pCategory, pType, fUnconnected)) return E_FAIL;
      *ppPin = asPin.Detach();
      return S_OK;
    }
    CComPtr<IBaseFilter> filter;
    if (FAILED(pSource->QueryInterface(&filter))) return E_NOINTERFACE;
    for (auto& pin : Pins(filter)) {
      if (!PinMatches(pin, pindir, pCategory, pType, fUnconnected)) continue;
      if (num-- == 0) {
        *ppPin = pin.Detach();
        return S_OK;
      }
    }
    return E_FAIL;
  }

 private:
  HRESULT EnsureGraph() {
    if (m_graph) return S_OK;
    return m_graph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER);
  }

  // Every free input of the filter that knows the filter in front of it gets
  // that filter, added and connected; and so on up the stream.
  void AddUpstreamDevices(IBaseFilter* filter) {
    if (!m_graph || !filter || !InGraph(filter)) return;
    for (auto& pin : Pins(filter)) {
      CComPtr<IQmvUpstreamDevice> upstream;
      CComPtr<IPin> peer;
      if (FAILED(pin->QueryInterface(&upstream)) || pin->ConnectedTo(&peer) == S_OK) continue;
      CComPtr<IBaseFilter> added;
      std::wstring name;
      if (FAILED(upstream->CreateUpstreamFilter(&added, &name)) || FAILED(m_graph->AddFilter(added, name.c_str())))
        continue;
      CComPtr<IPin> out = FirstFreeOutput(added, nullptr);
      if (!out || FAILED(m_graph->ConnectDirect(out, pin, nullptr))) {
        m_graph->RemoveFilter(added);
        continue;
      }
      AddUpstreamDevices(added);
    }
  }

  // Searches the filters connected through pins of `direction`, breadth first.
  static bool SearchFrom(IBaseFilter* start, PIN_DIRECTION direction, REFIID riid, void** ppint) {
    std::deque<CComPtr<IBaseFilter>> queue{CComPtr<IBaseFilter>(start)};
    std::set<IBaseFilter*> seen{start};
    while (!queue.empty()) {
      CComPtr<IBaseFilter> filter = queue.front();
      queue.pop_front();
      for (auto& pin : Pins(filter)) {
        PIN_DIRECTION d;
        if (FAILED(pin->QueryDirection(&d)) || d != direction) continue;
        CComPtr<IPin> peer;
        if (pin->ConnectedTo(&peer) != S_OK) continue;
        if (SUCCEEDED(peer->QueryInterface(riid, ppint))) return true;
        CComPtr<IBaseFilter> next = OwnerOf(peer);
        if (!next || !seen.insert(next.p).second) continue;
        if (SUCCEEDED(next->QueryInterface(riid, ppint))) return true;
        queue.push_back(next);
      }
    }
    return false;
  }

  // The pin a stream of the category and type starts from: the source's own
  // free pin, or, for a preview from a device with only a capture pin, the
  // preview pin of a Smart Tee behind the capture pin.
  HRESULT StreamStart(const GUID* category, const GUID* type, IUnknown* source, CComPtr<IPin>& from, bool& teed) {
    teed = false;
    if (SUCCEEDED(source->QueryInterface(&from))) {
      CComPtr<IPin> peer;
      return from->ConnectedTo(&peer) == S_OK ? VFW_E_ALREADY_CONNECTED : S_OK;
    }
    CComPtr<IBaseFilter> filter;
    if (FAILED(source->QueryInterface(&filter))) return E_NOINTERFACE;
    if (!InGraph(filter)) return VFW_E_NOT_IN_GRAPH;
    if (SUCCEEDED(FindPin(filter, PINDIR_OUTPUT, category, type, TRUE, 0, &from))) return S_OK;
    const bool preview = category && *category == PIN_CATEGORY_PREVIEW;
    const bool capture = category && *category == PIN_CATEGORY_CAPTURE;
    if (!preview && !capture) return E_FAIL;
    // The device's capture pin, free or already feeding a Smart Tee.
    CComPtr<IPin> capturePin;
    if (FAILED(FindPin(filter, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, type, FALSE, 0, &capturePin))) return E_FAIL;
    if (preview) {
      // A device with a preview pin already used has no second one.
      CComPtr<IPin> used;
      if (SUCCEEDED(FindPin(filter, PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW, type, FALSE, 0, &used)))
        return VFW_E_ALREADY_CONNECTED;
    }
    CComPtr<IBaseFilter> tee;
    CComPtr<IPin> peer;
    if (capturePin->ConnectedTo(&peer) == S_OK) {
      tee = OwnerOf(peer);
      CLSID clsid{};
      if (!tee || FAILED(tee->GetClassID(&clsid)) || clsid != CLSID_SmartTee) return VFW_E_ALREADY_CONNECTED;
    } else {
      HRESULT hr = CreateSmartTee(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&tee));
      if (FAILED(hr)) return hr;
      if (FAILED(hr = m_graph->AddFilter(tee, L"Smart Tee"))) return hr;
      CComPtr<IPin> teeIn = FirstFreeInput(tee);
      if (FAILED(hr = m_graph->ConnectDirect(capturePin, teeIn, nullptr))) {
        m_graph->RemoveFilter(tee);
        return hr;
      }
    }
    const GUID& wanted = preview ? PIN_CATEGORY_PREVIEW : PIN_CATEGORY_CAPTURE;
    if (FAILED(FindPin(tee, PINDIR_OUTPUT, &wanted, nullptr, TRUE, 0, &from))) return VFW_E_ALREADY_CONNECTED;
    teed = preview;
    return S_OK;
  }

  CComPtr<IGraphBuilder> m_graph;
};

}  // namespace

HRESULT CreateCaptureGraphBuilder(IUnknown* outer, REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* builder = new (std::nothrow) CCaptureGraphBuilder();
  if (!builder) return E_OUTOFMEMORY;
  HRESULT hr = builder->QueryInterface(riid, ppv);
  builder->Release();
  return hr;
}

}  // namespace qmv::platform::capture
