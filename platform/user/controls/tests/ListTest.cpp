// Scroll bars, list boxes and combo boxes driven by their messages, the mouse
// and the keyboard: the state they keep and the notifications they give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/testing/TestEnvironment.h"
#include "platform/user/InputInjector.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/dialogs/tests/DialogTestUtil.h"

using qmv::platform::user::ClickAt;
using qmv::platform::user::ClientPointToScreen;
using qmv::platform::user::PressKey;
using qmv::testing::DialogRecord;
using qmv::testing::PumpDialog;
using qmv::testing::TemplateBuilder;

namespace {

// Owns one modeless dialog built from a template, together with the record of what that dialog is
// told. The record is a member that DialogRecord::current points at while the host lives, so two
// hosts must not overlap: the second would take over the pointer, and the first to go would set it
// to null.
struct ListHost {
  DialogRecord record;
  HWND dialog = nullptr;
  explicit ListHost(TemplateBuilder& t) {
    // The pointer is set before the dialog is created because Proc already receives messages
    // during creation, and the record has to be in place for them.
    DialogRecord::current = &record;
    dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, DialogRecord::Proc, 0);
    ShowWindow(dialog, SW_SHOW);
    SetForegroundWindow(dialog);
    PumpDialog(dialog);
    // Creation, showing and activation leave messages and notifications of their own. They are
    // pumped out and dropped here, so that a test can compare whole lists of codes against what it
    // did itself.
    record.messages.clear();
    record.commands.clear();
  }
  ~ListHost() {
    // The window goes first, while the record can still take the messages that destruction sends;
    // the pointer is cleared after that.
    DestroyWindow(dialog);
    DialogRecord::current = nullptr;
  }
  HWND Item(int id) const { return GetDlgItem(dialog, id); }
  // Picks the WM_COMMAND notifications of one control, in order of arrival. The first member of a
  // recorded command is a wParam: the low word is the control's id and the high word the
  // notification code.
  std::vector<WORD> Codes(int id) const {
    std::vector<WORD> codes;
    for (auto& c : record.commands) {
      if (LOWORD(c.first) == id) codes.push_back(HIWORD(c.first));
    }
    return codes;
  }
  void Pump() { PumpDialog(dialog); }
};

// Leaves the left button down at a screen point, so that a test can move the mouse before Release.
// Each call needs its Release, or later clicks start with the button already held.
void Press(POINT at) {
  qmv::platform::user::MoveMouseTo(at);
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  SendInput(1, &in, sizeof in);
}

void Release() {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(1, &in, sizeof in);
}

// ---- Scroll bars ----

TEST(ScrollBars, ControlKeepsRangePageAndPosition) {
  HWND bar =
      CreateWindowExW(0, L"ScrollBar", nullptr, WS_POPUP | SBS_VERT, 0, 0, 17, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(bar);
  EXPECT_EQ(SendMessageW(bar, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
  // The new range does not contain the initial position 0, so the position moves up to the lower
  // bound. That is why the next call reports 10 as the old position.
  EXPECT_EQ(SendMessageW(bar, SBM_SETRANGE, 10, 50), 0);
  EXPECT_EQ(SendMessageW(bar, SBM_SETPOS, 99, FALSE), 10);  // the old position; the new one clamped
  EXPECT_EQ(SendMessageW(bar, SBM_GETPOS, 0, 0), 50);
  // The position asked for is 95, but with a page of 10 the highest allowed is 99 - 10 + 1 = 90,
  // so the bar stops there.
  SCROLLINFO info{sizeof info, SIF_ALL, 0, 99, 10, 95, 0};
  EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &info, FALSE), 90);  // the last page starts at max - page + 1
  SCROLLINFO got{sizeof got, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &got));
  EXPECT_EQ(got.nMin, 0);
  EXPECT_EQ(got.nMax, 99);
  EXPECT_EQ(got.nPage, 10u);
  EXPECT_EQ(got.nPos, 90);
  // With no drag in progress the tracking position is the same as the position.
  EXPECT_EQ(got.nTrackPos, 90);
  int lo = -1, hi = -1;
  EXPECT_TRUE(GetScrollRange(bar, SB_CTL, &lo, &hi));
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 99);
  EXPECT_EQ(SetScrollPos(bar, SB_CTL, 5, FALSE), 90);
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 5);
  SCROLLBARINFO sbi{};
  sbi.cbSize = sizeof sbi;
  ASSERT_TRUE(GetScrollBarInfo(bar, OBJID_CLIENT, &sbi));
  EXPECT_EQ(sbi.dxyLineButton, 17);
  EXPECT_GT(sbi.xyThumbBottom, sbi.xyThumbTop);
  // SB_CTL asks the window itself to be a scroll bar control. The desktop is not one, so the call
  // fails.
  EXPECT_FALSE(GetScrollInfo(GetDesktopWindow(), SB_CTL, &got));
  DestroyWindow(bar);
}

TEST(ScrollBars, MouseOnTheControlScrollsItsParent) {
  TemplateBuilder t(WS_POPUP | WS_VISIBLE, 0, 0, 100, 150);
  // In a dialog template 0x84 is the predefined class ordinal of a scroll bar; further down 0x83
  // stands for a list box, 0x85 for a combo box and 0x80 for a button.
  t.Add(0x84, L"", 30, SBS_VERT, 10, 10, 10, 120);
  ListHost host(t);
  HWND bar = host.Item(30);
  SCROLLINFO info{sizeof info, SIF_ALL, 0, 99, 20, 0, 0};
  SetScrollInfo(bar, SB_CTL, &info, TRUE);
  std::vector<std::pair<WORD, int>> heard;
  // Notes the request code and the position carried with it, for this bar alone: lParam holds the
  // handle of the control that sent the message. The handler never sets a new position, so the
  // thumb stays where it was.
  host.record.handler = [&](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> INT_PTR {
    if (msg == WM_VSCROLL && reinterpret_cast<HWND>(lParam) == bar)
      heard.emplace_back(LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
    return FALSE;
  };
  RECT client;
  GetClientRect(bar, &client);
  SCROLLBARINFO sbi{};
  sbi.cbSize = sizeof sbi;
  GetScrollBarInfo(bar, OBJID_CLIENT, &sbi);
  ClickAt(ClientPointToScreen(bar, client.right / 2, client.bottom - 2));  // the down arrow
  host.Pump();
  // Aims halfway between the thumb's lower end and the top of the down arrow, which is track. The
  // thumb's place was read before the first click and still holds, because nobody has moved the
  // position since.
  ClickAt(ClientPointToScreen(bar, client.right / 2, (sbi.xyThumbBottom + client.bottom - sbi.dxyLineButton) / 2));
  host.Pump();
  using Heard = std::vector<std::pair<WORD, int>>;
  // Each click gives its request and then SB_ENDSCROLL. The position is 0 throughout, since the
  // high word carries one only for the thumb codes.
  EXPECT_EQ(heard, (Heard{{SB_LINEDOWN, 0}, {SB_ENDSCROLL, 0}, {SB_PAGEDOWN, 0}, {SB_ENDSCROLL, 0}}));

  // Dragging the thumb to the bottom tracks, then sets the last position.
  heard.clear();
  int thumbMiddle = (sbi.xyThumbTop + sbi.xyThumbBottom) / 2;
  // Press, move and release are all queued before the pump, so a bar that tracks the mouse in a
  // loop of its own would find the release waiting and not hang.
  Press(ClientPointToScreen(bar, client.right / 2, thumbMiddle));
  qmv::platform::user::MoveMouseTo(ClientPointToScreen(bar, client.right / 2, client.bottom - 1));
  Release();
  host.Pump();
  // How many SB_THUMBTRACK messages a drag gives is left open, so the last three entries are
  // checked. The assertion keeps the indexing below from running off the front of the vector.
  ASSERT_GE(heard.size(), 3u);
  // The last position is 99 - 20 + 1 = 80, with a page of 20 in the range 0 to 99.
  EXPECT_EQ(heard[heard.size() - 3], (std::pair<WORD, int>{SB_THUMBTRACK, 80}));
  EXPECT_EQ(heard[heard.size() - 2], (std::pair<WORD, int>{SB_THUMBPOSITION, 80}));
  EXPECT_EQ(heard.back().first, SB_ENDSCROLL);
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 0);  // the parent moves it, not the bar
}

// Window procedure that notes WM_VSCROLL codes in a vector found through the window property
// "heard". The property is missing until the test sets it after creation, so a null pointer is
// expected and skipped. Like the parent in the test before, it never moves the position.
LRESULT CALLBACK ScrolledProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_VSCROLL) {
    auto* heard = static_cast<std::vector<WORD>*>(GetPropW(hwnd, L"heard"));
    if (heard) heard->push_back(LOWORD(wParam));
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST(ScrollBars, WindowBarsShowWithTheirRangeAndScrollTheWindow) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ScrolledProc;
  wc.lpszClassName = L"QmvScrolled";
  wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, L"QmvScrolled", L"scrolled", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 300,
                              nullptr, nullptr, nullptr, nullptr);
  std::vector<WORD> heard;
  // The window holds a bare pointer to a local vector, so the property is removed and the window
  // destroyed before the test returns.
  SetPropW(hwnd, L"heard", &heard);
  SetForegroundWindow(hwnd);
  EXPECT_FALSE(GetWindowLongW(hwnd, GWL_STYLE) & WS_VSCROLL);
  RECT before;
  GetClientRect(hwnd, &before);
  SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 30, 0};
  EXPECT_EQ(SetScrollInfo(hwnd, SB_VERT, &info, TRUE), 30);
  // The window was created without WS_VSCROLL. Giving it a range larger than the page adds the
  // style and the bar, and the client area narrows by the bar's width.
  EXPECT_TRUE(GetWindowLongW(hwnd, GWL_STYLE) & WS_VSCROLL);
  RECT after;
  GetClientRect(hwnd, &after);
  EXPECT_EQ(after.right, before.right - GetSystemMetrics(SM_CXVSCROLL));
  SCROLLBARINFO sbi{};
  sbi.cbSize = sizeof sbi;
  ASSERT_TRUE(GetScrollBarInfo(hwnd, OBJID_VSCROLL, &sbi));
  // The bar lies just outside the client area, so its left edge in screen coordinates is the
  // client's right edge.
  POINT corner{after.right, 0};
  ClientToScreen(hwnd, &corner);
  EXPECT_EQ(sbi.rcScrollBar.left, corner.x);
  EXPECT_EQ(sbi.rcScrollBar.right - sbi.rcScrollBar.left, GetSystemMetrics(SM_CXVSCROLL));
  // The first state entry describes the bar as a whole; 0 means that it is neither hidden nor
  // disabled.
  EXPECT_EQ(sbi.rgstate[0], 0u);
  // A press on the track below the thumb pages down.
  ClickAt(POINT{(sbi.rcScrollBar.left + sbi.rcScrollBar.right) / 2, sbi.rcScrollBar.bottom - sbi.dxyLineButton - 3});
  PumpDialog(nullptr);
  EXPECT_EQ(heard, (std::vector<WORD>{SB_PAGEDOWN, SB_ENDSCROLL}));
  // The bar goes when the page covers the range, or stays disabled when asked.
  info = SCROLLINFO{sizeof info, SIF_RANGE | SIF_PAGE, 0, 9, 10, 0, 0};
  // The range 0 to 9 holds 10 units and the page is 10, so there is nothing to scroll and the
  // style is taken off again.
  SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
  EXPECT_FALSE(GetWindowLongW(hwnd, GWL_STYLE) & WS_VSCROLL);
  info.fMask |= SIF_DISABLENOSCROLL;
  // The call above removed the bar, so it is put back before the same range is set again. With
  // SIF_DISABLENOSCROLL in the mask it then stays, greyed, instead of being removed.
  ShowScrollBar(hwnd, SB_VERT, TRUE);
  SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
  EXPECT_TRUE(GetWindowLongW(hwnd, GWL_STYLE) & WS_VSCROLL);
  ASSERT_TRUE(GetScrollBarInfo(hwnd, OBJID_VSCROLL, &sbi));
  EXPECT_EQ(sbi.rgstate[0], static_cast<DWORD>(STATE_SYSTEM_UNAVAILABLE));
  RemovePropW(hwnd, L"heard");
  DestroyWindow(hwnd);
}

// ---- List boxes ----

TEST(ListBoxes, SortedStringsFindAndData) {
  HWND list = CreateWindowExW(0, L"ListBox", nullptr, WS_POPUP | LBS_SORT | LBS_HASSTRINGS, 0, 0, 100, 100, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_TRUE(list);
  struct Add {
    const wchar_t* text;
    LRESULT index;
  };
  // The order ignores case, and each index is the place at the time of adding: Apple goes before
  // pear at 0, banana between them at 1, apricot after Apple at 1, and zucchini at the end, 4.
  for (const Add& a : {Add{L"pear", 0}, Add{L"Apple", 0}, Add{L"banana", 1}, Add{L"apricot", 1}, Add{L"zucchini", 4}})
    EXPECT_EQ(SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(a.text)), a.index) << a.text;
  // Insertion ignores sorting.
  EXPECT_EQ(SendMessageW(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(L"zz top")), 0);
  wchar_t text[32];
  // The list now reads zz top, Apple, apricot, banana, pear, zucchini. The result is the length
  // without the terminating null, 7 for apricot.
  EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(text)), 7);
  EXPECT_STREQ(text, L"apricot");
  EXPECT_EQ(SendMessageW(list, LB_GETTEXTLEN, 4, 0), 4);  // pear
  struct Find {
    UINT msg;
    int start;
    const wchar_t* text;
    LRESULT found;
  };
  // The search begins after the start index and wraps round, with -1 meaning from the top. So "ap"
  // from 1 finds apricot at 2, and from 2 it comes round to Apple at 1. The exact form needs the
  // whole text, still ignoring case, so "app" fails.
  for (const Find& f : {Find{LB_FINDSTRING, -1, L"AP", 1}, Find{LB_FINDSTRING, 1, L"ap", 2},
                        Find{LB_FINDSTRING, 2, L"ap", 1}, Find{LB_FINDSTRINGEXACT, -1, L"APPLE", 1},
                        Find{LB_FINDSTRINGEXACT, -1, L"app", LB_ERR}, Find{LB_FINDSTRING, -1, L"kiwi", LB_ERR}})
    EXPECT_EQ(SendMessageW(list, f.msg, static_cast<WPARAM>(f.start), reinterpret_cast<LPARAM>(f.text)), f.found)
        << f.text;
  EXPECT_EQ(SendMessageW(list, LB_SETITEMDATA, 3, 0x1234), TRUE);
  EXPECT_EQ(SendMessageW(list, LB_GETITEMDATA, 3, 0), 0x1234);
  EXPECT_EQ(SendMessageW(list, LB_GETITEMDATA, 30, 0), LB_ERR);
  // Deleting answers with the number of items left: 6 - 1 = 5. The other items move up by one,
  // which puts banana at 2 for the LB_SELECTSTRING below.
  EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 0, 0), 5);
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 5);
  EXPECT_EQ(SendMessageW(list, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"b")), 2);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
  // An index past the end is an error, and it also clears the selection that was at 2.
  EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 9, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 0);
  DestroyWindow(list);
}

// Appends count items to a list. The numbering starts again at 0 on each call, so a list filled
// twice has repeated texts; tests should go by index.
void Fill(HWND list, int count) {
  for (int i = 0; i < count; ++i) {
    std::wstring text = L"Item " + std::to_wstring(i);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
}

// Gives a screen point inside an item, 5 pixels from the left and at mid height, for the mouse
// helpers. The item's rectangle is in client coordinates and follows scrolling, so the item must
// be in view for a click to reach it.
POINT ItemPoint(HWND list, int index) {
  RECT r;
  SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
  return ClientPointToScreen(list, 5, (r.top + r.bottom) / 2);
}

TEST(ListBoxes, UsersChangeTheSelectionAsTheStyleSays) {
  TemplateBuilder t(WS_POPUP | WS_VISIBLE, 0, 0, 200, 150);
  t.Add(0x83, L"", 10, LBS_NOTIFY | WS_TABSTOP | WS_VSCROLL, 5, 5, 60, 100)
      .Add(0x83, L"", 11, LBS_NOTIFY | LBS_EXTENDEDSEL | WS_TABSTOP, 70, 5, 60, 100)
      .Add(0x83, L"", 12, LBS_NOTIFY | LBS_MULTIPLESEL | WS_TABSTOP, 135, 5, 60, 100);
  ListHost host(t);
  HWND single = host.Item(10), extended = host.Item(11), multiple = host.Item(12);
  for (HWND l : {single, extended, multiple}) Fill(l, 8);
  Fill(single, 42);  // 50 items: more than it shows
  // Programs set the selection silently; users are heard.
  SendMessageW(single, LB_SETCURSEL, 1, 0);
  ClickAt(ItemPoint(single, 3));
  host.Pump();
  EXPECT_EQ(SendMessageW(single, LB_GETCURSEL, 0, 0), 3);
  // The key goes to the list that the click just focused and moves its selection from 3 to 4.
  PressKey(VK_DOWN);
  host.Pump();
  EXPECT_EQ(SendMessageW(single, LB_GETCURSEL, 0, 0), 4);
  EXPECT_EQ(host.Codes(10), (std::vector<WORD>{LBN_SELCHANGE, LBN_SELCHANGE}));
  // End shows the last item: the top index follows, and so does the scroll bar.
  PressKey(VK_END);
  host.Pump();
  EXPECT_EQ(SendMessageW(single, LB_GETCURSEL, 0, 0), 49);
  LRESULT top = SendMessageW(single, LB_GETTOPINDEX, 0, 0);
  EXPECT_GT(top, 30);
  SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(single, SB_VERT, &info));
  EXPECT_EQ(info.nMax, 49);
  EXPECT_EQ(info.nPos, top);
  // At the very end the top index plus the page makes the item count. If 12 items fitted, for
  // example, the top would be 38 and 50 - 38 = 12.
  EXPECT_EQ(static_cast<LRESULT>(info.nPage), 50 - top);

  // Extended: a click, Shift+click for a range, Ctrl+click to toggle one.
  auto selected = [](HWND l) {
    int items[16];
    LRESULT n = SendMessageW(l, LB_GETSELITEMS, 16, reinterpret_cast<LPARAM>(items));
    // LB_GETSELITEMS answers LB_ERR, which is -1, for a list with single selection. Raising it to
    // 0 gives an empty vector instead of a range that ends before it begins. The 16 slots are
    // enough for the 8 items of these lists.
    return std::vector<int>(items, items + std::max<LRESULT>(n, 0));
  };
  ClickAt(ItemPoint(extended, 1));
  // The third argument is false to press the key and true to release it. Item 1 is the anchor,
  // Shift+click at 4 selects 1 to 4, and Ctrl+click then takes 2 out, leaving 1, 3 and 4. Shift
  // has to be up before the Ctrl+click, or that click would extend the range.
  qmv::platform::user::InjectKey(VK_SHIFT, 0, false, false, true, 0, 0);
  ClickAt(ItemPoint(extended, 4));
  qmv::platform::user::InjectKey(VK_SHIFT, 0, true, false, true, 0, 0);
  qmv::platform::user::InjectKey(VK_CONTROL, 0, false, false, true, 0, 0);
  ClickAt(ItemPoint(extended, 2));
  qmv::platform::user::InjectKey(VK_CONTROL, 0, true, false, true, 0, 0);
  host.Pump();
  EXPECT_EQ(selected(extended), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(SendMessageW(extended, LB_GETSELCOUNT, 0, 0), 3);
  // Multiple: each click toggles.
  ClickAt(ItemPoint(multiple, 0));
  host.Pump();
  qmv::platform::user::MoveMouseTo(POINT{0, 0});
  ClickAt(ItemPoint(multiple, 5));
  host.Pump();
  EXPECT_EQ(selected(multiple), (std::vector<int>{0, 5}));
  // The count of selected items is a question for lists with multiple selection; one with single
  // selection answers with an error.
  EXPECT_EQ(SendMessageW(single, LB_GETSELCOUNT, 0, 0), LB_ERR);
}

// A list filled with drawing off, as a folder of thousands of files is, has
// its scroll bar set for every item once drawing is back on.
TEST(ListBoxes, AListFilledWithDrawingOffHasItsScrollBarForAllItems) {
  TemplateBuilder t(WS_POPUP | WS_VISIBLE, 0, 0, 200, 150);
  t.Add(0x83, L"", 10, LBS_NOTIFY | WS_TABSTOP | WS_VSCROLL, 5, 5, 60, 100);
  ListHost host(t);
  HWND list = host.Item(10);
  Fill(list, 3);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  Fill(list, 497);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  // WM_SETREDRAW can work by taking the visible style away, so turning drawing back on must leave
  // the list visible again.
  EXPECT_TRUE(IsWindowVisible(list));
  SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &info));
  EXPECT_EQ(info.nMax, 499);
  EXPECT_EQ(info.nPos, 0);
  EXPECT_GT(info.nPage, 0u);
  // The page is what fits in the list, not the item count. A page of 500 would cover the range and
  // leave nothing to scroll.
  EXPECT_LT(info.nPage, 500u);
}

TEST(ListBoxes, OwnerDrawnItemsAreMeasuredAndDrawnByTheParent) {
  TemplateBuilder t(WS_POPUP | WS_VISIBLE, 0, 0, 200, 150);
  t.Add(0x83, L"", 10, LBS_OWNERDRAWVARIABLE | LBS_NOTIFY | WS_TABSTOP, 5, 5, 100, 120);
  // ListHost is not used here because its constructor creates the dialog, and the handler has to
  // be in the record before then to hear measuring requests that come early.
  DialogRecord record;
  std::vector<std::pair<UINT, UINT>> drawn;  // item, state
  record.handler = [&](HWND, UINT msg, WPARAM, LPARAM lParam) -> INT_PTR {
    if (msg == WM_MEASUREITEM) {
      auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      EXPECT_EQ(mis->CtlType, static_cast<UINT>(ODT_LISTBOX));
      // Heights follow the item data, so that each item differs: data 0, 1 and 2 give 10, 15 and
      // 20 pixels. Item 2 therefore starts at 10 + 15 = 25 and ends at 45.
      mis->itemHeight = 10 + static_cast<UINT>(mis->itemData) * 5;
      return TRUE;
    }
    if (msg == WM_DRAWITEM) {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      // Item -1 stands for no item, as when an empty list shows its focus, and is not counted. The
      // mask drops the other state bits, such as focus, so that the comparison below rests on
      // selection alone.
      if (dis->itemID != static_cast<UINT>(-1)) drawn.emplace_back(dis->itemID, dis->itemState & ODS_SELECTED);
      return TRUE;
    }
    return FALSE;
  };
  DialogRecord::current = &record;
  HWND dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, DialogRecord::Proc, 0);
  HWND list = GetDlgItem(dialog, 10);
  for (LPARAM data : {0, 1, 2}) SendMessageW(list, LB_ADDSTRING, 0, data);
  EXPECT_EQ(SendMessageW(list, LB_GETITEMHEIGHT, 2, 0), 20);
  RECT r;
  SendMessageW(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.top, 10 + 15);
  EXPECT_EQ(r.bottom, 10 + 15 + 20);
  // Without strings, the text of an item is its data.
  ULONG_PTR data = 0;
  // The buffer receives the item's data rather than characters, so the length reported is the size
  // of that value in bytes.
  EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(&data)), static_cast<LRESULT>(sizeof data));
  EXPECT_EQ(data, 1u);
  SendMessageW(list, LB_SETCURSEL, 1, 0);
  // Drops what adding and selecting may have drawn. The redraw below is carried out before the
  // call returns, so no pump is needed before comparing.
  drawn.clear();
  RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(drawn, (std::vector<std::pair<UINT, UINT>>{{0, 0}, {1, ODS_SELECTED}, {2, 0}}));
  DestroyWindow(dialog);
  DialogRecord::current = nullptr;
}

// ---- Combo boxes ----

TEST(ComboBoxes, DropDownListChoosesByKeysAndByItsList) {
  TemplateBuilder t(WS_POPUP | WS_VISIBLE, 0, 0, 200, 150);
  t.Add(0x85, L"", 20, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 5, 5, 100, 80)
      .Add(0x80, L"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 5, 120, 50, 14);
  ListHost host(t);
  HWND combo = host.Item(20);
  for (const wchar_t* s : {L"Stereo", L"5.1", L"7.1"})
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 0, 0), 0);
  wchar_t text[16];
  GetWindowTextW(combo, text, 16);
  EXPECT_STREQ(text, L"Stereo");
  SetFocus(combo);
  host.Pump();
  // Taking the focus gives a notification too, and it must not be counted with those of the key.
  host.record.commands.clear();
  // With the list closed, the arrow key changes the choice at once, from 0 to 1.
  PressKey(VK_DOWN);
  host.Pump();
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(host.Codes(20), (std::vector<WORD>{CBN_SELCHANGE}));

  // A click drops the list; a click on an item chooses it and closes.
  host.record.commands.clear();
  ClickAt(ClientPointToScreen(combo, 10, 5));
  host.Pump();
  ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(combo, &info));
  EXPECT_TRUE(IsWindowVisible(info.hwndList));
  // A drop-down list has no edit control, so the combo box names itself as the window of its
  // field.
  EXPECT_EQ(info.hwndItem, combo);
  EXPECT_EQ(info.stateButton, static_cast<DWORD>(STATE_SYSTEM_PRESSED));
  ClickAt(ItemPoint(info.hwndList, 2));
  host.Pump();
  EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_FALSE(IsWindowVisible(info.hwndList));
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
  // The order matters: the choice is accepted and the list closed before CBN_SELCHANGE is sent, so
  // a parent that hears the change finds the list already gone.
  EXPECT_EQ(host.Codes(20), (std::vector<WORD>{CBN_DROPDOWN, CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE}));

  // F4 drops it, arrows move in it, Esc cancels (and is not the dialog's).
  host.record.commands.clear();
  PressKey(VK_F4);
  // In the open list this moves the highlight from 2 to 1. Esc then puts 2 back, and no
  // CBN_SELCHANGE is expected for the round trip.
  PressKey(VK_UP);
  PressKey(VK_ESCAPE);
  host.Pump();
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(host.Codes(20), (std::vector<WORD>{CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}));
  EXPECT_TRUE(host.Codes(IDCANCEL).empty());
  // Typing a letter chooses the next item that starts with it.
  PressKey('S');
  host.Pump();
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
}

// The scroll bar styles a combo box is given go to its list: the box's client
// is its whole window and no bar is drawn beside the field; the list scrolls.
TEST(ComboBoxes, ScrollBarStylesBelongToTheList) {
  struct Case {
    const char* name;
    DWORD style;
    bool listHorizontal;
  };
  const Case cases[] = {
      {"drop-down list", CBS_DROPDOWNLIST | WS_VSCROLL, false},
      {"drop-down", CBS_DROPDOWN | WS_VSCROLL, false},
      {"both bars", CBS_DROPDOWNLIST | WS_VSCROLL | WS_HSCROLL, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemplateBuilder t(WS_POPUP | WS_VISIBLE, 0, 0, 200, 150);
    t.Add(0x85, L"", 20, c.style | WS_TABSTOP, 5, 5, 100, 80);
    ListHost host(t);
    HWND combo = host.Item(20);
    EXPECT_EQ(GetWindowLongW(combo, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL), 0);
    RECT window, client;
    GetWindowRect(combo, &window);
    GetClientRect(combo, &client);
    EXPECT_EQ(client.right, window.right - window.left);
    SCROLLBARINFO bar{};
    bar.cbSize = sizeof bar;
    // Two outcomes are accepted: the call fails because there is no bar, or it succeeds and
    // reports the bar as invisible.
    EXPECT_FALSE(GetScrollBarInfo(combo, OBJID_VSCROLL, &bar) && !(bar.rgstate[0] & STATE_SYSTEM_INVISIBLE));
    for (int i = 0; i < 40; ++i)  // more than the list shows: its bar is needed
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_wstring(i).c_str()));
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    DWORD listStyle = static_cast<DWORD>(GetWindowLongW(info.hwndList, GWL_STYLE));
    EXPECT_NE(listStyle & WS_VSCROLL, 0u);
    EXPECT_EQ((listStyle & WS_HSCROLL) != 0, c.listHorizontal);
  }
}

TEST(ComboBoxes, DropDownHasAnEditAndAnswersTheListMessages) {
  TemplateBuilder t(WS_POPUP | WS_VISIBLE, 0, 0, 200, 150);
  t.Add(0x85, L"", 20, CBS_DROPDOWN | CBS_SORT | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 5, 5, 100, 80);
  ListHost host(t);
  HWND combo = host.Item(20);
  for (const wchar_t* s : {L"WASAPI exclusive", L"ASIO", L"WASAPI shared"})
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  struct Case {
    UINT msg;
    int start;
    const wchar_t* text;
    LRESULT answer;
  };
  // Sorted, the items are ASIO, WASAPI exclusive and WASAPI shared. "wasapi" is found at 1 from
  // the top and at 2 when starting after 1. The last case also selects its item, which puts the
  // full text into the field for the check below.
  for (const Case& c : {Case{CB_FINDSTRING, -1, L"wasapi", 1}, Case{CB_FINDSTRING, 1, L"wasapi", 2},
                        Case{CB_FINDSTRINGEXACT, -1, L"asio", 0}, Case{CB_FINDSTRINGEXACT, -1, L"wasapi", CB_ERR},
                        Case{CB_SELECTSTRING, -1, L"WASAPI s", 2}})
    EXPECT_EQ(SendMessageW(combo, c.msg, static_cast<WPARAM>(c.start), reinterpret_cast<LPARAM>(c.text)), c.answer)
        << c.text;
  wchar_t text[32];
  GetWindowTextW(combo, text, 32);
  EXPECT_STREQ(text, L"WASAPI shared");
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(combo, &info));
  wchar_t cls[16];
  GetClassNameW(info.hwndItem, cls, 16);
  EXPECT_STREQ(cls, L"Edit");
  GetClassNameW(info.hwndList, cls, 16);
  EXPECT_STREQ(cls, L"ComboLBox");
  EXPECT_EQ(GetDlgCtrlID(info.hwndItem), 1001);
  EXPECT_EQ(SendMessageW(combo, CB_GETMINVISIBLE, 0, 0), 30);
  RECT window;
  GetWindowRect(combo, &window);
  EXPECT_EQ(SendMessageW(combo, CB_SETDROPPEDWIDTH, 400, 0), 400);
  EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0), 400);
  // The list is never narrower than the box, so asking for 10 gives the width of the box.
  EXPECT_EQ(SendMessageW(combo, CB_SETDROPPEDWIDTH, 10, 0), window.right - window.left);
  EXPECT_EQ(SendMessageW(combo, CB_SETITEMDATA, 1, 77), CB_OKAY + 1);  // TRUE
  EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 1, 0), 77);

  // Typing in the field is an edit change, and the text is the combo box's.
  SetFocus(info.hwndItem);
  SetWindowTextW(combo, L"");
  // Cleared after the focus and the emptying of the field, so that the counts below belong to the
  // typed letters alone: one update and one change for each of the three.
  host.record.commands.clear();
  qmv::platform::user::TypeText(L"abc");
  host.Pump();
  GetWindowTextW(combo, text, 32);
  EXPECT_STREQ(text, L"abc");
  std::vector<WORD> codes = host.Codes(20);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), CBN_EDITCHANGE), 3);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), CBN_EDITUPDATE), 3);
}

// The edit of an editable combo box asks the combo box's parent for its
// colours, through the combo box, as a dark dialog colours it.
TEST(ComboBoxes, TheFieldTakesItsColoursFromTheComboBoxesParent) {
  // These are static because the window procedure is a lambda that must convert to a plain
  // function pointer, and so cannot capture locals.
  static HWND asked = nullptr;
  static HBRUSH dark = CreateSolidBrush(RGB(32, 32, 32));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_CTLCOLOREDIT) {
      // For WM_CTLCOLOREDIT lParam is the edit and wParam its device context. The edit's parent is
      // the combo box, so this window hears the message only if the combo box passes it on, with
      // the edit's handle unchanged.
      asked = reinterpret_cast<HWND>(l);
      SetTextColor(reinterpret_cast<HDC>(w), RGB(255, 255, 255));
      SetBkColor(reinterpret_cast<HDC>(w), RGB(32, 32, 32));
      return reinterpret_cast<LRESULT>(dark);
    }
    return DefWindowProcW(h, msg, w, l);
  };
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1);
  wc.lpszClassName = L"QmvDarkComboHost";
  RegisterClassExW(&wc);
  HWND parent = CreateWindowExW(0, L"QmvDarkComboHost", L"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
  HWND combo = CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 10, 10, 200, 120, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(7)), nullptr, nullptr);
  ASSERT_TRUE(combo);
  SetWindowTextW(combo, L"x");
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(combo, &info));
  RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  EXPECT_EQ(asked, info.hwndItem);
  auto field = qmv::platform::user::CaptureWindow(info.hwndItem, true);
  ASSERT_TRUE(field);
  // Right of the one letter, the field's background is the parent's brush.
  EXPECT_EQ(field->Pixel(field->Width() - 3, field->Height() / 2) & 0xFFFFFF, 0x202020u);
  DestroyWindow(parent);
}

TEST(ComboBoxes, OwnerDrawnFieldAndItems) {
  TemplateBuilder t(WS_POPUP | WS_VISIBLE, 0, 0, 200, 150);
  t.Add(0x85, L"", 20, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | WS_TABSTOP, 5, 5, 100, 80);
  // The handler must be in place before creation here as well: the combo box asks for its heights
  // while it is being created, and the measured list is checked before anything is added.
  DialogRecord record;
  std::vector<UINT> measured;
  std::vector<std::pair<UINT, UINT>> drawn;
  record.handler = [&](HWND, UINT msg, WPARAM, LPARAM lParam) -> INT_PTR {
    if (msg == WM_MEASUREITEM) {
      auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      EXPECT_EQ(mis->CtlType, static_cast<UINT>(ODT_COMBOBOX));
      measured.push_back(mis->itemID);
      mis->itemHeight = 24;
      return TRUE;
    }
    if (msg == WM_DRAWITEM) {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      EXPECT_EQ(dis->CtlType, static_cast<UINT>(ODT_COMBOBOX));
      drawn.emplace_back(dis->itemID, dis->itemState & ODS_COMBOBOXEDIT);
      return TRUE;
    }
    return FALSE;
  };
  DialogRecord::current = &record;
  HWND dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, DialogRecord::Proc, 0);
  HWND combo = GetDlgItem(dialog, 20);
  ASSERT_TRUE(combo);
  // The field is measured as item -1, the list's items once for all.
  EXPECT_NE(std::find(measured.begin(), measured.end(), static_cast<UINT>(-1)), measured.end());
  EXPECT_EQ(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0), 24);
  EXPECT_EQ(SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0), 24);
  // Without CBS_HASSTRINGS the last argument is stored as the item's data and is not read as a
  // pointer to text.
  SendMessageW(combo, CB_ADDSTRING, 0, 5);
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  drawn.clear();
  RedrawWindow(combo, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  ASSERT_FALSE(drawn.empty());
  // With the list closed, what is drawn last is the field. It shows item 0 and is marked with
  // ODS_COMBOBOXEDIT, which tells the parent that it is drawing the field and not a row.
  EXPECT_EQ(drawn.back(), (std::pair<UINT, UINT>{0, ODS_COMBOBOXEDIT}));
  DestroyWindow(dialog);
  DialogRecord::current = nullptr;
}

// Lists and combo boxes at 100% and 200%, saved to look at (and to
// /tmp/qmv-lists-<dpi>.png with QMV_LOOK_DPI).
class ListLook : public testing::TestWithParam<int> {};

TEST_P(ListLook, EveryKindDraws) {
  // The monitor's DPI is set before the dialog exists, so that the dialog is laid out and drawn at
  // that scale from the start.
  qmv::testing::UseOneMonitor(GetParam());
  TemplateBuilder t(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10, 230, 120, L"Lists");
  t.Add(0x83, L"", 1, LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP, 7, 7, 80, 60, WS_EX_CLIENTEDGE)
      .Add(0x85, L"", 2, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 95, 7, 120, 80)
      .Add(0x85, L"", 3, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP, 95, 27, 120, 80)
      .Add(0x85, L"", 4, CBS_SIMPLE | WS_TABSTOP, 95, 47, 120, 60)
      .Add(0x84, L"", 5, SBS_HORZ, 7, 75, 80, 10)
      .Add(0x84, L"", 6, SBS_VERT | WS_DISABLED, 7, 90, 10, 25);
  ListHost host(t);
  Fill(host.Item(1), 20);
  SendMessageW(host.Item(1), LB_SETCURSEL, 2, 0);
  for (int id : {2, 3, 4}) {
    for (const wchar_t* s : {L"Stereo", L"Quadraphonic", L"5.1 surround", L"7.1 surround"})
      SendMessageW(host.Item(id), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessageW(host.Item(id), CB_SETCURSEL, 1, 0);
  }
  SCROLLINFO info{sizeof info, SIF_ALL, 0, 99, 25, 30, 0};
  SetScrollInfo(host.Item(5), SB_CTL, &info, TRUE);
  RedrawWindow(host.dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
  for (int id : {1, 2, 3, 4}) {
    RECT r;
    GetWindowRect(host.Item(id), &r);
    // Treats the rectangle as two points and moves both from screen to dialog coordinates, which
    // DarkPixels is given along with the dialog.
    MapWindowPoints(nullptr, host.dialog, reinterpret_cast<POINT*>(&r), 2);
    // A low bar on purpose: it shows that something dark was drawn in the control, without fixing
    // what it looks like. The two scroll bars are left to the saved picture.
    EXPECT_GT(qmv::testing::DarkPixels(host.dialog, r), 5) << id;
  }
  auto path = qmv::testing::MakeTestDir("look") / "lists.png";
  EXPECT_TRUE(qmv::platform::user::SaveWindowPng(host.dialog, path.string()));
  // Any value of the variable turns the extra copy on; the number in its name comes from the test
  // parameter, so the two runs do not overwrite each other.
  if (std::getenv("QMV_LOOK_DPI"))
    qmv::platform::user::SaveWindowPng(host.dialog, "/tmp/qmv-lists-" + std::to_string(GetParam()) + ".png");
}

// 96 DPI is 100% and 192 is 200%.
INSTANTIATE_TEST_SUITE_P(Dpi, ListLook, testing::Values(96, 192));

}  // namespace
