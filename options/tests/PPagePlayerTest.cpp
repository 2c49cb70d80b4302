// The Player page: it shows the settings, keeps its dependent boxes enabled
// as the user edits, and Apply writes the settings, tells the main window and
// the file associations and sets the process priority.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/Edition.h"
#include "app/FileAssociations.h"
#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "options/PPagePlayer.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/threads/processthreadsapi.h"

namespace {

using namespace qmv::options_test;

using PPagePlayerTest = PageTest<CPPagePlayer>;

// File associations that only note what the shell's recent-documents list
// is told, put in place for one test.
class RecentDocsAssociations : public IFileAssociations {
 public:
  RecentDocsAssociations() { SetFileAssociations(this); }
  ~RecentDocsAssociations() override { SetFileAssociations(nullptr); }
  bool RegisterApp() override { return false; }
  bool GetIconLibVersion(UINT*) override { return false; }
  bool RegisterFormat(const CMediaFormatCategory&, bool, bool, bool) override { return false; }
  void UnregisterShellDropTargets() override {}
  void GetAssociatedExtensions(const CMediaFormats&, std::vector<CString>&) override {}
  void ReAssocIcons(const std::vector<CString>&) override {}
  void SetNoRecentDocs(bool noRecentDocs, bool updateRegistry) override {
    told.emplace_back(noRecentDocs, updateRegistry);
  }
  std::vector<std::pair<bool, bool>> told;  // (no recent documents, written to the registry)
};

TEST_F(PPagePlayerTest, ThePageShowsTheSettings) {
  settings().AllowMultipleInstances = true;
  settings().TitleBarTextStyle = 2;
  settings().TrayIcon = true;
  settings().Priority = 0x4000;  // any class but normal shows as above normal
  settings().KeepHistory = false;
  settings().RememberFilePos = true;
  Open();
  EXPECT_FALSE(Checked(page, IDC_PLAYER_SAME));
  EXPECT_TRUE(Checked(page, IDC_PLAYER_NEW));
  EXPECT_TRUE(Checked(page, IDC_PLAYER_TITLE_NONE));
  EXPECT_TRUE(Checked(page, IDC_PLAYER_TRAY));
  EXPECT_TRUE(Checked(page, IDC_PLAYER_PRIORITY));
  EXPECT_FALSE(Checked(page, IDC_PLAYER_INI));
  EXPECT_TRUE(Checked(page, IDC_PLAYER_FILE_POS));
  // Positions follow the history box; window position and size stay fixed.
  EXPECT_FALSE(Enabled(page, IDC_PLAYER_FILE_POS));
  EXPECT_FALSE(Enabled(page, IDC_PLAYER_DVD_POS));
  EXPECT_FALSE(Enabled(page, IDC_PLAYER_WINDOW_POS));
  EXPECT_FALSE(Enabled(page, IDC_PLAYER_WINDOW_SIZE));
  EXPECT_FALSE(Shown(page, IDC_PLAYER_PNS_ZOOM));
  // The title replacement only goes with "File name only".
  EXPECT_FALSE(Enabled(page, IDC_PLAYER_TITLE_TITLE));
}

// In QMV-ZUreda the page has no settings-store box, and the window's place,
// its size and the Pan&Scan zoom are the user's to keep or not; applying
// leaves the settings in the registry.
TEST_F(PPagePlayerTest, TheSecondEditionHasNoStoreBoxAndLetsTheWindowBoxesChange) {
  struct EditionBack {
    ~EditionBack() { SelectEdition(MainEdition()); }
  } back;
  SelectEdition(SecondEdition());
  settings().RememberWindowPos = true;
  settings().RememberWindowSize = true;
  settings().bRememberZoomLevel = false;
  settings().KeepHistory = false;
  Open();
  EXPECT_FALSE(Shown(page, IDC_PLAYER_INI));
  EXPECT_TRUE(Enabled(page, IDC_PLAYER_WINDOW_POS));
  EXPECT_TRUE(Enabled(page, IDC_PLAYER_WINDOW_SIZE));
  EXPECT_TRUE(Shown(page, IDC_PLAYER_PNS_ZOOM));
  EXPECT_FALSE(Enabled(page, IDC_PLAYER_FILE_POS)) << "positions still follow the history box";
  Idle(page);
  EXPECT_FALSE(Enabled(page, IDC_PLAYER_INI));
  Click(page, IDC_PLAYER_WINDOW_POS);
  Click(page, IDC_PLAYER_PNS_ZOOM);
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_FALSE(settings().RememberWindowPos);
  EXPECT_TRUE(settings().RememberWindowSize);
  EXPECT_TRUE(settings().bRememberZoomLevel);
  EXPECT_FALSE(Shown(page, IDC_PLAYER_INI));
  EXPECT_TRUE(app->m_mainStore.IsRegistry());
}

TEST_F(PPagePlayerTest, DependentBoxesFollowTheEditAtOnce) {
  settings().TitleBarTextStyle = 1;
  settings().KeepHistory = true;
  Open();
  EXPECT_TRUE(Enabled(page, IDC_PLAYER_TITLE_TITLE));
  EXPECT_TRUE(Enabled(page, IDC_PLAYER_DVD_POS));
  Click(page, IDC_PLAYER_TITLE_FULL);
  Idle(page);
  EXPECT_FALSE(Enabled(page, IDC_PLAYER_TITLE_TITLE));
  Click(page, IDC_PLAYER_KEEP_HISTORY);
  Idle(page);
  EXPECT_FALSE(Enabled(page, IDC_PLAYER_DVD_POS));
  EXPECT_FALSE(Enabled(page, IDC_PLAYER_FILE_POS));
  // Unhandled clicks enable Apply.
  EXPECT_TRUE(ApplyEnabled(sheet));
}

TEST_F(PPagePlayerTest, ApplyWritesTheSettingsAndTellsTheMainWindow) {
  settings().Priority = 0x4000;
  settings().KeepHistory = true;
  MediaHistoryEntry entry;
  entry.fileNames = {L"/media/a.mkv"};
  settings().m_mediaHistory.Add(entry, false);
  ASSERT_FALSE(settings().m_mediaHistory.entries.empty());
  std::vector<bool> trayCalls;
  std::vector<int> controlCalls;
  GetOptionsFrameHooks().showTrayIcon = [&](bool shown) { trayCalls.push_back(shown); };
  GetOptionsFrameHooks().updateControlState = [&](int code) { controlCalls.push_back(code); };
  RecentDocsAssociations associations;
  Open();
  Click(page, IDC_PLAYER_NEW);
  Click(page, IDC_PLAYER_TRAY);
  Click(page, IDC_PLAYER_KEEP_HISTORY);
  Press(sheet, PSBTN_APPLYNOW);

  EXPECT_TRUE(settings().AllowMultipleInstances);
  EXPECT_TRUE(settings().TrayIcon);
  EXPECT_FALSE(settings().KeepHistory);
  EXPECT_EQ(settings().Priority, 0x8000);
  EXPECT_TRUE(settings().RememberWindowPos);
  EXPECT_TRUE(settings().m_mediaHistory.entries.empty());
  EXPECT_EQ(trayCalls, std::vector<bool>{true});
  EXPECT_EQ(controlCalls, (std::vector<int>{2, 4}));
  // Without a history the shell is told to keep no list of the files.
  EXPECT_EQ(associations.told, (std::vector<std::pair<bool, bool>>{{true, true}}));
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), 0x8000u);
  // The box was left alone: the profile stays where it was.
  EXPECT_TRUE(app->m_mainStore.IsRegistry());
  EXPECT_GE(mainWindow->saves, 1);
  auto next = Reloaded();
  EXPECT_TRUE(next->AllowMultipleInstances);
  EXPECT_TRUE(next->TrayIcon);
  EXPECT_EQ(next->Priority, 0x8000);

  // Back to normal priority.
  Click(page, IDC_PLAYER_PRIORITY);
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().Priority, 0x20);
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), 0x20u);
  // The history back on: the shell may list the files again.
  Click(page, IDC_PLAYER_KEEP_HISTORY);
  Press(sheet, PSBTN_APPLYNOW);
  ASSERT_EQ(associations.told.size(), 3u);
  EXPECT_EQ(associations.told.back(), std::make_pair(false, true));
  EXPECT_TRUE(app->m_mainStore.IsRegistry());
}

}  // namespace
