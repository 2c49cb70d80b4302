// The modal menu loop: popups tracked by TrackPopupMenu(Ex), a window's menu
// bar tracked from the keyboard (SC_KEYMENU) and the mouse (SC_MOUSEMENU),
// the windows that show popups, and what is asked of the bar from outside
// (DrawMenuBar, GetMenuBarInfo, GetMenuItemRect, MenuItemFromPoint).
//
// The loop runs on the owner's thread and takes its input from that thread's
// queue: keys wherever they were sent, the mouse through capture. Everything
// else is dispatched as a message loop would, so painting, timers and sent
// messages go on while a menu is open.
#include <algorithm>
#include <cwctype>

#include "platform/user/MenuObjects.h"
#include "platform/user/UserInternal.h"

namespace qmv::platform::user {
namespace {

// The name Windows itself gives its menu windows, so code that looks for a menu by class finds
// these popups too.
constexpr wchar_t kMenuClass[] = L"#32768";

// One open menu in the chain. The last entry of Tracker::levels is the deepest menu, and keys go
// to that one.
struct Level {
  HMENU menu = nullptr;
  HWND window = nullptr;  // null for the bar, drawn in its window's frame
};

// The state of one tracking run. It lives on the stack of TrackPopup or TrackBar, and t_tracker
// points at it between Begin and Finish, so Finish has to run before it goes out of scope.
struct Tracker {
  HWND owner = nullptr;
  UINT flags = 0;
  bool notify = true;
  bool barMode = false;
  bool system = false;  // the window menu
  bool rtl = false;
  bool keyboard = false;
  UINT dpi = USER_DEFAULT_SCREEN_DPI;
  std::vector<Level> levels;  // the bar (bar mode) or the first popup, then submenus
  bool done = false;
  // Tells a chosen command from a dismissal. Both set `done`, but Finish posts a command just when
  // this is set.
  bool chosen = false;
  UINT command = 0;
  HMENU chosenMenu = nullptr;
  int chosenIndex = -1;
  HWND captured = nullptr;
  // The run this one was started inside, for example by a handler that opens a popup with
  // TPM_RECURSE. Finish makes it current again.
  Tracker* outer = nullptr;
};

// The innermost run on this thread, or null. While it is set, hovering and SC_ menu commands are
// ignored, and a new popup needs TPM_RECURSE.
thread_local Tracker* t_tracker = nullptr;

// What a popup window keeps from its creation: its menu (MN_GETHMENU answers
// it from the first message on, before the loop knows the window) and the
// width of its frame, which is the window's non-client area as on Windows, so
// that a program may paint the frame itself (WM_NCPAINT).
struct PopupCreation {
  HMENU menu;
  int frame;
};
// Byte offsets into the window's extra memory. RegisterMenuClass reserves two LONG_PTR for them,
// so another slot needs a larger cbWndExtra.
constexpr int kMenuSlot = 0;
constexpr int kFrameSlot = static_cast<int>(sizeof(LONG_PTR));

LRESULT CALLBACK MenuWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    // The slots are filled here because WM_NCCALCSIZE comes later in creation and already needs
    // the frame width. With no creation parameter they keep their initial zeros, which means no
    // frame.
    case WM_NCCREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      if (const auto* made = static_cast<const PopupCreation*>(cs->lpCreateParams)) {
        SetWindowLongPtrW(hwnd, kMenuSlot, reinterpret_cast<LONG_PTR>(made->menu));
        SetWindowLongPtrW(hwnd, kFrameSlot, made->frame);
      }
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    case WM_NCCALCSIZE: {
      // The cast holds for both forms of the message: with wParam TRUE, lParam points at an
      // NCCALCSIZE_PARAMS, whose first member is this same rectangle.
      RECT* r = reinterpret_cast<RECT*>(lParam);
      const int frame = static_cast<int>(GetWindowLongPtrW(hwnd, kFrameSlot));
      InflateRect(r, -frame, -frame);
      // Keeps a window smaller than its two frames from getting an inverted client area. With a
      // frame of 3, a window from 0 to 4 shrinks to left 3, right 1, and right is then set to 3.
      if (r->right < r->left) r->right = r->left;
      if (r->bottom < r->top) r->bottom = r->top;
      return 0;
    }
    case WM_NCPAINT: {
      HDC dc = GetWindowDC(hwnd);
      PaintPopupFrame(dc, hwnd, static_cast<int>(GetWindowLongPtrW(hwnd, kFrameSlot)));
      ReleaseDC(hwnd, dc);
      return 0;
    }
    // A click on a popup must not activate it, so the owner stays the active window while its menu
    // is open.
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    // Claims the background as erased, so nothing is wiped between two paintings and the popup
    // doesn't flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      // Items are laid out in window coordinates, frame included.
      const int frame = static_cast<int>(GetWindowLongPtrW(hwnd, kFrameSlot));
      // The client area starts `frame` pixels inside the window. With a frame of 3, an item laid
      // out at x = 3 is drawn at client x = 0.
      SetViewportOrgEx(dc, -frame, -frame, nullptr);
      Tracker* t = t_tracker;
      // Outer runs are searched too, since a nested loop also dispatches the paint messages of the
      // popups that were open before it. BeginPaint and EndPaint validate the window even when no
      // level matches.
      for (; t; t = t->outer) {
        for (const Level& level : t->levels) {
          if (level.window == hwnd) PaintPopupMenu(dc, level.menu, t->owner, t->rtl, t->keyboard);
        }
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case MN_GETHMENU:
      return GetWindowLongPtrW(hwnd, kMenuSlot);
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

void RegisterMenuClass() {
  // The static initializer runs once per process, and C++ makes other threads wait for it, so the
  // class is registered a single time.
  static bool done = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_SAVEBITS | CS_DBLCLKS | CS_GLOBALCLASS;
    wc.lpfnWndProc = MenuWindowProc;
    wc.cbWndExtra = 2 * static_cast<int>(sizeof(LONG_PTR));
    wc.lpszClassName = kMenuClass;
    RegisterClassExW(&wc);
    Guard guard(UserLock());
    if (auto cls = FindClassLocked(kMenuClass, nullptr)) cls->system = true;
    return true;
  }();
  (void)done;
}

// ---- Reading and marking menus (each takes the lock itself) ----

bool ItemAt(HMENU menu, int index, MenuItem& out) {
  Guard guard(UserLock());
  Menu* m = GetMenuLocked(menu);
  // A stale handle or an index of -1 (nothing selected) fails here, so callers may pass
  // SelectedOf's result straight in.
  if (!m || index < 0 || static_cast<size_t>(index) >= m->items.size()) return false;
  // Copied out under the lock, so a caller can go on using the item after sending messages whose
  // handlers may change or destroy the menu.
  out = m->items[static_cast<size_t>(index)];
  return true;
}

// A menu that no longer exists counts as empty, so loops over its items simply don't run.
int ItemCount(HMENU menu) {
  Guard guard(UserLock());
  Menu* m = GetMenuLocked(menu);
  return m ? static_cast<int>(m->items.size()) : 0;
}

// Returns -1 both for no selection and for a menu that is gone.
int SelectedOf(HMENU menu) {
  Guard guard(UserLock());
  Menu* m = GetMenuLocked(menu);
  return m ? m->selected : -1;
}

// Puts the tracking state into the shared Menu object, where GetMenuBarInfo and GetMenuItemRect
// read it. A menu destroyed while it was open is skipped silently.
void MarkMenu(HMENU menu, int selected, HWND window, bool cues) {
  Guard guard(UserLock());
  if (Menu* m = GetMenuLocked(menu)) {
    m->selected = selected;
    m->window = window;
    m->keyboardCues = cues;
  }
}

void MarkDropped(HMENU bar, bool dropped) {
  Guard guard(UserLock());
  if (Menu* m = GetMenuLocked(bar)) m->dropped = dropped;
}

bool Disabled(const MenuItem& item) { return (item.state & (MF_GRAYED | MF_DISABLED)) != 0; }

// The bar is part of the window's frame, hence RDW_FRAME. RDW_UPDATENOW paints before returning,
// which sends messages, so callers do this after releasing the lock.
void RedrawBar(HWND hwnd) {
  RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOCHILDREN);
}

void RedrawLevel(const Tracker& t, const Level& level) {
  if (level.window) {
    InvalidateRect(level.window, nullptr, FALSE);
  } else {
    RedrawBar(t.owner);
  }
}

// The mnemonic of an item's text: the character after a single '&'.
WCHAR Mnemonic(const std::wstring& text) {
  // "R&&D &x" gives 'X': the doubled ampersand is stepped over as a pair. The scan ends at a tab,
  // so accelerator text is not searched, and a trailing '&' with nothing after it is ignored.
  for (size_t i = 0; i + 1 < text.size() && text[i] != L'\t'; ++i) {
    if (text[i] != L'&') continue;
    if (text[i + 1] == L'&') {
      ++i;
      continue;
    }
    return static_cast<WCHAR>(std::towupper(text[i + 1]));
  }
  return 0;
}

// ---- Selection, opening and closing ----

bool IsBarLevel(const Tracker& t, size_t level) { return t.barMode && level == 0; }

void Select(Tracker& t, size_t level, int index, bool byMouse);
void CloseFrom(Tracker& t, size_t level);

void Notify(Tracker& t, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The owner is checked at each message, because the handler of an earlier one may have destroyed
  // it.
  if (t.notify && IsWindow(t.owner)) SendMessageW(t.owner, msg, wParam, lParam);
}

// Moves the selection of one level and tells the owner. An index of -1 clears the selection
// without a WM_MENUSELECT.
void Select(Tracker& t, size_t level, int index, bool byMouse) {
  if (level >= t.levels.size()) return;
  HMENU menu = t.levels[level].menu;
  // Mouse moves within the same item stop here, so they cause no repeated redraws or messages and
  // leave an open submenu alone.
  if (SelectedOf(menu) == index) return;
  // Deeper popups belong to the item that was selected before, so they go before the new one is
  // marked.
  CloseFrom(t, level + 1);
  MarkMenu(menu, index, t.levels[level].window, t.keyboard);
  RedrawLevel(t, t.levels[level]);
  MenuItem item;
  if (index < 0 || !ItemAt(menu, index, item)) return;
  // The type supplies the bitmap and owner-draw bits, the state the greyed and checked ones, so
  // both are merged before masking.
  UINT flags = (item.type | item.state) & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_BITMAP | MF_OWNERDRAW);
  flags |= MF_HILITE;
  if (item.submenu) flags |= MF_POPUP;
  if (byMouse) flags |= MF_MOUSESELECT;
  if (t.system) flags |= MF_SYSMENU;
  // WM_MENUSELECT identifies an item with a submenu by its position and others by command id: a
  // submenu at index 2 is reported as 2, whatever id it has.
  UINT id = item.submenu ? static_cast<UINT>(index) : item.id;
  Notify(t, WM_MENUSELECT, MAKEWPARAM(id, flags), reinterpret_cast<LPARAM>(menu));
}

// Closes popups from the deepest up until `level` entries are left, so CloseFrom(t, 1) keeps just
// the first level and CloseFrom(t, 0) empties the chain.
void CloseFrom(Tracker& t, size_t level) {
  while (t.levels.size() > level) {
    Level closing = t.levels.back();
    // Taken off the list before the owner is told, so a handler that runs now no longer finds this
    // level in the tracker.
    t.levels.pop_back();
    if (closing.window) {
      // Sent while the popup window still exists; it is destroyed right after.
      Notify(t, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(closing.menu), MAKELPARAM(0, t.system ? MF_SYSMENU : 0));
      DestroyWindow(closing.window);
    }
    // Clears the selection and the window from the menu, so that GetMenuItemRect doesn't use a
    // destroyed window.
    MarkMenu(closing.menu, -1, nullptr, false);
  }
  if (t.barMode && t.levels.size() == 1) {
    bool wasDropped = false;
    {
      Guard guard(UserLock());
      Menu* bar = GetMenuLocked(t.levels[0].menu);
      wasDropped = bar && bar->dropped;
      if (bar) bar->dropped = false;
    }
    // Done outside the block above, because the redraw sends messages and must not run under the
    // lock.
    if (wasDropped) RedrawBar(t.owner);
  }
}

// Where a popup goes: at the point with the TPM_ alignment, moved onto the
// monitor's work area, and off the excluded rectangle when one is given.
POINT PlacePopup(const Tracker& t, POINT at, SIZE size, UINT flags, const RECT* avoid, bool vertical) {
  HMONITOR monitor = MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  RECT work = PrimaryWorkArea();
  // Despite its name, `work` is the whole monitor unless TPM_WORKAREA is given. If the monitor
  // can't be queried, the primary work area stays in use.
  if (monitor && GetMonitorInfoW(monitor, &info)) work = (flags & TPM_WORKAREA) ? info.rcWork : info.rcMonitor;
  POINT p = at;
  bool rtl = t.rtl;
  if (flags & TPM_CENTERALIGN) {
    p.x -= size.cx / 2;
  } else if ((flags & TPM_RIGHTALIGN) || (rtl && !(flags & TPM_CENTERALIGN))) {
    p.x -= size.cx;
  }
  if (flags & TPM_VCENTERALIGN) {
    p.y -= size.cy / 2;
  } else if (flags & TPM_BOTTOMALIGN) {
    p.y -= size.cy;
  }
  if (avoid) {
    RECT placed{p.x, p.y, p.x + size.cx, p.y + size.cy};
    RECT overlap;
    if (IntersectRect(&overlap, &placed, avoid)) {
      if (vertical) {
        // With an excluded band from 100 to 120 and a popup 200 high at y = 110, the popup moves
        // to 120 if 320 still fits. With the area ending at 300 it goes above instead, to 100 -
        // 200 = -100, which the limits below then raise to the area's top.
        p.y = (avoid->bottom + size.cy <= work.bottom) ? avoid->bottom : avoid->top - size.cy;
      } else {
        p.x = (avoid->right + size.cx <= work.right) ? avoid->right : avoid->left - size.cx;
      }
    }
  }
  // Right and bottom are corrected first and left and top last, so a popup larger than the area
  // keeps its top left corner visible. One 1200 high in an area from 0 to 1080 gets y = -120 and
  // then 0. These limits come after the exclusion and win over it.
  if (p.x + size.cx > work.right) p.x = work.right - size.cx;
  if (p.y + size.cy > work.bottom) p.y = work.bottom - size.cy;
  p.x = std::max<LONG>(p.x, work.left);
  p.y = std::max<LONG>(p.y, work.top);
  return p;
}

HWND ShowPopupWindow(const Tracker& t, HMENU menu, POINT at, SIZE size) {
  RegisterMenuClass();
  // Lives on this stack frame, which is enough: the window procedure reads it during WM_NCCREATE,
  // inside CreateWindowExW, and keeps copies of the values.
  PopupCreation made{menu, MetricsForMenus(t.dpi).frame};
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kMenuClass, nullptr, WS_POPUP,
                                at.x, at.y, size.cx, size.cy, t.owner, nullptr, nullptr, &made);
  if (!window) return nullptr;
  // Starts the popup with nothing selected and records its window in the menu before it becomes
  // visible.
  MarkMenu(menu, -1, window, t.keyboard);
  // Shown without activation, so the owner keeps the focus.
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  return window;
}

int FirstSelectable(HMENU menu, int from, int step);

// Opens the submenu of the selected item of `level` (for the bar: below its
// item; for a popup: beside its item).
void OpenSubmenu(Tracker& t, size_t level, bool selectFirst) {
  if (level >= t.levels.size()) return;
  HMENU parent = t.levels[level].menu;
  // Works from the menu's current selection, so callers must call Select on the item first.
  int index = SelectedOf(parent);
  MenuItem item;
  if (!ItemAt(parent, index, item) || !item.submenu || Disabled(item)) return;
  // The submenu is already open, so it is left as it is rather than closed and built again.
  if (t.levels.size() > level + 1 && t.levels[level + 1].menu == item.submenu) return;
  CloseFrom(t, level + 1);
  HMENU sub = item.submenu;
  // Comes before the layout, because owners commonly add, remove or grey items in answer to it and
  // the size must reflect that.
  Notify(t, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), MAKELPARAM(index, t.system ? TRUE : FALSE));
  // The handler may have destroyed the submenu or called EndMenu, and in either case nothing is
  // shown.
  if (!IsMenu(sub) || t.done) return;
  SIZE size = LayoutPopupMenu(sub, t.owner, t.dpi, false);
  MenuMetrics mm = MetricsForMenus(t.dpi);
  // The item that opens it, on the screen.
  RECT itemRect = item.rect;
  RECT origin{};
  if (IsBarLevel(t, level)) {
    GetWindowRect(t.owner, &origin);
    // Read again for the bar, since the WM_INITMENUPOPUP handler may have changed it and `item` is
    // a copy from before.
    if (!ItemAt(parent, index, item)) return;
    itemRect = item.rect;
  } else {
    GetWindowRect(t.levels[level].window, &origin);
    if (t.rtl) {
      LONG width = origin.right - origin.left;
      // Item rectangles are stored left to right, so a right-to-left popup mirrors them. In a
      // window 200 wide, an item from 10 to 60 appears from 140 to 190. HitTest applies the
      // opposite step to the mouse.
      itemRect = RECT{width - itemRect.right, itemRect.top, width - itemRect.left, itemRect.bottom};
    }
  }
  OffsetRect(&itemRect, origin.left, origin.top);
  POINT at;
  UINT flags = TPM_WORKAREA;
  const RECT* avoid = nullptr;
  RECT beside{};
  bool vertical = false;
  if (IsBarLevel(t, level)) {
    at = POINT{t.rtl ? itemRect.right : itemRect.left, itemRect.bottom};
    beside = itemRect;
    avoid = &beside;
    vertical = true;
  } else {
    // The submenu overlaps its parent by one border. With a parent from 100 to 300 and a border of
    // 3, it starts at 297; right to left the point is 103, and PlacePopup then subtracts the width
    // so the popup ends there.
    at = POINT{t.rtl ? origin.left + mm.border : origin.right - mm.border, itemRect.top - mm.border};
    beside = RECT{origin.left + mm.border, itemRect.top, origin.right - mm.border, itemRect.bottom};
    avoid = &beside;
  }
  POINT placed = PlacePopup(t, at, size, flags, avoid, vertical);
  HWND window = ShowPopupWindow(t, sub, placed, size);
  if (!window) return;
  t.levels.push_back(Level{sub, window});
  if (IsBarLevel(t, level)) {
    MarkDropped(parent, true);
    RedrawBar(t.owner);
  }
  // Keyboard users get the first item selected at once, while the mouse opens a submenu with no
  // selection.
  if (selectFirst) Select(t, level + 1, FirstSelectable(sub, -1, 1), false);
}

// Finds the next item that isn't a separator, going round at the ends; greyed items count. With 4
// items, from -1 by +1 tries 0 first, and from 0 by -1 gives -1, which the double modulo turns
// into 3. `from` itself is tried last, so a lone item finds itself. An empty menu skips the loop,
// and with it a division by zero.
int FirstSelectable(HMENU menu, int from, int step) {
  int n = ItemCount(menu);
  for (int k = 1; k <= n; ++k) {
    int i = ((from + step * k) % n + n) % n;
    MenuItem item;
    if (ItemAt(menu, i, item) && !(item.type & MFT_SEPARATOR)) return i;
  }
  return -1;
}

// Just records the choice and ends the loop. The owner hears of it in Finish, after the popups are
// closed.
void Choose(Tracker& t, size_t level, int index) {
  MenuItem item;
  if (!ItemAt(t.levels[level].menu, index, item)) return;
  t.chosen = true;
  t.command = item.id;
  t.chosenMenu = t.levels[level].menu;
  t.chosenIndex = index;
  t.done = true;
}

// Enter on an item, a mnemonic or a click: opens a submenu or chooses a
// command; a greyed item stays selected and does nothing.
void Activate(Tracker& t, size_t level, int index, bool byKeyboard) {
  MenuItem item;
  // For a submenu the item must already be the selected one, because OpenSubmenu goes by the
  // selection and not by `index`.
  if (!ItemAt(t.levels[level].menu, index, item) || (item.type & MFT_SEPARATOR) || Disabled(item)) return;
  if (item.submenu) {
    OpenSubmenu(t, level, byKeyboard);
  } else {
    Choose(t, level, index);
  }
}

// Steps along the bar with wraparound. Select closes the popup of the item being left; with
// `open`, the new item's popup follows with its first entry selected.
void MoveOnBar(Tracker& t, int step, bool open) {
  HMENU bar = t.levels[0].menu;
  int next = FirstSelectable(bar, SelectedOf(bar), step);
  if (next < 0) return;
  Select(t, 0, next, false);
  if (open) OpenSubmenu(t, 0, true);
}

void OnMnemonic(Tracker& t, WCHAR ch) {
  // Just the deepest open menu is searched; the menus above it don't take part.
  size_t level = t.levels.size() - 1;
  HMENU menu = t.levels[level].menu;
  WCHAR upper = static_cast<WCHAR>(std::towupper(ch));
  std::vector<int> matches;
  int n = ItemCount(menu);
  for (int i = 0; i < n; ++i) {
    MenuItem item;
    // Owner-drawn and bitmap items show no text of their own, so they are left for the owner to
    // match through WM_MENUCHAR.
    if (ItemAt(menu, i, item) && !(item.type & (MFT_SEPARATOR | MFT_OWNERDRAW | MFT_BITMAP)) &&
        Mnemonic(item.text) == upper)
      matches.push_back(i);
  }
  if (matches.size() == 1) {
    Select(t, level, matches[0], false);
    Activate(t, level, matches[0], true);
    return;
  }
  if (matches.size() > 1) {
    int current = SelectedOf(menu);
    // Several items sharing a letter are stepped through without running one. For matches 1 and 4,
    // selection 1 moves to 4, 4 goes back to 1, and no selection (-1) gives 1. This needs
    // `matches` in ascending order, which the loop above ensures.
    auto next = std::upper_bound(matches.begin(), matches.end(), current);
    Select(t, level, next == matches.end() ? matches[0] : *next, false);
    return;
  }
  if (!t.notify) return;
  UINT kind = (IsBarLevel(t, level) ? 0u : static_cast<UINT>(MF_POPUP)) | (t.system ? MF_SYSMENU : 0u);
  // The owner answers with the action in the high word and an item position in the low word.
  LRESULT answer = SendMessageW(t.owner, WM_MENUCHAR, MAKEWPARAM(ch, kind), reinterpret_cast<LPARAM>(menu));
  int index = LOWORD(answer);
  switch (HIWORD(answer)) {
    case MNC_CLOSE:
      t.done = true;
      break;
    case MNC_EXECUTE:
      Select(t, level, index, false);
      Activate(t, level, index, true);
      break;
    case MNC_SELECT:
      Select(t, level, index, false);
      break;
    default:
      break;
  }
}

// A key pressed while the menu is open; false for keys it leaves alone.
bool OnKey(Tracker& t, UINT vk) {
  // Relies on at least one level being open, or the subtraction would wrap. Both callers of
  // RunLoop push the first level before starting it, and it is removed in Finish.
  size_t level = t.levels.size() - 1;
  bool onBar = IsBarLevel(t, level);
  HMENU menu = t.levels[level].menu;
  // Swapped once here, so in the cases below VK_RIGHT means onwards or into a submenu in both
  // reading directions.
  if (t.rtl && (vk == VK_LEFT || vk == VK_RIGHT)) vk = vk == VK_LEFT ? VK_RIGHT : VK_LEFT;
  // From the first key on, menus are marked and painted with keyboard cues, even if the mouse
  // opened them.
  t.keyboard = true;
  switch (vk) {
    case VK_UP:
    case VK_DOWN:
      if (onBar) {
        OpenSubmenu(t, 0, true);
      } else {
        Select(
            t, level,
            FirstSelectable(menu, SelectedOf(menu) < 0 && vk == VK_UP ? 0 : SelectedOf(menu), vk == VK_DOWN ? 1 : -1),
            false);
      }
      return true;
    case VK_HOME:
    case VK_END:
      if (!onBar) Select(t, level, FirstSelectable(menu, vk == VK_HOME ? -1 : 0, vk == VK_HOME ? 1 : -1), false);
      return true;
    case VK_RIGHT: {
      MenuItem item;
      if (onBar) {
        MoveOnBar(t, 1, false);
      } else if (ItemAt(menu, SelectedOf(menu), item) && item.submenu && !Disabled(item)) {
        OpenSubmenu(t, level, true);
      } else if (t.barMode) {
        // Closed explicitly because on a bar with a single item the selection doesn't change, so
        // Select would return early and leave the popup open.
        CloseFrom(t, 1);
        MoveOnBar(t, 1, true);
      }
      return true;
    }
    case VK_LEFT:
      if (onBar) {
        MoveOnBar(t, -1, false);
      } else if (level > (t.barMode ? 1u : 0u)) {
        CloseFrom(t, level);
      } else if (t.barMode) {
        CloseFrom(t, 1);
        MoveOnBar(t, -1, true);
      }
      return true;
    case VK_ESCAPE:
      // Escape goes back one menu at a time; a popup under the bar returns to the bar, and a
      // second Escape ends the run.
      if (level > 0) {
        CloseFrom(t, level);
      } else {
        t.done = true;
      }
      return true;
    case VK_RETURN:
      if (SelectedOf(menu) >= 0) Activate(t, level, SelectedOf(menu), true);
      return true;
    case VK_MENU:
    case VK_F10:
      t.done = true;
      return true;
    default:
      // Returning false makes RunLoop translate the key, and the resulting WM_CHAR reaches
      // OnMnemonic.
      return false;
  }
}

// The level and item under a screen point, deepest popup first; false when
// the point is on no menu.
bool HitTest(const Tracker& t, POINT screen, size_t* level, int* index) {
  for (size_t i = t.levels.size(); i-- > 0;) {
    RECT origin{};
    if (t.levels[i].window) {
      GetWindowRect(t.levels[i].window, &origin);
      if (!PtInRect(&origin, screen)) continue;
    } else {
      GetWindowRect(t.owner, &origin);
    }
    POINT p{screen.x - origin.left, screen.y - origin.top};
    // Popups are mirrored on screen but not in their rectangles, so x is turned round: in a window
    // 200 wide, 30 becomes 170.
    if (t.rtl && t.levels[i].window) p.x = (origin.right - origin.left) - p.x;
    Guard guard(UserLock());
    Menu* m = GetMenuLocked(t.levels[i].menu);
    if (!m) continue;
    for (size_t k = 0; k < m->items.size(); ++k) {
      if (PtInRect(&m->items[k].rect, p)) {
        *level = i;
        *index = static_cast<int>(k);
        return true;
      }
    }
    // A point on a popup's frame or between items is still a hit, with index -1, so a click there
    // doesn't dismiss the menu. The bar has no such rule: beside its items there is no hit.
    if (t.levels[i].window) {
      *level = i;
      *index = -1;
      return true;
    }
  }
  return false;
}

POINT ScreenPointOf(const MSG& msg) {
  POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
  // Client mouse messages carry client coordinates and need converting, while non-client ones are
  // in screen coordinates already.
  if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ClientToScreen(msg.hwnd, &p);
  return p;
}

void OnMouse(Tracker& t, const MSG& msg) {
  UINT m = msg.message;
  // The non-client messages follow the same order as the client ones, so an offset maps them:
  // WM_NCLBUTTONDOWN, 0xA1, becomes 0x201, WM_LBUTTONDOWN. `msg` stays unchanged, because
  // ScreenPointOf needs the original kind.
  if (m >= WM_NCMOUSEMOVE && m <= WM_NCXBUTTONDBLCLK) m = m - WM_NCMOUSEMOVE + WM_MOUSEMOVE;
  POINT screen = ScreenPointOf(msg);
  size_t level = 0;
  int index = -1;
  bool hit = HitTest(t, screen, &level, &index);
  // Double clicks count as presses, since the popup class has CS_DBLCLKS and a quick second press
  // arrives as one.
  const bool down = m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDBLCLK ||
                    m == WM_MBUTTONDOWN;
  const bool up = m == WM_LBUTTONUP || m == WM_RBUTTONUP;
  if (down) {
    if (!hit) {
      t.done = true;  // a click elsewhere dismisses the menu and goes no further
      return;
    }
    if (IsBarLevel(t, level)) {
      if (index < 0) return;
      if (SelectedOf(t.levels[0].menu) == index && t.levels.size() > 1) {
        t.done = true;  // the open item clicked again
        return;
      }
      Select(t, 0, index, true);
      MenuItem item;
      if (ItemAt(t.levels[0].menu, index, item) && item.submenu) OpenSubmenu(t, 0, false);
      return;
    }
    if (index >= 0) {
      Select(t, level, index, true);
      // Does nothing for a plain command, which is carried out when the button is released.
      OpenSubmenu(t, level, false);
    }
    return;
  }
  if (up) {
    // In a popup the right button chooses only with TPM_RIGHTBUTTON. The bar runs with no flags
    // and accepts either button.
    if (m == WM_RBUTTONUP && !(t.flags & TPM_RIGHTBUTTON) && !t.barMode) return;
    // A release outside the items leaves the menu open, so the click that opened it may end
    // elsewhere.
    if (!hit || index < 0) return;
    MenuItem item;
    if (!ItemAt(t.levels[level].menu, index, item)) return;
    if (IsBarLevel(t, level)) {
      // A command directly on the bar runs just when the button comes up over the item that is
      // still selected.
      if (!item.submenu && !Disabled(item) && SelectedOf(t.levels[0].menu) == index) Choose(t, 0, index);
      return;
    }
    // No earlier press on the item is needed, so pressing, dragging and releasing over a command
    // works. Items with a submenu were opened by the press or the move.
    if (!item.submenu) Activate(t, level, index, false);
    return;
  }
  // Leaving the menu keeps the last selection, so the keyboard can carry on from there.
  if (m != WM_MOUSEMOVE || !hit || index < 0) return;
  if (IsBarLevel(t, level)) {
    // Along the bar, the open popup follows the mouse.
    if (t.levels.size() > 1 && SelectedOf(t.levels[0].menu) != index) {
      Select(t, 0, index, true);
      OpenSubmenu(t, 0, false);
    }
    return;
  }
  if (SelectedOf(t.levels[level].menu) != index) {
    Select(t, level, index, true);
    OpenSubmenu(t, level, false);
  }
}

// The loop itself: until a command is chosen, the menu is dismissed, EndMenu
// is called or the owner goes away.
void RunLoop(Tracker& t) {
  // Makes WM_ENTERIDLE go out once per quiet spell; each message taken from the queue arms it
  // again.
  bool idleSent = false;
  while (!t.done) {
    // Checked on every round, because a message dispatched below may have destroyed the owner.
    if (!IsWindow(t.owner)) {
      t.done = true;
      break;
    }
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!idleSent) {
        // The owner may do work while the menu waits, or end it.
        idleSent = true;
        HWND shown = t.levels.empty() ? nullptr : t.levels.back().window;
        Notify(t, WM_ENTERIDLE, MSGF_MENU, reinterpret_cast<LPARAM>(shown));
        // Goes round again instead of waiting, since the handler may have called EndMenu or posted
        // something.
        continue;
      }
      WaitMessage();
      continue;
    }
    idleSent = false;
    if (msg.message == WM_QUIT) {
      // The program is ending: the menu goes, the quit stays for its loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      t.done = true;
      break;
    }
    // Taken whatever window the key was meant for and not dispatched, so the focused control
    // doesn't see keys typed into the menu.
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
      if (!OnKey(t, static_cast<UINT>(msg.wParam))) TranslateMessage(&msg);
      continue;
    }
    if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
      // Control characters are dropped; no mnemonic is looked up for them.
      if (msg.wParam >= L' ') OnMnemonic(t, static_cast<WCHAR>(msg.wParam));
      continue;
    }
    if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP || msg.message == WM_DEADCHAR ||
        msg.message == WM_SYSDEADCHAR)
      continue;
    if (IsMouseMessage(msg.message)) {
      OnMouse(t, msg);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Starts tracking: the messages of a menu about to open, capture.
void Begin(Tracker& t, HMENU menu, bool popup) {
  t.outer = t_tracker;
  // Made current before the first message goes out, so EndMenu called from a handler ends this
  // run. That is why both callers test `done` after Begin.
  t_tracker = &t;
  t.dpi = GetDpiForWindow(t.owner);
  Notify(t, WM_ENTERMENULOOP, popup ? TRUE : FALSE, 0);
  Notify(t, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
}

// Ends tracking: every popup closed, the closing messages, and the command
// for the owner (unless the caller takes it).
UINT Finish(Tracker& t, bool popup) {
  CloseFrom(t, 0);
  // Capture is given up only if it is still the one taken here, as another window may have claimed
  // it meanwhile.
  if (t.captured && GetCapture() == t.captured) ReleaseCapture();
  if (t.barMode) RedrawBar(t.owner);
  // Flags of 0xFFFF with no menu tell the owner that the menu has closed, which programs use to
  // clear their status text.
  Notify(t, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
  Notify(t, WM_EXITMENULOOP, popup ? TRUE : FALSE, 0);
  // Unlinked after the closing messages, whose handlers therefore still see a menu as active, and
  // before the command is posted.
  t_tracker = t.outer;
  if (!t.chosen) return 0;
  // With TPM_RETURNCMD or TPM_NONOTIFY no message is posted, and the id goes back through the
  // return value alone.
  if ((t.flags & TPM_RETURNCMD) || (t.flags & TPM_NONOTIFY) || !IsWindow(t.owner)) return t.command;
  DWORD style = 0;
  MENUINFO info{};
  info.cbSize = sizeof info;
  info.fMask = MIM_STYLE;
  // The style is read from the menu holding the chosen item, which may be a submenu, not from the
  // one tracking began with.
  if (GetMenuInfo(t.chosenMenu, &info)) style = info.dwStyle;
  if (t.system) {
    // Commands are posted, not sent, so they run after the tracking has unwound and may open
    // another menu.
    PostMessageW(t.owner, WM_SYSCOMMAND, t.command, 0);
  } else if (style & MNS_NOTIFYBYPOS) {
    PostMessageW(t.owner, WM_MENUCOMMAND, static_cast<WPARAM>(t.chosenIndex), reinterpret_cast<LPARAM>(t.chosenMenu));
  } else {
    PostMessageW(t.owner, WM_COMMAND, MAKEWPARAM(t.command, 0), 0);
  }
  return t.command;
}

UINT TrackPopup(HMENU menu, UINT flags, int x, int y, HWND owner, const RECT* exclude, bool system) {
  Tracker t;
  t.owner = owner;
  t.flags = flags;
  t.notify = !(flags & TPM_NONOTIFY);
  t.system = system;
  t.rtl = (flags & TPM_LAYOUTRTL) != 0;
  Begin(t, menu, true);
  // The opening messages may have ended the run or destroyed the menu. Finish runs even so, to
  // match what Begin sent and to restore the outer run.
  if (!t.done && IsMenu(menu)) {
    Notify(t, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, system ? TRUE : FALSE));
    SIZE size = LayoutPopupMenu(menu, owner, t.dpi, false);
    POINT at = PlacePopup(t, POINT{x, y}, size, flags, exclude, (flags & TPM_VERTICAL) != 0);
    if (HWND window = ShowPopupWindow(t, menu, at, size)) {
      t.levels.push_back(Level{menu, window});
      // Brings mouse input from outside the popups to this thread, which is how a click elsewhere
      // gets noticed.
      SetCapture(window);
      t.captured = window;
      RunLoop(t);
    }
  }
  return Finish(t, true);
}

// The menu bar, from the keyboard or the mouse: `item` selected, opened when
// `open`.
void TrackBar(HWND hwnd, int item, bool open, bool byMouse) {
  HMENU bar = GetMenu(hwnd);
  // A negative item comes from a bar with nothing but separators, and there is nothing to track
  // then.
  if (!bar || item < 0) return;
  Tracker t;
  t.owner = hwnd;
  t.barMode = true;
  t.keyboard = !byMouse;
  t.rtl = (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  SetCapture(hwnd);
  t.captured = hwnd;
  {
    Guard guard(UserLock());
    // The hover highlight gives way to the selection, and MenuBarHover sets no new one while
    // t_tracker is set.
    if (Menu* m = GetMenuLocked(bar)) m->hot = -1;
  }
  Begin(t, bar, false);
  if (!t.done && IsMenu(bar)) {
    // Laid out after WM_INITMENU, whose handler may have changed the bar, so positions and hit
    // tests match what is there now.
    LayoutMenuBar(hwnd, nullptr);
    t.levels.push_back(Level{bar, nullptr});
    Select(t, 0, item, byMouse);
    if (open) {
      MenuItem chosen;
      // From the keyboard a bar item without a submenu is chosen at once. With the mouse it is
      // only selected, and OnMouse chooses it on release.
      if (ItemAt(bar, item, chosen) && !chosen.submenu && !Disabled(chosen) && !byMouse) {
        Choose(t, 0, item);
      } else {
        OpenSubmenu(t, 0, !byMouse);
      }
    }
    if (!t.done) RunLoop(t);
  }
  Finish(t, false);
}

// The bar item at a screen point; `layout` lays the bar out first, else the
// rectangles of its last drawing count.
int BarItemAt(HWND hwnd, POINT screen, bool layout) {
  if (layout && !LayoutMenuBar(hwnd, nullptr)) return -1;
  RECT window;
  GetWindowRect(hwnd, &window);
  POINT p{screen.x - window.left, screen.y - window.top};
  Guard guard(UserLock());
  Window* w = FindWindowLocked(hwnd);
  Menu* m = w ? GetMenuLocked(reinterpret_cast<HMENU>(w->id)) : nullptr;
  if (!m) return -1;
  for (size_t i = 0; i < m->items.size(); ++i)
    if (PtInRect(&m->items[i].rect, p)) return static_cast<int>(i);
  return -1;
}

// The window menu, shown under the caption's left end or at a point.
void TrackSystemMenu(HWND hwnd, bool byMouse, const POINT* at = nullptr) {
  if (!(GetWindowLongW(hwnd, GWL_STYLE) & WS_SYSMENU)) return;
  HMENU system = GetSystemMenu(hwnd, FALSE);
  if (!system) return;
  RECT window;
  GetWindowRect(hwnd, &window);
  DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  RECT insets =
      NonClientInsets(style, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)), false, GetDpiForWindow(hwnd));
  POINT corner{window.left + insets.left, window.top + insets.top};
  if (at) corner = *at;
  // Being a system menu, its command reaches the window as WM_SYSCOMMAND. Opened by mouse, it lets
  // the right button choose as well.
  TrackPopup(system, byMouse ? TPM_RIGHTBUTTON : 0, corner.x, corner.y, hwnd, nullptr, true);
}

}  // namespace

// Updates the highlighted bar item as the mouse moves over the frame; a hit other than HTMENU
// gives -1 and clears it.
void MenuBarHover(HWND hwnd, LRESULT hit, POINT screen) {
  if (t_tracker) return;
  int item = hit == HTMENU ? BarItemAt(hwnd, screen, false) : -1;
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    // For a child window `id` is a control number rather than a menu handle, so child windows are
    // ruled out before it is used as one.
    Menu* m = w && !w->IsChild() && w->id ? GetMenuLocked(reinterpret_cast<HMENU>(w->id)) : nullptr;
    // Nothing changed, so mouse moves within one item cost no redraw.
    if (!m || m->hot == item) return;
    m->hot = item;
  }
  if (item >= 0) {
    // Told when the mouse leaves the frame, to draw the item plain again.
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE | TME_NONCLIENT, hwnd, 0};
    TrackMouseEvent(&track);
  }
  RedrawBar(hwnd);
}

void MenuSysCommand(HWND hwnd, WPARAM command, LPARAM lParam) {
  if (t_tracker) return;
  // The command may arrive at a child window, but the bar and the window menu are those of its
  // top-level window.
  HWND top = GetAncestor(hwnd, GA_ROOT);
  if (top) hwnd = top;
  // Windows uses the low four bits of the command itself, so they are masked off before comparing.
  if ((command & 0xFFF0) == SC_MOUSEMENU) {
    POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    int item = BarItemAt(hwnd, screen, true);
    if (item >= 0) {
      TrackBar(hwnd, item, true, true);
    } else if (LRESULT hit = SendMessageW(hwnd, WM_NCHITTEST, 0, lParam); hit == HTSYSMENU) {
      TrackSystemMenu(hwnd, true);
    } else if (hit == HTCAPTION) {
      TrackSystemMenu(hwnd, true, &screen);  // the caption's context menu
    }
    return;
  }
  // SC_KEYMENU: Alt (or F10) alone selects the bar's first item; Alt with a
  // character opens the item it names; Alt and Space the window menu.
  WCHAR ch = static_cast<WCHAR>(lParam);
  if (ch == L' ') {
    TrackSystemMenu(hwnd, false);
    return;
  }
  HMENU bar = GetMenu(hwnd);
  // Without a usable bar, Alt alone opens the window menu and other characters are ignored.
  if (!bar || !GetMenuItemCount(bar)) {
    if (!ch) TrackSystemMenu(hwnd, false);
    return;
  }
  if (!ch) {
    TrackBar(hwnd, FirstSelectable(bar, -1, 1), false, false);
    return;
  }
  int n = GetMenuItemCount(bar);
  for (int i = 0; i < n; ++i) {
    MenuItem item;
    // The first item with the letter is opened, unlike in OnMnemonic, where several matches are
    // stepped through.
    if (ItemAt(bar, i, item) && Mnemonic(item.text) == static_cast<WCHAR>(std::towupper(ch))) {
      TrackBar(hwnd, i, true, false);
      return;
    }
  }
  // No item has it: the owner may still know what it means.
  LRESULT answer = SendMessageW(hwnd, WM_MENUCHAR, MAKEWPARAM(ch, 0), reinterpret_cast<LPARAM>(bar));
  // MNC_EXECUTE opens the item the owner names, MNC_SELECT just highlights it, and other answers
  // do nothing.
  if (HIWORD(answer) == MNC_EXECUTE || HIWORD(answer) == MNC_SELECT)
    TrackBar(hwnd, LOWORD(answer), HIWORD(answer) == MNC_EXECUTE, false);
}

}  // namespace qmv::platform::user

using namespace qmv::platform::user;

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params) {
  if (!IsMenu(menu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  if (!IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (t_tracker && !(flags & TPM_RECURSE)) {
    SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
    return FALSE;
  }
  if (params && params->cbSize != sizeof(TPMPARAMS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  UINT command = TrackPopup(menu, flags, x, y, owner, params ? &params->rcExclude : nullptr, false);
  // With TPM_RETURNCMD the result is the command id, or 0 if the menu was dismissed. Without it,
  // TRUE is returned even when nothing was chosen.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(command);
  return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* ignored) {
  (void)reserved;
  (void)ignored;
  return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

// Ends just the innermost run on the calling thread; outer ones stay open. The popups close later,
// when the loop sees `done` and Finish runs.
BOOL EndMenu() {
  if (!t_tracker) return FALSE;
  t_tracker->done = true;
  // The loop may be waiting for input: wake it.
  PostMessageW(t_tracker->owner, WM_NULL, 0, 0);
  return TRUE;
}

BOOL DrawMenuBar(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!GetMenu(hwnd)) return FALSE;
  // Unlike RedrawBar this leaves out RDW_UPDATENOW, so several changes to the menu can be painted
  // together.
  RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
  return TRUE;
}

BOOL GetMenuBarInfo(HWND hwnd, LONG idObject, LONG idItem, PMENUBARINFO info) {
  if (!info || info->cbSize != sizeof(MENUBARINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  HMENU menu = nullptr;
  RECT origin{};
  RECT band{};
  HWND menuWindow = nullptr;
  if (idObject == OBJID_MENU) {
    menu = GetMenu(hwnd);
    if (!menu || !LayoutMenuBar(hwnd, &band)) return FALSE;
    GetWindowRect(hwnd, &origin);
  } else if (idObject == OBJID_CLIENT) {
    // A popup window of the menu loop.
    Tracker* t = t_tracker;
    // Searches the outer runs too, so a popup opened before a nested menu can still be asked
    // about.
    for (; t && !menu; t = t->outer)
      for (const Level& level : t->levels)
        if (level.window == hwnd) menu = level.menu;
    if (!menu) return FALSE;
    GetWindowRect(hwnd, &origin);
    GetClientRect(hwnd, &band);
    menuWindow = hwnd;
  } else if (idObject == OBJID_SYSMENU) {
    menu = GetSystemMenu(hwnd, FALSE);
    if (!menu) return FALSE;
    GetWindowRect(hwnd, &origin);
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Guard guard(UserLock());
  Menu* m = GetMenuLocked(menu);
  // idItem counts from 1, and 0 stands for the whole menu, so a value equal to the item count is
  // valid: with 3 items, 3 reads items[2] and 4 fails.
  if (!m || idItem < 0 || static_cast<size_t>(idItem) > m->items.size()) return FALSE;
  RECT r = idItem == 0 ? band : m->items[static_cast<size_t>(idItem) - 1].rect;
  OffsetRect(&r, origin.left, origin.top);
  info->rcBar = r;
  info->hMenu = menu;
  info->hwndMenu = menuWindow ? menuWindow : m->window;
  info->fBarFocused = m->selected >= 0;
  info->fFocused = idItem > 0 && m->selected == idItem - 1;
  return TRUE;
}

BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT item, LPRECT rect) {
  if (!rect) return FALSE;
  HWND window = nullptr;
  {
    Guard guard(UserLock());
    Menu* m = GetMenuLocked(menu);
    if (!m || item >= m->items.size()) return FALSE;
    // Set while the menu is open as a popup. If null, the menu has to be the bar of `hwnd`, or the
    // call fails.
    window = m->window;
  }
  RECT origin{};
  if (window) {
    GetWindowRect(window, &origin);
  } else {
    // A bar: its window's, laid out now.
    if (!hwnd || GetMenu(hwnd) != menu || !LayoutMenuBar(hwnd, nullptr)) return FALSE;
    GetWindowRect(hwnd, &origin);
  }
  Guard guard(UserLock());
  // Looked up and checked again, since the lock was released for the layout and the window query
  // and the menu may have changed in between.
  Menu* m = GetMenuLocked(menu);
  if (!m || item >= m->items.size()) return FALSE;
  *rect = m->items[item].rect;
  OffsetRect(rect, origin.left, origin.top);
  return TRUE;
}

int MenuItemFromPoint(HWND hwnd, HMENU menu, POINT screen) {
  // GetMenuItemCount gives -1 for a bad handle. Without the lower limit of 0 that would turn into
  // a huge unsigned count.
  for (UINT i = 0, n = static_cast<UINT>(std::max(GetMenuItemCount(menu), 0)); i < n; ++i) {
    RECT r;
    if (GetMenuItemRect(hwnd, menu, i, &r) && PtInRect(&r, screen)) return static_cast<int>(i);
  }
  return -1;
}
