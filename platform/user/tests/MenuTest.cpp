// Menus as objects: loaded from compiled resources and templates, carried by
// windows as their menu bar, the system menu, and accelerator tables turning
// injected keystrokes into commands.
#include <gtest/gtest.h>

#include "platform/resources/resourceapi.h"
#include "platform/user/InputInjector.h"
#include "platform/user/tests/Recorder.h"
#include "platform/user/tests/menu_resource.h"

using namespace qmv::platform::user;
using qmv::testing::PumpMessages;
using qmv::testing::Recorder;
using qmv::testing::Seen;

namespace {

// Reads an item's text by position or by command id, as flags says. The count returned by
// GetMenuStringW sets the string's length, so a result of 0 gives an empty string. The buffer
// keeps at most 63 characters and the terminator, and longer text would be cut without a failure.
std::wstring Text(HMENU menu, UINT item, UINT flags) {
  wchar_t buffer[64];
  int n = GetMenuStringW(menu, item, buffer, 64, flags);
  return std::wstring(buffer, static_cast<size_t>(n));
}

// Always looks up by position. A failed lookup is recorded without stopping the test, and the
// caller then compares against the zeroed fields. Text and item data are not in the mask, so they
// have to be fetched separately.
MENUITEMINFOW Info(HMENU menu, UINT position) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
  EXPECT_TRUE(GetMenuItemInfoW(menu, position, TRUE, &info));
  return info;
}

TEST(MenuResources, ClassicMenuLoadsItsTreeTextsAndStates) {
  HMENU bar = LoadMenuW(nullptr, MAKEINTRESOURCEW(IDR_BAR));
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(GetMenuItemCount(bar), 2);
  EXPECT_EQ(Text(bar, 0, MF_BYPOSITION), L"&File");
  EXPECT_EQ(Info(bar, 1).fType, static_cast<UINT>(MFT_RIGHTJUSTIFY));  // HELP
  EXPECT_EQ(GetMenuItemID(bar, 1), static_cast<UINT>(ID_ABOUT));

  HMENU file = GetSubMenu(bar, 0);
  ASSERT_NE(file, nullptr);
  struct Expected {
    UINT id;
    UINT type;
    UINT state;
    const wchar_t* text;
  };
  const Expected items[] = {
      {ID_OPEN, MFT_STRING, 0, L"&Open\u2026\tCtrl+O"},
      {ID_SAVE, MFT_STRING, MF_GRAYED, L"&Save"},
      {0, MFT_SEPARATOR, 0, L""},
      {0, MFT_STRING, 0, L"&Recent"},
      {ID_QUIT, MFT_STRING, 0, L"&Quit"},
  };
  ASSERT_EQ(GetMenuItemCount(file), 5);
  for (UINT i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    MENUITEMINFOW info = Info(file, i);
    EXPECT_EQ(info.fType, items[i].type);
    // The state is compared whole, so Save must carry exactly MF_GRAYED (1), not MFS_GRAYED (3),
    // and the other rows must have no bit set at all.
    EXPECT_EQ(info.fState, items[i].state);
    EXPECT_EQ(Text(file, i, MF_BYPOSITION), items[i].text);
    // Item 3 opens a submenu, so the 0 in its row is only a filler and its id is left unchecked.
    if (i != 3) {
      EXPECT_EQ(info.wID, items[i].id);
    }
  }
  HMENU recent = GetSubMenu(file, 3);
  ASSERT_NE(recent, nullptr);
  // Commands are found through every level.
  EXPECT_EQ(GetMenuState(bar, ID_NESTED, MF_BYCOMMAND), static_cast<UINT>(MF_CHECKED));
  EXPECT_EQ(Text(bar, ID_NESTED, MF_BYCOMMAND), L"Nested");
  // DestroyMenu works down the tree, so the File menu and the menu nested in it die with the bar
  // and need no calls of their own.
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_FALSE(IsMenu(file));
  EXPECT_FALSE(IsMenu(recent));
}

TEST(MenuResources, ExtendedMenuKeepsTypesStatesAndHelpIds) {
  HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(IDR_EXTENDED));
  ASSERT_NE(menu, nullptr);
  HMENU view = GetSubMenu(menu, 0);
  ASSERT_NE(view, nullptr);
  MENUINFO mi{};
  mi.cbSize = sizeof mi;
  mi.fMask = MIM_HELPID;
  ASSERT_TRUE(GetMenuInfo(view, &mi));
  // The help id belongs to the popup as a whole, which is why it is read with GetMenuInfo and not
  // from an item.
  EXPECT_EQ(mi.dwContextHelpID, 4242u);
  ASSERT_EQ(GetMenuItemCount(view), 3);
  EXPECT_EQ(Info(view, 0).fType, static_cast<UINT>(MFT_RADIOCHECK));
  EXPECT_EQ(Info(view, 0).fState, static_cast<UINT>(MFS_CHECKED));
  EXPECT_EQ(Info(view, 1).fType, static_cast<UINT>(MFT_SEPARATOR));
  EXPECT_EQ(Info(view, 2).fType, static_cast<UINT>(MFT_RADIOCHECK | MFT_RIGHTJUSTIFY));
  // FALSE asks for the default item's command id and not its position.
  EXPECT_EQ(GetMenuDefaultItem(view, FALSE, 0), static_cast<UINT>(ID_LARGE));
  EXPECT_EQ(Text(view, ID_LARGE, MF_BYCOMMAND), L"&Large");
  DestroyMenu(menu);
}

TEST(MenuResources, MissingAndMalformedMenusFail) {
  EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(4711)), nullptr);
  EXPECT_EQ(LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(4711)), nullptr);
  static const WORD unknownVersion[] = {7, 0, 0, 0};
  EXPECT_EQ(LoadMenuIndirectW(unknownVersion), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The smallest extended template: one item, command 7, text "A".
  static const DWORD extended[] = {0x00040001, 0,     // version 1, offset 4, help id 0
                                   MFT_STRING, 0, 7,  // type, state, id
                                   0x00410080, 0};    // flags: end; text "A"
  // Each DWORD holds two WORDs, the low one first. 0x00410080 therefore reads as the flags 0x0080
  // followed by 0x0041, the letter A, and the zero DWORD after it ends the string. The offset of 4
  // is counted from the end of the offset field, so it steps over the help id to the first item.
  HMENU menu = LoadMenuIndirectW(extended);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuItemID(menu, 0), 7u);
  EXPECT_EQ(Text(menu, 0, MF_BYPOSITION), L"A");
  DestroyMenu(menu);
}

TEST(MenuObjects, OwnerDrawnBitmapAndCheckMarkItemsKeepWhatTheyCarry) {
  HMENU menu = CreatePopupMenu();
  // These handles name no real bitmaps. The menu is never drawn here, so they only have to come
  // back unchanged, and the values stay clear of the small HBMMENU_ constants.
  auto fake = [](ULONG_PTR v) { return reinterpret_cast<HBITMAP>(v); };
  // With MF_OWNERDRAW the last argument is not a string but the item's data, which comes back in
  // dwItemData below.
  ASSERT_TRUE(AppendMenuW(menu, MF_OWNERDRAW, 5, reinterpret_cast<LPCWSTR>(0xABCD)));
  ASSERT_TRUE(AppendMenuW(menu, MF_BITMAP, 6, reinterpret_cast<LPCWSTR>(fake(0x5000))));
  ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 7, L"Both"));
  MENUITEMINFOW set{};
  set.cbSize = sizeof set;
  set.fMask = MIIM_BITMAP | MIIM_CHECKMARKS;
  set.hbmpItem = HBMMENU_CALLBACK;
  set.hbmpChecked = fake(0x6000);
  set.hbmpUnchecked = fake(0x7000);
  // FALSE makes 7 a command id. The mask names only the bitmap and the check marks, so the text
  // "Both" must survive the call.
  ASSERT_TRUE(SetMenuItemInfoW(menu, 7, FALSE, &set));

  MENUITEMINFOW got{};
  got.cbSize = sizeof got;
  got.fMask = MIIM_FTYPE | MIIM_DATA;
  ASSERT_TRUE(GetMenuItemInfoW(menu, 0, TRUE, &got));
  EXPECT_EQ(got.fType, static_cast<UINT>(MFT_OWNERDRAW));
  EXPECT_EQ(got.dwItemData, 0xABCDu);
  got.fMask = MIIM_FTYPE | MIIM_BITMAP;
  ASSERT_TRUE(GetMenuItemInfoW(menu, 1, TRUE, &got));
  EXPECT_EQ(got.fType, static_cast<UINT>(MFT_BITMAP));
  EXPECT_EQ(got.hbmpItem, fake(0x5000));
  got.fMask = MIIM_BITMAP | MIIM_CHECKMARKS | MIIM_STRING;
  // A null buffer together with MIIM_STRING asks only for the text's length, which is returned in
  // cch: 4 for "Both".
  got.dwTypeData = nullptr;
  ASSERT_TRUE(GetMenuItemInfoW(menu, 2, TRUE, &got));
  EXPECT_EQ(got.hbmpItem, HBMMENU_CALLBACK);
  EXPECT_EQ(got.hbmpChecked, fake(0x6000));
  EXPECT_EQ(got.hbmpUnchecked, fake(0x7000));
  EXPECT_EQ(got.cch, 4u);                        // a bitmap beside text leaves the text
  EXPECT_EQ(Text(menu, 0, MF_BYPOSITION), L"");  // owner-drawn items have no text
  // A submenu handle that is no menu is refused, and the menu is unchanged.
  set.fMask = MIIM_SUBMENU;
  set.hSubMenu = reinterpret_cast<HMENU>(0x12345);
  EXPECT_FALSE(SetMenuItemInfoW(menu, 0, TRUE, &set));
  EXPECT_FALSE(InsertMenuItemW(menu, 0, TRUE, &set));
  EXPECT_EQ(GetMenuItemCount(menu), 3);
  DestroyMenu(menu);
}

// Keeps the window class registered for as long as the object lives. Declare it before any window
// of the class and destroy those windows before it goes out of scope, because a class with live
// windows cannot be unregistered.
struct ClassWithMenu {
  ClassWithMenu() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QmvMenuClass";
    wc.lpszMenuName = MAKEINTRESOURCEW(IDR_BAR);
    RegisterClassExW(&wc);
  }
  ~ClassWithMenu() { UnregisterClassW(L"QmvMenuClass", nullptr); }
};

TEST(MenuBar, AWindowGetsItsClassMenuAndDestroysItsBarWithIt) {
  ClassWithMenu cls;
  HWND hwnd = CreateWindowExW(0, L"QmvMenuClass", L"m", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                              nullptr);
  ASSERT_NE(hwnd, nullptr);
  HMENU bar = GetMenu(hwnd);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(GetMenuItemCount(bar), 2);
  EXPECT_EQ(Text(bar, ID_QUIT, MF_BYCOMMAND), L"&Quit");

  // A menu replaced by SetMenu stays the caller's; the one in place goes with the window.
  HMENU other = CreateMenu();
  AppendMenuW(other, MF_STRING, 1, L"One");
  ASSERT_TRUE(SetMenu(hwnd, other));
  EXPECT_EQ(GetMenu(hwnd), other);
  EXPECT_TRUE(IsMenu(bar));
  DestroyWindow(hwnd);
  EXPECT_FALSE(IsMenu(other));
  EXPECT_TRUE(IsMenu(bar));
  DestroyMenu(bar);

  // Child windows carry an id, not a menu.
  HWND top = CreateWindowExW(0, L"QmvMenuClass", L"m", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                             nullptr);
  // For a WS_CHILD window the menu argument is taken as its control id, here 7, and the menu named
  // by the class is not loaded.
  HWND child = CreateWindowExW(0, L"QmvMenuClass", L"c", WS_CHILD, 0, 0, 10, 10, top, reinterpret_cast<HMENU>(7),
                               nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetMenu(child), nullptr);
  EXPECT_EQ(GetDlgCtrlID(child), 7);
  HMENU spare = CreateMenu();
  EXPECT_FALSE(SetMenu(child, spare));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CHILD_WINDOW_MENU));
  DestroyMenu(spare);
  // A window given a handle that is no menu is not made.
  EXPECT_EQ(CreateWindowExW(0, L"QmvMenuClass", L"m", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                            reinterpret_cast<HMENU>(0x7777), nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
  // Takes the child window with it, so no window of the class is left when cls unregisters it.
  DestroyWindow(top);
}

TEST(MenuBar, SystemMenuIsAPerWindowCopyThatRevertGives) {
  Recorder rec;
  HWND hwnd = rec.Create(WS_OVERLAPPEDWINDOW, 0, 0, 200, 100);
  HMENU sys = GetSystemMenu(hwnd, FALSE);
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(GetSystemMenu(hwnd, FALSE), sys);
  EXPECT_EQ(GetMenuDefaultItem(sys, FALSE, 0), static_cast<UINT>(SC_CLOSE));
  // GetMenuState gives -1 for an item that does not exist, while 0 is a valid state, so presence
  // has to be tested against -1.
  for (UINT command : {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE})
    EXPECT_NE(GetMenuState(sys, command, MF_BYCOMMAND), static_cast<UINT>(-1)) << command;
  // Marks this copy as changed, so that finding SC_SIZE again after the revert proves the menu was
  // built afresh.
  DeleteMenu(sys, SC_SIZE, MF_BYCOMMAND);
  // TRUE throws the window's copy away and returns null. The next call with FALSE makes a new
  // copy.
  EXPECT_EQ(GetSystemMenu(hwnd, TRUE), nullptr);
  EXPECT_FALSE(IsMenu(sys));
  HMENU fresh = GetSystemMenu(hwnd, FALSE);
  EXPECT_NE(GetMenuState(fresh, SC_SIZE, MF_BYCOMMAND), static_cast<UINT>(-1));
  DestroyWindow(hwnd);
  EXPECT_FALSE(IsMenu(fresh));
}

TEST(Accelerators, ResourceTableLoadsAsWritten) {
  HACCEL table = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(IDR_KEYS));
  ASSERT_NE(table, nullptr);
  ACCEL entries[8];
  // A null buffer with size 0 asks for the number of entries instead of copying them.
  ASSERT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 4);
  ASSERT_EQ(CopyAcceleratorTableW(table, entries, 8), 4);
  const ACCEL expected[] = {{FVIRTKEY | FCONTROL, 'O', ID_OPEN},
                            {FVIRTKEY | FCONTROL, 'S', ID_SAVE},
                            {FVIRTKEY | FALT, VK_F4, SC_CLOSE},
                            {0, 'a', ID_ABOUT}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].fVirt, expected[i].fVirt);
    EXPECT_EQ(entries[i].key, expected[i].key);
    EXPECT_EQ(entries[i].cmd, expected[i].cmd);
  }
  // A buffer shorter than the table is filled to its size, and the result is the number copied,
  // not the table's 4.
  EXPECT_EQ(CopyAcceleratorTableW(table, entries, 2), 2);
  EXPECT_TRUE(DestroyAcceleratorTable(table));
  EXPECT_FALSE(DestroyAcceleratorTable(table));
  EXPECT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 0);
}

// A window with the resource menu as its bar, focused, whose queue is pumped
// through TranslateAcceleratorW as a program's message loop does.
struct KeyboardWindow {
  Recorder rec;
  HWND hwnd;
  HACCEL table;
  KeyboardWindow() {
    hwnd = rec.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200);
    SetMenu(hwnd, LoadMenuW(nullptr, MAKEINTRESOURCEW(IDR_BAR)));
    table = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(IDR_KEYS));
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    // Commands are recorded, not carried out (SC_CLOSE would close the window).
    rec.OnMessage([](HWND, UINT msg, WPARAM, LPARAM, LRESULT* result) {
      if (msg != WM_SYSCOMMAND) return false;
      *result = 0;
      return true;
    });
    // Drains what creation, activation and focus left in the queue before the record is cleared,
    // so each test starts with an empty record.
    Pump();
    rec.Clear();
  }
  // This body runs before rec is destroyed, so the messages sent by DestroyWindow still find their
  // recorder. The menu bar goes with the window, but the accelerator table belongs to no window
  // and must be freed here.
  ~KeyboardWindow() {
    DestroyAcceleratorTable(table);
    DestroyWindow(hwnd);
  }
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A message turned into a command must go no further, or the same key would also reach the
      // window and could produce a character. The call also has to see WM_CHAR messages, which
      // TranslateMessage queues for a later turn of this loop.
      if (TranslateAcceleratorW(hwnd, table, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // Presses the modifiers, taps the key and releases the modifiers, then pumps until the queue is
  // empty. For Ctrl+O that is Ctrl down, O down, O up, Ctrl up. Releasing every modifier keeps it
  // from leaking into the next chord.
  void Chord(std::initializer_list<UINT> modifiers, UINT key) {
    std::vector<INPUT> in;
    auto add = [&](UINT vk, bool up) {
      INPUT i{};
      i.type = INPUT_KEYBOARD;
      i.ki.wVk = static_cast<WORD>(vk);
      i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
      in.push_back(i);
    };
    for (UINT m : modifiers) add(m, false);
    add(key, false);
    add(key, true);
    for (UINT m : modifiers) add(m, true);
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
    Pump();
  }
};

TEST(Accelerators, InjectedKeysBecomeCommandsWithTheirMenusInitialised) {
  KeyboardWindow w;
  HMENU bar = GetMenu(w.hwnd);
  HMENU file = GetSubMenu(bar, 0);
  const std::vector<UINT> watched = {WM_INITMENU, WM_INITMENUPOPUP, WM_COMMAND, WM_SYSCOMMAND};

  w.Chord({VK_CONTROL}, 'O');
  std::vector<Seen> seen;
  for (const Seen& s : w.rec.All())
    if (std::find(watched.begin(), watched.end(), s.msg) != watched.end()) seen.push_back(s);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].msg, static_cast<UINT>(WM_INITMENU));
  EXPECT_EQ(seen[0].wParam, reinterpret_cast<WPARAM>(bar));
  EXPECT_EQ(seen[1].msg, static_cast<UINT>(WM_INITMENUPOPUP));
  EXPECT_EQ(seen[1].wParam, reinterpret_cast<WPARAM>(file));
  // The low word 0 is the File menu's position in the bar, and FALSE in the high word says it is
  // not the system menu.
  EXPECT_EQ(seen[1].lParam, MAKELPARAM(0, FALSE));
  EXPECT_EQ(seen[2].msg, static_cast<UINT>(WM_COMMAND));
  // The high word 1 marks a command from an accelerator; a menu choice would carry 0.
  EXPECT_EQ(seen[2].wParam, MAKEWPARAM(ID_OPEN, 1));

  // The greyed item's accelerator is swallowed without a command.
  w.rec.Clear();
  w.Chord({VK_CONTROL}, 'S');
  // Both initialising messages still arrive, since they are the program's chance to update item
  // states before the command is decided.
  EXPECT_EQ(w.rec.Messages(w.hwnd, watched), (std::vector<UINT>{WM_INITMENU, WM_INITMENUPOPUP}));
  // Until the program enables it.
  EnableMenuItem(bar, ID_SAVE, MF_BYCOMMAND | MF_ENABLED);
  w.rec.Clear();
  w.Chord({VK_CONTROL}, 'S');
  EXPECT_EQ(w.rec.Count(w.hwnd, WM_COMMAND), 1u);

  // A system menu command comes as WM_SYSCOMMAND.
  w.rec.Clear();
  w.Chord({VK_MENU}, VK_F4);
  std::vector<Seen> sys;
  for (const Seen& s : w.rec.All())
    if (s.msg == WM_SYSCOMMAND) sys.push_back(s);
  // Exactly one means that neither the default handling of Alt+F4 nor the release of Alt adds a
  // second system command.
  ASSERT_EQ(sys.size(), 1u);
  EXPECT_EQ(sys[0].wParam, static_cast<WPARAM>(SC_CLOSE));
  EXPECT_TRUE(IsWindow(w.hwnd));

  // A character entry answers the typed character, not the key.
  w.rec.Clear();
  // The key press matches no entry and passes through TranslateMessage, which queues WM_CHAR with
  // "a". On the next turn of the pump that message matches the entry {0, 'a'} and becomes the
  // command.
  w.Chord({}, 'A');  // types "a"
  EXPECT_EQ(w.rec.Count(w.hwnd, WM_COMMAND), 1u);
  w.rec.Clear();
  w.Chord({VK_SHIFT}, 'A');  // types "A": no entry
  EXPECT_EQ(w.rec.Count(w.hwnd, WM_COMMAND), 0u);
  // The unmatched character is dispatched to the window as usual, which shows that the key did
  // arrive and was only not translated.
  EXPECT_EQ(w.rec.Count(w.hwnd, WM_CHAR), 1u);
}

}  // namespace
