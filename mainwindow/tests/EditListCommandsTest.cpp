// The edit-list editor in the real frame: the toggle asks before it turns
// the editor on, the clip commands mark the playing position, and the list
// is saved under the media's name in the lists' folder when the media
// closes, and read again when it opens.
#include <cstdlib>

#include "dialogs/EditListEditor.h"
#include "mainwindow/tests/MenusTestFixture.h"
#include "platform/testing/MediaTimes.h"
#include "platform/user/WindowCapture.h"
#include "theme/ThemeDialogs.h"
#include "theme/ThemeSettings.h"

namespace {

using namespace menus_test;

using qmv::testing::kSecond;

class EditListCommandsTest : public MainFrmMenusTest {
 protected:
  void TearDown() override {
    unsetenv("QMV_ANSWERS");
    MainFrmMenusTest::TearDown();
  }
  void Answer(const std::string& rules) { setenv("QMV_ANSWERS", rules.c_str(), 1); }
  CEditListEditor& Editor() { return *m_frame->GetEditListEditor(); }
  bool Shown() { return (Editor().GetStyle() & WS_VISIBLE) != 0; }
  void PauseAt(REFERENCE_TIME position) {
    m_frame->SeekToPosition(position, false);
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetPlaybackPosition() == position; }));
  }
};

TEST_F(EditListCommandsTest, TheToggleAsksFirstAndTheClipCommandsMarkThePlayingPosition) {
  ASSERT_NE(m_frame->GetEditListEditor(), nullptr);
  EXPECT_FALSE(Shown());
  m_app.m_pSettings->EnableEDLEditor = false;
  Answer("messagebox text=\"Do you want to activate the EDL editor?\" -> no");
  Command(CMainFrame::kEditListToggleCommand);
  EXPECT_FALSE(m_app.m_pSettings->EnableEDLEditor);
  EXPECT_FALSE(Shown());

  // Off: the clip commands do nothing.
  OpenAndPlay();
  Command(ID_PLAY_PAUSE);
  Command(CMainFrame::kEditListNewClipCommand);
  EXPECT_TRUE(Editor().Clips().empty());
  m_frame->CloseMediaOrPostpone();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));

  Answer("messagebox text=\"Do you want to activate the EDL editor?\" -> yes");
  Command(CMainFrame::kEditListToggleCommand);
  EXPECT_TRUE(m_app.m_pSettings->EnableEDLEditor);
  EXPECT_TRUE(Shown());

  OpenAndPlay();
  const CString list = Editor().FileName();
  EXPECT_EQ(list, EditListFileName(EditListSettingsFolder(), L"long.wav"));
  Command(ID_PLAY_PAUSE);
  PauseAt(1 * kSecond);
  Command(CMainFrame::kEditListNewClipCommand);
  PauseAt(3 * kSecond);
  Command(CMainFrame::kEditListNewClipCommand);
  PauseAt(5 * kSecond);
  Command(CMainFrame::kEditListSetOutCommand);
  PauseAt(4 * kSecond);
  Command(CMainFrame::kEditListSetInCommand);
  m_frame->CloseMediaOrPostpone();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));
  std::vector<CString> lines;
  ASSERT_TRUE(ReadEditListTextLines(list, lines));
  EXPECT_EQ(lines, (std::vector<CString>{L"00:00:01,000\t00:00:03,000\t\t\t", L"00:00:04,000\t00:00:05,000\t\t\t"}));

  // Opened again: the clips are back.
  OpenAndPlay();
  ASSERT_EQ(Editor().Clips().size(), 2u);
  EXPECT_EQ(Editor().Clips().back().m_in, 4 * kSecond);
  EXPECT_TRUE(Editor().FileOpened());
}

}  // namespace

namespace {

// The main window's panels dock on themed dock bars and float in themed
// frames: floated in the dark look, the editor's frame has a dark caption.
TEST_F(EditListCommandsTest, TheEditorFloatsInADarkCaptionedFrameInTheDarkLook) {
  // The dark look, given back at the end.
  const ThemeSettingsValues saved = ThemeSettings();
  struct Restore {
    const ThemeSettingsValues& values;
    ~Restore() {
      ThemeSettings() = values;
      ApplyThemeChange();
    }
  } restore{saved};
  ThemeSettings().qmvTheme = true;
  ThemeSettings().modernThemeMode = 0;
  ThemeSettings().modernThemeStyle = 2;
  ApplyThemeChange();
  for (UINT side : {AFX_IDW_DOCKBAR_TOP, AFX_IDW_DOCKBAR_BOTTOM, AFX_IDW_DOCKBAR_LEFT, AFX_IDW_DOCKBAR_RIGHT}) {
    CControlBar* dock = m_frame->GetControlBar(side);
    ASSERT_NE(dock, nullptr) << side;
    EXPECT_TRUE(dock->IsKindOf(RUNTIME_CLASS(CQMVThemeDockBar))) << side;
  }
  m_frame->ShowControlBar(&Editor(), TRUE, FALSE);
  m_frame->FloatControlBar(&Editor(), CPoint(120, 120));
  CFrameWnd* floating = Editor().GetParentFrame();
  ASSERT_NE(floating, nullptr);
  ASSERT_NE(floating, m_frame.get());
  EXPECT_TRUE(floating->IsKindOf(RUNTIME_CLASS(CQMVThemeMiniDockFrameWnd)));
  ::RedrawWindow(floating->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
  auto pixels = qmv::platform::user::CaptureWindow(floating->GetSafeHwnd());
  ASSERT_TRUE(pixels);
  CRect window, client;
  floating->GetWindowRect(&window);
  floating->GetClientRect(&client);
  floating->ClientToScreen(&client);
  const std::uint32_t caption = pixels->Pixel(window.Width() / 4, (client.top - window.top) / 2);
  const int brightness = ((caption >> 16) & 0xFF) + ((caption >> 8) & 0xFF) + (caption & 0xFF);
  EXPECT_LT(brightness, 3 * 0x60) << std::hex << caption;
}

}  // namespace
