/*
 * Makes the capture filters creatable by class and keeps the video and audio input categories in
 * step with the devices there are. A static object registers the classes while the program loads
 * and names two functions here as the managers of those categories. Each of these reads a virtual
 * device's description from the environment, then lists the real devices, and adds or removes
 * category entries to match. The entries share one store and are told apart by a value in their
 * bag: virtual ones carry their description, real ones their path. Each clean-up therefore removes
 * only entries with its own value.
 */
#include "platform/capture/CaptureDevices.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/capture/AlsaMicrophone.h"
#include "platform/capture/AudioCompressors.h"
#include "platform/capture/AviMux.h"
#include "platform/capture/DvSplitter.h"
#include "platform/capture/DvVideoDecoder.h"
#include "platform/capture/MjpegCompressor.h"
#include "platform/capture/SmartTee.h"
#include "platform/capture/V4l2Camera.h"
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

// Asks for the size, then for the text. For "abc" the size is 4 with the terminator and the second
// call returns 3. `present` tells a variable that is set but empty from one that isn't set, as the
// text is empty in both cases.
std::wstring EnvironmentText(LPCWSTR name, bool& present) {
  present = false;
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    present = GetLastError() == ERROR_SUCCESS;
    return {};
  }
  std::wstring text(size, L'\0');
  const DWORD got = GetEnvironmentVariableW(name, text.data(), size);
  // The variable was removed or grew between the two calls; it then counts as not set.
  if (got == 0 || got >= size) return {};
  text.resize(got);
  present = true;
  return text;
}

// A device of the category with one capture pin of `major`, and its bag's values.
void RegisterCaptureDevice(REFCLSID category, const std::wstring& name, REFCLSID clsid, const GUID& major,
                           const qmv::platform::dshow::DeviceValues& values) {
  const REGPINTYPES types[] = {{&major, &MEDIASUBTYPE_NULL}};
  // Describes a single output pin: the flags say it isn't rendered, is an output, and is neither
  // optional nor repeated.
  const REGFILTERPINS pins[] = {
      {const_cast<LPWSTR>(L"Capture"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, types}};
  REGFILTER2 filter{};
  // Version 1 goes with the REGFILTERPINS array in rgPins.
  filter.dwVersion = 1;
  // Capture devices are never picked by intelligent connection.
  filter.dwMerit = MERIT_DO_NOT_USE;
  filter.cPins = 1;
  filter.rgPins = pins;
  qmv::platform::dshow::RegisterClassManagerDevice(category, name, clsid, &filter, values);
}

// Registers the one virtual device `name` of the category (when given) and
// removes the other virtual devices a former description left there.
void KeepVirtualDevice(REFCLSID category, const std::wstring& name, REFCLSID clsid, const GUID& major,
                       const std::wstring& description) {
  // An empty name means there is no virtual device now. Nothing is registered then, and the loop
  // below removes each entry that carries a description.
  if (!name.empty()) RegisterCaptureDevice(category, name, clsid, major, {{kVirtualDescriptionValue, description}});
  for (const std::wstring& instance : qmv::platform::dshow::ListCategoryInstances(DeviceKind::ClassManager, category)) {
    if (instance == name) continue;
    qmv::platform::dshow::RegistryKey key;
    const qmv::platform::dshow::DeviceName device{DeviceKind::ClassManager, category, instance};
    if (key.Open(qmv::platform::dshow::CategoryRoot(DeviceKind::ClassManager),
                 qmv::platform::dshow::InstanceKeyPath(device), KEY_READ) != ERROR_SUCCESS)
      continue;
    // The description's presence marks an entry as virtual, whatever its text. Others, such as
    // real devices, stay, and so does an entry whose key can't be opened.
    const bool ours = key.String(kVirtualDescriptionValue).has_value();
    if (ours) qmv::platform::dshow::UnregisterClassManagerDevice(category, instance);
  }
}

// `name` is the entry's name in the category and must be unique there; `path` is what its bag
// gives as the device path.
struct RealDevice {
  std::wstring name, path;
};

// Registers the real devices found now (their path in the bag) and removes
// the real ones that went away.
void KeepRealDevices(REFCLSID category, const std::vector<RealDevice>& devices, REFCLSID clsid, const GUID& major) {
  for (const RealDevice& d : devices)
    RegisterCaptureDevice(category, d.name, clsid, major, {{kDevicePathValue, d.path}});
  for (const std::wstring& instance : qmv::platform::dshow::ListCategoryInstances(DeviceKind::ClassManager, category)) {
    // Entries are matched by name alone, so the list must have been through Named first. An empty
    // list matches nothing, and every entry with a device path goes.
    if (std::any_of(devices.begin(), devices.end(), [&](const RealDevice& d) { return d.name == instance; })) continue;
    qmv::platform::dshow::RegistryKey key;
    const qmv::platform::dshow::DeviceName device{DeviceKind::ClassManager, category, instance};
    if (key.Open(qmv::platform::dshow::CategoryRoot(DeviceKind::ClassManager),
                 qmv::platform::dshow::InstanceKeyPath(device), KEY_READ) != ERROR_SUCCESS)
      continue;
    if (key.String(kDevicePathValue).has_value())
      qmv::platform::dshow::UnregisterClassManagerDevice(category, instance);
  }
}

// Two devices of one name are told apart by a number.
std::vector<RealDevice> Named(std::vector<RealDevice> devices) {
  // Counts the earlier names that begin with this one. The comparison is by prefix because earlier
  // duplicates already have their number: three devices "Cam" become "Cam", "Cam #2" and "Cam #3",
  // the third matching both "Cam" and "Cam #2". The numbers follow the order of the list.
  for (size_t i = 0; i < devices.size(); ++i) {
    int same = 1;
    for (size_t j = 0; j < i; ++j) same += devices[j].name.rfind(devices[i].name, 0) == 0;
    if (same > 1) devices[i].name += L" #" + std::to_wstring(same);
  }
  return devices;
}

// The work is done in the constructor, so one static object is enough to register everything.
struct CaptureFiltersRegistrar {
  CaptureFiltersRegistrar() {
    qmv::platform::RegisterBuiltinClass(CLSID_QmvTestPatternCamera, &CreateTestPatternCameraObject);
    qmv::platform::RegisterBuiltinClass(CLSID_QmvWavMicrophone, &CreateWavMicrophoneObject);
    qmv::platform::RegisterBuiltinClass(CLSID_QmvDvCamcorder, &CreateDvCamcorderObject);
    qmv::platform::RegisterBuiltinClass(CLSID_QmvV4l2Camera, &CreateV4l2CameraObject);
    qmv::platform::RegisterBuiltinClass(CLSID_QmvAlsaMicrophone, &CreateAlsaMicrophoneObject);
    qmv::platform::RegisterBuiltinClass(CLSID_SmartTee, &CreateSmartTee);
    qmv::platform::RegisterBuiltinClass(CLSID_AviDest, &CreateAviMux);
    qmv::platform::RegisterBuiltinClass(CLSID_QmvMjpegCompressor, &CreateMjpegCompressor);
    qmv::platform::RegisterBuiltinClass(CLSID_DVVideoCodec, &CreateDvVideoDecoder);
    qmv::platform::RegisterBuiltinClass(CLSID_DVSplitter, &CreateDvSplitter);
    // Only the function is handed over here; it writes the entry when it is called. The audio
    // compressors below are split the same way, their classes being registered at once and their
    // entries through a function.
    qmv::platform::dshow::AddSystemFilterEntries(&RegisterMjpegCompressorEntry);
    RegisterAudioCompressorClasses();
    qmv::platform::dshow::AddSystemFilterEntries(&RegisterAudioCompressorEntries);
    qmv::platform::RegisterBuiltinClass(CLSID_CaptureGraphBuilder2, &CreateCaptureGraphBuilder);
    qmv::platform::dshow::SetClassManager(CLSID_VideoInputDeviceCategory, &RegisterVideoInputDevices);
    qmv::platform::dshow::SetClassManager(CLSID_AudioInputDeviceCategory, &RegisterAudioInputDevices);
  }
};

// Constructed before main, in no fixed order with the static objects of other source files, so the
// functions it calls must work that early.
const CaptureFiltersRegistrar g_captureFiltersRegistrar;

}  // namespace

void RegisterVideoInputDevices() {
  bool present = false;
  const std::wstring text = EnvironmentText(kVirtualCameraVariable, present);
  CameraDescription camera;
  // The text is parsed only if the variable is set. A description that doesn't parse counts as
  // none, and a virtual camera registered earlier is then removed.
  const bool described = present && ParseCameraDescription(text, camera);
  // A camera with a file is a camcorder, with its interleaved DV stream.
  const bool camcorder = described && !camera.file.empty();
  KeepVirtualDevice(CLSID_VideoInputDeviceCategory, described ? camera.name : std::wstring(),
                    camcorder ? CLSID_QmvDvCamcorder : CLSID_QmvTestPatternCamera,
                    camcorder ? MEDIATYPE_Interleaved : MEDIATYPE_Video, text);
  std::vector<RealDevice> cameras;
  // The virtual camera's entry has no device path, so the clean-up for these real cameras leaves
  // it alone.
  for (const V4l2Device& d : ListV4l2Cameras()) cameras.push_back({d.name, d.path});
  KeepRealDevices(CLSID_VideoInputDeviceCategory, Named(cameras), CLSID_QmvV4l2Camera, MEDIATYPE_Video);
}

void RegisterAudioInputDevices() {
  bool present = false;
  const std::wstring text = EnvironmentText(kVirtualMicrophoneVariable, present);
  MicrophoneDescription microphone;
  // As with the camera, an unset variable or a text that doesn't parse gives an empty name, which
  // removes the virtual microphone.
  const bool described = present && ParseMicrophoneDescription(text, microphone);
  KeepVirtualDevice(CLSID_AudioInputDeviceCategory, described ? microphone.name : std::wstring(),
                    CLSID_QmvWavMicrophone, MEDIATYPE_Audio, text);
  std::vector<RealDevice> microphones;
  // The readable name becomes the entry's name, and the ALSA device name takes the place of the
  // path.
  for (const AlsaCaptureDevice& d : ListAlsaCaptureDevices()) microphones.push_back({d.friendly, d.name});
  KeepRealDevices(CLSID_AudioInputDeviceCategory, Named(microphones), CLSID_QmvAlsaMicrophone, MEDIATYPE_Audio);
}

// Empty on purpose of linking: if this code sits in a static library, a call from elsewhere makes
// the linker take in this object file, and with it the static registrar.
void EnsureCaptureFilters() {}

}  // namespace qmv::platform::capture
