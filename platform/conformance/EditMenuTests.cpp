// The edit control's own context menu: which commands it offers, and which of
// them it greys for the text and selection it has. The menu is read while it
// is open, from a timer (the menu loop dispatches timers), through the popup
// window's MN_GETHMENU, and closed with the Escape key.
#include <cwchar>

#include "platform/conformance/conformance.h"

#ifndef _WIN32
#include "platform/process/globalmem.h"
#endif

#ifndef MN_GETHMENU
#define MN_GETHMENU 0x01E1
#endif

namespace {

// The menu's commands, as the edit answers them: each is the message the
// edit acts on.
const UINT kUndo = EM_UNDO, kCut = WM_CUT, kCopy = WM_COPY, kPaste = WM_PASTE, kDelete = WM_CLEAR,
           kSelectAll = EM_SETSEL;

struct SeenMenu {
  bool open = false;
  std::vector<UINT> commands;  // in order, separators and submenus left out
  std::vector<bool> enabled;   // of each command
};
SeenMenu g_menu;
HWND g_menuEdit = nullptr;

void PostEscape(HWND hwnd) {
  PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 1);
  PostMessageW(hwnd, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0000001u));
}

void CALLBACK ReadOpenMenu(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  HWND popup = FindWindowW(L"#32768", nullptr);
  HMENU menu =
      popup && IsWindowVisible(popup) ? reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0)) : nullptr;
  g_menu.open = menu != nullptr;
  for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
    const UINT state = GetMenuState(menu, i, MF_BYPOSITION);
    if (state & (MF_SEPARATOR | MF_POPUP)) continue;
    g_menu.commands.push_back(GetMenuItemID(menu, i));
    g_menu.enabled.push_back((state & (MF_GRAYED | MF_DISABLED)) == 0);
  }
  // Closed whatever was seen: a menu left open would hold the test for ever.
  PostEscape(g_menuEdit);
}

// Opens the edit's menu at the keyboard's position (-1, -1) and reads it.
SeenMenu OpenedMenu(HWND edit) {
  g_menu = SeenMenu();
  g_menuEdit = edit;
  SetTimer(nullptr, 0, 50, ReadOpenMenu);
  SendMessageW(edit, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(edit), -1);
  // Escapes the menu did not take stay out of the next case.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
  return g_menu;
}

void SetClipboardText(HWND owner, const wchar_t* text) {
  CHECK(OpenClipboard(owner));
  EmptyClipboard();
  if (text) {
    const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(block), text, bytes);
    GlobalUnlock(block);
    CHECK(SetClipboardData(CF_UNICODETEXT, block) != nullptr);
  }
  CloseClipboard();
}

}  // namespace

CONFORMANCE_TEST(EditMenu_OffersTheEditCommandsAndGreysWhatCannotAct) {
  struct Case {
    const char* name;
    DWORD style;
    const wchar_t* text;
    int selStart, selEnd;
    const wchar_t* typed;  // typed after the selection is made: an undoable change
    const wchar_t* clipboard;
    bool undo, cut, copy, paste, del, selectAll;
  };
  const Case cases[] = {
      {"empty, nothing to paste", 0, L"", 0, 0, nullptr, nullptr, false, false, false, false, false, false},
      {"empty, text to paste", 0, L"", 0, 0, nullptr, L"clip", false, false, false, true, false, false},
      {"caret in text", 0, L"hello world", 5, 5, nullptr, L"clip", false, false, false, true, false, true},
      {"part selected", 0, L"hello world", 0, 5, nullptr, L"clip", false, true, true, true, true, true},
      {"all selected", 0, L"hello world", 0, -1, nullptr, nullptr, false, true, true, false, true, false},
      {"after typing", 0, L"hello", 5, 5, L"!", nullptr, true, false, false, false, false, true},
      {"read-only, part selected", ES_READONLY, L"hello world", 0, 5, nullptr, L"clip", false, false, true, false,
       false, true},
      {"read-only, caret in text", ES_READONLY, L"hello world", 5, 5, nullptr, L"clip", false, false, false, false,
       false, true},
  };
  HWND parent = CreateRecorded(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 200);
  SetForegroundWindow(parent);
  for (const Case& c : cases) {
    HWND edit = CreateWindowExW(0, L"Edit", c.text, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | c.style, 10,
                                10, 300, 24, parent, nullptr, nullptr, nullptr);
    CHECK(edit != nullptr);
    SetClipboardText(parent, c.clipboard);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, c.selStart, c.selEnd);
    for (const wchar_t* t = c.typed; t && *t; ++t) SendMessageW(edit, WM_CHAR, *t, 1);
    Pump();
    const SeenMenu seen = OpenedMenu(edit);
    if (!seen.open) std::printf("  %s: no menu was open\n", c.name);
    CHECK(seen.open);
    // The edit commands lead the menu in this order; more may follow (the
    // reading order, control characters, an input method's items).
    const UINT commands[] = {kUndo, kCut, kCopy, kPaste, kDelete, kSelectAll};
    const bool enabled[] = {c.undo, c.cut, c.copy, c.paste, c.del, c.selectAll};
    CHECK(seen.commands.size() >= 6);
    for (size_t i = 0; i < 6 && i < seen.commands.size(); ++i) {
      CHECK_EQ(seen.commands[i], commands[i]);
      if (seen.enabled[i] != enabled[i])
        std::printf("  %s: command 0x%x enabled %d\n", c.name, commands[i], !enabled[i]);
      CHECK_EQ(seen.enabled[i], enabled[i]);
    }
    // Escape chose nothing: the text is as it was.
    wchar_t text[64] = {};
    GetWindowTextW(edit, text, 64);
    CHECK(std::wcsncmp(text, c.text, std::wcslen(c.text)) == 0);
    DestroyWindow(edit);
  }
  SetClipboardText(parent, nullptr);
  DestroyWindow(parent);
}
