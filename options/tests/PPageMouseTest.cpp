// The Mouse page: the three button lists and the grid show the settings,
// stored commands the lists lack become choices, "<...>" asks for any
// command, Default restores the built-in bindings and Apply stores them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "options/OptionsIds.h"
#include "options/PPageMouse.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/comctl/commctrl.h"

namespace {

using namespace qmv::options_test;

// The page with the command dialog answered by the test: a command, or
// nothing for Cancel.
class AnsweredMousePage : public CPPageMouse {
 public:
  std::optional<WORD> answer;
  int asked = 0;
  bool ChooseCommand(WORD& command) override {
    ++asked;
    if (!answer) return false;
    command = *answer;
    return true;
  }
};

class PPageMouseTest : public PageTest<AnsweredMousePage> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // The page was made before this test's settings.
    page.BuildActionLists();
  }
  std::wstring Cell(int row, int column) { return ListText(page.m_list.m_hWnd, row, column); }
  // Picks the entry of the cell's in-place list as the user does.
  void ChooseInCell(int row, int column, int entry) {
    page.m_list.SendDoLabelEdit(row, column);
    auto* combo = dynamic_cast<CComboBox*>(page.m_list.InPlaceEditor());
    ASSERT_NE(combo, nullptr);
    combo->SetCurSel(entry);
    page.m_list.SendMessage(WM_COMMAND, MAKEWPARAM(kInPlaceComboId, CBN_SELCHANGE),
                            reinterpret_cast<LPARAM>(combo->m_hWnd));
    page.m_list.EndInPlaceEdit(false);
  }
  std::wstring SelectedText(int id) { return Text(page, id); }
};

TEST_F(PPageMouseTest, ThePageShowsTheStoredBindings) {
  settings().ButtonLeft = 830;
  settings().ButtonLeftDblClick = 0;
  settings().ButtonRight = 800;  // Open File/URL: not one of the menus
  settings().WheelUp = {24044, 904, 0, 904};
  Open();
  EXPECT_EQ(SelectedText(IDC_MOUSE_LEFT), L"Fullscreen");
  EXPECT_EQ(Selected(page, IDC_MOUSE_LEFT_DBL), 0);
  EXPECT_EQ(SelectedText(IDC_MOUSE_RIGHT), L"Open File/URL");
  EXPECT_EQ(page.m_rightClick.GetCount(), 4);
  EXPECT_EQ(page.m_rightClick.GetItemData(3), 5032u);
  // Rows and columns.
  EXPECT_EQ(Cell(0, 0), L"Middle click");
  EXPECT_EQ(Cell(6, 0), L"Wheel Right");
  EXPECT_EQ(Cell(1, 1), L"Previous");
  EXPECT_EQ(Cell(3, 1), L"Move to Recycle Bin");
  EXPECT_EQ(Cell(3, 2), L"Jump Forward (large)");
  // The stored command became a choice of every wheel row, before "<...>".
  EXPECT_GE(page.m_wheelList.Find(24044), 0);
  EXPECT_EQ(page.m_wheelList.names.back(), CString(L"<...>"));
  EXPECT_EQ(page.m_wheelList.names.size(), page.m_wheelList.ids.size() + 1);
  EXPECT_LT(page.m_extraList.Find(24044), 0);
}

TEST_F(PPageMouseTest, GridCellsTakeTheChosenCommand) {
  Open();
  const int volumeDown = page.m_wheelList.Find(908);
  ChooseInCell(3, 3, volumeDown);
  EXPECT_EQ(page.m_ids[3][3], 908);
  EXPECT_EQ(Cell(3, 3), L"Volume Down");
  EXPECT_TRUE(ApplyEnabled(sheet));

  // "<...>" cancelled leaves the cell alone.
  const int more = static_cast<int>(page.m_wheelList.ids.size());
  ChooseInCell(4, 1, more);
  EXPECT_EQ(page.asked, 1);
  EXPECT_EQ(page.m_ids[4][1], 908);
  // A command the list has already is chosen, not added again.
  const size_t count = page.m_wheelList.ids.size();
  page.answer = 907;
  ChooseInCell(4, 1, more);
  EXPECT_EQ(page.m_ids[4][1], 907);
  EXPECT_EQ(page.m_wheelList.ids.size(), count);
  // A new one is added.
  page.answer = 800;
  ChooseInCell(5, 4, more);
  EXPECT_EQ(page.m_ids[5][4], 800);
  EXPECT_EQ(Cell(5, 4), L"Open File/URL");
  EXPECT_EQ(page.m_wheelList.ids.size(), count + 1);

  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().WheelUp, (MouseCommands{907, 904, 908, 904}));
  EXPECT_EQ(settings().WheelDown, (MouseCommands{907, 903, 0, 903}));
  EXPECT_EQ(settings().WheelLeft, (MouseCommands{0, 0, 0, 800}));
  auto next = Reloaded();
  EXPECT_EQ(next->WheelLeft, (MouseCommands{0, 0, 0, 800}));
  EXPECT_EQ(next->WheelUp, (MouseCommands{907, 904, 908, 904}));
}

TEST_F(PPageMouseTest, TheRightClickListAsksForOtherCommands) {
  Open();
  Choose(page, IDC_MOUSE_RIGHT, 2);
  page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MOUSE_RIGHT, CBN_SELENDOK),
                   reinterpret_cast<LPARAM>(page.m_rightClick.m_hWnd));
  EXPECT_EQ(page.asked, 1);
  EXPECT_EQ(SelectedText(IDC_MOUSE_RIGHT), L"Player Menu");
  page.answer = 804;
  Choose(page, IDC_MOUSE_RIGHT, 2);
  page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MOUSE_RIGHT, CBN_SELENDOK),
                   reinterpret_cast<LPARAM>(page.m_rightClick.m_hWnd));
  EXPECT_EQ(SelectedText(IDC_MOUSE_RIGHT), L"Close");
  EXPECT_EQ(page.m_rightClick.GetCount(), 4);
  Press(sheet, PSBTN_OK);
  EXPECT_EQ(settings().ButtonRight, 804u);
}

TEST_F(PPageMouseTest, DefaultRestoresTheBuiltInBindings) {
  settings().ButtonLeft = 0;
  settings().ButtonLeftDblClick = 889;
  settings().ButtonRight = 950;
  settings().ButtonX1 = {0, 0, 0, 0};
  settings().WheelUp = {0, 0, 0, 0};
  settings().WheelRight = {907, 907, 907, 907};
  Open();
  Click(page, IDC_MOUSE_DEFAULT);
  EXPECT_EQ(Cell(1, 1), L"Previous");
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().ButtonLeft, 889u);
  EXPECT_EQ(settings().ButtonLeftDblClick, 830u);
  EXPECT_EQ(settings().ButtonRight, 949u);
  EXPECT_EQ(settings().ButtonMiddle, (MouseCommands{0, 0, 0, 0}));
  EXPECT_EQ(settings().ButtonX1, (MouseCommands{921, 0, 0, 0}));
  EXPECT_EQ(settings().ButtonX2, (MouseCommands{922, 0, 0, 0}));
  EXPECT_EQ(settings().WheelUp, (MouseCommands{907, 904, 0, 904}));
  EXPECT_EQ(settings().WheelDown, (MouseCommands{908, 903, 0, 903}));
  EXPECT_EQ(settings().WheelRight, (MouseCommands{0, 0, 0, 0}));
}

TEST_F(PPageMouseTest, CancelKeepsTheSettings) {
  Open();
  Click(page, IDC_MOUSE_DEFAULT);
  Choose(page, IDC_MOUSE_LEFT, 0);
  Press(sheet, PSBTN_CANCEL);
  EXPECT_EQ(settings().ButtonLeft, 889u);
}

TEST_F(PPageMouseTest, PicturesOfThePage) {
  PicturesOfPage([] { return std::make_unique<AnsweredMousePage>(); }, "mouse");
}

}  // namespace
