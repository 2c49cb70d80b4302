// DPI helpers: the DPI of the system, a window and a monitor, system metrics
// and frames at a DPI, list row heights, the Windows text scale factor, dialog
// font metrics and the font of a dialog template, and the five-step DPI tables
// of glyph and caption sizes.
#pragma once

#include <array>

#include "platform/base/types.h"
#include "platform/base/winbase.h"
#include "platform/user/winuser.h"
#include "platform/user/winuser_dialogs.h"

// The DPI of the screen device context; 96 when none can be had.
int GetSystemDpi();
// GetDpiForWindow when user32 has it, else the effective DPI of the window's
// monitor, else the system DPI.
int GetWindowDpi(HWND window);
// The effective DPI of the monitor, else the system DPI.
int GetMonitorDpi(HMONITOR monitor);
BOOL DpiAdjustWindowRectEx(RECT* rect, DWORD style, DWORD exStyle, UINT dpi);
// The real Windows is 10 build 15063 or later.
bool IsWindows10Build15063OrLater();
// The user's text size setting of Windows 10 and later (1.0 when unknown).
double QueryUISettingsTextScaleFactor();
double GetWindowsTextScaleFactor();

// The scale a helper works at: the window's DPI and the screen's.
struct WindowDpiScale {
  int dpiX = USER_DEFAULT_SCREEN_DPI;
  int dpiY = USER_DEFAULT_SCREEN_DPI;
  int systemDpiX = USER_DEFAULT_SCREEN_DPI;
  int systemDpiY = USER_DEFAULT_SCREEN_DPI;

  // At the window's DPI and the screen's.
  static WindowDpiScale ForWindow(HWND window);

  int ScaledSystemMetric(int index) const;
  // The row height of an owner-drawn list view, never below 1.
  int MeasureListRowHeight(HWND listView) const;
  // A 96-DPI distance at this scale, rounded as MulDiv rounds.
  int ScaleX(int value) const { return MulDiv(value, dpiX, USER_DEFAULT_SCREEN_DPI); }
  int ScaleY(int value) const { return MulDiv(value, dpiY, USER_DEFAULT_SCREEN_DPI); }
};

// The average character width and the height of a dialog font, the base units
// of its dialog units; cached per DPI, face and size for the process.
bool GetDialogFontMetrics(UINT dpi, LPCWSTR face, WORD pointSize, int* averageWidth, int* height);
// The face (at most 31 characters) and point size of a template of either form
// with DS_SETFONT; false without DS_SETFONT.
bool GetDialogTemplateFont(const DLGTEMPLATE* dialogTemplate, WCHAR face[32], WORD* pointSize);

// Tables of five values chosen by DPI: up to 119, 120 to 143, 144 to 167, 168
// to 191, 192 and above.
using DpiStepTable = std::array<int, 5>;
int DpiStepIndex(int dpi);
int DpiStepValueForDpi(int dpi, const DpiStepTable& table);
// For the window's DPI (the screen's when there is no window or it has none).
int DpiStepValueForWindow(HWND window, const DpiStepTable& table);
