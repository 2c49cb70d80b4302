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
  // Layout of a menu bar: its height at the last layout, for the frame.
  int barHeight = 0;
};
using MenuPtr = std::shared_ptr<Menu>;

// A live menu by handle, or null with ERROR_INVALID_MENU_HANDLE (lock held).
Menu* GetMenuLocked(HMENU handle);
// The item a command or position names; for a command the search goes into
// submenus and `owner` says which menu holds the item (lock held).
MenuItem* FindItemLocked(Menu* menu, UINT item, bool byPosition, Menu** owner = nullptr, int* index = nullptr);

// The menu a new top-level window starts with: the one given, else its
// class's menu resource (no lock held). And attaching it as the window's bar
// (lock held; false for a handle that is no menu).
HMENU MenuForNewWindow(LPCWSTR className, HINSTANCE instance, DWORD style, HMENU given);
bool AttachMenuBarLocked(HMENU menu, HWND hwnd);

// A window's menus go with it: its menu bar and its copy of the system menu
// (no lock held).
void ReleaseWindowMenus(HWND hwnd, HMENU bar);

}  // namespace qmv::platform::user
