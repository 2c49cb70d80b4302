// Themed menus: which items become owner-drawn, their records through
// reconversion, renaming, removal and deletion, the sizes they ask for, what
// they draw, and menus answered by keys.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/user/InputInjector.h"
#include "platform/user/WindowCapture.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeMenu.h"
#include "theme/ThemeSettings.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;

// Builds real Win32 popups, hands them to CQMVThemeMenu and reads back what the conversion left in
// the menu. MakePopup supplies the items, Attach and ThemeMenuItems convert them, and OwnerDrawn
// and RecordOf fetch the type bit and the record pointer stored as item data. Some tests then fill
// measure or draw structures by hand, while the last two open a popup in a MenuOwner window that
// forwards the system's messages. Palette, menu flags, metrics and brushes are shared by the whole
// process, so tests set or reset them before converting. TearDown removes the shortcut lookup for
// the same reason: a lambda left behind would go on answering for later menus.
class ThemeMenuTest : public ThemeTest {
 protected:
  void TearDown() override { SetThemeMenuShortcutTexts(nullptr); }
};

// Needs both the owner-draw bit and non-zero item data, so an item with just one of them counts as
// not converted. The item is asked for by position, which also reaches separators and submenu
// entries that have no command id of their own.
bool OwnerDrawn(HMENU menu, UINT position) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE | MIIM_DATA;
  GetMenuItemInfoW(menu, position, TRUE, &info);
  return (info.fType & MFT_OWNERDRAW) && info.dwItemData;
}

// Returns null for an item without item data. The pointer goes stale once the menu drops the
// item's record, so fetch it again after any change instead of keeping it.
ThemeMenuItemRecord* RecordOf(HMENU menu, UINT position) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_DATA;
  GetMenuItemInfoW(menu, position, TRUE, &info);
  return reinterpret_cast<ThemeMenuItemRecord*>(info.dwItemData);
}

// A popup: Open, Save<TAB>Ctrl+S, separator, Recent > (One, Two), Loop (radio, checked).
HMENU MakePopup() {
  // The tests address these items by position: 0 Open, 1 Save, 2 separator, 3 Recent, 4 Loop.
  // Inserting or reordering an item here shifts the positions and the record counts they expect.
  HMENU popup = CreatePopupMenu();
  AppendMenuW(popup, MF_STRING, 101, L"&Open");
  AppendMenuW(popup, MF_STRING, 102, L"&Save\tCtrl+S");
  AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
  // Once appended, the submenu belongs to the popup and is destroyed with it. Taking it out with
  // RemoveMenu ends that, and whoever removes it must destroy it.
  HMENU recent = CreatePopupMenu();
  AppendMenuW(recent, MF_STRING, 201, L"One");
  AppendMenuW(recent, MF_STRING, 202, L"Two");
  AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), L"&Recent");
  AppendMenuW(popup, MF_STRING, 103, L"&Loop");
  // A radio group of one: first, last and checked id are all 103, which gives the item the radio
  // mark as well as the check.
  CheckMenuRadioItem(popup, 103, 103, 103, MF_BYCOMMAND);
  return popup;
}

// Runs one conversion per row of settings. In the third row, with the modern theme, native menus
// and a menu bar all on, the five top items are owner-drawn but the first item of Recent is not.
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
    // Both flags are written for every row, so no row inherits a setting from the one before.
    ThemeApp().modernTheme = c.modern;
    ThemeApp().nativeMenus = c.native;
    // Declared inside the loop so that the menu and its registration for id 101 are gone before
    // the next row builds a popup with the same ids.
    CQMVThemeMenu menu;
    menu.Attach(MakePopup());
    menu.ThemeMenuItems(c.menuBar);
    // The separator and the submenu entry are included: a converted menu has no plain items left
    // among its five.
    for (UINT i = 0; i < 5; ++i) EXPECT_EQ(c.itemsDrawn, OwnerDrawn(menu.GetSafeHmenu(), i)) << i;
    HMENU recent = GetSubMenu(menu.GetSafeHmenu(), 3);
    EXPECT_EQ(c.submenuDrawn, OwnerDrawn(recent, 0));
    // Submenus get a themed object whenever the modern theme is on.
    EXPECT_EQ(c.modern, CQMVThemeMenu::FromThemedHandle(recent) != nullptr);
    // Without conversion there are no records, and RecordOf would return null here.
    if (c.itemsDrawn) {
      EXPECT_TRUE(RecordOf(menu.GetSafeHmenu(), 2)->isSeparator);
      EXPECT_TRUE(RecordOf(menu.GetSafeHmenu(), 0)->isFirst);
      EXPECT_EQ(c.menuBar, RecordOf(menu.GetSafeHmenu(), 1)->isMenuBarItem);
      // The record keeps the string whole, with mnemonic and tab. Label and shortcut are told
      // apart later, when the item is measured.
      EXPECT_EQ(CString(L"&Save\tCtrl+S"), RecordOf(menu.GetSafeHmenu(), 1)->text);
      EXPECT_EQ(&menu, ThemeMenuForCommand(101));
    }
  }
}

// Follows the record count through each change: 5 after converting, 5 after converting again and
// after renaming, 4 after removing Recent, 5 with Quit appended, 4 once Quit is deleted.
TEST_F(ThemeMenuTest, RecordsFollowReconversionRenamingRemovalAndDestruction) {
  ApplyPalette(0, 2);
  {
    CQMVThemeMenu menu;
    menu.Attach(MakePopup());
    menu.ThemeMenuItems(false);
    // Counts the popup's own items, with Recent as one of them; One and Two are not in this menu's
    // list.
    EXPECT_EQ(5u, menu.m_itemRecords.size());
    menu.ThemeMenuItems(false);  // converting again does not grow
    EXPECT_EQ(5u, menu.m_itemRecords.size());

    MENUITEMINFOW rename{};
    rename.cbSize = sizeof(rename);
    rename.fMask = MIIM_STRING;
    rename.dwTypeData = const_cast<LPWSTR>(L"Open &file");
    // FALSE makes 101 a command id. The change has to go through the menu object, because the
    // drawn text comes from the record and must be renamed with the item, while the item stays
    // owner-drawn.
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
    // The popup no longer owns the removed submenu, so nothing else would destroy it.
    DestroyMenu(recent);

    // Deleting an item destroys it and its record.
    menu.AppendMenu(MF_STRING, 104, L"&Quit");
    EXPECT_TRUE(OwnerDrawn(menu.GetSafeHmenu(), 4));  // appended items are converted
    EXPECT_EQ(5u, menu.m_itemRecords.size());
    menu.DeleteMenu(104, MF_BYCOMMAND);
    EXPECT_EQ(4u, menu.m_itemRecords.size());
    EXPECT_EQ(4, GetMenuItemCount(menu.GetSafeHmenu()));
    // Id 102 was on the menu throughout, so removing its neighbours must not unregister it.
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
  // The setting changes between two conversions of the same menu, so the second call has to undo
  // the first.
  ThemeApp().nativeMenus = 1;
  menu.ThemeMenuItems(false);
  EXPECT_TRUE(menu.m_itemRecords.empty());
  for (UINT i = 0; i < 5; ++i) {
    // Type and data are read separately because OwnerDrawn already answers false when one of them
    // is cleared, which would hide a leftover of the other.
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_DATA;
    GetMenuItemInfoW(menu.GetSafeHmenu(), i, TRUE, &info);
    EXPECT_FALSE(info.fType & MFT_OWNERDRAW) << i;
    EXPECT_EQ(0u, info.dwItemData) << i;
  }
}

// Two live menus share command id 101 and the separator's id 0. Destroying the later one must not
// take away the earlier one's answers.
TEST_F(ThemeMenuTest, AMenuReusingTheIdsLeavesTheOthersItemsMeasuredWhenItGoes) {
  ApplyPalette(0, 2);
  ResetThemeMenuMetrics();
  CQMVThemeMenu main;
  main.Attach(MakePopup());
  main.ThemeMenuItems(false);
  // What an owner window gets for the main menu's item: its height, 0 when
  // no themed menu answers.
  auto height = [&](UINT position) {
    MEASUREITEMSTRUCT measure{};
    measure.CtlType = ODT_MENU;
    // For the separator at position 2 this gives id 0, which the context menu's separator has as
    // well.
    measure.itemID = GetMenuItemID(main.GetSafeHmenu(), static_cast<int>(position));
    measure.itemData = reinterpret_cast<ULONG_PTR>(RecordOf(main.GetSafeHmenu(), position));
    return ThemeMenuMeasureItem(&measure) ? measure.itemHeight : 0u;
  };
  // The reference heights are taken while main is the one menu holding these ids.
  const UINT open = height(0), separator = height(2);
  // A height of 0 means nobody answered. Without these checks the comparisons at the end could
  // pass as 0 against 0.
  ASSERT_GT(open, 0u);
  ASSERT_GT(separator, 0u);
  {
    // A context menu with an id and a separator of the main menu's.
    CQMVThemeMenu context;
    context.CreatePopupMenu();
    context.AppendMenu(MF_STRING, 101, L"Other");
    context.AppendMenu(MF_SEPARATOR);
    context.ThemeMenuItems(false);
    // While both menus exist, the one converted last answers for the shared id; when it goes, the
    // lookup falls back to main.
    EXPECT_EQ(&context, ThemeMenuForCommand(101));
  }
  EXPECT_EQ(open, height(0));
  EXPECT_EQ(separator, height(2));
  EXPECT_EQ(&main, ThemeMenuForCommand(101));
}

// Computes the expected sizes from the same menu font the items use, so they hold whatever font
// the system has. If the label Open came out 30 pixels wide, its item would ask for 62 + 30 = 92.
TEST_F(ThemeMenuTest, ItemsAskForTheirMetricsWidths) {
  ApplyPalette(0, 2);
  ResetThemeMenuMetrics();
  // Binds a key to 103 alone. The other ids get an empty string, so Save falls back to the text
  // after its tab.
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
  // DT_CALCRECT measures without drawing, and the ampersand of a mnemonic adds no width, just as
  // in the menu.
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
  // Label and shortcut are measured apart and joined by a gap of 30. Heights are one text line
  // plus the row padding of 7; the separator is the padding alone and asks for no width.
  struct Case {
    UINT position;
    int width, height;
  } cases[] = {
      {0, 62 + width(L"&Open"), lineHeight + 7},
      {1, 62 + width(L"&Save") + width(L"Ctrl+S") + 30, lineHeight + 7},  // tab text, no binding
      {2, 0, 7},                                                          // separator
      {4, 62 + width(L"&Loop") + width(L"L") + 30, lineHeight + 7},       // bound key
  };
  // The table above already holds the measured widths, so the menu font can be deselected here,
  // before its CFont is destroyed.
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

// Draws the five items into a memory bitmap, stacked as in an open popup, and probes single pixels
// against the palette in use.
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
    // A colour unlike the expected ones, so that a pixel no item painted fails the checks instead
    // of passing by chance.
    dc.FillSolidRect(0, 0, 200, 160, RGB(1, 2, 3));
    const ThemeColorTable& t = ThemeColors;
    // Rows are 24 pixels high and the separator 7, each starting where the last ended: 0, 24, 48,
    // 55, 79, and the end at 103.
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
      // GetMenuItemID returns -1 for an entry that opens a submenu, here Recent at position 3, so
      // its id is read through the item info.
      if (draw.itemID == 0xFFFFFFFFu) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_ID;
        GetMenuItemInfoW(menu.GetSafeHmenu(), c.position, TRUE, &info);
        draw.itemID = info.wID;
      }
      draw.itemAction = ODA_DRAWENTIRE;
      draw.itemState = c.state;
      // For menus this field carries the menu handle, not a window.
      draw.hwndItem = reinterpret_cast<HWND>(menu.GetSafeHmenu());
      draw.hDC = dc.GetSafeHdc();
      draw.rcItem = c.rect;
      draw.itemData = reinterpret_cast<ULONG_PTR>(RecordOf(menu.GetSafeHmenu(), c.position));
      // Drops a clip region an earlier item may have left, which would cut off this one.
      dc.SelectClipRgn(nullptr);
      ASSERT_TRUE(ThemeMenuDrawItem(&draw));
    }
    // GetPixel fails outside the clip region, so it is cleared again before probing.
    dc.SelectClipRgn(nullptr);
    auto at = [&](int x, int y) { return dc.GetPixel(x, y); };
    EXPECT_EQ(t.MenuBackground, at(1, 1));
    // The selected item: flat for style 1, rounded and inset for style 2.
    if (ThemeStyleWindows11) {
      // One pixel inside the corner of the selected row, which starts at y = 24. Rounding and
      // inset leave background there, while the middle of the row has the hot colour.
      EXPECT_EQ(t.MenuBackground, at(1, 25));
      EXPECT_EQ(t.MenuItemHotBackground, at(100, 36));
    } else {
      EXPECT_EQ(t.MenuItemHotBackground, at(1, 25));
    }
    // The separator line three pixels down its seven.
    EXPECT_EQ(t.MenuSeparator, at(100, 48 + 3));
    EXPECT_EQ(t.MenuBackground, at(100, 48 + 1));
    EXPECT_EQ(t.MenuBackground, at(4, 48 + 3));  // inset
    // The bitmap is destroyed before the device context, and GDI does not delete a bitmap that is
    // still selected.
    dc.SelectObject(oldBitmap);
  }
}

// The owner routes drawing and measuring to the themed menus; while a menu
// waits for input it takes a picture of the open popup and ends the menu.
struct MenuOwner : Host {
  using Host::Host;
  // Empty until the picture is taken, which also tells OnWndMsg that it has been done.
  std::shared_ptr<qmv::platform::gdi::Surface> popup;
  // Off unless a test asks for it; otherwise the first idle moment would close a menu that is
  // meant to be answered by keys.
  bool takePicture = false;
  // When no themed menu claims a measure or draw message, it goes on to Host, so native popups
  // keep the default handling.
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (message == WM_MEASUREITEM && ThemeMenuMeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam))) {
      *result = TRUE;
      return TRUE;
    }
    if (message == WM_DRAWITEM && ThemeMenuDrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam))) {
      *result = TRUE;
      return TRUE;
    }
    // The menu loop sends WM_ENTERIDLE when its queue is empty, with the popup's window in lParam.
    // By then the popup is on screen and can be captured.
    if (message == WM_ENTERIDLE && wParam == MSGF_MENU && takePicture && !popup && lParam) {
      popup = qmv::platform::user::CaptureWindow(reinterpret_cast<HWND>(lParam));
      // Ends the modal loop; without it TrackPopupMenu would go on waiting for input and the test
      // would hang.
      EndMenu();
    }
    return Host::OnWndMsg(message, wParam, lParam, result);
  }
};

TEST_F(ThemeMenuTest, AnOpenPopupIsFramedInTheThemesBorderColour) {
  struct Case {
    int dpi;
    Palette palette;
    bool nativeMenus;
  } cases[] = {
      {96, kPalettes[0], false}, {192, kPalettes[0], false}, {96, kPalettes[1], false}, {192, kPalettes[1], false},
      {96, kPalettes[2], false}, {192, kPalettes[2], false}, {96, kPalettes[1], true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.palette.name << " at " << c.dpi << (c.nativeMenus ? " native menus" : ""));
    // Set before the metrics are reset, so that they are worked out for this resolution.
    UseMonitorDpi(c.dpi);
    ApplyPalette(c.palette.mode, c.palette.style);
    ThemeApp().nativeMenus = c.nativeMenus;
    // As the main window does on a theme change.
    ResetThemeMenuMetrics();
    ResetThemeMenuBrushes();
    MenuOwner owner(200, 100);
    owner.takePicture = true;
    CQMVThemeMenu menu;
    menu.Attach(MakePopup());
    menu.ThemeMenuItems(false);
    // Blocks until MenuOwner has taken its picture and ended the menu, so the picture is ready on
    // return.
    TrackPopupMenu(menu.GetSafeHmenu(), TPM_RETURNCMD, 50, 50, 0, owner.m_hWnd, nullptr);
    ASSERT_TRUE(owner.popup);
    const auto& p = *owner.popup;
    // The frame grows with the resolution: 1 pixel at 96 dpi, 2 at 192.
    const int line = c.dpi / 96;
    const int w = p.Width(), h = p.Height();
    if (c.nativeMenus) {
      // The system's popup keeps the system's frame.
      EXPECT_NE(Px(ThemeColors.ToolTipBorder), Pixel(p, w / 2, 0));
      EXPECT_NE(Px(ThemeColors.MenuBackground), Pixel(p, w / 2, 0));
      continue;
    }
    // Probes the middle of all four sides at every depth of the frame. At 192 dpi that is rows 0
    // and 1 at the top and h - 1 and h - 2 at the bottom.
    for (int i = 0; i < line; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Px(ThemeColors.ToolTipBorder), Pixel(p, w / 2, i));
      EXPECT_EQ(Px(ThemeColors.ToolTipBorder), Pixel(p, w / 2, h - 1 - i));
      EXPECT_EQ(Px(ThemeColors.ToolTipBorder), Pixel(p, i, h / 2));
      EXPECT_EQ(Px(ThemeColors.ToolTipBorder), Pixel(p, w - 1 - i, h / 2));
    }
    // Opposite corners carry the border colour too, so the frame is square there.
    EXPECT_EQ(Px(ThemeColors.ToolTipBorder), Pixel(p, 0, 0));
    EXPECT_EQ(Px(ThemeColors.ToolTipBorder), Pixel(p, w - 1, h - 1));
    // Inside the frame the menu's own background.
    EXPECT_EQ(Px(ThemeColors.MenuBackground), Pixel(p, w / 2, line));
    EXPECT_EQ(Px(ThemeColors.MenuBackground), Pixel(p, line, h - 1 - line));
    SavePng(p, std::string("menu-frame-") + c.palette.name + "-" + std::to_string(c.dpi) + ".png");
  }
}

TEST_F(ThemeMenuTest, AThemedPopupIsAnsweredByKeys) {
  ApplyPalette(0, 2);
  MenuOwner owner(200, 100);
  CQMVThemeMenu menu;
  menu.Attach(MakePopup());
  menu.ThemeMenuItems(false);
  // The keys are queued before the menu opens, because TrackPopupMenu does not return until it is
  // answered. The first Down selects Open, the second Save, and Enter picks it.
  qmv::platform::user::PressKey(VK_DOWN);
  qmv::platform::user::PressKey(VK_DOWN);
  qmv::platform::user::PressKey(VK_RETURN);
  // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu is cancelled.
  const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu.GetSafeHmenu(), TPM_RETURNCMD | TPM_NONOTIFY, 50, 50, 0,
                                                       owner.m_hWnd, nullptr));
  EXPECT_EQ(102u, chosen);
}

}  // namespace
