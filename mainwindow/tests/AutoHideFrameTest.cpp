// Auto-hide on the real frame: in full screen with a file playing the seek
// bar, tool bar and status bar go, come back while the cursor moves over the
// bottom band as high as they are, and go again when it leaves; "Never
// show" keeps them away; the docked playlist hides with its side and shows
// while the cursor hovers that side, though not in the second after it was
// shown; leaving full screen brings all back.
#include "mainwindow/tests/FrameCursor.h"
#include "mainwindow/tests/MenusTestFixture.h"
#include "panels/ControlsLayout.h"
#include "panels/PlayerInfoBar.h"
#include "panels/PlayerSeekBar.h"
#include "panels/PlayerStatusBar.h"
#include "panels/playlist/PlayerPlaylistBar.h"
#include "platform/user/Monitors.h"
#include "routing/ArtView.h"

namespace {

using namespace menus_test;
namespace user = qmv::platform::user;

class AutoHideFrameTest : public MainFrmMenusTest {
 protected:
  // The cursor goes to the screen point and the video area hears of it.
  void MoveTo(CPoint screen) { frame_test::MoveCursorOverVideo(*m_frame, screen); }
  CRect ScreenClient() const {
    CRect client;
    m_frame->GetClientRect(&client);
    m_frame->ClientToScreen(&client);
    return client;
  }
  bool BarsVisible() const {
    return m_frame->GetSeekBar()->IsWindowVisible() && m_frame->GetStatusBar()->IsWindowVisible();
  }
  bool BarsHidden() const {
    return !m_frame->GetSeekBar()->IsWindowVisible() && !m_frame->GetStatusBar()->IsWindowVisible();
  }
};

TEST_F(AutoHideFrameTest, InFullScreenTheBarsShowOnlyWhileTheCursorIsOverTheBottomBand) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  m_frame->ShowWindow(SW_SHOW);
  CMainFrameControls* controls = m_frame->GetControls();
  ASSERT_TRUE(controls);
  EXPECT_EQ(controls->ShownMask(), 19);
  const int barsHeight = controls->GetToolbarsHeight(19);
  ASSERT_GT(barsHeight, 0);

  const CRect monitor = user::Monitors().front().rect;
  ::SetCursorPos(monitor.CenterPoint().x, monitor.CenterPoint().y);
  Command(ID_VIEW_FULLSCREEN);
  EXPECT_EQ(controls->ShownMask(), 0);
  EXPECT_TRUE(BarsHidden());

  const CRect client = ScreenClient();
  MoveTo(CPoint(client.CenterPoint().x, client.bottom - barsHeight));
  EXPECT_EQ(controls->ShownMask(), 19);
  EXPECT_TRUE(BarsVisible());

  MoveTo(CPoint(client.CenterPoint().x, client.bottom - barsHeight - 1));
  EXPECT_EQ(controls->ShownMask(), 0);
  EXPECT_TRUE(BarsHidden());

  Command(ID_VIEW_FULLSCREEN);
  EXPECT_EQ(controls->ShownMask(), 19);
  EXPECT_TRUE(BarsVisible());
}

TEST_F(AutoHideFrameTest, NeverShowKeepsTheBarsAwayInFullScreenAndAPanelToggledOnOnlyWaits) {
  m_app.m_pSettings->HideFullscreenControlsPolicy = 0;
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  m_frame->ShowWindow(SW_SHOW);
  CMainFrameControls* controls = m_frame->GetControls();
  Command(ID_VIEW_FULLSCREEN);
  EXPECT_TRUE(BarsHidden());
  const CRect client = ScreenClient();
  MoveTo(CPoint(client.CenterPoint().x, client.bottom - 2));
  EXPECT_EQ(controls->ShownMask(), 0);
  EXPECT_TRUE(BarsHidden());

  CPlayerPlaylistBar* playlist = m_frame->GetPlaylistBar();
  Command(CPlayerPlaylistBar::kPanelId);
  EXPECT_FALSE(playlist->IsWindowVisible());
  EXPECT_TRUE(playlist->IsHiddenByAutoHide());

  Command(ID_VIEW_FULLSCREEN);
  EXPECT_TRUE(BarsVisible());
  EXPECT_TRUE(playlist->IsWindowVisible()) << "the waiting panel shows once full screen ends";
  EXPECT_FALSE(playlist->IsHiddenByAutoHide());
}

TEST_F(AutoHideFrameTest, TheDockedPlaylistHidesWithItsSideAndShowsWhileTheCursorHoversIt) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  m_frame->ShowWindow(SW_SHOW);
  ULONGLONG now = 500000;
  m_frame->GetControls()->SetClock([&] { return now; });
  CPlayerPlaylistBar* playlist = m_frame->GetPlaylistBar();
  Command(CPlayerPlaylistBar::kPanelId);
  ASSERT_TRUE(playlist->IsWindowVisible());
  EXPECT_EQ(CMainFrameControls::ZoneOfPanel(playlist), autohide::kRight);
  CRect panel;
  playlist->GetWindowRect(&panel);

  // Out of full screen a pass lets go of the side a panel was shown on, and
  // the frame's shared timer may run one at any moment: the second is let
  // run out, so that the side goes at once, whether a pass ran or not.
  now += 1000;
  const CRect monitor = user::Monitors().front().rect;
  ::SetCursorPos(monitor.CenterPoint().x, monitor.CenterPoint().y);
  Command(ID_VIEW_FULLSCREEN);
  const CRect client = ScreenClient();
  MoveTo(client.CenterPoint());
  EXPECT_FALSE(playlist->IsWindowVisible());
  EXPECT_TRUE(playlist->IsHiddenByAutoHide());

  // Within the panel's width of the right edge.
  MoveTo(CPoint(client.right - panel.Width() + 4, client.CenterPoint().y));
  EXPECT_TRUE(playlist->IsWindowVisible());
  EXPECT_FALSE(playlist->IsHiddenByAutoHide());
  MoveTo(client.CenterPoint());
  EXPECT_FALSE(playlist->IsWindowVisible());

  // Turned off and on again in full screen, the panel keeps its side for a
  // second.
  Command(CPlayerPlaylistBar::kPanelId);
  EXPECT_FALSE(playlist->IsWindowVisible());
  EXPECT_FALSE(playlist->IsHiddenByAutoHide());
  Command(CPlayerPlaylistBar::kPanelId);
  MoveTo(client.CenterPoint() + CPoint(5, 5));
  EXPECT_TRUE(playlist->IsWindowVisible()) << "a panel just shown keeps its side for a second";
  now += 999;
  MoveTo(client.CenterPoint());
  EXPECT_TRUE(playlist->IsWindowVisible());
  now += 1;
  MoveTo(client.CenterPoint() + CPoint(5, 5));
  EXPECT_FALSE(playlist->IsWindowVisible());
  EXPECT_TRUE(playlist->IsHiddenByAutoHide());
}

// View > Information shows the information bar above the status bar with
// the media's lines, and takes it away again.
TEST_F(AutoHideFrameTest, TheInformationBarShowsTheMediasLinesWhenSelected) {
  // A tone with a chapter file beside it: the bar gets a Chapter line.
  std::ofstream(m_folder / "long.xchp") << "00:00:00,000 Opening\n00:02:00,000 Close\n";
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  m_frame->ShowWindow(SW_SHOW);
  CPlayerInfoBar* info = m_frame->GetInfoBar();
  ASSERT_TRUE(info && info->GetSafeHwnd());
  EXPECT_FALSE(info->IsWindowVisible()) << "not in the default selection";
  Command(820);
  EXPECT_EQ(m_app.m_pSettings->ControlState, 19 | 4);
  EXPECT_TRUE(info->IsWindowVisible());
  m_frame->UpdateBarsOnTick();
  // Every line with a value shows; lines without one are none.
  int withValue = 0;
  for (const auto& line : m_frame->GetMediaInfoLines()) {
    CString value = line.value;
    if (value.Trim().IsEmpty()) continue;
    ++withValue;
    CString shown;
    info->GetLine(line.label, shown);
    EXPECT_EQ(shown, value) << CStringA(line.label).GetString();
  }
  EXPECT_EQ(info->LineCount(), withValue);
  EXPECT_GE(withValue, 1);
  CString chapter;
  info->GetLine(L"Chapter", chapter);
  EXPECT_NE(chapter.Find(L"Opening"), -1) << CStringA(chapter).GetString();
  // Above the status bar, below the tool bar.
  CRect infoRect, status, tools;
  info->GetWindowRect(&infoRect);
  m_frame->GetStatusBar()->GetWindowRect(&status);
  EXPECT_LE(infoRect.bottom, status.top);
  Command(820);
  EXPECT_EQ(m_app.m_pSettings->ControlState, 19);
  EXPECT_FALSE(info->IsWindowVisible());
}

}  // namespace
