/*
 * Walks the enumerator's devices once, reading each identifier and then the name from its property
 * store; the calling thread must have COM initialised, since a failed creation just gives an empty
 * list.
 */
#include "options/AudioEndpoints.h"

#include "platform/audio/functiondiscoverykeys_devpkey.h"
#include "platform/audio/mmdeviceapi.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"

std::vector<std::pair<CString, CString>> ActiveAudioRenderEndpoints() {
  std::vector<std::pair<CString, CString>> endpoints;
  CComPtr<IMMDeviceEnumerator> enumerator;
  if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                              reinterpret_cast<void**>(&enumerator))))
    return endpoints;
  CComPtr<IMMDeviceCollection> devices;
  UINT count = 0;
  if (FAILED(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &devices)) || !devices ||
      FAILED(devices->GetCount(&count)))
    return endpoints;
  for (UINT i = 0; i < count; ++i) {
    CComPtr<IMMDevice> device;
    LPWSTR id = nullptr;
    CComPtr<IPropertyStore> store;
    if (FAILED(devices->Item(i, &device)) || !device || FAILED(device->GetId(&id)) || !id) continue;
    // GetId hands over memory the caller must free, so the text is copied and the block released
    // before the next continue can skip it.
    const CString identifier = id;
    CoTaskMemFree(id);
    if (FAILED(device->OpenPropertyStore(STGM_READ, &store)) || !store) continue;
    PROPVARIANT name;
    PropVariantInit(&name);
    if (SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &name)) && name.vt == VT_LPWSTR && name.pwszVal)
      endpoints.emplace_back(identifier, CString(name.pwszVal));
    // Frees the string that GetValue put into name.
    PropVariantClear(&name);
  }
  return endpoints;
}
