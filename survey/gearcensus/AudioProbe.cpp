/*
 * Fills the audio section in stages that all write to one document, so a failure part way returns
 * what was found up to then. ProbeAudioEndpoint opens the endpoint, reads its name and form
 * factor, then hands over to DetectEndpointTransport, which climbs the device tree from the
 * adapter's node. The mix format comes last. The model name must be set before the climb, because
 * it decides whether hardware numbers are copied.
 */
#include "survey/gearcensus/AudioProbe.h"

#include <cwctype>
#include <nlohmann/json.hpp>

#include "platform/audio/audioclient.h"
#include "platform/audio/devicetopology.h"
#include "platform/audio/functiondiscoverykeys_devpkey.h"
#include "platform/com/objbase.h"
#include "survey/gearcensus/DeviceIdentity.h"

namespace gearcensus {

namespace {

constexpr long kSpdif = 8;

// Releases a COM pointer on every way out.
template <typename T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
  // Hands a COM call the place to store its pointer; the reference it returns is taken over
  // without AddRef. Use it on an empty Ref, since a pointer already held would be overwritten
  // unreleased.
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

}  // namespace

std::wstring ReadEndpointStringProperty(IMMDevice* device, REFPROPERTYKEY property) {
  Ref<IPropertyStore> store;
  if (FAILED(device->OpenPropertyStore(STGM_READ, &store)) || !store) return {};
  PROPVARIANT value;
  PropVariantInit(&value);
  std::wstring text;
  // The variant owns the string, so it is copied before PropVariantClear frees it. A value of
  // another type leaves the text empty.
  if (SUCCEEDED(store->GetValue(property, &value)) && value.vt == VT_LPWSTR && value.pwszVal) text = value.pwszVal;
  PropVariantClear(&value);
  return text;
}

std::wstring EndpointDeviceInstanceId(IMMDeviceEnumerator* enumerator, IMMDevice* endpoint) {
  Ref<IDeviceTopology> topology;
  if (SUCCEEDED(endpoint->Activate(__uuidof(IDeviceTopology), CLSCTX_INPROC_SERVER, nullptr,
                                   reinterpret_cast<void**>(&topology))) &&
      topology) {
    Ref<IConnector> connector;
    LPWSTR adapterId = nullptr;
    if (SUCCEEDED(topology->GetConnector(0, &connector)) && connector &&
        SUCCEEDED(connector->GetDeviceIdConnectedTo(&adapterId)) && adapterId) {
      Ref<IMMDevice> adapter;
      std::wstring instanceId;
      if (SUCCEEDED(enumerator->GetDevice(adapterId, &adapter)) && adapter)
        instanceId = ReadEndpointStringProperty(adapter.p, PKEY_Device_InstanceId);
      // GetDeviceIdConnectedTo allocates the id for the caller, so it is freed here, before the
      // return below can leave the function.
      CoTaskMemFree(adapterId);
      if (!instanceId.empty()) return instanceId;
    }
  }
  return ReadEndpointStringProperty(endpoint, PKEY_Device_InstanceId);
}

void DetectEndpointTransport(IMMDeviceEnumerator* enumerator, IMMDevice* endpoint, long formFactor, Document& audio) {
  // The form factor alone settles S/PDIF, so this stands even when no device node is found, and
  // the bus prefixes met below leave it alone.
  if (formFactor == kSpdif) audio["transport"] = "spdif";
  std::wstring instanceId = EndpointDeviceInstanceId(enumerator, endpoint);
  if (instanceId.empty()) return;
  DEVINST node = 0;
  if (CM_Locate_DevNodeW(&node, instanceId.data(), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) return;
  bool mediaFound = false;
  // Looks at no more than 12 nodes, the starting one included, and ends sooner at a node without a
  // parent.
  for (int step = 0; step < 12; ++step) {
    wchar_t id[200] = {};
    if (CM_Get_Device_IDW(node, id, 200, 0) == CR_SUCCESS) {
      std::wstring upper = id;
      for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
      if (formFactor != kSpdif) {
        if (upper.rfind(L"USB\\", 0) == 0) audio["transport"] = "usb";
        if (upper.rfind(L"BTH", 0) == 0) audio["transport"] = "bluetooth";
      }
    }
    // The nearest media-class node supplies the driver details; once it is found, nodes above it
    // are not asked for their class.
    if (!mediaFound) {
      GUID classGuid{};
      DEVPROPTYPE type = 0;
      ULONG size = sizeof classGuid;
      if (CM_Get_DevNode_PropertyW(node, &DEVPKEY_Device_ClassGuid, &type, reinterpret_cast<PBYTE>(&classGuid), &size,
                                   0) == CR_SUCCESS &&
          type == DEVPROP_TYPE_GUID && classGuid == GUID_DEVCLASS_MEDIA) {
        ReadDriverDetails(node, audio);
        // With a generic model such as "2- USB Audio Device" the driver details are kept but no
        // hardware numbers are copied.
        if (!IsGenericDeviceName(audio["model"], DeviceKind::Audio))
          CopyDeviceIdentity(audio, BestHardwareIdentity(node));
        mediaFound = true;
      }
    }
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) break;
    node = parent;
  }
}

Document ProbeAudioEndpoint(const std::wstring& endpointId) {
  Document audio = AudioSection();
  Ref<IMMDeviceEnumerator> enumerator;
  if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IMMDeviceEnumerator),
                              reinterpret_cast<void**>(&enumerator))) ||
      !enumerator)
    return audio;
  Ref<IMMDevice> endpoint;
  const HRESULT found = endpointId.empty() ? enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, &endpoint)
                                           : enumerator->GetDevice(endpointId.c_str(), &endpoint);
  if (FAILED(found) || !endpoint) return audio;

  audio["model"] = TextOrNull(ReadEndpointStringProperty(endpoint.p, PKEY_DeviceInterface_FriendlyName), 256);
  if (audio["model"].is_null())
    audio["model"] = TextOrNull(ReadEndpointStringProperty(endpoint.p, PKEY_Device_DeviceDesc), 256);

  // Stays -1, which matches no case below, when the property is missing or not a VT_UI4.
  long formFactor = -1;
  {
    Ref<IPropertyStore> store;
    if (SUCCEEDED(endpoint->OpenPropertyStore(STGM_READ, &store)) && store) {
      PROPVARIANT value;
      PropVariantInit(&value);
      if (SUCCEEDED(store->GetValue(PKEY_AudioEndpoint_FormFactor, &value)) && value.vt == VT_UI4) {
        formFactor = static_cast<long>(value.ulVal);
        if (formFactor == 1) audio["endpointType"] = "speakers";
        if (formFactor == 3 || formFactor == 5) audio["endpointType"] = "headphones";
        if (formFactor == 7 || formFactor == 8 || formFactor == 9) audio["endpointType"] = "digital";
      }
      PropVariantClear(&value);
    }
  }
  DetectEndpointTransport(enumerator.p, endpoint.p, formFactor, audio);

  Ref<IAudioClient> client;
  if (FAILED(endpoint->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr,
                                reinterpret_cast<void**>(&client))) ||
      !client)
    return audio;
  WAVEFORMATEX* mix = nullptr;
  if (SUCCEEDED(client->GetMixFormat(&mix)) && mix) {
    // Only a channel count of 1 to 64 marks the probe as ok; any other leaves both fields as
    // AudioSection set them.
    if (mix->nChannels >= 1 && mix->nChannels <= 64) {
      audio["channels"] = mix->nChannels;
      audio["probeStatus"] = "ok";
    }
    // WAVEFORMATEXTENSIBLE adds 22 bytes to WAVEFORMATEX, so cbSize must be at least 22 before the
    // channel mask may be read through the cast.
    if (mix->wFormatTag == WAVE_FORMAT_EXTENSIBLE && mix->cbSize > 21) {
      const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mix);
      if (extensible->dwChannelMask != 0) audio["speakerMask"] = extensible->dwChannelMask;
    }
    CoTaskMemFree(mix);
  }
  return audio;
}

}  // namespace gearcensus
