// The virtual capture devices: found in their categories from the
// environment's descriptions, their formats offered and chosen, numbered
// frames and the WAV file's samples delivered as a simulated clock runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/capture/CaptureDevices.h"
#include "platform/capture/DvFrames.h"
#include "platform/capture/TestPattern.h"
#include "platform/capture/VirtualCapture.h"
#include "platform/capture/tests/CaptureTestSupport.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/captureif.h"
#include "platform/dshow/mapper/monikers.h"
#include "platform/dshow/mmreg.h"
#include "platform/process/processenv.h"
#include "platform/testing/FilterPins.h"
#include "platform/testing/TestEnvironment.h"

namespace qmv::platform::capture {
namespace {

using ATL::CComPtr;
using test::CRecorder;
using test::ManualClock;

// Tests the virtual camera, camcorder and microphone from description text to delivered samples.
// Two tests without the fixture check parsing and the drawn frame numbers alone; those on the
// fixture need COM, the registered filters and, where devices are enumerated, the two environment
// variables. The streaming tests share one path: a source is connected to a recorder, both follow
// a clock the test moves by hand, and recorded bytes and times are compared with values worked out
// beforehand. The clock is moved first and the recorder waited for next, since samples arrive on
// another thread. Formats and buffer suggestions are set before the pins connect.
std::wstring Env(LPCWSTR name) {
  wchar_t buffer[4096] = {};
  const DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
  // The call returns 0 for an unset variable and the needed size when the buffer is too small, so
  // a value of 4096 characters or more reads as empty, just like an unset one.
  return n && n < 4096 ? std::wstring(buffer, n) : std::wstring();
}

// A 16-bit stereo WAV at 8000 Hz whose every sample differs from its
// neighbours: `frames` frames of a counting pattern.
std::vector<BYTE> WriteWav(const std::filesystem::path& path, int frames) {
  // The returned bytes are the PCM that playback is compared with. Frame 0 holds -3000 and -2000,
  // frame 1 holds -2993 and -1993, so a shifted or swapped channel shows up; for the 1000 frames
  // used here the values stay well inside 16 bits.
  return test::WriteTestWav(path, frames, 8000,
                            [](int i, int ch) { return static_cast<int16_t>(i * 7 + ch * 1000 - 3000); });
}

// The environment belongs to the whole process, so the fixture saves both device variables before
// a test and puts them back afterwards; otherwise one test's devices would be listed in the next.
class CaptureSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SUCCEEDED also accepts S_FALSE, the answer when the thread has already initialized COM. That
    // answer too has to be balanced by the CoUninitialize in TearDown.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    EnsureCaptureFilters();
    m_oldCamera = Env(kVirtualCameraVariable);
    m_oldMicrophone = Env(kVirtualMicrophoneVariable);
  }
  void TearDown() override {
    // A null value deletes the variable. An empty saved text stands for one that was not set, so
    // it is deleted rather than set to nothing.
    SetEnvironmentVariableW(kVirtualCameraVariable, m_oldCamera.empty() ? nullptr : m_oldCamera.c_str());
    SetEnvironmentVariableW(kVirtualMicrophoneVariable, m_oldMicrophone.empty() ? nullptr : m_oldMicrophone.c_str());
    CoUninitialize();
  }

  // Lists a category as pairs of friendly name and moniker. The enumerator is created anew on each
  // call, so a test can change the environment and call again to see the effect; the monikers
  // returned can still be bound later.
  static std::vector<std::pair<std::wstring, CComPtr<IMoniker>>> Devices(REFCLSID category) {
    std::vector<std::pair<std::wstring, CComPtr<IMoniker>>> found;
    CComPtr<ICreateDevEnum> devenum;
    EXPECT_EQ(S_OK, devenum.CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER));
    CComPtr<IEnumMoniker> monikers;
    // An empty category answers S_FALSE with no enumerator, which SUCCEEDED would let through to a
    // null pointer in the loop. Comparing with S_OK turns it into an empty list.
    if (!devenum || devenum->CreateClassEnumerator(category, &monikers, 0) != S_OK) return found;
    // The moniker is released before each further Next because CComPtr's address operator expects
    // an empty pointer. The copy stored in the list holds a reference of its own.
    for (CComPtr<IMoniker> moniker; monikers->Next(1, &moniker, nullptr) == S_OK; moniker.Release()) {
      CComPtr<IPropertyBag> bag;
      moniker->BindToStorage(nullptr, nullptr, __uuidof(IPropertyBag), reinterpret_cast<void**>(&bag));
      VARIANT name;
      VariantInit(&name);
      // A device whose property bag or name cannot be read is left out, so it shows up in the
      // tests as a wrong count.
      if (bag && SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR)
        found.emplace_back(name.bstrVal, moniker);
      // Frees the BSTR that Read allocated; the name was copied into a wstring before.
      VariantClear(&name);
    }
    return found;
  }

  // A fatal assertion returns only from this helper, not from the calling test, and needs a void
  // function. After a failed start the test therefore runs on to its next wait or check.
  static void Start(IBaseFilter* source, CRecorder& recorder, ManualClock& clock) {
    ASSERT_EQ(S_OK, test::StartCapture(source, recorder, clock));
  }
  static void Finish(IBaseFilter* source, CRecorder& recorder) {
    EXPECT_EQ(S_OK, test::FinishCapture(source, recorder));
  }

  // What the variables held before the test; empty means there was nothing to restore.
  std::wstring m_oldCamera, m_oldMicrophone;
};

TEST(VirtualDeviceDescriptionTest, CameraTextsAreReadOrRefused) {
  struct Case {
    const wchar_t* text;
    bool ok;
    // Expected counts after parsing, looked at only when ok is true.
    std::size_t sizes, rates, formats;
  };
  // A key that is left out keeps its default: 4 sizes, 3 rates and 3 formats, which is why a text
  // naming only inputs still expects 4, 3, 3. The third row shows that blanks after a semicolon, a
  // capital X and lower-case format names are accepted. Inputs may not repeat, a channel range
  // needs both ends in rising order, and a file excludes inputs although each is accepted alone.
  const Case cases[] = {
      {L"", true, 4, 3, 3},
      {L"1", true, 4, 3, 3},
      {L"name=Desk Cam; sizes=640x480,1920X1080; rates=30,29.97,5; formats=rgb24", true, 2, 3, 1},
      {L"sizes=63x48", false, 0, 0, 0},
      {L"sizes=641x480", false, 0, 0, 0},
      {L"sizes=640*480", false, 0, 0, 0},
      {L"rates=0.5", false, 0, 0, 0},
      {L"rates=30fps", false, 0, 0, 0},
      {L"formats=H264", false, 0, 0, 0},
      {L"name=a\\b", false, 0, 0, 0},
      {L"colour=red", false, 0, 0, 0},
      {L"inputs=tuner,svideo;channels=2-13", true, 4, 3, 3},
      {L"inputs=tuner,tuner", false, 0, 0, 0},
      {L"inputs=scart", false, 0, 0, 0},
      {L"channels=13-2", false, 0, 0, 0},
      {L"channels=0-9", false, 0, 0, 0},
      {L"channels=5", false, 0, 0, 0},
      {L"name=Tape;file=/tapes/a.dv", true, 4, 3, 3},
      {L"file=", false, 0, 0, 0},
      {L"file=/tapes/a.dv;inputs=composite", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Narrows the text character by character for the failure message, which is enough because the
    // rows are plain ASCII.
    SCOPED_TRACE(::testing::Message() << std::string(c.text, c.text + wcslen(c.text)));
    CameraDescription camera;
    std::wstring error;
    ASSERT_EQ(c.ok, ParseCameraDescription(c.text, camera, &error));
    if (!c.ok) {
      // A refusal must come with an explanation; the description itself is not examined then.
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(c.sizes, camera.sizes.size());
    EXPECT_EQ(c.rates, camera.intervals.size());
    EXPECT_EQ(c.formats, CameraSubtypes(camera).size());
  }
  CameraDescription camera;
  ASSERT_TRUE(ParseCameraDescription(L"name=Desk Cam;sizes=1920x1080;rates=29.97", camera));
  EXPECT_EQ(L"Desk Cam", camera.name);
  EXPECT_EQ(1920, camera.sizes[0].width);
  // Rates are kept as frame intervals in 100 ns units: 10,000,000 / 29.97 is 333,667 after
  // rounding.
  EXPECT_EQ(333667, camera.intervals[0]);
  EXPECT_TRUE(camera.inputs.empty());
  EXPECT_TRUE(camera.file.empty());
  ASSERT_TRUE(ParseCameraDescription(L"name=Tape;file=/tapes/a b.dv", camera));
  EXPECT_EQ(L"/tapes/a b.dv", camera.file);
  ASSERT_TRUE(ParseCameraDescription(L"inputs=svideo,Tuner,composite;channels=14-69", camera));
  // The inputs keep the order of the text, not that of the connector constants, and their names
  // are read without regard to case.
  EXPECT_EQ((std::vector<long>{PhysConn_Video_SVideo, PhysConn_Video_Tuner, PhysConn_Video_Composite}), camera.inputs);
  EXPECT_EQ(14, camera.channelMin);
  EXPECT_EQ(69, camera.channelMax);

  MicrophoneDescription microphone;
  // The whole text is taken as a path here, although it contains both an equals sign and a
  // semicolon.
  ASSERT_TRUE(ParseMicrophoneDescription(L"/tmp/a=b;c.wav", microphone));
  EXPECT_EQ(L"/tmp/a=b;c.wav", microphone.file);
  ASSERT_TRUE(ParseMicrophoneDescription(L"name=Mic;file=/x.wav", microphone));
  EXPECT_EQ(L"Mic", microphone.name);
  // A microphone needs a file; a name alone is refused, whereas a camera can do without one.
  EXPECT_FALSE(ParseMicrophoneDescription(L"name=Mic", microphone));
  ASSERT_TRUE(ParseMicrophoneDescription(L"file=/x.wav;lines=Microphone, Line In", microphone));
  // The blank after the comma is dropped while the one inside Line In stays.
  EXPECT_EQ((std::vector<std::wstring>{L"Microphone", L"Line In"}), microphone.lines);
  EXPECT_FALSE(ParseMicrophoneDescription(L"file=/x.wav;lines=Microphone,,Line In", microphone));
}

TEST(TestPatternTest, EveryFormatCarriesItsFrameNumber) {
  struct Case {
    GUID subtype;
    // Bytes from one pixel's sample to the next in the plane being read: 2 in YUY2, where luma and
    // chroma alternate, 3 in RGB24, 1 in I420's luma plane.
    int step;
  };
  for (const Case& c : {Case{MEDIASUBTYPE_YUY2, 2}, Case{MEDIASUBTYPE_RGB24, 3}, Case{MEDIASUBTYPE_I420, 1}}) {
    CTestPattern pattern;
    ASSERT_TRUE(pattern.Prepare(c.subtype, 320, 240));
    std::vector<BYTE> frame(pattern.FrameBytes());
    // The last number sets both the lowest and the highest of 32 bits, so a number cut short or
    // read in reverse order is noticed, as 77 would be in the reversed case.
    for (unsigned long n : {0UL, 1UL, 77UL, 0x80000001UL}) {
      pattern.Draw(n, frame.data());
      if (c.subtype == MEDIASUBTYPE_RGB24) {
        const std::ptrdiff_t stride = 320 * 3;
        // Bottom-up: the top row is the last; green is each pixel's second byte.
        EXPECT_EQ(n, ReadTestPatternNumber(frame.data() + stride * 239 + 1, 320, 240, -stride, 3));
      } else {
        // The stride is 640 bytes for YUY2 and 320 for I420, whose luma plane comes first in the
        // buffer, so its chroma planes are never touched.
        EXPECT_EQ(n, ReadTestPatternNumber(frame.data(), 320, 240, 320 * (c.step == 2 ? 2 : 1), c.step));
      }
    }
  }
  CTestPattern pattern;
  EXPECT_FALSE(pattern.Prepare(MEDIASUBTYPE_YUY2, 63, 48));
  // MJPG is refused at a size that is fine for the camera: the pattern is drawn only in
  // uncompressed formats.
  EXPECT_FALSE(pattern.Prepare(MEDIASUBTYPE_MJPG, 640, 480));
}

TEST_F(CaptureSourcesTest, TheDescribedDevicesAreListedInTheirCategoriesAndLeaveWithTheirDescription) {
  const auto dir = qmv::testing::MakeTestDir("capture_devices");
  WriteWav(dir / "mic.wav", 800);
  SetEnvironmentVariableW(kVirtualCameraVariable, L"name=Desk Cam;sizes=320x240,640x480;rates=30;formats=YUY2");
  const std::wstring mic = L"name=Desk Mic;file=" + (dir / "mic.wav").wstring();
  SetEnvironmentVariableW(kVirtualMicrophoneVariable, mic.c_str());

  auto cameras = Devices(CLSID_VideoInputDeviceCategory);
  ASSERT_EQ(1u, cameras.size());
  EXPECT_EQ(L"Desk Cam", cameras[0].first);
  auto microphones = Devices(CLSID_AudioInputDeviceCategory);
  ASSERT_EQ(1u, microphones.size());
  EXPECT_EQ(L"Desk Mic", microphones[0].first);

  // The bound camera is the described one: one format at two sizes.
  CComPtr<IBaseFilter> camera;
  ASSERT_EQ(S_OK,
            cameras[0].second->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&camera)));
  CComPtr<IAMStreamConfig> config;
  ASSERT_EQ(S_OK, qmv::testing::FirstPin(camera, PINDIR_OUTPUT)->QueryInterface(&config));
  int count = 0, size = 0;
  ASSERT_EQ(S_OK, config->GetNumberOfCapabilities(&count, &size));
  // Capabilities count format and size pairs, 1 * 2 here; rates do not multiply them but appear as
  // an interval range within each.
  EXPECT_EQ(2, count);
  EXPECT_EQ(static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)), size);
  CComPtr<IBaseFilter> microphone;
  ASSERT_EQ(S_OK, microphones[0].second->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                                      reinterpret_cast<void**>(&microphone)));

  // A new name replaces the old device; no description, no device.
  SetEnvironmentVariableW(kVirtualCameraVariable, L"name=Other Cam");
  cameras = Devices(CLSID_VideoInputDeviceCategory);
  ASSERT_EQ(1u, cameras.size());
  EXPECT_EQ(L"Other Cam", cameras[0].first);
  SetEnvironmentVariableW(kVirtualCameraVariable, nullptr);
  SetEnvironmentVariableW(kVirtualMicrophoneVariable, nullptr);
  EXPECT_TRUE(Devices(CLSID_VideoInputDeviceCategory).empty());
  EXPECT_TRUE(Devices(CLSID_AudioInputDeviceCategory).empty());
  // A description that cannot be read lists nothing either.
  SetEnvironmentVariableW(kVirtualCameraVariable, L"sizes=1x1");
  // The text is refused by the parser, and the earlier camera must not linger in the list in its
  // place.
  EXPECT_TRUE(Devices(CLSID_VideoInputDeviceCategory).empty());
}

// A camera described with a DV file is a camcorder: listed with an
// interleaved capture pin, it offers the file's frames with the first one's
// DVINFO and plays them frame after frame, the first again after the last.
TEST_F(CaptureSourcesTest, ACameraWithADvFileIsACamcorderPlayingItsFramesOverAndOver) {
  const auto dir = qmv::testing::MakeTestDir("camcorder");
  // 9600 samples at 48000 Hz are 0.2 s of sound, more than the 0.12 s that three 625-line frames
  // last at 25 frames a second.
  test::WriteTestWav(dir / "tape.wav", 9600, 48000, [](int i, int ch) { return static_cast<int16_t>(i - ch * 500); });
  const std::vector<BYTE> tape = test::MakeTestPatternDv(dir / "tape.dv", true, 3, dir / "tape.wav");
  ASSERT_EQ(3 * kDv625FrameBytes, tape.size());
  const auto frames = test::SplitFrames(tape, kDv625FrameBytes);
  DVINFO info{};
  // The first frame's DVINFO, read straight from the tape, is what the pin's format block must
  // match byte for byte further down.
  ASSERT_TRUE(ReadDvInfo(frames[0].data(), frames[0].size(), info));

  const std::wstring description = L"name=Tape Deck;file=" + (dir / "tape.dv").wstring();
  SetEnvironmentVariableW(kVirtualCameraVariable, description.c_str());
  const auto devices = Devices(CLSID_VideoInputDeviceCategory);
  ASSERT_EQ(1u, devices.size());
  EXPECT_EQ(L"Tape Deck", devices[0].first);
  CComPtr<IBaseFilter> camcorder;
  ASSERT_EQ(S_OK,
            devices[0].second->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&camcorder)));
  CLSID clsid{};
  ASSERT_EQ(S_OK, camcorder->GetClassID(&clsid));
  // Devices are listed in the same category with or without a file; the class ID shows that the
  // file led to the camcorder filter.
  EXPECT_EQ(CLSID_QmvDvCamcorder, clsid);
  CComPtr<IAMStreamConfig> config;
  ASSERT_EQ(S_OK, qmv::testing::FirstPin(camcorder, PINDIR_OUTPUT)->QueryInterface(&config));
  int count = 0, size = 0;
  ASSERT_EQ(S_OK, config->GetNumberOfCapabilities(&count, &size));
  EXPECT_EQ(1, count);
  AM_MEDIA_TYPE* format = nullptr;
  ASSERT_EQ(S_OK, config->GetFormat(&format));
  EXPECT_EQ(MEDIATYPE_Interleaved, format->majortype);
  EXPECT_EQ(MEDIASUBTYPE_dvsd, format->subtype);
  EXPECT_EQ(FORMAT_DvInfo, format->formattype);
  // The size is asserted before the comparison because memcmp would otherwise read past a shorter
  // format block.
  ASSERT_EQ(sizeof(DVINFO), format->cbFormat);
  EXPECT_EQ(0, std::memcmp(format->pbFormat, &info, sizeof(info)));
  DeleteMediaType(format);

  CRecorder recorder;
  // The recorder lives on the stack. This extra reference keeps its count from falling to zero
  // when the graph's references go, at which point the base classes would delete it.
  recorder.NonDelegatingAddRef();
  ManualClock clock;
  Start(camcorder, recorder, clock);
  // Five frames from a tape of three: the clock moves one frame time at a time and waits for each,
  // so none is skipped and the wrap after the third is seen.
  for (std::size_t i = 0; i < 5; ++i) {
    clock.Set(static_cast<REFERENCE_TIME>(i) * kDv625FrameTime);
    ASSERT_TRUE(recorder.WaitFor(i + 1));
  }
  const auto samples = recorder.Samples();
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // The content goes 0, 1, 2, 0, 1 while the start times keep rising through the wrap. Comparing
    // inside EXPECT_TRUE keeps a mismatch from printing two whole frames.
    EXPECT_TRUE(samples[i].bytes == frames[i % 3]);
    EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * kDv625FrameTime, samples[i].start);
  }
  Finish(camcorder, recorder);

  // A file that holds no DV frame makes no camcorder.
  CameraDescription notDv;
  notDv.file = (dir / "tape.wav").wstring();
  CComPtr<IBaseFilter> none;
  EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, CreateDvCamcorder(notDv, &none));
}

TEST_F(CaptureSourcesTest, TheCameraOffersItsFormatsAndDeliversTheChosenOne) {
  CameraDescription description;
  ASSERT_TRUE(ParseCameraDescription(L"sizes=320x240,640x480;rates=30,15;formats=YUY2,RGB24", description));
  CComPtr<IBaseFilter> camera;
  ASSERT_EQ(S_OK, CreateTestPatternCamera(description, &camera));
  CComPtr<IPin> pin = qmv::testing::FirstPin(camera, PINDIR_OUTPUT);
  CComPtr<IAMStreamConfig> config;
  ASSERT_EQ(S_OK, pin->QueryInterface(&config));

  // Each format at each size, with the rates as the interval range.
  struct Want {
    GUID subtype;
    LONG width, height;
    DWORD sizeImage;
  };
  // The order matters: sizes run within each format, so index 3 is RGB24 at 640x480, the entry
  // picked again below.
  const Want wants[] = {{MEDIASUBTYPE_YUY2, 320, 240, 320 * 240 * 2},
                        {MEDIASUBTYPE_YUY2, 640, 480, 640 * 480 * 2},
                        {MEDIASUBTYPE_RGB24, 320, 240, 320 * 240 * 3},
                        {MEDIASUBTYPE_RGB24, 640, 480, 640 * 480 * 3}};
  for (int i = 0; i < 4; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    ASSERT_EQ(S_OK, config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)));
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
    EXPECT_EQ(wants[i].subtype, mt->subtype);
    EXPECT_EQ(wants[i].width, vih->bmiHeader.biWidth);
    EXPECT_EQ(wants[i].height, vih->bmiHeader.biHeight);
    EXPECT_EQ(wants[i].sizeImage, vih->bmiHeader.biSizeImage);
    // The offered interval is that of 30 frames a second, the first rate described. The range runs
    // from 333333 to 666667, since 10,000,000 / 15 rounds up.
    EXPECT_EQ(333333, vih->AvgTimePerFrame);
    EXPECT_EQ(333333, caps.MinFrameInterval);
    EXPECT_EQ(666667, caps.MaxFrameInterval);
    EXPECT_EQ(wants[i].width, caps.MaxOutputSize.cx);
    // GetStreamCaps allocates the media type together with its format block, and the caller has to
    // free both.
    DeleteMediaType(mt);
  }
  AM_MEDIA_TYPE* none = nullptr;
  BYTE caps[sizeof(VIDEO_STREAM_CONFIG_CAPS)];
  // Index 4 is one past the last entry; that is answered with S_FALSE, not an error, so a caller
  // can loop until S_OK stops.
  EXPECT_EQ(S_FALSE, config->GetStreamCaps(4, &none, caps));

  // The capture pin says what it is.
  CComPtr<IKsPropertySet> properties;
  ASSERT_EQ(S_OK, pin->QueryInterface(&properties));
  GUID category{};
  DWORD returned = 0;
  ASSERT_EQ(S_OK, properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof(category),
                                  &returned));
  EXPECT_EQ(PIN_CATEGORY_CAPTURE, category);

  // 640x480 RGB24 at 15 frames a second, chosen before connecting.
  AM_MEDIA_TYPE* chosen = nullptr;
  ASSERT_EQ(S_OK, config->GetStreamCaps(3, &chosen, caps));
  reinterpret_cast<VIDEOINFOHEADER*>(chosen->pbFormat)->AvgTimePerFrame = 666667;
  ASSERT_EQ(S_OK, config->SetFormat(chosen));
  // A size the camera does not have, or a rate beyond its range, is refused.
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(chosen->pbFormat);
  // 100000 would be 100 frames a second, below the shortest interval of 333333.
  vih->AvgTimePerFrame = 100000;
  EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, config->SetFormat(chosen));
  // The good interval is put back first, so that the width of 800 is the only reason left for the
  // second refusal.
  vih->AvgTimePerFrame = 666667;
  vih->bmiHeader.biWidth = 800;
  EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, config->SetFormat(chosen));
  DeleteMediaType(chosen);

  CComPtr<IAMBufferNegotiation> negotiation;
  ASSERT_EQ(S_OK, pin->QueryInterface(&negotiation));
  // Asks for 7 buffers and leaves size, alignment and prefix to the pin with -1. It must come
  // before Start, because suggestions are taken into account when the pins connect.
  ALLOCATOR_PROPERTIES suggested{7, -1, -1, -1};
  ASSERT_EQ(S_OK, negotiation->SuggestAllocatorProperties(&suggested));

  CRecorder recorder;
  recorder.NonDelegatingAddRef();
  ManualClock clock;
  Start(camera, recorder, clock);
  ALLOCATOR_PROPERTIES actual{};
  // The agreed properties can be asked for only now that the pin is connected. Each buffer must
  // hold a whole frame of 640 * 480 * 3 = 921600 bytes.
  ASSERT_EQ(S_OK, negotiation->GetAllocatorProperties(&actual));
  EXPECT_EQ(7, actual.cBuffers);
  EXPECT_GE(actual.cbBuffer, 640 * 480 * 3);
  // Running: the format cannot change.
  AM_MEDIA_TYPE* current = nullptr;
  ASSERT_EQ(S_OK, config->GetFormat(&current));
  // Even the format already in use is refused while streaming. The checks that follow also show
  // that the two refused formats left the chosen one in place.
  EXPECT_EQ(VFW_E_NOT_STOPPED, config->SetFormat(current));
  EXPECT_EQ(MEDIASUBTYPE_RGB24, current->subtype);
  EXPECT_EQ(640, reinterpret_cast<VIDEOINFOHEADER*>(current->pbFormat)->bmiHeader.biWidth);
  DeleteMediaType(current);

  // Frame by frame: a clock that leaps makes the camera skip (below).
  for (std::size_t i = 0; i < 3; ++i) {
    clock.Set(static_cast<REFERENCE_TIME>(i) * 666667);
    ASSERT_TRUE(recorder.WaitFor(i + 1));
  }
  const auto samples = recorder.Samples();
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(640u * 480 * 3, samples[i].bytes.size());
    EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * 666667, samples[i].start);
    const std::ptrdiff_t stride = 640 * 3;
    EXPECT_EQ(i, ReadTestPatternNumber(samples[i].bytes.data() + stride * 479 + 1, 640, 480, -stride, 3));
  }
  Finish(camera, recorder);
}

TEST_F(CaptureSourcesTest, TheCameraDeliversOnlyWhileRunningAndCountsTheFramesItHadToSkip) {
  constexpr REFERENCE_TIME kFrame = 400000;
  // Frames 0 to 10 are taken on time; then the clock leaps to frame 16 at
  // once. The frames due meanwhile (11 to 16) are kept as far as the pin's
  // buffers hold them, the newest ones; the older ones are lost.
  struct Case {
    LONG buffers;  // suggested through IAMBufferNegotiation; 0: the camera's own (4)
    std::vector<long> lost;
  };
  // Six frames, 11 to 16, fall due at the leap. Four buffers keep 13 to 16 and lose 11 and 12; one
  // buffer keeps only 16; six or more lose nothing.
  const Case cases[] = {{0, {11, 12}}, {1, {11, 12, 13, 14, 15}}, {6, {}}, {8, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffers);
    CameraDescription description;
    ASSERT_TRUE(ParseCameraDescription(L"sizes=320x240;rates=25;formats=YUY2", description));
    CComPtr<IBaseFilter> camera;
    ASSERT_EQ(S_OK, CreateTestPatternCamera(description, &camera));
    CComPtr<IPin> out = qmv::testing::FirstPin(camera, PINDIR_OUTPUT);
    if (c.buffers > 0) {
      CComQIPtr<IAMBufferNegotiation> negotiation = out;
      ASSERT_TRUE(negotiation);
      ALLOCATOR_PROPERTIES suggested{c.buffers, -1, -1, -1};
      ASSERT_EQ(S_OK, negotiation->SuggestAllocatorProperties(&suggested));
    }
    CRecorder recorder;
    recorder.NonDelegatingAddRef();
    ManualClock clock;
    // Connected and started by hand instead of through Start, because the test has to look at the
    // paused state in between.
    ASSERT_EQ(S_OK, out->Connect(qmv::testing::FirstPin(&recorder, PINDIR_INPUT), nullptr));
    camera->SetSyncSource(&clock);
    recorder.SetSyncSource(&clock);
    // The recorder is paused, and later run, before the camera, so that downstream is ready when
    // the first frame comes.
    recorder.Pause();
    ASSERT_EQ(S_OK, camera->Pause());
    // Paused, a live source has nothing to show, however the clock runs.
    FILTER_STATE state;
    // VFW_S_CANT_CUE is a success code: the camera did pause but has no frame to offer, and a zero
    // timeout asks without waiting.
    EXPECT_EQ(VFW_S_CANT_CUE, camera->GetState(0, &state));
    EXPECT_EQ(State_Paused, state);
    clock.Set(kFrame * 5);
    // Real time, not clock time: it gives a streaming thread the chance to deliver a frame it
    // should not.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(recorder.Samples().empty());

    recorder.Run(kFrame * 5);
    // The start time equals the clock's present reading, 2000000, so frame numbers and stream
    // times begin at 0 although the clock has already moved five frames.
    ASSERT_EQ(S_OK, camera->Run(kFrame * 5));  // stream time 0 now
    for (std::size_t k = 0; k <= 10; ++k) {
      clock.Set(kFrame * 5 + kFrame * static_cast<REFERENCE_TIME>(k));
      // Waiting for each frame keeps the recorder level with the clock up to frame 10, so the
      // losses can come only from the leap.
      ASSERT_TRUE(recorder.WaitFor(k + 1));
    }
    clock.Set(kFrame * 5 + kFrame * 16);
    std::vector<long> expected;
    for (long n = 0; n <= 16; ++n)
      if (std::find(c.lost.begin(), c.lost.end(), n) == c.lost.end()) expected.push_back(n);
    ASSERT_TRUE(recorder.WaitFor(expected.size()));
    const auto samples = recorder.Samples();
    // WaitFor is given the number of frames expected; the exact comparison then also catches one
    // too many.
    ASSERT_EQ(expected.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const long number = expected[i];
      EXPECT_EQ(number, static_cast<long>(ReadTestPatternNumber(samples[i].bytes.data(), 320, 240, 640, 2)));
      // Start and media times follow from the frame's number, not from the moment it was
      // delivered, so a loss leaves a gap in both: with four buffers, 10 is followed by 13.
      EXPECT_EQ(number * kFrame, samples[i].start);
      EXPECT_EQ(number, samples[i].mediaStart);
    }
    CComPtr<IAMDroppedFrames> dropped;
    ASSERT_EQ(S_OK, camera->QueryInterface(&dropped));
    long lost = 0, kept = 0, copied = 0;
    // Room for 8 numbers is enough for the longest list of losses, which has five.
    long which[8] = {};
    EXPECT_EQ(S_OK, dropped->GetNumDropped(&lost));
    EXPECT_EQ(S_OK, dropped->GetNumNotDropped(&kept));
    EXPECT_EQ(S_OK, dropped->GetDroppedInfo(8, which, &copied));
    EXPECT_EQ(static_cast<long>(c.lost.size()), lost);
    EXPECT_EQ(static_cast<long>(expected.size()), kept);
    EXPECT_EQ(std::vector<long>(which, which + copied), c.lost);
    long average = 0;
    EXPECT_EQ(S_OK, dropped->GetAverageFrameSize(&average));
    EXPECT_EQ(320 * 240 * 2, average);
    // Has to happen within the loop: the recorder and the clock are locals of this round, and the
    // camera still refers to them.
    Finish(camera, recorder);
  }
}

// A frame counts as not dropped once downstream took it: one still being
// handed over is not counted yet, so a program that stops the graph at a
// count finds every counted frame recorded.
TEST_F(CaptureSourcesTest, AFrameCountsAsNotDroppedOnceDownstreamTookIt) {
  CameraDescription description;
  ASSERT_TRUE(ParseCameraDescription(L"sizes=320x240;rates=25;formats=YUY2", description));
  CComPtr<IBaseFilter> camera;
  ASSERT_EQ(S_OK, CreateTestPatternCamera(description, &camera));
  CRecorder recorder;
  recorder.NonDelegatingAddRef();
  ManualClock clock;
  // Set before the start, so that the very first frame is already caught on its way in.
  recorder.Hold(true);
  Start(camera, recorder, clock);
  CComPtr<IAMDroppedFrames> dropped;
  ASSERT_EQ(S_OK, camera->QueryInterface(&dropped));
  clock.Set(0);
  ASSERT_TRUE(recorder.WaitForHeldSample());
  // Starting from -1 shows that the calls really wrote the zeros expected below.
  long kept = -1, average = -1;
  EXPECT_EQ(S_OK, dropped->GetNumNotDropped(&kept));
  EXPECT_EQ(0, kept);
  EXPECT_EQ(S_OK, dropped->GetAverageFrameSize(&average));
  EXPECT_EQ(0, average);
  recorder.Hold(false);
  ASSERT_TRUE(recorder.WaitFor(1));
  // The recorder having the sample does not mean the camera has counted it yet: that happens on
  // the streaming thread after the hand-over. The loop therefore polls, for some 20 s at most,
  // instead of checking once.
  for (int i = 0; i < 20000 && kept < 1; ++i) {
    dropped->GetNumNotDropped(&kept);
    if (kept < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(1, kept);
  EXPECT_EQ(S_OK, dropped->GetAverageFrameSize(&average));
  EXPECT_EQ(320 * 240 * 2, average);
  Finish(camera, recorder);
}

TEST_F(CaptureSourcesTest, TheMicrophonePlaysItsFileOverAndOverInWholeBuffers) {
  const auto dir = qmv::testing::MakeTestDir("capture_microphone");
  // 0.125 s of sound: the 50 ms buffers run over its end and start again.
  const std::vector<BYTE> pcm = WriteWav(dir / "mic.wav", 1000);
  MicrophoneDescription description;
  description.file = (dir / "mic.wav").wstring();
  CComPtr<IBaseFilter> microphone;
  ASSERT_EQ(S_OK, CreateWavMicrophone(description, &microphone));
  CComPtr<IAMStreamConfig> config;
  ASSERT_EQ(S_OK, qmv::testing::FirstPin(microphone, PINDIR_OUTPUT)->QueryInterface(&config));
  AM_MEDIA_TYPE* mt = nullptr;
  AUDIO_STREAM_CONFIG_CAPS caps{};
  ASSERT_EQ(S_OK, config->GetStreamCaps(0, &mt, reinterpret_cast<BYTE*>(&caps)));
  const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
  EXPECT_EQ(MEDIASUBTYPE_PCM, mt->subtype);
  EXPECT_EQ(8000u, wfx->nSamplesPerSec);
  EXPECT_EQ(2u, caps.MaximumChannels);
  EXPECT_EQ(16u, caps.MinimumBitsPerSample);
  DeleteMediaType(mt);

  CRecorder recorder;
  recorder.NonDelegatingAddRef();
  ManualClock clock;
  Start(microphone, recorder, clock);
  // Buffer i covers i * 50 ms to (i + 1) * 50 ms, so the sixth is complete at exactly 0.3 s. One
  // leap of the clock makes all six due together.
  clock.Set(3000000);  // 0.3 s: six buffers of 50 ms
  ASSERT_TRUE(recorder.WaitFor(6));
  const auto samples = recorder.Samples();
  std::vector<BYTE> heard;
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(1600u, samples[i].bytes.size());  // 400 frames of 4 bytes
    EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * 500000, samples[i].start);
    heard.insert(heard.end(), samples[i].bytes.begin(), samples[i].bytes.end());
  }
  // The six buffers hold 9600 bytes, 2.4 passes over the file's 4000. The third covers bytes 3200
  // to 4799 and so joins end and beginning: heard[4000] must equal pcm[0]. ASSERT stops at the
  // first difference instead of reporting thousands.
  for (std::size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(pcm[i % pcm.size()], heard[i]) << i;
  Finish(microphone, recorder);

  // A file that is no WAV is no microphone.
  std::ofstream(dir / "noise.wav") << "not a wave file at all";
  description.file = (dir / "noise.wav").wstring();
  CComPtr<IBaseFilter> broken;
  EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, CreateWavMicrophone(description, &broken));
}

}  // namespace
}  // namespace qmv::platform::capture
