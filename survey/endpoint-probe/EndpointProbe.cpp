/*
 * Reads the active audio outputs, or the form factor and channel count of one output, through COM
 * and writes them to an INI file. RunEndpointProbe starts COM, creates the file and hands the
 * enumerator to List or Probe. Errors travel as a thrown Failure to its single catch, which turns
 * them into an exit code. The file is created before the mode is looked at, so a failed or misused
 * run can leave one holding only the byte-order mark.
 */
#include "survey/endpoint-probe/EndpointProbe.h"

#include <string>
#include <vector>

#include "platform/audio/audioclient.h"
#include "platform/audio/functiondiscoverykeys_devpkey.h"
#include "platform/audio/mmdeviceapi.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/propidl.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/privateprofile.h"

namespace endpoint_probe {
namespace {

struct Failure {
  HRESULT hr;
};

// Success codes other than S_OK, such as S_FALSE, pass.
void Check(HRESULT hr) {
  if (FAILED(hr)) throw Failure{hr};
}

// Call it straight after the failing function, before another call can replace the last error. It
// can return S_OK when no error was recorded, which is why callers substitute E_FAIL.
HRESULT LastErrorResult() {
  const DWORD error = GetLastError();
  return error ? HRESULT_FROM_WIN32(error) : S_OK;
}

// A text property of the endpoint; empty when it is missing or not text.
std::wstring ReadDeviceStringProperty(IMMDevice* device, const PROPERTYKEY& key) {
  ATL::CComPtr<IPropertyStore> store;
  if (FAILED(device->OpenPropertyStore(STGM_READ, &store))) return {};
  PROPVARIANT value;
  // Initialised first so that PropVariantClear is valid even when GetValue fails. The text is
  // copied before that call frees it.
  PropVariantInit(&value);
  std::wstring text;
  if (SUCCEEDED(store->GetValue(key, &value)) && value.vt == VT_LPWSTR && value.pwszVal) text = value.pwszVal;
  PropVariantClear(&value);
  return text;
}

// One key of the INI file. A line break in a value would end the line and
// start a section or key of the name's choosing: control characters become
// spaces.
void WriteIniValue(const std::wstring& path, const std::wstring& section, const std::wstring& key, std::wstring value) {
  // Changes the local copy only. "Out\r\n[Devices]" becomes "Out  [Devices]" and stays on one
  // line.
  for (wchar_t& c : value)
    if (c < 0x20 || c == 0x7F) c = L' ';
  if (!WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), path.c_str())) {
    const HRESULT hr = LastErrorResult();
    throw Failure{hr ? hr : E_FAIL};
  }
}

// Creates the file anew holding only the byte-order mark of UTF-16 LE.
void CreateIniFile(const std::wstring& path) {
  // An existing file is emptied. The mark matters because the profile functions keep a file in
  // UTF-16 only if it already is; otherwise names would be converted to the ANSI code page.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const HRESULT hr = LastErrorResult();
    throw Failure{hr ? hr : E_FAIL};
  }
  static const BYTE kMark[2] = {0xFF, 0xFE};
  DWORD written = 0;
  const BOOL ok = WriteFile(file, kMark, sizeof(kMark), &written, nullptr);
  // Closed before the result is checked, so a failed write leaks no handle. The file was opened
  // without sharing, so WriteIniValue could not open it until now.
  CloseHandle(file);
  if (!ok || written != sizeof(kMark)) throw Failure{E_FAIL};
}

// Sections are numbered by what was written, not by the collection's index: if the second of three
// devices cannot be read, the file has Device0, Device1 and Count=2. Count is written last, so it
// is absent when a write fails midway.
void List(IMMDeviceEnumerator* enumerator, const std::wstring& path) {
  ATL::CComPtr<IMMDeviceCollection> collection;
  Check(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &collection));
  UINT count = 0;
  Check(collection->GetCount(&count));
  unsigned listed = 0;
  for (UINT i = 0; i < count; ++i) {
    ATL::CComPtr<IMMDevice> device;
    if (FAILED(collection->Item(i, &device))) continue;
    LPWSTR id = nullptr;
    if (FAILED(device->GetId(&id)) || !id) continue;
    // Copied at once, because the id is memory this code must free.
    const std::wstring idText = id;
    CoTaskMemFree(id);
    std::wstring name = ReadDeviceStringProperty(device, PKEY_Device_FriendlyName);
    if (name.empty()) name = L"Audio output";
    const std::wstring section = L"Device" + std::to_wstring(listed);
    WriteIniValue(path, section, L"Name", name);
    WriteIniValue(path, section, L"Id", idText);
    ++listed;
  }
  WriteIniValue(path, L"Devices", L"Count", std::to_wstring(listed));
}

// The queries that can throw all come before the first write, so a device that fails them leaves
// no partial Probe section.
void Probe(IMMDeviceEnumerator* enumerator, const std::wstring& path, const wchar_t* id) {
  ATL::CComPtr<IMMDevice> device;
  Check(enumerator->GetDevice(id, &device));
  DWORD state = 0;
  Check(device->GetState(&state));
  // An id can still resolve to an endpoint that is disabled or unplugged.
  if (state != DEVICE_STATE_ACTIVE) throw Failure{E_FAIL};
  ATL::CComPtr<IAudioClient> client;
  Check(device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, reinterpret_cast<void**>(&client)));
  WAVEFORMATEX* mix = nullptr;
  Check(client->GetMixFormat(&mix));
  // Read before the format is freed; a null format counts as 0 channels and is rejected below.
  const unsigned channels = mix ? mix->nChannels : 0;
  CoTaskMemFree(mix);
  if (channels == 0 || channels > 32) throw Failure{E_FAIL};
  ATL::CComPtr<IPropertyStore> store;
  Check(device->OpenPropertyStore(STGM_READ, &store));
  bool success = false, digital = false, display = false;
  PROPVARIANT value;
  PropVariantInit(&value);
  // A missing form factor is not a failure: Success and both flags are written as false, and
  // DigitalDetection as "unknown".
  if (SUCCEEDED(store->GetValue(PKEY_AudioEndpoint_FormFactor, &value)) && value.vt == VT_UI4) {
    success = true;
    digital =
        value.ulVal == UnknownDigitalPassthrough || value.ulVal == SPDIF || value.ulVal == DigitalAudioDisplayDevice;
    // A subset of the digital kinds: SPDIF gives IsDigital=true but IsHdmiOrDp=false.
    display = value.ulVal == DigitalAudioDisplayDevice;
  }
  PropVariantClear(&value);
  const std::wstring name = ReadDeviceStringProperty(device, PKEY_Device_FriendlyName);
  auto yes = [](bool b) { return std::wstring(b ? L"true" : L"false"); };
  WriteIniValue(path, L"Probe", L"Device", name);
  WriteIniValue(path, L"Probe", L"Channels", std::to_wstring(channels));
  WriteIniValue(path, L"Probe", L"Success", yes(success));
  WriteIniValue(path, L"Probe", L"IsDigital", yes(digital));
  WriteIniValue(path, L"Probe", L"IsHdmiOrDp", yes(display));
  WriteIniValue(path, L"Probe", L"DigitalDetection", success ? L"endpoint-form-factor" : L"unknown");
}

}  // namespace

int RunEndpointProbe(int argc, const wchar_t* const* argv) {
  if (argc < 3) return kUsage;
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return kNoCom;
  int code = kDone;
  try {
    // One full path for the file and for every value written into it: the
    // profile writer would look for a bare name in the Windows folder.
    WCHAR full[MAX_PATH * 4];
    // On success the length excludes the terminator; when the buffer is too small it is the size
    // needed, hence the test against the capacity.
    const DWORD length = GetFullPathNameW(argv[2], MAX_PATH * 4, full, nullptr);
    if (length == 0 || length >= MAX_PATH * 4) {
      const HRESULT hr = LastErrorResult();
      throw Failure{hr ? hr : E_FAIL};
    }
    const std::wstring path(full, length);
    CreateIniFile(path);
    // Declared inside the try block so that it is released before CoUninitialize runs.
    ATL::CComPtr<IMMDeviceEnumerator> enumerator;
    Check(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&enumerator)));
    const std::wstring mode = argv[1];
    if (mode == L"--list")
      List(enumerator, path);
    else if (mode == L"--probe" && argc == 4)
      Probe(enumerator, path, argv[3]);
    else
      code = kUsage;
  } catch (const Failure&) {
    code = kFailed;
  }
  // Reached after a Failure too, balancing the successful CoInitializeEx.
  CoUninitialize();
  return code;
}

}  // namespace endpoint_probe
