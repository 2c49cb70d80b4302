#include "platform/capture/CaptureDevices.h"

#include <string>
#include <vector>

#include "platform/capture/AviMux.h"
#include "platform/capture/MjpegCompressor.h"
#include "platform/capture/SmartTee.h"
#include "platform/capture/VirtualCapture.h"
#include "platform/com/comclasses.h"
#include "platform/dshow/captureif.h"
#include "platform/dshow/mapper/DeviceStore.h"
#include "platform/dshow/mapper/devenum.h"
#include "platform/dshow/uuids.h"
#include "platform/process/processenv.h"

namespace qmv::platform::capture {

namespace {

using qmv::platform::dshow::DeviceKind;

std::wstring EnvironmentText(LPCWSTR name, bool& present) {
  present = false;
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    present = GetLastError() == ERROR_SUCCESS;
    return {};
  }
  std::wstring text(size, L'\0');
  const DWORD got = GetEnvironmentVariableW(name, text.data(), size);
  if (got == 0 || got >= size) return {};
  text.resize(got);
  present = true;
  return text;
}

// Registers the one virtual device `name` of the category (when given) and
// removes the other virtual devices a former description left there.
void KeepVirtualDevice(REFCLSID category, const std::wstring& name, REFCLSID clsid, const GUID& major,
                       const std::wstring& description) {
  if (!name.empty()) {
    const REGPINTYPES types[] = {{&major, &MEDIASUBTYPE_NULL}};
    const REGFILTERPINS pins[] = {
        {const_cast<LPWSTR>(L"Capture"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, types}};
    REGFILTER2 filter{};
    filter.dwVersion = 1;
    // Capture devices are never picked by intelligent connection.
    filter.dwMerit = MERIT_DO_NOT_USE;
    filter.cPins = 1;
    filter.rgPins = pins;
    qmv::platform::dshow::RegisterClassManagerDevice(category, name, clsid, &filter,
                                                     {{kVirtualDescriptionValue, description}});
  }
  for (const std::wstring& instance : qmv::platform::dshow::ListCategoryInstances(DeviceKind::ClassManager, category)) {
    if (instance == name) continue;
    qmv::platform::dshow::RegistryKey key;
    const qmv::platform::dshow::DeviceName device{DeviceKind::ClassManager, category, instance};
    if (key.Open(qmv::platform::dshow::CategoryRoot(DeviceKind::ClassManager),
                 qmv::platform::dshow::InstanceKeyPath(device), KEY_READ) != ERROR_SUCCESS)
      continue;
    const bool ours = key.String(kVirtualDescriptionValue).has_value();
    if (ours) qmv::platform::dshow::UnregisterClassManagerDevice(category, instance);
  }
}

struct CaptureFiltersRegistrar {
  CaptureFiltersRegistrar() {
    qmv::platform::RegisterBuiltinClass(CLSID_QmvTestPatternCamera, &CreateTestPatternCameraObject);
    qmv::platform::RegisterBuiltinClass(CLSID_QmvWavMicrophone, &CreateWavMicrophoneObject);
    qmv::platform::RegisterBuiltinClass(CLSID_SmartTee, &CreateSmartTee);
    qmv::platform::RegisterBuiltinClass(CLSID_AviDest, &CreateAviMux);
    qmv::platform::RegisterBuiltinClass(CLSID_QmvMjpegCompressor, &CreateMjpegCompressor);
    qmv::platform::dshow::AddSystemFilterEntries(&RegisterMjpegCompressorEntry);
    qmv::platform::RegisterBuiltinClass(CLSID_CaptureGraphBuilder2, &CreateCaptureGraphBuilder);
    qmv::platform::dshow::SetClassManager(CLSID_VideoInputDeviceCategory, &RegisterVideoInputDevices);
    qmv::platform::dshow::SetClassManager(CLSID_AudioInputDeviceCategory, &RegisterAudioInputDevices);
  }
};

const CaptureFiltersRegistrar g_captureFiltersRegistrar;

}  // namespace

void RegisterVideoInputDevices() {
  bool present = false;
  const std::wstring text = EnvironmentText(kVirtualCameraVariable, present);
  CameraDescription camera;
  const bool described = present && ParseCameraDescription(text, camera);
  KeepVirtualDevice(CLSID_VideoInputDeviceCategory, described ? camera.name : std::wstring(),
                    CLSID_QmvTestPatternCamera, MEDIATYPE_Video, text);
}

void RegisterAudioInputDevices() {
  bool present = false;
  const std::wstring text = EnvironmentText(kVirtualMicrophoneVariable, present);
  MicrophoneDescription microphone;
  const bool described = present && ParseMicrophoneDescription(text, microphone);
  KeepVirtualDevice(CLSID_AudioInputDeviceCategory, described ? microphone.name : std::wstring(),
                    CLSID_QmvWavMicrophone, MEDIATYPE_Audio, text);
}

void EnsureCaptureFilters() {}

}  // namespace qmv::platform::capture
