// "Select command": the whole command table at first, the filter by name or
// id ignoring case with the matches from the end of the table, OK only with
// a row chosen, and the chosen row's command.
#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "dialogs/AddCommandDlg.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/comctl/commctrl.h"
#include "platform/testing/PumpUntil.h"
#include "platform/user/SimulatedTimers.h"

namespace {

using namespace qmv::options_test;

class AddCommandDlgTest : public OptionsTest {
 protected:
  void TearDown() override {
    if (dialog.m_hWnd) dialog.DestroyWindow();
    OptionsTest::TearDown();
  }
  // Typing starts the edit's short change timer, which filters the list:
  // wait for it, or it would fire later and drop a row chosen in between.
  void Filter(const wchar_t* text) {
    SetText(dialog, IDC_ADDCOMMAND_FILTER, text);
    ASSERT_TRUE(qmv::testing::PumpUntil([&] { return dialog.m_nFilterTimerID == 0; }));
  }
  CAddCommandDlg dialog{nullptr};
};

TEST_F(AddCommandDlgTest, TheFilterNarrowsTheCommands) {
  ASSERT_TRUE(dialog.Create(IDD_ADDCOMMAND, nullptr));
  Pump();
  ASSERT_EQ(dialog.m_list.GetItemCount(), 206);
  EXPECT_EQ(ListText(dialog.m_list.m_hWnd, 0, 0), L"Quick Open File");
  EXPECT_EQ(ListText(dialog.m_list.m_hWnd, 0, 1), L"969");
  EXPECT_FALSE(Enabled(dialog, IDOK));

  Filter(L"SUBTITLE DELAY");
  ASSERT_EQ(dialog.m_list.GetItemCount(), 2);
  // Table order is "Subtitle Delay -" then "+": the matches come reversed.
  EXPECT_EQ(ListText(dialog.m_list.m_hWnd, 0, 0), L"Subtitle Delay +");
  Filter(L"24044");
  ASSERT_EQ(dialog.m_list.GetItemCount(), 1);
  EXPECT_EQ(dialog.m_list.GetItemData(0), 24044u);

  SelectListItem(dialog.m_list.m_hWnd, 0);
  EXPECT_TRUE(Enabled(dialog, IDOK));
  Filter(L"");
  EXPECT_EQ(dialog.m_list.GetItemCount(), 206);
  EXPECT_FALSE(Enabled(dialog, IDOK));
  SelectListItem(dialog.m_list.m_hWnd, 1);
  Click(dialog, IDOK);
  EXPECT_EQ(dialog.GetSelectedCommand(), 800);
}

// The window's corner takes the buttons along and the list stretches with
// it; the filter stays, and the window cannot shrink below its template.
TEST_F(AddCommandDlgTest, TheListGrowsWithTheWindow) {
  ASSERT_TRUE(dialog.Create(IDD_ADDCOMMAND, nullptr));
  Pump();
  const auto rectOf = [&](int id) {
    CRect rect;
    dialog.GetDlgItem(id)->GetWindowRect(&rect);
    dialog.ScreenToClient(&rect);
    return rect;
  };
  const CRect list = rectOf(IDC_ADDCOMMAND_LIST), ok = rectOf(IDOK), cancel = rectOf(IDCANCEL),
              filter = rectOf(IDC_ADDCOMMAND_FILTER);
  CRect window;
  dialog.GetWindowRect(&window);
  dialog.SetWindowPos(nullptr, 0, 0, window.Width() + 120, window.Height() + 90, SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  EXPECT_EQ(rectOf(IDC_ADDCOMMAND_LIST), CRect(list.left, list.top, list.right + 120, list.bottom + 90));
  EXPECT_EQ(rectOf(IDOK), CRect(ok.left + 120, ok.top + 90, ok.right + 120, ok.bottom + 90));
  EXPECT_EQ(rectOf(IDCANCEL), CRect(cancel.left + 120, cancel.top + 90, cancel.right + 120, cancel.bottom + 90));
  EXPECT_EQ(rectOf(IDC_ADDCOMMAND_FILTER), filter);

  MINMAXINFO limits{};
  dialog.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, window.Width());
  EXPECT_EQ(limits.ptMinTrackSize.y, window.Height());
}

// Typing refilters once, 100 ms after the last key, on a simulated clock.
TEST_F(AddCommandDlgTest, QuickKeysRefilterOnceTheTypingPauses) {
  qmv::platform::user::SimulatedTimerClock clock;
  ASSERT_TRUE(dialog.Create(IDD_ADDCOMMAND, nullptr));
  Pump();
  ASSERT_EQ(dialog.m_list.GetItemCount(), 206);
  for (const wchar_t* typed : {L"s", L"su", L"sub"}) {
    SetText(dialog, IDC_ADDCOMMAND_FILTER, typed);
    clock.Advance(60);
    Pump();
    EXPECT_EQ(dialog.m_list.GetItemCount(), 206) << "typed " << typed;
  }
  clock.Advance(39);
  Pump();
  EXPECT_EQ(dialog.m_list.GetItemCount(), 206) << "99 ms after the last key";
  clock.Advance(1);
  Pump();
  const int shown = dialog.m_list.GetItemCount();
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, 206);
  for (int row = 0; row < shown; ++row) {
    std::wstring name = ListText(dialog.m_list.m_hWnd, row, 0), id = ListText(dialog.m_list.m_hWnd, row, 1);
    for (wchar_t& c : name) c = static_cast<wchar_t>(towlower(c));
    EXPECT_TRUE(name.find(L"sub") != std::wstring::npos || id.find(L"sub") != std::wstring::npos) << row;
  }
}

TEST_F(AddCommandDlgTest, Looks) {
  ForEachLook([&](const std::string& look) {
    CAddCommandDlg shown(nullptr);
    ASSERT_TRUE(shown.Create(IDD_ADDCOMMAND, nullptr));
    shown.ShowWindow(SW_SHOW);
    // Made larger by the user: the list fills the room.
    CRect window;
    shown.GetWindowRect(&window);
    shown.SetWindowPos(nullptr, 0, 0, window.Width() * 5 / 4, window.Height() * 5 / 4, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    SaveWindowPng(shown.m_hWnd, "addcommand-" + look + ".png");
    shown.DestroyWindow();
  });
}

}  // namespace
