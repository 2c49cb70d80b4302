// The capture graph builder over a graph with the test-pattern camera: a
// preview through a Smart Tee beside the capture stream, the interfaces and
// pins found along them, and an output file's multiplexer and writer; a
// capture card's crossbar and tuner, and what the tuner tells its listeners;
// the DV Video Decoder's pictures of a DV file ffmpeg made.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/capture/CaptureDevices.h"
#include "platform/capture/DvVideoDecoder.h"
#include "platform/capture/MjpegCompressor.h"
#include "platform/capture/TestPattern.h"
#include "platform/capture/VirtualCapture.h"
#include "platform/capture/VirtualInputs.h"
#include "platform/capture/tests/CaptureTestSupport.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/baseclasses/source.h"
#include "platform/dshow/captureif.h"
#include "platform/dshow/control.h"
#include "platform/dshow/mapper/monikers.h"
#include "platform/testing/FilterPins.h"
#include "platform/testing/TestEnvironment.h"

namespace qmv::platform::capture {
namespace {

using ATL::CComPtr;
using test::CRecorder;
using test::ManualClock;

// Builds capture graphs around virtual devices and ffmpeg-made video, then checks the results the
// interfaces return and the samples that come out. The fixture gives each test initialized COM, an
// empty graph and the capture graph builder bound to it. The streaming tests share one path: a
// camera or frame source is connected to a CRecorder, the graph is started, and WaitFor blocks
// until enough samples have come. The graph is then stopped and the samples are compared with
// known frame numbers, start times or ffmpeg's own output. Where a ManualClock drives the graph,
// the test must move it forward or later frames do not fall due.
class CaptureGraphBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // COM has to be up before any filter or graph is created. SUCCEEDED is used because S_FALSE,
    // for a thread that is already initialized, is also fine and is balanced by the same
    // CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    EnsureCaptureFilters();
    test::CaptureGraph capture;
    ASSERT_EQ(S_OK, capture.Make());
    // The helper is a local, so the fixture takes its own references here to keep the graph and
    // builder alive after SetUp returns.
    m_graph = capture.graph;
    m_builder = capture.builder;
  }
  void TearDown() override {
    // Both pointers are dropped by hand because the members' destructors run only after TearDown,
    // when COM would already be closed for this thread.
    m_builder.Release();
    m_graph.Release();
    CoUninitialize();
  }

  CComPtr<IGraphBuilder> m_graph;
  CComPtr<ICaptureGraphBuilder2> m_builder;
};

TEST_F(CaptureGraphBuilderTest, APreviewBesideTheCaptureGoesThroughASmartTeeAndCarriesNoTimes) {
  CameraDescription description;
  // YUY2 takes two bytes a pixel, so a row of this camera's pictures is 320 * 2 = 640 bytes. The
  // read of the pattern below depends on that stride.
  ASSERT_TRUE(ParseCameraDescription(L"sizes=320x240;rates=30;formats=YUY2", description));
  CComPtr<IBaseFilter> camera;
  ASSERT_EQ(S_OK, CreateTestPatternCamera(description, &camera));
  ASSERT_EQ(S_OK, m_graph->AddFilter(camera, L"Camera"));
  // The raw pointers are kept to reach WaitFor and Samples, which IBaseFilter does not have. The
  // CComPtrs below own the recorders, so the raw pointers are good only as long as those are in
  // scope.
  auto* previewSink = new CRecorder();
  auto* captureSink = new CRecorder();
  CComPtr<IBaseFilter> preview(previewSink), capture(captureSink);

  // The camera has no preview pin: a Smart Tee stands in for one.
  EXPECT_EQ(VFW_S_NOPREVIEWPIN,
            m_builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, camera, nullptr, preview));
  // The plain S_OK here, against VFW_S_NOPREVIEWPIN above, shows that the capture request is met
  // as asked even though the tee already sits on the camera's output.
  EXPECT_EQ(S_OK, m_builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, nullptr, capture));
  CComPtr<IBaseFilter> tee;
  ASSERT_EQ(S_OK, m_graph->FindFilterByName(L"Smart Tee", &tee));
  // A second capture stream has no pin left.
  auto* thirdSink = new CRecorder();
  CComPtr<IBaseFilter> third(thirdSink);
  EXPECT_TRUE(FAILED(m_builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, nullptr, third)));

  // Pins by category, type and connection.
  CComPtr<IPin> pin;
  // FALSE accepts a pin whether connected or not, and 0 asks for the first match. The same search
  // with TRUE wants an unconnected pin and fails, because the camera's capture pin is already
  // joined to the tee.
  EXPECT_EQ(S_OK, m_builder->FindPin(camera, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, FALSE, 0, &pin));
  // The pointer is emptied before its address is passed again, otherwise the reference it holds
  // would be overwritten and leaked. The two failing searches that follow need no release.
  pin.Release();
  EXPECT_EQ(E_FAIL, m_builder->FindPin(camera, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, TRUE, 0, &pin));
  EXPECT_EQ(E_FAIL, m_builder->FindPin(camera, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, FALSE, 0, &pin));
  // A null media type matches any, so the tee's preview pin is found by its category alone.
  EXPECT_EQ(S_OK, m_builder->FindPin(tee, PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW, nullptr, FALSE, 0, &pin));

  // Interfaces on the filter, its capture pin, and up the stream.
  CComPtr<IAMStreamConfig> config;
  // The interface may sit on the filter or on the matching pin. The caller only names the category
  // and gets whichever object answers.
  EXPECT_EQ(S_OK, m_builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, __uuidof(IAMStreamConfig),
                                           reinterpret_cast<void**>(&config)));
  CComPtr<IAMDroppedFrames> dropped;
  // The search starts at the recorder and climbs through the tee to the camera. The downstream
  // search from the same recorder finds nothing, which shows that the first hit came from the
  // direction asked for.
  EXPECT_EQ(S_OK, m_builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, capture, __uuidof(IAMDroppedFrames),
                                           reinterpret_cast<void**>(&dropped)));
  CComPtr<IAMDroppedFrames> notDownstream;
  EXPECT_EQ(E_NOINTERFACE, m_builder->FindInterface(&LOOK_DOWNSTREAM_ONLY, nullptr, capture, __uuidof(IAMDroppedFrames),
                                                    reinterpret_cast<void**>(&notDownstream)));
  CComPtr<IAMCrossbar> crossbar;
  EXPECT_EQ(E_NOINTERFACE, m_builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera,
                                                    __uuidof(IAMCrossbar), reinterpret_cast<void**>(&crossbar)));

  // The references below are aliases into run, so run has to stay in scope while they are used.
  test::ClockedRun run;
  ASSERT_TRUE(SUCCEEDED(run.Start(m_graph)));
  test::ManualClock& clock = run.clock;
  CComPtr<IMediaFilter>& mediaFilter = run.media;
  CComPtr<IMediaControl>& control = run.control;
  // Stream time 0 is the clock's time at Run: the clock moves frame by frame from there.
  for (int n = 0; n < 4; ++n) {
    // Frame n starts at n * 333333 units of 100 ns, so n = 2 sets the clock to 666666 and waits
    // for three samples. Waiting before the next step keeps the clock from running ahead of
    // delivery.
    clock.Set(333333LL * n);
    ASSERT_TRUE(captureSink->WaitFor(static_cast<std::size_t>(n) + 1));
  }
  // The loop waited only on the capture branch. The preview branch has to be waited for separately
  // before its four samples are indexed.
  ASSERT_TRUE(previewSink->WaitFor(4));
  control->Stop();
  // The samples are copied after Stop, so the lists no longer grow while they are compared.
  const auto captured = captureSink->Samples();
  const auto previewed = previewSink->Samples();
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(captured[i].timed);
    // The fourth frame, i = 3, must start at exactly 999999. The times come from the frame's
    // number, not from when it happened to arrive.
    EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * 333333, captured[i].start);
    // The last two arguments are the bytes in a row and the step from one luma byte to the next.
    // YUY2 keeps luma in every second byte, hence 640 and 2.
    EXPECT_EQ(i, ReadTestPatternNumber(captured[i].bytes.data(), 320, 240, 640, 2));
    EXPECT_FALSE(previewed[i].timed);
    // Equal bytes show that both branches carry the same picture and that only the time stamps
    // were taken off the preview.
    EXPECT_EQ(captured[i].bytes, previewed[i].bytes);
  }
  // The fixture's graph outlives run, so it is taken off run's clock before this scope ends.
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
  // After a failure the output pointer must still be null, so the caller has nothing to release.
  EXPECT_EQ(nullptr, mux.p);
  // A known type does not excuse a missing place for the multiplexer: the null pointer is refused
  // with E_POINTER.
  EXPECT_EQ(E_POINTER, m_builder->SetOutputFileName(&MEDIASUBTYPE_Avi, file.c_str(), nullptr, &sink));
  EXPECT_EQ(E_NOTIMPL, m_builder->AllocCapFile(file.c_str(), 1 << 20));
}

// Decodes a JPEG frame and reads the test pattern's number from its luma.
long DecodedNumber(const std::vector<BYTE>& jpeg, int width, int height) {
  // One packet goes in and one frame comes out, with no draining, because each JPEG stands alone
  // and needs no earlier picture.
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // The answer stays -1 if any step fails. Callers compare it with frame numbers from 0 up, so a
  // failed decode can't pass for a frame.
  long number = -1;
  if (avcodec_open2(context, codec, nullptr) == 0 && av_new_packet(packet, static_cast<int>(jpeg.size())) == 0) {
    std::memcpy(packet->data, jpeg.data(), jpeg.size());
    // The size is checked before the pattern is read, since the reader is given the caller's width
    // and height and could run past a smaller picture. It also gets the frame's linesize, because
    // FFmpeg may pad rows beyond the width.
    if (avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0 &&
        frame->width == width && frame->height == height)
      number = static_cast<long>(ReadTestPatternNumber(frame->data[0], width, height, frame->linesize[0], 1));
  }
  // The frees are reached on success and on failure alike, as the function has no early return.
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return number;
}

TEST_F(CaptureGraphBuilderTest, TheMjpegCompressorOfItsCategoryCompressesTheCaptureStream) {
  // Listed in the video compressor category, and bound from there.
  CComPtr<ICreateDevEnum> devenum;
  ASSERT_EQ(S_OK, devenum.CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER));
  CComPtr<IEnumMoniker> monikers;
  ASSERT_EQ(S_OK, devenum->CreateClassEnumerator(CLSID_VideoCompressorCategory, &monikers, 0));
  CComPtr<IBaseFilter> compressor;
  // The walk ends at the first compressor bound or when the category runs out. The moniker is
  // released after each round because Next writes a new reference into the same pointer.
  for (CComPtr<IMoniker> moniker; !compressor && monikers->Next(1, &moniker, nullptr) == S_OK; moniker.Release()) {
    CComPtr<IPropertyBag> bag;
    // The result isn't tested here. A failed bind leaves bag null, and the condition below then
    // skips the entry.
    moniker->BindToStorage(nullptr, nullptr, __uuidof(IPropertyBag), reinterpret_cast<void**>(&bag));
    VARIANT name;
    VariantInit(&name);
    // The variant's type is checked before bstrVal is read, since that union member means
    // something only for VT_BSTR.
    if (bag && SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR &&
        std::wstring(name.bstrVal) == L"MJPEG Compressor")
      moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&compressor));
    // Read hands over a string the caller owns, so the variant is cleared for entries that don't
    // match as well.
    VariantClear(&name);
  }
  ASSERT_NE(nullptr, compressor.p);

  // Each input format gets its own graph, camera and encoder, so one format's connections and
  // clock can't affect the next.
  for (const wchar_t* format : {L"YUY2", L"RGB24", L"I420"}) {
    SCOPED_TRACE(std::string(format, format + wcslen(format)));
    test::CaptureGraph capture;
    ASSERT_EQ(S_OK, capture.Make());
    CComPtr<IGraphBuilder> graph = capture.graph;
    CComPtr<ICaptureGraphBuilder2> builder = capture.builder;
    CameraDescription description;
    ASSERT_TRUE(ParseCameraDescription(std::wstring(L"sizes=320x240;rates=30;formats=") + format, description));
    CComPtr<IBaseFilter> camera, encoder;
    ASSERT_EQ(S_OK, CreateTestPatternCamera(description, &camera));
    // This encoder is made directly by its creation function. The one bound from the category
    // above only proves that it is listed and can be bound.
    ASSERT_EQ(S_OK, CreateMjpegCompressor(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&encoder)));
    ASSERT_EQ(S_OK, graph->AddFilter(camera, L"Camera"));
    auto* sink = new CRecorder();
    CComPtr<IBaseFilter> sinkFilter(sink);
    // The encoder goes in as the middle filter, so the builder must join camera to encoder and
    // encoder to recorder. Only the camera was added to the graph by hand.
    ASSERT_EQ(S_OK, builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, encoder, sinkFilter));
    // The encoder's output formats, as the capture settings list them.
    CComPtr<IAMStreamConfig> config;
    ASSERT_EQ(S_OK, qmv::testing::FirstPin(encoder, PINDIR_OUTPUT)->QueryInterface(&config));
    int count = 0, size = 0;
    ASSERT_EQ(S_OK, config->GetNumberOfCapabilities(&count, &size));
    ASSERT_EQ(1, count);
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    // GetStreamCaps allocates the media type for the caller, which is why DeleteMediaType follows
    // once it has been read.
    ASSERT_EQ(S_OK, config->GetStreamCaps(0, &mt, reinterpret_cast<BYTE*>(&caps)));
    EXPECT_EQ(MEDIASUBTYPE_MJPG, mt->subtype);
    EXPECT_EQ(320, caps.MaxOutputSize.cx);
    DeleteMediaType(mt);

    test::ClockedRun run;
    ASSERT_TRUE(SUCCEEDED(run.Start(graph)));
    test::ManualClock& clock = run.clock;
    CComPtr<IMediaFilter>& mediaFilter = run.media;
    CComPtr<IMediaControl>& control = run.control;
    for (int n = 0; n < 3; ++n) {
      clock.Set(333333LL * n);
      ASSERT_TRUE(sink->WaitFor(static_cast<std::size_t>(n) + 1));
    }
    control->Stop();
    mediaFilter->SetSyncSource(nullptr);
    const auto frames = sink->Samples();
    for (std::size_t i = 0; i < 3; ++i) {
      // The size is asserted first because the next two checks index the first two bytes.
      ASSERT_GT(frames[i].bytes.size(), 2u);
      EXPECT_EQ(0xFF, frames[i].bytes[0]);
      EXPECT_EQ(0xD8, frames[i].bytes[1]);  // a JPEG's start of image
      // The bound is 320 * 240 * 2 = 153600 bytes, the size of an uncompressed YUY2 picture.
      EXPECT_LT(frames[i].bytes.size(), 320u * 240 * 2);
      EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * 333333, frames[i].start);
      // Decoding the number back shows that each sample holds its own frame in order, which the
      // JPEG marker alone would not.
      EXPECT_EQ(static_cast<long>(i), DecodedNumber(frames[i].bytes, 320, 240));
    }
    graph->RemoveFilter(encoder);
  }
}

}  // namespace
}  // namespace qmv::platform::capture

namespace qmv::platform::capture {
namespace {

// A camera described with a card's inputs: looking up its crossbar puts
// the crossbar and the TV tuner in front of it, connected; the crossbar
// routes the inputs to the camera's decoder with their sound, the tuner
// keeps to its channels; the camera still delivers through the builder.
TEST_F(CaptureGraphBuilderTest, ACardsCrossbarAndTunerComeInFrontOfTheCameraWhenLookedFor) {
  CameraDescription description;
  ASSERT_TRUE(
      ParseCameraDescription(L"name=Card;sizes=320x240;rates=30;formats=YUY2;inputs=tuner,composite;"
                             L"channels=2-13",
                             description));
  CComPtr<IBaseFilter> camera;
  ASSERT_EQ(S_OK, CreateTestPatternCamera(description, &camera));
  ASSERT_EQ(S_OK, m_graph->AddFilter(camera, L"Card"));
  CComPtr<IAMCrossbar> crossbar;
  // This lookup does more than search: it is what brings the crossbar and tuner into the graph, so
  // it must come before the filters are looked up by name.
  ASSERT_EQ(S_OK, m_builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, camera, __uuidof(IAMCrossbar),
                                           reinterpret_cast<void**>(&crossbar)));
  CComPtr<IBaseFilter> crossbarFilter, tunerFilter;
  ASSERT_EQ(S_OK, m_graph->FindFilterByName(L"Card Crossbar", &crossbarFilter));
  ASSERT_EQ(S_OK, m_graph->FindFilterByName(L"Card TV Tuner", &tunerFilter));
  CComPtr<IAMCrossbar> ofFilter;
  ASSERT_EQ(S_OK, crossbarFilter->QueryInterface(&ofFilter));
  EXPECT_EQ(crossbar.p, ofFilter.p);
  // Looked for again, nothing more is added.
  CComPtr<IAMCrossbar> again;
  ASSERT_EQ(S_OK, m_builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, camera, __uuidof(IAMCrossbar),
                                           reinterpret_cast<void**>(&again)));
  CComPtr<IEnumFilters> filters;
  ASSERT_EQ(S_OK, m_graph->EnumFilters(&filters));
  int count = 0;
  for (CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) ++count;
  // The three are the camera, its crossbar and its tuner. A second crossbar or tuner from the
  // repeated lookup would raise the count.
  EXPECT_EQ(3, count);

  long outputs = 0, inputs = 0;
  ASSERT_EQ(S_OK, crossbar->get_PinCounts(&outputs, &inputs));
  EXPECT_EQ(2, outputs);
  // This one is an assert because the loop below indexes a table of four entries by the count the
  // crossbar gives.
  ASSERT_EQ(4, inputs);
  struct Pin {
    long type, related;
  };
  // Each entry's second number is the index of the pin that belongs with it, and the pairs point
  // both ways: tuner video 0 with tuner sound 2, composite video 1 with line sound 3.
  const Pin expected[] = {
      {PhysConn_Video_Tuner, 2}, {PhysConn_Video_Composite, 3}, {PhysConn_Audio_Tuner, 0}, {PhysConn_Audio_Line, 1}};
  for (long i = 0; i < inputs; ++i) {
    long related = -2, type = 0;
    ASSERT_EQ(S_OK, crossbar->get_CrossbarPinInfo(TRUE, i, &related, &type));
    EXPECT_EQ(expected[i].type, type) << i;
    EXPECT_EQ(expected[i].related, related) << i;
  }
  long related = 0, type = 0;
  EXPECT_EQ(E_INVALIDARG, crossbar->get_CrossbarPinInfo(TRUE, 4, &related, &type));
  // The start value -2 is no pin index, so a call that left the variable alone would show up.
  long routed = -2;
  ASSERT_EQ(S_OK, crossbar->get_IsRoutedTo(0, &routed));
  // Output 0 is video and output 1 is sound. The crossbar starts on the tuner for both, inputs 0
  // and 2.
  EXPECT_EQ(0, routed);
  ASSERT_EQ(S_OK, crossbar->get_IsRoutedTo(1, &routed));
  EXPECT_EQ(2, routed);
  // Video goes only to the video output, sound only to the audio output.
  EXPECT_EQ(S_FALSE, crossbar->CanRoute(0, 2));
  // S_FALSE counts as success to SUCCEEDED, so the answer has to be compared exactly. Route, in
  // contrast, refuses the same pair with a real failure.
  EXPECT_EQ(S_FALSE, crossbar->CanRoute(1, 1));
  EXPECT_TRUE(FAILED(crossbar->Route(1, 1)));
  ASSERT_EQ(S_OK, crossbar->Route(0, 1));
  // Sound is moved with a call of its own: composite is input 1 for the picture and input 3 for
  // its line sound.
  ASSERT_EQ(S_OK, crossbar->Route(1, 3));
  ASSERT_EQ(S_OK, crossbar->get_IsRoutedTo(0, &routed));
  EXPECT_EQ(1, routed);
  ASSERT_EQ(S_OK, crossbar->get_IsRoutedTo(1, &routed));
  EXPECT_EQ(3, routed);

  CComPtr<IAMTVTuner> tuner;
  ASSERT_EQ(S_OK, m_builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, camera, __uuidof(IAMTVTuner),
                                           reinterpret_cast<void**>(&tuner)));
  long low = 0, high = 0, channel = 0;
  ASSERT_EQ(S_OK, tuner->ChannelMinMax(&low, &high));
  EXPECT_EQ(2, low);
  EXPECT_EQ(13, high);
  // The card was described with channels 2-13, so 14 is the first value above the range and is
  // refused.
  EXPECT_EQ(E_INVALIDARG, tuner->put_Channel(14, -1, -1));
  ASSERT_EQ(S_OK, tuner->put_Channel(7, -1, -1));
  ASSERT_EQ(S_OK, tuner->get_Channel(&channel, nullptr, nullptr));
  EXPECT_EQ(7, channel);
  long frequency = 0, found = 0;
  ASSERT_EQ(S_OK, tuner->get_VideoFrequency(&frequency));
  // The frequency is in hertz: channel 7's picture carrier is at 175.25 MHz.
  EXPECT_EQ(175250000, frequency);
  ASSERT_EQ(S_OK, tuner->AutoTune(13, &found));
  EXPECT_EQ(1, found);
  ASSERT_EQ(S_OK, tuner->get_Channel(&channel, nullptr, nullptr));
  // AutoTune reports whether it found a signal and also leaves the tuner on the channel it tried.
  EXPECT_EQ(13, channel);

  // The card's camera delivers as any camera does.
  auto* sink = new CRecorder();
  CComPtr<IBaseFilter> capture(sink);
  ASSERT_EQ(S_OK, m_builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, nullptr, capture));
  test::ClockedRun run;
  ASSERT_TRUE(SUCCEEDED(run.Start(m_graph)));
  // The clock is not moved here: the first frame is due at stream time 0, so starting the graph is
  // enough to get it.
  ASSERT_TRUE(sink->WaitFor(1));
  run.control->Stop();
  EXPECT_EQ(0u, ReadTestPatternNumber(sink->Samples()[0].bytes.data(), 320, 240, 640, 2));
  run.media->SetSyncSource(nullptr);
}

// Records what the tuner told it and the channel the tuner reported back
// at that moment: the change is made before the listener hears of it.
class CTunerListener final : public IAMTunerNotification {
 public:
  // The tuner is borrowed without a reference. It holds its listeners, so a counted pointer back
  // would keep both alive for ever.
  explicit CTunerListener(IAMTVTuner* tuner) : m_tuner(tuner) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != __uuidof(IAMTunerNotification)) return E_NOINTERFACE;
    *ppv = static_cast<IAMTunerNotification*>(this);
    AddRef();
    return S_OK;
  }
  // The count is only a record: reaching zero deletes nothing, because the listeners live on the
  // test's stack. It starts at 1 for the test itself, so 2 means the tuner holds one reference.
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP OnEvent(AMTunerEventType event) override {
    long channel = -1;
    // The tuner is asked from inside its own notification, so it must be able to answer while it
    // is telling listeners. If the call failed, the recorded channel would stay -1.
    m_tuner->get_Channel(&channel, nullptr, nullptr);
    heard.emplace_back(event, channel);
    return S_OK;
  }
  std::vector<std::pair<AMTunerEventType, long>> heard;
  ULONG refs = 1;

 private:
  IAMTVTuner* m_tuner;
};

TEST_F(CaptureGraphBuilderTest, TheTunerTellsItsListenersOfEachChangeUntilTheyLeave) {
  CameraDescription card;
  card.channelMin = 2;
  card.channelMax = 13;
  CComPtr<IBaseFilter> filter;
  ASSERT_EQ(S_OK, CreateVirtualTvTuner(card, &filter));
  CComPtr<IAMTVTuner> tuner;
  ASSERT_EQ(S_OK, filter->QueryInterface(&tuner));
  CTunerListener first(tuner), second(tuner);

  EXPECT_EQ(E_POINTER, tuner->RegisterNotificationCallBack(nullptr, AMTUNER_EVENT_CHANGED));
  EXPECT_EQ(E_INVALIDARG, tuner->RegisterNotificationCallBack(&first, 0));
  // AMTUNER_EVENT_CHANGED is the one event accepted here; both an empty mask and another bit are
  // refused.
  EXPECT_EQ(E_INVALIDARG, tuner->RegisterNotificationCallBack(&first, 2));
  EXPECT_EQ(E_INVALIDARG, tuner->UnRegisterNotificationCallBack(&first));
  ASSERT_EQ(S_OK, tuner->RegisterNotificationCallBack(&first, AMTUNER_EVENT_CHANGED));
  ASSERT_EQ(S_OK, tuner->RegisterNotificationCallBack(&first, AMTUNER_EVENT_CHANGED));  // once, still
  ASSERT_EQ(S_OK, tuner->RegisterNotificationCallBack(&second, AMTUNER_EVENT_CHANGED));
  // Two registrations of the same listener leave its count at 1 + 1 = 2, so the repeat took no
  // second reference.
  EXPECT_EQ(2u, first.refs) << "the tuner holds its listener";

  // Each change is told once, after it is made; a refused or repeated
  // value changes nothing and tells nothing.
  long found = 0;
  // The changes are stored as functions so that each runs in its turn in the loop, not while the
  // table is being built.
  struct Step {
    const char* what;
    std::function<HRESULT()> change;
    HRESULT result;
    bool told;
  } steps[] = {
      {"channel 5", [&] { return tuner->put_Channel(5, -1, -1); }, S_OK, true},
      {"channel 5 again", [&] { return tuner->put_Channel(5, -1, -1); }, S_OK, false},
      {"channel 14, outside", [&] { return tuner->put_Channel(14, -1, -1); }, E_INVALIDARG, false},
      {"auto-tuned to 9", [&] { return tuner->AutoTune(9, &found); }, S_OK, true},
      {"country 44", [&] { return tuner->put_CountryCode(44); }, S_OK, true},
      {"tuning space 3", [&] { return tuner->put_TuningSpace(3); }, S_OK, true},
      {"antenna input", [&] { return tuner->put_InputType(0, TunerInputAntenna); }, S_OK, true},
      {"second input", [&] { return tuner->put_InputType(1, TunerInputCable); }, E_INVALIDARG, false},
  };
  std::vector<std::pair<AMTunerEventType, long>> expected;
  long channel = 2;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(step.result, step.change());
    // The channel is read again after every step, since changes such as the country also raise the
    // event and the listener records the channel each time.
    tuner->get_Channel(&channel, nullptr, nullptr);
    if (step.told) expected.emplace_back(AMTUNER_EVENT_CHANGED, channel);
    // The whole history is compared after each step, so a missing, extra or doubled event is
    // caught at the step that caused it.
    EXPECT_EQ(expected, first.heard);
    EXPECT_EQ(expected, second.heard);
  }
  // The expected channels came from the tuner itself, so this ties one of them to a fixed value:
  // the second event told is the auto-tune to 9.
  EXPECT_EQ(9, expected[1].second);

  // A listener that left hears nothing more and is let go.
  ASSERT_EQ(S_OK, tuner->UnRegisterNotificationCallBack(&first));
  EXPECT_EQ(1u, first.refs);
  ASSERT_EQ(S_OK, tuner->put_Channel(3, -1, -1));
  EXPECT_EQ(expected, first.heard);
  // The steps raised five events, so the remaining listener now has six while the first still has
  // five.
  EXPECT_EQ(expected.size() + 1, second.heard.size());
  EXPECT_EQ(3, second.heard.back().second);
  // The tuner lets the others go when it goes.
  tuner.Release();
  // The test holds the tuner through two pointers and both must go before it can be destroyed.
  // This is done by hand because second, declared later, would otherwise leave the stack first.
  filter.Release();
  EXPECT_EQ(1u, second.refs);
}

// A camcorder's video for the decoder: the frames of a DV file as dvsd
// video, one a sample, 30000/1001 a second from time 0.
constexpr long kNtscDvFrameBytes = 120000;
// A frame lasts 10,000,000 * 1001 / 30000 = 333666.67 units of 100 ns, rounded up. Frame 2
// therefore starts at 667334.
constexpr REFERENCE_TIME kNtscFrameTime = 333667;

CMediaType NtscDvVideoType() {
  CMediaType mt;
  mt.InitMediaType();
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_dvsd);
  mt.SetFormatType(&FORMAT_VideoInfo);
  mt.SetSampleSize(kNtscDvFrameBytes);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  // The format block is cleared first, so that the header fields not set below are zero.
  std::memset(vih, 0, sizeof(VIDEOINFOHEADER));
  vih->AvgTimePerFrame = kNtscFrameTime;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = 720;
  vih->bmiHeader.biHeight = 480;
  // A FOURCC subtype keeps its four characters in the GUID's first 32 bits, which is the value
  // biCompression takes.
  vih->bmiHeader.biCompression = MEDIASUBTYPE_dvsd.Data1;
  vih->bmiHeader.biSizeImage = kNtscDvFrameBytes;
  return mt;
}

TEST_F(CaptureGraphBuilderTest, TheDvVideoDecoderShowsTheFramesOfADvFileAsFfmpegDecodesThem) {
  const auto dir = qmv::testing::MakeTestDir("dv-decoder");
  const std::string clip = (dir / "clip.dv").string();
  int status = 0;
  qmv::testing::RunAndCapture(
      "ffmpeg -v error -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 3 "
      "-pix_fmt yuv411p -c:v dvvideo -f dv -y '" +
          clip + "' 2>&1",
      &status);
  ASSERT_EQ(0, status);
  std::ifstream in(clip, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<BYTE> frames((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The DV stream has no header of its own, so three frames are exactly 360000 bytes and can be
  // cut apart by size alone.
  ASSERT_EQ(3u * kNtscDvFrameBytes, frames.size());

  // What a dvsd pin may bring: standard-definition DV at its two heights.
  CComPtr<IBaseFilter> probe;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DVVideoCodec, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IBaseFilter),
                                   reinterpret_cast<void**>(&probe)));
  CComPtr<IPin> probeInput = qmv::testing::FirstPin(probe, PINDIR_INPUT);
  ASSERT_TRUE(probeInput);
  struct Offer {
    const GUID* subtype;
    LONG width, height;
    HRESULT accepted;
  } offers[] = {{&MEDIASUBTYPE_dvsd, 720, 480, S_OK},
                {&MEDIASUBTYPE_dvsd, 720, 576, S_OK},
                {&MEDIASUBTYPE_dvsd, 640, 480, S_FALSE},
                {&MEDIASUBTYPE_YUY2, 720, 480, S_FALSE}};
  for (const Offer& offer : offers) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(offer.subtype);
    mt.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    std::memset(vih, 0, sizeof(VIDEOINFOHEADER));
    vih->bmiHeader.biWidth = offer.width;
    vih->bmiHeader.biHeight = offer.height;
    // QueryAccept says no with S_FALSE, which is a success code, so the exact result is compared.
    EXPECT_EQ(offer.accepted, probeInput->QueryAccept(&mt)) << offer.width << "x" << offer.height;
  }

  struct Case {
    const char* what;
    const GUID* subtype;
    const char* ffmpegFormat;
    int bytesPerPixel;
    bool bottomUp;
  } cases[] = {{"YUY2", &MEDIASUBTYPE_YUY2, "yuyv422", 2, false}, {"RGB32", &MEDIASUBTYPE_RGB32, "bgra", 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The raw pictures come back on standard output. Error output isn't merged in here, as it was
    // when the clip was made, because its text would mix with the pixel bytes.
    const std::string reference = qmv::testing::RunAndCapture(
        "ffmpeg -v error -i '" + clip + "' -f rawvideo -pix_fmt " + c.ffmpegFormat + " -", &status);
    ASSERT_EQ(0, status);
    // A picture is 691200 bytes in YUY2 and 1382400 in RGB32.
    const size_t pictureBytes = 720u * 480u * static_cast<size_t>(c.bytesPerPixel);
    ASSERT_EQ(3 * pictureBytes, reference.size());

    test::CaptureGraph made;
    ASSERT_EQ(S_OK, made.Make());
    CComPtr<IBaseFilter> source(
        new test::CFramesSource(NtscDvVideoType(), test::SplitFrames(frames, kNtscDvFrameBytes), kNtscFrameTime));
    CComPtr<IBaseFilter> decoder;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DVVideoCodec, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IBaseFilter),
                                     reinterpret_cast<void**>(&decoder)));
    auto* sink = new CRecorder();
    CComPtr<IBaseFilter> recorder(sink);
    ASSERT_EQ(S_OK, made.graph->AddFilter(source, L"DV frames"));
    ASSERT_EQ(S_OK, made.graph->AddFilter(decoder, L"DV Video Decoder"));
    ASSERT_EQ(S_OK, made.graph->AddFilter(recorder, L"Recorder"));
    // Direct connections keep the graph from slipping a converter in between, so the pixels
    // compared are the decoder's own.
    ASSERT_EQ(S_OK, made.graph->ConnectDirect(qmv::testing::FirstPin(source, PINDIR_OUTPUT),
                                              qmv::testing::FirstPin(decoder, PINDIR_INPUT), nullptr));
    // Only the major type and subtype are filled in. That partial type makes the decoder deliver
    // this case's format and leaves the rest to the two pins.
    CMediaType wanted;
    wanted.SetType(&MEDIATYPE_Video);
    wanted.SetSubtype(c.subtype);
    ASSERT_EQ(S_OK, made.graph->ConnectDirect(qmv::testing::FirstPin(decoder, PINDIR_OUTPUT),
                                              qmv::testing::FirstPin(recorder, PINDIR_INPUT), &wanted));
    CComPtr<IMediaControl> control;
    ASSERT_EQ(S_OK, made.graph->QueryInterface(&control));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(sink->WaitFor(3));
    control->Stop();

    const auto samples = sink->Samples();
    // WaitFor(3) only promises at least three samples; this makes sure the clip gave no more than
    // that.
    ASSERT_EQ(3u, samples.size());
    for (size_t f = 0; f < samples.size(); ++f) {
      SCOPED_TRACE(f);
      // The length is asserted before the rows are compared, since the loops index the whole
      // picture without further checks.
      ASSERT_EQ(pictureBytes, samples[f].bytes.size());
      EXPECT_TRUE(samples[f].timed);
      EXPECT_EQ(static_cast<REFERENCE_TIME>(f) * kNtscFrameTime, samples[f].start);
      // Rows in the order the format stores them; every pixel as ffmpeg's
      // decode has it (the fourth byte of RGB32 is unused).
      const size_t row = 720u * static_cast<size_t>(c.bytesPerPixel);
      size_t differing = 0;
      for (size_t y = 0; y < 480; ++y) {
        // RGB32 is stored bottom row first, so the picture's top row, y = 0, is read at stored row
        // 479, byte 479 * 2880 = 1379520. YUY2 rows are read straight down.
        const BYTE* ours = samples[f].bytes.data() + (c.bottomUp ? 479 - y : y) * row;
        const auto* theirs = reinterpret_cast<const BYTE*>(reference.data()) + f * pictureBytes + y * row;
        for (size_t x = 0; x < row; ++x)
          if ((c.bytesPerPixel != 4 || x % 4 != 3) && ours[x] != theirs[x]) ++differing;
      }
      // Differences are counted and checked once a picture, so a bad decode gives one failure with
      // a total and not one for every byte.
      EXPECT_EQ(0u, differing);
    }
    made.graph->RemoveFilter(recorder);
    made.graph->RemoveFilter(decoder);
    made.graph->RemoveFilter(source);
  }
}

// A microphone described with mixer lines: one input pin per line, each
// with its switch; switching one on switches the others off.
TEST_F(CaptureGraphBuilderTest, AMicrophonesLinesAreInputPinsOfWhichOneIsOn) {
  const auto dir = qmv::testing::MakeTestDir("mixer-lines");
  test::WriteTestWav(dir / "mic.wav", 800, 8000, [](int i, int) { return static_cast<int16_t>(i); });
  MicrophoneDescription description;
  // Semicolons part the settings and commas part the line names, so "Line In" keeps its space.
  ASSERT_TRUE(ParseMicrophoneDescription(L"lines=Microphone,Line In,CD Audio;file=" + (dir / "mic.wav").wstring(),
                                         description));
  CComPtr<IBaseFilter> microphone;
  ASSERT_EQ(S_OK, CreateWavMicrophone(description, &microphone));
  std::vector<std::wstring> names;
  std::vector<CComPtr<IAMAudioInputMixer>> lines;
  CComPtr<IEnumPins> pins;
  ASSERT_EQ(S_OK, microphone->EnumPins(&pins));
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    CComPtr<IAMAudioInputMixer> mixer;
    // Pins without a mixer interface, such as the capture output, are passed over, leaving one
    // entry for each line.
    if (FAILED(pin->QueryInterface(&mixer))) continue;
    PIN_INFO info{};
    ASSERT_EQ(S_OK, pin->QueryPinInfo(&info));
    // QueryPinInfo adds a reference to the filter it reports, and that reference has to be given
    // back for each pin.
    if (info.pFilter) info.pFilter->Release();
    EXPECT_EQ(PINDIR_INPUT, info.dir);
    names.emplace_back(info.achName);
    lines.push_back(mixer);
  }
  ASSERT_EQ((std::vector<std::wstring>{L"Microphone", L"Line In", L"CD Audio"}), names);
  auto on = [&] {
    std::vector<BOOL> states;
    for (auto& line : lines) {
      // The start value 2 is neither TRUE nor FALSE, so a line that did not fill in its state
      // would fail the comparison.
      BOOL enabled = 2;
      EXPECT_EQ(S_OK, line->get_Enable(&enabled));
      states.push_back(enabled);
    }
    return states;
  };
  // The first line described is on from the start. No call has switched it on yet.
  EXPECT_EQ((std::vector<BOOL>{TRUE, FALSE, FALSE}), on());
  ASSERT_EQ(S_OK, lines[2]->put_Enable(TRUE));
  EXPECT_EQ((std::vector<BOOL>{FALSE, FALSE, TRUE}), on());
  ASSERT_EQ(S_OK, lines[0]->put_Enable(FALSE));  // it was off: nothing changes
  EXPECT_EQ((std::vector<BOOL>{FALSE, FALSE, TRUE}), on());
  double level = 0;
  EXPECT_EQ(E_NOTIMPL, lines[1]->get_MixLevel(&level));
  // The capture pin is the microphone's as before.
  CComPtr<IAMStreamConfig> config;
  // The microphone was not added to m_graph. The builder still finds the interface, because the
  // search begins at the filter it is given.
  EXPECT_EQ(S_OK, m_builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, microphone,
                                           __uuidof(IAMStreamConfig), reinterpret_cast<void**>(&config)));
}

}  // namespace
}  // namespace qmv::platform::capture
