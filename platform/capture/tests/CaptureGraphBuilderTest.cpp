// The capture graph builder over a graph with the test-pattern camera: a
// preview through a Smart Tee beside the capture stream, the interfaces and
// pins found along them, and an output file's multiplexer and writer.
#include <gtest/gtest.h>

#include "platform/capture/CaptureDevices.h"
#include "platform/capture/TestPattern.h"
#include "platform/capture/VirtualCapture.h"
#include "platform/capture/tests/CaptureTestSupport.h"
#include "platform/com/objbase.h"
#include "platform/dshow/captureif.h"
#include "platform/dshow/control.h"
#include "platform/testing/FilterPins.h"
#include "platform/testing/TestEnvironment.h"

namespace qmv::platform::capture {
namespace {

using ATL::CComPtr;
using test::CRecorder;
using test::ManualClock;

class CaptureGraphBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    EnsureCaptureFilters();
    ASSERT_EQ(S_OK, m_graph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER));
    ASSERT_EQ(S_OK, m_builder.CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER));
    ASSERT_EQ(S_OK, m_builder->SetFiltergraph(m_graph));
  }
  void TearDown() override {
    m_builder.Release();
    m_graph.Release();
    CoUninitialize();
  }

  CComPtr<IGraphBuilder> m_graph;
  CComPtr<ICaptureGraphBuilder2> m_builder;
};

TEST_F(CaptureGraphBuilderTest, APreviewBesideTheCaptureGoesThroughASmartTeeAndCarriesNoTimes) {
  CameraDescription description;
  ASSERT_TRUE(ParseCameraDescription(L"sizes=320x240;rates=30;formats=YUY2", description));
  CComPtr<IBaseFilter> camera;
  ASSERT_EQ(S_OK, CreateTestPatternCamera(description, &camera));
  ASSERT_EQ(S_OK, m_graph->AddFilter(camera, L"Camera"));
  auto* previewSink = new CRecorder();
  auto* captureSink = new CRecorder();
  CComPtr<IBaseFilter> preview(previewSink), capture(captureSink);

  // The camera has no preview pin: a Smart Tee stands in for one.
  EXPECT_EQ(VFW_S_NOPREVIEWPIN,
            m_builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, camera, nullptr, preview));
  EXPECT_EQ(S_OK, m_builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, nullptr, capture));
  CComPtr<IBaseFilter> tee;
  ASSERT_EQ(S_OK, m_graph->FindFilterByName(L"Smart Tee", &tee));
  // A second capture stream has no pin left.
  auto* thirdSink = new CRecorder();
  CComPtr<IBaseFilter> third(thirdSink);
  EXPECT_TRUE(FAILED(m_builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, nullptr, third)));

  // Pins by category, type and connection.
  CComPtr<IPin> pin;
  EXPECT_EQ(S_OK, m_builder->FindPin(camera, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, FALSE, 0, &pin));
  pin.Release();
  EXPECT_EQ(E_FAIL, m_builder->FindPin(camera, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, TRUE, 0, &pin));
  EXPECT_EQ(E_FAIL, m_builder->FindPin(camera, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, FALSE, 0, &pin));
  EXPECT_EQ(S_OK, m_builder->FindPin(tee, PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW, nullptr, FALSE, 0, &pin));

  // Interfaces on the filter, its capture pin, and up the stream.
  CComPtr<IAMStreamConfig> config;
  EXPECT_EQ(S_OK, m_builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, __uuidof(IAMStreamConfig),
                                           reinterpret_cast<void**>(&config)));
  CComPtr<IAMDroppedFrames> dropped;
  EXPECT_EQ(S_OK, m_builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, capture, __uuidof(IAMDroppedFrames),
                                           reinterpret_cast<void**>(&dropped)));
  CComPtr<IAMDroppedFrames> notDownstream;
  EXPECT_EQ(E_NOINTERFACE, m_builder->FindInterface(&LOOK_DOWNSTREAM_ONLY, nullptr, capture, __uuidof(IAMDroppedFrames),
                                                    reinterpret_cast<void**>(&notDownstream)));
  CComPtr<IAMCrossbar> crossbar;
  EXPECT_EQ(E_NOINTERFACE, m_builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera,
                                                    __uuidof(IAMCrossbar), reinterpret_cast<void**>(&crossbar)));

  ManualClock clock;
  CComPtr<IMediaFilter> mediaFilter;
  ASSERT_EQ(S_OK, m_graph->QueryInterface(&mediaFilter));
  ASSERT_EQ(S_OK, mediaFilter->SetSyncSource(&clock));
  CComPtr<IMediaControl> control;
  ASSERT_EQ(S_OK, m_graph->QueryInterface(&control));
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  // Stream time 0 is the clock's time at Run: the clock moves frame by frame from there.
  for (int n = 0; n < 4; ++n) {
    clock.Set(333333LL * n);
    ASSERT_TRUE(captureSink->WaitFor(static_cast<std::size_t>(n) + 1));
  }
  ASSERT_TRUE(previewSink->WaitFor(4));
  control->Stop();
  const auto captured = captureSink->Samples();
  const auto previewed = previewSink->Samples();
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(captured[i].timed);
    EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * 333333, captured[i].start);
    EXPECT_EQ(i, ReadTestPatternNumber(captured[i].bytes.data(), 320, 240, 640, 2));
    EXPECT_FALSE(previewed[i].timed);
    EXPECT_EQ(captured[i].bytes, previewed[i].bytes);
  }
  mediaFilter->SetSyncSource(nullptr);
}

TEST_F(CaptureGraphBuilderTest, AnOutputFileGetsItsMultiplexerAndWriterOrTheClassesFailure) {
  const auto dir = qmv::testing::MakeTestDir("capture_output");
  const std::wstring file = (dir / "out.avi").wstring();
  CComPtr<IBaseFilter> mux;
  CComPtr<IFileSinkFilter> sink;
  // A class that is no multiplexer here fails as its creation does.
  const GUID unknown = {0x6C1B9A52, 0x4E7D, 0x4F0B, {0x9A, 0x63, 0x2E, 0x8D, 0x51, 0xC0, 0xA7, 0xEE}};
  EXPECT_EQ(REGDB_E_CLASSNOTREG, m_builder->SetOutputFileName(&unknown, file.c_str(), &mux, &sink));
  EXPECT_EQ(nullptr, mux.p);
  EXPECT_EQ(E_POINTER, m_builder->SetOutputFileName(&MEDIASUBTYPE_Avi, file.c_str(), nullptr, &sink));
  EXPECT_EQ(E_NOTIMPL, m_builder->AllocCapFile(file.c_str(), 1 << 20));
}

}  // namespace
}  // namespace qmv::platform::capture
