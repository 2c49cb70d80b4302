// The theme mix-in of every themed dialog, page and sheet, and the free
// functions that go with it: the dark window frame, visual styles, the
// system's non-client fonts at the main window's DPI, point fonts and dialog
// units, right-to-left layout.
#pragma once

#include "platform/base/types.h"
#include "platform/mfc/afxwin.h"
#include "platform/modules/osversion.h"

// The version ntdll reports (all zero when it cannot be had); tests that move
// the toolkit's Windows build move this too.
void GetRealOSVersion(RTL_OSVERSIONINFOEXW* version);

// The font types of the non-client metrics.
enum ThemeMetricFont { kCaptionFont = 0, kMessageFont = 1, kMenuFont = 2, kStatusFont = 3 };

class CQMVThemeUtil {
 public:
  // The dark title bar: themed drawing on, a dark palette, Windows 10 1809 or later.
  static bool CanUseDarkTitleBar();
  // The "Explorer" visual style: a usable dark title bar, or a light palette.
  static bool CanUseExplorerStyle();
  // Gives a control's native parts the visual style that matches the palette.
  static void SetExplorerTheme(HWND window);
  // The dark colours of the window's frame (null: nothing).
  static void EnableDarkFrame(CWnd* window);
  // Switches the title bar to the palette's mode and repaints the caption.
  static void SetDarkTitleBar(HWND window);
  // The preferred app mode of native menus, when native menus are or were on.
  static void ApplyAppThemeMode();

  // Reloads the system's non-client metrics (always when forced), with their
  // fonts at the main window's DPI once there is a main window.
  static void LoadNonClientMetrics(bool force);
  static const NONCLIENTMETRICSW& NonClientMetrics();
  // A metric font for the window (null: the main window) at its DPI.
  static bool GetMetricFont(CFont& font, CWnd* window, ThemeMetricFont type);
};

bool CreatePointFont(CFont& font, LPCWSTR face, int points, int dpi, LONG weight);
// Dialog units of the font on the window to pixels, in place.
void MapDialogUnitsForFont(HWND window, RECT* rect, HFONT font);
void MapDialogUnitsForMessageFont(CWnd* window, RECT* rect);
bool IsRtlLayout(HWND window);
// Where the client area starts inside the window rectangle.
POINT GetNonClientOffset(HWND window);
