// The edit-list editor in the real frame: the toggle asks before it turns
// the editor on, the clip commands mark the playing position, and the list
// is saved under the media's name in the lists' folder when the media
// closes, and read again when it opens.
#include <cstdlib>

#include "dialogs/EditListEditor.h"
#include "mainwindow/tests/MenusTestFixture.h"
#include "platform/testing/MediaTimes.h"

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
