// Menus: creating and changing them, their items, templates, the system menu
// and the menu bar a window carries.
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/base/utf.h"
#include "platform/resources/resourceapi.h"
#include "platform/user/MenuObjects.h"

namespace qmv::platform::user {
namespace {

// Menu handles are odd numbers, so that they never equal a window handle.
struct MenuTable {
  // The table holds the lasting reference to each menu. Code elsewhere works with raw Menu
  // pointers, good only while UserLock is held and the entry exists.
  std::map<HMENU, MenuPtr> menus;
  // The first handle is odd and each step adds two, so handles run 0x1001, 0x1003, 0x1005 and one
  // that was destroyed is not given out again.
  ULONG_PTR next = 0x1001;
  // Filled by GetSystemMenu on first request; the entry goes when the copy is reverted or the
  // window releases its menus.
  std::map<HWND, HMENU> systemMenus;  // each window's copy
};

// Created on first use and never freed, so it stays usable while other statics are torn down at
// exit. Callers hold UserLock.
MenuTable& Table() {
  static auto* table = new MenuTable;
  return *table;
}

HMENU NewMenuLocked(bool popup) {
  auto& table = Table();
  auto menu = std::make_shared<Menu>();
  menu->handle = reinterpret_cast<HMENU>(table.next);
  table.next += 2;
  menu->popup = popup;
  table.menus[menu->handle] = menu;
  return menu->handle;
}

// Takes the submenus along, depth first. The handle leaves the table before the recursion, so
// menus that contain each other still end: with A in B and B in A, A goes, then B, and the second
// visit to A finds nothing. Items elsewhere that name a destroyed handle keep it, which is why
// lookups of submenus must allow for a miss.
void DestroyLocked(HMENU handle) {
  auto& table = Table();
  auto it = table.menus.find(handle);
  if (it == table.menus.end()) return;
  // This reference keeps the menu alive after its entry is erased, so its items can still be
  // walked.
  MenuPtr menu = it->second;
  table.menus.erase(it);
  for (auto& item : menu->items)
    if (item.submenu) DestroyLocked(item.submenu);
}

// What MF_ flags of the older functions mean for an item.
void ApplyFlags(MenuItem& item, UINT flags, UINT_PTR id, LPCWSTR newItem) {
  // Type and state are replaced, not merged, so a flag absent from the call is cleared. The check
  // mark bitmaps are not touched and survive ModifyMenuW. MF_POPUP is not stored: a non-null
  // submenu is what marks a popup item.
  item.type = flags & (MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR | MF_MENUBARBREAK | MF_MENUBREAK | MF_RIGHTJUSTIFY |
                       MFT_RADIOCHECK | MFT_RIGHTORDER);
  // MF_GRAYED and MF_DISABLED are kept apart as given; either keeps the item from being chosen.
  item.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT | MF_HILITE);
  // With MF_POPUP the id argument is the submenu's handle. Its low 32 bits also become the item's
  // id, so the popup can be found by that value as a command.
  item.submenu = (flags & MF_POPUP) ? reinterpret_cast<HMENU>(id) : nullptr;
  item.id = static_cast<UINT>(id);
  item.text.clear();
  item.bitmap = nullptr;
  item.data = 0;
  // The tests run in order of precedence: a separator drops its id and submenu whatever else is
  // set, and a bitmap wins over owner-drawn.
  if (flags & MF_SEPARATOR) {
    item.id = 0;
    item.submenu = nullptr;
  } else if (flags & MF_BITMAP) {
    // Here the pointer is a bitmap handle in disguise and must not be read as text.
    item.bitmap = reinterpret_cast<HBITMAP>(const_cast<LPWSTR>(newItem));
  } else if (flags & MF_OWNERDRAW) {
    item.data = reinterpret_cast<ULONG_PTR>(newItem);
  } else if (newItem) {
    item.text = newItem;
  }
}

// Items of a classic template (version 0) or an extended one (version 1),
// appended to `menu`; false when the template runs out before its end.
struct TemplateReader {
  const BYTE* data;
  size_t size;
  size_t at = 0;
  bool Word(WORD& v) {
    // Both tests are needed: once `at` has passed `size`, the unsigned subtraction wraps to a huge
    // number and the first test alone would let the read through.
    if (size - at < 2 || at > size) return false;
    // Built from single bytes, low one first, so the data needs no alignment.
    v = static_cast<WORD>(data[at] | (data[at + 1] << 8));
    at += 2;
    return true;
  }
  bool Dword(DWORD& v) {
    WORD low, high;
    if (!Word(low) || !Word(high)) return false;
    v = low | (static_cast<DWORD>(high) << 16);
    return true;
  }
  // Reads up to a zero word; if the data ends before one, it answers false and leaves `out` alone.
  // The units are gathered whole before conversion so that a surrogate pair is not split.
  bool Text(std::wstring& out) {
    std::u16string text;
    for (;;) {
      WORD c;
      if (!Word(c)) return false;
      if (!c) break;
      text.push_back(static_cast<char16_t>(c));
    }
    out = Utf16ToWide(text);
    return true;
  }
  // Rounds up to a multiple of four counted from the template's start, not from its address: 26
  // becomes 28, 28 stays. The result may lie past the end, which the next Word call catches.
  void Align() { at = (at + 3) & ~size_t{3}; }
};

// One call reads one level: flags, an id unless the item is a popup, then the text. A popup's own
// items follow directly and are read by recursion until the item marked MF_END. Runs without the
// lock, as the menu functions it calls take it themselves.
bool ReadClassicItems(TemplateReader& r, HMENU menu, int depth) {
  if (depth > 32) return false;
  for (;;) {
    WORD flags, id = 0;
    if (!r.Word(flags)) return false;
    bool popup = (flags & MF_POPUP) != 0;
    if (!popup && !r.Word(id)) return false;
    std::wstring text;
    if (!r.Text(text)) return false;
    // MF_END has the same value as MF_HILITE, so it must be taken out or the last item of each
    // level would be stored as highlighted.
    UINT itemFlags = flags & ~(MF_END | MF_POPUP);
    if (popup) {
      HMENU sub = CreatePopupMenu();
      // The submenu is not attached to its parent yet, so destroying the parent would not reach
      // it; a failure has to destroy it here.
      if (!ReadClassicItems(r, sub, depth + 1)) {
        DestroyMenu(sub);
        return false;
      }
      AppendMenuW(menu, itemFlags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text.c_str());
    } else if (id == 0 && text.empty() && !(flags & (MF_BITMAP | MF_OWNERDRAW))) {
      // What the resource compiler writes for MENUITEM SEPARATOR.
      AppendMenuW(menu, itemFlags | MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuW(menu, itemFlags, id, text.c_str());
    }
    if (flags & MF_END) return true;
  }
}

// Items start on four-byte boundaries: 14 bytes of fixed fields, then the text with its zero. A
// five-letter text ends at 14 + 12 = 26, so what follows starts at 28. A popup item is followed by
// a help id and then its submenu's items.
bool ReadExtendedItems(TemplateReader& r, HMENU menu, int depth) {
  if (depth > 32) return false;
  for (;;) {
    r.Align();
    DWORD type, state, id;
    WORD flags;
    std::wstring text;
    if (!r.Dword(type) || !r.Dword(state) || !r.Dword(id) || !r.Word(flags) || !r.Text(text)) return false;
    r.Align();
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID;
    info.fType = type;
    info.fState = state;
    info.wID = id;
    // Text is passed only for plain text items, because MIIM_STRING makes SetMenuItemInfoW clear
    // the separator and bitmap bits; a separator would turn into an empty text item.
    if (!(type & MFT_SEPARATOR) && !(type & MFT_BITMAP) && !(type & MFT_OWNERDRAW)) {
      info.fMask |= MIIM_STRING;
      info.dwTypeData = text.data();
    }
    // Bit 0x01 announces a submenu; bit 0x80, tested below, marks the last item of the level.
    if (flags & 0x01) {
      DWORD helpId;
      if (!r.Dword(helpId)) return false;
      HMENU sub = CreatePopupMenu();
      MENUINFO mi{sizeof mi, MIM_HELPID, 0, 0, nullptr, helpId, 0};
      SetMenuInfo(sub, &mi);
      if (!ReadExtendedItems(r, sub, depth + 1)) {
        DestroyMenu(sub);
        return false;
      }
      info.fMask |= MIIM_SUBMENU;
      info.hSubMenu = sub;
    }
    // Inserting at the current count appends, which keeps the template's order.
    InsertMenuItemW(menu, static_cast<UINT>(GetMenuItemCount(menu)), TRUE, &info);
    if (flags & 0x80) return true;
  }
}

HMENU BuildSystemMenu() {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, SC_RESTORE, L"&Restore");
  AppendMenuW(menu, MF_STRING, SC_MOVE, L"&Move");
  AppendMenuW(menu, MF_STRING, SC_SIZE, L"&Size");
  AppendMenuW(menu, MF_STRING, SC_MINIMIZE, L"Mi&nimize");
  AppendMenuW(menu, MF_STRING, SC_MAXIMIZE, L"Ma&ximize");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, SC_CLOSE, L"&Close\tAlt+F4");
  SetMenuDefaultItem(menu, SC_CLOSE, FALSE);
  // Taken only now, since the calls above lock for themselves. The menu is looked up again by
  // handle before it is flagged.
  Guard guard(UserLock());
  if (Menu* m = GetMenuLocked(menu)) m->systemMenu = true;
  return menu;
}

// Menu bars change the frame, as a style change would.
void FrameChanged(HWND hwnd) {
  SetWindowPosInternal(hwnd, nullptr, 0, 0, 0, 0,
                       SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// A miss sets the last error, so code that merely probes a handle searches the table directly
// instead.
Menu* GetMenuLocked(HMENU handle) {
  auto& table = Table();
  auto it = table.menus.find(handle);
  if (it == table.menus.end()) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

namespace {

// Accepts a null menu, so callers can pass GetMenuLocked's answer straight in. The depth limit
// ends the search when menus contain each other. `owner` and `index` are written only when an item
// is found.
MenuItem* FindItemDepth(Menu* menu, UINT item, bool byPosition, Menu** owner, int* index, int depth) {
  if (!menu || depth > 32) return nullptr;
  // A position refers to this menu alone; submenus are not entered.
  if (byPosition) {
    if (item >= menu->items.size()) return nullptr;
    if (owner) *owner = menu;
    if (index) *index = static_cast<int>(item);
    return &menu->items[item];
  }
  // A command is looked for in submenus first; a popup whose own id matches
  // answers when nothing inside it does.
  MenuItem* fallback = nullptr;
  Menu* fallbackOwner = nullptr;
  int fallbackIndex = -1;
  // With items popup (id 5, nothing matching inside) and plain item (id 5), command 5 finds the
  // plain item: the popup is only remembered and answers after the whole loop. Among plain items
  // with the same id, the first in depth-first order wins.
  for (size_t i = 0; i < menu->items.size(); ++i) {
    MenuItem& it = menu->items[i];
    if (it.submenu) {
      auto sub = Table().menus.find(it.submenu);
      if (sub != Table().menus.end()) {
        if (MenuItem* found = FindItemDepth(sub->second.get(), item, false, owner, index, depth + 1)) return found;
      }
      if (it.id == item && !fallback) {
        fallback = &it;
        fallbackOwner = menu;
        fallbackIndex = static_cast<int>(i);
      }
    } else if (it.id == item && !(it.type & MFT_SEPARATOR)) {
      // Separators are passed over because they commonly carry id 0 and would otherwise answer for
      // command 0.
      if (owner) *owner = menu;
      if (index) *index = static_cast<int>(i);
      return &it;
    }
  }
  if (fallback) {
    if (owner) *owner = fallbackOwner;
    if (index) *index = fallbackIndex;
  }
  return fallback;
}

}  // namespace

MenuItem* FindItemLocked(Menu* menu, UINT item, bool byPosition, Menu** owner, int* index) {
  return FindItemDepth(menu, item, byPosition, owner, index, 0);
}

HMENU MenuForNewWindow(LPCWSTR className, HINSTANCE instance, DWORD style, HMENU given) {
  // For a child window the menu argument is its control id, so it is passed through unexamined. A
  // style with both WS_CHILD and WS_POPUP does not count as a child here.
  if ((style & (WS_CHILD | WS_POPUP)) == WS_CHILD || given) return given;
  std::wstring name;
  LPCWSTR resource = nullptr;
  HINSTANCE module = nullptr;
  {
    // The class's values are copied out under the lock, and the lock is released before LoadMenuW,
    // which takes it again while building the menu.
    Guard guard(UserLock());
    auto cls = FindClassLocked(className, instance);
    if (!cls) return nullptr;
    module = cls->instance;
    name = cls->menuName;
    resource = cls->menuResource;
  }
  if (name.empty() && !resource) return nullptr;
  return LoadMenuW(module, name.empty() ? resource : name.c_str());
}

bool AttachMenuBarLocked(HMENU menu, HWND hwnd) {
  // A null or stale handle fails here with the last error set. Only the menu's side of the link is
  // written; the window's own field is the caller's to set.
  Menu* m = GetMenuLocked(menu);
  if (!m) return false;
  m->barWindow = hwnd;
  return true;
}

void ReleaseWindowMenus(HWND hwnd, HMENU bar) {
  Guard guard(UserLock());
  auto& table = Table();
  auto sys = table.systemMenus.find(hwnd);
  if (sys != table.systemMenus.end()) {
    DestroyLocked(sys->second);
    table.systemMenus.erase(sys);
  }
  if (!bar) return;
  // The bar is destroyed only if it still belongs to this window. A menu set on window A and then
  // on B names B, so A's end leaves it alone and B's end destroys it.
  if (Menu* m = GetMenuLocked(bar); m && m->barWindow == hwnd) DestroyLocked(bar);
}

// Both versions start with a version word and an offset word, but count the offset differently.
// Version 0 skips that many bytes after the four-byte header: offset 0 puts the items at 4.
// Version 1 counts from byte 4, where the help id lies: offset 4 puts them at 8. Any other version
// fails.
HMENU MenuFromTemplate(const BYTE* bytes, size_t size, DWORD malformed) {
  TemplateReader r{bytes, size};
  WORD version = 0, offset = 0;
  // Unchecked on purpose of flow: if the header is cut short the values stay zero, and the classic
  // path then fails for want of data.
  r.Word(version);
  r.Word(offset);
  HMENU menu = CreateMenu();
  bool ok = false;
  if (version == 0) {
    r.at += offset;
    ok = r.at < size && ReadClassicItems(r, menu, 0);
  } else if (version == 1 && size >= 8) {
    DWORD helpId = 0;
    // Copied bytewise, since the template may not be aligned; the size test above guarantees the
    // four bytes.
    std::memcpy(&helpId, bytes + 4, 4);
    MENUINFO mi{sizeof mi, MIM_HELPID, 0, 0, nullptr, helpId, 0};
    SetMenuInfo(menu, &mi);
    r.at = 4 + offset;
    ok = r.at < size && ReadExtendedItems(r, menu, 0);
  }
  if (!ok) {
    // Destroys whatever was built so far, submenus included. The error is set afterwards so that
    // nothing in the cleanup can replace it.
    DestroyMenu(menu);
    SetLastError(malformed);
    return nullptr;
  }
  return menu;
}

}  // namespace qmv::platform::user

using namespace qmv::platform::user;

HMENU CreateMenu() {
  Guard guard(UserLock());
  return NewMenuLocked(false);
}

HMENU CreatePopupMenu() {
  Guard guard(UserLock());
  return NewMenuLocked(true);
}

BOOL DestroyMenu(HMENU menu) {
  Guard guard(UserLock());
  if (!GetMenuLocked(menu)) return FALSE;
  DestroyLocked(menu);
  return TRUE;
}

BOOL IsMenu(HMENU menu) {
  Guard guard(UserLock());
  // Asks the table directly, so testing a dead handle does not change the last error.
  return Table().menus.count(menu) ? TRUE : FALSE;
}

// By command, the new item goes before the one named, in whichever submenu holds it; by position,
// a value past the end appends.
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
  Guard guard(UserLock());
  Menu* m = GetMenuLocked(menu);
  if (!m) return FALSE;
  if ((flags & MF_POPUP) && !Table().menus.count(reinterpret_cast<HMENU>(idNewItem))) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  Menu* target = m;
  size_t at = m->items.size();
  if (flags & MF_BYPOSITION) {
    if (position < m->items.size()) at = position;
  } else {
    int index = -1;
    if (!FindItemLocked(m, position, false, &target, &index)) {
      // Windows appends when the command is not there.
      target = m;
    } else {
      at = static_cast<size_t>(index);
    }
  }
  MenuItem item;
  ApplyFlags(item, flags, idNewItem, newItem);
  // Insertion may move the items, so MenuItem pointers found earlier in this menu are no longer
  // good.
  target->items.insert(target->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  return TRUE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
  // The largest UINT is beyond any item count, so InsertMenuW falls back to the end.
  return InsertMenuW(menu, static_cast<UINT>(-1), (flags & ~MF_BYCOMMAND) | MF_BYPOSITION, idNewItem, newItem);
}

BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
  Guard guard(UserLock());
  Menu* m = GetMenuLocked(menu);
  if (!m) return FALSE;
  MenuItem* item = FindItemLocked(m, position, (flags & MF_BYPOSITION) != 0);
  if (!item) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  // Must be read before ApplyFlags overwrites it. Passing the same submenu again keeps it alive.
  HMENU oldSub = item->submenu;
  ApplyFlags(*item, flags, idNewItem, newItem);
  // A popup replaced by something else takes its old submenu with it.
  if (oldSub && oldSub != item->submenu) DestroyLocked(oldSub);
  return TRUE;
}

// Works in two steps: a blank item is inserted, then SetMenuItemInfoW fills it, and a failure
// takes the blank out again. The size test also accepts the older structure that ends before
// hbmpItem.
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
  if (!info || (info->cbSize != sizeof(MENUITEMINFOW) && info->cbSize != offsetof(MENUITEMINFOW, hbmpItem))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    Guard guard(UserLock());
    Menu* m = GetMenuLocked(menu);
    if (!m) return FALSE;
    Menu* target = m;
    size_t at = m->items.size();
    int index = -1;
    if (byPosition) {
      if (item < m->items.size()) at = item;
    } else if (FindItemLocked(m, item, false, &target, &index)) {
      at = static_cast<size_t>(index);
    } else {
      target = m;
    }
    target->items.insert(target->items.begin() + static_cast<std::ptrdiff_t>(at), MenuItem{});
    // From here the new item is addressed by its real menu and position. If the command named was
    // third in a submenu, these become that submenu's handle and 2.
    menu = target->handle;
    item = static_cast<UINT>(at);
  }
  if (SetMenuItemInfoW(menu, item, TRUE, info)) return TRUE;
  Guard guard(UserLock());
  // The lock was released in between, so the menu and the index are checked again before erasing.
  if (Menu* m = GetMenuLocked(menu); m && item < m->items.size())
    m->items.erase(m->items.begin() + static_cast<std::ptrdiff_t>(item));
  return FALSE;
}

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
  if (!info || (info->cbSize != sizeof(MENUITEMINFOW) && info->cbSize != offsetof(MENUITEMINFOW, hbmpItem))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Guard guard(UserLock());
  Menu* m = GetMenuLocked(menu);
  if (!m) return FALSE;
  MenuItem* it = FindItemLocked(m, item, byPosition != FALSE);
  if (!it) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  UINT mask = info->fMask;
  // The last check that can fail; it comes before the first change, so a refused call leaves the
  // item as it was.
  if ((mask & MIIM_SUBMENU) && info->hSubMenu && !Table().menus.count(info->hSubMenu)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (mask & MIIM_TYPE) {
    // The older form: the type, with the text or bitmap it implies.
    it->type = info->fType;
    it->bitmap = nullptr;
    it->text.clear();
    if (info->fType & MFT_BITMAP)
      it->bitmap =
          reinterpret_cast<HBITMAP>(static_cast<ULONG_PTR>(LOWORD(reinterpret_cast<ULONG_PTR>(info->dwTypeData))));
    else if (!(info->fType & (MFT_SEPARATOR | MFT_OWNERDRAW)) && info->dwTypeData)
      it->text = info->dwTypeData;
  }
  // MIIM_FTYPE neither sets nor clears the bitmap bit: an item of type MFT_BITMAP given
  // MFT_SEPARATOR ends up with both.
  if (mask & MIIM_FTYPE) it->type = (it->type & MFT_BITMAP) | (info->fType & ~MFT_BITMAP);
  if (mask & MIIM_STRING) {
    // Comes after the type so that giving text has the last word: the separator and bitmap bits go
    // even when the text is null.
    it->text = info->dwTypeData ? info->dwTypeData : L"";
    it->type &= ~(MFT_BITMAP | MFT_SEPARATOR);
  }
  if (mask & MIIM_BITMAP) it->bitmap = info->hbmpItem;
  if (mask & MIIM_STATE) it->state = info->fState;
  if (mask & MIIM_ID) it->id = info->wID;
  if (mask & MIIM_SUBMENU) {
    // The previous submenu is only detached, not destroyed as in ModifyMenuW. A menu attached here
    // becomes a popup even if CreateMenu made it.
    it->submenu = info->hSubMenu;
    if (it->submenu) {
      if (Menu* sub = GetMenuLocked(it->submenu)) sub->popup = true;
    }
  }
  if (mask & MIIM_CHECKMARKS) {
    it->checked = info->hbmpChecked;
    it->unchecked = info->hbmpUnchecked;
  }
  if (mask & MIIM_DATA) it->data = info->dwItemData;
  return TRUE;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
  if (!info || (info->cbSize != sizeof(MENUITEMINFOW) && info->cbSize != offsetof(MENUITEMINFOW, hbmpItem))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Guard guard(UserLock());
  Menu* m = GetMenuLocked(menu);
  if (!m) return FALSE;
  MenuItem* it = FindItemLocked(m, item, byPosition != FALSE);
  if (!it) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  UINT mask = info->fMask;
  // `cch` is the buffer's size going in and a length coming out. For "Open", a buffer of 3 gets
  // "Op" and `cch` 2; no buffer gives 4. A size of zero counts as no buffer, which also keeps the
  // subtraction from wrapping.
  auto copyText = [&]() {
    // Without a buffer the caller learns the length; with one, what was copied.
    UINT length = static_cast<UINT>(it->text.size());
    if (info->dwTypeData && info->cch) {
      length = std::min(length, info->cch - 1);
      std::memcpy(info->dwTypeData, it->text.data(), length * sizeof(WCHAR));
      info->dwTypeData[length] = L'\0';
    }
    info->cch = length;
  };
  if (mask & MIIM_TYPE) {
    info->fType = it->type;
    if (it->type & MFT_BITMAP) {
      // The caller receives the bitmap handle in the pointer's place, not text.
      info->dwTypeData = reinterpret_cast<LPWSTR>(it->bitmap);
    } else if (!(it->type & (MFT_SEPARATOR | MFT_OWNERDRAW))) {
      copyText();
    }
  }
  if (mask & MIIM_FTYPE) info->fType = it->type;
  if (mask & MIIM_STRING) {
    if (it->type & (MFT_SEPARATOR | MFT_BITMAP)) {
      if (info->dwTypeData && info->cch) info->dwTypeData[0] = L'\0';
      info->cch = 0;
    } else {
      copyText();
    }
  }
  if (mask & MIIM_BITMAP) info->hbmpItem = it->bitmap;
  if (mask & MIIM_STATE) info->fState = it->state;
  if (mask & MIIM_ID) info->wID = it->id;
  if (mask & MIIM_SUBMENU) info->hSubMenu = it->submenu;
  if (mask & MIIM_CHECKMARKS) {
    info->hbmpChecked = it->checked;
    info->hbmpUnchecked = it->unchecked;
  }
  if (mask & MIIM_DATA) info->dwItemData = it->data;
  return TRUE;
}

static BOOL RemoveItem(HMENU menu, UINT position, UINT flags, bool destroy) {
  Guard guard(UserLock());
  Menu* m = GetMenuLocked(menu);
  if (!m) return FALSE;
  Menu* owner = nullptr;
  int index = -1;
  MenuItem* it = FindItemLocked(m, position, (flags & MF_BYPOSITION) != 0, &owner, &index);
  if (!it) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  // Saved first, because erasing the item invalidates `it`. The erase goes to the menu that holds
  // the item, which for a command may be a submenu.
  HMENU sub = it->submenu;
  owner->items.erase(owner->items.begin() + index);
  if (destroy && sub) DestroyLocked(sub);
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return RemoveItem(menu, position, flags, true); }

// The detached submenu stays in the table, so its handle can be attached elsewhere or destroyed by
// the caller.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return RemoveItem(menu, position, flags, false); }

DWORD CheckMenuItem(HMENU menu, UINT idCheckItem, UINT check) {
  Guard guard(UserLock());
  MenuItem* it = FindItemLocked(GetMenuLocked(menu), idCheckItem, (check & MF_BYPOSITION) != 0);
  if (!it) return static_cast<DWORD>(-1);
  // The answer is the old check bit, or -1 when the item is missing. MF_UNCHECKED is zero, so
  // unchecking is simply the absence of MF_CHECKED.
  DWORD previous = it->state & MF_CHECKED;
  if (check & MF_CHECKED)
    it->state |= MF_CHECKED;
  else
    it->state &= ~MF_CHECKED;
  return previous;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
  Guard guard(UserLock());
  Menu* m = GetMenuLocked(menu);
  if (!m) return FALSE;
  bool byPosition = (flags & MF_BYPOSITION) != 0;
  Menu* owner = m;
  // By command, the menu that holds `first` is taken as the group's home, and only its own items
  // are walked.
  if (!byPosition && !FindItemLocked(m, first, false, &owner)) return FALSE;
  bool found = false;
  for (size_t i = 0; i < owner->items.size(); ++i) {
    MenuItem& it = owner->items[i];
    UINT key = byPosition ? static_cast<UINT>(i) : it.id;
    if (it.submenu || (it.type & MFT_SEPARATOR) || key < first || key > last) continue;
    // With ids 10 to 12 and `check` 11, items 10 and 12 lose their mark and 11 gets a radio mark.
    // If `check` is outside the range, all in it are cleared and the answer is FALSE.
    if (key == check) {
      it.state |= MF_CHECKED;
      it.type |= MFT_RADIOCHECK;
      found = true;
    } else {
      it.state &= ~MF_CHECKED;
    }
  }
  return found ? TRUE : FALSE;
}

BOOL EnableMenuItem(HMENU menu, UINT idEnableItem, UINT enable) {
  Guard guard(UserLock());
  MenuItem* it = FindItemLocked(GetMenuLocked(menu), idEnableItem, (enable & MF_BYPOSITION) != 0);
  if (!it) return -1;
  // MF_ENABLED is zero, so both bits are cleared before the requested ones are set. Disabling a
  // grayed item therefore answers MF_GRAYED and leaves only MF_DISABLED.
  UINT previous = it->state & (MF_GRAYED | MF_DISABLED);
  it->state &= ~(MF_GRAYED | MF_DISABLED);
  it->state |= enable & (MF_GRAYED | MF_DISABLED);
  return static_cast<BOOL>(previous);
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
  Guard guard(UserLock());
  Menu* m = GetMenuLocked(menu);
  if (!m) return FALSE;
  // Stays null for item -1, which just removes the default. When ids repeat, the last match is
  // chosen, as the loop does not stop.
  MenuItem* chosen = nullptr;
  if (item != static_cast<UINT>(-1)) {
    // The default item is one of this menu's own, not of a submenu.
    for (size_t i = 0; i < m->items.size(); ++i)
      if (byPosition ? i == item : m->items[i].id == item) chosen = &m->items[i];
    if (!chosen) {
      SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
      return FALSE;
    }
  }
  // Done only after the item was found, so a failed call keeps the old default.
  for (auto& it : m->items) it.state &= ~MFS_DEFAULT;
  if (chosen) chosen->state |= MFS_DEFAULT;
  return TRUE;
}

UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags) {
  Guard guard(UserLock());
  Menu* m = GetMenuLocked(menu);
  for (int depth = 0; m && depth < 32; ++depth) {
    size_t i = 0;
    for (; i < m->items.size(); ++i)
      if (m->items[i].state & MFS_DEFAULT) break;
    if (i == m->items.size()) return static_cast<UINT>(-1);
    const MenuItem& it = m->items[i];
    // MFS_DISABLED covers both the grayed and the disabled bit, so either one is enough to
    // withhold the item.
    if ((it.state & MFS_DISABLED) && !(flags & GMDI_USEDISABLED)) return static_cast<UINT>(-1);
    if (it.submenu && (flags & GMDI_GOINTOPOPUPS)) {
      Menu* sub = GetMenuLocked(it.submenu);
      bool subHasDefault = sub && std::any_of(sub->items.begin(), sub->items.end(),
                                              [](const MenuItem& x) { return (x.state & MFS_DEFAULT) != 0; });
      // Goes down only if the submenu has a default of its own; otherwise the popup item itself is
      // the answer. A position returned after going down counts within that submenu.
      if (subHasDefault) {
        m = sub;
        continue;
      }
    }
    return byPosition ? static_cast<UINT>(i) : it.id;
  }
  return static_cast<UINT>(-1);
}

BOOL SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked, HBITMAP checked) {
  Guard guard(UserLock());
  MenuItem* it = FindItemLocked(GetMenuLocked(menu), position, (flags & MF_BYPOSITION) != 0);
  if (!it) return FALSE;
  it->checked = checked;
  it->unchecked = unchecked;
  return TRUE;
}

LONG GetMenuCheckMarkDimensions() {
  return MAKELONG(GetSystemMetrics(SM_CXMENUCHECK), GetSystemMetrics(SM_CYMENUCHECK));
}

HMENU GetSubMenu(HMENU menu, int position) {
  Guard guard(UserLock());
  // A negative position becomes a huge unsigned value and falls out of range, so it answers null
  // like any missing item.
  MenuItem* it = FindItemLocked(GetMenuLocked(menu), static_cast<UINT>(position), true);
  return it ? it->submenu : nullptr;
}

int GetMenuItemCount(HMENU menu) {
  Guard guard(UserLock());
  Menu* m = GetMenuLocked(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  Guard guard(UserLock());
  MenuItem* it = FindItemLocked(GetMenuLocked(menu), static_cast<UINT>(position), true);
  // A popup item answers -1, the same as a missing one, even though it has a stored id.
  if (!it || it->submenu) return static_cast<UINT>(-1);
  return it->id;
}

UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
  Guard guard(UserLock());
  MenuItem* it = FindItemLocked(GetMenuLocked(menu), id, (flags & MF_BYPOSITION) != 0);
  if (!it) return static_cast<UINT>(-1);
  UINT state = it->type | it->state;
  // A separator can never be chosen, and says so.
  if (it->type & MFT_SEPARATOR) state |= MF_GRAYED | MF_DISABLED;
  // A grayed popup with three items answers 0x0300 | MF_GRAYED | MF_POPUP, which is 0x311. Type
  // bits above the low byte are dropped to make room for the count.
  if (it->submenu) {
    Menu* sub = GetMenuLocked(it->submenu);
    // A popup answers its item count in the high byte.
    return (static_cast<UINT>(sub ? sub->items.size() : 0) << 8) | (state & 0xFF) | MF_POPUP;
  }
  return state;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int maxCount, UINT flags) {
  Guard guard(UserLock());
  MenuItem* it = FindItemLocked(GetMenuLocked(menu), item, (flags & MF_BYPOSITION) != 0);
  if (!it || (it->type & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW))) {
    if (text && maxCount > 0) text[0] = L'\0';
    return 0;
  }
  int length = static_cast<int>(it->text.size());
  // Without a buffer the full length is answered. With one, "Close" and a `maxCount` of 4 copies
  // "Clo" and answers 3.
  if (!text || maxCount <= 0) return length;
  int n = std::min(length, maxCount - 1);
  std::memcpy(text, it->text.data(), static_cast<size_t>(n) * sizeof(WCHAR));
  text[n] = L'\0';
  return n;
}

BOOL GetMenuInfo(HMENU menu, LPMENUINFO info) {
  if (!info || info->cbSize != sizeof(MENUINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Guard guard(UserLock());
  Menu* m = GetMenuLocked(menu);
  if (!m) return FALSE;
  if (info->fMask & MIM_STYLE) info->dwStyle = m->style;
  if (info->fMask & MIM_MAXHEIGHT) info->cyMax = m->maxHeight;
  if (info->fMask & MIM_BACKGROUND) info->hbrBack = m->background;
  if (info->fMask & MIM_HELPID) info->dwContextHelpID = m->helpId;
  if (info->fMask & MIM_MENUDATA) info->dwMenuData = m->data;
  return TRUE;
}

static void ApplyMenuInfo(Menu* m, LPCMENUINFO info, int depth) {
  if (info->fMask & MIM_STYLE) m->style = info->dwStyle;
  if (info->fMask & MIM_MAXHEIGHT) m->maxHeight = info->cyMax;
  if (info->fMask & MIM_BACKGROUND) m->background = info->hbrBack;
  if (info->fMask & MIM_HELPID) m->helpId = info->dwContextHelpID;
  if (info->fMask & MIM_MENUDATA) m->data = info->dwMenuData;
  // The same mask is handed down, so each level passes it on; the depth limit stops menus that
  // contain each other.
  if ((info->fMask & MIM_APPLYTOSUBMENUS) && depth < 32) {
    for (auto& it : m->items) {
      if (!it.submenu) continue;
      auto sub = Table().menus.find(it.submenu);
      if (sub != Table().menus.end()) ApplyMenuInfo(sub->second.get(), info, depth + 1);
    }
  }
}

BOOL SetMenuInfo(HMENU menu, LPCMENUINFO info) {
  if (!info || info->cbSize != sizeof(MENUINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Guard guard(UserLock());
  Menu* m = GetMenuLocked(menu);
  if (!m) return FALSE;
  ApplyMenuInfo(m, info, 0);
  return TRUE;
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  {
    Guard guard(UserLock());
    Window* w = GetWindowLocked(hwnd);
    if (!w) return nullptr;
    auto& table = Table();
    auto it = table.systemMenus.find(hwnd);
    // Reverting only discards the window's copy and answers null; the next plain call builds a
    // fresh one.
    if (revert) {
      if (it != table.systemMenus.end()) {
        DestroyLocked(it->second);
        table.systemMenus.erase(it);
      }
      return nullptr;
    }
    if (it != table.systemMenus.end()) return it->second;
  }
  HMENU menu = BuildSystemMenu();
  Guard guard(UserLock());
  // The lock was free while the menu was built, so the window may have gone. Without this test the
  // menu would be stored for a window that no longer releases it.
  if (!FindWindowLocked(hwnd)) {
    DestroyLocked(menu);
    return nullptr;
  }
  Table().systemMenus[hwnd] = menu;
  return menu;
}

HMENU GetMenu(HWND hwnd) {
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  // The `id` field holds a child's control id but a top-level window's menu handle, so a child
  // must be refused before the cast.
  if (!w || w->IsChild()) return nullptr;
  return reinterpret_cast<HMENU>(w->id);
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
  {
    Guard guard(UserLock());
    Window* w = GetWindowLocked(hwnd);
    if (!w) return FALSE;
    if (w->IsChild()) {
      SetLastError(ERROR_CHILD_WINDOW_MENU);
      return FALSE;
    }
    Menu* m = nullptr;
    // Checked before anything changes. A null menu is allowed and removes the bar.
    if (menu && !(m = GetMenuLocked(menu))) return FALSE;
    // The old menu is detached, not destroyed, and the window's end will no longer take it along.
    // Clearing comes before setting so that giving the same menu again leaves it attached.
    if (Menu* old = w->id ? GetMenuLocked(reinterpret_cast<HMENU>(w->id)) : nullptr; old && old->barWindow == hwnd)
      old->barWindow = nullptr;
    if (m) m->barWindow = hwnd;
    w->id = reinterpret_cast<LONG_PTR>(menu);
  }
  // Called once the block above has released the lock and the window already names its new menu.
  FrameChanged(hwnd);
  return TRUE;
}

HMENU LoadMenuIndirectW(const MENUTEMPLATEW* menuTemplate) {
  if (!menuTemplate) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Templates are read up to their own end marker; their size is not given.
  return MenuFromTemplate(reinterpret_cast<const BYTE*>(menuTemplate), static_cast<size_t>(1) << 30,
                          ERROR_INVALID_PARAMETER);
}

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) {
  HRSRC found = FindResourceW(instance, name, RT_MENU);
  if (!found) return nullptr;
  HGLOBAL data = LoadResource(instance, found);
  DWORD size = SizeofResource(instance, found);
  // Four bytes are the least that can hold the version and offset words.
  if (!data || size < 4) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // A resource has a known size: read within it.
  return MenuFromTemplate(static_cast<const BYTE*>(LockResource(data)), size, ERROR_INVALID_DATA);
}
