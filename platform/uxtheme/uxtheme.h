// uxtheme: visual styles. The layer has one built-in style, a flat light look
// (with a dark variant that windows given a "DarkMode_*" application name
// get), drawn with GDI. Theme handles are per class list, per window and per
// DPI; part and state numbers are Windows' own (vssym32.h).
#pragma once

#include <string>

#include "platform/base/errors.h"
#include "platform/base/types.h"
#include "platform/gdi/wingdi.h"
#include "platform/uxtheme/vssym32.h"

typedef HANDLE HTHEME;

enum THEMESIZE { TS_MIN = 0, TS_TRUE = 1, TS_DRAW = 2 };

typedef struct _MARGINS {
  int cxLeftWidth;
  int cxRightWidth;
  int cyTopHeight;
  int cyBottomHeight;
} MARGINS, *PMARGINS;

// DrawThemeBackgroundEx options.
#define DTBG_CLIPRECT 0x00000001
#define DTBG_DRAWSOLID 0x00000002
#define DTBG_OMITBORDER 0x00000004
#define DTBG_OMITCONTENT 0x00000008
#define DTBG_COMPUTINGREGION 0x00000010
#define DTBG_MIRRORDC 0x00000020
#define DTBG_NOMIRROR 0x00000040
typedef struct _DTBGOPTS {
  DWORD dwSize;
  DWORD dwFlags;
  RECT rcClip;
} DTBGOPTS, *PDTBGOPTS;

// DrawThemeTextEx options.
#define DTT_TEXTCOLOR (1UL << 0)
#define DTT_BORDERCOLOR (1UL << 1)
#define DTT_SHADOWCOLOR (1UL << 2)
#define DTT_SHADOWTYPE (1UL << 3)
#define DTT_SHADOWOFFSET (1UL << 4)
#define DTT_BORDERSIZE (1UL << 5)
#define DTT_FONTPROP (1UL << 6)
#define DTT_COLORPROP (1UL << 7)
#define DTT_STATEID (1UL << 8)
#define DTT_CALCRECT (1UL << 9)
#define DTT_APPLYOVERLAY (1UL << 10)
#define DTT_GLOWSIZE (1UL << 11)
#define DTT_CALLBACK (1UL << 12)
#define DTT_COMPOSITED (1UL << 13)
#define DTT_GRAYED 0x00000001
#define DTT_FLAGS2VALIDBITS (DTT_GRAYED)
typedef int(WINAPI* DTT_CALLBACK_PROC)(HDC hdc, LPWSTR text, int count, LPRECT rect, UINT format, LPARAM lParam);
typedef struct _DTTOPTS {
  DWORD dwSize;
  DWORD dwFlags;
  COLORREF crText;
  COLORREF crBorder;
  COLORREF crShadow;
  int iTextShadowType;
  POINT ptShadowOffset;
  int iBorderSize;
  int iFontPropId;
  int iColorPropId;
  int iStateId;
  BOOL fApplyOverlay;
  int iGlowSize;
  DTT_CALLBACK_PROC pfnDrawTextCallback;
  LPARAM lParam;
} DTTOPTS, *PDTTOPTS;

// OpenThemeDataEx flags.
#define OTD_FORCE_RECT_SIZING 0x00000001
#define OTD_NONCLIENT 0x00000002

// EnableThemeDialogTexture flags.
#define ETDT_DISABLE 0x00000001
#define ETDT_ENABLE 0x00000002
#define ETDT_USETABTEXTURE 0x00000004
#define ETDT_ENABLETAB (ETDT_ENABLE | ETDT_USETABTEXTURE)
#define ETDT_USEAEROWIZARDTABTEXTURE 0x00000008
#define ETDT_ENABLEAEROWIZARDTAB (ETDT_ENABLE | ETDT_USEAEROWIZARDTABTEXTURE)
#define ETDT_VALIDBITS (ETDT_DISABLE | ETDT_ENABLE | ETDT_USETABTEXTURE | ETDT_USEAEROWIZARDTABTEXTURE)

// GetThemeAppProperties / SetThemeAppProperties.
#define STAP_ALLOW_NONCLIENT (1UL << 0)
#define STAP_ALLOW_CONTROLS (1UL << 1)
#define STAP_ALLOW_WEBCONTENT (1UL << 2)
#define STAP_VALIDBITS (STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS | STAP_ALLOW_WEBCONTENT)

// ---- Theme handles ----
// `classList` is one or more class names separated by ';' ("Button",
// "Explorer::TreeView;TreeView"); the first one the style draws is used. Null
// when visual styles are off for the window (SetWindowTheme with empty names)
// or no name is known, with GetLastError() = E_PROP_ID_UNSUPPORTED as Windows.
HTHEME OpenThemeData(HWND hwnd, LPCWSTR classList);
HTHEME OpenThemeDataEx(HWND hwnd, LPCWSTR classList, DWORD flags);
// Sizes and metrics of the handle are those of `dpi` rather than the window's.
HTHEME OpenThemeDataForDpi(HWND hwnd, LPCWSTR classList, UINT dpi);
HRESULT CloseThemeData(HTHEME theme);
// The handle the window opened last (OpenThemeData with that window), or null.
HTHEME GetWindowTheme(HWND hwnd);

// ---- Drawing ----
HRESULT DrawThemeBackground(HTHEME theme, HDC hdc, int partId, int stateId, LPCRECT rect, LPCRECT clipRect);
HRESULT DrawThemeBackgroundEx(HTHEME theme, HDC hdc, int partId, int stateId, LPCRECT rect, const DTBGOPTS* options);
// `format` takes DrawTextW's DT_ flags; DTT_GRAYED in `flags2` draws disabled text.
HRESULT DrawThemeText(HTHEME theme, HDC hdc, int partId, int stateId, LPCWSTR text, int count, DWORD format,
                      DWORD flags2, LPCRECT rect);
HRESULT DrawThemeTextEx(HTHEME theme, HDC hdc, int partId, int stateId, LPCWSTR text, int count, DWORD format,
                        LPRECT rect, const DTTOPTS* options);
HRESULT GetThemeTextExtent(HTHEME theme, HDC hdc, int partId, int stateId, LPCWSTR text, int count, DWORD format,
                           LPCRECT boundingRect, LPRECT extentRect);
HRESULT DrawThemeEdge(HTHEME theme, HDC hdc, int partId, int stateId, LPCRECT destRect, UINT edge, UINT flags,
                      LPRECT contentRect);
// Fills `rect` with what the parent draws beneath the child (WM_ERASEBKGND
// and WM_PRINTCLIENT sent to the parent with the DC moved to its origin).
HRESULT DrawThemeParentBackground(HWND hwnd, HDC hdc, const RECT* rect);
HRESULT DrawThemeParentBackgroundEx(HWND hwnd, HDC hdc, DWORD flags, const RECT* rect);

// ---- Geometry ----
HRESULT GetThemePartSize(HTHEME theme, HDC hdc, int partId, int stateId, LPCRECT rect, THEMESIZE size, SIZE* result);
HRESULT GetThemeBackgroundContentRect(HTHEME theme, HDC hdc, int partId, int stateId, LPCRECT boundingRect,
                                      LPRECT contentRect);
HRESULT GetThemeBackgroundExtent(HTHEME theme, HDC hdc, int partId, int stateId, LPCRECT contentRect,
                                 LPRECT extentRect);
HRESULT GetThemeMargins(HTHEME theme, HDC hdc, int partId, int stateId, int propId, LPCRECT rect, MARGINS* margins);
BOOL IsThemeBackgroundPartiallyTransparent(HTHEME theme, int partId, int stateId);
BOOL IsThemePartDefined(HTHEME theme, int partId, int stateId);

// ---- Properties ----
HRESULT GetThemeColor(HTHEME theme, int partId, int stateId, int propId, COLORREF* color);
HRESULT GetThemeMetric(HTHEME theme, HDC hdc, int partId, int stateId, int propId, int* value);
HRESULT GetThemeInt(HTHEME theme, int partId, int stateId, int propId, int* value);
HRESULT GetThemeBool(HTHEME theme, int partId, int stateId, int propId, BOOL* value);
HRESULT GetThemeFont(HTHEME theme, HDC hdc, int partId, int stateId, int propId, LOGFONTW* font);
HRESULT GetThemeSysFont(HTHEME theme, int fontId, LOGFONTW* font);
COLORREF GetThemeSysColor(HTHEME theme, int colorId);
HBRUSH GetThemeSysColorBrush(HTHEME theme, int colorId);
int GetThemeSysSize(HTHEME theme, int sizeId);
BOOL GetThemeSysBool(HTHEME theme, int boolId);

// ---- State ----
BOOL IsThemeActive();
BOOL IsAppThemed();
BOOL IsCompositionActive();
DWORD GetThemeAppProperties();
void SetThemeAppProperties(DWORD flags);
// Records the application name and class list for the window and sends it
// WM_THEMECHANGED. Null for both drops them; empty (or blank) names for both
// turn visual styles off for the window.
HRESULT SetWindowTheme(HWND hwnd, LPCWSTR subAppName, LPCWSTR subIdList);
HRESULT EnableThemeDialogTexture(HWND hwnd, DWORD flags);
BOOL IsThemeDialogTextureEnabled(HWND hwnd);

// ---- The layer's own view of the recorded state ----
namespace qmv::platform::uxtheme {

// What SetWindowTheme recorded for a window (empty when nothing was set).
struct WindowThemeNames {
  bool set = false;
  bool appNameNull = true;
  bool idListNull = true;
  std::wstring appName;
  std::wstring idList;
};
WindowThemeNames GetWindowThemeNames(HWND hwnd);
// True when the window draws with the dark variant ("DarkMode_*" names).
bool IsWindowDarkThemed(HWND hwnd);
// The preferred application mode set through uxtheme's unnamed export 135
// (0 default, 1 allow dark, 2 force dark, 3 force light), and how many times
// export 136 (flush menu themes) was called.
int GetPreferredAppMode();
int GetMenuThemeFlushCount();

}  // namespace qmv::platform::uxtheme
