// "Select command": the whole command table at first, the filter by name or
// id ignoring case with the matches from the end of the table, OK only with
// a row chosen, and the chosen row's command.
#include <gtest/gtest.h>

#include "dialogs/AddCommandDlg.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/comctl/commctrl.h"
#include "platform/testing/PumpUntil.h"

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

}  // namespace
