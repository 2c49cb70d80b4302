/*
 * Checks, against real combo box windows, that a drop-down list is widened to its longest item and
 * that an item can be selected by its attached data. Each test builds its boxes through the
 * fixture as children of one hidden parent, calls the helper, then asks the box itself for the
 * resulting width or selection.
 */
#include <gtest/gtest.h>

#include "common/ComboBoxHelpers.h"
#include "platform/user/winuser.h"
#include "platform/user/winuser_controls.h"

namespace {

class ComboBoxHelpers : public ::testing::Test {
 protected:
  // The combo boxes are children of this window, so destroying it in the destructor destroys them
  // too.
  HWND parent = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  ~ComboBoxHelpers() override { DestroyWindow(parent); }

  HWND Combo(DWORD style, std::initializer_list<const wchar_t*> items) {
    HWND combo = CreateWindowExW(0, L"ComboBox", L"", WS_CHILD | CBS_DROPDOWNLIST | WS_VSCROLL | style, 5, 5, 10, 200,
                                 parent, nullptr, nullptr, nullptr);
    EXPECT_NE(nullptr, combo);
    for (const wchar_t* item : items) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    return combo;
  }
  // The list is never narrower than the combo box, so the boxes are made narrow.
  static int Dropped(HWND combo) { return static_cast<int>(SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0)); }
};

TEST_F(ComboBoxHelpers, DropDownFitsTheWidestItem) {
  HWND empty = Combo(0, {});
  int before = Dropped(empty);
  EXPECT_EQ(-1, FitComboDropDownWidth(empty));
  EXPECT_EQ(before, Dropped(empty));

  HWND shortItems = Combo(0, {L"5.1", L"7.1"});
  HWND longItems = Combo(0, {L"5.1", L"Stereo with the bass redirected to the sub"});
  HWND noScroll = Combo(CBS_DISABLENOSCROLL, {L"5.1", L"7.1"});
  HWND scrolls = Combo(0, {L"5.1", L"7.1", L"5.1", L"7.1"});
  // Four items with a minimum of two visible make this list scroll. Its texts repeat those of
  // shortItems, so only the scroll bar can add width.
  SendMessageW(scrolls, CB_SETMINVISIBLE, 2, 0);

  int narrow = FitComboDropDownWidth(shortItems);
  EXPECT_EQ(narrow, Dropped(shortItems));
  EXPECT_GT(narrow, 2 * GetSystemMetrics(SM_CXEDGE));
  int wide = FitComboDropDownWidth(longItems);
  EXPECT_EQ(wide, Dropped(longItems));
  EXPECT_GT(wide, narrow + 100);
  // A list that shows all its items needs no scroll bar unless the style keeps one.
  EXPECT_EQ(narrow + GetSystemMetrics(SM_CXVSCROLL), FitComboDropDownWidth(noScroll));
  EXPECT_EQ(narrow + GetSystemMetrics(SM_CXVSCROLL), FitComboDropDownWidth(scrolls));
}

TEST_F(ComboBoxHelpers, SelectsTheFirstItemCarryingTheData) {
  HWND combo = Combo(0, {L"a", L"b", L"c"});
  // The value 20 is at indexes 1 and 2, so a selection of 1 shows that the search stops at the
  // first match.
  const DWORD_PTR data[] = {10, 20, 20};
  for (int i = 0; i < 3; ++i) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(data[i]));
  SelectComboItemByData(combo, 20);
  EXPECT_EQ(1, SendMessageW(combo, CB_GETCURSEL, 0, 0));
  // No item carries 99, and the earlier selection has to survive.
  SelectComboItemByData(combo, 99);
  EXPECT_EQ(1, SendMessageW(combo, CB_GETCURSEL, 0, 0));
  SelectComboItemByData(combo, 10);
  EXPECT_EQ(0, SendMessageW(combo, CB_GETCURSEL, 0, 0));
}

}  // namespace
