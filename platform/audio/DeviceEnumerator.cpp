// The MMDevice objects: enumerator, collections, devices and their property
// stores, and the registration of CLSID_MMDeviceEnumerator.
#include <cstring>
#include <utility>

#include "platform/audio/AudioClient.h"
#include "platform/audio/ComObject.h"
#include "platform/audio/Endpoint.h"
#include "platform/audio/audiopolicy.h"
#include "platform/audio/devicetopology.h"
#include "platform/com/comclasses.h"

namespace qmv::platform::audio {
namespace {

// A snapshot of the endpoint's properties, taken in the constructor: later changes to the endpoint
// do not show in a store that is already open. The entries keep the order in which they were
// added, which is the order GetAt numbers them in, and the store owns the memory their values
// point to.
class PropertyStore final : public ComObject<IPropertyStore> {
 public:
  explicit PropertyStore(const Endpoint& endpoint) {
    // An optional property gets no entry at all when the endpoint lacks it, so it is missing from
    // the count as well as from GetValue.
    if (endpoint.HasFriendlyName()) AddString(PKEY_Device_FriendlyName, endpoint.FriendlyName());
    AddString(PKEY_Device_DeviceDesc, endpoint.Description());
    AddString(PKEY_DeviceInterface_FriendlyName, endpoint.AdapterName());
    AddString(PKEY_Device_InstanceId, L"SWD\\MMDEVAPI\\" + endpoint.Id());
    if (endpoint.HasFormFactor()) AddNumber(PKEY_AudioEndpoint_FormFactor, endpoint.FormFactor());
    AddNumber(PKEY_AudioEndpoint_PhysicalSpeakers, endpoint.SpeakerMask());
    AddNumber(PKEY_AudioEndpoint_Supports_EventDriven_Mode, endpoint.SupportsEventDriven() ? 1 : 0);
    WAVEFORMATEXTENSIBLE format = endpoint.DeviceFormat();
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_BLOB;
    value.blob.cbSize = sizeof(format);
    // The blob needs task memory of its own because PropVariantClear releases it with
    // CoTaskMemFree; a pointer to the local format would also dangle once the constructor returns.
    value.blob.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(format)));
    if (value.blob.pBlobData) std::memcpy(value.blob.pBlobData, &format, sizeof(format));
    // Copying a PROPVARIANT into the vector copies only the pointer. Ownership moves to the stored
    // entry, so the local value must not be cleared here; the same holds in AddString.
    m_values.emplace_back(PKEY_AudioEngine_DeviceFormat, value);
  }
  ~PropertyStore() override {
    for (auto& [key, value] : m_values) PropVariantClear(&value);
  }

  STDMETHODIMP GetCount(DWORD* cProps) override {
    if (!cProps) return E_POINTER;
    *cProps = static_cast<DWORD>(m_values.size());
    return S_OK;
  }
  STDMETHODIMP GetAt(DWORD iProp, PROPERTYKEY* pkey) override {
    if (!pkey) return E_POINTER;
    if (iProp >= m_values.size()) return E_INVALIDARG;
    *pkey = m_values[iProp].first;
    return S_OK;
  }
  STDMETHODIMP GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) override {
    if (!pv) return E_POINTER;
    PropVariantInit(pv);
    for (auto& [stored, value] : m_values) {
      // A deep copy: strings and blobs are duplicated, so the caller clears its value
      // independently of this store and may keep it after the store is gone.
      if (stored == key) return PropVariantCopy(pv, &value);
    }
    return S_OK;  // a property the endpoint does not have reads as VT_EMPTY
  }
  // The store is read-only, whatever access mode it was opened with.
  STDMETHODIMP SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return STG_E_ACCESSDENIED; }
  STDMETHODIMP Commit() override { return STG_E_ACCESSDENIED; }

 private:
  void AddString(REFPROPERTYKEY key, const std::wstring& text) {
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_LPWSTR;
    value.pwszVal = TaskMemoryString(text);
    m_values.emplace_back(key, value);
  }
  void AddNumber(REFPROPERTYKEY key, DWORD number) {
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_UI4;
    value.ulVal = number;
    m_values.emplace_back(key, value);
  }

  std::vector<std::pair<PROPERTYKEY, PROPVARIANT>> m_values;
};

// A thin COM face over a shared Endpoint. It holds no device state itself, so several Device
// objects for one endpoint report the same state, and the shared pointer keeps the endpoint usable
// for as long as a caller holds the device.
class Device final : public ComObject<IMMDevice, IMMEndpoint> {
 public:
  explicit Device(std::shared_ptr<Endpoint> endpoint) : m_endpoint(std::move(endpoint)) {}

  STDMETHODIMP Activate(REFIID iid, DWORD, PROPVARIANT*, void** ppInterface) override {
    if (!ppInterface) return E_POINTER;
    *ppInterface = nullptr;
    const bool client = iid == __uuidof(IAudioClient);
    // Answered before the Alive test, so the topology can still be had from an endpoint that has
    // gone away, while audio clients and session managers cannot.
    if (iid == __uuidof(IDeviceTopology)) return CreateDeviceTopology(m_endpoint, iid, ppInterface);
    // Unknown interfaces are turned down before the Alive test, so they give E_NOINTERFACE even on
    // a dead endpoint.
    if (!client && iid != __uuidof(IAudioSessionManager)) return E_NOINTERFACE;
    if (!m_endpoint->Alive()) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (!client) return CreateSessionManager(m_endpoint, iid, ppInterface);
    // Each activation makes a new client, so two callers on one device do not share a client
    // object.
    return HandOut(new AudioClient(m_endpoint), iid, ppInterface);
  }
  STDMETHODIMP OpenPropertyStore(DWORD stgmAccess, IPropertyStore** ppProperties) override {
    if (!ppProperties) return E_POINTER;
    *ppProperties = nullptr;
    // The write modes are accepted here although the store then refuses SetValue and Commit; only
    // other mode values are an error.
    if (stgmAccess != STGM_READ && stgmAccess != STGM_WRITE && stgmAccess != STGM_READWRITE) return E_INVALIDARG;
    return HandOut(new PropertyStore(*m_endpoint), __uuidof(IPropertyStore), reinterpret_cast<void**>(ppProperties));
  }
  STDMETHODIMP GetId(LPWSTR* ppstrId) override {
    if (!ppstrId) return E_POINTER;
    *ppstrId = nullptr;
    // An endpoint can be set up so that its id does not read; the caller then gets E_FAIL and a
    // null string, though the device otherwise works.
    if (!m_endpoint->IdReadable()) return E_FAIL;
    *ppstrId = TaskMemoryString(m_endpoint->Id());
    return *ppstrId ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP GetState(DWORD* pdwState) override {
    if (!pdwState) return E_POINTER;
    *pdwState = m_endpoint->State();
    return S_OK;
  }
  STDMETHODIMP GetDataFlow(EDataFlow* pDataFlow) override {
    if (!pDataFlow) return E_POINTER;
    *pDataFlow = m_endpoint->Flow();
    return S_OK;
  }

 private:
  std::shared_ptr<Endpoint> m_endpoint;
};

// Wraps the endpoint in a new Device each time, so looking up the same endpoint twice gives two
// COM objects. Callers should compare ids, not interface pointers.
HRESULT HandOutDevice(std::shared_ptr<Endpoint> endpoint, IMMDevice** ppDevice) {
  return HandOut(new Device(std::move(endpoint)), __uuidof(IMMDevice), reinterpret_cast<void**>(ppDevice));
}

// Holds the list as it was when EnumAudioEndpoints ran. Endpoints that appear or vanish later do
// not change the count or shift the indexes, so a loop from GetCount to Item stays consistent.
class Collection final : public ComObject<IMMDeviceCollection> {
 public:
  explicit Collection(std::vector<std::shared_ptr<Endpoint>> endpoints) : m_endpoints(std::move(endpoints)) {}
  STDMETHODIMP GetCount(UINT* pcDevices) override {
    if (!pcDevices) return E_POINTER;
    *pcDevices = static_cast<UINT>(m_endpoints.size());
    return S_OK;
  }
  STDMETHODIMP Item(UINT nDevice, IMMDevice** ppDevice) override {
    if (!ppDevice) return E_POINTER;
    *ppDevice = nullptr;
    if (nDevice >= m_endpoints.size()) return E_INVALIDARG;
    return HandOutDevice(m_endpoints[nDevice], ppDevice);
  }

 private:
  std::vector<std::shared_ptr<Endpoint>> m_endpoints;
};

// Has no state of its own: lookups and notification clients go to the one EndpointList, so all
// enumerators in the process see the same devices, and a callback registered through one is known
// to the list rather than to that object.
class DeviceEnumerator final : public ComObject<IMMDeviceEnumerator> {
 public:
  STDMETHODIMP EnumAudioEndpoints(EDataFlow dataFlow, DWORD dwStateMask, IMMDeviceCollection** ppDevices) override {
    if (!ppDevices) return E_POINTER;
    *ppDevices = nullptr;
    // Relies on the SDK order eRender 0, eCapture 1, eAll 2; all three are valid for a listing.
    if (dataFlow < eRender || dataFlow > eAll) return E_INVALIDARG;
    // A mask needs at least one state bit and no unknown ones. DEVICE_STATEMASK_ALL is 0xF, so 0x1
    // passes while 0 and 0x11 are refused.
    if (dwStateMask == 0 || (dwStateMask & ~DEVICE_STATEMASK_ALL)) return E_INVALIDARG;
    return HandOut(new Collection(EndpointList::Instance().List(dataFlow, dwStateMask)), __uuidof(IMMDeviceCollection),
                   reinterpret_cast<void**>(ppDevices));
  }
  STDMETHODIMP GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role, IMMDevice** ppEndpoint) override {
    if (!ppEndpoint) return E_POINTER;
    *ppEndpoint = nullptr;
    // Unlike the listing, this refuses eAll, because a default belongs to one direction.
    if ((dataFlow != eRender && dataFlow != eCapture) || role < eConsole || role > eCommunications) {
      return E_INVALIDARG;
    }
    auto endpoint = EndpointList::Instance().Default(dataFlow, role);
    if (!endpoint) return E_NOTFOUND;
    return HandOutDevice(std::move(endpoint), ppEndpoint);
  }
  STDMETHODIMP GetDevice(LPCWSTR pwstrId, IMMDevice** ppDevice) override {
    if (!ppDevice || !pwstrId) return E_POINTER;
    *ppDevice = nullptr;
    auto endpoint = EndpointList::Instance().Find(pwstrId);
    // Adapter devices are not endpoints and so are not found by the list. This second search lets
    // an id obtained from a connector's GetDeviceIdConnectedTo be opened like any other; it
    // returns E_NOTFOUND if nothing matches.
    if (!endpoint) return FindAdapterDevice(pwstrId, ppDevice);
    return HandOutDevice(std::move(endpoint), ppDevice);
  }
  STDMETHODIMP RegisterEndpointNotificationCallback(IMMNotificationClient* pClient) override {
    return EndpointList::Instance().Register(pClient);
  }
  STDMETHODIMP UnregisterEndpointNotificationCallback(IMMNotificationClient* pClient) override {
    return EndpointList::Instance().Unregister(pClient);
  }
};

// The enumerator is a built-in class from the moment the library is loaded;
// the endpoints themselves are found at first use.
[[maybe_unused]] const bool g_registered = [] {
  qmv::platform::RegisterBuiltinClass(CLSID_MMDeviceEnumerator,
                                      [](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
                                        // The class cannot be part of an aggregate, so an outer
                                        // object is refused before anything is created.
                                        if (outer) return CLASS_E_NOAGGREGATION;
                                        return HandOut(new DeviceEnumerator(), riid, ppv);
                                      });
  return true;
}();

}  // namespace
}  // namespace qmv::platform::audio
