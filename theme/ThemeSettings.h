// What decides the player's look: the theme settings, the Windows state they
// follow, and the two application flags every themed drawer tests.
//
// The application object and its settings will own these values; until then
// they live here, read from the profile ("Settings" section) with their
// defaults and from the Windows personalisation keys of the registry.
#pragma once

#include "platform/base/types.h"

struct ThemeAppState {
  // Set while the modern theme is applied; clear when it is off or high
  // contrast is on.
  BYTE modernTheme = 0;
  // Native Windows 11 popup menus instead of the themed ones.
  BYTE nativeMenus = 0;
  // Kept from Windows: dark app mode and the accent colour on title bars.
  bool darkApps = false;
  bool colorPrevalence = false;
};

struct ThemeSettingsValues {
  bool qmvTheme = true;           // "QMVTheme"
  int modernThemeMode = 2;        // "ModernThemeMode": 0 dark, 1 light, 2 follow Windows
  int modernThemeStyle = 0;       // "ModernThemeStyle": 0 automatic, 1 Windows 10, 2 Windows 11
  bool win11NativeMenus = false;  // "Win11NativeMenus"
};

ThemeAppState& ThemeApp();
ThemeSettingsValues& ThemeSettings();

// Reads the four settings from the profile (a style outside 0..2 reads as 0)
// and the Windows state, then applies the theme: what loading the settings
// does.
void LoadThemeSettings();
// Clears and re-reads the dark-apps and colour-prevalence flags (Windows 10
// and later only; missing values leave them clear).
void ReadSystemThemeState();
// Applies the theme: decides the style, fills the palette and sets the
// application flags, or clears them when the theme is off or high contrast
// is on.
void ApplyThemeMode();

// 1 (Windows 10 colours) or 2 (Windows 11 colours).
int GetEffectiveThemeStyle();
// The palette's mode: dark for mode 0, or mode 2 with Windows in dark mode.
bool IsThemeModeDark();
// Themed drawing is on: the theme is applied and its palette is one the
// toolkit draws with.
bool IsThemedDrawingOn();

// The theme change the main window runs on a setting or high-contrast change:
// re-apply the theme, rebuild the toolkit brushes, send ThemeChangedMessage to
// every child window of every top-level window of this thread and repaint
// them all.
void ApplyThemeChange();
// The "ImmersiveColorSet" setting change: re-read the Windows state, then
// re-apply the theme when it is not applied, run the full change when the
// followed dark mode flipped, or refresh only the accent colours.
void OnImmersiveColorSetChange(HWND mainWindow);

// Windows version comparisons of the toolkit: major.minor.build or later.
bool ThemeWindowsVersionAtLeast(DWORD major, DWORD minor, DWORD build);
// Tests answer another Windows build than the layer's; 0 restores it.
void SetThemeWindowsBuildForTesting(DWORD build);
DWORD ThemeWindowsBuildForTesting();

// Called by ApplyThemeChange after the palette is rebuilt; the theme mix-in
// installs its brush rebuild here.
using ThemeBrushRebuild = void (*)();
void SetThemeBrushRebuild(ThemeBrushRebuild rebuild);
