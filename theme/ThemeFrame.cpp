/*
 * Decides which dark or light frame style Windows can be asked for, applies it, and supplies fonts
 * and measurements that follow the DPI. The dark calls all depend on the real Windows build and on
 * the palette, and do nothing when the system function they need is absent. Fonts come from one
 * cached copy of the non-client metrics, held at the main window's DPI and rescaled for each
 * window that asks. The dialog unit functions build on those fonts, and the last two deal with
 * mirrored layouts.
 */
#include <cstring>
#include <cwchar>

#include "platform/dwm/dwmapi.h"
#include "platform/gdi/wingdi.h"
#include "platform/modules/libloaderapi.h"
#include "platform/uxtheme/uxtheme.h"
#include "theme/Dpi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeUtil.h"

namespace {

// The system's non-client metrics with their fonts at the main window's DPI.
NONCLIENTMETRICSW g_metrics{};
// Separate from the loaded flag: it stays true until the metrics have been read while a main
// window exists, because only then is their DPI settled.
bool g_metricsNeedLoading = true;
bool g_metricsLoaded = false;
// The setting last applied with success, so that turning native menus off can still reset the mode
// once.
bool g_lastNativeMenus = false;

// user32's undocumented WINDOWCOMPOSITIONATTRIBDATA; attribute 26 switches the
// frame's dark colours.
struct CompositionData {
  DWORD attribute;
  PVOID data;
  SIZE_T size;
};
using SetWindowCompositionAttributeFn = BOOL(WINAPI*)(HWND, CompositionData*);
constexpr DWORD kCompositionDarkColours = 26;

SetWindowCompositionAttributeFn FindSetWindowCompositionAttribute() {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (!user32) user32 = LoadLibraryW(L"user32.dll");
  return user32 ? reinterpret_cast<SetWindowCompositionAttributeFn>(
                      GetProcAddress(user32, "SetWindowCompositionAttribute"))
                : nullptr;
}

bool RealVersionAtLeast(DWORD major, DWORD build) {
  RTL_OSVERSIONINFOEXW version{};
  GetRealOSVersion(&version);
  // A failed version query leaves zeros, so the answer is then false.
  return version.dwMajorVersion >= major && version.dwBuildNumber >= build;
}

int ScreenDpiY() {
  HDC screen = GetDC(nullptr);
  if (!screen) return USER_DEFAULT_SCREEN_DPI;
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

HWND MainWindow() {
  CWnd* main = AfxGetMainWnd();
  return main ? main->GetSafeHwnd() : nullptr;
}

int DpiOrScreen(HWND window) {
  int dpi = window ? GetWindowDpi(window) : 0;
  return dpi ? dpi : ScreenDpiY();
}

const LOGFONTW& MetricFont(ThemeMetricFont type) {
  switch (type) {
    case kCaptionFont:
      return g_metrics.lfCaptionFont;
    case kMenuFont:
      return g_metrics.lfMenuFont;
    case kStatusFont:
      return g_metrics.lfStatusFont;
    default:
      return g_metrics.lfMessageFont;
  }
}

}  // namespace

// RtlGetVersion reports the true version, whereas the ordinary version functions depend on the
// program's manifest. On failure the record is all zeros, its size field included. A build set for
// testing replaces the result only after a successful query.
void GetRealOSVersion(RTL_OSVERSIONINFOEXW* version) {
  std::memset(version, 0, sizeof(*version));
  version->dwOSVersionInfoSize = sizeof(*version);
  using RtlGetVersionFn = NTSTATUS (*)(PRTL_OSVERSIONINFOW);
  HMODULE ntdll = LoadLibraryW(L"ntdll.dll");
  auto get = ntdll ? reinterpret_cast<RtlGetVersionFn>(GetProcAddress(ntdll, "RtlGetVersion")) : nullptr;
  if (!get || get(reinterpret_cast<PRTL_OSVERSIONINFOW>(version)) != STATUS_SUCCESS) {
    std::memset(version, 0, sizeof(*version));
  } else if (DWORD build = ThemeWindowsBuildForTesting()) {
    version->dwMajorVersion = 10;
    version->dwMinorVersion = 0;
    version->dwBuildNumber = build;
  }
  if (ntdll) FreeLibrary(ntdll);
}

bool CQMVThemeUtil::CanUseDarkTitleBar() {
  return IsThemedDrawingOn() && IsThemeModeDark() && RealVersionAtLeast(10, 17763);
}

bool CQMVThemeUtil::CanUseExplorerStyle() {
  // False only when theming is off, or when the palette is dark but Windows is too old for the
  // dark style.
  return CanUseDarkTitleBar() || (IsThemedDrawingOn() && !IsThemeModeDark());
}

void CQMVThemeUtil::SetExplorerTheme(HWND window) {
  if (!IsThemedDrawingOn()) {
    // A null name takes back any style set earlier and returns the window to its default theme.
    SetWindowTheme(window, nullptr, nullptr);
  } else if (CanUseDarkTitleBar()) {
    SetWindowTheme(window, L"DarkMode_Explorer", nullptr);
  } else {
    SetWindowTheme(window, CanUseExplorerStyle() ? L"Explorer" : L"", nullptr);
  }
}

// Can only switch the dark colours on; SetDarkTitleBar is the one that also switches them off.
void CQMVThemeUtil::EnableDarkFrame(CWnd* window) {
  if (!window || !CanUseDarkTitleBar()) return;
  auto setAttribute = FindSetWindowCompositionAttribute();
  if (!setAttribute) return;
  DWORD block[4] = {3, 0, 0, 0};
  CompositionData data{kCompositionDarkColours, block, sizeof(block)};
  setAttribute(window->GetSafeHwnd(), &data);
}

void CQMVThemeUtil::SetDarkTitleBar(HWND window) {
  if (!RealVersionAtLeast(10, 17763)) return;
  auto setAttribute = FindSetWindowCompositionAttribute();
  if (!setAttribute) return;
  // FALSE is sent as well, so a window that was dark returns to light after a palette change.
  BOOL value = CanUseDarkTitleBar() ? TRUE : FALSE;
  CompositionData data{kCompositionDarkColours, &value, sizeof(value)};
  setAttribute(window, &data);
  // The second attribute number is tried only when the system refuses the first.
  if (FAILED(DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &value, sizeof(value))))
    DwmSetWindowAttribute(window, 19, &value, sizeof(value));
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
  // Deactivated and back, so that the caption repaints in its true state.
  const bool foreground = GetForegroundWindow() == window;
  // Goes straight to DefWindowProcW, so the window's own procedure sees no false activation. A
  // foreground window gets FALSE then TRUE, any other TRUE then FALSE, so each ends in its real
  // state.
  DefWindowProcW(window, WM_NCACTIVATE, !foreground, 0);
  DefWindowProcW(window, WM_NCACTIVATE, foreground, 0);
}

void CQMVThemeUtil::ApplyAppThemeMode() {
  const bool nativeMenus = ThemeApp().nativeMenus != 0;
  // Nothing to do unless native menus are on, or were on at the last successful call and must be
  // reset to mode 0.
  if (!nativeMenus && !g_lastNativeMenus) return;
  HMODULE uxtheme = LoadLibraryW(L"uxtheme.dll");
  if (!uxtheme) return;
  using SetPreferredAppModeFn = int(WINAPI*)(int);
  using FlushMenuThemesFn = void(WINAPI*)();
  // These two are fetched by ordinal, not by name.
  auto setMode = reinterpret_cast<SetPreferredAppModeFn>(GetProcAddress(uxtheme, MAKEINTRESOURCEA(135)));
  auto flush = reinterpret_cast<FlushMenuThemesFn>(GetProcAddress(uxtheme, MAKEINTRESOURCEA(136)));
  if (setMode && flush) {
    // 0 default, 2 force dark, 3 force light.
    setMode(!nativeMenus ? 0 : IsThemeModeDark() ? 2 : 3);
    flush();
    // Recorded only when both functions were found, so a reset that could not be made is tried
    // again on the next call.
    g_lastNativeMenus = nativeMenus;
  }
  FreeLibrary(uxtheme);
}

void CQMVThemeUtil::LoadNonClientMetrics(bool force) {
  if (g_metricsLoaded && !g_metricsNeedLoading && !force) return;
  // Each load starts from the system's values, so the scaling below never builds on an earlier
  // scaling.
  g_metrics = NONCLIENTMETRICSW{};
  g_metrics.cbSize = sizeof(g_metrics);
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(g_metrics), &g_metrics, 0);
  g_metricsLoaded = true;
  HWND main = MainWindow();
  // Without a main window the fonts stay at the screen's DPI and the reload flag stays set, so the
  // next call reads and scales them again.
  if (!main) return;
  const int system = ScreenDpiY();
  int mainDpi = GetWindowDpi(main);
  if (!mainDpi) mainDpi = system;
  // The scale factors differ (as fractions: 144 and 96 are two scales).
  if (system != mainDpi) {
    // With the screen at 96 and the main window at 144 DPI, a height of -12 becomes -18.
    for (LOGFONTW* font : {&g_metrics.lfCaptionFont, &g_metrics.lfSmCaptionFont, &g_metrics.lfMenuFont,
                           &g_metrics.lfStatusFont, &g_metrics.lfMessageFont})
      font->lfHeight = MulDiv(font->lfHeight, mainDpi, system);
  }
  g_metricsNeedLoading = false;
}

const NONCLIENTMETRICSW& CQMVThemeUtil::NonClientMetrics() { return g_metrics; }

bool CQMVThemeUtil::GetMetricFont(CFont& font, CWnd* window, ThemeMetricFont type) {
  LoadNonClientMetrics(false);
  HWND main = MainWindow();
  HWND target = window ? window->GetSafeHwnd() : main;
  const int windowDpi = DpiOrScreen(target);
  const int mainDpi = DpiOrScreen(main);
  const LOGFONTW& metric = MetricFont(type);
  // The cached heights are at the main window's DPI, so they scale by window over main: -18 at 144
  // becomes -12 for a window at 96. With no main window both the cache and mainDpi use the
  // screen's DPI.
  const LONG height = MulDiv(metric.lfHeight, windowDpi, mainDpi);
  // At an equal height the full system font is used; the scaled one carries over only height,
  // quality, weight and face.
  if (height == metric.lfHeight) return font.CreateFontIndirect(&metric) != FALSE;
  LOGFONTW scaled{};
  scaled.lfHeight = height;
  scaled.lfQuality = metric.lfQuality;
  scaled.lfWeight = metric.lfWeight;
  std::memcpy(scaled.lfFaceName, metric.lfFaceName, sizeof(scaled.lfFaceName));
  return font.CreateFontIndirect(&scaled) != FALSE;
}

bool CreatePointFont(CFont& font, LPCWSTR face, int points, int dpi, LONG weight) {
  LOGFONTW logFont{};
  // Nine points at 144 DPI give -18; the minus sign selects character height.
  logFont.lfHeight = -MulDiv(points, dpi, 72);
  logFont.lfCharSet = DEFAULT_CHARSET;
  logFont.lfQuality = CLEARTYPE_QUALITY;
  logFont.lfWeight = weight;
  // Copies at most LF_FACESIZE - 1 characters into a zeroed field, so the name stays terminated. A
  // null face leaves the choice to the font mapper.
  if (face) wcsncpy(logFont.lfFaceName, face, LF_FACESIZE - 1);
  return font.CreateFontIndirect(&logFont) != FALSE;
}

// Does for a given font what MapDialogRect does for a dialog's own. A null argument or no DC
// leaves the rectangle unchanged.
void MapDialogUnitsForFont(HWND window, RECT* rect, HFONT font) {
  if (!window || !font || !rect) return;
  HDC dc = GetDC(window);
  if (!dc) return;
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SIZE extent{};
  GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &extent);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  // The average letter width, rounded: an extent of 364 for the 52 letters gives 364 / 26 = 14,
  // then 15 / 2 = 7. Four horizontal units make one such width, so 8 units become 14 pixels.
  const int baseX = static_cast<short>((extent.cx / 26 + 1) / 2);
  // Eight vertical units make one line, including the font's external leading.
  const int baseY = static_cast<short>(metrics.tmHeight + metrics.tmExternalLeading);
  rect->left = MulDiv(rect->left, baseX, 4);
  rect->right = MulDiv(rect->right, baseX, 4);
  rect->top = MulDiv(rect->top, baseY, 8);
  rect->bottom = MulDiv(rect->bottom, baseY, 8);
}

void MapDialogUnitsForMessageFont(CWnd* window, RECT* rect) {
  CFont font;
  CWnd* target = window ? window : AfxGetMainWnd();
  // The font is a local object, so the mapping must finish before this function returns. Without a
  // window or a font the rectangle keeps its dialog units.
  if (!target || !CQMVThemeUtil::GetMetricFont(font, target, kMessageFont)) return;
  MapDialogUnitsForFont(target->GetSafeHwnd(), rect, static_cast<HFONT>(font.GetSafeHandle()));
}

bool IsRtlLayout(HWND window) {
  if (!window) return false;
  if (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) return true;
  for (HWND parent = GetParent(window); parent; parent = GetParent(parent)) {
    const LONG_PTR exStyle = GetWindowLongPtrW(parent, GWL_EXSTYLE);
    // Tested before the parent's own direction, so a parent with both bits set ends the walk with
    // false.
    if (exStyle & WS_EX_NOINHERITLAYOUT) return false;
    if (exStyle & WS_EX_LAYOUTRTL) return true;
  }
  return false;
}

POINT GetNonClientOffset(HWND window) {
  RECT windowRect{}, client{};
  GetWindowRect(window, &windowRect);
  GetClientRect(window, &client);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  POINT offset{client.left - windowRect.left, client.top - windowRect.top};
  // In a mirrored window the origin is at the right, so the offset is measured between the right
  // edges instead.
  if (IsRtlLayout(window)) offset.x = windowRect.right - client.right;
  return offset;
}
