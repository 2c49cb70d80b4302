// The Fullscreen page: the monitor list, the default auto-change table with
// the monitor's modes, rows editing, moving and removing without touching
// the default row, the hide delay kept usable, and rows whose stored mode the
// monitor lacks keeping that mode unless the user picks another.
#include <gtest/gtest.h>

#include <string>

#include "options/OptionsIds.h"
#include "options/PPageFullscreen.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/comctl/commctrl.h"
#include "platform/user/Monitors.h"

namespace {

using namespace qmv::options_test;
namespace user = qmv::platform::user;

void UseMonitors(int count) {
  user::MonitorDesc first;
  first.rect = {0, 0, 1920, 1080};
  first.work = first.rect;
  first.mode = {1920, 1080, 60, 32};
  first.modes = {{1920, 1080, 60, 32}, {1280, 720, 60, 32}, {1920, 1080, 24, 32},
                 {800, 600, 75, 16},   {600, 400, 60, 32},  {1920, 1080, 60, 32}};
  first.primary = true;
  user::MonitorDesc second;
  second.rect = {1920, 0, 1920 + 1280, 1024};
  second.work = second.rect;
  second.mode = {1280, 1024, 75, 32};
  second.modes = {{1280, 1024, 75, 32}, {1024, 768, 60, 32}};
  if (count == 1)
    user::SetMonitors({first});
  else
    user::SetMonitors({first, second});
}

FullscreenDisplayMode Mode(int width, int height, int freq) {
  FullscreenDisplayMode mode;
  mode.bValid = true;
  mode.bpp = 32;
  mode.width = width;
  mode.height = height;
  mode.freq = freq;
  return mode;
}

class PPageFullscreenTest : public PageTest<CPPageFullscreen> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    UseMonitors(2);
    settings().autoChangeFSMode.modes.clear();
  }
  std::wstring Cell(int row, int column) { return ListText(page.m_list.m_hWnd, row, column); }
  bool RowChecked(int row) { return (page.m_list.GetItemState(row, LVIS_STATEIMAGEMASK) >> 12) == 2; }
  void TypeInCell(int row, int column, const wchar_t* text) {
    page.m_list.SendDoLabelEdit(row, column);
    auto* edit = dynamic_cast<CEdit*>(page.m_list.InPlaceEditor());
    ASSERT_NE(edit, nullptr);
    edit->SetWindowText(text);
    page.m_list.EndInPlaceEdit(false);
  }
  void ChooseMode(int row, int entry) {
    page.m_list.SendDoLabelEdit(row, 3);
    auto* combo = dynamic_cast<CComboBox*>(page.m_list.InPlaceEditor());
    ASSERT_NE(combo, nullptr);
    combo->SetCurSel(entry);
    page.m_list.SendMessage(WM_COMMAND, MAKEWPARAM(kInPlaceComboId, CBN_SELCHANGE),
                            reinterpret_cast<LPARAM>(combo->m_hWnd));
    page.m_list.EndInPlaceEdit(false);
  }
  void SelectRow(int row) {
    page.m_list.SetItemState(-1, 0, LVIS_SELECTED);
    page.m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
};

TEST(FullscreenModes, OrderAndText) {
  FullscreenDisplayMode interlaced = Mode(1920, 1080, 60);
  interlaced.dwDisplayFlags = 2;
  EXPECT_TRUE(FullscreenModeLess(Mode(1280, 720, 60), Mode(1920, 1080, 24)));
  EXPECT_TRUE(FullscreenModeLess(Mode(1920, 1080, 24), Mode(1920, 1080, 60)));
  EXPECT_TRUE(FullscreenModeLess(interlaced, Mode(1920, 1080, 60)));
  EXPECT_EQ(std::wstring(FullscreenModeText(interlaced).GetString()), L"[ 60 ] @ 1920x1080 i");
  EXPECT_EQ(std::wstring(FullscreenModeText(Mode(1280, 720, 50)).GetString()), L"[ 50 ] @ 1280x720 p");
}

TEST_F(PPageFullscreenTest, AFreshProfileShowsTheNineDefaultRows) {
  Open();
  ASSERT_EQ(page.m_list.GetItemCount(), 9);
  EXPECT_EQ(Cell(0, 0), L"Default");
  EXPECT_EQ(Cell(0, 1), L"Other");
  EXPECT_EQ(Cell(1, 0), L"01");
  EXPECT_EQ(Cell(1, 1), L"23.500");
  EXPECT_EQ(Cell(8, 2), L"60.499");
  for (int row = 0; row < 9; ++row) {
    EXPECT_TRUE(RowChecked(row)) << row;
    EXPECT_EQ(Cell(row, 3), L"[ 60 ] @ 1920x1080 p") << row;
  }
  // 16-bit, narrow and repeated modes are left out.
  ASSERT_EQ(page.m_displayModes.size(), 3u);
  EXPECT_EQ(page.m_displayModesString[0], CString(L"[ 60 ] @ 1280x720 p"));
  EXPECT_EQ(page.m_nCurrentDisplayModeIndex, 2);
  // Two monitors: "Current" and one entry each.
  EXPECT_EQ(page.m_fullScreenMonitorCtrl.GetCount(), 3);
  EXPECT_TRUE(Enabled(page, IDC_FS_MONITOR));
}

TEST_F(PPageFullscreenTest, ARowKeepsAStoredModeTheMonitorLacks) {
  settings().autoChangeFSMode.modes = {{true, 0, 0, 0, Mode(1920, 1080, 60)},
                                       {true, 23.5, 23.981, 10, Mode(2560, 1440, 144)},
                                       {false, 49.5, 50.499, -20, Mode(2560, 1440, 144)}};
  Open();
  EXPECT_EQ(Cell(1, 3), L"[ 144 ] @ 2560x1440 p");
  EXPECT_FALSE(RowChecked(2));
  // The user picks a mode for the second row only.
  ChooseMode(2, 0);
  EXPECT_EQ(Cell(2, 3), L"[ 60 ] @ 1280x720 p");
  Press(sheet, PSBTN_APPLYNOW);
  const auto& modes = settings().autoChangeFSMode.modes;
  ASSERT_EQ(modes.size(), 3u);
  EXPECT_EQ(modes[1].dm, Mode(2560, 1440, 144));
  EXPECT_EQ(modes[1].msAudioDelay, 10);
  EXPECT_DOUBLE_EQ(modes[1].dFrameRateStop, 23.981);
  EXPECT_EQ(modes[2].dm, Mode(1280, 720, 60));
  EXPECT_FALSE(modes[2].bChecked);
  auto next = Reloaded();
  ASSERT_EQ(next->autoChangeFSMode.modes.size(), 3u);
  EXPECT_EQ(next->autoChangeFSMode.modes[1].dm.width, 2560);
  EXPECT_EQ(next->autoChangeFSMode.modes[1].dm.freq, 144);
}

TEST_F(PPageFullscreenTest, CellEditsAreKeptInRange) {
  Open();
  TypeInCell(1, 1, L"0.5");
  EXPECT_EQ(Cell(1, 1), L"1.000");
  TypeInCell(1, 2, L"200");
  EXPECT_EQ(Cell(1, 2), L"125.999");
  TypeInCell(1, 4, L"abc");
  EXPECT_EQ(Cell(1, 4), L"0");
  TypeInCell(2, 4, L"-35");
  // The default row's rates and delay do not edit.
  page.m_list.SendDoLabelEdit(0, 1);
  EXPECT_EQ(page.m_list.InPlaceEditor(), nullptr);
  EXPECT_TRUE(ApplyEnabled(sheet));
  settings().AudioTimeShift = 77;
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_DOUBLE_EQ(settings().autoChangeFSMode.modes[1].dFrameRateStart, 1.0);
  EXPECT_DOUBLE_EQ(settings().autoChangeFSMode.modes[1].dFrameRateStop, 125.999);
  EXPECT_EQ(settings().autoChangeFSMode.modes[2].msAudioDelay, -35);
  EXPECT_EQ(settings().autoChangeFSMode.modes[0].msAudioDelay, 77);
  EXPECT_DOUBLE_EQ(settings().autoChangeFSMode.modes[0].dFrameRateStart, 0.0);
}

TEST_F(PPageFullscreenTest, RowsMoveAndGoButTheDefaultRowStays) {
  settings().autoChangeFSMode.bEnabled = true;
  Open();
  SelectRow(1);
  Idle(page);
  EXPECT_FALSE(Enabled(page, IDC_FS_UP));
  Click(page, IDC_FS_UP);
  EXPECT_EQ(Cell(1, 1), L"23.500");
  Click(page, IDC_FS_DOWN);
  EXPECT_EQ(Cell(2, 1), L"23.500");
  EXPECT_EQ(Cell(2, 0), L"02");
  EXPECT_EQ(Cell(1, 1), L"23.982");
  SelectRow(0);
  Click(page, IDC_FS_DEL);
  EXPECT_EQ(page.m_list.GetItemCount(), 9);
  Click(page, IDC_FS_DOWN);
  EXPECT_EQ(Cell(0, 0), L"Default");
  SelectRow(8);
  Click(page, IDC_FS_DEL);
  EXPECT_EQ(page.m_list.GetItemCount(), 8);
  SelectRow(3);
  Click(page, IDC_FS_ADD);
  EXPECT_EQ(page.m_list.GetItemCount(), 9);
  EXPECT_EQ(Cell(4, 0), L"04");
  EXPECT_EQ(Cell(4, 1), L"1.000");
  EXPECT_FALSE(RowChecked(4));
  EXPECT_EQ(Cell(5, 0), L"05");
  Press(sheet, PSBTN_OK);
  ASSERT_EQ(settings().autoChangeFSMode.modes.size(), 9u);
  EXPECT_DOUBLE_EQ(settings().autoChangeFSMode.modes[2].dFrameRateStart, 23.5);
  EXPECT_FALSE(settings().autoChangeFSMode.modes[4].bChecked);
}

TEST_F(PPageFullscreenTest, AMovingCursorPolicyKeepsTheDelayUsable) {
  settings().HideFullscreenControlsPolicy = 1;
  Open();
  Choose(page, IDC_FS_HIDE_POLICY, 1);  // show when moving the cursor
  SetText(page, IDC_FS_HIDE_DELAY, L"50");
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().HideFullscreenControlsPolicy, 2);
  EXPECT_EQ(settings().HideFullscreenControlsDelay, 200);
  EXPECT_EQ(Text(page, IDC_FS_HIDE_DELAY), L"200");
  SetText(page, IDC_FS_HIDE_DELAY, L"0");
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().HideFullscreenControlsDelay, 0);
}

TEST_F(PPageFullscreenTest, AnotherMonitorSwitchesAutoChangeOff) {
  settings().autoChangeFSMode.bEnabled = true;
  Open();
  EXPECT_TRUE(Checked(page, IDC_FS_AUTOCHANGE));
  Choose(page, IDC_FS_MONITOR, 2);
  EXPECT_FALSE(Checked(page, IDC_FS_AUTOCHANGE));
  ASSERT_EQ(page.m_displayModes.size(), 2u);
  EXPECT_EQ(Cell(1, 3), L"[ 60 ] @ 1920x1080 p");  // the table as it was loaded
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().FullScreenMonitor, CString(L"\\\\.\\DISPLAY2"));
  EXPECT_FALSE(settings().autoChangeFSMode.bEnabled);
}

TEST_F(PPageFullscreenTest, AMissingMonitorShowsCurrentAndStaysStored) {
  settings().FullScreenMonitor = L"\\\\.\\DISPLAY7";
  settings().FullScreenMonitorDevice = L"Gone Adapter";
  Open();
  EXPECT_EQ(Selected(page, IDC_FS_MONITOR), 0);
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().FullScreenMonitor, CString(L"\\\\.\\DISPLAY7"));
  EXPECT_EQ(settings().FullScreenMonitorDevice, CString(L"Gone Adapter"));
}

TEST_F(PPageFullscreenTest, OneMonitorLeavesNoChoice) {
  UseMonitors(1);
  Open();
  EXPECT_FALSE(Enabled(page, IDC_FS_MONITOR));
  EXPECT_EQ(Text(page, IDC_FS_MONITOR), L"Current");
}

TEST_F(PPageFullscreenTest, PicturesOfThePage) {
  PicturesOfPage([] { return std::make_unique<CPPageFullscreen>(); }, "fullscreen");
}

}  // namespace
