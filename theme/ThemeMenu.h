// The player's menus: under the modern theme their items become owner-drawn
// and are measured and drawn in the theme's colours; otherwise they are the
// framework's plain menus.
#pragma once

#include <functional>
#include <list>
#include <memory>

#include "platform/mfc/afxwin.h"

struct ThemeMenuItemRecord {
  CString text;
  CString shortcutText;
  bool isMenuBarItem = false;
  bool isSeparator = false;
  bool isFirst = false;
};

class CQMVThemeMenu : public CMenu {
  DECLARE_DYNAMIC(CQMVThemeMenu)
 public:
  CQMVThemeMenu() = default;
  ~CQMVThemeMenu() override;

  // Converts every item (and the items of submenus).
  void ThemeMenuItems(bool isMenuBar);
  // Converts one item named by position or command.
  void ThemeMenuItem(UINT item, bool byCommand, bool isMenuBar);
  virtual BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr);
  virtual BOOL DeleteMenu(UINT item, UINT flags);
  virtual BOOL RemoveMenu(UINT item, UINT flags);
  virtual BOOL SetMenuItemInfo(UINT item, LPMENUITEMINFOW info, BOOL byPosition = FALSE);
  // Destroys the handle with its submenus, and lets go of every record and
  // wrapper made for it, so that the object can take a new handle.
  BOOL DestroyMenu();
  virtual void DrawItem(LPDRAWITEMSTRUCT item);
  virtual void MeasureItem(LPMEASUREITEMSTRUCT item);
  // Rereads the text of the item the command-UI object names.
  static void UpdateItemText(CCmdUI* commandUi);

  // The themed menu object of a menu handle (null for none).
  static CQMVThemeMenu* FromThemedHandle(HMENU menu);
  // The text an item shows: an owner-drawn item of a themed menu keeps it in
  // its record (the system gives no string for owner-drawn items), any other
  // item in the menu.
  static CString ItemText(HMENU menu, UINT position);

  bool m_noShortcutTexts = false;
  std::list<std::unique_ptr<ThemeMenuItemRecord>> m_itemRecords;
  std::list<CQMVThemeMenu*> m_ownedSubMenus;

 private:
  bool Converted(bool isMenuBar) const;
  UINT ResolveItem(UINT& item, bool byCommand) const;
  void DropItemData(UINT item, UINT flags);
  void ThemeSubMenu(UINT position);
  // Lets go of the wrapper this menu made for the submenu at the position.
  void ReleaseOwnedSubMenu(UINT position);
  void ReleaseRecords();
  ThemeMenuItemRecord* AddRecord(UINT position, UINT id, bool isMenuBar, bool isFirst);
};

// The text of the key bound to a command (empty for none); the key-bindings
// settings install it.
void SetThemeMenuShortcutTexts(std::function<CString(UINT command)> lookup);
// What an owner window does with owner-drawn menu items: draw through the
// item's themed menu, measure through the menu that registered the command.
// False when no themed menu is there.
bool ThemeMenuDrawItem(LPDRAWITEMSTRUCT item);
bool ThemeMenuMeasureItem(LPMEASUREITEMSTRUCT item);
// The menu that registered the command (null for none).
CQMVThemeMenu* ThemeMenuForCommand(UINT command);
// Metrics and fonts are made again at the next measuring (DPI, setting or
// theme change); the brushes with the next conversion (theme change).
void ResetThemeMenuMetrics();
void ResetThemeMenuBrushes();

// Pixel metrics of menu items at the main window's DPI.
struct ThemeMenuMetricValues {
  int arrowColumnWidth, checkColumnWidth, textIndent, rowPadding, separatorInset, separatorHeight, trailingSpace,
      shortcutGap, highlightInsetX, highlightInsetY, highlightRadius;
};
const ThemeMenuMetricValues& ThemeMenuMetrics();
