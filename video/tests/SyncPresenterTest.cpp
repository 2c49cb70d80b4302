// The sync renderer's presenter against a mixer, an event sink and a clock
// of the test's own: its present thread shows the first frame after a start
// at once, times the next ones by the clock, lets a repeated time stamp go
// unseen and uncounted, drops a frame more than a display cycle late, and
// steps frame by frame; its factory and interfaces answer as the sync
// renderer's.
#include <gtest/gtest.h>

#include "platform/dshow/evcode.h"
#include "platform/lav/tests/LavTestMedia.h"
#include "platform/mfc/afxwin.h"
#include "platform/user/WindowCapture.h"
#include "video/d3d9/PresenterFactory.h"
#include "video/sync/SyncAllocatorPresenter.h"
#include "video/tests/EvrTestDoubles.h"
#include "video/tests/VideoTestSupport.h"
#include "video/tests/Vmr9TestSupport.h"

using namespace evr_test;
using DSObjects::EvrRenderState_Paused;
using PelkSync::CSyncAP;
using qmv::lav::test::WaitUntil;

namespace {

class SyncPresenterTest : public video_test::PresenterWindowTest {
 protected:
  SyncPresenterTest() : PresenterWindowTest(160, 120) {}
  void SetUp() override {
    PresenterWindowTest::SetUp();
    m_mixer.Attach(new TestMixer);
    m_sink.Attach(new TestSink);
    m_clock.Attach(new TestClock);
  }
  void TearDown() override {
    if (m_presenter) {
      static_cast<CSyncAP*>(m_presenter.p)->ReleaseServicePointers();
      m_presenter.Release();
    }
    PresenterWindowTest::TearDown();
  }
  // Made by the factory, given its services and a 64 x 48 RGB output type,
  // streaming begun (paused).
  CSyncAP* Started() {
    EXPECT_EQ(S_OK, PelkSync::CreateEVRSyncPresenter(CLSID_SyncAllocatorPresenter, m_window, false, &m_presenter));
    auto* p = static_cast<CSyncAP*>(m_presenter.p);
    if (!p) return nullptr;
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

TEST_F(SyncPresenterTest, TheFactoryTakesOnlyTheSyncRenderersClassAndItsInterfacesAnswer) {
  CComPtr<ISubPicAllocatorPresenter3> other;
  EXPECT_EQ(E_FAIL, PelkSync::CreateEVRSyncPresenter(CLSID_EVRAllocatorPresenter, m_window, false, &other));
  EXPECT_FALSE(other);
  CSyncAP* p = Started();
  ASSERT_TRUE(p);
  CComQIPtr<ISyncClockAdviser> adviser(m_presenter);
  ASSERT_TRUE(adviser);
  EXPECT_EQ(E_FAIL, adviser->AdviseSyncClock(nullptr));
  CComQIPtr<IMFVideoDisplayControl> display(m_presenter);
  EXPECT_TRUE(display);
  CComQIPtr<IMFVideoMixerBitmap> bitmap(m_presenter);
  EXPECT_FALSE(bitmap) << "the Media Foundation mixer bitmap is the EVR presenter's";
  // 25 frames a second on the 60 Hz display: at most two refreshes a frame.
  CComQIPtr<IMFRateSupport> rates(m_presenter);
  float fastest = 0, nearest = 0;
  EXPECT_EQ(S_OK, rates->GetFastestRate(MFRATE_FORWARD, FALSE, &fastest));
  EXPECT_EQ(2.0f, fastest);
  EXPECT_EQ(MF_E_UNSUPPORTED_RATE, rates->IsRateSupported(FALSE, -3.0f, &nearest));
  EXPECT_EQ(-2.0f, nearest);
}

TEST_F(SyncPresenterTest, TheFirstFrameShowsAtOnceAndTheNextWhenTheClockReachesIt) {
  m_app.Settings().m_rendererSettings.SynchronizeNearest = false;
  CSyncAP* p = Started();
  ASSERT_TRUE(p);
  ASSERT_EQ(EvrRenderState_Paused, p->RenderState());
  // Paused, its time far ahead of the clock: shown all the same.
  m_mixer->Queue(4000000, kRed);
  ASSERT_TRUE(WaitUntil([&] { return p->FramesDrawn() == 1; }));
  EXPECT_EQ(0x00FF0000u, CenterPixel());
  // Paused after that: nothing more is taken.
  m_mixer->Queue(4400000, kGreen);
  ASSERT_TRUE(WaitUntil([&] { return p->ScheduledSampleCount() == 1; }));
  // Running, the clock at the green frame's time.
  m_clock->time = 4400000;
  ASSERT_EQ(S_OK, p->OnClockStart(0, 0));
  ASSERT_TRUE(WaitUntil([&] { return p->FramesDrawn() == 2; }));
  EXPECT_EQ(0x0000FF00u, CenterPixel());
  // The same time stamp again: let go unseen and uncounted.
  m_mixer->Queue(4400000, kBlue);
  ASSERT_TRUE(WaitUntil([&] { return p->ScheduledSampleCount() == 0 && m_mixer->Waiting() == 0; }));
  ASSERT_TRUE(WaitUntil([&] { return p->FreeSampleCount() == p->SurfaceCount() - 1; }));
  EXPECT_EQ(2, p->FramesDrawn());
  EXPECT_EQ(0, p->FramesDropped());
  EXPECT_EQ(0x0000FF00u, CenterPixel());
  // End of stream with nothing left.
  EXPECT_EQ(S_OK, p->ProcessMessage(MFVP_MESSAGE_ENDOFSTREAM, 0));
  ASSERT_TRUE(WaitUntil([&] { return m_sink->Count(EC_COMPLETE) == 1; }));
}

TEST_F(SyncPresenterTest, AFrameMoreThanADisplayCycleLateIsDroppedAndTheNextNearestOneShown) {
  CSyncAP* p = Started();
  ASSERT_TRUE(p);
  m_mixer->Queue(400000, kRed);
  ASSERT_TRUE(WaitUntil([&] { return p->FramesDrawn() == 1; }));
  ASSERT_EQ(S_OK, p->OnClockStart(0, 0));
  // The clock 100 ms past the green frame (six cycles of 60 Hz): dropped;
  // the blue one, due in 30 ms, is shown at the v-blank nearest after.
  m_clock->time = 1800000;
  m_mixer->Queue(800000, kGreen);
  m_mixer->Queue(2100000, kBlue);
  ASSERT_TRUE(WaitUntil([&] { return p->FramesDrawn() == 2; }));
  EXPECT_EQ(1, p->FramesDropped());
  EXPECT_EQ(0x000000FFu, CenterPixel());
  int dropped = 0;
  CComQIPtr<IQualProp> quality(m_presenter);
  EXPECT_EQ(S_OK, quality->get_FramesDroppedInRenderer(&dropped));
  EXPECT_EQ(1, dropped);
}

// The film's last frame comes too late to be shown in time (a loaded
// machine decodes behind the clock) and is dropped; the end of the stream
// then comes with nothing queued. The last frame is on the screen, painted
// and counted, before the graph hears the end, and its paint measures the
// frame cycle from the frame shown before it.
struct LateLastCase {
  const char* name;
  bool endAsTheMixerHandsItOver;  // told as soon as the mixer gave the frame up, as the renderer does
};
class SyncLateLastFrameTest : public SyncPresenterTest, public ::testing::WithParamInterface<LateLastCase> {};

TEST_P(SyncLateLastFrameTest, IsShownBeforeTheEndOfTheStreamIsTold) {
  std::atomic<CSyncAP*> watched{nullptr};
  std::atomic<int> drawnAtEnd{-1};
  m_sink->onNotify = [&](long code) {
    CSyncAP* presenter = watched.load();
    if (code == EC_COMPLETE && presenter) drawnAtEnd = presenter->FramesDrawn();
  };
  CSyncAP* p = Started();
  ASSERT_TRUE(p);
  watched = p;
  m_mixer->Queue(400000, kRed);
  ASSERT_TRUE(WaitUntil([&] { return p->FramesDrawn() == 1; }));
  ASSERT_EQ(S_OK, p->OnClockStart(0, 0));
  // The green frame due in 10 ms: shown at the v-blank nearest after, at
  // most a cycle later, wherever the last paint put the v-blank.
  m_clock->time = 700000;
  m_mixer->Queue(800000, kGreen);
  ASSERT_TRUE(WaitUntil([&] { return p->FramesDrawn() == 2; }));
  // The clock 100 ms past the blue frame's time: far more than a cycle late.
  m_clock->time = 2200000;
  m_mixer->Queue(1200000, kBlue);
  if (GetParam().endAsTheMixerHandsItOver) {
    ASSERT_TRUE(WaitUntil([&] { return m_mixer->Waiting() == 0; }));
  } else {
    ASSERT_TRUE(WaitUntil([&] { return p->FramesDropped() == 1; }));
    EXPECT_EQ(0x0000FF00u, CenterPixel()) << "dropped while the stream goes on";
  }
  EXPECT_EQ(S_OK, p->ProcessMessage(MFVP_MESSAGE_ENDOFSTREAM, 0));
  ASSERT_TRUE(WaitUntil([&] { return m_sink->Count(EC_COMPLETE) == 1; }));
  EXPECT_EQ(3, drawnAtEnd.load()) << "painted before the end was told";
  EXPECT_EQ(0x000000FFu, CenterPixel());
  EXPECT_EQ(3, p->FramesDrawn());
  EXPECT_EQ(0, p->FramesDropped());
  // The average of the last four cycles, the start's zeros counted: 0 for
  // the first frame (shown whatever its time), 80 ms from it to the green
  // one (the first frame's time is not read), 40 ms on to the blue one.
  EXPECT_DOUBLE_EQ(30.0, p->FrameCycle());
}

INSTANTIATE_TEST_SUITE_P(Ends, SyncLateLastFrameTest,
                         ::testing::Values(LateLastCase{"AfterTheFrameWasDropped", false},
                                           LateLastCase{"AsTheMixerHandsItOver", true}),
                         [](const ::testing::TestParamInfo<LateLastCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SyncPresenterTest, AStepOfTwoPaintsTwoFramesThenCompletesAndACancelWithStepsLeftIsTold) {
  // The frames counted as the step is told complete (set before the
  // presenter's threads run).
  std::atomic<CSyncAP*> stepping{nullptr};
  std::atomic<int> drawnAtStep{-1};
  m_sink->onNotify = [&](long code) {
    CSyncAP* presenter = stepping.load();
    if (code == EC_STEP_COMPLETE && presenter && drawnAtStep.load() < 0) drawnAtStep = presenter->FramesDrawn();
  };
  CSyncAP* p = Started();
  stepping = p;
  ASSERT_TRUE(p);
  m_mixer->Queue(400000, kRed);
  ASSERT_TRUE(WaitUntil([&] { return p->FramesDrawn() == 1; }));
  ASSERT_EQ(S_OK, p->OnClockStart(0, 0));
  m_clock->time = 400000;
  EXPECT_EQ(S_OK, p->ProcessMessage(MFVP_MESSAGE_STEP, 2));
  // Stepping shows frames whatever their time.
  m_mixer->Queue(8000000, kGreen);
  m_mixer->Queue(9000000, kBlue);
  ASSERT_TRUE(WaitUntil([&] { return m_sink->Count(EC_STEP_COMPLETE) == 1; }));
  EXPECT_EQ(FALSE, m_sink->Of(EC_STEP_COMPLETE)[0].p1);
  EXPECT_EQ(3, drawnAtStep.load());
  EXPECT_EQ(3, p->FramesDrawn());
  EXPECT_EQ(0x000000FFu, CenterPixel());
  // Still stepping with no step asked: the next frame is held (looked at
  // after a while; it would be shown at once were it not).
  m_mixer->Queue(10000000, kRed);
  ASSERT_TRUE(WaitUntil([&] { return m_mixer->Waiting() == 0; }));
  EXPECT_FALSE(WaitUntil([&] { return p->FramesDrawn() == 4; }, 200));
  EXPECT_EQ(0x000000FFu, CenterPixel());
  EXPECT_EQ(S_OK, p->ProcessMessage(MFVP_MESSAGE_STEP, 3));
  EXPECT_EQ(S_OK, p->ProcessMessage(MFVP_MESSAGE_CANCELSTEP, 0));
  ASSERT_TRUE(WaitUntil([&] { return m_sink->Count(EC_STEP_COMPLETE) == 2; }));
  EXPECT_EQ(TRUE, m_sink->Of(EC_STEP_COMPLETE)[1].p1);
}

TEST_F(SyncPresenterTest, ADeviceResetWhilePlayingKeepsPlayingAndTellsTheNewDisplayAndSize) {
  CSyncAP* p = Started();
  ASSERT_TRUE(p);
  m_mixer->Queue(400000, kRed);
  ASSERT_TRUE(WaitUntil([&] { return p->FramesDrawn() == 1; }));
  m_clock->time = 800000;
  ASSERT_EQ(S_OK, p->OnClockStart(0, 0));
  // Another window and back: a reset asked for, which the main window then
  // has the graph thread make.
  EXPECT_EQ(S_OK, p->SetVideoWindow(m_main));
  EXPECT_EQ(S_OK, p->SetVideoWindow(m_window));
  ASSERT_TRUE(p->ResetDevice());
  EXPECT_EQ(DSObjects::EvrRenderState_Started, p->RenderState()) << "still playing";
  const auto sizes = m_sink->Of(EC_VIDEO_SIZE_CHANGED);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(MAKELPARAM(64, 48), sizes.back().p1);
  EXPECT_GE(m_sink->Count(EC_DISPLAY_CHANGED), 3);
  // The next frame, due in 30 ms (so that the v-blank nearest after it is
  // within a cycle of its time wherever the beam is), is shown on the new
  // device.
  m_mixer->Queue(1100000, kGreen);
  ASSERT_TRUE(WaitUntil([&] { return p->FramesDrawn() == 2; }));
  EXPECT_EQ(0x0000FF00u, CenterPixel());
}

}  // namespace
