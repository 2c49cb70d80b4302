/*
 * Turns Win32 menus into owner-drawn ones and measures and paints their items in the theme's
 * colours. Converting a menu gives its items heap records, reached through the item data and owned
 * by the menu's wrapper, and goes on into the submenus. Draw requests carry the menu's handle,
 * measure requests only an id, which a shared map leads back to a wrapper. Fonts and metrics are
 * shared and made on first need, but not by drawing, so a measure has to come first. An item must
 * lose its data before its record is freed.
 */
#include "theme/ThemeMenu.h"

#include <algorithm>
#include <cwchar>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/winbase.h"
#include "platform/gdiplus/gdiplus.h"
#include "theme/Dpi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeUtil.h"

IMPLEMENT_DYNAMIC(CQMVThemeMenu, CMenu)

namespace {

// GetMenuItemID gives (UINT)-1 for an item that opens a submenu, and also for a position that does
// not exist.
constexpr UINT kSubmenuId = 0xFFFFFFFFu;

// Every themed menu that holds an item of the command, the latest last: a
// context menu may reuse the ids (and the separators' 0) of the main window's
// menus, which must still be measured once it has gone.
std::map<UINT, std::vector<CQMVThemeMenu*>>& CommandMap() {
  // Not deleted, so the map outlives static destruction and a menu destroyed at exit can still
  // unregister itself in ReleaseRecords.
  static auto* map = new std::map<UINT, std::vector<CQMVThemeMenu*>>();
  return *map;
}

// Command map lock held.
void RegisterCommand(UINT id, CQMVThemeMenu* menu) {
  // Taking the menu out first keeps it listed once and moves it to the end: with [A, B],
  // registering A gives [B, A], and ThemeMenuForCommand then answers A.
  std::vector<CQMVThemeMenu*>& menus = CommandMap()[id];
  menus.erase(std::remove(menus.begin(), menus.end(), menu), menus.end());
  menus.push_back(menu);
}
std::mutex& CommandMapMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}
// Guards the shared fonts: PrepareMetrics replaces them under it, while measuring and drawing hold
// it as long as a font is selected.
std::recursive_mutex& FontLock() {
  static auto* mutex = new std::recursive_mutex();
  return *mutex;
}

std::function<CString(UINT)>& ShortcutLookup() {
  static auto* lookup = new std::function<CString(UINT)>();
  return *lookup;
}

bool g_metricsReady = false;
ThemeMenuMetricValues g_metrics{};
CFont* g_menuFont = nullptr;
CFont* g_arrowFont = nullptr;
CFont* g_radioFont = nullptr;
CFont* g_checkFont = nullptr;
HBRUSH g_menuBrush = nullptr;
HBRUSH g_menuBarBrush = nullptr;

HWND MainWindow() {
  CWnd* main = AfxGetMainWnd();
  return main ? main->GetSafeHwnd() : nullptr;
}

// A null replacement leaves the font null for the drawing code to test. The old font is deleted
// here, so no DC may still have it selected.
void ReplaceFont(CFont*& font, CFont* made) {
  delete font;
  font = made;
}

// Works once until ResetThemeMenuMetrics clears the flag. The screen's DPI is the fallback; a
// non-zero DPI of the main window overrides both axes.
void PrepareMetrics() {
  if (g_metricsReady) return;
  HDC screen = GetDC(nullptr);
  int dpiX = GetDeviceCaps(screen, LOGPIXELSX), dpiY = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  if (HWND main = MainWindow()) {
    if (int dpi = GetWindowDpi(main)) dpiX = dpiY = dpi;
  }
  auto x = [dpiX](int v) { return MulDiv(v, dpiX, 96); };
  auto y = [dpiY](int v) { return MulDiv(v, dpiY, 96); };
  // The values fill the struct in the order of its fields. At 144 DPI x(20) is 30, and y(4) + 3 is
  // 6 + 3 = 9, as the 3 is not scaled.
  g_metrics = {x(20), x(22), x(10), y(4) + 3, x(8), x(7), x(20), x(30), x(5), y(2), x(4)};
  std::lock_guard<std::recursive_mutex> lock(FontLock());
  auto* menuFont = new CFont;
  if (!CQMVThemeUtil::GetMetricFont(*menuFont, nullptr, kMenuFont)) {
    delete menuFont;
    menuFont = nullptr;
  }
  ReplaceFont(g_menuFont, menuFont);
  auto glyphFont = [dpiY](int points, LONG weight) {
    auto* font = new CFont;
    if (!CreatePointFont(*font, L"MS UI Gothic", points, dpiY, weight)) {
      delete font;
      return static_cast<CFont*>(nullptr);
    }
    return font;
  };
  ReplaceFont(g_arrowFont, glyphFont(14, FW_BOLD));
  ReplaceFont(g_radioFont, glyphFont(6, FW_NORMAL));
  ReplaceFont(g_checkFont, glyphFont(10, FW_NORMAL));
  // Set even when a font could not be made: that font stays null and is not tried again before the
  // next reset.
  g_metricsReady = true;
}

HBRUSH BackgroundBrush(bool menuBar) {
  HBRUSH& brush = menuBar ? g_menuBarBrush : g_menuBrush;
  if (!brush) brush = CreateSolidBrush(menuBar ? ThemeColors.MenuBarBackground : ThemeColors.MenuBackground);
  return brush;
}

CString MenuString(HMENU menu, UINT item, UINT flags) {
  // Without a buffer the call returns just the length, not counting the terminator. For "Open"
  // that is 4, so the buffer and the count passed next are 5.
  const int length = GetMenuStringW(menu, item, nullptr, 0, flags);
  if (length <= 0) return CString();
  CString text;
  GetMenuStringW(menu, item, text.GetBuffer(length + 1), length + 1, flags);
  text.ReleaseBuffer(length);
  return text;
}

// A looked-up shortcut wins, and the text is then not split. Otherwise "Open\tCtrl+O\tx" gives the
// label "Open" and the shortcut "Ctrl+O": what follows a second tab is dropped.
void SplitItemText(const ThemeMenuItemRecord& record, CString& label, CString& shortcut) {
  if (!record.shortcutText.IsEmpty()) {
    label = record.text;
    shortcut = record.shortcutText;
    return;
  }
  const int tab = record.text.Find(L'\t');
  if (tab < 0) {
    label = record.text;
    shortcut.Empty();
    return;
  }
  label = record.text.Left(tab);
  const CString rest = record.text.Mid(tab + 1);
  const int next = rest.Find(L'\t');
  shortcut = next < 0 ? rest : rest.Left(next);
}

// An empty text is measured as a blank, so it still yields the line's height, but reports width 0.
CSize Extent(CDC* dc, const CString& text) {
  CRect rect(0, 0, 0, 0);
  dc->DrawText(text.IsEmpty() ? CString(L" ") : text, &rect, DT_CALCRECT | DT_SINGLELINE);
  return text.IsEmpty() ? CSize(0, rect.Height()) : rect.Size();
}

// The frame of an open popup. The system paints a popup menu window's frame
// (its non-client area) in its own colours, a light line around a dark menu;
// for a popup whose menu the toolkit converted it is painted in the theme's
// instead. The popup windows are caught as they are made (a CBT hook of the
// thread that converts menus) and given a window procedure of ours.
constexpr wchar_t kPopupMenuClass[] = L"#32768";
constexpr wchar_t kPopupProcProperty[] = L"QMVThemeMenuPopupProc";

bool DrawsThemedPopupFrame(HWND popup) {
  if (!ThemeApp().modernTheme || ThemeApp().nativeMenus) return false;
  auto menu = reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU, 0, 0));
  return CQMVThemeMenu::FromThemedHandle(menu) != nullptr;
}

void PaintThemedPopupFrame(HWND popup) {
  CRect window, client;
  ::GetWindowRect(popup, &window);
  ::GetClientRect(popup, &client);
  ::MapWindowPoints(popup, nullptr, reinterpret_cast<POINT*>(&client), 2);
  // A window DC has its origin at the window's corner, so the client area moves from screen to
  // window coordinates: a window at (100, 200) with its client at (103, 203) gives (3, 3).
  // Clipping that area out keeps the fill below off the items.
  client.OffsetRect(-window.left, -window.top);
  const CRect all(0, 0, window.Width(), window.Height());
  HDC dc = ::GetWindowDC(popup);
  if (!dc) return;
  ::ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
  HBRUSH back = ::CreateSolidBrush(ThemeColors.MenuBackground);
  ::FillRect(dc, &all, back);
  ::DeleteObject(back);
  // One line at 100 %, two at 200 %; whatever the system's frame has beyond
  // it is the menu's background.
  UINT dpi = ::GetDpiForWindow(popup);
  const int line = std::max(1, MulDiv(1, static_cast<int>(dpi ? dpi : 96), 96));
  HBRUSH border = ::CreateSolidBrush(ThemeColors.ToolTipBorder);
  for (int i = 0; i < line; ++i) {
    const CRect ring(all.left + i, all.top + i, all.right - i, all.bottom - i);
    ::FrameRect(dc, &ring, border);
  }
  ::DeleteObject(border);
  ::ReleaseDC(popup, dc);
}

LRESULT CALLBACK ThemedPopupProc(HWND popup, UINT message, WPARAM wParam, LPARAM lParam) {
  // Read before anything else, because the WM_NCDESTROY branch removes the property while the
  // message must still reach the former procedure.
  auto original = reinterpret_cast<WNDPROC>(::GetPropW(popup, kPopupProcProperty));
  if (message == WM_NCPAINT && DrawsThemedPopupFrame(popup)) {
    PaintThemedPopupFrame(popup);
    return 0;
  }
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(popup, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    ::RemovePropW(popup, kPopupProcProperty);
  }
  return original ? ::CallWindowProcW(original, popup, message, wParam, lParam)
                  : ::DefWindowProcW(popup, message, wParam, lParam);
}

LRESULT CALLBACK WatchPopupCreation(int code, WPARAM wParam, LPARAM lParam);

// One hook per thread that converts popup items, gone with the thread.
struct PopupWatch {
  HHOOK hook = nullptr;
  ~PopupWatch() {
    if (hook) ::UnhookWindowsHookEx(hook);
  }
};
thread_local PopupWatch t_popupWatch;

// Each call is passed on, whatever its code, and the next hook's answer returned: a non-zero
// answer to HCBT_CREATEWND would stop the window from being made.
LRESULT CALLBACK WatchPopupCreation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    auto window = reinterpret_cast<HWND>(wParam);
    wchar_t name[16] = {};
    if (::GetClassNameW(window, name, 16) && std::wcscmp(name, kPopupMenuClass) == 0 &&
        !::GetPropW(window, kPopupProcProperty)) {
      // The property is set before the procedure is swapped, so ThemedPopupProc finds the former
      // one from its first message. The property check above keeps ThemedPopupProc from being
      // saved as its own former procedure, which would make it call itself without end.
      LONG_PTR original = ::GetWindowLongPtrW(window, GWLP_WNDPROC);
      ::SetPropW(window, kPopupProcProperty, reinterpret_cast<HANDLE>(original));
      ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ThemedPopupProc));
    }
  }
  return ::CallNextHookEx(t_popupWatch.hook, code, wParam, lParam);
}

// The hook covers the current thread alone, so no module handle is needed. After a failure it
// stays null and the next call tries again.
void WatchThemedPopups() {
  if (!t_popupWatch.hook)
    t_popupWatch.hook = ::SetWindowsHookExW(WH_CBT, &WatchPopupCreation, nullptr, ::GetCurrentThreadId());
}

}  // namespace

// AddRecord asks the lookup when a record is made; existing records keep their shortcut until
// their menu is converted again.
void SetThemeMenuShortcutTexts(std::function<CString(UINT)> lookup) { ShortcutLookup() = std::move(lookup); }

const ThemeMenuMetricValues& ThemeMenuMetrics() {
  PrepareMetrics();
  return g_metrics;
}

// Only marks them stale: the old values and fonts stay in use until the next measure or
// ThemeMenuMetrics call rebuilds them.
void ResetThemeMenuMetrics() { g_metricsReady = false; }

// New brushes in the current colours are made when ThemeMenuItems next converts a menu, which is
// also where that menu receives its brush.
void ResetThemeMenuBrushes() {
  if (g_menuBrush) DeleteObject(g_menuBrush);
  if (g_menuBarBrush) DeleteObject(g_menuBarBrush);
  g_menuBrush = g_menuBarBrush = nullptr;
}

// CMenu::FromHandle makes a temporary plain CMenu for a handle it does not know, which the cast
// turns into null. MFC keeps these handle maps per thread, so a wrapper is found only on the
// thread that attached it.
CQMVThemeMenu* CQMVThemeMenu::FromThemedHandle(HMENU menu) {
  return menu ? dynamic_cast<CQMVThemeMenu*>(CMenu::FromHandle(menu)) : nullptr;
}

CString CQMVThemeMenu::ItemText(HMENU menu, UINT position) {
  if (CQMVThemeMenu* themed = FromThemedHandle(menu)) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_DATA | MIIM_FTYPE;
    if (::GetMenuItemInfoW(menu, position, TRUE, &info) && (info.fType & MFT_OWNERDRAW) && info.dwItemData) {
      // The item's data may belong to someone else, so the pointer is followed only after it is
      // found among this menu's own records.
      const auto* record = reinterpret_cast<const ThemeMenuItemRecord*>(info.dwItemData);
      for (const auto& own : themed->m_itemRecords)
        if (own.get() == record) return record->text;
    }
  }
  return MenuString(menu, position, MF_BYPOSITION);
}

CQMVThemeMenu* ThemeMenuForCommand(UINT command) {
  std::lock_guard<std::mutex> lock(CommandMapMutex());
  auto found = CommandMap().find(command);
  // back() has an element to give: RegisterCommand fills each entry it makes, and ReleaseRecords
  // erases entries that become empty.
  return found == CommandMap().end() ? nullptr : found->second.back();
}

bool ThemeMenuDrawItem(LPDRAWITEMSTRUCT item) {
  if (!item || item->CtlType != ODT_MENU) return false;
  CQMVThemeMenu* menu = CQMVThemeMenu::FromThemedHandle(reinterpret_cast<HMENU>(item->hwndItem));
  if (!menu) return false;
  menu->DrawItem(item);
  return true;
}

bool ThemeMenuMeasureItem(LPMEASUREITEMSTRUCT item) {
  if (!item || item->CtlType != ODT_MENU) return false;
  // A measure request has no menu handle, only the id, so the latest menu registered for it
  // answers. That need not be the item's own menu: MeasureItem works from the record in itemData
  // and the shared metrics.
  CQMVThemeMenu* menu = ThemeMenuForCommand(item->itemID);
  if (!menu) return false;
  menu->MeasureItem(item);
  return true;
}

CQMVThemeMenu::~CQMVThemeMenu() { ReleaseRecords(); }

// The submenu wrappers have to let go of their handles first, because destroying the menu destroys
// its submenus too.
BOOL CQMVThemeMenu::DestroyMenu() {
  ReleaseRecords();
  return CMenu::DestroyMenu();
}

void CQMVThemeMenu::ReleaseRecords() {
  {
    // The lock ends with this block: deleting a submenu wrapper below runs ReleaseRecords again,
    // which takes the same non-recursive mutex and would deadlock.
    std::lock_guard<std::mutex> lock(CommandMapMutex());
    for (auto it = CommandMap().begin(); it != CommandMap().end();) {
      std::vector<CQMVThemeMenu*>& menus = it->second;
      menus.erase(std::remove(menus.begin(), menus.end(), this), menus.end());
      if (menus.empty())
        it = CommandMap().erase(it);
      else
        ++it;
    }
  }
  m_itemRecords.clear();
  for (CQMVThemeMenu* sub : m_ownedSubMenus) {
    // Detach keeps the CMenu destructor from destroying a handle that belongs to the parent menu.
    sub->Detach();
    delete sub;
  }
  m_ownedSubMenus.clear();
}

// With native menus on, the menu bar is still converted and popups are not; without the modern
// theme neither is.
bool CQMVThemeMenu::Converted(bool isMenuBar) const {
  return ThemeApp().modernTheme && (isMenuBar || !ThemeApp().nativeMenus);
}

// By command, item is rewritten to the position of a match at this level; with no match it stays
// and kSubmenuId comes back. By position, item stays, and a submenu opener gives the id it carries
// instead of kSubmenuId.
UINT CQMVThemeMenu::ResolveItem(UINT& item, bool byCommand) const {
  if (byCommand) {
    const int count = ::GetMenuItemCount(m_hMenu);
    for (int i = 0; i < count; ++i) {
      if (::GetMenuItemID(m_hMenu, i) == item) {
        item = static_cast<UINT>(i);
        return ::GetMenuItemID(m_hMenu, i);
      }
    }
    return kSubmenuId;
  }
  UINT id = ::GetMenuItemID(m_hMenu, static_cast<int>(item));
  if (id == kSubmenuId) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_ID;
    if (::GetMenuItemInfoW(m_hMenu, item, TRUE, &info)) id = info.wID;
  }
  return id;
}

void CQMVThemeMenu::DropItemData(UINT item, UINT flags) {
  if (!ThemeApp().modernTheme) return;
  const BOOL byPosition = (flags & MF_BYPOSITION) != 0;
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_DATA | MIIM_FTYPE;
  if (!::GetMenuItemInfoW(m_hMenu, item, byPosition, &info) || !info.dwItemData) return;
  auto* record = reinterpret_cast<ThemeMenuItemRecord*>(info.dwItemData);
  auto found = std::find_if(m_itemRecords.begin(), m_itemRecords.end(),
                            [record](const std::unique_ptr<ThemeMenuItemRecord>& r) { return r.get() == record; });
  if (found == m_itemRecords.end()) return;
  // No drawing or measuring may reach a record once it is gone: the item
  // loses its data and its owner-draw type with it.
  MENUITEMINFOW clear{};
  clear.cbSize = sizeof(clear);
  clear.fMask = MIIM_DATA | MIIM_FTYPE;
  clear.fType = info.fType & ~static_cast<UINT>(MFT_OWNERDRAW);
  clear.dwItemData = 0;
  ::SetMenuItemInfoW(m_hMenu, item, byPosition, &clear);
  m_itemRecords.erase(found);
}

ThemeMenuItemRecord* CQMVThemeMenu::AddRecord(UINT position, UINT id, bool isMenuBar, bool isFirst) {
  if (!isMenuBar) WatchThemedPopups();
  auto record = std::make_unique<ThemeMenuItemRecord>();
  record->isMenuBarItem = isMenuBar;
  record->isFirst = isFirst;
  record->text = MenuString(m_hMenu, position, MF_BYPOSITION);
  if (!m_noShortcutTexts && ShortcutLookup()) record->shortcutText = ShortcutLookup()(id);
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE | MIIM_ID;
  ::GetMenuItemInfoW(m_hMenu, position, TRUE, &info);
  {
    std::lock_guard<std::mutex> lock(CommandMapMutex());
    RegisterCommand(id, this);
    // An item that opens a submenu is measured by the id it carries, which is
    // not the command GetMenuItemID gives for it.
    RegisterCommand(info.wID, this);
  }
  record->isSeparator = (info.fType & MFT_SEPARATOR) != 0;
  MENUITEMINFOW set{};
  set.cbSize = sizeof(set);
  set.fMask = MIIM_FTYPE | MIIM_DATA;
  set.fType = info.fType | MFT_OWNERDRAW;
  // The item keeps a bare pointer. The record is a heap object of its own, so it stays put when
  // m_itemRecords grows.
  set.dwItemData = reinterpret_cast<ULONG_PTR>(record.get());
  ::SetMenuItemInfoW(m_hMenu, position, TRUE, &set);
  m_itemRecords.push_back(std::move(record));
  return m_itemRecords.back().get();
}

void CQMVThemeMenu::ThemeSubMenu(UINT position) {
  HMENU sub = ::GetSubMenu(m_hMenu, static_cast<int>(position));
  if (!sub) return;
  CQMVThemeMenu* themed = FromThemedHandle(sub);
  if (!themed) {
    themed = new CQMVThemeMenu;
    // AddRecord reads the flag, so it is passed down before the submenu is converted.
    themed->m_noShortcutTexts = m_noShortcutTexts;
    m_ownedSubMenus.push_back(themed);
    themed->Attach(sub);
  }
  themed->ThemeMenuItems(false);
}

void CQMVThemeMenu::ThemeMenuItems(bool isMenuBar) {
  if (!ThemeApp().modernTheme) return;
  // Even when nothing is to be converted the loop below runs: it strips records left from before
  // and visits the submenus, so a switch to native menus undoes the popups' owner drawing.
  const bool converted = Converted(isMenuBar);
  if (converted) {
    MENUINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = MIM_STYLE;
    ::GetMenuInfo(m_hMenu, &info);
    // With native menus the bar's brush must not spread to the popups. Otherwise it does spread,
    // and each submenu sets its own brush when the loop reaches it, so this has to come before the
    // loop.
    info.fMask = MIM_STYLE | MIM_BACKGROUND | (ThemeApp().nativeMenus ? 0 : MIM_APPLYTOSUBMENUS);
    info.hbrBack = BackgroundBrush(isMenuBar);
    ::SetMenuInfo(m_hMenu, &info);
  }
  const int count = ::GetMenuItemCount(m_hMenu);
  for (int i = 0; i < count; ++i) {
    const UINT position = static_cast<UINT>(i);
    DropItemData(position, MF_BYPOSITION);
    if (converted) AddRecord(position, ::GetMenuItemID(m_hMenu, i), isMenuBar, i == 0);
    ThemeSubMenu(position);
  }
}

void CQMVThemeMenu::ThemeMenuItem(UINT item, bool byCommand, bool isMenuBar) {
  if (!ThemeApp().modernTheme) return;
  if (!Converted(isMenuBar)) {
    UINT position = item;
    ResolveItem(position, byCommand);
    // Tells a resolved command from an unknown one. ResolveItem leaves position equal to item for
    // an unknown command, but also for command 2 found at position 2; the last test lets the
    // latter through.
    if (!byCommand || position != item || ::GetMenuItemID(m_hMenu, static_cast<int>(position)) == item)
      ThemeSubMenu(position);
    return;
  }
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_DATA | MIIM_FTYPE;
  if (::GetMenuItemInfoW(m_hMenu, item, byCommand ? FALSE : TRUE, &info) && info.dwItemData) return;
  UINT position = item;
  bool found = true;
  if (byCommand) {
    found = false;
    const int count = ::GetMenuItemCount(m_hMenu);
    for (int i = 0; i < count && !found; ++i) {
      if (::GetMenuItemID(m_hMenu, i) == item) {
        position = static_cast<UINT>(i);
        found = true;
      }
    }
  } else {
    found = position < static_cast<UINT>(::GetMenuItemCount(m_hMenu));
  }
  if (!found) {
    // The record stays with the menu, without an item.
    auto record = std::make_unique<ThemeMenuItemRecord>();
    record->isMenuBarItem = isMenuBar;
    m_itemRecords.push_back(std::move(record));
    return;
  }
  // ResolveItem by position gives a submenu opener's own id, where GetMenuItemID would give
  // kSubmenuId.
  UINT resolved = position;
  const UINT id = ResolveItem(resolved, false);
  AddRecord(position, id, isMenuBar, false);
  ThemeSubMenu(position);
}

BOOL CQMVThemeMenu::AppendMenu(UINT flags, UINT_PTR id, LPCTSTR text) {
  const BOOL result = ::AppendMenuW(m_hMenu, flags, id, text);
  const int count = ::GetMenuItemCount(m_hMenu);
  if (count > 0) ThemeMenuItem(static_cast<UINT>(count - 1), false, false);
  return result;
}

// Leaves alone a wrapper that this menu did not make. Detach comes before delete, as the CMenu
// destructor would otherwise destroy the submenu's handle along with the wrapper.
void CQMVThemeMenu::ReleaseOwnedSubMenu(UINT position) {
  HMENU sub = ::GetSubMenu(m_hMenu, static_cast<int>(position));
  CQMVThemeMenu* themed = sub ? FromThemedHandle(sub) : nullptr;
  if (!themed) return;
  auto owned = std::find(m_ownedSubMenus.begin(), m_ownedSubMenus.end(), themed);
  if (owned == m_ownedSubMenus.end()) return;
  themed->Detach();
  m_ownedSubMenus.erase(owned);
  delete themed;
}

BOOL CQMVThemeMenu::DeleteMenu(UINT item, UINT flags) {
  // Dropping the data and releasing the submenu both look the item up, so they must precede the
  // removal, after which a position names the following item.
  DropItemData(item, flags);
  // The submenu goes with the item: a wrapper left on its handle would
  // answer for whatever menu gets that handle next.
  if (flags & MF_BYPOSITION) ReleaseOwnedSubMenu(item);
  return ::DeleteMenu(m_hMenu, item, flags);
}

BOOL CQMVThemeMenu::RemoveMenu(UINT item, UINT flags) {
  DropItemData(item, flags);
  if (flags & MF_BYPOSITION) ReleaseOwnedSubMenu(item);
  return ::RemoveMenu(m_hMenu, item, flags);
}

BOOL CQMVThemeMenu::SetMenuItemInfo(UINT item, LPMENUITEMINFOW info, BOOL byPosition) {
  const bool themed = ThemeApp().modernTheme != 0;
  // Only changes of type, text or submenu call for a new record; a change of state alone goes
  // straight through.
  const bool reshapes = info && (info->fMask & (MIIM_TYPE | MIIM_FTYPE | MIIM_STRING | MIIM_SUBMENU));
  bool wasMenuBar = false;
  if (themed && reshapes) {
    MENUITEMINFOW current{};
    current.cbSize = sizeof(current);
    current.fMask = MIIM_DATA;
    if (::GetMenuItemInfoW(m_hMenu, item, byPosition, &current) && current.dwItemData) {
      wasMenuBar = reinterpret_cast<ThemeMenuItemRecord*>(current.dwItemData)->isMenuBarItem;
      DropItemData(item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
      // The caller's struct is changed: its item data becomes 0, so that ThemeMenuItem below meets
      // an item without data and gives it a new record. The bar flag was read earlier because
      // DropItemData deletes the old record.
      info->fMask |= MIIM_DATA;
      info->dwItemData = 0;
    }
  }
  const BOOL result = ::SetMenuItemInfoW(m_hMenu, item, byPosition, info);
  if (themed && reshapes) ThemeMenuItem(item, !byPosition, wasMenuBar);
  return result;
}

void CQMVThemeMenu::UpdateItemText(CCmdUI* commandUi) {
  if (!commandUi || !commandUi->m_pMenu) return;
  CQMVThemeMenu* menu = FromThemedHandle(commandUi->m_pMenu->GetSafeHmenu());
  if (!menu) return;
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_DATA;
  if (!::GetMenuItemInfoW(menu->m_hMenu, commandUi->m_nID, FALSE, &info) || !info.dwItemData) return;
  // Painting uses the copy in the record, so a text changed through the command UI has to be
  // copied again to show.
  reinterpret_cast<ThemeMenuItemRecord*>(info.dwItemData)->text = MenuString(menu->m_hMenu, commandUi->m_nID, MF_BYCOMMAND);
}

void CQMVThemeMenu::MeasureItem(LPMEASUREITEMSTRUCT item) {
  if (!item || item->CtlType != ODT_MENU) return;
  PrepareMetrics();
  std::lock_guard<std::recursive_mutex> lock(FontLock());
  const auto* record = reinterpret_cast<const ThemeMenuItemRecord*>(item->itemData);
  if (!record) return;
  if (record->isSeparator) {
    item->itemWidth = 0;
    item->itemHeight = static_cast<UINT>(g_metrics.separatorHeight);
    return;
  }
  HWND main = MainWindow();
  HDC dc = ::GetDC(main);
  if (!dc || !g_menuFont) {
    if (dc) ::ReleaseDC(main, dc);
    return;
  }
  CDC* cdc = CDC::FromHandle(dc);
  CFont* old = cdc->SelectObject(g_menuFont);
  const int lineHeight = Extent(cdc, L"W").cy;
  if (record->isMenuBarItem) {
    item->itemWidth = static_cast<UINT>(Extent(cdc, record->text).cx);
  } else {
    CString label, shortcut;
    SplitItemText(*record, label, shortcut);
    // A label of 60 and a shortcut of 40 pixels need the fixed columns plus 100 plus shortcutGap;
    // without a shortcut the gap is left out too.
    int width = g_metrics.arrowColumnWidth + g_metrics.trailingSpace + g_metrics.checkColumnWidth + Extent(cdc, label).cx;
    if (!shortcut.IsEmpty()) width += Extent(cdc, shortcut).cx + g_metrics.shortcutGap;
    item->itemWidth = static_cast<UINT>(width);
  }
  item->itemHeight = static_cast<UINT>(lineHeight + g_metrics.rowPadding);
  cdc->SelectObject(old);
  ::ReleaseDC(main, dc);
}

void CQMVThemeMenu::DrawItem(LPDRAWITEMSTRUCT item) {
  if (!item || item->CtlType != ODT_MENU) return;
  std::lock_guard<std::recursive_mutex> lock(FontLock());
  if (!g_menuFont) return;
  const auto* record = reinterpret_cast<const ThemeMenuItemRecord*>(item->itemData);
  if (!record) return;
  // The item's type and submenu: by its command, or the item of command 0
  // that carries this record.
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE | MIIM_SUBMENU | MIIM_DATA;
  if (item->itemID != 0) {
    ::GetMenuItemInfoW(m_hMenu, item->itemID, FALSE, &info);
  } else {
    const int count = ::GetMenuItemCount(m_hMenu);
    for (int i = 0; i < count; ++i) {
      MENUITEMINFOW candidate = info;
      if (::GetMenuItemID(m_hMenu, i) == 0 && ::GetMenuItemInfoW(m_hMenu, static_cast<UINT>(i), TRUE, &candidate) &&
          candidate.dwItemData == item->itemData) {
        info = candidate;
        break;
      }
    }
  }
  CDC* dc = CDC::FromHandle(item->hDC);
  const CRect rect(item->rcItem);
  const CRect checkRect(rect.left, rect.top, rect.left + g_metrics.checkColumnWidth, rect.bottom);
  CRect labelRect(rect.left + g_metrics.textIndent + g_metrics.checkColumnWidth, rect.top,
                  rect.right - g_metrics.arrowColumnWidth, rect.bottom);
  const CRect arrowRect(rect.right - g_metrics.arrowColumnWidth, rect.top, rect.right, rect.bottom);
  const bool menuBar = record->isMenuBarItem;
  const bool disabled = (item->itemState & ODS_DISABLED) != 0;
  const COLORREF back = menuBar ? ThemeColors.MenuBarBackground : ThemeColors.MenuBackground;
  const COLORREF highlight = menuBar ? ThemeColors.MenuBarItemHotBackground : ThemeColors.MenuItemHotBackground;
  COLORREF text = ThemeColors.Text;
  if (disabled)
    text = ThemeColors.MenuDisabledText;
  else if (menuBar && ::GetForegroundWindow() != MainWindow())
    text = ThemeColors.MenuBarInactiveText;
  const COLORREF arrow = disabled ? ThemeColors.MenuDisabledText : ThemeColors.MenuSubmenuArrow;
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  const COLORREF oldText = dc->GetTextColor();
  dc->FillSolidRect(&rect, back);
  if (menuBar) {
    // The first item paints the line for the whole bar, one pixel below the items: a rect of (8,
    // 0, 60, 20) in a client 800 wide gives (8, 20, 808, 21). The exclusion keeps later fills on
    // this DC off it.
    if (record->isFirst) {
      CRect client;
      if (HWND main = MainWindow()) ::GetClientRect(main, &client);
      const CRect line(rect.left, rect.bottom, rect.left + client.Width(), rect.bottom + 1);
      dc->FillSolidRect(&line, ThemeColors.MenuBarBottomLine);
      dc->ExcludeClipRect(&line);
    }
    labelRect = rect;
  }
  if (record->isSeparator) {
    // With a separatorHeight of 7 the line lies at top + 3, the middle one of the 7 pixel rows.
    const int y = rect.top + (g_metrics.separatorHeight - 1) / 2;
    dc->FillSolidRect(rect.left + g_metrics.separatorInset, y, rect.Width() - 2 * g_metrics.separatorInset, 1,
                      ThemeColors.MenuSeparator);
  } else {
    dc->SetTextColor(text);
    CFont* oldFont = dc->SelectObject(g_menuFont);
    if ((item->itemState & (ODS_SELECTED | ODS_HOTLIGHT)) &&
        (item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT))) {
      if (menuBar || !ThemeStyleWindows11) {
        dc->FillSolidRect(&rect, highlight);
      } else {
        // GDI+ has to be started by now. The object's scope ends before GDI writes the text, so
        // the two do not draw on the DC at the same time.
        Gdiplus::Graphics graphics(dc->GetSafeHdc());
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias8x8);
        graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        const float left = static_cast<float>(rect.left + g_metrics.highlightInsetX);
        const float top = static_cast<float>(rect.top + g_metrics.highlightInsetY);
        const float right = static_cast<float>(rect.right - g_metrics.highlightInsetX);
        const float bottom = static_cast<float>(rect.bottom - g_metrics.highlightInsetY);
        const float d = 2.0f * g_metrics.highlightRadius;
        Gdiplus::GraphicsPath path;
        // Four quarter arcs, clockwise from the top left; GDI+ joins them with straight sides and
        // CloseFigure adds the left one. A radius of 4 gives arc boxes of d = 8.
        path.AddArc(left, top, d, d, 180, 90);
        path.AddArc(right - d, top, d, d, 270, 90);
        path.AddArc(right - d, bottom - d, d, d, 0, 90);
        path.AddArc(left, bottom - d, d, d, 90, 90);
        path.CloseFigure();
        Gdiplus::SolidBrush brush(
            Gdiplus::Color(255, GetRValue(highlight), GetGValue(highlight), GetBValue(highlight)));
        graphics.FillPath(&brush, &path);
      }
    }
    CString label, shortcut;
    SplitItemText(*record, label, shortcut);
    const UINT prefix = (item->itemState & ODS_NOACCEL) ? DT_HIDEPREFIX : 0;
    dc->DrawText(label, &labelRect, DT_SINGLELINE | DT_VCENTER | (menuBar ? DT_CENTER : 0) | prefix);
    if (!menuBar) {
      if (!shortcut.IsEmpty()) dc->DrawText(shortcut, &labelRect, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | prefix);
      if (info.hSubMenu && g_arrowFont) {
        dc->SelectObject(g_arrowFont);
        dc->SetTextColor(arrow);
        CRect a = arrowRect;
        dc->DrawText(L">", &a, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
        dc->SetTextColor(text);
      }
      if (item->itemState & ODS_CHECKED) {
        const bool radio = (info.fType & MFT_RADIOCHECK) != 0;
        CFont* mark = radio ? g_radioFont : g_checkFont;
        if (mark) dc->SelectObject(mark);
        CRect c = checkRect;
        dc->DrawText(radio ? L"\u25CF" : L"\u2714", &c, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
      }
    }
    dc->SelectObject(oldFont);
  }
  dc->SetBkMode(oldMode);
  dc->SetTextColor(oldText);
  // The system draws its own submenu arrow once the item is painted; with the row clipped out it
  // cannot cover ours.
  dc->ExcludeClipRect(&rect);
}
