// Header, tab control, status bar and tooltips: items kept and answered,
// what the parent hears from clicks, drags and keys, refusals, custom draw,
// and a contact sheet at 100% and 200%.
#include "platform/comctl/tests/ControlTestSupport.h"

using qmv::comctl_test::Click;
using qmv::comctl_test::Key;
using qmv::comctl_test::Parent;
using qmv::comctl_test::Pump;

namespace {

// Inserts a header item and checks that it landed at the index asked for, so columns have to be
// added in order from 0. The param is 1000 plus the index, which lets a later read tell whose data
// it got: column 1 answers 1001.
void AddColumn(HWND header, int index, const wchar_t* text, int width, int format = HDF_LEFT | HDF_STRING) {
  HDITEMW item{};
  item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT | HDI_LPARAM;
  item.pszText = const_cast<LPWSTR>(text);
  item.cxy = width;
  item.fmt = format;
  item.lParam = 1000 + index;
  EXPECT_EQ(SendMessageW(header, HDM_INSERTITEMW, index, reinterpret_cast<LPARAM>(&item)), index);
}

// Separates an item's index, which stays fixed, from its place on the screen, which the order
// array changes. The hit tests and the last read depend on the reordering done in the middle.
TEST(Header, ItemsLayOutInOrderAndAnswerHitTests) {
  Parent parent;
  HWND header = parent.Child(WC_HEADERW, HDS_BUTTONS | HDS_HORZ, 0, 0, 400, 24);
  AddColumn(header, 0, L"Name", 120);
  AddColumn(header, 1, L"Size", 80, HDF_RIGHT | HDF_STRING);
  AddColumn(header, 2, L"Type", 100);
  EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 3);
  RECT r{};
  ASSERT_TRUE(SendMessageW(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)));
  EXPECT_EQ(r.left, 120);
  EXPECT_EQ(r.right, 200);

  // Reordered: Type first.
  int order[3] = {2, 0, 1};
  // The array gives the item index for each place from the left. Type now covers 0 to 100, Name
  // 100 to 220 and Size 220 to 300.
  ASSERT_TRUE(SendMessageW(header, HDM_SETORDERARRAY, 3, reinterpret_cast<LPARAM>(order)));
  ASSERT_TRUE(SendMessageW(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r)));
  EXPECT_EQ(r.left, 100);
  // Place 0 holds item 2, the reverse of asking an item for its order.
  EXPECT_EQ(SendMessageW(header, HDM_ORDERTOINDEX, 0, 0), 2);
  // Index 0 appears twice and 2 is missing, so the array is refused as a whole and the earlier
  // order stays in force for the hits below.
  int bad[3] = {0, 0, 1};
  EXPECT_FALSE(SendMessageW(header, HDM_SETORDERARRAY, 3, reinterpret_cast<LPARAM>(bad)));

  // A point, the item expected there and the flag that goes with it. Items are indexes, so the
  // leftmost one, Type, is 2.
  struct Hit {
    POINT pt;
    int item;
    UINT flags;
  } hits[] = {
      {{50, 10}, 2, HHT_ONHEADER},  {{100, 10}, 2, HHT_ONDIVIDER},  // the divider right of "Type"
      {{150, 10}, 0, HHT_ONHEADER}, {{350, 10}, -1, HHT_NOWHERE},  {{50, 40}, -1, HHT_BELOW},
  };
  // By the new order 50 is in Type, 100 is its right border and 150 is in Name. 350 lies past the
  // last item's end at 300, and y 40 is below a header 24 high.
  for (const auto& h : hits) {
    HDHITTESTINFO info{h.pt, 0, 0};
    EXPECT_EQ(SendMessageW(header, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)), h.item) << h.pt.x;
    EXPECT_EQ(info.flags, h.flags) << h.pt.x;
  }

  wchar_t text[16] = {};
  HDITEMW item{};
  item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT | HDI_LPARAM | HDI_ORDER;
  item.pszText = text;
  // The header writes at most this many characters into the caller's buffer, the ending zero
  // included.
  item.cchTextMax = 16;
  ASSERT_TRUE(SendMessageW(header, HDM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item)));
  EXPECT_STREQ(text, L"Size");
  EXPECT_EQ(item.cxy, 80);
  EXPECT_EQ(item.fmt, HDF_RIGHT | HDF_STRING);
  EXPECT_EQ(item.lParam, 1001);
  // Size is still item 1 but stands in the third place, so its order is 2.
  EXPECT_EQ(item.iOrder, 2);

  // HDM_LAYOUT gives the header its height and takes it from the rectangle.
  RECT area{0, 0, 400, 300};
  WINDOWPOS pos{};
  HDLAYOUT layout{&area, &pos};
  // The layout structure holds two pointers. The answer goes through them: the position the header
  // should take, and the area left over, whose top moves down by the header's height.
  ASSERT_TRUE(SendMessageW(header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout)));
  EXPECT_GT(pos.cy, 15);
  EXPECT_EQ(area.top, pos.cy);
  EXPECT_EQ(pos.cx, 400);
}

// Goes from a click to a divider drag to a refused width; the last part expects the 160 pixels the
// drag left.
TEST(Header, ClicksAndDividerDragsNotifyAndResize) {
  Parent parent;
  HWND header = parent.Child(WC_HEADERW, HDS_BUTTONS, 0, 0, 400, 24);
  AddColumn(header, 0, L"Name", 120);
  AddColumn(header, 1, L"Size", 80);
  Pump();
  parent.heard.clear();
  Click(header, 150, 10);
  auto codes = parent.Codes(WM_NOTIFY);
  // Drawing notifications come when the header repaints, so they are dropped before the order of
  // the others is compared.
  std::erase(codes, NM_CUSTOMDRAW);
  EXPECT_EQ(codes, (std::vector<UINT>{HDN_ITEMCLICKW}));

  using namespace qmv::platform::user;
  parent.heard.clear();
  // The two columns meet at x 120, so this press lands on the divider. Injected input uses screen
  // coordinates, hence the conversion.
  MoveMouseTo(ClientPointToScreen(header, 120, 10));
  InjectMouse(0, 0, 0, MOUSEEVENTF_LEFTDOWN, true, 0);
  // The press is handled before the pointer moves, and the move before the release, so that the
  // header sees them as three separate steps.
  Pump();
  MoveMouseTo(ClientPointToScreen(header, 160, 10));
  Pump();
  InjectMouse(0, 0, 0, MOUSEEVENTF_LEFTUP, true, 0);
  Pump();
  std::vector<UINT> seen;
  // Repeats in a row are folded into one, because the number of HDN_TRACK messages depends on how
  // many moves arrive.
  for (UINT code : parent.Codes(WM_NOTIFY))
    if (code != NM_CUSTOMDRAW && (seen.empty() || seen.back() != code)) seen.push_back(code);
  // The width is not changed until the drag has ended: the change is asked and told after
  // HDN_ENDTRACK.
  EXPECT_EQ(seen, (std::vector<UINT>{HDN_BEGINTRACKW, HDN_TRACKW, HDN_ENDTRACKW, HDN_ITEMCHANGINGW, HDN_ITEMCHANGEDW}));
  RECT r{};
  SendMessageW(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
  // The divider went 40 pixels right, from 120 to 160, and column 0 starts at 0, so its right edge
  // is its width.
  EXPECT_EQ(r.right, 160);

  // A parent that refuses HDN_ITEMCHANGING keeps the width.
  parent.onNotify = [](NMHDR* hdr) -> LRESULT { return hdr->code == HDN_ITEMCHANGINGW; };
  HDITEMW item{};
  item.mask = HDI_WIDTH;
  item.cxy = 10;
  // A nonzero answer to HDN_ITEMCHANGING makes the set fail, and the 10 pixels asked for are never
  // applied.
  EXPECT_FALSE(SendMessageW(header, HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  SendMessageW(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.right, 160);
}

// Takes the selection from tab 0 to 1 by mouse, to 2 by key and back to 0 by message; deleting tab
// 0 at the end then removes the selected one.
TEST(Tab, SelectionAsksThenTellsAndAdjustRectRoundTrips) {
  Parent parent;
  HWND tab = parent.Child(WC_TABCONTROLW, 0, 10, 10, 360, 200);
  const wchar_t* names[] = {L"General", L"Audio", L"Video"};
  for (int i = 0; i < 3; ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = const_cast<LPWSTR>(names[i]);
    item.lParam = 50 + i;
    EXPECT_EQ(SendMessageW(tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item)), i);
  }
  EXPECT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 3);
  // The first tab inserted becomes the selected one without being asked to.
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 0);
  RECT second{};
  ASSERT_TRUE(SendMessageW(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)));
  RECT first{};
  SendMessageW(tab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
  EXPECT_EQ(first.right, second.left);
  // The middle of the second tab serves twice, for the hit test and then for the click.
  TCHITTESTINFO hit{{(second.left + second.right) / 2, (second.top + second.bottom) / 2}, 0};
  EXPECT_EQ(SendMessageW(tab, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
  EXPECT_EQ(hit.flags, static_cast<UINT>(TCHT_ONITEMLABEL));

  Pump();
  parent.heard.clear();
  Click(tab, hit.pt.x, hit.pt.y);
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 1);
  // The parent is asked first and told afterwards; no other notification comes between or around
  // them.
  EXPECT_EQ(parent.Codes(WM_NOTIFY), (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));

  parent.onNotify = [](NMHDR* hdr) -> LRESULT { return hdr->code == TCN_SELCHANGING; };
  // The click gave the tab control the focus, so the key reaches it. The nonzero answer to
  // TCN_SELCHANGING stops the change, and tab 1 stays.
  Key(VK_RIGHT);
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 1);  // refused
  parent.onNotify = nullptr;
  Key(VK_RIGHT);
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 2);
  // TCM_SETCURSEL changes silently and answers the previous selection.
  parent.heard.clear();
  // The answer is the selection before the call, 2, and not the new one.
  EXPECT_EQ(SendMessageW(tab, TCM_SETCURSEL, 0, 0), 2);
  EXPECT_TRUE(parent.Codes(WM_NOTIFY).empty() ||
              std::find(parent.Codes(WM_NOTIFY).begin(), parent.Codes(WM_NOTIFY).end(), TCN_SELCHANGE) ==
                  parent.Codes(WM_NOTIFY).end());

  RECT client{0, 0, 360, 200}, display = client;
  // FALSE turns a window rectangle into the display area inside it, below the tabs and within the
  // border.
  SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
  EXPECT_GT(display.top, first.bottom - 1);
  EXPECT_LT(display.right, 360);
  // TRUE goes the other way, so applying it to the result has to give back the rectangle the test
  // began with.
  SendMessageW(tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&display));
  EXPECT_EQ(display.top, client.top);
  EXPECT_EQ(display.right, client.right);

  wchar_t text[16] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT | TCIF_PARAM;
  item.pszText = text;
  item.cchTextMax = 16;
  ASSERT_TRUE(SendMessageW(tab, TCM_GETITEMW, 2, reinterpret_cast<LPARAM>(&item)));
  EXPECT_STREQ(text, L"Video");
  // The params were set to 50 plus the index, so the third tab answers 52.
  EXPECT_EQ(item.lParam, 52);
  EXPECT_TRUE(SendMessageW(tab, TCM_DELETEITEM, 0, 0));
  // No neighbour takes over when the selected tab is deleted: the selection becomes -1.
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), -1);  // the selected tab went
}

// Follows one bar through its parts, simple mode, grip and a resize. It is created with no size at
// all, since a status bar works out its own place and height from its parent.
TEST(StatusBar, PartsTextAndSimpleMode) {
  Parent parent(500, 300);
  HWND status = parent.Child(STATUSCLASSNAMEW, SBARS_SIZEGRIP, 0, 0, 0, 0);
  RECT window{}, client{};
  GetWindowRect(status, &window);
  GetClientRect(parent.hwnd, &client);
  EXPECT_EQ(window.right - window.left, 500);
  EXPECT_EQ(window.bottom, client.bottom);  // placed along the parent's bottom edge

  int rights[3] = {100, 250, -1};
  // The values are right edges, not widths, and -1 stretches the last part to the bar's end: 0 to
  // 100, 100 to 250 and 250 to 500.
  ASSERT_TRUE(SendMessageW(status, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(rights)));
  int out[3] = {};
  EXPECT_EQ(SendMessageW(status, SB_GETPARTS, 3, reinterpret_cast<LPARAM>(out)), 3);
  EXPECT_EQ(out[1], 250);
  // wParam carries the part in its low bits and the drawing style above them, so part 1 is set
  // with a raised border in one number.
  ASSERT_TRUE(SendMessageW(status, SB_SETTEXTW, 1 | SBT_POPOUT, reinterpret_cast<LPARAM>(L"Playing")));
  wchar_t text[32] = {};
  LRESULT got = SendMessageW(status, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, L"Playing");
  // The answer packs the length, 7 for "Playing", in the low word and the style in the high word.
  EXPECT_EQ(LOWORD(got), 7);
  EXPECT_EQ(HIWORD(got), SBT_POPOUT);
  EXPECT_EQ(SendMessageW(status, SB_GETTEXTLENGTHW, 1, 0), MAKELONG(7, SBT_POPOUT));
  RECT part{};
  ASSERT_TRUE(SendMessageW(status, SB_GETRECT, 2, reinterpret_cast<LPARAM>(&part)));
  // A gap separates the parts, so the third starts a little after the second one's edge at 250.
  EXPECT_GT(part.left, 250);
  EXPECT_EQ(part.right, 500);

  parent.heard.clear();
  SendMessageW(status, SB_SIMPLE, TRUE, 0);
  EXPECT_TRUE(SendMessageW(status, SB_ISSIMPLE, 0, 0));
  // The record was cleared just before, so switching modes sends this one notification and no
  // other.
  EXPECT_EQ(parent.Codes(WM_NOTIFY), (std::vector<UINT>{SBN_SIMPLEMODECHANGE}));
  // The simple text has a part number of its own, which is why it can be set without touching the
  // text of part 1.
  SendMessageW(status, SB_SETTEXTW, SB_SIMPLEID, reinterpret_cast<LPARAM>(L"Simple"));
  SendMessageW(status, SB_GETTEXTW, SB_SIMPLEID, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, L"Simple");
  SendMessageW(status, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, L"Playing");  // the parts keep their text

  // The grip answers as the bottom-right sizing border.
  GetWindowRect(status, &window);
  // WM_NCHITTEST takes screen coordinates, so the window rectangle is used as it is. Near the
  // right end the answer lets the user size the parent; near the left it is plain client area.
  EXPECT_EQ(SendMessageW(status, WM_NCHITTEST, 0, MAKELPARAM(window.right - 3, window.bottom - 3)), HTBOTTOMRIGHT);
  EXPECT_EQ(SendMessageW(status, WM_NCHITTEST, 0, MAKELPARAM(window.left + 10, window.bottom - 3)), HTCLIENT);

  // After the parent grows, WM_SIZE puts the bar back along the bottom.
  SetWindowPos(parent.hwnd, nullptr, 0, 0, 600, 400, SWP_NOMOVE | SWP_NOZORDER);
  SendMessageW(status, WM_SIZE, 0, 0);
  GetWindowRect(status, &window);
  GetClientRect(parent.hwnd, &client);
  // The bar takes its new width from the parent, not from the message, whose size is given as
  // zero.
  EXPECT_EQ(window.right - window.left, 600);
  EXPECT_EQ(window.bottom, client.bottom);
}

// Owns a tooltip window for the length of a test and feeds it pointer moves by hand, so that tips
// show without a real pointer or a wait.
class Tips {
 public:
  explicit Tips(Parent& parent, DWORD style = 0) {
    tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, parent.hwnd, nullptr, nullptr, nullptr);
    // No waiting in tests; the tip stays up for its default time.
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 0);
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_RESHOW, 0);
  }
  ~Tips() { DestroyWindow(tip); }
  // Fills a tool description. A tool is known by its owner and id together, so a later request can
  // name it with an empty rectangle. The text pointer is not copied here: for TTM_GETTEXT it is
  // the buffer written to.
  TTTOOLINFOW Tool(HWND owner, UINT_PTR id, RECT rect, LPWSTR text, UINT flags = 0) {
    TTTOOLINFOW info{};
    info.cbSize = sizeof(info);
    info.uFlags = flags;
    info.hwnd = owner;
    info.uId = id;
    info.rect = rect;
    info.lpszText = text;
    return info;
  }
  // Relays a move as the owner's message loop would, with the point in the client coordinates of
  // the window given. The message can live on the stack because the tip handles it before the call
  // returns.
  void Hover(HWND over, int x, int y) {
    MSG msg{};
    msg.hwnd = over;
    msg.message = WM_MOUSEMOVE;
    msg.lParam = MAKELPARAM(x, y);
    SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
  }
  HWND tip;
};

// Takes two tools side by side through showing, moving across, leaving, wrapping and switching
// off.
TEST(Tooltip, ToolsShowTheirTextWhereThePointerRests) {
  Parent parent;
  Tips tips(parent);
  TTTOOLINFOW left = tips.Tool(parent.hwnd, 1, {0, 0, 100, 100}, const_cast<LPWSTR>(L"Left half"));
  // This value in place of a text makes the tip ask the owner with TTN_GETDISPINFO each time it
  // needs one.
  TTTOOLINFOW right = tips.Tool(parent.hwnd, 2, {100, 0, 200, 100}, LPSTR_TEXTCALLBACKW);
  ASSERT_TRUE(SendMessageW(tips.tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&left)));
  ASSERT_TRUE(SendMessageW(tips.tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&right)));
  // The same owner and id are already registered, so the second addition is refused and the count
  // stays at 2.
  EXPECT_FALSE(SendMessageW(tips.tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&left)));  // already there
  EXPECT_EQ(SendMessageW(tips.tip, TTM_GETTOOLCOUNT, 0, 0), 2);

  parent.onNotify = [](NMHDR* hdr) -> LRESULT {
    if (hdr->code == TTN_GETDISPINFOW) {
      auto* info = reinterpret_cast<NMTTDISPINFOW*>(hdr);
      // The tool's id comes in idFrom. A question about any tool but 2 would show up as "?".
      wcscpy(info->szText, hdr->idFrom == 2 ? L"Asked for" : L"?");
    }
    return 0;
  };
  tips.Hover(parent.hwnd, 30, 30);
  EXPECT_TRUE(IsWindowVisible(tips.tip));
  TTTOOLINFOW current{};
  current.cbSize = sizeof(current);
  ASSERT_TRUE(SendMessageW(tips.tip, TTM_GETCURRENTTOOLW, 0, reinterpret_cast<LPARAM>(&current)));
  EXPECT_EQ(current.uId, 1u);
  RECT shortTip{};
  // The size of a one line tip is kept to compare with the wrapped one later.
  GetWindowRect(tips.tip, &shortTip);

  parent.heard.clear();
  tips.Hover(parent.hwnd, 150, 30);  // onto the other tool: the callback text, asked of the owner
  // Crossing to the other tool takes the old tip down first, then asks for the text, then shows
  // it.
  EXPECT_EQ(parent.Codes(WM_NOTIFY), (std::vector<UINT>{TTN_POP, TTN_GETDISPINFOW, TTN_SHOW}));
  Pump();
  EXPECT_EQ(parent.Codes(WM_NOTIFY).back(), NM_CUSTOMDRAW);  // the tip paints with the owner's say
  wchar_t text[80] = {};
  // Here the text field is the buffer to fill, with its size of 80 in wParam; the answer is the
  // length, 9 for "Asked for".
  TTTOOLINFOW query = tips.Tool(parent.hwnd, 2, {}, text);
  EXPECT_EQ(SendMessageW(tips.tip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&query)), 9);
  EXPECT_STREQ(text, L"Asked for");

  // The tools cover x 0 to 200 and y 0 to 100, so this point is outside both.
  tips.Hover(parent.hwnd, 300, 200);  // off every tool
  EXPECT_FALSE(IsWindowVisible(tips.tip));

  // A narrow maximum width wraps the text onto more lines.
  TTTOOLINFOW longer = tips.Tool(parent.hwnd, 1, {}, const_cast<LPWSTR>(L"A much longer text that has to wrap"));
  SendMessageW(tips.tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&longer));
  SendMessageW(tips.tip, TTM_SETMAXTIPWIDTH, 0, 80);
  tips.Hover(parent.hwnd, 30, 30);
  RECT wrapped{};
  GetWindowRect(tips.tip, &wrapped);
  // At 80 pixels the long text needs several lines, so the tip must be more than twice as high as
  // the one line tip.
  EXPECT_GT(wrapped.bottom - wrapped.top, (shortTip.bottom - shortTip.top) * 2);
  // The limit applies to the text; up to 20 pixels more are allowed for margins and border.
  EXPECT_LE(wrapped.right - wrapped.left, 80 + 20);

  SendMessageW(tips.tip, TTM_ACTIVATE, FALSE, 0);
  EXPECT_FALSE(IsWindowVisible(tips.tip));
  // The point is over tool 2, which would show if the tip were still active.
  tips.Hover(parent.hwnd, 150, 30);
  EXPECT_FALSE(IsWindowVisible(tips.tip));
}

// A tracking tip is shown, moved and hidden by messages and pays no attention to the pointer.
TEST(Tooltip, TrackingToolsShowWhereTheyAreTold) {
  Parent parent;
  Tips tips(parent);
  // TTF_TRACK leaves showing and hiding to the caller, and TTF_ABSOLUTE puts the tip's corner
  // exactly at the given point instead of near it.
  TTTOOLINFOW track = tips.Tool(parent.hwnd, 7, {}, const_cast<LPWSTR>(L"00:42"), TTF_TRACK | TTF_ABSOLUTE);
  ASSERT_TRUE(SendMessageW(tips.tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&track)));
  // The position comes before the activation, so the tip already appears in the right place.
  SendMessageW(tips.tip, TTM_TRACKPOSITION, 0, MAKELPARAM(300, 200));
  SendMessageW(tips.tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&track));
  ASSERT_TRUE(IsWindowVisible(tips.tip));
  // The window text is the text shown.
  WCHAR shown[16] = {};
  GetWindowTextW(tips.tip, shown, 16);
  EXPECT_STREQ(L"00:42", shown);
  RECT r{};
  GetWindowRect(tips.tip, &r);
  EXPECT_EQ(r.left, 300);
  EXPECT_EQ(r.top, 200);
  // A tip already showing moves at once, without being activated again.
  SendMessageW(tips.tip, TTM_TRACKPOSITION, 0, MAKELPARAM(320, 210));
  GetWindowRect(tips.tip, &r);
  EXPECT_EQ(r.left, 320);
  tips.Hover(parent.hwnd, 10, 10);  // pointer moves do not hide a tracking tip
  EXPECT_TRUE(IsWindowVisible(tips.tip));
  SendMessageW(tips.tip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&track));
  EXPECT_FALSE(IsWindowVisible(tips.tip));
  // Captures the tip after it has been hidden; the result is dropped, so nothing about the picture
  // is checked.
  auto surface = qmv::platform::user::CaptureWindow(tips.tip);
  (void)surface;
}

// Puts a header, a tab control and a status bar in one parent at each scale and saves the picture,
// then saves a tooltip separately.
TEST(PanelControls, ContactSheet) {
  // Sets the DPI back to 96 when the test is left, after the windows of the last round have been
  // destroyed.
  struct Restore {
    ~Restore() { qmv::comctl_test::UseDpi(96); }
  } restore;
  for (int scale : {1, 2}) {
    qmv::comctl_test::UseDpi(96 * scale);
    Parent parent(420 * scale, 260 * scale);
    // Turns a length at 96 DPI into pixels for this round, so the same layout serves both: 24
    // becomes 48 at 192 DPI.
    auto S = [scale](int v) { return v * scale; };
    HWND header = parent.Child(WC_HEADERW, HDS_BUTTONS, 0, 0, S(400), S(24));
    AddColumn(header, 0, L"Name", S(160), HDF_LEFT | HDF_STRING | HDF_SORTUP);
    AddColumn(header, 1, L"Size", S(80), HDF_RIGHT | HDF_STRING);
    AddColumn(header, 2, L"Type", S(100));
    HWND tab = parent.Child(WC_TABCONTROLW, 0, S(10), S(34), S(300), S(150), 101);
    const wchar_t* names[] = {L"General", L"Audio", L"Video & subtitles"};
    for (int i = 0; i < 3; ++i) {
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = const_cast<LPWSTR>(names[i]);
      SendMessageW(tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
    // The middle tab is selected so that the picture shows it between two unselected ones.
    SendMessageW(tab, TCM_SETCURSEL, 1, 0);
    HWND status = parent.Child(STATUSCLASSNAMEW, SBARS_SIZEGRIP, 0, 0, 0, 0, 102);
    int rights[3] = {S(120), S(260), -1};
    SendMessageW(status, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(rights));
    SendMessageW(status, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(L"Playing"));
    // In a status bar text one leading tab character centres it and two set it to the right.
    SendMessageW(status, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(L"\t00:42 / 03:10"));
    SendMessageW(status, SB_SETTEXTW, 2, reinterpret_cast<LPARAM>(L"\t\tFLAC 44.1 kHz"));
    Pump();
    parent.Save("panels-" + std::to_string(96 * scale) + ".png");
    // The tab control's selected tab is white over its grey neighbours.
    RECT sel{};
    SendMessageW(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&sel));
    // The tab control sits at (10, 34) before scaling, so that is added to the tab's own
    // rectangle. The sample is close to the tab's lower left corner, away from its label.
    EXPECT_EQ(parent.Pixel(S(10) + sel.left + S(4), S(34) + sel.bottom - S(3)), RGB(255, 255, 255));

    // Made after the parent inside the loop, so the tip window is destroyed before the parent that
    // owns it.
    Tips tips(parent);
    TTTOOLINFOW tool = tips.Tool(parent.hwnd, 1, {0, 0, S(400), S(200)}, const_cast<LPWSTR>(L"Open a file (Ctrl+O)"));
    SendMessageW(tips.tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    tips.Hover(parent.hwnd, S(20), S(20));
    Pump();
    const char* look = std::getenv("QMV_LOOK_DIR");
    // The pictures go to the directory named by the environment variable, or to a test directory
    // when it is not set.
    auto path = (look ? std::filesystem::path(look) : qmv::testing::MakeTestDir("look")) /
                ("tooltip-" + std::to_string(96 * scale) + ".png");
    // The tip is a top level window of its own and not part of the parent's picture, so it is
    // saved by itself while it is showing.
    EXPECT_TRUE(qmv::platform::user::SaveWindowPng(tips.tip, path.string()));
  }
}

}  // namespace
