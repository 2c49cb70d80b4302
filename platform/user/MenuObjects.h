// Menus as objects of the window manager: their items, the table of handles,
// and what the menu bar and the menu loop read of them (UserLock held).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/user/UserInternal.h"

namespace qmv::platform::user {

struct MenuItem {
  UINT type = MFT_STRING;  // MFT_ bits
  UINT state = 0;          // MFS_ bits (MF_DISABLED alone is kept as given)
  UINT id = 0;
  HMENU submenu = nullptr;
  HBITMAP checked = nullptr;
  HBITMAP unchecked = nullptr;
  HBITMAP bitmap = nullptr;  // hbmpItem, or the bitmap of an MFT_BITMAP item
  ULONG_PTR data = 0;
  std::wstring text;
  // Layout, in the coordinates of the menu window (or the bar's window).
  RECT rect{};
};

struct Menu {
  HMENU handle = nullptr;
  bool popup = false;
  std::vector<MenuItem> items;
  DWORD style = 0;  // MNS_
  UINT maxHeight = 0;
  HBRUSH background = nullptr;
  DWORD helpId = 0;
  ULONG_PTR data = 0;
  HWND barWindow = nullptr;  // the window whose menu bar this is
  bool systemMenu = false;
  // While tracked: the highlighted item and, for a popup, its window.
  int selected = -1;
  HWND window = nullptr;
  int hot = -1;               // a bar's item under the mouse outside the menu loop
  bool dropped = false;       // a bar whose selected item's popup is open
  bool keyboardCues = false;  // mnemonics underlined: tracked from the keyboard
};
using MenuPtr = std::shared_ptr<Menu>;

// A live menu by handle, or null with ERROR_INVALID_MENU_HANDLE (lock held).
Menu* GetMenuLocked(HMENU handle);
// The item a command or position names; for a command the search goes into
// submenus and `owner` says which menu holds the item (lock held).
MenuItem* FindItemLocked(Menu* menu, UINT item, bool byPosition, Menu** owner = nullptr, int* index = nullptr);

// A menu from a menu template (classic or extended) of `size` bytes, its
// items and submenus read within them; null, with `malformed` as the last
// error, for one cut short or malformed.
HMENU MenuFromTemplate(const BYTE* bytes, size_t size, DWORD malformed);

// The menu a new top-level window starts with: the one given, else its
// class's menu resource (no lock held). And attaching it as the window's bar
// (lock held; false for a handle that is no menu).
HMENU MenuForNewWindow(LPCWSTR className, HINSTANCE instance, DWORD style, HMENU given);
bool AttachMenuBarLocked(HMENU menu, HWND hwnd);

// The frame's insets (Metrics.cpp).
RECT NonClientInsets(DWORD style, DWORD exStyle, bool menu, UINT dpi);

// Sizes of menus at a DPI, and their font (the caller deletes it).
struct MenuMetrics {
  UINT dpi = USER_DEFAULT_SCREEN_DPI;
  int border = 0;       // the popup's frame and padding, each side
  int frame = 0;        // of which the frame: the popup window's non-client area
  int itemHeight = 0;   // a text item of a popup
  int separator = 0;    // a separator's height
  int checkColumn = 0;  // the check marks' and bitmaps' column
  int textRight = 0;    // space after the text (before the accelerator column)
  int arrowColumn = 0;  // the submenu arrow's column
  int barPadding = 0;   // each side of a bar item's text
  int Scale(int v) const { return static_cast<int>((static_cast<long long>(v) * dpi + 48) / 96); }
};
MenuMetrics MetricsForMenus(UINT dpi);
HFONT CreateMenuFont(UINT dpi, bool bold);

// Lays out a popup: owner-drawn items are measured by their owner
// (WM_MEASUREITEM), each item's rectangle is kept in the popup window's
// coordinates, and the window's size is answered (no lock held).
SIZE LayoutPopupMenu(HMENU menu, HWND owner, UINT dpi, bool noCheck);
// Lays out a window's menu bar: item rectangles in window coordinates, within
// the band under the caption (no lock held). False when it has no bar.
bool LayoutMenuBar(HWND hwnd, RECT* band);
// Draws a popup into its window's DC, a window's bar into the frame's DC (no lock held).
void PaintPopupMenu(HDC dc, HMENU menu, HWND owner, bool rtl, bool showPrefixes);
// The popup window's frame, in a DC of the whole window.
void PaintPopupFrame(HDC dc, HWND window, int frame);
void DrawMenuBarBand(HWND hwnd, HDC dc, bool active);

// The menu loop's entry points for DefWindowProcW (no lock held): SC_KEYMENU
// and SC_MOUSEMENU; and the bar's hot item as the mouse moves over the frame.
void MenuSysCommand(HWND hwnd, WPARAM command, LPARAM lParam);
// The mouse over a window's frame (screen point; hit code) or gone from it
// (HTNOWHERE): the bar item under it is drawn hot.
void MenuBarHover(HWND hwnd, LRESULT hit, POINT screen);

// A window's menus go with it: its menu bar and its copy of the system menu
// (no lock held).
void ReleaseWindowMenus(HWND hwnd, HMENU bar);

}  // namespace qmv::platform::user
