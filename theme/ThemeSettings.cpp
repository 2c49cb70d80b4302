/*
 * Keeps the theme settings and the flags derived from them in file-level variables, and turns them
 * into a palette. Loading reads the profile and the registry, then ApplyThemeMode picks the style,
 * fills the matching colour table and sets the flags that IsThemedDrawingOn tests. A later change
 * runs ApplyThemeChange, which repeats that step, rebuilds the brushes and then tells the windows,
 * so that they repaint with the new colours.
 */
#include "theme/ThemeSettings.h"

#include "app/AppProfile.h"
#include "platform/modules/osversion.h"
#include "platform/registry/winreg.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/user/winuser.h"
#include "theme/ThemeColors.h"

#ifndef HCF_HIGHCONTRASTON
#define HCF_HIGHCONTRASTON 0x00000001
#endif

namespace {

ThemeAppState g_app;
ThemeSettingsValues g_settings;
DWORD g_testBuild = 0;
ThemeBrushRebuild g_brushRebuild = nullptr;

// A failed query counts as high contrast off. Windows wants cbSize filled in before the call.
bool HighContrastOn() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof(contrast);
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON);
}

// False for a missing value and for one of another type, so callers test the result before they
// look at value.
bool ReadUserDword(LPCWSTR key, LPCWSTR name, DWORD* value) {
  DWORD size = sizeof(*value);
  return RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, value, &size) == ERROR_SUCCESS;
}

BOOL CALLBACK NotifyChild(HWND child, LPARAM) {
  SendMessageW(child, ThemeChangedMessage, 0, 0);
  return TRUE;
}

// The top-level window gets a repaint but not the message, which goes to its descendants.
// Returning TRUE keeps the enumeration going.
BOOL CALLBACK NotifyTopLevel(HWND top, LPARAM) {
  EnumChildWindows(top, NotifyChild, 0);
  RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  return TRUE;
}

}  // namespace

ThemeAppState& ThemeApp() { return g_app; }
ThemeSettingsValues& ThemeSettings() { return g_settings; }

bool ThemeWindowsVersionAtLeast(DWORD major, DWORD minor, DWORD build) {
  // With a test build of 19045, 10.0.22000 answers false, 10.0.0 true, 6.2 true and 11.0 false.
  if (g_testBuild) {
    // Tests move only the build of Windows 10.0.
    if (major != 10) return major < 10;
    return minor == 0 && g_testBuild >= build;
  }
  OSVERSIONINFOEXW wanted{};
  wanted.dwOSVersionInfoSize = sizeof(wanted);
  wanted.dwMajorVersion = major;
  wanted.dwMinorVersion = minor;
  wanted.dwBuildNumber = build;
  ULONGLONG mask = 0;
  VER_SET_CONDITION(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  VER_SET_CONDITION(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  VER_SET_CONDITION(mask, VER_BUILDNUMBER, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION | VER_BUILDNUMBER, mask) != FALSE;
}

void SetThemeWindowsBuildForTesting(DWORD build) { g_testBuild = build; }
DWORD ThemeWindowsBuildForTesting() { return g_testBuild; }

void SetThemeBrushRebuild(ThemeBrushRebuild rebuild) { g_brushRebuild = rebuild; }

void ReadSystemThemeState() {
  g_app.darkApps = false;
  g_app.colorPrevalence = false;
  if (!ThemeWindowsVersionAtLeast(10, 0, 0)) return;
  DWORD value = 0;
  if (ReadUserDword(L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", L"AppsUseLightTheme",
                    &value) &&
      value == 0)
    g_app.darkApps = true;
  // value still holds the first read's result here; the short circuit keeps it from being tested
  // when this read fails.
  if (ReadUserDword(L"Software\\Microsoft\\Windows\\DWM", L"ColorPrevalence", &value) && value == 1)
    g_app.colorPrevalence = true;
}

void LoadThemeSettings() {
  g_settings.qmvTheme = AppGetProfileInt(L"Settings", L"QMVTheme", 1) != 0;
  // Must come before ApplyThemeMode, which clears darkApps again under high contrast.
  ReadSystemThemeState();
  g_settings.modernThemeMode = AppGetProfileInt(L"Settings", L"ModernThemeMode", 2);
  int style = AppGetProfileInt(L"Settings", L"ModernThemeStyle", 0);
  g_settings.modernThemeStyle = style >= 0 && style <= 2 ? style : 0;
  g_settings.win11NativeMenus = AppGetProfileInt(L"Settings", L"Win11NativeMenus", 0) != 0;
  ApplyThemeMode();
}

int GetEffectiveThemeStyle() {
  if (g_settings.modernThemeStyle == 1 || g_settings.modernThemeStyle == 2) return g_settings.modernThemeStyle;
  return ThemeWindowsVersionAtLeast(10, 0, 22000) ? 2 : 1;
}

bool IsThemeModeDark() {
  return g_settings.modernThemeMode == 0 || (g_settings.modernThemeMode == 2 && g_app.darkApps);
}

bool IsThemedDrawingOn() { return g_app.modernTheme && ThemePaletteActive; }

void ApplyThemeMode() {
  const bool highContrast = HighContrastOn();
  if (!g_settings.qmvTheme || highContrast) {
    if (highContrast) g_app.darkApps = false;
    g_app.modernTheme = 0;
    g_app.nativeMenus = 0;
    return;
  }
  const int style = GetEffectiveThemeStyle();
  // Cleared before a table is filled, so a palette from the previous style cannot keep themed
  // drawing on by itself.
  ThemePaletteActive = false;
  ThemeStyleWindows11 = style == 2;
  if (style == 2) {
    InitColorTable();
  } else {
    InitWin10ColorTable();
  }
  g_app.modernTheme = 1;
  g_app.nativeMenus = g_settings.win11NativeMenus && ThemeWindowsVersionAtLeast(10, 0, 22000) ? 1 : 0;
}

void ApplyThemeChange() {
  ApplyThemeMode();
  if (g_brushRebuild) g_brushRebuild();
  // Registered before the enumeration, because NotifyChild sends this message.
  RegisterThemeChangedMessage();
  EnumThreadWindows(GetCurrentThreadId(), NotifyTopLevel, 0);
}

void OnImmersiveColorSetChange(HWND mainWindow) {
  // Saved before the re-read to detect a flip. In mode 2, light turning dark runs the full change;
  // in mode 0 the same flip at most refreshes the accent colours.
  const bool wasDark = g_app.darkApps;
  ReadSystemThemeState();
  if (!g_app.modernTheme) {
    ApplyThemeMode();
  } else if (wasDark != g_app.darkApps && g_settings.modernThemeMode == 2) {
    ApplyThemeChange();
  } else if (GetEffectiveThemeStyle() == 2) {
    UpdateAccentColors();
    if (mainWindow)
      RedrawWindow(mainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  }
}
