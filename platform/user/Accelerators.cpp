// Accelerator tables: made from ACCEL arrays or resources, and keystrokes
// turned into WM_COMMAND and WM_SYSCOMMAND as TranslateAcceleratorW does.
#include <algorithm>
#include <map>
#include <vector>

#include "platform/resources/resourceapi.h"
#include "platform/user/MenuObjects.h"

namespace qmv::platform::user {
namespace {

// Both members are touched only with UserLock held.
struct AcceleratorTables {
  std::map<HACCEL, std::vector<ACCEL>> tables;
  ULONG_PTR next = 0x40000001;  // odd, far from the menus' numbers
};

// The object is never destroyed, so calls made while statics are torn down at exit still find it.
AcceleratorTables& Tables() {
  static auto* tables = new AcceleratorTables;
  return *tables;
}

HACCEL AddTable(std::vector<ACCEL> entries) {
  Guard guard(UserLock());
  auto& t = Tables();
  auto handle = reinterpret_cast<HACCEL>(t.next);
  // Steps of two keep the handles odd: 0x40000001, then 0x40000003. A destroyed table's number is
  // not handed out to the next one, so a stale handle fails the look-up.
  t.next += 2;
  t.tables[handle] = std::move(entries);
  return handle;
}

// Callers get their own copy and can go through it without the lock, even if the table is
// destroyed meanwhile.
bool Copy(HACCEL table, std::vector<ACCEL>& out) {
  Guard guard(UserLock());
  auto it = Tables().tables.find(table);
  if (it == Tables().tables.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  out = it->second;
  return true;
}

// GetKeyState puts "down" in the high bit and the toggle state in the low one, so 0x0001 is a key
// that is up.
bool KeyDown(SHORT state) { return (state & 0x8000) != 0; }

// Sends what an accelerator stands for; the menu item with its command, when
// there is one, gets the messages of a menu about to open.
void Dispatch(HWND hwnd, WORD command) {
  HMENU bar = GetMenu(hwnd);
  HMENU system = nullptr;
  bool inSystem = false, inBar = false, disabled = false;
  HMENU popup = nullptr;
  int popupIndex = -1;
  system = (GetWindowLongW(hwnd, GWL_STYLE) & WS_SYSMENU) ? GetSystemMenu(hwnd, FALSE) : nullptr;
  {
    // Menu pointers are used only while this lock is held; handles, flags and an index are all
    // that leave the block. It ends before any message is sent, because a window procedure may run
    // arbitrary code.
    Guard guard(UserLock());
    if (system) {
      Menu* sysMenu = GetMenuLocked(system);
      if (sysMenu && FindItemLocked(sysMenu, command, false)) inSystem = true;
    }
    // The system menu comes first: a command found there is not looked up in the bar and goes out
    // as WM_SYSCOMMAND.
    if (!inSystem && bar) {
      Menu* owner = nullptr;
      if (Menu* m = GetMenuLocked(bar); m && FindItemLocked(m, command, false, &owner)) {
        inBar = true;
        // An item placed directly on the bar has no popup to announce, so popup stays null.
        if (owner != m) {
          // The popup that holds the item, and the place of the item that opens it.
          popup = owner->handle;
          std::vector<Menu*> pending{m};
          // Breadth-first search from the bar. The vector grows during the walk, hence indexes
          // rather than iterators, and the limit of 256 ends it even if menus contain each other.
          // For an item in the second popup of the bar, popupIndex becomes 1.
          for (size_t n = 0; n < pending.size() && popupIndex < 0 && n < 256; ++n) {
            for (size_t i = 0; i < pending[n]->items.size(); ++i) {
              HMENU sub = pending[n]->items[i].submenu;
              if (sub == popup) popupIndex = static_cast<int>(i);
              if (Menu* subMenu = sub ? GetMenuLocked(sub) : nullptr) pending.push_back(subMenu);
            }
          }
        }
      }
    }
  }
  bool enabled = IsWindowEnabled(hwnd) != FALSE;
  bool captured = GetCapture() != nullptr;
  if ((inBar || inSystem) && enabled && !captured) {
    HMENU menu = inSystem ? system : bar;
    // Programs often grey or enable items in response to these messages, so the item's state is
    // read only after them.
    SendMessageW(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
    if (inBar && popup) {
      SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(popupIndex, FALSE));
    }
  }
  if (inBar || inSystem) {
    UINT state = GetMenuState(inSystem ? system : bar, command, MF_BYCOMMAND);
    // GetMenuState gives -1 when the item is gone, for instance removed by a handler just now;
    // that alone does not block the command.
    disabled = state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED));
    // A minimised window gets no command from its menu's accelerators.
    if (!inSystem && IsIconic(hwnd)) disabled = true;
  }
  // The handlers above may have destroyed the window.
  if (disabled || !IsWindow(hwnd)) return;
  // A command in neither menu skips the menu checks and is sent as WM_COMMAND. The 1 in the high
  // word marks an accelerator; a menu choice has 0 there.
  if (inSystem)
    SendMessageW(hwnd, WM_SYSCOMMAND, command, 0);
  else
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(command, 1), 0);
}

}  // namespace
}  // namespace qmv::platform::user

using namespace qmv::platform::user;

HACCEL CreateAcceleratorTableW(LPACCEL entries, int count) {
  if (!entries || count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<ACCEL> table(entries, entries + count);
  // Bit 0x80 only marks the last entry of a resource table, so it is dropped here as
  // LoadAcceleratorsW does: 0x89 becomes 0x09, FVIRTKEY with FCONTROL.
  for (auto& e : table) e.fVirt &= 0x7F;
  return AddTable(std::move(table));
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  Guard guard(UserLock());
  return Tables().tables.erase(table) ? TRUE : FALSE;
}

int CopyAcceleratorTableW(HACCEL table, LPACCEL entries, int count) {
  std::vector<ACCEL> copy;
  if (!Copy(table, copy)) return 0;
  // Without a buffer the answer is the number of entries, so a caller can ask first and allocate
  // after.
  if (!entries) return static_cast<int>(copy.size());
  // With five entries, a count of 2 copies two, a count of 9 copies five, and a negative count
  // copies none.
  int n = std::min(count, static_cast<int>(copy.size()));
  std::copy(copy.begin(), copy.begin() + std::max(n, 0), entries);
  return std::max(n, 0);
}

HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name) {
  HRSRC found = FindResourceW(instance, name, RT_ACCELERATOR);
  if (!found) return nullptr;
  auto* data = static_cast<const BYTE*>(LockResource(LoadResource(instance, found)));
  DWORD size = SizeofResource(instance, found);
  // Entries of eight bytes {flags, key, command, padding}; the last has 0x80.
  std::vector<ACCEL> table;
  // Reading stops at the marked entry or when fewer than eight bytes remain, so a table without
  // the mark still ends within the resource. The words are little-endian: bytes 0x41 0x00 make key
  // 0x0041.
  for (DWORD at = 0; at + 8 <= size; at += 8) {
    ACCEL e;
    e.fVirt = static_cast<BYTE>(data[at] & 0x7F);
    e.key = static_cast<WORD>(data[at + 2] | (data[at + 3] << 8));
    e.cmd = static_cast<WORD>(data[at + 4] | (data[at + 5] << 8));
    table.push_back(e);
    if (data[at] & 0x80) break;
  }
  if (table.empty()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return AddTable(std::move(table));
}

int TranslateAcceleratorW(HWND hwnd, HACCEL table, LPMSG msg) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::vector<ACCEL> entries;
  if (!Copy(table, entries)) return 0;
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  UINT message = msg->message;
  bool keyDown = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  bool character = message == WM_CHAR || message == WM_SYSCHAR;
  if (!keyDown && !character) return 0;
  bool shift = KeyDown(GetKeyState(VK_SHIFT));
  bool control = KeyDown(GetKeyState(VK_CONTROL));
  // Alt is the context bit of the keystroke, as the system keys carry it.
  bool alt = (msg->lParam & (1 << 29)) != 0 || KeyDown(GetKeyState(VK_MENU));
  // The first matching entry wins, so the order of the table matters when two entries share a
  // keystroke.
  for (const ACCEL& e : entries) {
    bool match = false;
    if (e.fVirt & FVIRTKEY) {
      // Modifiers must match exactly: an entry for Ctrl+S ignores Ctrl+Shift+S.
      match = keyDown && msg->wParam == e.key && ((e.fVirt & FSHIFT) != 0) == shift &&
              ((e.fVirt & FCONTROL) != 0) == control && ((e.fVirt & FALT) != 0) == alt;
    } else {
      // Shift and Control are not compared, since the character code already reflects them: "a"
      // and "A" are different keys here.
      match = character && msg->wParam == e.key && ((e.fVirt & FALT) != 0) == (message == WM_SYSCHAR || alt);
    }
    if (!match) continue;
    Dispatch(hwnd, e.cmd);
    // The keystroke counts as handled even when Dispatch sent nothing because the item was
    // disabled.
    return 1;
  }
  return 0;
}
