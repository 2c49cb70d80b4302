// The endpoint's device topology and the adapter device its connector joins.
#include <cstring>
#include <cwctype>

#include "platform/audio/ComObject.h"
#include "platform/audio/Endpoint.h"
#include "platform/audio/devicetopology.h"
#include "platform/audio/functiondiscoverykeys_devpkey.h"

namespace qmv::platform::audio {
namespace {

// KSCATEGORY_AUDIO, the interface class of an adapter's topology filter.
constexpr wchar_t kTopologySuffix[] = L"#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\topo";

// Used on both sides of the adapter id comparison, so that case does not matter there.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// Gives the caller a task memory copy to free with CoTaskMemFree. The null check lets methods such
// as GetDeviceId pass their out pointer straight through.
HRESULT ReturnString(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = TaskMemoryString(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// One end of the link between an endpoint and its adapter, held as two device ids rather than
// pointers. An empty peer id means that the endpoint names no adapter: IsConnected then says FALSE
// and the three lookups of the other side return E_NOTFOUND.
class Connector final : public ComObject<IConnector> {
 public:
  Connector(std::wstring ownId, std::wstring peerId, ConnectorType type, DataFlow flow)
      : m_ownId(std::move(ownId)), m_peerId(std::move(peerId)), m_type(type), m_flow(flow) {}
  STDMETHODIMP GetType(ConnectorType* pType) override {
    if (!pType) return E_POINTER;
    *pType = m_type;
    return S_OK;
  }
  STDMETHODIMP GetDataFlow(DataFlow* pFlow) override {
    if (!pFlow) return E_POINTER;
    *pFlow = m_flow;
    return S_OK;
  }
  // The link is fixed by the endpoint's description, so connecting and disconnecting are not
  // offered.
  STDMETHODIMP ConnectTo(IConnector*) override { return E_NOTIMPL; }
  STDMETHODIMP Disconnect() override { return E_NOTIMPL; }
  STDMETHODIMP IsConnected(BOOL* pbConnected) override {
    if (!pbConnected) return E_POINTER;
    *pbConnected = m_peerId.empty() ? FALSE : TRUE;
    return S_OK;
  }
  STDMETHODIMP GetConnectedTo(IConnector** ppConTo) override {
    if (!ppConTo) return E_POINTER;
    *ppConTo = nullptr;
    if (m_peerId.empty()) return E_NOTFOUND;
    // The other end is built on demand by swapping the two ids and reversing the direction: for a
    // render endpoint this connector is In, so its peer is Out. Asking the peer in turn leads back
    // to the original ids and direction.
    return HandOut(new Connector(m_peerId, m_ownId, Physical_Internal, m_flow == In ? Out : In), __uuidof(IConnector),
                   reinterpret_cast<void**>(ppConTo));
  }
  STDMETHODIMP GetConnectorIdConnectedTo(LPWSTR* ppwstrConnectorId) override {
    if (!ppwstrConnectorId) return E_POINTER;
    *ppwstrConnectorId = nullptr;
    if (m_peerId.empty()) return E_NOTFOUND;
    // A connector's id is its device's id plus "/0", zero being the index of the single connector
    // a topology has.
    return ReturnString(m_peerId + L"/0", ppwstrConnectorId);
  }
  STDMETHODIMP GetDeviceIdConnectedTo(LPWSTR* ppwstrDeviceId) override {
    if (!ppwstrDeviceId) return E_POINTER;
    *ppwstrDeviceId = nullptr;
    if (m_peerId.empty()) return E_NOTFOUND;
    return ReturnString(m_peerId, ppwstrDeviceId);
  }

 private:
  std::wstring m_ownId, m_peerId;
  ConnectorType m_type;
  DataFlow m_flow;
};

// The smallest useful topology: one connector leading to the adapter and no subunits or parts
// between. Callers that walk from an endpoint to its hardware need only that connector.
class Topology final : public ComObject<IDeviceTopology> {
 public:
  explicit Topology(std::shared_ptr<Endpoint> endpoint) : m_endpoint(std::move(endpoint)) {}
  STDMETHODIMP GetConnectorCount(UINT* pCount) override {
    if (!pCount) return E_POINTER;
    *pCount = 1;
    return S_OK;
  }
  STDMETHODIMP GetConnector(UINT nIndex, IConnector** ppConnector) override {
    if (!ppConnector) return E_POINTER;
    *ppConnector = nullptr;
    if (nIndex != 0) return E_INVALIDARG;
    // The adapter id is worked out anew at each call and is empty if the endpoint has no adapter
    // node, which gives an unconnected connector. Audio enters a render endpoint's connector,
    // hence In, and leaves a capture endpoint's, hence Out.
    return HandOut(new Connector(m_endpoint->Id(), AdapterDeviceId(*m_endpoint), Software_Fixed,
                                 m_endpoint->Flow() == eRender ? In : Out),
                   __uuidof(IConnector), reinterpret_cast<void**>(ppConnector));
  }
  STDMETHODIMP GetSubunitCount(UINT* pCount) override {
    if (!pCount) return E_POINTER;
    *pCount = 0;
    return S_OK;
  }
  STDMETHODIMP GetSubunit(UINT, ISubunit** ppSubunit) override {
    // With a subunit count of zero no index is valid, so this always fails, but still clears the
    // output so that the caller is not left with a stale pointer.
    if (ppSubunit) *ppSubunit = nullptr;
    return E_INVALIDARG;
  }
  STDMETHODIMP GetPartById(UINT, IPart** ppPart) override {
    if (ppPart) *ppPart = nullptr;
    return E_NOTFOUND;
  }
  STDMETHODIMP GetDeviceId(LPWSTR* ppwstrDeviceId) override { return ReturnString(m_endpoint->Id(), ppwstrDeviceId); }
  STDMETHODIMP GetSignalPath(IPart*, IPart*, BOOL, IPartsList** ppParts) override {
    if (ppParts) *ppParts = nullptr;
    return E_NOTIMPL;
  }

 private:
  std::shared_ptr<Endpoint> m_endpoint;
};

// The adapter as a device of its own: its property store names its node.
class AdapterProperties final : public ComObject<IPropertyStore> {
 public:
  AdapterProperties(std::wstring node, std::wstring name) : m_node(std::move(node)), m_name(std::move(name)) {}
  STDMETHODIMP GetCount(DWORD* cProps) override {
    if (!cProps) return E_POINTER;
    *cProps = 2;
    return S_OK;
  }
  STDMETHODIMP GetAt(DWORD iProp, PROPERTYKEY* pkey) override {
    if (!pkey) return E_POINTER;
    // The two indexes must stay in step with the count of 2 above and with the keys GetValue
    // recognises.
    if (iProp > 1) return E_INVALIDARG;
    *pkey = iProp == 0 ? PKEY_Device_InstanceId : PKEY_Device_FriendlyName;
    return S_OK;
  }
  STDMETHODIMP GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) override {
    if (!pv) return E_POINTER;
    PropVariantInit(pv);
    const std::wstring* text = key == PKEY_Device_InstanceId     ? &m_node
                               : key == PKEY_Device_FriendlyName ? &m_name
                                                                 : nullptr;
    // An unknown key succeeds with VT_EMPTY, as it does in the endpoint's own property store.
    if (!text) return S_OK;
    pv->vt = VT_LPWSTR;
    pv->pwszVal = TaskMemoryString(*text);
    return pv->pwszVal ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return STG_E_ACCESSDENIED; }
  STDMETHODIMP Commit() override { return STG_E_ACCESSDENIED; }

 private:
  std::wstring m_node, m_name;
};

// The device behind a connector's peer id. It can be identified and its properties read, but it
// activates no interface and, not being an endpoint, does not offer IMMEndpoint either. The
// strings are copies, so it does not depend on the endpoint it was found through.
class AdapterDevice final : public ComObject<IMMDevice> {
 public:
  AdapterDevice(std::wstring id, std::wstring node, std::wstring name)
      : m_id(std::move(id)), m_node(std::move(node)), m_name(std::move(name)) {}
  STDMETHODIMP Activate(REFIID, DWORD, PROPVARIANT*, void** ppInterface) override {
    if (!ppInterface) return E_POINTER;
    *ppInterface = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP OpenPropertyStore(DWORD, IPropertyStore** ppProperties) override {
    if (!ppProperties) return E_POINTER;
    return HandOut(new AdapterProperties(m_node, m_name), __uuidof(IPropertyStore),
                   reinterpret_cast<void**>(ppProperties));
  }
  STDMETHODIMP GetId(LPWSTR* ppstrId) override { return ReturnString(m_id, ppstrId); }
  STDMETHODIMP GetState(DWORD* pdwState) override {
    if (!pdwState) return E_POINTER;
    *pdwState = DEVICE_STATE_ACTIVE;
    return S_OK;
  }

 private:
  std::wstring m_id, m_node, m_name;
};

}  // namespace

LPWSTR TaskMemoryString(const std::wstring& text) {
  // The extra character is the terminator, copied along with the text. The result is null when
  // memory runs out, and otherwise belongs to the caller.
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (copy) std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return copy;
}

// Builds the adapter's id in the form of a device interface path: backslashes in the node become
// #, and the node is lower-cased. A node HDAUDIO\FUNC_01\4 gives {2}.\\?\hdaudio#func_01#4
// followed by the topology suffix. Without a node the result is empty, which callers take to mean
// no adapter.
std::wstring AdapterDeviceId(const Endpoint& endpoint) {
  std::wstring node = endpoint.AdapterNode();
  if (node.empty()) return {};
  for (wchar_t& c : node)
    if (c == L'\\') c = L'#';
  return L"{2}.\\\\?\\" + Lower(node) + kTopologySuffix;
}

HRESULT CreateDeviceTopology(std::shared_ptr<Endpoint> endpoint, REFIID riid, void** ppv) {
  return HandOut(new Topology(std::move(endpoint)), riid, ppv);
}

// Adapters are not stored anywhere, so the search derives the id of each endpoint's adapter and
// compares it without regard to case. When several endpoints share an adapter, the first in the
// list supplies the name.
HRESULT FindAdapterDevice(const std::wstring& id, IMMDevice** ppDevice) {
  const std::wstring wanted = Lower(id);
  // Takes both directions and every state, so that an adapter is still found when its endpoints
  // are unplugged or disabled.
  for (const auto& endpoint : EndpointList::Instance().List(eAll, DEVICE_STATEMASK_ALL)) {
    const std::wstring adapterId = AdapterDeviceId(*endpoint);
    // Endpoints without an adapter are skipped explicitly; otherwise an empty wanted id would
    // match them.
    if (!adapterId.empty() && Lower(adapterId) == wanted)
      return HandOut(new AdapterDevice(adapterId, endpoint->AdapterNode(), endpoint->AdapterName()),
                     __uuidof(IMMDevice), reinterpret_cast<void**>(ppDevice));
  }
  return E_NOTFOUND;
}

}  // namespace qmv::platform::audio
