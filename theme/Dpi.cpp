/*
 * Answers DPI questions with the newest function the system offers and falls back to older ones.
 * The window, monitor, frame and metric helpers go through one table of exports looked up at first
 * use, where a null pointer means that the function is absent. Dialog fonts are measured once per
 * DPI, face and size and then served from a cache. The template reader supplies the face and size
 * that such a measurement needs.
 */
#include "theme/Dpi.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/comctl/commctrl.h"
#include "platform/gdi/wingdi.h"
#include "platform/modules/libloaderapi.h"
#include "platform/user/shellscalingapi.h"
#include "platform/winrt/windows.ui.viewmanagement.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeUtil.h"

namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

// The newer exports, looked up once so that the program still runs where the
// system lacks them.
struct DpiExports {
  // Each pointer stays null when its library or export is missing, so callers test it before the
  // call.
  GetDpiForWindowFn getDpiForWindow = nullptr;
  GetDpiForMonitorFn getDpiForMonitor = nullptr;
  GetSystemMetricsForDpiFn getSystemMetricsForDpi = nullptr;
  AdjustWindowRectExForDpiFn adjustWindowRectExForDpi = nullptr;
  HMODULE user32 = nullptr;
  HMODULE shcore = nullptr;

  DpiExports() {
    user32 = LoadLibraryW(L"user32.dll");
    shcore = LoadLibraryW(L"Shcore.dll");
    if (user32) {
      getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(GetProcAddress(user32, "GetDpiForWindow"));
      getSystemMetricsForDpi =
          reinterpret_cast<GetSystemMetricsForDpiFn>(GetProcAddress(user32, "GetSystemMetricsForDpi"));
      adjustWindowRectExForDpi =
          reinterpret_cast<AdjustWindowRectExForDpiFn>(GetProcAddress(user32, "AdjustWindowRectExForDpi"));
    }
    if (shcore) getDpiForMonitor = reinterpret_cast<GetDpiForMonitorFn>(GetProcAddress(shcore, "GetDpiForMonitor"));
  }
  // The pointers are valid only while the libraries are loaded, so both stay loaded until the
  // table itself is destroyed.
  ~DpiExports() {
    if (shcore) FreeLibrary(shcore);
    if (user32) FreeLibrary(user32);
  }
};

// Built at the first call and shared from then on.
const DpiExports& Exports() {
  static const DpiExports exports;
  return exports;
}

struct FontKey {
  UINT dpi;
  std::wstring face;
  int points;
  // std::map needs a strict order over the whole key. Faces compare by exact text, so "Tahoma" and
  // "tahoma" get separate entries.
  bool operator<(const FontKey& other) const {
    return std::tie(dpi, face, points) < std::tie(other.dpi, other.face, other.points);
  }
};

// Filled on demand, kept for the process; used from the UI thread only.
std::map<FontKey, std::pair<int, int>>& DialogFontMetricsCache() {
  static std::map<FontKey, std::pair<int, int>> cache;
  return cache;
}

// Skips a template's menu, class or title field: 0xFFFF and an ordinal, or a
// zero-terminated text.
const WORD* SkipSzOrOrd(const WORD* at) {
  // An ordinal takes two words. An empty text is a lone zero word, so the path below moves on by
  // one.
  if (*at == 0xFFFF) return at + 2;
  while (*at) ++at;
  return at + 1;
}

}  // namespace

int GetSystemDpi() {
  HDC screen = GetDC(nullptr);
  if (!screen) return USER_DEFAULT_SCREEN_DPI;
  int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// GetDpiForWindow answers 0 for an invalid window and that 0 is passed on, which is why ForWindow
// and DpiStepValueForWindow test the result.
int GetWindowDpi(HWND window) {
  const DpiExports& exports = Exports();
  if (exports.getDpiForWindow) return static_cast<int>(exports.getDpiForWindow(window));
  if (exports.getDpiForMonitor) {
    // A window that is on no monitor gives null here and ends at the system DPI instead of a
    // guessed monitor.
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONULL);
    UINT x = 0, y = 0;
    if (monitor && SUCCEEDED(exports.getDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y))) return static_cast<int>(x);
  }
  return GetSystemDpi();
}

int GetMonitorDpi(HMONITOR monitor) {
  const DpiExports& exports = Exports();
  UINT x = 0, y = 0;
  // The effective DPI is the same on both axes, so x alone is returned.
  if (monitor && exports.getDpiForMonitor && SUCCEEDED(exports.getDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)))
    return static_cast<int>(x);
  return GetSystemDpi();
}

// Grows a client rectangle to the outer window, counting no menu bar (FALSE). Without the newer
// export the frame is that of the system DPI, and dpi has no effect.
BOOL DpiAdjustWindowRectEx(RECT* rect, DWORD style, DWORD exStyle, UINT dpi) {
  const DpiExports& exports = Exports();
  if (exports.adjustWindowRectExForDpi) return exports.adjustWindowRectExForDpi(rect, style, FALSE, exStyle, dpi);
  return AdjustWindowRectEx(rect, style, FALSE, exStyle);
}

bool IsWindows10Build15063OrLater() {
  // Zeroed first, so a version that is not filled in compares as older.
  RTL_OSVERSIONINFOEXW version{};
  GetRealOSVersion(&version);
  return version.dwMajorVersion >= 10 && version.dwBuildNumber >= 15063;
}

// Reads the factor through WinRT, with 1.0 whenever the object, its interface or the value cannot
// be had. A failure to make the class name string is different: it throws the HRESULT.
double QueryUISettingsTextScaleFactor() {
  using namespace ABI::Windows::UI::ViewManagement;
  HSTRING_HEADER header;
  HSTRING name = nullptr;
  const WCHAR* className = RuntimeClass_Windows_UI_ViewManagement_UISettings;
  HRESULT hr = WindowsCreateStringReference(className, static_cast<UINT32>(wcslen(className)), &header, &name);
  if (FAILED(hr)) throw hr;
  IInspectable* instance = nullptr;
  if (FAILED(RoActivateInstance(name, &instance)) || !instance) return 1.0;
  double factor = 1.0;
  IUISettings2* settings = nullptr;
  if (SUCCEEDED(instance->QueryInterface(&settings)) && settings) {
    double value = 0;
    if (SUCCEEDED(settings->get_TextScaleFactor(&value))) factor = value;
    settings->Release();
  }
  instance->Release();
  return factor;
}

double GetWindowsTextScaleFactor() {
  return ThemeWindowsVersionAtLeast(10, 0, 0) ? QueryUISettingsTextScaleFactor() : 1.0;
}

WindowDpiScale WindowDpiScale::ForWindow(HWND window) {
  WindowDpiScale scale;
  HDC screen = GetDC(nullptr);
  if (screen) {
    scale.systemDpiX = GetDeviceCaps(screen, LOGPIXELSX);
    scale.systemDpiY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
  }
  int dpi = window ? GetWindowDpi(window) : 0;
  // One DPI serves both axes. A window DPI of 0, or no window, falls back to that of the screen.
  scale.dpiX = scale.dpiY = dpi ? dpi : scale.systemDpiX;
  return scale;
}

int WindowDpiScale::ScaledSystemMetric(int index) const {
  const DpiExports& exports = Exports();
  if (exports.getSystemMetricsForDpi) return exports.getSystemMetricsForDpi(index, static_cast<UINT>(dpiX));
  // The plain metric is in system DPI pixels and is scaled by the ratio: 17 at a system DPI of 96
  // becomes 26 for a window at 144.
  return MulDiv(GetSystemMetrics(index), dpiX, systemDpiX);
}

int WindowDpiScale::MeasureListRowHeight(HWND listView) const {
  const DWORD view = static_cast<DWORD>(GetWindowLongPtrW(listView, GWL_STYLE)) & LVS_TYPEMASK;
  int height = 1;
  if (view == LVS_REPORT || view == LVS_LIST) {
    HDC dc = GetDC(listView);
    if (!dc) return 1;
    // A fresh device context has the default font, so the list's own font must be selected before
    // measuring and the old one put back before release.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(listView, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(listView, dc);
    // Text height plus 4 pixels is the minimum; a taller state or small image raises it. Images
    // count as 96-DPI sizes with one pixel added, so a 16-pixel icon at 144 DPI asks for
    // MulDiv(17, 144, 96) = 26.
    height = metrics.tmHeight + 4;
    for (int which : {LVSIL_STATE, LVSIL_SMALL}) {
      auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(listView, LVM_GETIMAGELIST, which, 0));
      int cx = 0, cy = 0;
      if (images && ImageList_GetIconSize(images, &cx, &cy))
        height = std::max(height, MulDiv(cy + 1, dpiY, USER_DEFAULT_SCREEN_DPI));
    }
  } else {
    // Icon views have no rows, so the vertical item spacing is used, which the message returns in
    // the high word. Its parameter is true for the small icon view.
    height = HIWORD(SendMessageW(listView, LVM_GETITEMSPACING, view == LVS_SMALLICON, 0));
  }
  return std::max(height, 1);
}

// Returns false without touching the outputs when no device context or font can be had, and such a
// failure is not cached.
bool GetDialogFontMetrics(UINT dpi, LPCWSTR face, WORD pointSize, int* averageWidth, int* height) {
  FontKey key{dpi, face ? face : L"", pointSize};
  auto& cache = DialogFontMetricsCache();
  if (auto found = cache.find(key); found != cache.end()) {
    *averageWidth = found->second.first;
    *height = found->second.second;
    return true;
  }
  HDC screen = GetDC(nullptr);
  if (!screen) return false;
  LOGFONTW font{};
  // A negative height asks for the character height without internal leading: 9 points at 96 DPI
  // give -12.
  font.lfHeight = -MulDiv(pointSize, static_cast<int>(dpi), 72);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  // Copies at most 31 characters; the zeroed structure supplies the terminator when the name is
  // longer.
  wcsncpy(font.lfFaceName, key.face.c_str(), LF_FACESIZE - 1);
  HFONT handle = CreateFontIndirectW(&font);
  if (!handle) {
    ReleaseDC(nullptr, screen);
    return false;
  }
  HGDIOBJ old = SelectObject(screen, handle);
  TEXTMETRICW metrics{};
  GetTextMetricsW(screen, &metrics);
  static const WCHAR kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE extent{};
  GetTextExtentPoint32W(screen, kLetters, 52, &extent);
  SelectObject(screen, old);
  DeleteObject(handle);
  ReleaseDC(nullptr, screen);
  // Averages the 52 letters and rounds to the nearest pixel: a width of 312 gives 312 / 26 = 12,
  // then (12 + 1) / 2 = 6.
  std::pair<int, int> value{(extent.cx / 26 + 1) / 2, metrics.tmHeight};
  cache.emplace(std::move(key), value);
  *averageWidth = value.first;
  *height = value.second;
  return true;
}

bool GetDialogTemplateFont(const DLGTEMPLATE* dialogTemplate, WCHAR face[32], WORD* pointSize) {
  if (!dialogTemplate || !face || !pointSize) throw E_POINTER;
  const WORD* words = reinterpret_cast<const WORD*>(dialogTemplate);
  // An extended template starts with version 1 and the signature 0xFFFF. The two forms place the
  // style and the first variable field differently.
  const bool extended = words[0] == 1 && words[1] == 0xFFFF;
  DWORD style = 0;
  const WORD* at = nullptr;
  if (extended) {
    // dlgVer, signature, helpID, exStyle, style, cDlgItems, x, y, cx, cy
    std::memcpy(&style, words + 6, sizeof(style));
    at = words + 13;
  } else {
    style = dialogTemplate->style;
    // The standard header is nine words: style and extended style take two each, then come the
    // item count and four coordinates.
    at = words + 9;
  }
  // Without this style no font fields follow the title, so reading on would take control data for
  // a font.
  if (!(style & DS_SETFONT)) return false;
  at = SkipSzOrOrd(at);  // menu
  at = SkipSzOrOrd(at);  // class
  at = SkipSzOrOrd(at);  // title
  *pointSize = *at++;
  if (extended) at += 2;  // weight, italic and character set
  int length = 0;
  // Stops at 31 characters to leave room for the terminator in the 32-character buffer.
  while (at[length] && length < 31) {
    face[length] = at[length];
    ++length;
  }
  face[length] = 0;
  return true;
}

// The steps start at 125, 150, 175 and 200 percent of 96 DPI. A value between two steps takes the
// lower one, so 143 gives index 1.
int DpiStepIndex(int dpi) {
  if (dpi < 120) return 0;
  if (dpi < 144) return 1;
  if (dpi < 168) return 2;
  if (dpi < 192) return 3;
  return 4;
}

int DpiStepValueForDpi(int dpi, const DpiStepTable& table) { return table[DpiStepIndex(dpi)]; }

int DpiStepValueForWindow(HWND window, const DpiStepTable& table) {
  int dpi = window ? GetWindowDpi(window) : 0;
  if (!dpi) {
    HDC screen = GetDC(nullptr);
    dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : USER_DEFAULT_SCREEN_DPI;
    if (screen) ReleaseDC(nullptr, screen);
  }
  return DpiStepValueForDpi(dpi, table);
}
