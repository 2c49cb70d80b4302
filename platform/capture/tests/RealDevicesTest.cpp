// Real capture devices: the V4L2 formats a driver lists become the camera
// pin's capabilities, and the cameras and microphones found on this machine
// are in the input categories and deliver. Without a device the last two
// tests say so and skip: nothing here can stand in for the hardware.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <chrono>
#include <thread>

#include "platform/capture/AlsaMicrophone.h"
#include "platform/capture/CaptureDevices.h"
#include "platform/capture/V4l2Camera.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/captureif.h"
#include "platform/dshow/control.h"
#include "platform/dshow/mapper/monikers.h"
#include "platform/dshow/uuids.h"

namespace {

using ATL::CComPtr;
using namespace qmv::platform::capture;

// Reads the format block as a VIDEOINFOHEADER with no check of its own, so it fits only a
// capability whose formattype is FORMAT_VideoInfo. The reference points into the capability's own
// block and must not outlive it.
const VIDEOINFOHEADER& Vih(const V4l2Capability& c) { return *reinterpret_cast<const VIDEOINFOHEADER*>(c.mt.pbFormat); }

TEST(V4l2Formats, EachTakenPixelFormatBecomesItsTypeAtItsSizeAndRate) {
  // One driver format and what its media type must say. The interval is the frame time in 100 ns
  // units, cut off rather than rounded: 10000000 * 1001 / 30000 = 333666.67 gives 333666.
  struct Row {
    uint32_t pixelFormat;
    uint32_t width, height, numerator, denominator;
    GUID subtype;
    DWORD compression;
    WORD bits;
    DWORD imageBytes;
    REFERENCE_TIME interval;
  };
  // The image sizes follow from bits per pixel: 640 * 480 * 16 / 8 = 614400 for YUYV, and 1280 *
  // 720 * 12 / 8 = 1382400 for NV12. MJPEG's 4147200 is 1920 * 1080 * 2, although its bit count
  // says 24.
  const Row rows[] = {
      {V4L2_PIX_FMT_YUYV, 640, 480, 1, 30, MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16, 614400, 333333},
      {V4L2_PIX_FMT_UYVY, 320, 240, 1, 25, MEDIASUBTYPE_UYVY, MAKEFOURCC('U', 'Y', 'V', 'Y'), 16, 153600, 400000},
      {V4L2_PIX_FMT_YUV420, 320, 240, 1, 15, MEDIASUBTYPE_I420, MAKEFOURCC('I', '4', '2', '0'), 12, 115200, 666666},
      {V4L2_PIX_FMT_NV12, 1280, 720, 1001, 30000, MEDIASUBTYPE_NV12, MAKEFOURCC('N', 'V', '1', '2'), 12, 1382400,
       333666},
      // Rows of three bytes padded to four: 3 * 162 = 486 -> 488.
      {V4L2_PIX_FMT_BGR24, 162, 120, 1, 30, MEDIASUBTYPE_RGB24, BI_RGB, 24, 488 * 120, 333333},
      // A compressed frame gets room for a 4:2:2 picture.
      {V4L2_PIX_FMT_MJPEG, 1920, 1080, 1, 30, MEDIASUBTYPE_MJPG, MAKEFOURCC('M', 'J', 'P', 'G'), 24, 4147200, 333333},
  };
  for (const Row& r : rows) {
    // The image size differs in every row, so it is enough to tell which row failed.
    SCOPED_TRACE(r.imageBytes);
    const auto caps = V4l2Capabilities({{r.pixelFormat, r.width, r.height, r.numerator, r.denominator}});
    // Fatal, because the checks below index caps[0].
    ASSERT_EQ(1u, caps.size());
    EXPECT_EQ(r.subtype, caps[0].mt.subtype);
    EXPECT_EQ(FORMAT_VideoInfo, caps[0].mt.formattype);
    EXPECT_EQ(r.compression, Vih(caps[0]).bmiHeader.biCompression);
    EXPECT_EQ(r.bits, Vih(caps[0]).bmiHeader.biBitCount);
    EXPECT_EQ(static_cast<LONG>(r.width), Vih(caps[0]).bmiHeader.biWidth);
    EXPECT_EQ(static_cast<LONG>(r.height), Vih(caps[0]).bmiHeader.biHeight);
    EXPECT_EQ(r.imageBytes, Vih(caps[0]).bmiHeader.biSizeImage);
    EXPECT_EQ(r.interval, Vih(caps[0]).AvgTimePerFrame);
    // Of these formats only MJPEG is expected to carry the temporal compression flag. Comparing
    // with FALSE first turns the BOOL into a bool, so any nonzero value counts as set.
    EXPECT_EQ(r.pixelFormat == V4L2_PIX_FMT_MJPEG, caps[0].mt.bTemporalCompression != FALSE);
  }
}

TEST(V4l2Formats, TheRatesOfASizeWidenOneEntryAndWhatCannotBeTakenIsLeftOut) {
  // Six formats go in and two capabilities come out: both YUYV rates at 640x480 share one entry,
  // and MJPEG at the same size gets its own. The slower YUYV rate is listed first, so taking the
  // first rate as the type's would fail below.
  const auto caps = V4l2Capabilities({
      {V4L2_PIX_FMT_YUYV, 640, 480, 1, 15},
      {V4L2_PIX_FMT_YUYV, 640, 480, 1, 30},
      {V4L2_PIX_FMT_H264, 640, 480, 1, 30},  // no such type here
      {V4L2_PIX_FMT_YUYV, 0, 480, 1, 30},    // no size
      {V4L2_PIX_FMT_YUYV, 320, 240, 1, 0},   // no rate
      {V4L2_PIX_FMT_MJPEG, 640, 480, 1, 30},
  });
  ASSERT_EQ(2u, caps.size());
  EXPECT_EQ(MEDIASUBTYPE_YUY2, caps[0].mt.subtype);
  // The fastest rate is the type's; the caps span both.
  EXPECT_EQ(333333, Vih(caps[0]).AvgTimePerFrame);
  // The shortest interval is the fastest rate: 333333 stands for 30 frames a second and 666666 for
  // 15.
  EXPECT_EQ(333333, caps[0].caps.MinFrameInterval);
  EXPECT_EQ(666666, caps[0].caps.MaxFrameInterval);
  EXPECT_EQ(640, caps[0].caps.MaxOutputSize.cx);
  EXPECT_EQ(MEDIASUBTYPE_MJPG, caps[1].mt.subtype);
  // GUID_NULL is how the lookup says that a pixel format has no subtype, which is why the H.264
  // entry above yields no capability.
  EXPECT_EQ(GUID_NULL, V4l2Subtype(V4L2_PIX_FMT_H264));
}

class RealDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // CoInitializeEx answers S_FALSE when the thread is already initialised. That is a success
    // too, and it needs its CoUninitialize just the same.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    EnsureCaptureFilters();
  }
  // The tests keep their interface pointers in locals, which are released when the test body ends
  // and so before COM is shut down here.
  void TearDown() override { CoUninitialize(); }

  // The filter of the category's device whose bag holds `path`.
  static CComPtr<IBaseFilter> DeviceFilter(REFCLSID category, const std::wstring& path) {
    CComPtr<ICreateDevEnum> devices;
    CComPtr<IEnumMoniker> monikers;
    // An empty category answers S_FALSE and gives no enumerator, so the test is for S_OK rather
    // than for success.
    if (FAILED(devices.CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER)) ||
        devices->CreateClassEnumerator(category, &monikers, 0) != S_OK)
      return nullptr;
    // Releasing in the loop's step, which a continue also runs, hands Next an empty pointer each
    // time and loses no reference.
    for (CComPtr<IMoniker> moniker; monikers->Next(1, &moniker, nullptr) == S_OK; moniker.Release()) {
      CComPtr<IPropertyBag> bag;
      if (FAILED(moniker->BindToStorage(nullptr, nullptr, __uuidof(IPropertyBag), reinterpret_cast<void**>(&bag))))
        continue;
      VARIANT value;
      VariantInit(&value);
      // The comparison must be finished before VariantClear frees the string. The vt check comes
      // first so that bstrVal is read only when the value really is a string.
      const bool match =
          SUCCEEDED(bag->Read(kDevicePathValue, &value, nullptr)) && value.vt == VT_BSTR && path == value.bstrVal;
      VariantClear(&value);
      CComPtr<IBaseFilter> filter;
      // A matching device whose filter cannot be bound does not end the search; the loop goes on
      // to the next moniker.
      if (match &&
          SUCCEEDED(moniker->BindToObject(nullptr, nullptr, __uuidof(IBaseFilter), reinterpret_cast<void**>(&filter))))
        return filter;
    }
    return nullptr;
  }

  // Runs the device into a null sink through the capture graph builder until
  // it has delivered a few samples (a real device keeps its own time).
  static void ExpectDelivers(IBaseFilter* device, REFGUID major) {
    CComPtr<IGraphBuilder> graph;
    CComPtr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(S_OK, graph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER));
    ASSERT_EQ(S_OK, builder.CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER));
    ASSERT_EQ(S_OK, builder->SetFiltergraph(graph));
    ASSERT_EQ(S_OK, graph->AddFilter(device, L"Device"));
    CComPtr<IBaseFilter> sink;
    ASSERT_EQ(S_OK, sink.CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER));
    ASSERT_EQ(S_OK, graph->AddFilter(sink, L"Sink"));
    // Any success code will do here. The major type picks the stream, so the same helper serves
    // cameras and microphones.
    ASSERT_TRUE(SUCCEEDED(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &major, device, nullptr, sink)));
    // Both conversions query for the interface and leave a null pointer when it is not there,
    // which the assertion below catches.
    CComQIPtr<IMediaControl> control = graph.p;
    CComQIPtr<IAMDroppedFrames> counts = device;
    ASSERT_TRUE(control && counts);
    // Run may answer S_FALSE while the graph is still changing state, so only a failure code stops
    // the test.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    long delivered = 0;
    // Polls every 10 ms for at most 500 rounds, about five seconds, and leaves early once three
    // samples are counted.
    for (int i = 0; i < 500 && delivered < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      counts->GetNumNotDropped(&delivered);
    }
    // Stopped before the count is judged, so the device is not left running when the expectation
    // fails.
    control->Stop();
    EXPECT_GE(delivered, 3);
  }
};

TEST_F(RealDevicesTest, ACameraOnThisMachineIsListedAndDelivers) {
  const auto cameras = ListV4l2Cameras();
  if (cameras.empty()) GTEST_SKIP() << "no V4L2 camera on this machine (/dev/video*)";
  // Only the first listed camera is tried, and its path is the key that finds it in the category.
  // A listed camera missing there is a failure, not a reason to skip.
  CComPtr<IBaseFilter> camera = DeviceFilter(CLSID_VideoInputDeviceCategory, cameras.front().path);
  ASSERT_TRUE(camera) << "not in the video input category";
  ExpectDelivers(camera, MEDIATYPE_Video);
}

TEST_F(RealDevicesTest, AMicrophoneOnThisMachineIsListedAndDelivers) {
  const auto microphones = ListAlsaCaptureDevices();
  if (microphones.empty()) GTEST_SKIP() << "no ALSA capture device on this machine";
  // The ALSA name takes the place of a path here: DeviceFilter compares it with the same property
  // that holds a camera's path.
  CComPtr<IBaseFilter> microphone = DeviceFilter(CLSID_AudioInputDeviceCategory, microphones.front().name);
  ASSERT_TRUE(microphone) << "not in the audio input category";
  ExpectDelivers(microphone, MEDIATYPE_Audio);
}

}  // namespace
