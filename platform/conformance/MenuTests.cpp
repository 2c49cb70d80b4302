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
  if (!GetMenuItemInfoW(menu, position, TRUE, &info)) return 0xDEAD;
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
  CHECK(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"Sub"));
  CHECK(AppendMenuW(menu, MF_STRING | MF_MENUBREAK, 6, L"Break"));
  CHECK_EQ(GetMenuItemCount(menu), 6);

  CHECK_EQ(GetMenuState(menu, 1, MF_BYCOMMAND), MF_GRAYED);
  CHECK_EQ(GetMenuState(menu, 2, MF_BYCOMMAND), MF_DISABLED);
  CHECK_EQ(GetMenuState(menu, 3, MF_BYCOMMAND), MF_CHECKED);
  // A separator answers as greyed: it can never be chosen.
  CHECK_EQ(GetMenuState(menu, 3, MF_BYPOSITION), MF_SEPARATOR | MF_GRAYED | MF_DISABLED);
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
  CHECK_EQ(EnableMenuItem(menu, 99, MF_BYCOMMAND), -1);
  CHECK_EQ(CheckMenuItem(menu, 11, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
  CHECK_EQ(CheckMenuItem(menu, 11, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
  CHECK_EQ(CheckMenuItem(menu, 99, MF_BYCOMMAND | MF_CHECKED), kNone);

  // Deleting a popup destroys its submenu; removing keeps it.
  HMENU kept = CreatePopupMenu();
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(kept), L"Kept");
  CHECK(RemoveMenu(menu, 6, MF_BYPOSITION));
  CHECK(IsMenu(kept));
  CHECK(DeleteMenu(menu, 4, MF_BYPOSITION));
  CHECK(!IsMenu(sub));
  CHECK_EQ(GetMenuItemCount(menu), 5);
  CHECK(!DeleteMenu(menu, 99, MF_BYCOMMAND));
  DestroyMenu(kept);
  DestroyMenu(menu);
  CHECK(!IsMenu(menu));
  CHECK_EQ(GetMenuItemCount(menu), -1);
}

CONFORMANCE_TEST(MenuItemText) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 7, L"&Open\tCtrl+O");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);

  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  CHECK(GetMenuItemInfoW(menu, 7, FALSE, &info));
  CHECK_EQ(info.cch, 12);  // the length, without a buffer

  wchar_t small[5] = {L'x', L'x', L'x', L'x', L'x'};
  info.dwTypeData = small;
  info.cch = 5;
  CHECK(GetMenuItemInfoW(menu, 7, FALSE, &info));
  CHECK(small[0] == L'&' && small[3] == L'e' && small[4] == 0);
  CHECK_EQ(info.cch, 4);  // what was copied

  wchar_t text[32];
  CHECK_EQ(GetMenuStringW(menu, 7, text, 32, MF_BYCOMMAND), 12);
  CHECK(text[11] == L'O' && text[12] == 0);
  CHECK_EQ(GetMenuStringW(menu, 7, nullptr, 0, MF_BYCOMMAND), 12);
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
  CHECK_EQ(GetMenuDefaultItem(menu, FALSE, 0), 21);
  CHECK_EQ(GetMenuDefaultItem(menu, TRUE, 0), 1);

  CHECK(SetMenuDefaultItem(menu, 0, TRUE));
  CHECK_EQ(GetMenuDefaultItem(menu, FALSE, 0), 20);
  CHECK_EQ(StateOf(menu, 1), 0);
  CHECK(SetMenuDefaultItem(menu, static_cast<UINT>(-1), FALSE));
  CHECK_EQ(GetMenuDefaultItem(menu, FALSE, 0), kNone);

  // A radio group: one checked, the rest cleared, all drawn as radio items.
  for (UINT id = 30; id < 34; ++id) AppendMenuW(menu, MF_STRING | MF_CHECKED, id, L"r");
  CHECK(CheckMenuRadioItem(menu, 30, 33, 32, MF_BYCOMMAND));
  CHECK_EQ(GetMenuState(menu, 30, MF_BYCOMMAND), 0);
  CHECK_EQ(GetMenuState(menu, 32, MF_BYCOMMAND), MFT_RADIOCHECK | MF_CHECKED);
  CHECK_EQ(GetMenuState(menu, 33, MF_BYCOMMAND), 0);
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
  CHECK(SetMenuInfo(menu, &mi));
  MENUINFO back{};
  back.cbSize = sizeof back;
  back.fMask = MIM_STYLE | MIM_MENUDATA;
  CHECK(GetMenuInfo(sub, &back));
  CHECK_EQ(back.dwStyle, MNS_NOTIFYBYPOS);
  CHECK_EQ(back.dwMenuData, 99);
  DestroyMenu(menu);
}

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

static int g_commands;
static WPARAM g_lastCommand;
static UINT g_lastKind;

static LRESULT CountCommands(HWND, UINT msg, WPARAM wParam, LPARAM, bool* handled) {
  if (msg != WM_COMMAND && msg != WM_SYSCOMMAND) return 0;
  ++g_commands;
  g_lastCommand = wParam;
  g_lastKind = msg;
  *handled = true;
  return 0;
}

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
    MSG msg{hwnd, c.message, c.key, 1, 0, {0, 0}};
    int translated = TranslateAcceleratorW(hwnd, table, &msg);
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
  SetKeys(false, false);
  g_answer = nullptr;
  CHECK(DestroyAcceleratorTable(table));
  DestroyWindow(hwnd);
}
