// What the main window does before its message map: closing, the system
// menu's close, the taskbar's thumbnail buttons, the seek bar's margin, and
// the system's suspend, lock and horizontal wheel, on the real frame playing
// a WAV tone.
#include "mainwindow/tests/MenusTestFixture.h"
#include "panels/PlayerSeekBar.h"
#include "platform/shell/taskbar.h"

namespace {

using namespace menus_test;

constexpr UINT kSuspend = 0x4, kResume = 0x7;
constexpr UINT kLock = 0x7, kUnlock = 0x8;

class MainFrmWindowProcTest : public MainFrmMenusTest {
 protected:
  void TearDown() override {
    m_app.m_bClosing = false;
    CMainFrame::ForgetSystemPauses();
    MainFrmMenusTest::TearDown();
  }
  void Thumb(UINT button) {
    m_frame->SendMessage(WM_COMMAND, MAKEWPARAM(button, THBN_CLICKED), 0);
    RunPosted();
  }
};

TEST_F(MainFrmWindowProcTest, NothingReopensWhileThePlayerCloses) {
  Add(LongTone());
  m_playlist->EnsureCurrent();
  m_app.m_bClosing = true;
  EXPECT_EQ(0, m_frame->SendMessage(CMainFrame::WM_REOPEN));
  m_app.m_bClosing = false;
  m_frame->m_bSystemCloseRequested = true;
  EXPECT_EQ(0, m_frame->SendMessage(CMainFrame::WM_REOPEN));
  RunPosted();
  EXPECT_EQ(MediaLoadState::Closed, m_frame->GetLoadState());
}

TEST_F(MainFrmWindowProcTest, TheSystemMenusCloseAsksTheWindowToCloseOnce) {
  EXPECT_EQ(0, m_frame->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0));
  EXPECT_TRUE(m_frame->m_bSystemCloseRequested);
  MSG msg;
  ASSERT_TRUE(::PeekMessageW(&msg, m_frame->GetSafeHwnd(), WM_CLOSE, WM_CLOSE, PM_REMOVE));
  EXPECT_FALSE(::PeekMessageW(&msg, m_frame->GetSafeHwnd(), WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
  EXPECT_TRUE(::IsWindow(m_frame->GetSafeHwnd())) << "the close itself is the posted message's";
}

TEST_F(MainFrmWindowProcTest, ThumbnailButtonsDrivePlayback) {
  OpenAndPlay();
  Thumb(40002);
  EXPECT_EQ(State_Paused, m_frame->GetMediaState());
  Thumb(40002);
  EXPECT_EQ(State_Running, m_frame->GetMediaState());
  Thumb(40009);  // no such button
  EXPECT_EQ(State_Running, m_frame->GetMediaState());
  Thumb(40001);
  EXPECT_EQ(State_Stopped, m_frame->GetMediaState());
}

TEST_F(MainFrmWindowProcTest, APressNearTheSeekBarIsNotACaptionDrag) {
  m_frame->ShowWindow(SW_SHOWNORMAL);
  m_frame->RecalcLayout();
  CPlayerSeekBar* seek = m_frame->GetSeekBar();
  ASSERT_TRUE(seek && seek->GetSafeHwnd() && seek->IsWindowVisible());
  CRect bar;
  seek->GetWindowRect(&bar);
  m_frame->ScreenToClient(&bar);
  const int x = bar.CenterPoint().x;
  EXPECT_TRUE(m_frame->IsPointNearSeekBar(CPoint(x, bar.top + 1)));
  EXPECT_TRUE(m_frame->IsPointNearSeekBar(CPoint(x, bar.top - 10)));
  EXPECT_TRUE(m_frame->IsPointNearSeekBar(CPoint(x, bar.bottom + 15)));
  EXPECT_FALSE(m_frame->IsPointNearSeekBar(CPoint(x, bar.top - 20)));
  EXPECT_FALSE(m_frame->IsPointNearSeekBar(CPoint(x, bar.bottom + 17)));
}

TEST_F(MainFrmWindowProcTest, SuspendPausesOrClosesAsTheSettingSays) {
  m_app.m_pSettings->ReloadAfterLongPause = -1;
  OpenAndPlay();
  m_frame->SendMessage(WM_POWERBROADCAST, kSuspend, 0);
  EXPECT_EQ(State_Paused, m_frame->GetMediaState());
  EXPECT_TRUE(CMainFrame::ResumeAfterSuspendPending());
  m_frame->SendMessage(WM_POWERBROADCAST, kResume, 0);
  RunPosted();
  EXPECT_EQ(State_Running, m_frame->GetMediaState());

  m_app.m_pSettings->ReloadAfterLongPause = 0;
  m_frame->SendMessage(WM_POWERBROADCAST, kSuspend, 0);
  RunPosted();
  EXPECT_EQ(MediaLoadState::Closed, m_frame->GetLoadState());
  EXPECT_FALSE(CMainFrame::ResumeAfterSuspendPending());
  m_frame->SendMessage(WM_POWERBROADCAST, kResume, 0);
  RunPosted();
  EXPECT_EQ(MediaLoadState::Closed, m_frame->GetLoadState()) << "nothing starts on wake";
}

TEST_F(MainFrmWindowProcTest, LockingPausesVideoButNotMusic) {
  OpenAndPlay();
  m_frame->SendMessage(WM_WTSSESSION_CHANGE, kLock, 1);
  EXPECT_EQ(State_Running, m_frame->GetMediaState()) << "music plays on";
  // As a film would be.
  m_frame->m_fAudioOnly = false;
  m_frame->SendMessage(WM_WTSSESSION_CHANGE, kLock, 1);
  EXPECT_EQ(State_Paused, m_frame->GetMediaState());
  m_frame->SendMessage(WM_WTSSESSION_CHANGE, kUnlock, 1);
  EXPECT_EQ(State_Running, m_frame->GetMediaState());
  m_app.m_pSettings->LockNoPause = true;
  m_frame->SendMessage(WM_WTSSESSION_CHANGE, kLock, 1);
  EXPECT_EQ(State_Running, m_frame->GetMediaState());
  m_frame->m_fAudioOnly = true;
}

TEST_F(MainFrmWindowProcTest, TheHorizontalWheelRunsItsBinding) {
  m_app.m_pSettings->WheelRight = MouseCommands{ID_PLAY_PAUSE, 0, 0, 0};
  OpenAndPlay();
  m_frame->SendMessage(WM_MOUSEHWHEEL, MAKEWPARAM(0, 0), 0);
  RunPosted();
  EXPECT_EQ(State_Running, m_frame->GetMediaState()) << "no turn, no command";
  m_frame->SendMessage(WM_MOUSEHWHEEL, MAKEWPARAM(0, 120), 0);
  RunPosted();
  EXPECT_EQ(State_Paused, m_frame->GetMediaState());
}

}  // namespace
