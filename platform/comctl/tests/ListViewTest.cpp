// The list view: report geometry and hit tests, selection by mouse and keys
// with its notifications and refusals, check boxes, sorting, owner data,
// custom draw down to subitems, label editing, and a contact sheet.
#include "platform/comctl/tests/ControlTestSupport.h"

using qmv::comctl_test::Click;
using qmv::comctl_test::Heard;
using qmv::comctl_test::Key;
using qmv::comctl_test::Parent;
using qmv::comctl_test::Pump;

namespace {

// Gives the list three columns 150, 120 and 60 pixels wide, 330 in total, so column 2 spans 270 to
// 330. The geometry test depends on these numbers, and the header click in the sorting test aims
// at x 200 because column 1 runs from 150 to 270.
void AddColumns(HWND lv) {
  const wchar_t* names[] = {L"Title", L"Artist", L"Length"};
  int widths[] = {150, 120, 60};
  for (int i = 0; i < 3; ++i) {
    LVCOLUMNW col{};
    // A field counts only when its bit is in the mask, so text, width and format are all named
    // here.
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    col.pszText = const_cast<LPWSTR>(names[i]);
    col.cx = widths[i];
    col.fmt = i == 2 ? LVCFMT_RIGHT : LVCFMT_LEFT;
    EXPECT_EQ(SendMessageW(lv, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&col)), i);
  }
}

// Inserts the item with its first text and its param, then fills subitems 1 and 2 through the
// index the control answered. That index can differ from the one asked for: a row added at 1000 to
// a list of five lands at 5, so writing the subitems at 1000 would miss it.
int AddRow(HWND lv, int at, const wchar_t* title, const wchar_t* artist, const wchar_t* length, LPARAM param) {
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = at;
  item.pszText = const_cast<LPWSTR>(title);
  item.lParam = param;
  int index = static_cast<int>(SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  // LVM_SETITEMTEXT takes the item from wParam and just the subitem and text from the structure,
  // so no mask is needed and one structure serves both columns.
  LVITEMW sub{};
  sub.iSubItem = 1;
  sub.pszText = const_cast<LPWSTR>(artist);
  SendMessageW(lv, LVM_SETITEMTEXTW, index, reinterpret_cast<LPARAM>(&sub));
  sub.iSubItem = 2;
  sub.pszText = const_cast<LPWSTR>(length);
  SendMessageW(lv, LVM_SETITEMTEXTW, index, reinterpret_cast<LPARAM>(&sub));
  return index;
}

// Builds the list most of the tests share: five rows whose params are 100 to 104, so a param tells
// which row an item was even after a sort. The list sits at (10, 10) in the parent, and the tests
// that read pixels add 10 to list coordinates for that reason. It is 360 by 200, which the
// scrolling and hit test figures build on.
HWND Report(Parent& parent, DWORD style = 0, DWORD exStyle = 0) {
  HWND lv = parent.Child(WC_LISTVIEWW, LVS_REPORT | LVS_SHOWSELALWAYS | style, 10, 10, 360, 200);
  // A zero mask in wParam means the whole set of extended styles is replaced by the value given,
  // not merged with it.
  SendMessageW(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, exStyle);
  AddColumns(lv);
  const wchar_t* rows[][3] = {{L"Blue", L"Joni", L"3:05"},
                              {L"Alone", L"Heart", L"3:39"},
                              {L"Cold", L"Annie", L"4:12"},
                              {L"Dust", L"Kansas", L"3:26"},
                              {L"Easy", L"Commodores", L"4:16"}};
  // The params start at 100 to stay apart from the small ones the tests give to rows they add
  // later, such as 0 to 39.
  for (int i = 0; i < 5; ++i) AddRow(lv, i, rows[i][0], rows[i][1], rows[i][2], 100 + i);
  return lv;
}

// Reads one cell through LVM_GETITEMTEXT into a zeroed buffer, so a cell the list does not fill
// reads as empty. At most 63 characters come back. For an owner data list this call is also what
// makes the list ask its parent for the text.
std::wstring TextOf(HWND lv, int item, int sub) {
  wchar_t text[64] = {};
  LVITEMW query{};
  query.iSubItem = sub;
  query.pszText = text;
  query.cchTextMax = 64;
  SendMessageW(lv, LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(&query));
  return text;
}

// Collects the selected indexes in rising order. Each search begins after the index it is given,
// so the last answer feeds the next call: with rows 1 and 3 selected the answers are 1, 3 and then
// -1, which ends the loop. Starting at -1 lets row 0 be found.
std::vector<int> Selected(HWND lv) {
  std::vector<int> out;
  for (int i = -1; (i = static_cast<int>(SendMessageW(lv, LVM_GETNEXTITEM, i, LVNI_SELECTED))) >= 0;) out.push_back(i);
  return out;
}

// Checks where the header, rows and cells lie, then scrolls and searches the same list. The order
// matters: row heights are measured while the list is at the top, and the searches run after 40
// more rows have been added.
TEST(ListView, ReportGeometryTextAndHitTests) {
  Parent parent;
  HWND lv = Report(parent);
  EXPECT_EQ(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0), 5);
  EXPECT_EQ(TextOf(lv, 2, 0), L"Cold");
  EXPECT_EQ(TextOf(lv, 2, 1), L"Annie");
  HWND header = reinterpret_cast<HWND>(SendMessageW(lv, LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, nullptr);
  RECT headerRect{};
  GetWindowRect(header, &headerRect);
  // A height is a difference of two screen coordinates, so the window rectangle needs no mapping
  // to the list.
  int headerHeight = headerRect.bottom - headerRect.top;
  EXPECT_GT(headerHeight, 10);

  RECT row0{}, row1{};
  // The rectangle carries a request in and an answer out: left names the part wanted and is then
  // overwritten with a coordinate, so it must be set again before each call.
  row0.left = LVIR_BOUNDS;
  row1.left = LVIR_BOUNDS;
  ASSERT_TRUE(SendMessageW(lv, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row0)));
  ASSERT_TRUE(SendMessageW(lv, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row1)));
  // The header covers the top of the list's client area, so the first row begins exactly where the
  // header ends.
  EXPECT_EQ(row0.top, headerHeight);
  EXPECT_EQ(row1.top, row0.bottom);
  EXPECT_EQ(row0.right - row0.left, 330);  // the columns' widths
  RECT sub{};
  // For LVM_GETSUBITEMRECT top carries the subitem and left the part. Subitem 2 starts after the
  // first two columns, at 150 + 120 = 270, and ends 60 pixels on at 330.
  sub.top = 2;
  sub.left = LVIR_BOUNDS;
  ASSERT_TRUE(SendMessageW(lv, LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&sub)));
  EXPECT_EQ(sub.left, 270);
  EXPECT_EQ(sub.right, 330);
  EXPECT_EQ(sub.top, row1.top);

  LVHITTESTINFO hit{};
  // The x of 280 lies between 270 and 330, so the answer has to be row 1 and subitem 2.
  hit.pt = {280, (row1.top + row1.bottom) / 2};
  EXPECT_EQ(SendMessageW(lv, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
  EXPECT_EQ(hit.iSubItem, 2);
  EXPECT_NE(hit.flags & LVHT_ONITEM, 0u);
  // Five rows end well above y 190 in a list 200 high, so the point is inside the client area but
  // on no item: the index is -1 and the flag says nowhere.
  hit.pt = {20, 190};
  EXPECT_EQ(SendMessageW(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
  EXPECT_EQ(hit.flags, static_cast<UINT>(LVHT_NOWHERE));

  // Scrolling by rows: many items, then ENSUREVISIBLE moves the top index.
  for (int i = 0; i < 40; ++i) AddRow(lv, 1000, L"More", L"", L"", i);
  int perPage = static_cast<int>(SendMessageW(lv, LVM_GETCOUNTPERPAGE, 0, 0));
  // Whole rows alone count, so the integer division drops a row cut off by the bottom edge.
  EXPECT_EQ(perPage, (200 - headerHeight) / (row0.bottom - row0.top));
  SendMessageW(lv, LVM_ENSUREVISIBLE, 30, FALSE);
  // Row 30 comes in from below and ends as the last whole row. With p rows to a page the top is 30
  // - p + 1; for p = 10 that would be 21, with rows 21 to 30 showing.
  EXPECT_EQ(SendMessageW(lv, LVM_GETTOPINDEX, 0, 0), 30 - perPage + 1);
  SCROLLINFO si{};
  si.cbSize = sizeof(si);
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(lv, SB_VERT, &si));
  // Five rows and 40 more make 45, so the bar's range runs from 0 to the last index, 44, while its
  // position counts rows and equals the top index.
  EXPECT_EQ(si.nMax, 44);
  EXPECT_EQ(si.nPos, 30 - perPage + 1);
  SendMessageW(lv, WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(SendMessageW(lv, LVM_GETTOPINDEX, 0, 0), 0);

  LVFINDINFOW find{};
  find.flags = LVFI_STRING;
  // The search ignores case, so "dust" finds "Dust" in row 3. A start of -1 means from the first
  // item.
  find.psz = L"dust";
  EXPECT_EQ(SendMessageW(lv, LVM_FINDITEMW, -1, reinterpret_cast<LPARAM>(&find)), 3);
  find.flags = LVFI_PARAM;
  // Param 104 belongs to row 4, and the 40 added rows hold 0 to 39, so there is a single match.
  find.lParam = 104;
  EXPECT_EQ(SendMessageW(lv, LVM_FINDITEMW, -1, reinterpret_cast<LPARAM>(&find)), 4);
  // The search starts after row 2, where nothing begins with "Bl". It has to wrap past the end to
  // reach "Blue" in row 0; without the wrap flag it would answer -1.
  find.flags = LVFI_PARTIAL | LVFI_STRING | LVFI_WRAP;
  find.psz = L"Bl";
  EXPECT_EQ(SendMessageW(lv, LVM_FINDITEMW, 2, reinterpret_cast<LPARAM>(&find)), 0);
}

// Sends each horizontal scroll request from the same position and reads the result from where row
// 0 has moved to.
TEST(ListView, HorizontalScrollRequestsMoveTheColumns) {
  Parent parent;
  HWND lv = Report(parent);
  // At 600 pixels the first column brings the total to 600 + 120 + 60 = 780, well beyond a list
  // 360 wide, so there is something to scroll.
  SendMessageW(lv, LVM_SETCOLUMNWIDTH, 0, 600);
  Pump();
  int total = 0;
  for (int c = 0; c < 3; ++c) total += static_cast<int>(SendMessageW(lv, LVM_GETCOLUMNWIDTH, c, 0));
  RECT client{};
  // The client width is asked for, because a border or a vertical bar would take some of the 360.
  GetClientRect(lv, &client);
  int last = total - client.right;  // the scroll position that shows the right edge
  // Makes sure the range is long enough that the small steps, which reach 90 at most, are not cut
  // short by the right edge.
  ASSERT_GT(last, 200);
  // The rows slide left as the view scrolls right, so the negated left edge of row 0 is the scroll
  // position: scrolled 60 pixels in, left is -60.
  auto scrolled = [&] {
    RECT r{};
    r.left = LVIR_BOUNDS;
    SendMessageW(lv, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    return -r.left;
  };
  // A scroll request and the position expected after it, starting from 60.
  struct Case {
    int code;
    int expected;
  };
  // From 60 pixels in (two lines of 30) each time.
  const Case cases[] = {{SB_LINERIGHT, 90},
                        {SB_LINELEFT, 30},
                        {SB_PAGERIGHT, std::min<int>(60 + client.right, last)},
                        {SB_PAGELEFT, 0},
                        {SB_LEFT, 0},
                        {SB_RIGHT, last}};
  // Requests stop at both ends. A page right adds a client width but not beyond the last position,
  // so with a client 360 wide it is the smaller of 60 + 360 and 780 - 360, both 420. A page left
  // from 60 would pass the left edge and stops at 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Going to the left edge and two lines right puts each case at 60 again, so no case depends on
    // where the one before it ended.
    SendMessageW(lv, WM_HSCROLL, SB_LEFT, 0);
    SendMessageW(lv, WM_HSCROLL, SB_LINERIGHT, 0);
    SendMessageW(lv, WM_HSCROLL, SB_LINERIGHT, 0);
    ASSERT_EQ(scrolled(), 60);
    SendMessageW(lv, WM_HSCROLL, static_cast<WPARAM>(c.code), 0);
    EXPECT_EQ(scrolled(), c.expected);
  }
}

// The rows added or scrolled past show on the vertical bar once the list
// paints: it appears when the rows overflow and its thumb follows the top row.
TEST(ListView, TheVerticalBarFollowsTheRowsWhenTheListPaints) {
  Parent parent;
  HWND lv = Report(parent);
  Pump();
  int barWidth = GetSystemMetrics(SM_CXVSCROLL), arrow = GetSystemMetrics(SM_CYVSCROLL);
  // In parent coordinates the list's right edge is 10 + 360 = 370; half a bar width inward is the
  // middle of where the vertical bar appears.
  int x = 10 + 360 - barWidth / 2;
  // One sample lies just below the upper arrow button, the other just above the lower one. The
  // thumb covers the first when the list is at the top and the second when it is at the bottom.
  int nearTop = 10 + arrow + 3, nearBottom = 10 + 200 - arrow - 4;
  // With five rows there is no bar yet, so both samples show the list's own background. This is
  // the colour the thumb is later told apart from.
  COLORREF background = parent.Pixel(x, nearTop);
  EXPECT_EQ(background, parent.Pixel(x, nearBottom));
  EXPECT_EQ(GetWindowLongW(lv, GWL_STYLE) & WS_VSCROLL, 0);

  // An index beyond the end appends, giving 65 rows, far more than the page holds.
  for (int i = 0; i < 60; ++i) AddRow(lv, 1000, L"More", L"", L"", i);
  Pump();
  EXPECT_NE(GetWindowLongW(lv, GWL_STYLE) & WS_VSCROLL, 0);
  // The colours are taken from the screen, not assumed, so the check after scrolling compares
  // exactly with what the bar drew here.
  COLORREF thumb = parent.Pixel(x, nearTop), track = parent.Pixel(x, nearBottom);
  EXPECT_NE(thumb, background);
  EXPECT_NE(thumb, track);

  SendMessageW(lv, WM_VSCROLL, SB_BOTTOM, 0);
  Pump();
  // At the bottom the two samples have changed places, which shows that the thumb moved and was
  // repainted.
  EXPECT_EQ(parent.Pixel(x, nearTop), track);
  EXPECT_EQ(parent.Pixel(x, nearBottom), thumb);
}

// Walks one list through clicks, modifier presses, keys, a refusal and a state message. Each step
// starts from the selection and focus the one before left, so the steps can't be reordered or
// dropped singly.
TEST(ListView, SelectionByMouseAndKeysNotifiesAndCanBeRefused) {
  Parent parent;
  HWND lv = Report(parent);
  Pump();
  RECT row{};
  // Middle of a row in list coordinates. The request code is written again on each call because
  // the previous answer overwrote it.
  auto rowY = [&](int i) {
    row.left = LVIR_BOUNDS;
    SendMessageW(lv, LVM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&row));
    return (row.top + row.bottom) / 2;
  };
  // Forgets what was heard while the list was created and first painted, so the record starts with
  // the click.
  parent.heard.clear();
  Click(lv, 40, rowY(1));
  EXPECT_EQ(Selected(lv), (std::vector<int>{1}));
  EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, -1, LVNI_FOCUSED), 1);
  auto changes = parent.Codes(WM_NOTIFY);
  // Custom draw notifications come with painting, not with the click, so they would make the
  // sequence depend on when the list repaints.
  std::erase(changes, NM_CUSTOMDRAW);
  // The order is part of the contract: the list takes the focus, asks before the change, tells
  // after it, and reports the click last.
  EXPECT_EQ(changes, (std::vector<UINT>{NM_SETFOCUS, LVN_ITEMCHANGING, LVN_ITEMCHANGED, NM_CLICK}));

  // Shift extends from the mark, Ctrl toggles one.
  SendMessageW(lv, WM_LBUTTONDOWN, MK_SHIFT, MAKELPARAM(40, rowY(3)));
  // The mark was set by the plain click on row 1, so the range to row 3 is 1, 2 and 3.
  EXPECT_EQ(Selected(lv), (std::vector<int>{1, 2, 3}));
  // The modifier travels in wParam, so no key has to be held. Row 2 was selected and is toggled
  // off, which leaves 1 and 3, and the focus moves to it all the same.
  SendMessageW(lv, WM_LBUTTONDOWN, MK_CONTROL, MAKELPARAM(40, rowY(2)));
  EXPECT_EQ(Selected(lv), (std::vector<int>{1, 3}));
  EXPECT_EQ(SendMessageW(lv, LVM_GETSELECTEDCOUNT, 0, 0), 2);

  // Keys move the focus and the selection with it.
  SetFocus(lv);
  // The focus is on row 2 from the Ctrl press, so Down goes to row 3, and the selection of 1 and 3
  // is replaced by that row alone.
  Key(VK_DOWN);
  EXPECT_EQ(Selected(lv), (std::vector<int>{3}));
  Key(VK_END);
  EXPECT_EQ(Selected(lv), (std::vector<int>{4}));
  Key(VK_HOME);
  EXPECT_EQ(Selected(lv), (std::vector<int>{0}));

  // A parent that refuses LVN_ITEMCHANGING keeps the selection where it is.
  parent.onNotify = [](NMHDR* hdr) -> LRESULT { return hdr->code == LVN_ITEMCHANGING; };
  // A nonzero answer to LVN_ITEMCHANGING blocks the change, so the click on row 2 leaves row 0,
  // chosen by Home, selected.
  Click(lv, 40, rowY(2));
  EXPECT_EQ(Selected(lv), (std::vector<int>{0}));
  // The refusal is lifted here; left in place it would also block the LVM_SETITEMSTATE below.
  parent.onNotify = nullptr;

  // The changed notification says which item and which states.
  std::vector<NMLISTVIEW> changed;
  // Keeps a copy of each structure, since the pointer is good just for the length of the
  // notification.
  parent.onNotify = [&](NMHDR* hdr) -> LRESULT {
    if (hdr->code == LVN_ITEMCHANGED) changed.push_back(*reinterpret_cast<NMLISTVIEW*>(hdr));
    return 0;
  };
  LVITEMW state{};
  state.state = LVIS_SELECTED;
  // The mask names the bits to change, so the focus and the other states of row 4 are left as they
  // are.
  state.stateMask = LVIS_SELECTED;
  SendMessageW(lv, LVM_SETITEMSTATE, 4, reinterpret_cast<LPARAM>(&state));
  // Selecting one more row in a list with multiple selection touches that row alone, so exactly
  // one change is told.
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].iItem, 4);
  EXPECT_EQ(changed[0].uChanged, static_cast<UINT>(LVIF_STATE));
  EXPECT_EQ(changed[0].uNewState & LVIS_SELECTED, static_cast<UINT>(LVIS_SELECTED));
  EXPECT_EQ(changed[0].uOldState & LVIS_SELECTED, 0u);
  // The notification carries the item's own param, 100 + 4 for row 4, so a parent can tell the
  // item without asking again.
  EXPECT_EQ(changed[0].lParam, 104);
}

// Checks a box with the mouse, then clears it with Space. The box is a state image kept in the
// item's state bits: image 1 is unchecked and image 2 is checked.
TEST(ListView, CheckBoxesToggleByClickAndSpace) {
  Parent parent;
  HWND lv = Report(parent, 0, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  // INDEXTOSTATEIMAGEMASK shifts the index up by 12 bits, so image 1 reads as 0x1000. New rows
  // start with it once the check box style is on.
  EXPECT_EQ(SendMessageW(lv, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
  RECT icon{};
  icon.left = LVIR_ICON;
  SendMessageW(lv, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&icon));
  LVHITTESTINFO hit{};
  // The box stands left of the icon, so a point 6 pixels before the icon's left edge falls on it.
  // The hit test confirms this before the point is pressed.
  hit.pt = {icon.left - 6, (icon.top + icon.bottom) / 2};
  ASSERT_EQ(SendMessageW(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 2);
  EXPECT_EQ(hit.flags, static_cast<UINT>(LVHT_ONITEMSTATEICON));
  SendMessageW(lv, WM_LBUTTONDOWN, 0, MAKELPARAM(hit.pt.x, hit.pt.y));
  // The press on the box alone moved the row from image 1 to image 2.
  EXPECT_EQ(SendMessageW(lv, LVM_GETITEMSTATE, 2, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
  // Space toggles the selected items.
  SendMessageW(lv, WM_LBUTTONDOWN, 0, MAKELPARAM(200, hit.pt.y));
  // At x 200 the press before this hit the row outside its box, which selects row 2 without
  // toggling it. The list needs the focus for the key to arrive.
  SetFocus(lv);
  Key(VK_SPACE);
  // Row 2 was checked by the mouse, so Space takes it back to image 1.
  EXPECT_EQ(SendMessageW(lv, LVM_GETITEMSTATE, 2, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
}

// Compares the items' params. Answering 1 when the first is smaller puts the larger one ahead, so
// 104 comes before 103.
int CALLBACK ByParamDescending(LPARAM a, LPARAM b, LPARAM) { return a < b ? 1 : a > b ? -1 : 0; }
// The list ByArtist reads from. It has to be set before LVM_SORTITEMSEX is sent, since the
// comparison runs during that message.
HWND g_sorted = nullptr;
// LVM_SORTITEMSEX passes item indexes where LVM_SORTITEMS passes params, which is what lets this
// comparison read each row's artist from the list.
int CALLBACK ByArtist(LPARAM a, LPARAM b, LPARAM) {
  return TextOf(g_sorted, static_cast<int>(a), 1).compare(TextOf(g_sorted, static_cast<int>(b), 1));
}

// Sorts twice, by param and by text, and checks that texts, selection and focus travel with their
// item instead of staying at an index.
TEST(ListView, SortingKeepsEachItemsStateAndSubitems) {
  Parent parent;
  HWND lv = Report(parent);
  LVITEMW state{};
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(lv, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));  // "Alone"
  ASSERT_TRUE(SendMessageW(lv, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&ByParamDescending)));
  EXPECT_EQ(TextOf(lv, 0, 0), L"Easy");
  EXPECT_EQ(TextOf(lv, 0, 1), L"Commodores");
  // Descending, the params read 104, 103, 102, 101, 100. "Alone" has 101, so the selection and the
  // focus set on row 1 are now at row 3.
  EXPECT_EQ(Selected(lv), (std::vector<int>{3}));
  EXPECT_EQ(TextOf(lv, 3, 0), L"Alone");
  EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, -1, LVNI_FOCUSED), 3);
  g_sorted = lv;
  ASSERT_TRUE(SendMessageW(lv, LVM_SORTITEMSEX, 0, reinterpret_cast<LPARAM>(&ByArtist)));
  std::vector<std::wstring> artists;
  for (int i = 0; i < 5; ++i) artists.push_back(TextOf(lv, i, 1));
  EXPECT_EQ(artists, (std::vector<std::wstring>{L"Annie", L"Commodores", L"Heart", L"Joni", L"Kansas"}));

  // A header click is a column click for the parent.
  Pump();
  parent.heard.clear();
  int column = -1;
  parent.onNotify = [&](NMHDR* hdr) -> LRESULT {
    // For a column click iSubItem holds the column. The value starts at -1, so a notification that
    // never comes can't pass for column 0.
    if (hdr->code == LVN_COLUMNCLICK) column = reinterpret_cast<NMLISTVIEW*>(hdr)->iSubItem;
    return 0;
  };
  HWND header = reinterpret_cast<HWND>(SendMessageW(lv, LVM_GETHEADER, 0, 0));
  // Columns 0 and 1 meet at 150 and column 1 ends at 270, so x 200 is well inside column 1 and
  // clear of the dividers.
  Click(header, 200, 8);
  EXPECT_EQ(column, 1);
}

// With LVS_OWNERDATA the list keeps a count and states but no texts, and asks its parent for a
// text when it needs one. The handler is installed before the first text is read, because the
// answer comes from it.
TEST(ListView, OwnerDataAsksForTextAndKeepsSelection) {
  Parent parent;
  HWND lv = parent.Child(WC_LISTVIEWW, LVS_REPORT | LVS_OWNERDATA, 10, 10, 360, 200);
  AddColumns(lv);
  SendMessageW(lv, LVM_SETITEMCOUNT, 10000, 0);
  int hintFrom = -1, hintTo = -1;
  parent.onNotify = [&](NMHDR* hdr) -> LRESULT {
    if (hdr->code == LVN_GETDISPINFOW) {
      auto* info = reinterpret_cast<NMLVDISPINFOW*>(hdr);
      // The list says through the mask what it wants, and the text is written into the list's own
      // buffer within the length it gives.
      if (info->item.mask & LVIF_TEXT)
        swprintf(info->item.pszText, info->item.cchTextMax, L"Row %d col %d", info->item.iItem, info->item.iSubItem);
    }
    if (hdr->code == LVN_ODCACHEHINT) {
      // The hint announces the range of rows about to be needed, so that a parent could load them
      // together. The test keeps the last range heard.
      hintFrom = reinterpret_cast<NMLVCACHEHINT*>(hdr)->iFrom;
      hintTo = reinterpret_cast<NMLVCACHEHINT*>(hdr)->iTo;
    }
    return 0;
  };
  EXPECT_EQ(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0), 10000);
  // The text is built from the item and subitem asked for, so a wrong index in either would show
  // in it.
  EXPECT_EQ(TextOf(lv, 9876, 2), L"Row 9876 col 2");
  SendMessageW(lv, LVM_ENSUREVISIBLE, 5000, FALSE);
  // Repaints at once, so that the hint for the page now in view has arrived before it is compared.
  RedrawWindow(lv, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  int top = static_cast<int>(SendMessageW(lv, LVM_GETTOPINDEX, 0, 0));
  EXPECT_EQ(hintFrom, top);
  // Row 5000 was brought into view, so the announced range must reach at least that far.
  EXPECT_GE(hintTo, 5000);
  LVITEMW state{};
  state.state = LVIS_SELECTED;
  state.stateMask = LVIS_SELECTED;
  SendMessageW(lv, LVM_SETITEMSTATE, 7000, reinterpret_cast<LPARAM>(&state));
  // Finding row 7000 shows that the list itself keeps the selection, even for a row that is not in
  // view and was never asked for.
  EXPECT_EQ(Selected(lv), (std::vector<int>{7000}));
  LVITEMW insert{};
  insert.mask = LVIF_TEXT;
  // The rows belong to the parent and are set by count, so an insertion is refused with -1.
  EXPECT_EQ(SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)), -1);
}

// Records the drawing stages of row 1 and colours one of its cells, then checks both the order of
// the stages and the pixels.
TEST(ListView, CustomDrawReachesSubitemsAndColoursCells) {
  Parent parent;
  HWND lv = Report(parent);
  std::vector<std::pair<DWORD, int>> stages;  // stage, subitem, for item 1
  parent.onNotify = [&](NMHDR* hdr) -> LRESULT {
    // The header inside the list sends custom draw too, with a smaller structure. Testing the
    // sender keeps it from being read as NMLVCUSTOMDRAW.
    if (hdr->code != NM_CUSTOMDRAW || hdr->hwndFrom != lv) return 0;
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(hdr);
    switch (cd->nmcd.dwDrawStage) {
      case CDDS_PREPAINT:
        // Each level has to be asked for by the one above it: without this answer no item stage
        // comes, and without the item's answer no subitem stage.
        return CDRF_NOTIFYITEMDRAW;
      case CDDS_ITEMPREPAINT:
        // The subitem has no meaning at this stage, so -1 stands in the record and can't be
        // mistaken for column 0.
        if (cd->nmcd.dwItemSpec == 1) stages.emplace_back(cd->nmcd.dwDrawStage, -1);
        return CDRF_NOTIFYSUBITEMDRAW;
      case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        if (cd->nmcd.dwItemSpec == 1) stages.emplace_back(cd->nmcd.dwDrawStage, cd->iSubItem);
        if (cd->nmcd.dwItemSpec == 1 && cd->iSubItem == 1) cd->clrTextBk = RGB(255, 0, 0);
        return CDRF_DODEFAULT;
    }
    return 0;
  };
  Pump();
  // The first paint is forgotten, so that the one full repaint that follows gives exactly one set
  // of stages.
  stages.clear();
  RedrawWindow(lv, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(stages, (std::vector<std::pair<DWORD, int>>{{CDDS_ITEMPREPAINT, -1},
                                                        {CDDS_ITEMPREPAINT | CDDS_SUBITEM, 0},
                                                        {CDDS_ITEMPREPAINT | CDDS_SUBITEM, 1},
                                                        {CDDS_ITEMPREPAINT | CDDS_SUBITEM, 2}}));
  RECT cell{};
  cell.top = 1;
  cell.left = LVIR_BOUNDS;
  SendMessageW(lv, LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&cell));
  // The sample lies 3 pixels inside the right edge and near the top, where "Heart" in a cell 120
  // wide leaves bare background.
  EXPECT_EQ(parent.Pixel(10 + cell.right - 3, 10 + cell.top + 2), RGB(255, 0, 0));
  // Just left of the cell is column 0 of the same row, which must not have taken the colour.
  EXPECT_NE(parent.Pixel(10 + cell.left - 3, 10 + cell.top + 2), RGB(255, 0, 0));
}

// Edits row 2 three times: accepted, refused and cancelled. The parent's answer to
// LVN_ENDLABELEDIT decides whether the text is kept.
TEST(ListView, LabelEditingAsksTheParentToKeepTheText) {
  Parent parent;
  HWND lv = Report(parent, LVS_EDITLABELS);
  // Captured by reference, so setting it to false later changes the answer of the handler already
  // installed.
  bool keep = true;
  std::wstring proposed;
  parent.onNotify = [&](NMHDR* hdr) -> LRESULT {
    if (hdr->code == LVN_ENDLABELEDITW) {
      auto* info = reinterpret_cast<NMLVDISPINFOW*>(hdr);
      // A null text is how the list says that the edit was cancelled; anything else is the
      // proposed label.
      proposed = info->item.pszText ? info->item.pszText : L"(cancelled)";
      return keep;
    }
    return 0;
  };
  HWND edit = reinterpret_cast<HWND>(SendMessageW(lv, LVM_EDITLABELW, 2, 0));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(lv, LVM_GETEDITCONTROL, 0, 0)), edit);
  SetWindowTextW(edit, L"Colder");
  // Return sent to the edit window ends the editing, and the parent is asked before this call
  // comes back, so the checks can follow directly.
  SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(proposed, L"Colder");
  EXPECT_EQ(TextOf(lv, 2, 0), L"Colder");
  // The edit window lives for one edit, so the handle must be fetched again each time.
  EXPECT_FALSE(IsWindow(edit));

  keep = false;
  edit = reinterpret_cast<HWND>(SendMessageW(lv, LVM_EDITLABELW, 2, 0));
  SetWindowTextW(edit, L"Refused");
  SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
  // The parent answered zero, so the label is still the one accepted earlier.
  EXPECT_EQ(TextOf(lv, 2, 0), L"Colder");
  edit = reinterpret_cast<HWND>(SendMessageW(lv, LVM_EDITLABELW, 2, 0));
  SendMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 0);
  // Escape reaches the same notification with a null text, so the parent can tell a cancelled edit
  // from an emptied label.
  EXPECT_EQ(proposed, L"(cancelled)");
}

// Draws the list at 96 and 192 DPI with a checked, selected row and a sort arrow, saves each
// picture and checks one pixel of the greyed selection.
TEST(ListView, ContactSheet) {
  // Puts the DPI back to 96 whichever way the test ends, so later tests are not run at 192.
  // Declared before the loop, it acts after the windows made there are gone.
  struct Restore {
    ~Restore() { qmv::comctl_test::UseDpi(96); }
  } restore;
  for (int scale : {1, 2}) {
    qmv::comctl_test::UseDpi(96 * scale);
    Parent parent(400 * scale, 240 * scale);
    HWND lv = parent.Child(WC_LISTVIEWW, LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0, 390 * scale, 230 * scale);
    SendMessageW(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    const wchar_t* names[] = {L"Title", L"Artist", L"Length"};
    for (int i = 0; i < 3; ++i) {
      LVCOLUMNW col{};
      col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
      col.pszText = const_cast<LPWSTR>(names[i]);
      // Column widths are plain pixels and are scaled by hand: 370 of the 390 at 96 DPI, 740 of
      // the 780 at 192.
      col.cx = (i == 0 ? 170 : i == 1 ? 130 : 70) * scale;
      col.fmt = i == 2 ? LVCFMT_RIGHT : LVCFMT_LEFT;
      SendMessageW(lv, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&col));
    }
    const wchar_t* rows[][3] = {{L"Blue", L"Joni Mitchell", L"3:05"},
                                {L"Alone", L"Heart", L"3:39"},
                                {L"Cold as Ice", L"Foreigner", L"3:21"},
                                {L"Dust in the Wind", L"Kansas", L"3:26"}};
    for (int i = 0; i < 4; ++i) AddRow(lv, i, rows[i][0], rows[i][1], rows[i][2], i);
    LVITEMW state{};
    // Both bits go in one message: the row is selected and its box takes image 2, checked.
    state.state = LVIS_SELECTED | INDEXTOSTATEIMAGEMASK(2);
    state.stateMask = LVIS_SELECTED | LVIS_STATEIMAGEMASK;
    SendMessageW(lv, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
    HWND header = reinterpret_cast<HWND>(SendMessageW(lv, LVM_GETHEADER, 0, 0));
    HDITEMW sort{};
    sort.mask = HDI_FORMAT;
    // The format is read first because writing it replaces the whole value. Adding the arrow to
    // what was read keeps the alignment and the text flag.
    SendMessageW(header, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&sort));
    sort.fmt |= HDF_SORTUP;
    SendMessageW(header, HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&sort));
    Pump();
    parent.Save("listview-" + std::to_string(96 * scale) + ".png");
    RECT row{};
    row.left = LVIR_BOUNDS;
    SendMessageW(lv, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    // Shown always, the selection is greyed while the list has no focus.
    EXPECT_EQ(parent.Pixel(row.left + 160 * scale, (row.top + row.bottom) / 2), GetSysColor(COLOR_3DFACE));
  }
}

// Arabic, Hebrew, Hindi and Thai in a report view, left to right and
// mirrored, at 96 and 192 DPI: headers, items and subitems are drawn shaped,
// as GDI draws each string (joined letters, points and tone marks over their
// letters, reordered vowel signs, conjuncts), so each cell's ink spans what
// the string measures in the list's font; letter by letter, the isolated
// forms, visible viramas and marks beside their letters would spread it
// wider. A cell too narrow for its text ends in an ellipsis within the cell.
// Saved to look at.
TEST(ListView, ComplexScriptCellsAreDrawnShaped) {
  // The assertions below can leave the test early, and this destructor still brings the DPI back
  // to 96.
  struct Restore {
    ~Restore() { qmv::comctl_test::UseDpi(96); }
  } restore;
  const wchar_t* arabic = L"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645";
  const wchar_t* hindi = L"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E";
  const wchar_t* hebrew = L"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD \u05E2\u05D5\u05B9\u05DC\u05B8\u05DD";
  const wchar_t* thai = L"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 \u0E19\u0E49\u0E33\u0E43\u0E08";
  const wchar_t* scripts[] = {arabic, hebrew, hindi, thai};
  const wchar_t* arabicHeader = L"\u0627\u0644\u0639\u0646\u0648\u0627\u0646";
  const wchar_t* hindiHeader = L"\u0936\u0940\u0930\u094D\u0937\u0915";
  // Each layout direction is run at both scales, and the trace names the run in a failure.
  for (const auto& [scale, mirrored] : {std::pair{1, false}, std::pair{2, false}, std::pair{1, true}, std::pair{2, true}}) {
    SCOPED_TRACE(::testing::Message() << 96 * scale << (mirrored ? " mirrored" : ""));
    qmv::comctl_test::UseDpi(96 * scale);
    Parent parent(420 * scale, 200 * scale);
    HWND lv = parent.Child(WC_LISTVIEWW, LVS_REPORT, 0, 0, 410 * scale, 190 * scale);
    if (mirrored) {
      // A right-to-left list, as an Arabic program makes it.
      DestroyWindow(lv);
      // The layout style is given at creation, so the plain child is replaced by one made with it.
      // For a child window the menu argument is its identifier, here 100.
      lv = CreateWindowExW(WS_EX_LAYOUTRTL, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 410 * scale,
                           190 * scale, parent.hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(100)), nullptr, nullptr);
    }
    const wchar_t* headers[] = {arabicHeader, hindiHeader, L"X"};
    // The first two columns have room for the texts; the third, at 40, is narrower than each of
    // them on purpose, to force the ellipsis.
    const int widths[] = {170, 170, 40};
    for (int i = 0; i < 3; ++i) {
      LVCOLUMNW col{};
      col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
      col.pszText = const_cast<LPWSTR>(headers[i]);
      col.cx = widths[i] * scale;
      col.fmt = LVCFMT_LEFT;
      SendMessageW(lv, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&col));
    }
    // Each script once in each column.
    const auto text = [&](int item, int sub) { return scripts[(item + sub) % 4]; };
    // The choice (item + sub) % 4 shifts the scripts by one for each row: row 3 holds Thai, Arabic
    // and Hebrew, from 3, 0 and 1.
    for (int item = 0; item < 4; ++item) AddRow(lv, item, text(item, 0), text(item, 1), text(item, 2), item);
    Pump();
    parent.Save("listview-scripts-" + std::to_string(96 * scale) + (mirrored ? "-rtl" : "") + ".png");
    auto picture = qmv::platform::user::CaptureWindow(parent.hwnd, true);
    // Stops here without a picture, since the checks below read their pixels from it.
    ASSERT_TRUE(picture);
    // The columns of ink in a rectangle of the parent: pixels well apart
    // from the background at its corner.
    const auto ink = [&](RECT r) {
      // One pixel in from the corner is taken as background, so this spot must hold no ink for the
      // measure to work. Sampling it per rectangle lets cells and headers have different
      // backgrounds.
      const DWORD background = picture->Pixel(r.left + 1, r.top + 1);
      // Takes the largest difference among the three colour channels and calls 0x60, that is 96,
      // or more ink. Black on white differs by 255 and counts; a faint edge of 0xC0 on white
      // differs by 63 and does not.
      const auto apart = [&](DWORD p) {
        int most = 0;
        for (int shift : {0, 8, 16})
          most = std::max(most, std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                         static_cast<int>((background >> shift) & 0xFF)));
        return most >= 0x60;
      };
      // The bounds start crossed, so a rectangle without ink comes back with left greater than
      // right, which the callers assert against.
      int left = r.right, right = r.left - 1;
      // The scan is limited to the picture, so a rectangle reaching beyond it reads no pixel
      // outside.
      for (int y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, picture->Height()); ++y)
        for (int x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, picture->Width()); ++x)
          if (apart(picture->Pixel(x, y))) left = std::min(left, x), right = std::max(right, x);
      return std::pair{left, right};
    };
    // The width the list itself gives for a string in its font, without cell padding, and so
    // comparable with a span of ink.
    const auto measured = [&](const wchar_t* text) {
      return static_cast<int>(SendMessageW(lv, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text)));
    };
    // Ink rarely fills a string's measured width exactly, as letters have bearings at their sides:
    // 4 pixels are allowed at 96 DPI and 8 at 192.
    const int slack = 4 * scale;
    for (int item = 0; item < 4; ++item) {
      for (int sub = 0; sub < 3; ++sub) {
        SCOPED_TRACE(::testing::Message() << "item " << item << " column " << sub);
        RECT cell{};
        cell.top = sub;
        // For subitem 0 the bounds mean the whole row, so the label part is asked for instead to
        // get that column's text alone.
        cell.left = sub == 0 ? LVIR_LABEL : LVIR_BOUNDS;
        ASSERT_TRUE(SendMessageW(lv, LVM_GETSUBITEMRECT, item, reinterpret_cast<LPARAM>(&cell)));
        // The rectangle is mapped as two points. From a mirrored window MapWindowPoints also swaps
        // the sides, so left stays below right and the scan covers the cell.
        MapWindowPoints(lv, parent.hwnd, reinterpret_cast<POINT*>(&cell), 2);
        const auto [left, right] = ink(cell);
        ASSERT_LE(left, right);
        if (sub < 2) {
          EXPECT_NEAR(right - left + 1, measured(text(item, sub)), slack);
        } else {
          // Cut to the cell and ended with the ellipsis's dots, inside it.
          EXPECT_GT(measured(text(item, sub)), cell.right - cell.left);
          // The check before this shows that the text really is too wide. Its ink must then end
          // within the cell, yet fill more than half of it: over 20 pixels for a cell 40 wide.
          EXPECT_LE(right, cell.right);
          EXPECT_GT(right - left + 1, (cell.right - cell.left) / 2);
        }
      }
    }
    HWND header = reinterpret_cast<HWND>(SendMessageW(lv, LVM_GETHEADER, 0, 0));
    // The two headers in Arabic and Hindi are measured; the third is a plain "X".
    for (int column = 0; column < 2; ++column) {
      SCOPED_TRACE(::testing::Message() << "header " << column);
      RECT r{};
      SendMessageW(header, HDM_GETITEMRECT, column, reinterpret_cast<LPARAM>(&r));
      MapWindowPoints(header, parent.hwnd, reinterpret_cast<POINT*>(&r), 2);
      // Within the dividers at its ends.
      InflateRect(&r, -3 * scale, -2 * scale);
      // The trimmed rectangle also moves the background sample off the divider, which would
      // otherwise be taken for the background.
      const auto [left, right] = ink(r);
      ASSERT_LE(left, right);
      // The header text is measured in the list's font, so this holds when the header draws in the
      // same one; its font handle is printed on a failure.
      EXPECT_NEAR(right - left + 1, measured(headers[column]), slack)
          << "header font " << SendMessageW(header, WM_GETFONT, 0, 0);
    }
  }
}

}  // namespace

// A row changed on the page shows its new text at once; a row changed below
// the page shows it once it is scrolled in. The
// parent colours the cells reading "Red", so the pixels tell which text was
// painted.
TEST(ListView, ChangedRowsShowTheirTextWhenOnThePage) {
  Parent parent;
  HWND lv = Report(parent);
  // With 65 rows, row 50 is far below the first page.
  for (int i = 0; i < 60; ++i) AddRow(lv, 1000, L"More", L"", L"", i);
  parent.onNotify = [&](NMHDR* hdr) -> LRESULT {
    // Lets through the list's own drawing alone; the header's has another structure.
    if (hdr->code != NM_CUSTOMDRAW || hdr->hwndFrom != lv) return 0;
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(hdr);
    switch (cd->nmcd.dwDrawStage) {
      case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
      case CDDS_ITEMPREPAINT:
        return CDRF_NOTIFYSUBITEMDRAW;
      case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        // The colour is chosen from the text the row has at the moment of painting, so red on the
        // screen means the cell was painted after its text changed. White is set just as plainly
        // for the other cells.
        cd->clrTextBk = TextOf(lv, static_cast<int>(cd->nmcd.dwItemSpec), cd->iSubItem) == L"Red" ? RGB(255, 0, 0)
                                                                                                 : RGB(255, 255, 255);
        return CDRF_DODEFAULT;
    }
    return 0;
  };
  Pump();
  // Reads the artist cell of a row near its right edge, clear of the text, with 10 added for the
  // list's place in the parent.
  auto cellPixel = [&](int row) {
    RECT cell{};
    cell.top = 1;
    cell.left = LVIR_BOUNDS;
    SendMessageW(lv, LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell));
    return parent.Pixel(10 + cell.right - 3, 10 + cell.top + 2);
  };
  struct Case {
    const char* name;
    int row;
    bool onPage;
  };
  const Case cases[] = {{"on the page", 2, true}, {"below the page", 50, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the first page, whatever the one before scrolled to.
    SendMessageW(lv, LVM_ENSUREVISIBLE, 0, FALSE);
    Pump();
    LVITEMW sub{};
    sub.iSubItem = 1;
    sub.pszText = const_cast<LPWSTR>(L"Red");
    ASSERT_TRUE(SendMessageW(lv, LVM_SETITEMTEXTW, c.row, reinterpret_cast<LPARAM>(&sub)));
    Pump();
    // A row in view must be right before any scrolling, since the scroll itself could repaint it
    // and hide a missing update.
    if (c.onPage) {
      EXPECT_EQ(cellPixel(c.row), RGB(255, 0, 0));
    }
    // Row 2 is already in view, so nothing moves for it; row 50 comes in at the bottom of the page
    // with row 49 above it.
    SendMessageW(lv, LVM_ENSUREVISIBLE, c.row, FALSE);
    Pump();
    EXPECT_EQ(cellPixel(c.row), RGB(255, 0, 0));
    // The row above was not changed, which rules out that the colour spread to its neighbours.
    EXPECT_NE(cellPixel(c.row - 1), RGB(255, 0, 0));
  }
}

TEST(ListView, APressedItemDraggedBeyondTheDragRectangleStartsADrag) {
  Parent parent;
  HWND lv = Report(parent);
  Pump();
  RECT row{};
  row.left = LVIR_BOUNDS;
  SendMessageW(lv, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&row));
  const int y = (row.top + row.bottom) / 2;
  std::vector<NMLISTVIEW> drags;
  parent.onNotify = [&](NMHDR* hdr) -> LRESULT {
    // Copied, because the structure belongs to the sender and is read after the message is over.
    if (hdr->code == LVN_BEGINDRAG) drags.push_back(*reinterpret_cast<NMLISTVIEW*>(hdr));
    return 0;
  };
  // The drag rectangle is centred on the press, so half its height is allowed each way. For a
  // height of 4 a move of 2 is still a click and a move of 3 starts the drag.
  const int slack = GetSystemMetrics(SM_CYDRAG) / 2;
  SendMessageW(lv, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, y));
  // Inside the drag rectangle: still a click.
  SendMessageW(lv, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40, y + slack));
  EXPECT_TRUE(drags.empty());
  SendMessageW(lv, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40, y + slack + 1));
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0].iItem, 2);
  // The point told is where the button went down, not where the pointer was when the drag was
  // recognised.
  EXPECT_EQ(drags[0].ptAction.x, 40);
  EXPECT_EQ(drags[0].ptAction.y, y);
  // One drag per press; moving without the button, or after a release, starts none.
  SendMessageW(lv, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40, y + 40));
  SendMessageW(lv, WM_LBUTTONUP, 0, MAKELPARAM(40, y + 40));
  // The release has to end the press: the move after it still claims a held button and goes 40
  // pixels, but must start nothing.
  SendMessageW(lv, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, y));
  SendMessageW(lv, WM_LBUTTONUP, 0, MAKELPARAM(40, y));
  SendMessageW(lv, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40, y + 40));
  SendMessageW(lv, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, y));
  // Here the press is still standing, but the move says that the button is up, so it must not
  // count either.
  SendMessageW(lv, WM_MOUSEMOVE, 0, MAKELPARAM(40, y + 40));
  EXPECT_EQ(drags.size(), 1u);
  // A press below the rows drags nothing.
  SendMessageW(lv, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 190));
  // A move of 40 pixels would be far enough, but the press at 190 hit no row, so there is no item
  // to drag.
  SendMessageW(lv, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40, 150));
  EXPECT_EQ(drags.size(), 1u);
  // The handler refers to the vector, which is destroyed before the parent, so it is removed while
  // both are still there.
  parent.onNotify = nullptr;
}
