// IAMGraphStreams of the filter graph: finding an interface upstream of a pin.
#include <set>

#include "platform/com/atlbase.h"
#include "platform/dshow/graph/FilterGraphImpl.h"

namespace {

class UpstreamSearch {
 public:
  UpstreamSearch(REFIID riid, DWORD flags) : m_riid(riid), m_flags(flags ? flags : 0x7) {}

  // From an input pin: the output pin it is connected to and on upstream.
  bool FromInput(IPin* input, void** ppv) {
    CComPtr<IPin> output;
    if (FAILED(input->ConnectedTo(&output)) || !output) return false;
    return FromOutput(output, ppv);
  }

  // An output pin, its filter, the filter's input pins and on upstream.
  bool FromOutput(IPin* output, void** ppv) {
    if ((m_flags & AM_INTF_SEARCH_OUTPUT_PIN) && Ask(output, ppv)) return true;
    PIN_INFO info{};
    if (FAILED(output->QueryPinInfo(&info)) || !info.pFilter) return false;
    CComPtr<IBaseFilter> filter;
    filter.Attach(info.pFilter);
    // A graph with a loop in it must not send the search round forever.
    if (!m_visited.insert(filter.p).second) return false;
    if ((m_flags & AM_INTF_SEARCH_FILTER) && Ask(filter, ppv)) return true;
    CComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins))) return false;
    CComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
      PIN_DIRECTION direction;
      if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT) {
        if ((m_flags & AM_INTF_SEARCH_INPUT_PIN) && Ask(pin, ppv)) return true;
        if (FromInput(pin, ppv)) return true;
      }
      pin.Release();
    }
    return false;
  }

 private:
  bool Ask(IUnknown* object, void** ppv) { return SUCCEEDED(object->QueryInterface(m_riid, ppv)) && *ppv; }

  const IID m_riid;
  const DWORD m_flags;
  std::set<IBaseFilter*> m_visited;
};

}  // namespace

STDMETHODIMP CFilterGraph::FindUpstreamInterface(IPin* pPin, REFIID riid, void** ppvInterface, DWORD dwFlags) {
  CheckPointer(pPin, E_POINTER);
  CheckPointer(ppvInterface, E_POINTER);
  *ppvInterface = nullptr;
  PIN_DIRECTION direction;
  HRESULT hr = pPin->QueryDirection(&direction);
  if (FAILED(hr)) return hr;
  UpstreamSearch search(riid, dwFlags);
  const bool found =
      direction == PINDIR_INPUT ? search.FromInput(pPin, ppvInterface) : search.FromOutput(pPin, ppvInterface);
  return found ? S_OK : E_NOINTERFACE;
}

STDMETHODIMP CFilterGraph::SyncUsingStreamOffset(BOOL) { return E_NOTIMPL; }
STDMETHODIMP CFilterGraph::SetMaxGraphLatency(REFERENCE_TIME) { return E_NOTIMPL; }
