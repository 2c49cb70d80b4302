/*
 * Asks the Windows audio device enumerator which outputs exist and what they accept. No enumerator
 * is kept between calls, so each listing or lookup sees the devices of that moment, and the
 * calling thread must have COM initialised first. The probes describe a stereo wave format and ask
 * the device whether exclusive mode takes it, without opening a stream. A failing step ends as
 * false, an empty string or a skipped endpoint; the error code itself is dropped.
 */
#include "tools/settings/outputs/Endpoints.h"

#include "platform/audio/audioclient.h"
#include "platform/audio/functiondiscoverykeys_devpkey.h"
#include "platform/com/objbase.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/mmreg.h"

namespace qmv::settings {

namespace {

std::wstring FriendlyName(IMMDevice* device) {
  std::wstring name;
  CComPtr<IPropertyStore> store;
  if (FAILED(device->OpenPropertyStore(STGM_READ, &store)) || !store) return name;
  PROPVARIANT value;
  PropVariantInit(&value);
  // The type is checked before the union is read, because pwszVal is meaningful only for
  // VT_LPWSTR. The text is copied here because PropVariantClear frees it below.
  if (SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR && value.pwszVal) {
    name = value.pwszVal;
  }
  PropVariantClear(&value);
  return name;
}

std::wstring EndpointId(IMMDevice* device) {
  LPWSTR id = nullptr;
  if (FAILED(device->GetId(&id)) || !id) return {};
  std::wstring text = id;
  CoTaskMemFree(id);
  return text;
}

// Block and byte rates follow the container, not the valid bits. At 176400 Hz a 24-bit container
// gives 6-byte frames and 1058400 bytes per second; a 32-bit one gives 8 and 1411200, with 24
// valid bits in both.
WAVEFORMATEXTENSIBLE Extensible(DWORD rate, WORD container, WORD valid, const GUID& subFormat) {
  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = 2;
  format.Format.nSamplesPerSec = rate;
  format.Format.wBitsPerSample = container;
  format.Format.nBlockAlign = static_cast<WORD>(2 * container / 8);
  format.Format.nAvgBytesPerSec = rate * format.Format.nBlockAlign;
  format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  format.Samples.wValidBitsPerSample = valid;
  format.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  format.SubFormat = subFormat;
  return format;
}

bool ExclusiveExactly(IMMDevice* device, const WAVEFORMATEXTENSIBLE& format) {
  CComPtr<IAudioClient> client;
  if (FAILED(
          device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, reinterpret_cast<void**>(&client))) ||
      !client) {
    return false;
  }
  // S_FALSE is a COM success code too, so SUCCEEDED would be too weak a test. The last argument is
  // null because exclusive mode proposes no closest match.
  return client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &format.Format, nullptr) == S_OK;
}

}  // namespace

bool ListRenderEndpoints(std::vector<RenderEndpoint>* endpoints) {
  endpoints->clear();
  CComPtr<IMMDeviceEnumerator> enumerator;
  if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&enumerator)))) {
    return false;
  }
  CComPtr<IMMDeviceCollection> collection;
  UINT count = 0;
  if (FAILED(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &collection)) || !collection ||
      FAILED(collection->GetCount(&count))) {
    return false;
  }
  for (UINT i = 0; i < count; ++i) {
    CComPtr<IMMDevice> device;
    if (FAILED(collection->Item(i, &device)) || !device) continue;
    RenderEndpoint endpoint;
    endpoint.id = EndpointId(device);
    // An empty id means the system default in the output list, so an endpoint without an id would
    // be mistaken for it.
    if (endpoint.id.empty()) continue;
    endpoint.name = FriendlyName(device);
    endpoint.device = device;
    endpoints->push_back(std::move(endpoint));
  }
  return true;
}

std::wstring DefaultRenderEndpointId() {
  CComPtr<IMMDeviceEnumerator> enumerator;
  CComPtr<IMMDevice> device;
  if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&enumerator))) ||
      FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device)) || !device) {
    return {};
  }
  return EndpointId(device);
}

bool AcceptsDolbyDigitalBitstream(IMMDevice* device) {
  return ExclusiveExactly(device, Extensible(48000, 16, 16, KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL));
}

bool SupportsDoPCarrier(const std::wstring& endpointId) {
  CComPtr<IMMDeviceEnumerator> enumerator;
  CComPtr<IMMDevice> device;
  if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&enumerator))) ||
      FAILED(enumerator->GetDevice(endpointId.c_str(), &device)) || !device) {
    return false;
  }
  // DoP carries 16 DSD bits in each 24-bit sample, so 176400 samples per second hold 2822400 bits
  // per channel.
  return ExclusiveExactly(device, Extensible(176400, 24, 24, KSDATAFORMAT_SUBTYPE_PCM)) ||
         ExclusiveExactly(device, Extensible(176400, 32, 24, KSDATAFORMAT_SUBTYPE_PCM));
}

}  // namespace qmv::settings
