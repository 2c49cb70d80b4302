// The EVR custom presenter against a mixer, an event sink and a clock of the
// test's own, as the EVR would hand them over through its service lookup:
// the output type it negotiates, the pool of samples around its surfaces,
// frames pulled on its mixer thread and painted into a headless window by
// its present thread when the clock reaches them, late frames dropped,
// end of stream, stepping, pause with flush, and starvation told once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "app/Edition.h"
#include "platform/base/winbase.h"
#include "platform/com/ComObject.h"
#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/evcode.h"
#include "platform/gdi/wingdi.h"
#include "platform/lav/tests/LavTestMedia.h"
#include "platform/mf/evr.h"
#include "platform/mf/mfapi.h"
#include "platform/mf/mferror.h"
#include "platform/mfc/afxwin.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/winuser.h"
#include "video/d3d9/PresenterFactory.h"
#include "video/evr/EVRAllocatorPresenter.h"
#include "video/tests/EvrTestDoubles.h"
#include "video/tests/VideoTestSupport.h"
#include "video/tests/Vmr9TestSupport.h"

using namespace DSObjects;
using qmv::lav::test::WaitUntil;
using qmv::platform::ComObject;
using namespace evr_test;

namespace {

class EVRPresenterTest : public video_test::PresenterWindowTest {
 protected:
  EVRPresenterTest() : PresenterWindowTest(160, 120) {}
  void SetUp() override {
    PresenterWindowTest::SetUp();
    m_mixer.Attach(new TestMixer);
    m_sink.Attach(new TestSink);
    m_clock.Attach(new TestClock);
  }
  void TearDown() override {
    if (m_presenter) {
      static_cast<CEVRAllocatorPresenter*>(m_presenter.p)->ReleaseServicePointers();
      m_presenter.Release();
    }
    PresenterWindowTest::TearDown();
  }

  CEVRAllocatorPresenter* Make(bool preview = false) {
    HRESULT hr = E_FAIL;
    CString error;
    auto* presenter = new CEVRAllocatorPresenter(m_window, false, hr, error, preview);
    presenter->NonDelegatingAddRef();
    m_presenter.Attach(static_cast<ISubPicAllocatorPresenter3*>(presenter));
    EXPECT_EQ(S_OK, hr) << error.GetString();
    return presenter;
  }
  // The presenter given its services and a 64 x 48 RGB output type.
  CEVRAllocatorPresenter* Started() {
    CEVRAllocatorPresenter* p = Make();
    m_mixer->offered = {VideoType(MFVideoFormat_RGB32, 64, 48, MFVideoInterlace_Progressive)};
    m_mixer->input = VideoType(MFVideoFormat_NV12, 64, 48, MFVideoInterlace_Progressive);
    CComPtr<TestLookup> lookup;
    lookup.Attach(new TestLookup(m_mixer, m_sink, m_clock));
    EXPECT_EQ(S_OK, p->InitServicePointers(lookup));
    EXPECT_EQ(S_OK, p->ProcessMessage(MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0));
    p->SetPosition(RECT{0, 0, 160, 120}, RECT{0, 0, 160, 120});
    EXPECT_EQ(S_OK, p->ProcessMessage(MFVP_MESSAGE_BEGINSTREAMING, 0));
    return p;
  }
  uint32_t CenterPixel() {
    auto pixels = qmv::platform::user::CaptureWindow(m_window, true);
    return pixels ? (pixels->Row(60)[80] & 0xFFFFFF) : 0xDEADBEEF;
  }

  CComPtr<TestMixer> m_mixer;
  CComPtr<TestSink> m_sink;
  CComPtr<TestClock> m_clock;
  CComPtr<ISubPicAllocatorPresenter3> m_presenter;
};

TEST_F(EVRPresenterTest, TheSurfaceCountFollowsEvrBuffersWithinFourToSixtyAndOneOutsideTextureMode) {
  struct Case {
    int buffers, usage;
    bool preview;
    int surfaces;
  };
  const Case cases[] = {{2, 2, false, 4}, {100, 2, false, 60}, {7, 2, false, 7}, {7, 1, false, 1}, {7, 2, true, 1}};
  for (const Case& c : cases) {
    m_app.Settings().EVRBuffers = c.buffers;
    m_app.Settings().APSurfaceUsage = c.usage;
    EXPECT_EQ(c.surfaces, Make(c.preview)->SurfaceCount()) << c.buffers << " " << c.usage << " " << c.preview;
    m_presenter.Release();
  }
}

TEST_F(EVRPresenterTest, ItAnswersTheEvrsInterfacesAndIsShutDownUntilItHasItsServices) {
  CEVRAllocatorPresenter* p = Make();
  const IID asked[] = {__uuidof(IMFVideoPresenter),
                       __uuidof(IMFClockStateSink),
                       __uuidof(IMFTopologyServiceLookupClient),
                       __uuidof(IMFVideoDeviceID),
                       __uuidof(IMFGetService),
                       __uuidof(IMFAsyncCallback),
                       __uuidof(IMFVideoDisplayControl),
                       __uuidof(IMFVideoMixerBitmap),
                       __uuidof(IQualProp),
                       __uuidof(IMFRateSupport),
                       __uuidof(ISubPicAllocatorPresenter3),
                       __uuidof(IDirect3DDeviceManager9)};
  for (const IID& iid : asked) {
    CComPtr<IUnknown> got;
    EXPECT_EQ(S_OK, p->QueryInterface(iid, reinterpret_cast<void**>(&got)));
    EXPECT_TRUE(got);
  }
  IID device{};
  EXPECT_EQ(S_OK, p->GetDeviceID(&device));
  EXPECT_EQ(__uuidof(IDirect3DDevice9), device);
  EXPECT_EQ(E_POINTER, p->GetDeviceID(nullptr));
  CComPtr<IDirect3DDeviceManager9> manager;
  EXPECT_EQ(S_OK, p->GetService(MR_VIDEO_ACCELERATION_SERVICE, __uuidof(IUnknown), reinterpret_cast<void**>(&manager)));
  ASSERT_TRUE(manager);
  HANDLE handle = nullptr;
  EXPECT_EQ(S_OK, manager->OpenDeviceHandle(&handle)) << "the presenter's device is in the manager";
  manager->CloseDeviceHandle(handle);
  CComPtr<IUnknown> none;
  EXPECT_EQ(E_NOINTERFACE, p->GetService(MR_BUFFER_SERVICE, __uuidof(IUnknown), reinterpret_cast<void**>(&none)));

  // Without services every presenter and clock call is refused.
  EXPECT_EQ(EvrRenderState_Shutdown, p->RenderState());
  EXPECT_EQ(MF_E_SHUTDOWN, p->OnClockStart(0, 0));
  EXPECT_EQ(MF_E_SHUTDOWN, p->ProcessMessage(MFVP_MESSAGE_FLUSH, 0));
  float rate = 0;
  EXPECT_EQ(MF_E_SHUTDOWN, p->GetFastestRate(MFRATE_FORWARD, FALSE, &rate));
  EXPECT_FALSE(p->Paint(true));

  CComPtr<TestLookup> lookup;
  lookup.Attach(new TestLookup(nullptr, m_sink, m_clock));
  EXPECT_EQ(MF_E_UNSUPPORTED_SERVICE, p->InitServicePointers(lookup)) << "no mixer";
  lookup.Attach(new TestLookup(m_mixer, m_sink, nullptr));
  EXPECT_EQ(S_OK, p->InitServicePointers(lookup)) << "a clock is not needed";
  EXPECT_EQ(EvrRenderState_Stopped, p->RenderState());
  EXPECT_EQ(S_OK, p->OnClockStart(0, 0));
  EXPECT_TRUE(p->IsRendering());
  EXPECT_EQ(S_OK, p->OnClockPause(0));
  EXPECT_EQ(EvrRenderState_Paused, p->RenderState());
  EXPECT_EQ(E_NOTIMPL, p->OnClockSetRate(0, 2.0f));
  CComPtr<IMFVideoMediaType> type;
  EXPECT_EQ(MF_E_NOT_INITIALIZED, p->GetCurrentMediaType(&type));
  EXPECT_EQ(S_OK, p->ReleaseServicePointers());
  EXPECT_EQ(EvrRenderState_Shutdown, p->RenderState());
  EXPECT_EQ(MF_E_SHUTDOWN, p->ProcessMessage(MFVP_MESSAGE_BEGINSTREAMING, 0));
}

TEST_F(EVRPresenterTest, NegotiationTakesTheBestProgressiveTypeTheMixerSetsAndCarriesTheInputsColours) {
  CEVRAllocatorPresenter* p = Make();
  const GUID a2r10 = MFVideoFormat_A2R10G10B10;
  m_mixer->offered = {VideoType(MFVideoFormat_NV12, 720, 576, MFVideoInterlace_FieldInterleavedUpperFirst, 64, 45),
                      VideoType(MFVideoFormat_ARGB32, 720, 576, MFVideoInterlace_Progressive, 64, 45),
                      VideoType(MFVideoFormat_RGB32, 720, 576, MFVideoInterlace_Progressive, 64, 45),
                      VideoType(a2r10, 720, 576, MFVideoInterlace_Progressive, 64, 45)};
  m_mixer->refusedOnSet = a2r10;
  m_mixer->input = VideoType(MFVideoFormat_NV12, 720, 576, MFVideoInterlace_Progressive, 64, 45);
  m_mixer->input->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, MFNominalRange_0_255);
  m_mixer->input->SetUINT32(MF_MT_VIDEO_PRIMARIES, MFVideoPrimaries_BT709);
  m_mixer->input->SetUINT32(MF_MT_TRANSFER_FUNCTION, MFVideoTransFunc_709);
  m_mixer->offered[2]->SetUINT32(MF_MT_YUV_MATRIX, MFVideoTransferMatrix_BT601);  // not the input's: dropped
  CComPtr<TestLookup> lookup;
  lookup.Attach(new TestLookup(m_mixer, m_sink, m_clock));
  ASSERT_EQ(S_OK, p->InitServicePointers(lookup));
  ASSERT_EQ(S_OK, p->ProcessMessage(MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0)) << "returns once renegotiated";

  // Interlaced and merit-0 types are never tried; A2R10G10B10 (merit 2)
  // before X8R8G8B8 (1); the mixer refused the first, so the second is used.
  EXPECT_EQ((std::vector<GUID>{MFVideoFormat_RGB32, a2r10}), m_mixer->tested);
  EXPECT_EQ(MFVideoFormat_RGB32, m_mixer->CurrentSubtype());
  CComPtr<IMFVideoMediaType> type;
  ASSERT_EQ(S_OK, p->GetCurrentMediaType(&type));
  EXPECT_EQ(UINT32(MFNominalRange_16_235), MFGetAttributeUINT32(type, MF_MT_VIDEO_NOMINAL_RANGE, 0))
      << "a full-range input is asked for 16-235 with output range 0";
  EXPECT_EQ(UINT32(MFVideoPrimaries_BT709), MFGetAttributeUINT32(type, MF_MT_VIDEO_PRIMARIES, 0));
  UINT32 matrix = 0;
  EXPECT_EQ(MF_E_ATTRIBUTENOTFOUND, type->GetUINT32(MF_MT_YUV_MATRIX, &matrix));
  EXPECT_EQ(0u, MFGetAttributeUINT32(type, MF_MT_PAN_SCAN_ENABLED, 1));
  MFVideoArea area{};
  UINT32 size = 0;
  ASSERT_EQ(S_OK, type->GetBlob(MF_MT_GEOMETRIC_APERTURE, reinterpret_cast<UINT8*>(&area), sizeof area, &size));
  EXPECT_EQ(sizeof area, size);
  EXPECT_EQ(720, area.Area.cx);
  EXPECT_EQ(576, area.Area.cy);
  SIZE native{}, aspect{};
  p->GetNativeVideoSize(&native, &aspect);
  EXPECT_EQ(720, native.cx);
  EXPECT_EQ(576, native.cy);
  EXPECT_EQ(16, aspect.cx);
  EXPECT_EQ(9, aspect.cy);
  const auto sized = m_sink->Of(EC_VIDEO_SIZE_CHANGED);
  ASSERT_FALSE(sized.empty());
  EXPECT_EQ(LONG_PTR(MAKELPARAM(720, 576)), sized.back().p1);
  EXPECT_EQ(p->SurfaceCount(), p->FreeSampleCount()) << "every surface is a sample of the pool";

  // The fastest rate shows every frame at the display's refresh rate.
  CComPtr<IDirect3D9> d3d;
  d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(S_OK, d3d->GetAdapterDisplayMode(0, &mode));
  float nearest = 0;
  const float most = p->GetMaxPlaybackRate(false);
  EXPECT_EQ(mode.RefreshRate ? float(MulDiv(int(mode.RefreshRate), 1, 25)) : 3.4028235e38f, most);
  EXPECT_EQ(S_OK, p->IsRateSupported(FALSE, most, &nearest));
  EXPECT_EQ(MF_E_UNSUPPORTED_RATE, p->IsRateSupported(FALSE, -(most + 1), &nearest));
  EXPECT_EQ(-most, nearest);
  EXPECT_EQ(3.4028235e38f, p->GetMaxPlaybackRate(true));

  // A mixer with nothing the presenter can take leaves it without a type.
  m_mixer->offered = {VideoType(MFVideoFormat_ARGB32, 64, 48, MFVideoInterlace_Progressive)};
  ASSERT_EQ(S_OK, p->ProcessMessage(MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0));
  EXPECT_EQ(MF_E_NO_MORE_TYPES, p->NegotiateMixerOutputType());
}

TEST_F(EVRPresenterTest, FramesArePaintedWhenTheClockReachesThemAndEndOfStreamWaitsForTheLast) {
  CEVRAllocatorPresenter* p = Started();
  ASSERT_EQ(S_OK, p->OnClockStart(0, 0));
  // The clock a little past a frame's time (the presenter reads the counter
  // before the clock): that frame is due, the next one is not.
  const LONGLONG past = 1000;
  m_clock->time = 400000 + past;
  m_mixer->Queue(400000, kRed);
  m_mixer->Queue(800000, kGreen);
  m_mixer->Queue(1200000, kBlue);
  ASSERT_TRUE(WaitUntil([&] { return p->FramesDrawn() == 1; }));
  EXPECT_EQ(0x00FF0000u, CenterPixel());
  ASSERT_TRUE(WaitUntil([&] { return p->ScheduledSampleCount() == 2; })) << "the later frames wait";
  EXPECT_EQ(S_OK, p->ProcessMessage(MFVP_MESSAGE_ENDOFSTREAM, 0));
  m_clock->time = 800000 + past;
  ASSERT_TRUE(WaitUntil([&] { return p->FramesDrawn() == 2; }));
  EXPECT_EQ(0x0000FF00u, CenterPixel());
  EXPECT_EQ(0, m_sink->Count(EC_COMPLETE)) << "a frame is still queued";
  m_clock->time = 1200000 + past;
  ASSERT_TRUE(WaitUntil([&] { return m_sink->Count(EC_COMPLETE) == 1; }));
  EXPECT_EQ(3, p->FramesDrawn());
  EXPECT_EQ(0, p->FramesDropped());
  EXPECT_EQ(0x000000FFu, CenterPixel());
  // The shown frames came back to the pool but the one on screen.
  ASSERT_TRUE(WaitUntil([&] { return p->FreeSampleCount() == p->SurfaceCount() - 1; }));
  int drawn = 0;
  CComQIPtr<IQualProp> quality(m_presenter);
  EXPECT_EQ(S_OK, quality->get_FramesDrawn(&drawn));
  EXPECT_EQ(3, drawn);
  EXPECT_GT(m_sink->Count(EC_PROCESSING_LATENCY), 2);
}

TEST_F(EVRPresenterTest, LateFramesAreDroppedButTheLastAndStarvationIsToldOnce) {
  CEVRAllocatorPresenter* p = Started();
  ASSERT_EQ(S_OK, p->OnClockStart(0, 0));
  m_clock->time = 0;
  // Held back until all four are queued, then all late by seconds.
  for (int i = 1; i <= 4; ++i) m_mixer->Queue(i * 400000, kWhite - i);
  ASSERT_TRUE(WaitUntil([&] { return p->ScheduledSampleCount() == 4; }));
  m_clock->time = 40000000;
  ASSERT_TRUE(WaitUntil([&] { return p->FramesDrawn() + p->FramesDropped() == 4; }));
  EXPECT_EQ(3, p->FramesDropped());
  EXPECT_EQ(1, p->FramesDrawn()) << "the only one left is shown";
  // The queue stays empty while the last frame was seconds late: one event
  // for the episode, however many passes go by.
  ASSERT_TRUE(WaitUntil([&] { return m_sink->Count(EC_STARVATION) == 1; }));
  Sleep(50);
  EXPECT_EQ(1, m_sink->Count(EC_STARVATION));
  EXPECT_TRUE(p->HoldsGraphWhileStarving());
  EXPECT_EQ(S_OK, p->OnClockPause(0));
  EXPECT_EQ(EvrRenderState_Started, p->RenderState()) << "a pause while starving is not taken";
  // A flush ends the episode; a new one is told again.
  EXPECT_EQ(S_OK, p->ProcessMessage(MFVP_MESSAGE_FLUSH, 0));
  EXPECT_FALSE(p->HoldsGraphWhileStarving());
  m_mixer->Queue(20000000, kRed);
  ASSERT_TRUE(WaitUntil([&] { return m_sink->Count(EC_STARVATION) == 2; }));
  // With media that has no duration nothing holds the graph.
  g_mediaHasNoDuration = true;
  EXPECT_FALSE(p->HoldsGraphWhileStarving());
  g_mediaHasNoDuration = false;
}

// The end of the stream told once the last frame, shown seconds late, has
// left the queue: that is the end, not starvation. Either before or after
// the starvation was told, EC_COMPLETE comes and nothing holds the graph.
TEST_F(EVRPresenterTest, TheEndOfTheStreamAfterALateLastFrameCompletesAndEndsStarvation) {
  for (const bool starvationFirst : {false, true}) {
    SCOPED_TRACE(starvationFirst ? "starvation told first" : "end of stream told at once");
    m_sink.Attach(new TestSink);
    m_mixer.Attach(new TestMixer);
    CEVRAllocatorPresenter* p = Started();
    ASSERT_EQ(S_OK, p->OnClockStart(0, 0));
    m_clock->time = 0;
    for (int i = 1; i <= 3; ++i) m_mixer->Queue(i * 400000, kWhite - i);
    ASSERT_TRUE(WaitUntil([&] { return p->ScheduledSampleCount() == 3; }));
    m_clock->time = 40000000;
    ASSERT_TRUE(WaitUntil([&] { return p->FramesDrawn() + p->FramesDropped() == 3; }));
    if (starvationFirst) {
      ASSERT_TRUE(WaitUntil([&] { return m_sink->Count(EC_STARVATION) == 1; }));
      EXPECT_TRUE(p->HoldsGraphWhileStarving());
    }
    EXPECT_EQ(S_OK, p->ProcessMessage(MFVP_MESSAGE_ENDOFSTREAM, 0));
    EXPECT_TRUE(WaitUntil([&] { return m_sink->Count(EC_COMPLETE) == 1; }));
    EXPECT_FALSE(p->HoldsGraphWhileStarving());
    EXPECT_EQ(1, p->FramesDrawn()) << "the last frame is shown";
    // Told once, and the passes that follow tell no starvation either.
    const int starvations = m_sink->Count(EC_STARVATION);
    if (starvationFirst) {
      EXPECT_EQ(1, starvations);
    }
    Sleep(50);
    EXPECT_EQ(1, m_sink->Count(EC_COMPLETE));
    EXPECT_EQ(starvations, m_sink->Count(EC_STARVATION));
    p->ReleaseServicePointers();
    m_presenter.Release();
  }
}

// A callback of the Media Foundation work queue that holds the queue until
// it is let go.
class HoldingCallback final : public ComObject<IMFAsyncCallback> {
 public:
  STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(IMFAsyncResult*) override {
    std::unique_lock lock(m_lock);
    m_entered = true;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_letGo; });
    return S_OK;
  }
  bool WaitEntered() {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_entered; });
  }
  void LetGo() {
    std::lock_guard lock(m_lock);
    m_letGo = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_entered = false, m_letGo = false;
};

// The samples a presenter tracked come back to it through the work queue.
// When the presenter goes, its device goes with it: the samples it let go
// are not left in a busy queue holding their surfaces and the device (nor,
// at the process's end, never run at all, the device still alive).
TEST_F(EVRPresenterTest, ItsDeviceGoesWithItWhileTheWorkQueueIsBusy) {
  CEVRAllocatorPresenter* p = Started();
  ASSERT_EQ(S_OK, p->OnClockStart(0, 0));
  m_clock->time = 401000;
  m_mixer->Queue(400000, kRed);
  ASSERT_TRUE(WaitUntil([&] { return p->FramesDrawn() == 1; }));
  CComPtr<IDirect3DDevice9> device;
  {
    CComQIPtr<IDirect3DDeviceManager9> manager(m_presenter);
    ASSERT_TRUE(manager);
    HANDLE handle = nullptr;
    ASSERT_EQ(S_OK, manager->OpenDeviceHandle(&handle));
    ASSERT_EQ(S_OK, manager->LockDevice(handle, &device, TRUE));
    manager->UnlockDevice(handle, FALSE);
    manager->CloseDeviceHandle(handle);
  }
  ASSERT_TRUE(device);

  // The queue is held by a tracked sample's callback of the test's own.
  CComPtr<HoldingCallback> holder;
  holder.Attach(new HoldingCallback);
  {
    CComPtr<IMFSample> sample;
    ASSERT_EQ(S_OK, MFCreateVideoSampleFromSurface(nullptr, &sample));
    CComQIPtr<IMFTrackedSample> tracked(sample);
    ASSERT_TRUE(tracked);
    ASSERT_EQ(S_OK, tracked->SetAllocator(holder, nullptr));
  }
  ASSERT_TRUE(holder->WaitEntered());
  // Let go once the presenter has gone, or, should its end wait for the
  // queue, after a while: that wait is what is asked for.
  std::atomic<bool> gone{false};
  std::thread release([&] {
    for (int i = 0; i < 200 && !gone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    holder->LetGo();
  });
  p->ReleaseServicePointers();
  m_presenter.Release();
  gone = true;
  const ULONG others = device.p->Release();
  device.p = nullptr;
  release.join();
  EXPECT_EQ(0u, others) << "the presenter's samples still hold its device";
}

TEST_F(EVRPresenterTest, StepsCompleteOnTheCountedFrameAndANegativeStepDropsOne) {
  // What the graph would see as the step is told complete (set before the
  // presenter's threads run).
  std::atomic<CEVRAllocatorPresenter*> stepping{nullptr};
  std::atomic<int> drawnAtStep{-1};
  m_sink->onNotify = [&](long code) {
    CEVRAllocatorPresenter* presenter = stepping.load();
    if (code == EC_STEP_COMPLETE && presenter && drawnAtStep.load() < 0) drawnAtStep = presenter->FramesDrawn();
  };
  CEVRAllocatorPresenter* p = Started();
  stepping = p;
  ASSERT_EQ(S_OK, p->OnClockStart(0, 0));
  m_clock->time = 10001000;
  EXPECT_EQ(S_OK, p->ProcessMessage(MFVP_MESSAGE_STEP, 2));
  m_mixer->Queue(10000000, kRed);
  ASSERT_TRUE(WaitUntil([&] { return p->FramesDrawn() == 1; }));
  EXPECT_EQ(0, m_sink->Count(EC_STEP_COMPLETE));
  m_mixer->Queue(10400000, kGreen);
  m_clock->time = 10401000;
  ASSERT_TRUE(WaitUntil([&] { return m_sink->Count(EC_STEP_COMPLETE) == 1; }));
  EXPECT_EQ(0, m_sink->Of(EC_STEP_COMPLETE)[0].p1);
  // The second frame was drawn and counted before the step was told complete.
  EXPECT_EQ(2, drawnAtStep.load());
  EXPECT_EQ(0x0000FF00u, CenterPixel());
  // Cancelled while counting: completed with TRUE; cancelled with nothing
  // counting: no event.
  EXPECT_EQ(S_OK, p->ProcessMessage(MFVP_MESSAGE_STEP, 5));
  EXPECT_EQ(S_OK, p->ProcessMessage(MFVP_MESSAGE_CANCELSTEP, 0));
  EXPECT_EQ(S_OK, p->ProcessMessage(MFVP_MESSAGE_CANCELSTEP, 0));
  ASSERT_EQ(2, m_sink->Count(EC_STEP_COMPLETE));
  EXPECT_EQ(TRUE, m_sink->Of(EC_STEP_COMPLETE)[1].p1);
  // A negative count drops the next frame.
  EXPECT_EQ(S_OK, p->ProcessMessage(MFVP_MESSAGE_STEP, static_cast<ULONG_PTR>(-1)));
  m_mixer->Queue(10800000, kBlue);
  m_clock->time = 10801000;
  ASSERT_TRUE(WaitUntil([&] { return p->FramesDropped() == 1; }));
  EXPECT_EQ(2, p->FramesDrawn());
}

TEST_F(EVRPresenterTest, APausedPresenterShowsOneFrameAfterAFlushAndHolds) {
  m_mixer->keepLast = true;
  CEVRAllocatorPresenter* p = Started();
  EXPECT_EQ(EvrRenderState_Paused, p->RenderState());
  // Streaming began paused: the first picture is shown, the next one waits;
  // what the mixer failed to mix is no picture.
  m_mixer->Queue(0, TestMixer::kFails);
  m_mixer->Queue(400000, kRed);
  m_mixer->Queue(800000, kGreen);
  ASSERT_TRUE(WaitUntil([&] { return CenterPixel() == 0x00FF0000u; }));
  ASSERT_TRUE(WaitUntil([&] { return p->ScheduledSampleCount() == 1; }));
  Sleep(30);
  EXPECT_EQ(0x00FF0000u, CenterPixel()) << "one picture while paused";
  EXPECT_EQ(S_OK, p->ProcessMessage(MFVP_MESSAGE_FLUSH, 0)) << "returns once the present thread flushed";
  EXPECT_EQ(0, p->ScheduledSampleCount());
  m_mixer->Queue(4000000, kBlue);
  m_mixer->Queue(4400000, kGreen);
  ASSERT_TRUE(WaitUntil([&] { return CenterPixel() == 0x000000FFu; })) << "the first frame after the flush";
  ASSERT_TRUE(WaitUntil([&] { return p->ScheduledSampleCount() == 1; }));
  Sleep(30);
  EXPECT_EQ(0x000000FFu, CenterPixel()) << "and no more";
  EXPECT_EQ(0, p->FramesDrawn()) << "paused paints are not counted as drawn";

  // A new pool for a new size: a sample of the old one that comes back
  // later is not taken in again.
  m_mixer->offered = {VideoType(MFVideoFormat_RGB32, 80, 60, MFVideoInterlace_Progressive)};
  ASSERT_EQ(S_OK, p->ProcessMessage(MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0));
  EXPECT_EQ(80, p->GetVideoSize(false).cx);
  ASSERT_TRUE(WaitUntil([&] { return p->FreeSampleCount() == p->SurfaceCount(); }));
  {
    std::lock_guard guard(m_mixer->lock);
    ASSERT_TRUE(m_mixer->lastSample);
    m_mixer->lastSample.Release();
  }
  Sleep(30);
  // At most the pool (the mixer thread may hold one for a moment as it asks
  // the mixer); the old sample taken in would make one more.
  EXPECT_LE(p->FreeSampleCount(), p->SurfaceCount());
}

// QMV-ZUreda's presenter asked to repaint once its clock has stopped draws
// its current picture; the main player's clears the window.
TEST_F(EVRPresenterTest, AStoppedPresenterRepaintsItsPictureOnlyInTheSecondEdition) {
  struct EditionScope {
    explicit EditionScope(const Edition& e) { SelectEdition(e); }
    ~EditionScope() { SelectEdition(MainEdition()); }
  };
  for (const Edition* edition : {&SecondEdition(), &MainEdition()}) {
    SCOPED_TRACE(CStringA(edition->programName).GetString());
    const EditionScope chosen(*edition);
    CEVRAllocatorPresenter* p = Started();
    ASSERT_EQ(S_OK, p->OnClockStart(0, 0));
    m_clock->time = 401000;
    m_mixer->Queue(400000, kRed);
    ASSERT_TRUE(WaitUntil([&] { return p->FramesDrawn() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return CenterPixel() == 0x00FF0000u; }));
    ASSERT_EQ(S_OK, p->OnClockStop(0));
    EXPECT_EQ(EvrRenderState_Stopped, p->RenderState());
    p->Paint(true);
    EXPECT_EQ(CenterPixel(), edition->second ? 0x00FF0000u : 0u);
    p->ReleaseServicePointers();
    m_presenter.Release();
    m_mixer.Release();
    m_mixer.Attach(new TestMixer);
  }
}

// The mixer's HLG input marks the picture for the HLG-to-SDR conversion; the
// main player's preview window never converts, QMV-ZUreda's does.
TEST_F(EVRPresenterTest, AnHlgInputIsConvertedInThePreviewOnlyInTheSecondEdition) {
  struct EditionScope {
    explicit EditionScope(const Edition& e) { SelectEdition(e); }
    ~EditionScope() { SelectEdition(MainEdition()); }
  };
  const struct {
    const Edition* edition;
    bool preview;
    UINT32 transfer;
    bool hlg;
  } rows[] = {
      {&MainEdition(), false, MFVideoTransFunc_HLG, true},   {&MainEdition(), true, MFVideoTransFunc_HLG, false},
      {&SecondEdition(), false, MFVideoTransFunc_HLG, true}, {&SecondEdition(), true, MFVideoTransFunc_HLG, true},
      {&SecondEdition(), true, MFVideoTransFunc_709, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << CStringA(row.edition->programName).GetString() << " preview " << row.preview
                                      << " transfer " << row.transfer);
    const EditionScope chosen(*row.edition);
    CEVRAllocatorPresenter* p = Make(row.preview);
    m_mixer->offered = {VideoType(MFVideoFormat_RGB32, 64, 48, MFVideoInterlace_Progressive)};
    m_mixer->input = VideoType(MFVideoFormat_NV12, 64, 48, MFVideoInterlace_Progressive);
    m_mixer->input->SetUINT32(MF_MT_TRANSFER_FUNCTION, row.transfer);
    CComPtr<TestLookup> lookup;
    lookup.Attach(new TestLookup(m_mixer, m_sink, m_clock));
    ASSERT_EQ(S_OK, p->InitServicePointers(lookup));
    ASSERT_EQ(S_OK, p->ProcessMessage(MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0));
    EXPECT_EQ(p->HlgInput(), row.hlg);
    p->ReleaseServicePointers();
    m_presenter.Release();
    m_mixer.Release();
    m_mixer.Attach(new TestMixer);
  }
}

TEST_F(EVRPresenterTest, TheDisplayControlAnswersAndTheCurrentImageIsTheWindowBottomUp) {
  CEVRAllocatorPresenter* p = Started();
  ASSERT_EQ(S_OK, p->OnClockStart(0, 0));
  m_clock->time = 401000;
  m_mixer->Queue(400000, kRed);
  ASSERT_TRUE(WaitUntil([&] { return p->FramesDrawn() == 1; }));
  // The picture in the lower half of the window only: the last rows come first.
  p->SetPosition(RECT{0, 0, 160, 120}, RECT{0, 60, 160, 120});
  ASSERT_TRUE(p->Paint(true));
  BITMAPINFOHEADER header{};
  BYTE* dib = nullptr;
  DWORD size = 0;
  ASSERT_EQ(S_OK, p->GetCurrentImage(&header, &dib, &size, nullptr));
  EXPECT_EQ(40u, header.biSize);
  EXPECT_EQ(160, header.biWidth);
  EXPECT_EQ(120, header.biHeight);
  EXPECT_EQ(32, header.biBitCount);
  EXPECT_EQ(160u * 120 * 4, header.biSizeImage);
  ASSERT_EQ(160u * 120 * 4, size);
  auto pixel = [&](int x, int row) {
    uint32_t value;
    std::memcpy(&value, dib + (static_cast<size_t>(row) * 160 + x) * 4, 4);
    return value & 0xFFFFFF;
  };
  EXPECT_EQ(0xFF0000u, pixel(80, 10)) << "the first rows are the bottom of the window";
  EXPECT_EQ(0u, pixel(80, 110));
  CoTaskMemFree(dib);
  EXPECT_EQ(E_POINTER, p->GetCurrentImage(&header, nullptr, &size, nullptr));
  // A window of one pixel: one row of four bytes.
  p->SetPosition(RECT{0, 0, 1, 1}, RECT{0, 0, 1, 1});
  ASSERT_EQ(S_OK, p->GetCurrentImage(&header, &dib, &size, nullptr));
  EXPECT_EQ(4u, header.biSizeImage);
  EXPECT_EQ(4u, size);
  CoTaskMemFree(dib);

  MFVideoNormalizedRect source{};
  RECT dest{};
  EXPECT_EQ(S_OK, p->GetVideoPosition(&source, &dest));
  EXPECT_EQ(1.0f, source.right);
  EXPECT_EQ(1.0f, source.bottom);
  EXPECT_EQ(1, dest.right);
  DWORD mode = 0;
  EXPECT_EQ(S_OK, p->GetAspectRatioMode(&mode));
  EXPECT_EQ(DWORD(MFVideoARMode_PreservePicture), mode);
  EXPECT_EQ(E_POINTER, p->GetAspectRatioMode(nullptr));
  EXPECT_EQ(S_OK, p->SetBorderColor(0x123456));
  COLORREF border = 0;
  EXPECT_EQ(S_OK, p->GetBorderColor(&border));
  EXPECT_EQ(0x123456u, border);
}

// Apart from the image, so that a report names the part that failed.
TEST_F(EVRPresenterTest, AnotherVideoWindowAsksForOneDeviceResetAndTheResetKeepsTheStateItWasIn) {
  CEVRAllocatorPresenter* p = Started();
  // The window it has changes nothing; another one asks for a device reset,
  // once.
  Posted(WM_APP + 2);
  EXPECT_EQ(S_OK, p->SetVideoWindow(m_window));
  EXPECT_EQ(0, Posted(WM_APP + 2));
  EXPECT_EQ(0, m_sink->Count(EC_DISPLAY_CHANGED));
  EXPECT_EQ(S_OK, p->SetVideoWindow(m_main));
  EXPECT_EQ(S_OK, p->SetVideoWindow(m_window));
  EXPECT_EQ(2, m_sink->Count(EC_DISPLAY_CHANGED));
  EXPECT_EQ(1, Posted(WM_APP + 2)) << "one request until the reset is done";
  EXPECT_TRUE(p->ResetDevice());
  EXPECT_EQ(EvrRenderState_Paused, p->RenderState()) << "the threads run again, paused as before";
  // Playing, a reset keeps it playing: the next frame due is shown.
  m_clock->time = 400000 + 1000;
  ASSERT_EQ(S_OK, p->OnClockStart(0, 0));
  ASSERT_TRUE(p->ResetDevice());
  EXPECT_EQ(EvrRenderState_Started, p->RenderState());
  m_mixer->Queue(400000, kRed);
  ASSERT_TRUE(WaitUntil([&] { return p->FramesDrawn() == 1; }));
  EXPECT_EQ(0x00FF0000u, CenterPixel());
}

// A play and the end of the stream told while the device is made again (the
// user leaving full screen and playing at once) are kept: the end of the
// stream is told and the frames due are shown.
TEST_F(EVRPresenterTest, APlayAndTheEndOfStreamToldDuringADeviceResetTakeEffectAfterIt) {
  std::thread evr;
  std::atomic<bool> told{false};
  std::atomic<CEVRAllocatorPresenter*> resetting{nullptr};
  HRESULT restarted = E_FAIL, ended = E_FAIL;
  struct JoinAtEnd {
    std::thread& thread;
    ~JoinAtEnd() {
      if (thread.joinable()) thread.join();
    }
  } joinAtEnd{evr};
  // The new device is told from inside the reset: the EVR's calls come
  // there. (Set before the presenter's threads notify anything.)
  m_sink->onNotify = [&](long code) {
    CEVRAllocatorPresenter* presenter = code == EC_DISPLAY_CHANGED ? resetting.exchange(nullptr) : nullptr;
    if (!presenter) return;
    evr = std::thread([&, presenter] {
      restarted = presenter->OnClockRestart(0);
      ended = presenter->ProcessMessage(MFVP_MESSAGE_ENDOFSTREAM, 0);
      told = true;
    });
    // Time for them to be refused at once, as they were; now they wait.
    for (int i = 0; i < 200 && !told; ++i) Sleep(5);
  };
  CEVRAllocatorPresenter* p = Started();
  ASSERT_EQ(EvrRenderState_Paused, p->RenderState());
  m_clock->time = 400000 + 1000;
  resetting = p;
  ASSERT_TRUE(p->ResetDevice());
  ASSERT_TRUE(evr.joinable()) << "the reset told of its new device";
  evr.join();
  EXPECT_EQ(S_OK, restarted);
  EXPECT_EQ(S_OK, ended);
  EXPECT_EQ(EvrRenderState_Started, p->RenderState()) << "not the paused state from before the reset";
  ASSERT_TRUE(WaitUntil([&] { return m_sink->Count(EC_COMPLETE) == 1; })) << "the end of the stream is told";
  // Playing, not paused: a frame due is shown.
  m_mixer->Queue(400000, kRed);
  ASSERT_TRUE(WaitUntil([&] { return p->FramesDrawn() == 1; }));
  EXPECT_EQ(0x00FF0000u, CenterPixel());
}

TEST_F(EVRPresenterTest, TheMixerBitmapTakesOnlyA32BitDibSectionFromADc) {
  CEVRAllocatorPresenter* p = Make();
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 16;
  info.bmiHeader.biHeight = 8;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_TRUE(section);
  MFVideoAlphaBitmap bitmap{};
  bitmap.GetBitmapFromDC = TRUE;
  bitmap.bitmap.hdc = dc;
  bitmap.params.fAlpha = 0.5f;
  bitmap.params.dwFlags = MFVideoAlphaBitmap_Alpha;
  MFVideoAlphaBitmapParams params{};
  EXPECT_EQ(E_INVALIDARG, p->SetAlphaBitmap(&bitmap)) << "a memory DC's stock bitmap has no bits";
  EXPECT_EQ(MF_E_NOT_INITIALIZED, p->GetAlphaBitmapParameters(&params));
  HGDIOBJ old = SelectObject(dc, section);
  EXPECT_EQ(S_OK, p->SetAlphaBitmap(&bitmap));
  EXPECT_EQ(S_OK, p->GetAlphaBitmapParameters(&params));
  EXPECT_EQ(0.5f, params.fAlpha);
  params.fAlpha = 0.25f;
  EXPECT_EQ(S_OK, p->UpdateAlphaBitmapParameters(&params));
  MFVideoAlphaBitmapParams again{};
  EXPECT_EQ(S_OK, p->GetAlphaBitmapParameters(&again));
  EXPECT_EQ(0.25f, again.fAlpha);
  bitmap.GetBitmapFromDC = FALSE;
  EXPECT_EQ(E_INVALIDARG, p->SetAlphaBitmap(&bitmap)) << "a Direct3D surface is not taken";
  EXPECT_EQ(S_OK, p->ClearAlphaBitmap());
  EXPECT_EQ(MF_E_NOT_INITIALIZED, p->GetAlphaBitmapParameters(&params));
  EXPECT_EQ(E_POINTER, p->SetAlphaBitmap(nullptr));
  SelectObject(dc, old);
  DeleteObject(section);
  DeleteDC(dc);
}

// A filter whose pins report fixed connection types.
class CHlgProbeFilter : public CBaseFilter {
 public:
  class Pin : public CBasePin {
   public:
    Pin(CHlgProbeFilter* filter, PIN_DIRECTION direction, const CMediaType* type, HRESULT* hr)
        : CBasePin(L"Probe", filter, &filter->m_lock, hr, L"Probe", direction), m_connected(type != nullptr) {
      if (type) m_type = *type;
    }
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* type) override {
      if (!m_connected) return VFW_E_NOT_CONNECTED;
      return CopyMediaType(type, &m_type);
    }

   private:
    bool m_connected;
    CMediaType m_type;
  };

  CHlgProbeFilter() : CBaseFilter(L"Probe", nullptr, &m_lock, GUID_NULL) {}
  ~CHlgProbeFilter() override {
    for (Pin* pin : m_pins) delete pin;
  }
  void Add(PIN_DIRECTION direction, const CMediaType* type) {
    HRESULT hr = S_OK;
    m_pins.push_back(new Pin(this, direction, type, &hr));
  }
  int GetPinCount() override { return static_cast<int>(m_pins.size()); }
  CBasePin* GetPin(int n) override { return n >= 0 && n < GetPinCount() ? m_pins[static_cast<size_t>(n)] : nullptr; }

  CCritSec m_lock;

 private:
  std::vector<Pin*> m_pins;
};

// A video type of `format` with `length` format bytes whose VIDEOINFOHEADER2
// control flags are `flags`.
CMediaType VideoTypeWithFlags(const GUID& format, ULONG length, DWORD flags) {
  CMediaType type;
  type.majortype = MEDIATYPE_Video;
  type.formattype = format;
  BYTE* block = type.AllocFormatBuffer(length);
  std::memset(block, 0, length);
  if (length >= sizeof(VIDEOINFOHEADER2)) reinterpret_cast<VIDEOINFOHEADER2*>(block)->dwControlFlags = flags;
  return type;
}

// HLG input: an input pin connected with a whole VIDEOINFOHEADER2 whose
// control flags say colour information (0x80) and transfer function 16.
TEST(HlgVideoInput, OnlyAnInputConnectedWithHlgInAWholeVideoInfo2Counts) {
  constexpr DWORD kHlg = 0x80 | (16u << 27);
  const struct {
    const char* what;
    PIN_DIRECTION direction;
    GUID format;
    ULONG length;
    DWORD flags;
    bool hlg;
  } rows[] = {
      {"HLG input", PINDIR_INPUT, FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2), kHlg, true},
      {"transfer 15", PINDIR_INPUT, FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2), 0x80 | (15u << 27), false},
      {"no colour information", PINDIR_INPUT, FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2), 16u << 27, false},
      {"MPEG-2 video format", PINDIR_INPUT, FORMAT_MPEG2Video, sizeof(MPEG2VIDEOINFO), kHlg, false},
      {"short format block", PINDIR_INPUT, FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2) - 1, kHlg, false},
      {"output pin", PINDIR_OUTPUT, FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2), kHlg, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CHlgProbeFilter filter;
    filter.AddRef();
    const CMediaType type = VideoTypeWithFlags(row.format, row.length, row.flags);
    filter.Add(PINDIR_INPUT, nullptr);  // an unconnected input first
    filter.Add(row.direction, &type);
    EXPECT_EQ(IsHlgVideoInput(&filter), row.hlg);
  }
  EXPECT_FALSE(IsHlgVideoInput(nullptr));
}

}  // namespace
