// The View menu's remaining switches on the real frame, and the renderer
// commands this player keeps switched off.
#include "mainwindow/tests/MenusTestFixture.h"
#include "panels/OSD.h"
#include "panels/playlist/PlayerPlaylistBar.h"

namespace {

using namespace menus_test;

class MainFrmViewSwitchesTest : public MainFrmMenusTest {
 protected:
  // Without an on-screen display this gives an empty string, and the position below gives -1, so a
  // missing display fails a comparison instead of crashing the test.
  CString OsdText() const { return m_frame->GetOsd() ? m_frame->GetOsd()->GetMessageText() : CString(); }
  int OsdPosition() const { return m_frame->GetOsd() ? m_frame->GetOsd()->GetMessagePosition() : -1; }
};

TEST_F(MainFrmViewSwitchesTest, SwitchedOffCommandsAreGreyedAndDoNothing) {
  OpenAndPlay();
  m_frame->ShowWindow(SW_SHOWNORMAL);
  HMENU zoom = SubMenuAt(Bar(), {L"&View", L"&Zoom"});
  ASSERT_NE(zoom, nullptr);
  Open(zoom);
  EXPECT_TRUE(Greyed(zoom, 968)) << "Auto Fit";
  // The window rectangle is taken on both sides of the command, because a resize is how auto-fit
  // would show.
  CRect before;
  m_frame->GetWindowRect(&before);
  Command(968);
  CRect after;
  m_frame->GetWindowRect(&after);
  EXPECT_EQ(before, after);
  // The two lists hold close neighbours, such as 801 off and 800 on, so a check by broad id ranges
  // would fail here.
  for (UINT id : {801u, 861u, 882u, 4250u, 32769u, 33290u}) EXPECT_TRUE(CMainFrame::IsCommandSwitchedOff(id)) << id;
  for (UINT id : {800u, 877u, 879u, 4300u, 32779u, 33408u}) EXPECT_FALSE(CMainFrame::IsCommandSwitchedOff(id)) << id;
}

TEST_F(MainFrmViewSwitchesTest, ShuffleIsStoredPassedToThePlaylistAndShown) {
  // A known start makes the first toggle mean on and the second off, whatever the setting held
  // before.
  m_app.m_pSettings->ShufflePlaylistItems = false;
  Command(ID_PLAYLIST_TOGGLE_SHUFFLE);
  EXPECT_TRUE(m_app.m_pSettings->ShufflePlaylistItems);
  ASSERT_NE(m_frame->GetPlaylistBar(), nullptr);
  EXPECT_TRUE(m_frame->GetPlaylistBar()->Core().IsShuffle());
  EXPECT_EQ(CString(L"Shuffle: On"), OsdText());
  Command(ID_PLAYLIST_TOGGLE_SHUFFLE);
  EXPECT_FALSE(m_frame->GetPlaylistBar()->Core().IsShuffle());
  EXPECT_EQ(CString(L"Shuffle: Off"), OsdText());
}

TEST_F(MainFrmViewSwitchesTest, SyncModesExcludeEachOtherAsTheRendererNeeds) {
  // A reference into the live settings, so each check reads what the command before it has just
  // stored.
  VideoRendererSettings& r = m_app.m_pSettings->m_rendererSettings;
  r.SynchronizeClock = false;
  r.SynchronizeDisplay = true;
  r.SynchronizeNearest = false;
  // Starts on so that the nearest v-sync command has something to clear; the check for false would
  // otherwise prove nothing.
  r.VMRVSync = true;
  // They belong to the sync renderer: with another one they are greyed.
  m_app.m_pSettings->DSVidRen = 0;
  Command(ID_VIEW_SYNCHRONIZENEAREST);
  EXPECT_FALSE(r.SynchronizeNearest);
  m_app.m_pSettings->DSVidRen = 13;
  // Nearest v-sync goes with display synchronisation.
  Command(ID_VIEW_SYNCHRONIZENEAREST);
  EXPECT_TRUE(r.SynchronizeNearest);
  EXPECT_TRUE(r.SynchronizeDisplay);
  EXPECT_FALSE(r.VMRVSync);
  EXPECT_EQ(CString(L"Present at Nearest VSync: On"), OsdText());
  EXPECT_EQ(COSD::kTopRight, OsdPosition());
  // Video to display clears both others.
  Command(ID_VIEW_SYNCHRONIZEVIDEO);
  // Display and nearest were both on after the previous command, so this one has to clear them as
  // well as set the clock.
  EXPECT_TRUE(r.SynchronizeClock);
  EXPECT_FALSE(r.SynchronizeDisplay);
  EXPECT_FALSE(r.SynchronizeNearest);
  EXPECT_EQ(CString(L"Synchronize Video to Display: On"), OsdText());
  Command(ID_VIEW_SYNCHRONIZEVIDEO);
  EXPECT_FALSE(r.SynchronizeClock);
  EXPECT_EQ(CString(L"Synchronize Video to Display: Off"), OsdText());
  // With a file open only the nearest v-sync may still change.
  OpenAndPlay();
  // All three modes are off by now. With the file open the display switch stays off, while nearest
  // still goes from off to on.
  Command(ID_VIEW_SYNCHRONIZEDISPLAY);
  EXPECT_FALSE(r.SynchronizeDisplay);
  Command(ID_VIEW_SYNCHRONIZENEAREST);
  EXPECT_TRUE(r.SynchronizeNearest);
}

TEST_F(MainFrmViewSwitchesTest, Direct3DFullScreenTellsWhereItCanBeSeen) {
  m_app.m_pSettings->D3DFullScreen = false;
  Command(ID_VIEW_D3DFULLSCREEN);
  EXPECT_TRUE(m_app.m_pSettings->D3DFullScreen);
  // With nothing open the text is read from the status message; once a file plays, the same
  // command's text is read from the on-screen display.
  EXPECT_EQ(CStringW(L"D3D Fullscreen: On"), m_frame->GetStatusMessage().text.c_str());
  OpenAndPlay();
  Command(ID_VIEW_D3DFULLSCREEN);
  EXPECT_FALSE(m_app.m_pSettings->D3DFullScreen);
  EXPECT_EQ(CString(L"D3D Fullscreen: Off"), OsdText());
  // Auto-fit has nothing to fit for audio.
  Command(ID_VIEW_ZOOM_AUTOFIT_LARGER);
  // The text of the previous command is still there, so auto-fit has put up no message of its own.
  EXPECT_EQ(CString(L"D3D Fullscreen: Off"), OsdText());
}

}  // namespace
