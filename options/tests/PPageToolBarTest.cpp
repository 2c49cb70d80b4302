// The Toolbar page: which folders are image sets, the lists it fills from
// the settings, the custom buttons' commands chosen through "<...>", the
// size range, and the tool bar told only about what changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/PathUtils.h"
#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "options/PPageToolBar.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/fs/pathmap.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using namespace qmv::options_test;
namespace fs = std::filesystem;

// Stands in for the page's own way of asking for a command: the test sets choose to the answer it
// wants. With choose empty, ChooseCommand returns false without calling it, which the page must
// take as a cancelled choice.
class TestToolBarPage : public CPPageToolBar {
 public:
  std::function<bool(WORD&)> choose;

 protected:
  bool ChooseCommand(WORD& command) override { return choose && choose(command); }
};

CString ToolbarWinPath(const fs::path& path) { return qmv::platform::PosixPathToWindows(path.string()).c_str(); }

// Each file holds a single "x", so a folder can pass as an image set here only by its file names,
// not by pictures that can be read.
void MakeSet(const fs::path& folder, std::initializer_list<const char*> files) {
  fs::create_directories(folder);
  for (const char* file : files) std::ofstream(folder / file) << "x";
}

class PPageToolBarTest : public PageTest<TestToolBarPage> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    GetOptionsFrameHooks().recalcLayout = [this] { ++layouts; };
    GetOptionsFrameHooks().arrangeToolbar = [this] { ++arranged; };
    // Only these two events are recorded, so an empty list later says nothing about other events.
    GetAppEventRouter().Subscribe(listener, {QmvEvent::ToolBarSizeChanged, QmvEvent::ToolBarImagesChanged},
                                  [this](QmvEvent e) { events.push_back(e); });
  }
  void TearDown() override {
    PageTest::TearDown();
    // The variable belongs to the whole process, so answers left in it would still be there for
    // the next test.
    unsetenv("QMV_ANSWERS");
  }
  // The user picks the entry and closes the list on it.
  void Confirm(int id, int item) {
    // CB_SETCURSEL sends no notification to the parent, so the CBN_SELENDOK that a real pick would
    // raise is sent by hand afterwards.
    page.SendDlgItemMessage(id, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    page.SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(page.GetDlgItem(id)->m_hWnd));
    Pump();
  }
  int layouts = 0, arranged = 0;
  EventSubscriber listener;
  std::vector<QmvEvent> events;
};

TEST(ToolbarImageFolders, WhichFoldersAreImageSets) {
  const fs::path root = qmv::testing::MakeTestDir("toolbar-sets");
  struct Case {
    const char* name;
    std::initializer_list<const char*> files;
    // The expected result is 2 for a full set with a 16 size, 1 for a set that lacks only 16, and
    // -1 for no set. In the third case the SVG files lack 48, so the complete PNG files decide and
    // give 2; in the last one both kinds lack 32.
    int kind;
  } cases[] = {
      {"svg-no16", {"buttons24.svg", "buttons32.svg", "buttons48.svg", "buttons64.svg"}, 1},
      {"svg-all", {"buttons16.svg", "buttons24.svg", "buttons32.svg", "buttons48.svg", "buttons64.svg"}, 2},
      {"png-when-svg-short",
       {"buttons16.svg", "buttons24.svg", "buttons32.svg", "buttons64.svg", "buttons16.png", "buttons24.png",
        "buttons32.png", "buttons48.png", "buttons64.png"},
       2},
      {"no32",
       {"buttons16.svg", "buttons24.svg", "buttons48.svg", "buttons64.svg", "buttons24.png", "buttons48.png",
        "buttons64.png"},
       -1},
  };
  for (const Case& c : cases) {
    MakeSet(root / c.name, c.files);
    EXPECT_EQ(CheckToolbarImageFolder(ToolbarWinPath(root / c.name)), c.kind) << c.name;
  }
}

TEST_F(PPageToolBarTest, TheListsShowTheSettings) {
  CString appData;
  ASSERT_TRUE(GetAppDataFolder(appData));
  std::string posix;
  ASSERT_TRUE(qmv::platform::WindowsPathToPosix(std::wstring(appData.GetString()), posix));
  MakeSet(fs::path(posix) / "toolbars" / "Glass", {"buttons24.png", "buttons32.png", "buttons48.png", "buttons64.png"});
  settings().ToolbarType = 1;
  settings().ToolbarName = L"Glass";
  settings().ToolbarAlignment = 2;
  settings().ToolbarAction2 = 889;         // play/pause
  settings().ToolbarRightAction1 = 65000;  // no such command
  Open();
  EXPECT_EQ(Text(page, IDC_TB_STYLE), L"Glass");
  EXPECT_EQ(Text(page, IDC_TB_ALIGNMENT), L"Right");
  EXPECT_EQ(Text(page, IDC_TB_SCALE), L"24");
  EXPECT_EQ(Text(page, IDC_TB_ACTION_FIRST), L"None");
  // The three entries are None, the stored command 889 and the last one, which opens the choice.
  EXPECT_EQ(page.m_actions[1].GetCount(), 3);
  EXPECT_EQ(page.m_actions[1].GetItemData(page.m_actions[1].GetCurSel()), 889u);
  EXPECT_EQ(Text(page, IDC_TB_RIGHT_ACTION_FIRST), L"None");
  Press(sheet, PSBTN_APPLYNOW);
  auto reloaded = Reloaded();
  // The unknown command was shown as None, and Apply writes that back as 0 although the user
  // touched nothing.
  EXPECT_EQ(reloaded->ToolbarRightAction1, 0);
  EXPECT_EQ(reloaded->ToolbarAction2, 889);
  EXPECT_EQ(reloaded->ToolbarName, CString(L"Glass"));
  // Size, images and alignment are as they were, so this Apply must neither raise a tool bar event
  // nor lay the frame out again.
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(layouts, 0);
  // The set was made in the application data folder, not in a folder of this test, so it is
  // removed here; a failed EXPECT above does not skip this line.
  fs::remove_all(fs::path(posix) / "toolbars" / "Glass");
}

TEST_F(PPageToolBarTest, ACommandChosenThroughMoreStandsOnce) {
  page.choose = [](WORD& command) {
    command = 830;  // full screen
    return true;
  };
  Open();
  CComboBox& list = page.m_actions[0];
  // The last entry is looked up anew in each round because the first choice adds 830 to the list
  // and moves it down. The second round must select the 830 already there, leaving None, 830 and
  // the choosing entry.
  for (int round = 0; round < 2; ++round) Confirm(IDC_TB_ACTION_FIRST, list.GetCount() - 1);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetItemData(list.GetCurSel()), 830u);
  page.choose = nullptr;  // cancelled
  // List 5 is the second button on the right, stored as ToolbarRightAction2. A cancelled choice
  // must put it back on None and store 0.
  Confirm(IDC_TB_ACTION_FIRST + 5, page.m_actions[5].GetCount() - 1);
  EXPECT_EQ(Text(page, IDC_TB_ACTION_FIRST + 5), L"None");
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(Reloaded()->ToolbarAction1, 830);
  EXPECT_EQ(Reloaded()->ToolbarRightAction2, 0);
}

TEST_F(PPageToolBarTest, TheToolBarHearsOnlyWhatChanged) {
  Open();
  Choose(page, IDC_TB_ALIGNMENT, 1);
  Press(sheet, PSBTN_APPLYNOW);
  // A new alignment reaches the frame through the two hooks, once each, and not through an event.
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(arranged, 1);
  EXPECT_EQ(layouts, 1);
  SetText(page, IDC_TB_SCALE, L"48");
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(events, (std::vector<QmvEvent>{QmvEvent::ToolBarSizeChanged}));
  EXPECT_EQ(Reloaded()->DefaultToolbarSize, 48);
  EXPECT_EQ(Reloaded()->ToolbarAlignment, 1);
  // The refused size brings up a message box, so its answer has to be in place before Apply; 200
  // must then leave the 48 applied earlier.
  setenv("QMV_ANSWERS", "messagebox -> ok", 1);
  SetText(page, IDC_TB_SCALE, L"200");
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().DefaultToolbarSize, 48);
}

TEST_F(PPageToolBarTest, PicturesOfThePage) {
  PicturesOfPage([] { return std::make_unique<CPPageToolBar>(); }, "toolbar");
}

}  // namespace
