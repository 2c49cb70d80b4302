// Menus as objects and accelerator tables: item flags as stored and answered,
// item text, searches by command into submenus, and keystrokes translated.
#include "platform/conformance/conformance.h"

// What the functions that answer a UINT or DWORD give for "no such item".
static const unsigned long long kNone = 0xFFFFFFFFu;

// The state (MIIM_STATE) or type (MIIM_FTYPE) of the item at a position.
static UINT FieldOf(HMENU menu, UINT position, UINT mask) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = mask;
  // A failed query must not look like a real answer. Several checks expect a state of 0, so a
  // missing item gives 0xDEAD instead and makes them fail.
  if (!GetMenuItemInfoW(menu, position, TRUE, &info)) return 0xDEAD;
  // Any mask other than MIIM_STATE is answered from fType, so the callers pass just the two masks
  // named above.
  return mask == MIIM_STATE ? info.fState : info.fType;
}
static UINT StateOf(HMENU menu, UINT position) { return FieldOf(menu, position, MIIM_STATE); }
static UINT TypeOf(HMENU menu, UINT position) { return FieldOf(menu, position, MIIM_FTYPE); }

CONFORMANCE_TEST(MenuFlagsAsStoredAndAnswered) {
  HMENU menu = CreatePopupMenu();
  HMENU sub = CreatePopupMenu();
  AppendMenuW(sub, MF_STRING, 11, L"a");
  AppendMenuW(sub, MF_STRING, 12, L"b");
  CHECK(AppendMenuW(menu, MF_STRING | MF_GRAYED, 1, L"Grayed"));
  CHECK(AppendMenuW(menu, MF_STRING | MF_DISABLED, 2, L"Disabled"));
  CHECK(AppendMenuW(menu, MF_STRING | MF_CHECKED, 3, L"Checked"));
  CHECK(AppendMenuW(menu, MF_SEPARATOR, 0, nullptr));
  // With MF_POPUP the id argument carries the submenu's handle. From here on the parent owns sub,
  // which is why the test never destroys sub itself.
  CHECK(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"Sub"));
  CHECK(AppendMenuW(menu, MF_STRING | MF_MENUBREAK, 6, L"Break"));
  CHECK_EQ(GetMenuItemCount(menu), 6);

  CHECK_EQ(GetMenuState(menu, 1, MF_BYCOMMAND), MF_GRAYED);
  CHECK_EQ(GetMenuState(menu, 2, MF_BYCOMMAND), MF_DISABLED);
  // Command 3 and position 3 are different items: by command it is "Checked", the third one
  // appended, and by position, counted from 0, it is the separator after it.
  CHECK_EQ(GetMenuState(menu, 3, MF_BYCOMMAND), MF_CHECKED);
  // A separator answers as greyed: it can never be chosen.
  CHECK_EQ(GetMenuState(menu, 3, MF_BYPOSITION), MF_SEPARATOR | MF_GRAYED | MF_DISABLED);
  // For a popup the flags are in the low byte and the submenu's item count is in the next one. Two
  // items and MF_POPUP (0x10) give 0x210.
  CHECK_EQ(GetMenuState(menu, 4, MF_BYPOSITION), (2 << 8) | MF_POPUP);
  CHECK_EQ(GetMenuState(menu, 5, MF_BYPOSITION), MF_MENUBREAK);
  CHECK_EQ(GetMenuState(menu, 99, MF_BYCOMMAND), kNone);

  CHECK_EQ(StateOf(menu, 0), MF_GRAYED);  // kept as given, not widened to MFS_GRAYED
  CHECK_EQ(StateOf(menu, 1), MF_DISABLED);
  CHECK_EQ(StateOf(menu, 2), MFS_CHECKED);
  CHECK_EQ(TypeOf(menu, 3), MFT_SEPARATOR);
  CHECK_EQ(TypeOf(menu, 5), MFT_MENUBREAK);

  CHECK_EQ(GetMenuItemID(menu, 0), 1);
  CHECK_EQ(GetMenuItemID(menu, 4), kNone);  // a popup has no command
  CHECK(GetSubMenu(menu, 4) == sub);
  CHECK(GetSubMenu(menu, 0) == nullptr);

  // EnableMenuItem answers the previous state; a command inside the submenu is found.
  CHECK_EQ(EnableMenuItem(menu, 1, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
  CHECK_EQ(EnableMenuItem(menu, 12, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
  CHECK_EQ(GetMenuState(sub, 12, MF_BYCOMMAND), MF_GRAYED);
  // EnableMenuItem returns a signed BOOL, so a missing item is compared with -1. CheckMenuItem
  // returns a DWORD, so the same miss is compared with kNone below.
  CHECK_EQ(EnableMenuItem(menu, 99, MF_BYCOMMAND), -1);
  CHECK_EQ(CheckMenuItem(menu, 11, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
  CHECK_EQ(CheckMenuItem(menu, 11, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
  CHECK_EQ(CheckMenuItem(menu, 99, MF_BYCOMMAND | MF_CHECKED), kNone);

  // Deleting a popup destroys its submenu; removing keeps it.
  HMENU kept = CreatePopupMenu();
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(kept), L"Kept");
  // The new popup stands at position 6, behind the six original items. Taking it out first leaves
  // "Sub" at position 4 for the deletion, and the count goes from 7 to 6 to 5.
  CHECK(RemoveMenu(menu, 6, MF_BYPOSITION));
  CHECK(IsMenu(kept));
  CHECK(DeleteMenu(menu, 4, MF_BYPOSITION));
  CHECK(!IsMenu(sub));
  CHECK_EQ(GetMenuItemCount(menu), 5);
  CHECK(!DeleteMenu(menu, 99, MF_BYCOMMAND));
  // RemoveMenu detached this menu, so destroying the parent would no longer reach it and it needs
  // its own call.
  DestroyMenu(kept);
  DestroyMenu(menu);
  CHECK(!IsMenu(menu));
  CHECK_EQ(GetMenuItemCount(menu), -1);
}

CONFORMANCE_TEST(MenuItemText) {
  HMENU menu = CreatePopupMenu();
  // The stored text has 12 characters: five for "&Open", one tab and six for "Ctrl+O". The
  // ampersand and the tab count like any others, and the lengths below rely on that.
  AppendMenuW(menu, MF_STRING, 7, L"&Open\tCtrl+O");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);

  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  CHECK(GetMenuItemInfoW(menu, 7, FALSE, &info));
  CHECK_EQ(info.cch, 12);  // the length, without a buffer

  wchar_t small[5] = {L'x', L'x', L'x', L'x', L'x'};
  info.dwTypeData = small;
  // cch goes in as the buffer size, terminator included, and comes back as the number of
  // characters copied. A size of 5 therefore yields "&Ope", a terminator and 4. As the call
  // overwrites it, cch has to be set again before each query that passes a buffer.
  info.cch = 5;
  CHECK(GetMenuItemInfoW(menu, 7, FALSE, &info));
  CHECK(small[0] == L'&' && small[3] == L'e' && small[4] == 0);
  CHECK_EQ(info.cch, 4);  // what was copied

  wchar_t text[32];
  CHECK_EQ(GetMenuStringW(menu, 7, text, 32, MF_BYCOMMAND), 12);
  CHECK(text[11] == L'O' && text[12] == 0);
  CHECK_EQ(GetMenuStringW(menu, 7, nullptr, 0, MF_BYCOMMAND), 12);
  // The same rule holds here: room for 3 gives two characters and the terminator, and the answer
  // counts only the two.
  CHECK_EQ(GetMenuStringW(menu, 7, text, 3, MF_BYCOMMAND), 2);
  CHECK(text[0] == L'&' && text[1] == L'O' && text[2] == 0);
  CHECK_EQ(GetMenuStringW(menu, 1, text, 32, MF_BYPOSITION), 0);

  // MIIM_STRING replaces the text; MIIM_FTYPE alone keeps it.
  info.fMask = MIIM_STRING;
  info.dwTypeData = const_cast<wchar_t*>(L"Save");
  CHECK(SetMenuItemInfoW(menu, 0, TRUE, &info));
  info.fMask = MIIM_FTYPE;
  info.fType = MFT_RADIOCHECK;
  CHECK(SetMenuItemInfoW(menu, 0, TRUE, &info));
  CHECK_EQ(GetMenuStringW(menu, 0, text, 32, MF_BYPOSITION), 4);
  CHECK_EQ(TypeOf(menu, 0), MFT_RADIOCHECK);

  // The older MIIM_TYPE gives the type and the text together.
  info.fMask = MIIM_TYPE;
  info.dwTypeData = text;
  info.cch = 32;
  CHECK(GetMenuItemInfoW(menu, 0, TRUE, &info));
  CHECK_EQ(info.fType, MFT_RADIOCHECK);
  CHECK_EQ(info.cch, 4);
  CHECK(text[0] == L'S' && text[4] == 0);

  // MIIM_ID on an existing item would otherwise succeed, so the refusal can only come from the
  // structure size.
  info.cbSize = 12;  // no such version of the structure
  info.fMask = MIIM_ID;
  CHECK(!GetMenuItemInfoW(menu, 0, TRUE, &info));
  DestroyMenu(menu);
}

CONFORMANCE_TEST(MenuItemsByMenuItemInfo) {
  HMENU menu = CreatePopupMenu();
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_ID | MIIM_STRING | MIIM_DATA | MIIM_STATE;
  info.wID = 21;
  info.dwTypeData = const_cast<wchar_t*>(L"Second");
  info.dwItemData = 0x1234;
  info.fState = MFS_DEFAULT;
  CHECK(InsertMenuItemW(menu, 0, TRUE, &info));
  // The structure is reused, so dwItemData stays 0x1234 for this item too. Clearing fState
  // matters, because otherwise both items would ask to be the default.
  info.wID = 20;
  info.dwTypeData = const_cast<wchar_t*>(L"First");
  info.fState = 0;
  CHECK(InsertMenuItemW(menu, 21, FALSE, &info));  // before the item with that command
  CHECK_EQ(GetMenuItemID(menu, 0), 20);
  CHECK_EQ(GetMenuItemID(menu, 1), 21);

  MENUITEMINFOW got{};
  got.cbSize = sizeof got;
  got.fMask = MIIM_DATA | MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
  CHECK(GetMenuItemInfoW(menu, 21, FALSE, &got));
  CHECK_EQ(got.dwItemData, 0x1234);
  CHECK_EQ(got.fState, MFS_DEFAULT);
  CHECK(got.hSubMenu == nullptr);
  // The second argument chooses the form of the answer: FALSE gives the command, TRUE the
  // position. Item 21 was inserted first but moved to position 1 when 20 went in before it.
  CHECK_EQ(GetMenuDefaultItem(menu, FALSE, 0), 21);
  CHECK_EQ(GetMenuDefaultItem(menu, TRUE, 0), 1);

  CHECK(SetMenuDefaultItem(menu, 0, TRUE));
  CHECK_EQ(GetMenuDefaultItem(menu, FALSE, 0), 20);
  // A menu has one default item at a time, so making position 0 the default has cleared
  // MFS_DEFAULT here.
  CHECK_EQ(StateOf(menu, 1), 0);
  // An item of -1 leaves the menu with no default at all.
  CHECK(SetMenuDefaultItem(menu, static_cast<UINT>(-1), FALSE));
  CHECK_EQ(GetMenuDefaultItem(menu, FALSE, 0), kNone);

  // A radio group: one checked, the rest cleared, all drawn as radio items.
  for (UINT id = 30; id < 34; ++id) AppendMenuW(menu, MF_STRING | MF_CHECKED, id, L"r");
  CHECK(CheckMenuRadioItem(menu, 30, 33, 32, MF_BYCOMMAND));
  CHECK_EQ(GetMenuState(menu, 30, MF_BYCOMMAND), 0);
  // The chosen item answers with both the radio type and the check. Items 30 and 33 answer plain
  // 0, although all four were appended as checked.
  CHECK_EQ(GetMenuState(menu, 32, MF_BYCOMMAND), MFT_RADIOCHECK | MF_CHECKED);
  CHECK_EQ(GetMenuState(menu, 33, MF_BYCOMMAND), 0);
  // The group fills positions 2 to 5, behind "First" and "Second". This call moves the check from
  // command 32 at position 4 to command 33 at position 5.
  CHECK(CheckMenuRadioItem(menu, 2, 5, 5, MF_BYPOSITION));
  CHECK_EQ(StateOf(menu, 5), MFS_CHECKED);
  CHECK_EQ(StateOf(menu, 4), 0);

  // MENUINFO: style and data kept, applied to submenus on request.
  HMENU sub = CreatePopupMenu();
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"Sub");
  MENUINFO mi{};
  mi.cbSize = sizeof mi;
  mi.fMask = MIM_STYLE | MIM_MENUDATA | MIM_APPLYTOSUBMENUS;
  mi.dwStyle = MNS_NOTIFYBYPOS;
  mi.dwMenuData = 99;
  // The submenu must already be attached, since the settings are passed down during this call. The
  // values are then read back from sub, not from menu, to prove that they arrived.
  CHECK(SetMenuInfo(menu, &mi));
  MENUINFO back{};
  back.cbSize = sizeof back;
  back.fMask = MIM_STYLE | MIM_MENUDATA;
  CHECK(GetMenuInfo(sub, &back));
  CHECK_EQ(back.dwStyle, MNS_NOTIFYBYPOS);
  CHECK_EQ(back.dwMenuData, 99);
  DestroyMenu(menu);
}

// The template starts with two header words, both 0. A plain item is its flags, its id and a text
// ending in 0; a popup has no id and is followed by its own items. MF_END marks the last item of a
// level, so the one on 101 closes the popup and the one on 102 closes the bar. The three zeros in
// between are flags, id and empty text, which load as a separator.
CONFORMANCE_TEST(MenuTemplateInMemory) {
  // A classic template: a popup "&File" with "&Open" (100), a separator and a
  // greyed "E&xit" (101), then "&Help" (102) ending the bar.
  static const WORD classic[] = {0,      0,    MF_POPUP,  L'&', L'F', L'i', L'l',
                                 L'e',   0,    MF_STRING, 100,  L'&', L'O', L'p',
                                 L'e',   L'n', 0,         0,    0,    0,    MF_GRAYED | MF_END,
                                 101,    L'E', L'&',      L'x', L'i', L't', 0,
                                 MF_END, 102,  L'&',      L'H', L'e', L'l', L'p',
                                 0};
  HMENU menu = LoadMenuIndirectW(classic);
  CHECK(menu != nullptr);
  CHECK_EQ(GetMenuItemCount(menu), 2);
  HMENU file = GetSubMenu(menu, 0);
  CHECK(file != nullptr);
  CHECK_EQ(GetMenuItemCount(file), 3);
  CHECK_EQ(GetMenuItemID(file, 0), 100);
  CHECK_EQ(GetMenuState(file, 1, MF_BYPOSITION), MF_SEPARATOR | MF_GRAYED | MF_DISABLED);
  CHECK_EQ(GetMenuState(menu, 101, MF_BYCOMMAND), MF_GRAYED);
  wchar_t text[16];
  CHECK_EQ(GetMenuStringW(menu, 102, text, 16, MF_BYCOMMAND), 5);
  DestroyMenu(menu);
}

// CountCommands fills these three while a keystroke is translated. The test clears the first two
// before each case but not g_lastKind, so that one means something only when a command was
// counted.
static int g_commands;
static WPARAM g_lastCommand;
static UINT g_lastKind;

// Claims only the two command messages through *handled. For others it returns without touching
// the flag, so they are neither counted nor marked as handled.
static LRESULT CountCommands(HWND, UINT msg, WPARAM wParam, LPARAM, bool* handled) {
  if (msg != WM_COMMAND && msg != WM_SYSCOMMAND) return 0;
  ++g_commands;
  g_lastCommand = wParam;
  g_lastKind = msg;
  *handled = true;
  return 0;
}

// Replaces the thread's whole key table, in which 0x80 is the bit for a key held down. Every key
// other than Ctrl and Shift, Alt included, therefore counts as up. Accelerator matching reads its
// modifiers from this table.
static void SetKeys(bool control, bool shift) {
  BYTE keys[256] = {};
  keys[VK_CONTROL] = control ? 0x80 : 0;
  keys[VK_SHIFT] = shift ? 0x80 : 0;
  SetKeyboardState(keys);
}

CONFORMANCE_TEST(AcceleratorTranslation) {
  HWND hwnd = CreateRecorded(WS_OVERLAPPEDWINDOW, 0, 0, 200, 150);
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, 500, L"&Open");
  AppendMenuW(file, MF_STRING | MF_GRAYED, 501, L"&Closed");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
  SetMenu(hwnd, bar);
  ACCEL entries[] = {
      {FVIRTKEY | FCONTROL, 'O', 500},
      {FVIRTKEY | FCONTROL, 'C', 501},
      {FVIRTKEY | FSHIFT, VK_F2, 600},
      {0, 'q', 700},  // a character, case as given
      {static_cast<BYTE>(FVIRTKEY | 0x80), VK_F5, 800},
  };
  HACCEL table = CreateAcceleratorTableW(entries, 5);
  CHECK(table != nullptr);
  ACCEL copy[5];
  // Without a buffer the call answers how many entries the table has.
  CHECK_EQ(CopyAcceleratorTableW(table, nullptr, 0), 5);
  CHECK_EQ(CopyAcceleratorTableW(table, copy, 5), 5);
  CHECK_EQ(copy[4].fVirt, FVIRTKEY);  // the end marker is not kept
  CHECK_EQ(copy[0].key, 'O');

  g_answer = CountCommands;
  struct Case {
    UINT message;
    WPARAM key;
    bool control, shift;
    int translated;
    int commands;
    WPARAM command;
  };
  // In an expected command the low word is the entry's id, and a high word of 1 says that it came
  // from an accelerator. Ids 600, 700 and 800 are in no menu and are still sent; 501 is held back
  // because its menu item is greyed.
  const Case cases[] = {
      {WM_KEYDOWN, 'O', true, false, 1, 1, MAKEWPARAM(500, 1)},
      {WM_KEYDOWN, 'O', false, false, 0, 0, 0},  // Ctrl missing
      {WM_KEYDOWN, 'O', true, true, 0, 0, 0},    // Shift too many
      {WM_KEYUP, 'O', true, false, 0, 0, 0},     // only presses
      {WM_KEYDOWN, 'C', true, false, 1, 0, 0},   // greyed item: translated, no command
      {WM_KEYDOWN, VK_F2, false, true, 1, 1, MAKEWPARAM(600, 1)},
      {WM_CHAR, 'q', false, false, 1, 1, MAKEWPARAM(700, 1)},
      {WM_CHAR, 'Q', false, false, 0, 0, 0},     // characters keep their case
      {WM_KEYDOWN, 'Q', false, false, 0, 0, 0},  // a character entry is no key
      {WM_KEYDOWN, VK_F5, false, false, 1, 1, MAKEWPARAM(800, 1)},
  };
  for (const Case& c : cases) {
    SetKeys(c.control, c.shift);
    g_commands = 0;
    g_lastCommand = 0;
    // The message is built by hand and never queued, so the modifiers come from SetKeys alone.
    MSG msg{hwnd, c.message, c.key, 1, 0, {0, 0}};
    int translated = TranslateAcceleratorW(hwnd, table, &msg);
    // The checks below do not say which row they belong to, so a mismatch prints the row's message
    // and key first.
    if (translated != c.translated || g_commands != c.commands || (c.commands && g_lastCommand != c.command))
      std::printf("  case message 0x%x key 0x%x: translated %d commands %d wParam 0x%llx\n", c.message,
                  static_cast<unsigned>(c.key), translated, g_commands, static_cast<unsigned long long>(g_lastCommand));
    CHECK_EQ(translated, c.translated);
    CHECK_EQ(g_commands, c.commands);
    if (c.commands) {
      CHECK_EQ(g_lastCommand, c.command);
      CHECK_EQ(g_lastKind, WM_COMMAND);
    }
  }
  // The key table and g_answer outlive this test, so both are put back before the next one runs.
  SetKeys(false, false);
  g_answer = nullptr;
  CHECK(DestroyAcceleratorTable(table));
  DestroyWindow(hwnd);
}

// The popup of the loop tests: &Alpha (1), &Bravo (2), a separator, &Grey
// (3, greyed), &Sub (&One 10, &Two 11). Keys are posted before the loop
// starts; it takes them from the queue as they come.
struct LoopMenu {
  HMENU menu = CreatePopupMenu();
  HMENU sub = CreatePopupMenu();
  LoopMenu() {
    AppendMenuW(menu, MF_STRING, 1, L"&Alpha");
    AppendMenuW(menu, MF_STRING, 2, L"&Bravo");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 3, L"&Grey");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"&Sub");
    AppendMenuW(sub, MF_STRING, 10, L"&One");
    AppendMenuW(sub, MF_STRING, 11, L"&Two");
  }
  // The submenu is attached to menu and is destroyed along with it, so it gets no call of its own.
  ~LoopMenu() { DestroyMenu(menu); }
};

// Lower-case letters are posted as characters, everything else as a key press and release. The two
// ranges overlap: VK_F2 is 0x71, the same value as 'q', so function keys up to F11 and numpad
// digits from 1 cannot be posted as keys this way. The arrows, Return and Escape lie below the
// range.
static void PostKeys(HWND hwnd, const std::vector<WPARAM>& keys) {
  for (WPARAM k : keys) {
    if (k >= 'a' && k <= 'z') {
      PostMessageW(hwnd, WM_CHAR, k, 1);
    } else {
      PostMessageW(hwnd, WM_KEYDOWN, k, 1);
      // Bits 30 and 31 say that the key was down before and is now being released; the low word is
      // a repeat count of 1.
      PostMessageW(hwnd, WM_KEYUP, k, static_cast<LPARAM>(0xC0000001u));
    }
  }
}

static HWND LoopOwner() {
  HWND hwnd = CreateRecorded(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300);
  SetForegroundWindow(hwnd);
  SetFocus(hwnd);
  Pump();
  // Cleared last, so that the messages from creating, activating and focusing the window do not
  // mix with those of the menu loop.
  g_seen.clear();
  return hwnd;
}

CONFORMANCE_TEST(MenuLoopKeyboardPaths) {
  struct Case {
    std::vector<WPARAM> keys;
    UINT result;
  };
  // With nothing selected, Up goes to the last item, "Sub". Right opens it on "One", Down moves to
  // "Two" and Return gives 11. Left closes only the submenu, so a single Escape then ends the loop
  // with 0.
  const Case cases[] = {
      {{VK_DOWN, VK_DOWN, VK_RETURN}, 2},
      {{VK_ESCAPE}, 0},
      {{VK_UP, VK_RIGHT, VK_DOWN, VK_RETURN}, 11},
      {{VK_UP, VK_RIGHT, VK_LEFT, VK_ESCAPE}, 0},
      {{'b'}, 2},
      {{'s', 't'}, 11},
      {{'g', VK_ESCAPE}, 0},                                   // a greyed item is selected, not chosen
      {{VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE}, 0},  // past the separator to the greyed item
  };
  HWND owner = LoopOwner();
  LoopMenu m;
  for (const Case& c : cases) {
    PostKeys(owner, c.keys);
    // The call returns only when the menu has closed, so each row has to end with a choice or an
    // Escape; otherwise the loop would go on waiting for input. With TPM_RETURNCMD the result is
    // the chosen command, or 0 when cancelled.
    UINT result = static_cast<UINT>(TrackPopupMenu(m.menu, TPM_RETURNCMD, 120, 120, 0, owner, nullptr));
    if (result != c.result) std::printf("  keys starting 0x%x: %u\n", static_cast<unsigned>(c.keys[0]), result);
    CHECK_EQ(result, c.result);
    // Takes away what is still queued, such as the release of the key that closed the menu, before
    // the next row posts its keys.
    Pump();
  }
  // Without TPM_RETURNCMD the command is posted to the owner.
  PostKeys(owner, {VK_DOWN, VK_RETURN});
  CHECK(TrackPopupMenu(m.menu, 0, 120, 120, 0, owner, nullptr));
  MSG msg;
  // The message is fetched straight from the queue. A Pump before this would dispatch it and leave
  // nothing to find.
  CHECK(PeekMessageW(&msg, owner, WM_COMMAND, WM_COMMAND, PM_REMOVE));
  CHECK_EQ(msg.wParam, 1);
  DestroyWindow(owner);
}

CONFORMANCE_TEST(MenuLoopMessages) {
  HWND owner = LoopOwner();
  LoopMenu m;
  PostKeys(owner, {VK_UP, VK_RIGHT, VK_DOWN, VK_RETURN});
  CHECK_EQ(TrackPopupMenu(m.menu, TPM_RETURNCMD, 120, 120, 0, owner, nullptr), 11);
  const LPARAM menu = reinterpret_cast<LPARAM>(m.menu), sub = reinterpret_cast<LPARAM>(m.sub);
  struct Expected {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
  };
  // WM_MENUSELECT names a popup by its position, here 4, but a plain item by its command, here 10
  // and 11. The submenu is closed before its parent, and the last selection, with flags 0xFFFF and
  // no menu, says that the menu is gone.
  const Expected expected[] = {
      {WM_ENTERMENULOOP, TRUE, 0},
      {WM_INITMENU, static_cast<WPARAM>(menu), 0},
      {WM_INITMENUPOPUP, static_cast<WPARAM>(menu), 0},
      {WM_MENUSELECT, MAKEWPARAM(4, MF_POPUP | MF_HILITE), menu},
      {WM_INITMENUPOPUP, static_cast<WPARAM>(sub), 4},
      {WM_MENUSELECT, MAKEWPARAM(10, MF_HILITE), sub},
      {WM_MENUSELECT, MAKEWPARAM(11, MF_HILITE), sub},
      {WM_UNINITMENUPOPUP, static_cast<WPARAM>(sub), 0},
      {WM_UNINITMENUPOPUP, static_cast<WPARAM>(menu), 0},
      {WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0},
      {WM_EXITMENULOOP, TRUE, 0},
  };
  std::vector<SeenMessage> heard;
  for (const SeenMessage& s : g_seen) {
    // Only the kinds of message in the table are kept, so the order is checked among these and
    // other traffic to the owner does not matter.
    if (s.hwnd == owner && (s.msg == WM_ENTERMENULOOP || s.msg == WM_EXITMENULOOP || s.msg == WM_INITMENU ||
                            s.msg == WM_INITMENUPOPUP || s.msg == WM_MENUSELECT || s.msg == WM_UNINITMENUPOPUP))
      heard.push_back(s);
  }
  CHECK_EQ(heard.size(), sizeof expected / sizeof expected[0]);
  // Bounded by both lengths, so a wrong count is reported above without reading past the shorter
  // list.
  for (size_t i = 0; i < heard.size() && i < sizeof expected / sizeof expected[0]; ++i) {
    CHECK_EQ(heard[i].msg, expected[i].msg);
    CHECK_EQ(heard[i].wParam, expected[i].wParam);
    CHECK_EQ(heard[i].lParam, expected[i].lParam);
  }
  // A character no item has goes to the owner as WM_MENUCHAR.
  g_seen.clear();
  // The unmatched character leaves the menu open, so the Escape is needed to end the loop.
  PostKeys(owner, {'z', VK_ESCAPE});
  CHECK_EQ(TrackPopupMenu(m.menu, TPM_RETURNCMD, 120, 120, 0, owner, nullptr), 0);
  bool asked = false;
  for (const SeenMessage& s : g_seen) {
    if (s.msg != WM_MENUCHAR) continue;
    asked = true;
    CHECK_EQ(s.wParam, MAKEWPARAM('z', MF_POPUP));
    CHECK_EQ(s.lParam, menu);
  }
  CHECK(asked);
  DestroyWindow(owner);
}

CONFORMANCE_TEST(MenuBarGeometry) {
  HWND owner = LoopOwner();
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_STRING, 1, L"&File");
  AppendMenuW(bar, MF_STRING, 2, L"&Go");
  CHECK(SetMenu(owner, bar));
  MENUBARINFO info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  CHECK(GetMenuBarInfo(owner, OBJID_MENU, 0, &info));
  CHECK(info.hMenu == bar);
  POINT clientTop = {0, 0};
  ClientToScreen(owner, &clientTop);
  RECT window;
  GetWindowRect(owner, &window);
  // The bar ends where the client area starts, give or take the line between.
  CHECK(info.rcBar.bottom <= clientTop.y + 1 && info.rcBar.bottom >= clientTop.y - 2);
  CHECK(info.rcBar.top > window.top);
  LONG barLeft = info.rcBar.left, barTop = info.rcBar.top;
  // Item 0 stands for the whole bar and the items count from 1, so the first item must start at
  // the bar's own corner.
  CHECK(GetMenuBarInfo(owner, OBJID_MENU, 1, &info));
  CHECK_EQ(info.rcBar.left, barLeft);
  CHECK_EQ(info.rcBar.top, barTop);
  LONG firstRight = info.rcBar.right;
  CHECK(GetMenuBarInfo(owner, OBJID_MENU, 2, &info));
  CHECK_EQ(info.rcBar.left, firstRight);
  RECT item;
  // GetMenuItemRect counts from 0, so its item 1 is the item 2 that was just asked for, and both
  // must give the same rectangle.
  CHECK(GetMenuItemRect(owner, bar, 1, &item));
  CHECK(EqualRect(&item, &info.rcBar));
  // The bar has two items, so 3 is the first index past the end.
  CHECK(!GetMenuBarInfo(owner, OBJID_MENU, 3, &info));
  DestroyWindow(owner);
  // A menu set on a window is destroyed with it, which is why the test does not call DestroyMenu.
  CHECK(!IsMenu(bar));
}
