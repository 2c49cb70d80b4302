// Frame steps in the main window through a renderer that steps itself: each
// forward step the graph completes is counted, the sound is silent while
// stepping and the status line says "Paused"; a step back from there goes
// to the frame before the last one stepped to, and ends the stepping with
// the sound given back.
#include "mainwindow/resource_menus.h"
#include "mainwindow/tests/VideoFrameFixture.h"
#include "platform/dshow/control.h"

namespace {

using namespace video_frame_test;

constexpr REFERENCE_TIME kFrame = 400000;  // the clip's 25 frames a second

class FrameStepFrameTest : public FrameFixture {
 protected:
  LONG Volume() {
    LONG volume = 1;
    if (ATL::CComQIPtr<IBasicAudio> audio = m_frame->m_pGB) audio->get_Volume(&volume);
    return volume;
  }
};

TEST_F(FrameStepFrameTest, StepsAreCountedSilentlyAndAStepBackGoesToTheFrameBeforeTheLast) {
  MakeFrame("frame-steps", 11);
  const fs::path clip = m_folder / "clip.mkv";
  ASSERT_TRUE(MakeRedOverBlue(clip, 320, 240, "libx264 -preset ultrafast"));
  OpenPaused(clip);
  ASSERT_EQ(0, Volume());
  REFERENCE_TIME start = 0;
  ASSERT_EQ(S_OK, m_frame->m_pMS->GetCurrentPosition(&start));

  for (int step = 1; step <= 3; ++step) {
    m_frame->SendMessageW(WM_COMMAND, ID_PLAY_FRAMESTEP);
    ASSERT_TRUE(PumpUntil([&] { return m_frame->FrameStepCount() == step; })) << "step " << step;
    EXPECT_TRUE(m_frame->IsFrameStepping());
    EXPECT_EQ(-10000, Volume()) << "silent while stepping";
    EXPECT_EQ(m_frame->GetStatusLineText().Left(6), CStringW(L"Paused"));
  }
  OAFilterState state = State_Running;
  ASSERT_EQ(S_OK, m_frame->m_pMC->GetState(5000, &state));
  EXPECT_EQ(State_Paused, state) << "each step ends paused on its frame";

  m_frame->SendMessageW(WM_COMMAND, ID_PLAY_FRAMESTEP_BACK);
  EXPECT_FALSE(m_frame->IsFrameStepping());
  EXPECT_EQ(0, m_frame->FrameStepCount());
  EXPECT_EQ(0, Volume()) << "the sound given back";
  EXPECT_EQ(start + 2 * kFrame, m_frame->GetPlaybackPosition());
}

}  // namespace
