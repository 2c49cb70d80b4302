// Theme changes in the running window: the look applied again to every window
// of this thread, the menus rebuilt (their items carry the look they were made
// with), and Windows' own setting changes (high contrast, the light or dark
// colour set, non-client metrics) followed.
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "mainwindow/MainFrm.h"
#include "platform/user/winuser.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeMenu.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeUtil.h"

#ifndef SPI_SETHIGHCONTRAST
#define SPI_SETHIGHCONTRAST 0x0043
#endif
#ifndef SPI_SETNONCLIENTMETRICS
#define SPI_SETNONCLIENTMETRICS 0x002A
#endif

namespace {

// The theme follows the player's settings when there are any.
void ApplyThemeModeFromSettings() {
  if (CAppSettings* settings = AfxGetAppSettings())
    settings->ApplyThemeMode();
  else
    ::ApplyThemeMode();
}

void ReadSystemThemeStateIntoSettings() {
  if (CAppSettings* settings = AfxGetAppSettings())
    settings->ReadSystemThemeState();
  else
    ::ReadSystemThemeState();
}

int ModernThemeModeSetting() {
  const CAppSettings* settings = AfxGetAppSettings();
  return settings ? settings->ModernThemeMode : ThemeSettings().modernThemeMode;
}

}  // namespace

void CMainFrame::ApplyThemeChange() {
  // The palette, the toolkit's brushes and every child window of this
  // thread's windows; then what only the frame can rebuild.
  ApplyThemeModeFromSettings();
  ::ApplyThemeChange();
  ResetThemeMenuBrushes();
  ResetThemeMenuMetrics();
  CQMVThemeUtil::ApplyAppThemeMode();
  RecreateThemedWindows();
  if (GetSafeHwnd()) {
    CQMVThemeUtil::SetDarkTitleBar(GetSafeHwnd());
    RecalcLayout();
    ::RedrawWindow(GetSafeHwnd(), nullptr, nullptr, RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
  }
}

void CMainFrame::RecreateThemedWindows() {
  ReloadMenus();
  UpdateMediaInfoBar(true);
}

void CMainFrame::ReloadMenus() {
  if (!GetSafeHwnd()) return;
  // The run-time popups come out of the menus that go, and are made anew.
  ReleaseFrameMenus();
  m_navigationTarget = nullptr;
  m_navigationMenusInserted = 0;
  for (CMenu& popup : m_dynamicMenus)
    if (popup.GetSafeHmenu()) popup.DestroyMenu();
  if (m_compactPopupMenu.GetSafeHmenu()) m_compactPopupMenu.DestroyMenu();
  if (m_fullPopupMenu.GetSafeHmenu()) m_fullPopupMenu.DestroyMenu();
  // LoadFrameMenus puts the new menu bar in and destroys the old one.
  LoadFrameMenus();
  m_recentFilesBuilt = false;
  ++m_menuReloads;
  ::DrawMenuBar(GetSafeHwnd());
}

void CMainFrame::OnSettingChange(UINT flags, LPCTSTR section) {
  CFrameWnd::OnSettingChange(flags, section);
  if (flags == SPI_SETHIGHCONTRAST) {
    ApplyThemeChange();
    return;
  }
  if (section && CStringW(section) == L"ImmersiveColorSet") {
    const bool wasDark = ThemeApp().darkApps;
    ReadSystemThemeStateIntoSettings();
    if (!ThemeApp().modernTheme) {
      ApplyThemeModeFromSettings();
    } else if (wasDark != ThemeApp().darkApps && ModernThemeModeSetting() == 2) {
      ApplyThemeChange();
    } else if (GetEffectiveThemeStyle() == 2) {
      UpdateAccentColors();
      ::RedrawWindow(GetSafeHwnd(), nullptr, nullptr, RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
    }
  }
  if (flags == SPI_SETNONCLIENTMETRICS) {
    CQMVThemeUtil::LoadNonClientMetrics(true);
    ResetThemeMenuMetrics();
    RecreateThemedWindows();
    RecalcLayout();
  }
}
