// Themed menus: which items become owner-drawn, their records through
// reconversion, renaming, removal and deletion, the sizes they ask for, what
// they draw, and menus answered by keys.
#include <gtest/gtest.h>

#include <string>

#include "platform/user/InputInjector.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeMenu.h"
#include "theme/ThemeSettings.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;

class ThemeMenuTest : public ThemeTest {
 protected:
  void TearDown() override { SetThemeMenuShortcutTexts(nullptr); }
};

bool OwnerDrawn(HMENU menu, UINT position) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE | MIIM_DATA;
  GetMenuItemInfoW(menu, position, TRUE, &info);
  return (info.fType & MFT_OWNERDRAW) && info.dwItemData;
}

ThemeMenuItemRecord* RecordOf(HMENU menu, UINT position) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_DATA;
  GetMenuItemInfoW(menu, position, TRUE, &info);
  return reinterpret_cast<ThemeMenuItemRecord*>(info.dwItemData);
}

// A popup: Open, Save<TAB>Ctrl+S, separator, Recent > (One, Two), Loop (radio, checked).
HMENU MakePopup() {
  HMENU popup = CreatePopupMenu();
  AppendMenuW(popup, MF_STRING, 101, L"&Open");
  AppendMenuW(popup, MF_STRING, 102, L"&Save\tCtrl+S");
  AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
  HMENU recent = CreatePopupMenu();
  AppendMenuW(recent, MF_STRING, 201, L"One");
  AppendMenuW(recent, MF_STRING, 202, L"Two");
  AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), L"&Recent");
  AppendMenuW(popup, MF_STRING, 103, L"&Loop");
  CheckMenuRadioItem(popup, 103, 103, 103, MF_BYCOMMAND);
  return popup;
}

TEST_F(ThemeMenuTest, WhichMenusAreConverted) {
  struct Case {
    bool modern, native, menuBar;
    bool itemsDrawn, submenuDrawn;
  } cases[] = {
      {true, false, false, true, true},
      {true, true, false, false, false},  // native popups; their submenus too
      {true, true, true, true, false},    // menu bars always; the popups under them stay native
      {false, false, false, false, false},
      {false, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "modern " << c.modern << " native " << c.native << " bar " << c.menuBar);
    ThemeApp().modernTheme = c.modern;
    ThemeApp().nativeMenus = c.native;
    CQMVThemeMenu menu;
    menu.Attach(MakePopup());
    menu.ThemeMenuItems(c.menuBar);
    for (UINT i = 0; i < 5; ++i) EXPECT_EQ(c.itemsDrawn, OwnerDrawn(menu.GetSafeHmenu(), i)) << i;
    HMENU recent = GetSubMenu(menu.GetSafeHmenu(), 3);
    EXPECT_EQ(c.submenuDrawn, OwnerDrawn(recent, 0));
    // Submenus get a themed object whenever the modern theme is on.
    EXPECT_EQ(c.modern, CQMVThemeMenu::FromThemedHandle(recent) != nullptr);
    if (c.itemsDrawn) {
      EXPECT_TRUE(RecordOf(menu.GetSafeHmenu(), 2)->isSeparator);
      EXPECT_TRUE(RecordOf(menu.GetSafeHmenu(), 0)->isFirst);
      EXPECT_EQ(c.menuBar, RecordOf(menu.GetSafeHmenu(), 1)->isMenuBarItem);
      EXPECT_EQ(CString(L"&Save\tCtrl+S"), RecordOf(menu.GetSafeHmenu(), 1)->text);
      EXPECT_EQ(&menu, ThemeMenuForCommand(101));
    }
  }
}

TEST_F(ThemeMenuTest, RecordsFollowReconversionRenamingRemovalAndDestruction) {
  ApplyPalette(0, 2);
  {
    CQMVThemeMenu menu;
    menu.Attach(MakePopup());
    menu.ThemeMenuItems(false);
    EXPECT_EQ(5u, menu.m_itemRecords.size());
    menu.ThemeMenuItems(false);  // converting again does not grow
    EXPECT_EQ(5u, menu.m_itemRecords.size());

    MENUITEMINFOW rename{};
    rename.cbSize = sizeof(rename);
    rename.fMask = MIIM_STRING;
    rename.dwTypeData = const_cast<LPWSTR>(L"Open &file");
    menu.SetMenuItemInfo(101, &rename, FALSE);
    EXPECT_EQ(CString(L"Open &file"), RecordOf(menu.GetSafeHmenu(), 0)->text);
    EXPECT_TRUE(OwnerDrawn(menu.GetSafeHmenu(), 0));
    EXPECT_EQ(5u, menu.m_itemRecords.size());

    // Removing the submenu by position keeps its handle; its wrapper goes.
    HMENU recent = GetSubMenu(menu.GetSafeHmenu(), 3);
    menu.RemoveMenu(3, MF_BYPOSITION);
    EXPECT_TRUE(IsMenu(recent));
    EXPECT_EQ(nullptr, CQMVThemeMenu::FromThemedHandle(recent));
    EXPECT_EQ(4u, menu.m_itemRecords.size());
    DestroyMenu(recent);

    // Deleting an item destroys it and its record.
    menu.AppendMenu(MF_STRING, 104, L"&Quit");
    EXPECT_TRUE(OwnerDrawn(menu.GetSafeHmenu(), 4));  // appended items are converted
    EXPECT_EQ(5u, menu.m_itemRecords.size());
    menu.DeleteMenu(104, MF_BYCOMMAND);
    EXPECT_EQ(4u, menu.m_itemRecords.size());
    EXPECT_EQ(4, GetMenuItemCount(menu.GetSafeHmenu()));
    EXPECT_EQ(&menu, ThemeMenuForCommand(102));
  }
  // The destroyed menu is no longer found for its commands.
  EXPECT_EQ(nullptr, ThemeMenuForCommand(102));
}

TEST_F(ThemeMenuTest, ADroppedRecordLeavesAPlainItem) {
  // Native menus switched on after a popup was converted: its records are
  // dropped, and its items must not stay owner-drawn pointing at them.
  ApplyPalette(0, 2);
  CQMVThemeMenu menu;
  menu.Attach(MakePopup());
  menu.ThemeMenuItems(false);
  ThemeApp().nativeMenus = 1;
  menu.ThemeMenuItems(false);
  EXPECT_TRUE(menu.m_itemRecords.empty());
  for (UINT i = 0; i < 5; ++i) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_DATA;
    GetMenuItemInfoW(menu.GetSafeHmenu(), i, TRUE, &info);
    EXPECT_FALSE(info.fType & MFT_OWNERDRAW) << i;
    EXPECT_EQ(0u, info.dwItemData) << i;
  }
}

TEST_F(ThemeMenuTest, ItemsAskForTheirMetricsWidths) {
  ApplyPalette(0, 2);
  ResetThemeMenuMetrics();
  SetThemeMenuShortcutTexts([](UINT id) { return id == 103 ? CString(L"L") : CString(); });
  CQMVThemeMenu menu;
  menu.Attach(MakePopup());
  menu.ThemeMenuItems(false);
  const ThemeMenuMetricValues& m = ThemeMenuMetrics();
  EXPECT_EQ(20, m.arrowColumnWidth);
  EXPECT_EQ(7, m.rowPadding);
  CFont font;
  ASSERT_TRUE(CQMVThemeUtil::GetMetricFont(font, nullptr, kMenuFont));
  CClientDC dc(nullptr);
  CFont* old = dc.SelectObject(&font);
  auto width = [&](LPCWSTR text) {
    CRect r(0, 0, 0, 0);
    dc.DrawText(text, &r, DT_CALCRECT | DT_SINGLELINE);
    return r.Width();
  };
  const int lineHeight = [&] {
    CRect r(0, 0, 0, 0);
    dc.DrawText(L"W", &r, DT_CALCRECT | DT_SINGLELINE);
    return r.Height();
  }();
  struct Case {
    UINT position;
    int width, height;
  } cases[] = {
      {0, 62 + width(L"&Open"), lineHeight + 7},
      {1, 62 + width(L"&Save") + width(L"Ctrl+S") + 30, lineHeight + 7},  // tab text, no binding
      {2, 0, 7},                                                          // separator
      {4, 62 + width(L"&Loop") + width(L"L") + 30, lineHeight + 7},       // bound key
  };
  dc.SelectObject(old);
  for (const Case& c : cases) {
    MEASUREITEMSTRUCT measure{};
    measure.CtlType = ODT_MENU;
    measure.itemID = GetMenuItemID(menu.GetSafeHmenu(), static_cast<int>(c.position));
    measure.itemData = reinterpret_cast<ULONG_PTR>(RecordOf(menu.GetSafeHmenu(), c.position));
    menu.MeasureItem(&measure);
    EXPECT_EQ(static_cast<UINT>(c.width), measure.itemWidth) << c.position;
    EXPECT_EQ(static_cast<UINT>(c.height), measure.itemHeight) << c.position;
  }
  // A bound key puts the whole string, tab and all, in the label.
  EXPECT_EQ(CString(L"L"), RecordOf(menu.GetSafeHmenu(), 4)->shortcutText);
}

TEST_F(ThemeMenuTest, ItemsDrawInThePalette) {
  for (const Palette& palette : kPalettes) {
    ApplyPalette(palette.mode, palette.style);
    SCOPED_TRACE(palette.name);
    ResetThemeMenuMetrics();
    CQMVThemeMenu menu;
    menu.Attach(MakePopup());
    menu.ThemeMenuItems(false);
    ThemeMenuMetrics();
    Host host(240, 200);
    CClientDC screen(&host);
    CDC dc;
    dc.CreateCompatibleDC(&screen);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(&screen, 200, 160);
    CBitmap* oldBitmap = dc.SelectObject(&bitmap);
    dc.FillSolidRect(0, 0, 200, 160, RGB(1, 2, 3));
    const ThemeColorTable& t = ThemeColors;
    struct Case {
      UINT position;
      UINT state;
      CRect rect;
    } cases[] = {
        {0, 0, CRect(0, 0, 200, 24)},
        {1, ODS_SELECTED, CRect(0, 24, 200, 48)},
        {2, 0, CRect(0, 48, 200, 55)},
        {3, 0, CRect(0, 55, 200, 79)},
        {4, ODS_CHECKED | ODS_DISABLED, CRect(0, 79, 200, 103)},
    };
    for (const Case& c : cases) {
      DRAWITEMSTRUCT draw{};
      draw.CtlType = ODT_MENU;
      draw.itemID = GetMenuItemID(menu.GetSafeHmenu(), static_cast<int>(c.position));
      if (draw.itemID == 0xFFFFFFFFu) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_ID;
        GetMenuItemInfoW(menu.GetSafeHmenu(), c.position, TRUE, &info);
        draw.itemID = info.wID;
      }
      draw.itemAction = ODA_DRAWENTIRE;
      draw.itemState = c.state;
      draw.hwndItem = reinterpret_cast<HWND>(menu.GetSafeHmenu());
      draw.hDC = dc.GetSafeHdc();
      draw.rcItem = c.rect;
      draw.itemData = reinterpret_cast<ULONG_PTR>(RecordOf(menu.GetSafeHmenu(), c.position));
      dc.SelectClipRgn(nullptr);
      ASSERT_TRUE(ThemeMenuDrawItem(&draw));
    }
    dc.SelectClipRgn(nullptr);
    auto at = [&](int x, int y) { return dc.GetPixel(x, y); };
    EXPECT_EQ(t.MenuBackground, at(1, 1));
    // The selected item: flat for style 1, rounded and inset for style 2.
    if (ThemeStyleWindows11) {
      EXPECT_EQ(t.MenuBackground, at(1, 25));
      EXPECT_EQ(t.MenuItemHotBackground, at(100, 36));
    } else {
      EXPECT_EQ(t.MenuItemHotBackground, at(1, 25));
    }
    // The separator line three pixels down its seven.
    EXPECT_EQ(t.MenuSeparator, at(100, 48 + 3));
    EXPECT_EQ(t.MenuBackground, at(100, 48 + 1));
    EXPECT_EQ(t.MenuBackground, at(4, 48 + 3));  // inset
    dc.SelectObject(oldBitmap);
  }
}

TEST_F(ThemeMenuTest, AThemedPopupIsAnsweredByKeys) {
  ApplyPalette(0, 2);
  // The owner routes drawing and measuring to the themed menus.
  struct Owner : Host {
    using Host::Host;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
      if (message == WM_MEASUREITEM && ThemeMenuMeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam))) {
        *result = TRUE;
        return TRUE;
      }
      if (message == WM_DRAWITEM && ThemeMenuDrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam))) {
        *result = TRUE;
        return TRUE;
      }
      return Host::OnWndMsg(message, wParam, lParam, result);
    }
  } owner(200, 100);
  CQMVThemeMenu menu;
  menu.Attach(MakePopup());
  menu.ThemeMenuItems(false);
  qmv::platform::user::PressKey(VK_DOWN);
  qmv::platform::user::PressKey(VK_DOWN);
  qmv::platform::user::PressKey(VK_RETURN);
  const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu.GetSafeHmenu(), TPM_RETURNCMD | TPM_NONOTIFY, 50, 50, 0,
                                                       owner.m_hWnd, nullptr));
  EXPECT_EQ(102u, chosen);
}

}  // namespace
