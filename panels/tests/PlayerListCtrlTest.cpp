// The report list with in-place editors, driven as a user drives it: clicks
// on rows and cells (their delays on a simulated clock), the editors' keys,
// the number edit's characters, the wheel and the side buttons, and what the
// owner hears of each.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "panels/PlayerListCtrl.h"
#include "platform/mfc/atlimage.h"
#include "platform/gdi/surface.h"
#include "platform/user/SimulatedTimers.h"
#include "platform/user/WindowCapture.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;

// One notification from the list. The text is copied so that it outlasts the message, and hasText
// tells a null pointer, sent when an edit is dropped, from an empty string.
struct Heard {
  UINT code;
  int row, column;
  bool hasText;
  std::wstring text;
};

// The list's owner: it keeps what the list tells it.
class ListOwner : public CWnd {
 public:
  std::vector<Heard> heard;
  std::vector<std::pair<UINT, CPoint>> sideButtons;

 protected:
  // Records the two label edit notifications and the side buttons and answers them itself;
  // everything else goes on to CWnd. Only the header is read until the code shows that the message
  // really carries an NMLVDISPINFO.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_NOTIFY) {
      const auto* info = reinterpret_cast<const NMLVDISPINFOW*>(lParam);
      if (info->hdr.code == LVN_DOLABELEDIT || info->hdr.code == LVN_ENDLABELEDITW) {
        heard.push_back({info->hdr.code, info->item.iItem, info->item.iSubItem, info->item.pszText != nullptr,
                         info->item.pszText ? info->item.pszText : L""});
        return 0;
      }
    }
    if (message == WM_XBUTTONDOWN || message == WM_XBUTTONUP) {
      // The casts to short keep the sign of coordinates left of or above the window: 0xFFFB is -5,
      // not 65531.
      sideButtons.push_back({message, CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)))});
      // An arbitrary value that a default handler would not return, so a test can tell that the
      // owner's answer came back through the list.
      return 7;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// A borderless owner holding a three column report list, its client starting 10, 10 inside the
// owner's. The delay flag goes to the list's constructor and chooses how long a second click waits
// before it asks for an edit.
struct ListRig {
  explicit ListRig(bool delay, int rows = 5) : list(delay) {
    owner.CreateEx(0, AfxRegisterWndClass(0), L"owner", WS_POPUP | WS_VISIBLE, CRect(40, 40, 440, 340), nullptr, 0);
    list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, CRect(10, 10, 390, 290), &owner, 77);
    list.InsertColumn(0, L"Name", LVCFMT_LEFT, 120);
    list.InsertColumn(1, L"Rate", LVCFMT_RIGHT, 80);
    list.InsertColumn(2, L"Mode", LVCFMT_CENTER, 100);
    for (int r = 0; r < rows; ++r) {
      list.InsertItem(r, (L"row " + std::to_wstring(r)).c_str());
      list.SetItemText(r, 1, L"23.976");
      list.SetItemText(r, 2, L"1080p");
    }
    list.SetFocus();
  }
  ~ListRig() {
    list.DestroyWindow();
    owner.DestroyWindow();
  }
  // A point 10 pixels into the cell, halfway down its row. The widths of the columns before it are
  // added up, so column 2 starts 120 + 80 = 200 from the row's left. This holds as long as the
  // columns are shown in index order.
  CPoint CellPoint(int row, int column) {
    CRect bounds;
    list.GetItemRect(row, &bounds, LVIR_BOUNDS);
    int left = bounds.left;
    for (int c = 0; c < column; ++c) left += list.GetColumnWidth(c);
    return CPoint(left + 10, bounds.CenterPoint().y);
  }
  // Sends the press and its release. The message can be replaced by WM_LBUTTONDBLCLK, since sent
  // messages are not paired into double clicks by Windows.
  void Click(CPoint at, UINT message = WM_LBUTTONDOWN) {
    list.SendMessage(message, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    list.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  }
  // Only the requests to start editing, in the order they came; the ends of edits are left out.
  std::vector<Heard> Requests() {
    std::vector<Heard> requests;
    for (const Heard& h : owner.heard)
      if (h.code == LVN_DOLABELEDIT) requests.push_back(h);
    return requests;
  }
  ListOwner owner;
  CPlayerListCtrl list;
};

class PlayerListCtrlTest : public ThemeTest {
 protected:
  // Moves the simulated clock on and then pumps, so that messages left behind by the timers are
  // handled before the test looks.
  void Wait(qmv::platform::user::SimulatedTimerClock& clock, DWORD ms) {
    clock.Advance(ms);
    Pump();
  }
};

TEST_F(PlayerListCtrlTest, ASecondClickOnTheRowAsksToEditTheClickedCellAndADoubleClickDoesNot) {
  qmv::platform::user::SimulatedTimerClock clock;
  for (const bool delay : {false, true}) {
    SCOPED_TRACE(delay ? "the playlist's delay" : "at once");
    ListRig rig(delay);
    // At once is the shortest period a timer has (USER_TIMER_MINIMUM).
    const DWORD wait = delay ? ::GetDoubleClickTime() : 10;
    // The first click picks the row and asks nothing.
    rig.Click(rig.CellPoint(2, 0));
    // Waiting past the full delay shows that no request is merely late.
    Wait(clock, wait + 10);
    EXPECT_TRUE(rig.Requests().empty());
    EXPECT_EQ(LVIS_SELECTED | LVIS_FOCUSED, rig.list.GetItemState(2, LVIS_SELECTED | LVIS_FOCUSED));
    // The second, on another cell of the row, asks for that cell once the
    // wait is over.
    rig.Click(rig.CellPoint(2, 1));
    if (wait > 1) {
      // One millisecond short of the delay nothing may have been asked, and the last one brings
      // the request: 499 and then 1 for a double click time of 500.
      Wait(clock, wait - 1);
      EXPECT_TRUE(rig.Requests().empty()) << "still waiting for a double click";
    }
    Wait(clock, 1);
    ASSERT_EQ(1u, rig.Requests().size());
    EXPECT_EQ(2, rig.Requests()[0].row);
    EXPECT_EQ(1, rig.Requests()[0].column);
    // A double click in the wait asks nothing.
    rig.Click(rig.CellPoint(2, 2));
    // The single click before this starts a new wait, as the row is still the clicked one; the
    // double click has to cancel it, leaving the count at 1.
    rig.Click(rig.CellPoint(2, 2), WM_LBUTTONDBLCLK);
    Wait(clock, wait + 10);
    EXPECT_EQ(1u, rig.Requests().size());
    // A click below the rows forgets the row: the next click on it is a
    // first one again.
    CRect last;
    rig.list.GetItemRect(4, &last, LVIR_BOUNDS);
    // Row 4 is the last of the rig's five, so 30 pixels under it is empty list.
    rig.Click(CPoint(20, last.bottom + 30));
    EXPECT_EQ(-1, rig.list.ClickedRow());
    rig.Click(rig.CellPoint(2, 1));
    Wait(clock, wait + 10);
    EXPECT_EQ(1u, rig.Requests().size());
    // A right click forgets it too.
    rig.list.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(rig.CellPoint(2, 1).x, rig.CellPoint(2, 1).y));
    EXPECT_EQ(-1, rig.list.ClickedRow());
  }
}

TEST_F(PlayerListCtrlTest, TheNumberEditTakesOneDecimalNumberAsTyped) {
  // What is typed, the edit's text and selection before it, and the character let through, with 0
  // for none. A comma becomes a point. A second point is refused unless the selection covers the
  // first: in "1.5" selecting 0 to 3 replaces it, while 2 to 3 takes only the 5 and leaves it.
  // Minus is refused even in an empty edit, and backspace (8) passes.
  struct Row {
    wchar_t typed;
    const wchar_t* text;
    int selStart, selEnd;
    wchar_t kept;
  } rows[] = {{L'7', L"", 0, 0, L'7'},          {L',', L"1", 1, 1, L'.'},     {L'.', L"1.5", 3, 3, 0},
              {L',', L"1.5", 3, 3, 0},          {L'.', L"1.5", 0, 3, L'.'},   {L'.', L"1.5", 2, 3, 0},
              {L'a', L"1", 1, 1, 0},            {L'-', L"", 0, 0, 0},         {0x16, L"1", 1, 1, 0},
              {8, L"1.5", 3, 3, 8},             {L' ', L"1", 1, 1, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "'" << static_cast<int>(row.typed) << "' after \"" << CStringA(row.text).GetString()
                                    << "\"");
    EXPECT_EQ(row.kept, CPlayerListCtrl::FilterFloatChar(row.typed, row.text, row.selStart, row.selEnd));
  }

  // Typed into the cell: the number the owner hears when Enter is pressed.
  ListRig rig(false);
  CEdit* edit = rig.list.ShowInPlaceFloatEdit(1, 1);
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->GetStyle() & ES_RIGHT);
  // With all of the cell's 23.976 selected, the first character typed replaces it instead of
  // adding to it.
  edit->SetSel(0, -1);
  // The comma turns into a point; the letter, the minus and the second point are dropped, so 1,
  // point, 5 and 2 remain.
  for (const wchar_t c : std::wstring(L"1,5a-.2")) edit->SendMessage(WM_CHAR, c, 0);
  edit->SendMessage(WM_CHAR, 0x16, 0);  // Ctrl+V
  CString text;
  edit->GetWindowText(text);
  EXPECT_EQ(CString(L"1.52"), text);
  EXPECT_TRUE(rig.list.m_fInPlaceDirty);
  edit->SendMessage(WM_KEYDOWN, VK_RETURN, 0);
  ASSERT_FALSE(rig.owner.heard.empty());
  const Heard& end = rig.owner.heard.back();
  EXPECT_EQ(static_cast<UINT>(LVN_ENDLABELEDITW), end.code);
  EXPECT_EQ(1, end.row);
  EXPECT_EQ(1, end.column);
  EXPECT_TRUE(end.hasText);
  EXPECT_EQ(L"1.52", end.text);
}

TEST_F(PlayerListCtrlTest, AnOpenEditorKeepsItsKeysAndTheWheelAndEscDropsWhatWasTyped) {
  // Sixty rows overflow the list, so the wheel has somewhere to scroll once the editor is gone.
  ListRig rig(false, 60);
  // The edit takes its column's alignment.
  struct Align {
    int column;
    DWORD style;
  } aligns[] = {{0, ES_LEFT}, {1, ES_RIGHT}, {2, ES_CENTER}};
  for (const Align& a : aligns) {
    CEdit* edit = rig.list.ShowInPlaceEdit(0, a.column);
    ASSERT_NE(edit, nullptr);
    // ES_LEFT is 0 and cannot be tested as a bit, so all three alignment bits are masked out and
    // compared as a whole.
    EXPECT_EQ(a.style, edit->GetStyle() & (ES_LEFT | ES_RIGHT | ES_CENTER)) << "column " << a.column;
    rig.list.EndInPlaceEdit(true);
  }
  CEdit* edit = rig.list.ShowInPlaceEdit(3, 0);
  ASSERT_NE(edit, nullptr);
  EXPECT_FALSE(rig.list.m_fInPlaceDirty) << "nothing typed yet";
  const int top = rig.list.GetTopIndex();
  // The wheel's distance is the signed high word; a negative one scrolls down. The cast to WORD
  // keeps just its 16 bits.
  rig.list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
  Pump();
  EXPECT_EQ(top, rig.list.GetTopIndex()) << "the list stays under the editor";
  EXPECT_EQ(static_cast<CWnd*>(edit), rig.list.InPlaceEditor());
  // Delete goes to the editor before any accelerator sees it.
  MSG del{edit->GetSafeHwnd(), WM_KEYDOWN, VK_DELETE, 0, 0, {}};
  EXPECT_TRUE(edit->PreTranslateMessage(&del));
  MSG letter{edit->GetSafeHwnd(), WM_KEYDOWN, 'J', 0, 0, {}};
  EXPECT_FALSE(edit->PreTranslateMessage(&letter)) << "a plain letter takes the usual road";
  edit->SendMessage(WM_CHAR, L'x', 0);
  EXPECT_TRUE(rig.list.m_fInPlaceDirty);
  MSG escape{edit->GetSafeHwnd(), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
  // Esc ends the edit here, so the edit pointer is not used after this line.
  EXPECT_TRUE(edit->PreTranslateMessage(&escape));
  ASSERT_FALSE(rig.owner.heard.empty());
  EXPECT_EQ(static_cast<UINT>(LVN_ENDLABELEDITW), rig.owner.heard.back().code);
  EXPECT_FALSE(rig.owner.heard.back().hasText) << "Esc drops it";
  EXPECT_EQ(nullptr, rig.list.InPlaceEditor());
  // With no editor the wheel scrolls the list.
  rig.list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
  Pump();
  EXPECT_GT(rig.list.GetTopIndex(), top);
}

TEST_F(PlayerListCtrlTest, TheDropDownListIsAsWideAsItsColumnAndShowsTenRows) {
  ListRig rig(false);
  std::vector<CString> modes;
  // With 25 entries the list is longer than its limit, so the height measured below comes from the
  // ten rows and not from the number of entries.
  for (int i = 0; i < 25; ++i) modes.push_back(CString(L"M") + CString(std::to_wstring(i).c_str()));
  // Opened on row 1, column 2, with entry 3 chosen.
  CComboBox* combo = rig.list.ShowInPlaceComboBox(1, 2, modes, 3, false);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(3, combo->GetCurSel());
  EXPECT_GE(combo->SendMessage(CB_GETDROPPEDWIDTH), rig.list.GetColumnWidth(2));
  EXPECT_EQ(10, combo->SendMessage(CB_GETMINVISIBLE));
  combo->ShowDropDown(TRUE);
  COMBOBOXINFO info{};
  // GetComboBoxInfo fails unless the structure's size is filled in first.
  info.cbSize = sizeof info;
  ASSERT_TRUE(::GetComboBoxInfo(combo->GetSafeHwnd(), &info));
  CRect dropped;
  ::GetWindowRect(info.hwndList, &dropped);
  const int itemHeight = static_cast<int>(combo->SendMessage(CB_GETITEMHEIGHT, 0));
  // The dropped list is a window of its own; the 4 pixels allow for its borders.
  EXPECT_NEAR(10 * itemHeight, dropped.Height(), 4);
  combo->ShowDropDown(FALSE);
  rig.list.EndInPlaceEdit(true);
}

// In each look and at each DPI the number edit lies over its cell, in the
// look's own colours.
TEST_F(PlayerListCtrlTest, TheNumberEditSitsOnItsCellInEveryLook) {
  ForEachLook([&](int dpi, const Palette& palette) {
    ListRig rig(false);
    CEdit* edit = rig.list.ShowInPlaceFloatEdit(1, 1);
    ASSERT_NE(edit, nullptr);
    // LVM_GETSUBITEMRECT takes its input in the rectangle: the part wanted in left and the column
    // in top. The row goes in wParam, so this is row 1, column 1.
    RECT bounds{LVIR_BOUNDS, 1, 0, 0};
    rig.list.SendMessage(LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&bounds));
    CRect cell(bounds), shown;
    edit->GetWindowRect(&shown);
    rig.list.ScreenToClient(&shown);
    EXPECT_EQ(cell.left, shown.left);
    EXPECT_EQ(cell.top, shown.top);
    // The right edge may stop short of the cell's but must not run into the next column.
    EXPECT_LE(shown.right, cell.right);
    Pump();
    auto pixels = qmv::platform::user::CaptureWindow(rig.owner.GetSafeHwnd(), true);
    ASSERT_TRUE(pixels);
    // Three pixels in from the left is past the edge and clear of the number, which is aligned to
    // the right.
    CPoint inside(shown.left + 3, shown.CenterPoint().y);
    // The picture is of the owner, so the point is moved from the list's coordinates to the
    // owner's.
    rig.list.MapWindowPoints(&rig.owner, &inside, 1);
    const std::uint32_t p = pixels->Pixel(inside.x, inside.y);
    const int brightness = static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
    // Mode 0 is the dark palette: its ground must average below 128 over the three colour
    // channels, and that of the others must not.
    EXPECT_EQ(palette.mode == 0, brightness < 128) << "the edit's ground " << std::hex << p;
    if (const char* dir = std::getenv("QMV_PNG_DIR"))
      qmv::platform::gdi::SaveSurfacePng(*pixels, std::string(dir) + "/float-edit-" + palette.name + "-" +
                                                      std::to_string(dpi) + ".png");
    rig.list.EndInPlaceEdit(true);
  });
}

TEST_F(PlayerListCtrlTest, ASnappingColumnKeepsTwentyPixels) {
  ListRig rig(false);
  // Inserting at 1 moves Rate to column 2 and Mode to column 3, so the plain column narrowed below
  // is Rate.
  const int column = rig.list.InsertSnappingColumn(1, L"Snap", LVCFMT_LEFT, 90);
  ASSERT_EQ(1, column);
  EXPECT_EQ(90, rig.list.GetColumnWidth(1));
  // The style belongs to the whole list while the limit is for single columns, hence the check on
  // a plain column as well.
  EXPECT_TRUE(rig.list.GetExtendedStyle() & LVS_EX_COLUMNSNAPPOINTS);
  rig.list.SetColumnWidth(1, 5);
  EXPECT_EQ(20, rig.list.GetColumnWidth(1)) << "no narrower than 20";
  rig.list.SetColumnWidth(2, 5);
  EXPECT_EQ(5, rig.list.GetColumnWidth(2)) << "a plain column may be";
}

TEST_F(PlayerListCtrlTest, TheBottomRowAndTheSideButtons) {
  {
    ListRig empty(false, 0);
    EXPECT_EQ(-1, empty.list.GetBottomVisibleRow());
  }
  {
    ListRig few(false, 3);
    EXPECT_EQ(2, few.list.GetBottomVisibleRow()) << "the rows end above the bottom";
  }
  ListRig many(false, 100);
  // Counts only rows that fit completely. With the list at its top the last full row is perPage -
  // 1, and a row cut off by the lower edge is perPage: for 13 full rows, 12 or 13.
  const int perPage = many.list.GetCountPerPage();
  const int bottom = many.list.GetBottomVisibleRow();
  CRect client, row;
  many.list.GetClientRect(&client);
  many.list.GetItemRect(bottom, &row, LVIR_BOUNDS);
  EXPECT_LT(row.top, client.bottom) << "it shows";
  EXPECT_TRUE(bottom == perPage - 1 || bottom == perPage) << bottom;
  if (bottom == perPage) EXPECT_GT(row.bottom, client.bottom) << "the partly shown row";

  // A side button over the list is the owner's, at the point in its own
  // coordinates, and its answer is the list's.
  EXPECT_EQ(7, many.list.SendMessage(WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), MAKELPARAM(5, 6)));
  ASSERT_EQ(1u, many.owner.sideButtons.size());
  EXPECT_EQ(static_cast<UINT>(WM_XBUTTONDOWN), many.owner.sideButtons[0].first);
  EXPECT_EQ(CPoint(15, 16), many.owner.sideButtons[0].second);
}

// The drag picture of several rows: the selected rows in view where they
// are, with what lies between them (an unselected row) left transparent and
// the rows scrolled out of view left out.
TEST_F(PlayerListCtrlTest, TheDragImageOfSeveralRowsShowsTheSelectedRowsWhereTheyAre) {
  ListRig rig(false, 100);
  CPoint at(-1, -1);
  EXPECT_EQ(nullptr, rig.list.CreateMultiDragImage(&at)) << "nothing selected";
  rig.list.SetItemState(99, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(nullptr, rig.list.CreateMultiDragImage(&at)) << "the selected row is out of view";
  // Row 99 stays selected, so the size checked below also shows that a row out of view does not
  // stretch the picture.
  for (const int row : {1, 3}) rig.list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
  // The caller owns the returned image list; the unique_ptr deletes it.
  std::unique_ptr<CImageList> image(rig.list.CreateMultiDragImage(&at));
  ASSERT_NE(nullptr, image);
  CRect first, third, client;
  rig.list.GetItemRect(1, &first, LVIR_BOUNDS);
  rig.list.GetItemRect(3, &third, LVIR_BOUNDS);
  rig.list.GetClientRect(&client);
  EXPECT_EQ(first.TopLeft(), at);
  int cx = 0, cy = 0;
  ASSERT_TRUE(ImageList_GetIconSize(image->m_hImageList, &cx, &cy));
  EXPECT_EQ(std::min(third.right, client.right) - first.left, cx) << "no wider than the list";
  // The height runs from the top of row 1 to the bottom of row 3, so it includes the unselected
  // row 2.
  EXPECT_EQ(third.bottom - first.top, cy);

  // Drawn over grey: text ink in both rows' bands, nothing but grey between.
  constexpr COLORREF kGrey = RGB(128, 128, 128);
  CImage picture;
  ASSERT_TRUE(picture.Create(cx, cy, 32));
  HDC dc = picture.GetDC();
  RECT all{0, 0, cx, cy};
  HBRUSH grey = ::CreateSolidBrush(kGrey);
  ::FillRect(dc, &all, grey);
  ::DeleteObject(grey);
  ::ImageList_Draw(image->m_hImageList, 0, dc, 0, 0, ILD_TRANSPARENT);
  // The device context is given back before GetPixel reads the picture.
  picture.ReleaseDC();
  // Counts the pixels between two heights that are still the grey background and those that are
  // not. The picture is three rows high, so the calls below cover one row each.
  const auto band = [&](int top, int bottom) {
    int grey = 0, other = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < cx; ++x) (picture.GetPixel(x, y) == kGrey ? grey : other)++;
    return std::make_pair(grey, other);
  };
  const int rowHeight = first.Height();
  EXPECT_GT(band(0, rowHeight).second, 0) << "row 1 is in the picture";
  EXPECT_GT(band(cy - rowHeight, cy).second, 0) << "row 3 is in the picture";
  // A single pixel of another colour fails this, so row 2 must leave neither text nor background
  // behind.
  EXPECT_EQ(band(rowHeight, cy - rowHeight).second, 0) << "row 2 is not";
}

}  // namespace
