// The modal menu loop driven by injected input: popups tracked with
// TrackPopupMenu(Ex), the menu bar from the keyboard and the mouse, the
// messages the owner hears, owner drawing, and what the menus look like.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <functional>

#include "platform/gdi/imagecodecs.h"
#include "platform/user/InputInjector.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/tests/Recorder.h"

using namespace qmv::platform::user;
using qmv::testing::PumpMessages;
using qmv::testing::Recorder;
using qmv::testing::Seen;

namespace {

// The filter behind Owner::Heard(). Whatever else the recorder notes while a menu is up, such as
// WM_ENTERIDLE, is left out, so a test can compare the whole sequence by index. Adding a message
// here lengthens the sequences that tests check for exact size.
const std::vector<UINT> kMenuMessages = {WM_ENTERMENULOOP, WM_EXITMENULOOP,    WM_INITMENU, WM_INITMENUPOPUP,
                                         WM_MENUSELECT,    WM_UNINITMENUPOPUP, WM_MENUCHAR};

// An owner window, foreground and focused, and the popup menu of the probe:
// &Alpha (1), &Bravo (2), a separator, &Grey (3, greyed), &Sub (One 10, Two 11).
struct Owner {
  // Members are destroyed after the body of ~Owner has run, so the recorder and the callback it
  // holds are still there when DestroyWindow sends the window its last messages.
  Recorder rec;
  HWND hwnd;
  HMENU menu, sub;
  // Run whenever the menu loop waits for input (WM_ENTERIDLE).
  std::vector<std::function<void()>> idleSteps;
  // Index of the next step to run. It moves on before the step is called, so a step that itself
  // leads to another WM_ENTERIDLE gets the following step and not itself again.
  size_t nextStep = 0;

  // Builds the menu whose positions the tests count on. The separator takes a position too: Alpha
  // 0, Bravo 1, separator 2, Grey 3, Sub 4. The window takes the focus because injected keys go to
  // the focused window.
  Owner() {
    hwnd = rec.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 500, 400);
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    menu = CreatePopupMenu();
    sub = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, L"&Alpha");
    AppendMenuW(menu, MF_STRING, 2, L"&Bravo\tCtrl+B");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 3, L"&Grey");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"&Sub");
    AppendMenuW(sub, MF_STRING, 10, L"&One");
    AppendMenuW(sub, MF_STRING, 11, L"&Two");
    rec.OnMessage([this](HWND h, UINT msg, WPARAM wParam, LPARAM, LRESULT*) {
      // MSGF_MENU tells a waiting menu from a waiting dialog, which sends WM_ENTERIDLE as well.
      // The callback returns false even when a step ran, so the message still counts as unhandled.
      if (h == hwnd && msg == WM_ENTERIDLE && wParam == MSGF_MENU) {
        if (nextStep < idleSteps.size()) {
          idleSteps[nextStep++]();
        } else {
          EndMenu();  // a script that ran out must not leave the loop waiting
        }
      }
      return false;
    });
    // The messages of creating and activating the window are drained and forgotten here, so that a
    // test starts from an empty record.
    PumpMessages();
    rec.Clear();
  }
  ~Owner() {
    // DestroyMenu also destroys the submenus attached to a menu, so sub needs no call of its own.
    // The popup is not assigned to the window, so DestroyWindow would not free it.
    DestroyMenu(menu);
    DestroyWindow(hwnd);
  }
  // Keeps the order of arrival and drops messages that went to other windows.
  std::vector<Seen> Heard() {
    std::vector<Seen> out;
    for (const Seen& s : rec.All())
      if (s.hwnd == hwnd && std::find(kMenuMessages.begin(), kMenuMessages.end(), s.msg) != kMenuMessages.end())
        out.push_back(s);
    return out;
  }
  // What was posted to the owner and left in its queue (commands).
  std::vector<MSG> Posted(UINT msg) {
    // Using the same message as lower and upper bound leaves other messages in the queue. The ones
    // found are removed without being dispatched, so the recorder does not see them and a second
    // call does not return them again.
    std::vector<MSG> out;
    MSG m;
    while (PeekMessageW(&m, hwnd, msg, msg, PM_REMOVE)) out.push_back(m);
    return out;
  }
  // The item is a position, not a command id, and the point is in screen coordinates. For a popup
  // the window stays null. The menu has to be open when this is called, which is why the tests
  // call it inside idle steps. If the lookup fails, the expectation reports it and the point is
  // (0,0).
  POINT ItemCentre(HMENU m, UINT item, HWND bar = nullptr) {
    RECT r{};
    EXPECT_TRUE(GetMenuItemRect(bar, m, item, &r)) << item;
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
};

// Only queues the input. When this is called before TrackPopupMenu, the keys wait in the queue
// until the menu's own loop reads them.
void Press(std::initializer_list<UINT> keys) {
  for (UINT k : keys) PressKey(k);
}

// The keys are queued first and then read by the modal loop. In "up right down return", Up with
// nothing selected goes to the last item, Sub, Right opens it on One, Down moves to Two and Return
// gives 11. In the separator case three Downs reach Alpha, Bravo and Grey, Return does nothing on
// the greyed item and Escape ends with 0.
TEST(MenuLoop, KeyboardPathsChooseAsWindowsDoes) {
  struct Case {
    const char* name;
    std::vector<UINT> keys;
    // The command id that TPM_RETURNCMD makes TrackPopupMenu return; 0 means that nothing was
    // chosen.
    UINT result;
  } cases[] = {
      {"down down return", {VK_DOWN, VK_DOWN, VK_RETURN}, 2},
      {"escape", {VK_ESCAPE}, 0},
      {"up right down return", {VK_UP, VK_RIGHT, VK_DOWN, VK_RETURN}, 11},
      {"up right left escape", {VK_UP, VK_RIGHT, VK_LEFT, VK_ESCAPE}, 0},
      {"mnemonic", {'B'}, 2},
      {"mnemonic into a submenu", {'S', 'T'}, 11},
      {"greyed by mnemonic stays", {'G', VK_ESCAPE}, 0},
      {"separator skipped, greyed not chosen", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE}, 0},
      {"home and end", {VK_END, VK_HOME, VK_RETURN}, 1},
      {"wraps upwards", {VK_DOWN, VK_UP, VK_RIGHT, VK_RETURN}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh owner for each case, with no idle steps: if the keys run out while the menu is still
    // open, the first WM_ENTERIDLE ends it, and a case that expects a command fails instead of
    // hanging.
    Owner o;
    for (UINT k : c.keys) PressKey(k);
    EXPECT_EQ(static_cast<UINT>(TrackPopupMenu(o.menu, TPM_RETURNCMD, 120, 120, 0, o.hwnd, nullptr)), c.result);
    // With TPM_RETURNCMD the choice is the return value and must not be posted as well.
    EXPECT_TRUE(o.Posted(WM_COMMAND).empty());
    // A capture left behind would keep sending mouse input to a window whose menu is gone.
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

// The order is part of the check. The low word of WM_MENUSELECT is a position for an item that
// opens a submenu (4 for Sub) but a command id for a plain item (10, then 11). The submenu is
// closed before its parent, and the selection with flags 0xFFFF and no menu tells the owner that
// the menu is gone.
TEST(MenuLoop, OwnerHearsTheMenuOpenSelectAndClose) {
  Owner o;
  Press({VK_UP, VK_RIGHT, VK_DOWN, VK_RETURN});
  ASSERT_EQ(TrackPopupMenu(o.menu, TPM_RETURNCMD, 120, 120, 0, o.hwnd, nullptr), 11);
  auto menu = reinterpret_cast<WPARAM>(o.menu), sub = reinterpret_cast<WPARAM>(o.sub);
  struct Expected {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
  } expected[] = {
      {WM_ENTERMENULOOP, TRUE, 0},
      {WM_INITMENU, menu, 0},
      {WM_INITMENUPOPUP, menu, 0},
      {WM_MENUSELECT, MAKEWPARAM(4, MF_POPUP | MF_HILITE), static_cast<LPARAM>(menu)},
      {WM_INITMENUPOPUP, sub, 4},
      {WM_MENUSELECT, MAKEWPARAM(10, MF_HILITE), static_cast<LPARAM>(sub)},
      {WM_MENUSELECT, MAKEWPARAM(11, MF_HILITE), static_cast<LPARAM>(sub)},
      {WM_UNINITMENUPOPUP, sub, 0},
      {WM_UNINITMENUPOPUP, menu, 0},
      {WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0},
      {WM_EXITMENULOOP, TRUE, 0},
  };
  auto heard = o.Heard();
  // Stops the test on a different count, since the loop below indexes both lists together.
  ASSERT_EQ(heard.size(), std::size(expected));
  for (size_t i = 0; i < heard.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(heard[i].msg, expected[i].msg);
    EXPECT_EQ(heard[i].wParam, expected[i].wParam);
    EXPECT_EQ(heard[i].lParam, expected[i].lParam);
  }
  // TPM_NONOTIFY: not a word to the owner.
  o.rec.Clear();
  // Down selects Alpha and Return chooses it, so the result is 1 even though the owner is told
  // nothing.
  Press({VK_DOWN, VK_RETURN});
  EXPECT_EQ(TrackPopupMenu(o.menu, TPM_RETURNCMD | TPM_NONOTIFY, 120, 120, 0, o.hwnd, nullptr), 1);
  EXPECT_TRUE(o.Heard().empty());
}

// Without TPM_RETURNCMD the return value only says that the call succeeded. The command is posted
// and stays in the queue, as nothing pumps messages before Posted() takes it out.
TEST(MenuLoop, CommandsArePostedUnlessReturned) {
  Owner o;
  Press({VK_DOWN, VK_RETURN});
  EXPECT_TRUE(TrackPopupMenu(o.menu, 0, 120, 120, 0, o.hwnd, nullptr));
  auto commands = o.Posted(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  // The zero high word marks a command that came from a menu, and the zero lParam says that no
  // control sent it.
  EXPECT_EQ(commands[0].wParam, MAKEWPARAM(1, 0));
  EXPECT_EQ(commands[0].lParam, 0);

  // By position: the item's index and its menu.
  MENUINFO info{sizeof info, MIM_STYLE, MNS_NOTIFYBYPOS, 0, nullptr, 0, 0};
  // MNS_NOTIFYBYPOS is a style of the menu as a whole. It replaces WM_COMMAND with WM_MENUCOMMAND,
  // whose wParam is the position: two Downs reach Bravo, which has id 2 but position 1.
  SetMenuInfo(o.menu, &info);
  Press({VK_DOWN, VK_DOWN, VK_RETURN});
  EXPECT_TRUE(TrackPopupMenuEx(o.menu, 0, 120, 120, o.hwnd, nullptr));
  auto byPosition = o.Posted(WM_MENUCOMMAND);
  ASSERT_EQ(byPosition.size(), 1u);
  EXPECT_EQ(byPosition[0].wParam, 1u);
  EXPECT_EQ(byPosition[0].lParam, reinterpret_cast<LPARAM>(o.menu));
  EXPECT_TRUE(o.Posted(WM_COMMAND).empty());
}

// Z is no item's mnemonic, so the owner is asked and its answer decides what the remaining keys
// do. With MNC_SELECT and 4, Sub is selected, Right opens it on One and Return gives 10. With
// MNC_EXECUTE and 1 the item at position 1, Bravo, is chosen at once and gives its id 2.
TEST(MenuLoop, UnknownCharactersAskTheOwner) {
  struct Case {
    // The low word is the position of an item and the high word the MNC_ action to take with it.
    LRESULT answer;
    UINT result;
  } cases[] = {
      {0, 0},                            // ignored: Escape ends it
      {MAKELRESULT(1, MNC_EXECUTE), 2},  // the owner names the item
      {MAKELRESULT(0, MNC_CLOSE), 0},    // or closes the menu
      {MAKELRESULT(4, MNC_SELECT), 10},  // or selects it (then Right, Enter)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    Owner o;
    // Returning true makes the stored result the answer to WM_MENUCHAR; for other messages the
    // callback returns false and stays out of the way.
    o.rec.OnMessage([&](HWND, UINT msg, WPARAM, LPARAM, LRESULT* result) {
      if (msg != WM_MENUCHAR) return false;
      *result = c.answer;
      return true;
    });
    Press({'Z', VK_RIGHT, VK_RETURN, VK_ESCAPE});
    EXPECT_EQ(static_cast<UINT>(TrackPopupMenu(o.menu, TPM_RETURNCMD, 120, 120, 0, o.hwnd, nullptr)), c.result);
    std::vector<Seen> chars;
    for (const Seen& s : o.Heard())
      if (s.msg == WM_MENUCHAR) chars.push_back(s);
    // Right, Return and Escape are handled by the menu itself, so Z alone leads to a question.
    ASSERT_EQ(chars.size(), 1u);
    // The character arrives in lower case because Shift is not down, and MF_POPUP says that the
    // active menu is a popup.
    EXPECT_EQ(chars[0].wParam, MAKEWPARAM(L'z', MF_POPUP));
    EXPECT_EQ(chars[0].lParam, reinterpret_cast<LPARAM>(o.menu));
  }
}

// Each mouse action is a step of its own, so the menu has dealt with the previous one before the
// next is injected. The points are worked out inside the steps, since Sub's items have no place on
// the screen until hovering has opened it.
TEST(MenuLoop, MouseHoversIntoSubmenusAndClicksChoose) {
  Owner o;
  o.idleSteps = {
      [&] { MoveMouseTo(o.ItemCentre(o.menu, 4)); },  // over "Sub": it opens
      [&] { MoveMouseTo(o.ItemCentre(o.sub, 1)); },
      [&] { ClickAt(o.ItemCentre(o.sub, 1)); },
  };
  EXPECT_EQ(TrackPopupMenu(o.menu, TPM_RETURNCMD, 120, 120, 0, o.hwnd, nullptr), 11);
  // The greyed item takes no click; a click elsewhere dismisses.
  Owner p;
  p.idleSteps = {
      [&] { ClickAt(p.ItemCentre(p.menu, 3)); },
      [&] {
        // This point has to lie outside the popup, which opens at (120,120).
        ClickAt(POINT{450, 450});
      },
  };
  EXPECT_EQ(TrackPopupMenu(p.menu, TPM_RETURNCMD, 120, 120, 0, p.hwnd, nullptr), 0);
  // Shows that the click on the greyed item left the menu open: had it closed the menu, the second
  // step would not have run, and the result would be 0 all the same.
  EXPECT_EQ(p.nextStep, 2u);
  // The right button chooses only with TPM_RIGHTBUTTON.
  Owner q;
  // The second argument picks the button, 1 being the right one. The right click on Bravo must be
  // ignored, so the left click on Alpha decides and the result is 1, not 2.
  q.idleSteps = {
      [&] { ClickAt(q.ItemCentre(q.menu, 1), 1); },
      [&] { ClickAt(q.ItemCentre(q.menu, 0), 0); },
  };
  EXPECT_EQ(TrackPopupMenu(q.menu, TPM_RETURNCMD, 120, 120, 0, q.hwnd, nullptr), 1);
  Owner r;
  // The same right click on Bravo as above, but now with TPM_RIGHTBUTTON, so it chooses and gives
  // 2.
  r.idleSteps = {[&] { ClickAt(r.ItemCentre(r.menu, 1), 1); }};
  EXPECT_EQ(TrackPopupMenu(r.menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, 120, 120, 0, r.hwnd, nullptr), 2);
}

// The nested call is made from an idle step, while the outer menu's loop is still running. EndMenu
// then closes the outer menu, which returns 0, and a further EndMenu finds no menu to end and
// fails.
TEST(MenuLoop, EndMenuAndNestingRules) {
  Owner o;
  o.idleSteps = {[&] {
    // A second menu while one is open needs TPM_RECURSE.
    EXPECT_FALSE(TrackPopupMenu(o.sub, TPM_RETURNCMD, 10, 10, 0, o.hwnd, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_POPUP_ALREADY_ACTIVE));
    EXPECT_TRUE(EndMenu());
  }};
  EXPECT_EQ(TrackPopupMenu(o.menu, TPM_RETURNCMD, 120, 120, 0, o.hwnd, nullptr), 0);
  EXPECT_FALSE(EndMenu());
  EXPECT_FALSE(TrackPopupMenu(reinterpret_cast<HMENU>(0x5555), 0, 0, 0, 0, o.hwnd, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
  EXPECT_FALSE(TrackPopupMenu(o.menu, 0, 0, 0, 0, reinterpret_cast<HWND>(0x5555), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// Each open popup's window names the menu it shows; a window that shows none
// answers null.
TEST(MenuLoop, PopupWindowsAnswerTheirMenu) {
  Owner o;
  std::vector<HMENU> shown;
  auto popupMenus = [&] {
    // "#32768" is the system's window class for menus. Passing the previous window as the place to
    // continue from walks through all top-level windows of that class.
    for (HWND w = FindWindowW(L"#32768", nullptr); w; w = FindWindowExW(nullptr, w, L"#32768", nullptr))
      shown.push_back(reinterpret_cast<HMENU>(SendMessageW(w, MN_GETHMENU, 0, 0)));
  };
  o.idleSteps = {
      [&] { PressKey(VK_UP); },
      [&] { PressKey(VK_RIGHT); },  // "Sub" opens
      [&] {
        popupMenus();
        EndMenu();
      },
  };
  EXPECT_EQ(TrackPopupMenu(o.menu, TPM_RETURNCMD, 120, 120, 0, o.hwnd, nullptr), 0);
  // The windows are found in Z order, which says nothing about the order of the handles, so both
  // lists are sorted before they are compared.
  std::sort(shown.begin(), shown.end());
  std::vector<HMENU> expected{o.menu, o.sub};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(SendMessageW(o.hwnd, MN_GETHMENU, 0, 0), 0);
}

TEST(MenuLoop, PopupsStayOnTheScreenAndHonourAlignment) {
  Owner o;
  // Without TPM_WORKAREA a popup may cover all of its monitor.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromPoint(POINT{200, 200}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  // The full monitor rectangle and not the work area, so a popup over the taskbar's space counts
  // as being on the screen.
  RECT screen = monitor.rcMonitor;
  struct Case {
    POINT at;
    UINT flags;
    // True means that the popup's left or top edge is at the point, false that its right or bottom
    // edge is.
    bool checkLeft, checkTop;  // which corners land on the point
  } cases[] = {
      {{200, 200}, TPM_LEFTALIGN | TPM_TOPALIGN, true, true},
      {{400, 300}, TPM_RIGHTALIGN | TPM_BOTTOMALIGN, false, false},
      {{screen.right - 5, screen.bottom - 5}, 0, false, false},  // pushed back onto the screen
  };
  for (const Case& c : cases) {
    RECT placed{};
    // The step writes to this round's rectangle, so it is assigned anew in each round.
    o.idleSteps = {[&] {
      // The menu's window: its first item lies in it.
      RECT item;
      GetMenuItemRect(nullptr, o.menu, 0, &item);
      // WindowFromPoint needs a point inside the popup; two pixels in from the first item's corner
      // is clear of the edge.
      HWND popup = WindowFromPoint(POINT{item.left + 2, item.top + 2});
      GetWindowRect(popup, &placed);
      EndMenu();
    }};
    // One owner serves all cases. Without the reset the step of the second case would not run, the
    // menu would end at the first wait and the rectangle would stay empty.
    o.nextStep = 0;
    TrackPopupMenu(o.menu, TPM_RETURNCMD | c.flags, c.at.x, c.at.y, 0, o.hwnd, nullptr);
    // Also catches a step that did not run, which leaves the width at 0.
    EXPECT_GT(placed.right - placed.left, 40);
    // False just for the last case, whose point is 5 pixels from the screen's right edge.
    bool onScreen = c.at.x < screen.right - 10;
    // On screen, the edge chosen by checkLeft must equal the point: at (400,300) with right and
    // bottom alignment the right edge is 400. In the last case onScreen is 0, the expected value
    // becomes 0 + 1 * screen.right, and the popup's right edge must touch the screen's edge.
    EXPECT_EQ(c.checkLeft ? placed.left
              : onScreen  ? placed.right
                          : screen.right,
              c.at.x * onScreen + !onScreen * screen.right);
    // The same rule for the vertical edges, with 300 as the bottom edge in the second case.
    EXPECT_EQ(c.checkTop ? placed.top
              : onScreen ? placed.bottom
                         : screen.bottom,
              c.at.y * onScreen + !onScreen * screen.bottom);
    EXPECT_LE(placed.right, screen.right);
    EXPECT_LE(placed.bottom, screen.bottom);
  }
}

TEST(MenuLoop, OwnerDrawnItemsAreMeasuredAndDrawnByTheOwner) {
  Owner o;
  HMENU menu = CreatePopupMenu();
  // For an owner-drawn item the text argument is not read as a string; it comes back to the owner
  // as itemData.
  AppendMenuW(menu, MF_OWNERDRAW, 77, reinterpret_cast<LPCWSTR>(0xBEEF));
  AppendMenuW(menu, MF_STRING, 78, L"Text");
  // A separator that is owner-drawn is the owner's to measure and draw too.
  MENUITEMINFOW separator{};
  separator.cbSize = sizeof separator;
  separator.fMask = MIIM_FTYPE | MIIM_DATA;
  separator.fType = MFT_SEPARATOR | MFT_OWNERDRAW;
  separator.dwItemData = 0x5E9;
  InsertMenuItemW(menu, 2, TRUE, &separator);
  std::vector<MEASUREITEMSTRUCT> measured;
  std::vector<DRAWITEMSTRUCT> drawn;
  // This callback measures and paints, while the one set by Owner's constructor runs the idle
  // step; the test needs both. Returning true with a result of TRUE tells the menu that the owner
  // did the work.
  o.rec.OnMessage([&](HWND, UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
    if (msg == WM_MEASUREITEM) {
      auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      measured.push_back(*mis);
      mis->itemWidth = 120;
      mis->itemHeight = 40;
      *result = TRUE;
      return true;
    }
    if (msg == WM_DRAWITEM) {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      drawn.push_back(*dis);
      HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
      FillRect(dis->hDC, &dis->rcItem, red);
      DeleteObject(red);
      *result = TRUE;
      return true;
    }
    return false;
  });
  std::shared_ptr<qmv::platform::gdi::Surface> pixels;
  RECT popup{};
  // The picture has to be taken inside the step, because the popup's window is gone once
  // TrackPopupMenu returns.
  o.idleSteps = {[&] {
    RECT item;
    GetMenuItemRect(nullptr, menu, 0, &item);
    HWND window = WindowFromPoint(POINT{item.left + 2, item.top + 2});
    GetWindowRect(window, &popup);
    pixels = CaptureWindow(window);
    EndMenu();
  }};
  TrackPopupMenu(menu, TPM_RETURNCMD, 150, 150, 0, o.hwnd, nullptr);
  // Two of the three items: the plain text item is measured by the menu itself, without asking the
  // owner.
  ASSERT_EQ(measured.size(), 2u);
  EXPECT_EQ(measured[1].itemData, 0x5E9u) << "the owner-drawn separator";
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[1].itemData, 0x5E9u);
  EXPECT_EQ(drawn[1].rcItem.bottom - drawn[1].rcItem.top, 40) << "as high as the owner said";
  // rcItem is already relative to the popup, so no window origin is taken off. Twenty pixels down
  // is the middle of the 40 pixel high item. Red is 0xFF0000 here because the picture stores RGB,
  // while a COLORREF holds red in its lowest byte.
  EXPECT_EQ(pixels->Pixel((drawn[1].rcItem.left + drawn[1].rcItem.right) / 2, drawn[1].rcItem.top + 20) & 0xFFFFFF,
            0xFF0000u);
  EXPECT_EQ(measured[0].CtlType, static_cast<UINT>(ODT_MENU));
  EXPECT_EQ(measured[0].itemID, 77u);
  EXPECT_EQ(measured[0].itemData, 0xBEEFu);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn[0].CtlType, static_cast<UINT>(ODT_MENU));
  EXPECT_EQ(drawn[0].itemID, 77u);
  // For a menu item this field holds the menu's handle, not a window.
  EXPECT_EQ(drawn[0].hwndItem, reinterpret_cast<HWND>(menu));
  EXPECT_EQ(drawn[0].itemData, 0xBEEFu);
  EXPECT_EQ(drawn[0].rcItem.bottom - drawn[0].rcItem.top, 40);
  // A lower bound only, since the item may be made wider than the owner asked.
  EXPECT_GE(drawn[0].rcItem.right - drawn[0].rcItem.left, 120);
  ASSERT_TRUE(pixels);
  const RECT r = drawn[0].rcItem;
  EXPECT_EQ(pixels->Pixel((r.left + r.right) / 2, (r.top + r.bottom) / 2) & 0xFFFFFF, 0xFF0000u);
  // This menu is attached neither to the owner's menu nor to the window, so the test must destroy
  // it.
  DestroyMenu(menu);
}

// A window with a menu bar: "&File" (Open 100, Save 101), "&View" (Zoom 200), "&Go" (300).
struct BarWindow {
  Recorder rec;
  HWND hwnd;
  HMENU bar, file, view;
  BarWindow() {
    hwnd = rec.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 500, 300);
    bar = CreateMenu();
    file = CreatePopupMenu();
    view = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, 100, L"&Open");
    AppendMenuW(file, MF_STRING, 101, L"&Save");
    AppendMenuW(view, MF_STRING, 200, L"&Zoom");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), L"&View");
    AppendMenuW(bar, MF_STRING, 300, L"&Go");
    // From here on the window owns the bar, and DestroyWindow frees it together with its popups.
    // That is why the destructor has no DestroyMenu.
    SetMenu(hwnd, bar);
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    PumpMessages();
    rec.Clear();
  }
  ~BarWindow() { DestroyWindow(hwnd); }
  // Pumps like a program's loop until the queue is empty; commands are recorded.
  std::vector<WPARAM> Commands() {
    // Alt, F10 or a click starts the menu loop from within this pump, so the call returns only
    // after the menu has closed. BarWindow sets no idle callback, so the injected input or the
    // test's own callback has to end the menu. The list covers everything since the last Clear().
    PumpMessages();
    std::vector<WPARAM> out;
    for (const Seen& s : rec.All())
      if (s.hwnd == hwnd && s.msg == WM_COMMAND) out.push_back(s.wParam);
    return out;
  }
};

// Presses the modifier, then the key, and releases them in reverse order. A single SendInput call
// keeps other input from slipping in between the four events.
void Chord(UINT modifier, UINT key) {
  INPUT in[4]{};
  for (auto& i : in) i.type = INPUT_KEYBOARD;
  in[0].ki.wVk = static_cast<WORD>(modifier);
  in[1].ki.wVk = static_cast<WORD>(key);
  in[2].ki.wVk = static_cast<WORD>(key);
  in[2].ki.dwFlags = KEYEVENTF_KEYUP;
  in[3].ki.wVk = static_cast<WORD>(modifier);
  in[3].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(4, in, sizeof(INPUT));
}

TEST(MenuBar, LaysOutItsItemsUnderTheCaption) {
  BarWindow w;
  MENUBARINFO info{};
  info.cbSize = sizeof info;
  // Item 0 stands for the whole bar and the items count from 1, while GetMenuItemRect counts from
  // 0; hence the i - 1 below.
  ASSERT_TRUE(GetMenuBarInfo(w.hwnd, OBJID_MENU, 0, &info));
  RECT window, client;
  GetWindowRect(w.hwnd, &window);
  GetClientRect(w.hwnd, &client);
  POINT clientTop{0, 0};
  ClientToScreen(w.hwnd, &clientTop);
  EXPECT_EQ(info.hMenu, w.bar);
  EXPECT_EQ(info.rcBar.bottom, clientTop.y);  // the bar sits right above the client area
  EXPECT_EQ(info.rcBar.bottom - info.rcBar.top, GetSystemMetrics(SM_CYMENU));
  EXPECT_FALSE(info.fBarFocused);
  // An empty rectangle at the bar's left end, so the first round checks that the first item starts
  // there, and later rounds check that items join without a gap.
  RECT previous{info.rcBar.left, 0, info.rcBar.left, 0};
  for (LONG i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(GetMenuBarInfo(w.hwnd, OBJID_MENU, i, &info));
    EXPECT_EQ(info.rcBar.left, previous.right);
    EXPECT_GT(info.rcBar.right - info.rcBar.left, 20);
    RECT item;
    ASSERT_TRUE(GetMenuItemRect(w.hwnd, w.bar, static_cast<UINT>(i - 1), &item));
    EXPECT_TRUE(EqualRect(&item, &info.rcBar));
    previous = info.rcBar;
  }
  EXPECT_FALSE(GetMenuBarInfo(w.hwnd, OBJID_MENU, 4, &info));
  // A right-justified item ends at the bar's right end.
  ModifyMenuW(w.bar, 2, MF_BYPOSITION | MF_STRING | MF_RIGHTJUSTIFY, 300, L"&Go");
  // Changing a bar's items does not lay it out again by itself; DrawMenuBar does.
  DrawMenuBar(w.hwnd);
  MENUBARINFO whole{};
  whole.cbSize = sizeof whole;
  GetMenuBarInfo(w.hwnd, OBJID_MENU, 0, &whole);
  GetMenuBarInfo(w.hwnd, OBJID_MENU, 3, &info);
  EXPECT_EQ(info.rcBar.right, whole.rcBar.right);
  EXPECT_EQ(MenuItemFromPoint(w.hwnd, w.bar, POINT{info.rcBar.left + 2, info.rcBar.top + 2}), 2);
}

TEST(MenuBar, AltWithAMnemonicOpensItsPopup) {
  BarWindow w;
  // Opening by keyboard selects the popup's first item, so Return alone chooses Zoom (200).
  Chord(VK_MENU, 'V');  // opens View with Zoom selected
  PressKey(VK_RETURN);
  EXPECT_EQ(w.Commands(), (std::vector<WPARAM>{MAKEWPARAM(200, 0)}));
  std::vector<UINT> seen = w.rec.Messages(w.hwnd, {WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_EXITMENULOOP});
  EXPECT_EQ(seen, (std::vector<UINT>{WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_EXITMENULOOP}));

  // Alt alone selects the bar; Right moves along it; Enter on a command item chooses it.
  w.rec.Clear();
  PressKey(VK_MENU);
  // Alt pressed and released alone selects File; two Rights pass View and reach Go, which has no
  // popup, so Return sends its command 300.
  Press({VK_RIGHT, VK_RIGHT, VK_RETURN});
  EXPECT_EQ(w.Commands(), (std::vector<WPARAM>{MAKEWPARAM(300, 0)}));

  // Down opens the selected item's popup; Left and Right go to its neighbours' popups.
  w.rec.Clear();
  PressKey(VK_F10);
  // F10 selects File, Down opens it on Open, Right goes to View's popup and Left comes back to
  // File with Open selected again. The second Down moves to Save, so the command is 101.
  Press({VK_DOWN, VK_RIGHT, VK_LEFT, VK_DOWN, VK_RETURN});
  EXPECT_EQ(w.Commands(), (std::vector<WPARAM>{MAKEWPARAM(101, 0)}));

  // Escape closes the popup first, then the bar.
  w.rec.Clear();
  Chord(VK_MENU, 'F');
  Press({VK_ESCAPE, VK_ESCAPE});
  EXPECT_TRUE(w.Commands().empty());
  // A single exit for the whole visit: closing the popup with the first Escape does not end the
  // loop.
  EXPECT_EQ(w.rec.Count(w.hwnd, WM_EXITMENULOOP), 1u);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST(MenuBar, ClicksOpenAPopupAndChooseFromIt) {
  BarWindow w;
  w.rec.OnMessage([&](HWND h, UINT msg, WPARAM wParam, LPARAM, LRESULT*) {
    if (h == w.hwnd && msg == WM_ENTERIDLE && wParam == MSGF_MENU) {
      RECT save;
      // Asking for Save's rectangle also serves to see whether File is open: if there is none, the
      // menu is ended so that the loop does not wait for good.
      if (GetMenuItemRect(nullptr, w.file, 1, &save)) {
        ClickAt(POINT{(save.left + save.right) / 2, (save.top + save.bottom) / 2});
      } else {
        EndMenu();
      }
    }
    return false;
  });
  RECT fileItem;
  ASSERT_TRUE(GetMenuItemRect(w.hwnd, w.bar, 0, &fileItem));
  ClickAt(POINT{fileItem.left + 5, fileItem.top + 5});
  EXPECT_EQ(w.Commands(), (std::vector<WPARAM>{MAKEWPARAM(101, 0)}));
  std::vector<Seen> selects;
  for (const Seen& s : w.rec.All())
    if (s.msg == WM_MENUSELECT) selects.push_back(s);
  ASSERT_GE(selects.size(), 2u);
  // The first selection is File on the bar: position 0, since it opens a popup, and marked as made
  // with the mouse.
  EXPECT_EQ(selects[0].wParam, MAKEWPARAM(0, MF_POPUP | MF_HILITE | MF_MOUSESELECT));
  EXPECT_EQ(selects[0].lParam, reinterpret_cast<LPARAM>(w.bar));
}

TEST(MenuBar, OwnerDrawnBarItemsHearHotAndOpenStates) {
  BarWindow w;
  HBRUSH back = CreateSolidBrush(RGB(0x20, 0x40, 0x60));
  MENUINFO info{sizeof info, MIM_BACKGROUND, 0, 0, back, 0, 0};
  SetMenuInfo(w.bar, &info);
  MENUITEMINFOW mii{};
  mii.cbSize = sizeof mii;
  mii.fMask = MIIM_FTYPE | MIIM_DATA;
  mii.fType = MFT_OWNERDRAW;
  mii.dwItemData = 0x51;
  SetMenuItemInfoW(w.bar, 0, TRUE, &mii);
  // The item is as wide as its owner asked plus two average characters of
  // the menu font, as Windows gives owner-drawn items.
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  // The metrics are taken for the window's DPI, because the menu font grows with it and so does
  // the expected width.
  ASSERT_TRUE(
      SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, GetDpiForWindow(w.hwnd)));
  HDC measuring = CreateCompatibleDC(nullptr);
  HFONT menuFont = CreateFontIndirectW(&metrics.lfMenuFont);
  HGDIOBJ oldFont = SelectObject(measuring, menuFont);
  TEXTMETRICW text{};
  GetTextMetricsW(measuring, &text);
  // A font must not be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(measuring, oldFont);
  DeleteObject(menuFont);
  DeleteDC(measuring);
  // With an average character width of 7, for instance, the item is 60 + 14 = 74 pixels wide.
  const LONG width = 60 + 2 * text.tmAveCharWidth;
  ASSERT_GT(text.tmAveCharWidth, 0);
  std::vector<UINT> states;
  int measured = 0;
  w.rec.OnMessage([&](HWND, UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
    if (msg == WM_MEASUREITEM) {
      auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      EXPECT_EQ(mis->itemData, 0x51u);
      mis->itemWidth = 60;
      mis->itemHeight = 18;
      ++measured;
      *result = TRUE;
      return true;
    }
    if (msg == WM_DRAWITEM) {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      EXPECT_EQ(dis->hwndItem, reinterpret_cast<HWND>(w.bar));
      EXPECT_EQ(dis->rcItem.right - dis->rcItem.left, width);
      // Other state bits are masked off, so the checks below can compare for equality.
      states.push_back(dis->itemState & (ODS_SELECTED | ODS_HOTLIGHT));
      *result = TRUE;
      return true;
    }
    // The click further down opens File's popup; it is ended as soon as it waits, or PumpMessages
    // would not return.
    if (msg == WM_ENTERIDLE) EndMenu();
    return false;
  });
  DrawMenuBar(w.hwnd);
  PumpMessages();
  EXPECT_GT(measured, 0);
  RECT item, band;
  ASSERT_TRUE(GetMenuItemRect(w.hwnd, w.bar, 0, &item));
  MENUBARINFO bi{};
  bi.cbSize = sizeof bi;
  GetMenuBarInfo(w.hwnd, OBJID_MENU, 0, &bi);
  band = bi.rcBar;
  // The bar's own brush behind its items.
  auto pixels = CaptureWindow(w.hwnd);
  RECT wr;
  GetWindowRect(w.hwnd, &wr);
  // Three pixels from the bar's right end lies beyond the three items, so the bar's own brush
  // shows there. The bar is in screen coordinates and the picture starts at the window's corner,
  // hence the subtraction.
  EXPECT_EQ(pixels->Pixel(band.right - 3 - wr.left, (band.top + band.bottom) / 2 - wr.top) & 0xFFFFFF, 0x204060u);

  // Only repaints caused by the mouse move should count from here on.
  states.clear();
  MoveMouseTo(POINT{item.left + 5, item.top + 5});
  PumpMessages();
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), static_cast<UINT>(ODS_HOTLIGHT));
  MoveMouseTo(POINT{(wr.left + wr.right) / 2, wr.bottom - 20});  // into the client area: leaves the frame
  PumpMessages();
  EXPECT_EQ(states.back(), 0u);

  states.clear();
  ClickAt(POINT{item.left + 5, item.top + 5});
  PumpMessages();
  // Searched for anywhere in the list, because the item is painted again without the state when
  // the menu closes. Equality also means that an open item is not drawn as hot at the same time.
  EXPECT_NE(std::find(states.begin(), states.end(), static_cast<UINT>(ODS_SELECTED)), states.end());
  DeleteObject(back);
}

// Up selects Sub, and Left opens it where Right would in a left-to-right menu. The rectangles are
// read before Return is pressed, since choosing One (10) closes both popups.
TEST(MenuLoop, RightToLeftPopupsOpenLeftwards) {
  Owner o;
  RECT placed{}, subPlaced{};
  o.idleSteps = {
      [&] { PressKey(VK_UP); },
      [&] { PressKey(VK_LEFT); },  // opens "Sub", which lies to the left
      [&] {
        RECT a, b;
        GetMenuItemRect(nullptr, o.menu, 0, &a);
        GetMenuItemRect(nullptr, o.sub, 0, &b);
        GetWindowRect(WindowFromPoint(POINT{a.left + 2, a.top + 2}), &placed);
        GetWindowRect(WindowFromPoint(POINT{b.left + 2, b.top + 2}), &subPlaced);
        PressKey(VK_RETURN);
      },
  };
  EXPECT_EQ(TrackPopupMenu(o.menu, TPM_RETURNCMD | TPM_LAYOUTRTL, 400, 150, 0, o.hwnd, nullptr), 10);
  EXPECT_EQ(placed.right, 400);  // its right edge at the point
  EXPECT_EQ(placed.top, 150);
  // Allows the submenu to overlap its parent's left edge by a few pixels.
  EXPECT_LT(subPlaced.right, placed.left + 10);
}

TEST(MenuLoop, ExcludedRectangleIsLeftClear) {
  Owner o;
  RECT placed{};
  o.idleSteps = {[&] {
    RECT a;
    GetMenuItemRect(nullptr, o.menu, 0, &a);
    GetWindowRect(WindowFromPoint(POINT{a.left + 2, a.top + 2}), &placed);
    EndMenu();
  }};
  // A button from (150,150) to (250,180): the menu goes below it (TPM_VERTICAL).
  TPMPARAMS params{sizeof params, RECT{150, 150, 250, 180}};
  // The point (150,160) lies inside the excluded button. TPM_VERTICAL keeps the horizontal
  // position and moves the popup up or down, so left stays 150 and top becomes 180 instead of 160.
  TrackPopupMenuEx(o.menu, TPM_RETURNCMD | TPM_VERTICAL, 150, 160, o.hwnd, &params);
  EXPECT_EQ(placed.top, 180);
  EXPECT_EQ(placed.left, 150);
  // A structure size that does not match makes the call fail before a menu opens.
  params.cbSize = 3;
  EXPECT_FALSE(TrackPopupMenuEx(o.menu, TPM_RETURNCMD, 150, 160, o.hwnd, &params));
}

TEST(MenuBar, AltSpaceOpensTheWindowMenu) {
  BarWindow w;
  std::vector<WPARAM> commands;
  w.rec.OnMessage([&](HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT* result) {
    // SC_KEYMENU has to go through, as its default handling opens the window menu. The low four
    // bits of wParam are used by the system and must be masked off before comparing.
    if (msg != WM_SYSCOMMAND || (wParam & 0xFFF0) == SC_KEYMENU) return false;
    commands.push_back(wParam);
    *result = 0;
    return true;  // recorded, not carried out
  });
  Chord(VK_MENU, VK_SPACE);
  PressKey('N');  // Mi&nimize
  PumpMessages();
  EXPECT_EQ(commands, (std::vector<WPARAM>{SC_MINIMIZE}));
  // A choice from the window menu arrives as WM_SYSCOMMAND, not as WM_COMMAND.
  EXPECT_TRUE(w.Commands().empty());
  std::vector<Seen> selects;
  for (const Seen& s : w.rec.All())
    if (s.msg == WM_MENUSELECT && LOWORD(s.wParam) == SC_MINIMIZE) selects.push_back(s);
  ASSERT_EQ(selects.size(), 1u);
  EXPECT_TRUE(HIWORD(selects[0].wParam) & MF_SYSMENU);
}

TEST(ContextMenus, RightClicksAndTheMenuKeyAskForThem) {
  BarWindow w;
  HWND child = w.rec.Create(WS_CHILD | WS_VISIBLE, 10, 10, 100, 60, w.hwnd, 0, Recorder::kClass, 5);
  SetFocus(child);
  PumpMessages();
  std::vector<Seen> asked;
  // Returning false lets default handling pass the child's WM_CONTEXTMENU on to its parent, which
  // is how the second entry comes about. Ending the menu on idle is needed for the caption click,
  // which opens the window menu.
  w.rec.OnMessage([&](HWND h, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT*) {
    if (msg == WM_CONTEXTMENU) asked.push_back(Seen{h, msg, wParam, lParam});
    if (msg == WM_ENTERIDLE) EndMenu();
    return false;
  });
  // In the child: it hears it first, then its parent, with the child's handle and the screen point.
  POINT inChild = ClientPointToScreen(child, 20, 30);
  ClickAt(inChild, 1);
  PumpMessages();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].hwnd, child);
  EXPECT_EQ(asked[1].hwnd, w.hwnd);
  // The handle names the window that was clicked, so it stays the child's when the parent gets the
  // message.
  EXPECT_EQ(asked[1].wParam, reinterpret_cast<WPARAM>(child));
  EXPECT_EQ(GET_X_LPARAM(asked[1].lParam), inChild.x);
  EXPECT_EQ(GET_Y_LPARAM(asked[1].lParam), inChild.y);
  // From the keyboard: no point (-1).
  for (UINT how : {0u, 1u}) {
    asked.clear();
    if (how == 0) {
      PressKey(VK_APPS);
    } else {
      Chord(VK_SHIFT, VK_F10);
    }
    PumpMessages();
    ASSERT_FALSE(asked.empty()) << how;
    EXPECT_EQ(asked[0].hwnd, child);
    EXPECT_EQ(asked[0].lParam, -1);
  }
  EXPECT_EQ(w.rec.Count(w.hwnd, WM_ENTERMENULOOP), 0u);  // Shift+F10 is not the menu bar's F10
  // On the caption, the window menu opens at the click.
  RECT window;
  GetWindowRect(w.hwnd, &window);
  w.rec.Clear();
  ClickAt(POINT{window.left + 100, window.top + 10}, 1);
  PumpMessages();
  std::vector<Seen> inits;
  for (const Seen& s : w.rec.All())
    if (s.msg == WM_INITMENUPOPUP) inits.push_back(s);
  ASSERT_EQ(inits.size(), 1u);
  EXPECT_EQ(inits[0].wParam, reinterpret_cast<WPARAM>(GetSystemMenu(w.hwnd, FALSE)));
  // The high word of lParam is TRUE for the window menu and FALSE for other popups.
  EXPECT_EQ(HIWORD(inits[0].lParam), TRUE);
}

// The bar and its open "File" menu as drawn: the open bar item, the hot
// item, the check mark's square, greyed text. With QMV_LOOK_DIR set, the
// picture (window and menu) is also written to menu-<dpi>.png there.
TEST(MenuBar, OpenMenuIsDrawnWithItsParts) {
  BarWindow w;
  SetWindowTextW(w.hwnd, L"Menus");
  // Attached to File below, so it is freed along with the bar when the window is destroyed.
  HMENU more = CreatePopupMenu();
  AppendMenuW(more, MF_STRING, 110, L"Nested");
  AppendMenuW(w.file, MF_STRING | MF_CHECKED, 102, L"&Word wrap\tCtrl+W");
  AppendMenuW(w.file, MF_STRING, 103, L"&Radio choice");
  // The group runs from 103 to 103, a single item, which thus gets the radio bullet.
  CheckMenuRadioItem(w.file, 103, 103, 103, MF_BYCOMMAND);
  AppendMenuW(w.file, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(w.file, MF_STRING | MF_GRAYED, 104, L"&Greyed");
  AppendMenuW(w.file, MF_POPUP, reinterpret_cast<UINT_PTR>(more), L"&More");
  AppendMenuW(w.file, MF_STRING, 105, L"E&xit\tAlt+F4");
  SetMenuDefaultItem(w.file, 100, FALSE);
  std::shared_ptr<qmv::platform::gdi::Surface> window, menu;
  RECT wr{}, pr{}, hot{}, greyed{}, checked{}, barItem{};
  w.rec.OnMessage([&](HWND h, UINT msg, WPARAM wParam, LPARAM, LRESULT*) {
    // Once the popup's picture exists, later waits are ignored. By the first wait the queued Down
    // has been handled, so Save is the highlighted item in the pictures.
    if (h != w.hwnd || msg != WM_ENTERIDLE || wParam != MSGF_MENU || menu) return false;
    GetMenuItemRect(nullptr, w.file, 1, &hot);
    // Position 5: after Open, Save, Word wrap, Radio choice and the separator.
    GetMenuItemRect(nullptr, w.file, 5, &greyed);
    GetMenuItemRect(nullptr, w.file, 2, &checked);
    GetMenuItemRect(w.hwnd, w.bar, 0, &barItem);
    HWND popup = WindowFromPoint(POINT{hot.left + 2, hot.top + 2});
    GetWindowRect(w.hwnd, &wr);
    GetWindowRect(popup, &pr);
    window = CaptureWindow(w.hwnd);
    menu = CaptureWindow(popup);
    EndMenu();
    return false;
  });
  Chord(VK_MENU, 'F');
  PressKey(VK_DOWN);
  // Called for its pumping, which runs the whole menu visit; the commands themselves do not matter
  // here.
  w.Commands();
  ASSERT_TRUE(window && menu);
  // Turns screen coordinates into those of the picture and drops the top byte, leaving 0xRRGGBB.
  auto inMenu = [&](LONG x, LONG y) { return menu->Pixel(x - pr.left, y - pr.top) & 0xFFFFFF; };
  auto inWindow = [&](LONG x, LONG y) { return window->Pixel(x - wr.left, y - wr.top) & 0xFFFFFF; };
  // Four pixels from the right end there is no text, so this reads the item's background.
  EXPECT_EQ(inMenu(hot.right - 4, (hot.top + hot.bottom) / 2), 0x91C9F7u);  // "Save", selected by Down
  EXPECT_EQ(inMenu(checked.right - 4, (checked.top + checked.bottom) / 2), 0xF2F2F2u);
  EXPECT_EQ(inWindow(barItem.left + 2, (barItem.top + barItem.bottom) / 2), 0xCCE8FFu);  // "File", open
  // The check mark sits on its light square; greyed text is grey, nowhere darker.
  int light = 0, black = 0, grey = 0;
  // Looks at a square at the item's left end, as wide as the item is high, and counts the pixels
  // of the check mark's background.
  for (LONG y = checked.top; y < checked.bottom; ++y)
    for (LONG x = checked.left; x < checked.left + (checked.bottom - checked.top); ++x)
      light += inMenu(x, y) == 0xCCE8FFu;
  for (LONG y = greyed.top; y < greyed.bottom; ++y) {
    for (LONG x = greyed.left; x < greyed.right; ++x) {
      // Green stands for the brightness. A value of 0x6D counts as grey only, while 0x40 would
      // count as both. With no black pixels allowed, the grey ones all lie between 0x60 and 0xAF.
      std::uint32_t green = (inMenu(x, y) >> 8) & 0xFF;
      black += green < 0x60;
      grey += green < 0xB0;
    }
  }
  EXPECT_GT(light, 50);
  EXPECT_EQ(black, 0);
  EXPECT_GT(grey, 10);

  if (const char* dir = std::getenv("QMV_LOOK_DIR")) {
    qmv::platform::gdi::DecodedImage image;
    // The canvas starts at the window's top left corner and reaches as far right and down as the
    // window or the popup does. Nothing is clipped when copying, so the popup must not start left
    // of or above the window.
    image.width = std::max(wr.right, pr.right) - wr.left;
    image.height = std::max(wr.bottom, pr.bottom) - wr.top;
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0xFF808080u);
    auto put = [&](const qmv::platform::gdi::Surface& s, int ox, int oy) {
      for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
          image.pixels[static_cast<size_t>(oy + y) * image.width + ox + x] = 0xFF000000u | s.Pixel(x, y);
    };
    put(*window, 0, 0);
    // Copied after the window, so that the popup covers it as it does on the screen.
    put(*menu, pr.left - wr.left, pr.top - wr.top);
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(qmv::platform::gdi::EncodePng(image, png));
    std::string path = std::string(dir) + "/menu-" + std::to_string(GetDpiForWindow(w.hwnd)) + ".png";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  }
}

}  // namespace

// Arabic, Hebrew, Hindi and Thai items of a popup menu are drawn shaped, as
// GDI draws the strings in the menu font: each item's ink spans what its
// text measures (drawn letter by letter, the isolated forms, the visible
// viramas and marks beside their letters would spread it wider).
TEST(MenuLoop, ComplexScriptItemsAreDrawnShaped) {
  const wchar_t* texts[] = {L"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
                            L"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD \u05E2\u05D5\u05B9\u05DC\u05B8\u05DD",
                            L"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E",
                            L"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 \u0E19\u0E49\u0E33\u0E43\u0E08"};
  constexpr UINT kCount = 4;
  Owner o;
  HMENU scripts = CreatePopupMenu();
  for (UINT i = 0; i < kCount; ++i) AppendMenuW(scripts, MF_STRING, 20 + i, texts[i]);
  std::shared_ptr<qmv::platform::gdi::Surface> picture;
  RECT placed{}, items[kCount]{};
  o.idleSteps = {[&] {
    // The rectangles are kept for later, since they can be asked for only while the popup is open.
    for (UINT i = 0; i < kCount; ++i) GetMenuItemRect(nullptr, scripts, i, &items[i]);
    HWND window = WindowFromPoint(POINT{items[0].left + 2, items[0].top + 2});
    GetWindowRect(window, &placed);
    picture = CaptureWindow(window);
    EndMenu();
  }};
  TrackPopupMenu(scripts, TPM_RETURNCMD, 200, 150, 0, o.hwnd, nullptr);
  ASSERT_TRUE(picture);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  HFONT font = CreateFontIndirectW(&metrics.lfMenuFont);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  for (UINT i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    SIZE size{};
    GetTextExtentPoint32W(dc, texts[i], static_cast<int>(std::wcslen(texts[i])), &size);
    // These starting values leave left greater than right if no dark pixel is found, and the
    // assertion on the two then stops the test before they are subtracted.
    int left = INT_MAX, right = INT_MIN;
    // Scans the item's rectangle, moved from screen to picture coordinates, for pixels with all
    // three channels below 0x80, and keeps the leftmost and rightmost column of ink.
    for (int y = items[i].top - placed.top; y < items[i].bottom - placed.top; ++y)
      for (int x = items[i].left - placed.left; x < items[i].right - placed.left; ++x)
        if (const std::uint32_t p = picture->Pixel(x, y); (p & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 &&
                                                          ((p >> 16) & 0xFF) < 0x80)
          left = std::min(left, x), right = std::max(right, x);
    EXPECT_GT(size.cx, 20);
    ASSERT_LE(left, right);
    // Both ends count: ink in columns 30 to 109 is 80 pixels wide. Four pixels of difference are
    // allowed, since a glyph's ink need not fill its advance width.
    EXPECT_NEAR(right - left + 1, size.cx, 4);
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  if (std::getenv("QMV_LOOK_DPI")) qmv::platform::gdi::SaveSurfacePng(*picture, "/tmp/qmv-menu-scripts.png");
  DestroyMenu(scripts);
}
