// Theme handles, the names SetWindowTheme records, properties and the
// built-in uxtheme.dll module (with the two unnamed exports that switch menus
// to the dark or light look).
#include <algorithm>
#include <cwctype>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/base/apihook.h"
#include "platform/base/winbase.h"
#include "platform/modules/libloaderapi.h"
#include "platform/user/winuser.h"
#include "platform/uxtheme/Style.h"
#include "platform/uxtheme/uxtheme.h"

using namespace qmv::platform::uxtheme;

namespace {

// Property getters return this code when a part has no such property, and Open leaves it as the
// last error when no class in the list can be drawn. ERROR_NOT_FOUND is 1168, so the value comes
// out as 0x80070490.
#define E_PROP_ID_UNSUPPORTED HRESULT_FROM_WIN32(ERROR_NOT_FOUND)

// What an HTHEME points to. The style is settled once in Open, so names given later by
// SetWindowTheme do not reach a handle that is already open; the window has to close it and open
// another. hwnd is null for handles opened without a window.
struct ThemeData {
  StyleContext style;
  HWND hwnd;
};

// Created on demand by Open, SetWindowTheme and EnableThemeDialogTexture through windows[hwnd].
// The default values read the same as having no record at all. lastOpened does not own the handle,
// so CloseThemeData must clear it before the data is deleted.
struct WindowRecord {
  WindowThemeNames names;
  DWORD dialogTexture = 0;
  HTHEME lastOpened = nullptr;
};

// lock guards every other member. It is not recursive, so code holding it must not call Lookup or
// send window messages that could come back into this API. handles holds the live theme data and
// doubles as the test of whether an HTHEME is valid.
struct State {
  std::mutex lock;
  std::set<ThemeData*> handles;
  std::map<HWND, WindowRecord> windows;
  DWORD appProperties = STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS | STAP_ALLOW_WEBCONTENT;
  int preferredAppMode = 0;
  int menuFlushes = 0;
};

// Built on the first call, so it can be used from other static initialisers whatever order they
// run in.
State& Global() {
  static State* state = new State;  // outlives windows destroyed at exit
  return *state;
}

// Empty text counts as blank too, because all_of is true for an empty range.
bool Blank(const std::wstring& text) {
  return std::all_of(text.begin(), text.end(), [](wchar_t c) { return std::iswspace(c) != 0; });
}

// The length check comes first because the loop indexes text by the prefix's length.
// "darkmode_explorer" starts with "DarkMode"; "Dark" does not.
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  return true;
}

// Returns a view into the caller's characters, so their storage must outlive the result. Text made
// only of spaces shrinks to an empty view, which is why each loop tests for empty before looking
// at an end character.
std::wstring_view Trim(std::wstring_view text) {
  while (!text.empty() && std::iswspace(text.front())) text.remove_prefix(1);
  while (!text.empty() && std::iswspace(text.back())) text.remove_suffix(1);
  return text;
}

// The first class of the list the style draws; "App::Class" names count as
// their class, with the application name deciding the variant.
bool ResolveClassList(std::wstring_view list, std::wstring_view appName, StyleContext& style) {
  // Each pass takes one item off the front. "NoSuchClass; Edit" yields "NoSuchClass", which is
  // skipped, then "Edit" with its leading space trimmed.
  while (!list.empty()) {
    size_t end = list.find(L';');
    std::wstring_view item = Trim(list.substr(0, end));
    // The list has to advance before the continue below, or an unknown name would be looked at
    // forever.
    list = end == std::wstring_view::npos ? std::wstring_view{} : list.substr(end + 1);
    std::wstring_view app = appName;
    size_t scope = item.find(L"::");
    // A prefix overrides the window's application name for this item only; the next item starts
    // from appName again. "Explorer::TreeView" splits into the application "Explorer" and the
    // class "TreeView".
    if (scope != std::wstring_view::npos) {
      app = item.substr(0, scope);
      item = item.substr(scope + 2);
    }
    ThemeClass cls;
    // style is written only after a class is recognised, so a list with no match leaves it as the
    // caller passed it.
    if (!ThemeClassFromName(item, cls)) continue;
    style.cls = cls;
    style.dark = StartsWithNoCase(app, L"DarkMode");
    // A dark application name also turns the Explorer look on, so "DarkMode_Explorer" sets both
    // flags.
    style.explorer = style.dark || StartsWithNoCase(app, L"Explorer");
    return true;
  }
  return false;
}

// The pointer is only compared with the registered ones and not dereferenced, so a closed or
// made-up handle yields nullptr. The lock is released on return, so the caller must keep the
// handle open for as long as it uses the result.
ThemeData* Lookup(HTHEME theme) {
  auto& state = Global();
  std::lock_guard guard(state.lock);
  auto* data = static_cast<ThemeData*>(theme);
  return state.handles.count(data) ? data : nullptr;
}

// Shared by the three public open functions. It copies the window's recorded names under the lock,
// resolves the class without it, then takes the lock again to register the handle. A dpi of 0
// means the window's DPI, or the system's without a window. Failure returns nullptr with the
// HRESULT as last error.
HTHEME Open(HWND hwnd, LPCWSTR classList, UINT dpi) {
  if (!classList) {
    SetLastError(static_cast<DWORD>(E_POINTER));
    return nullptr;
  }
  // A handle that is not a window is treated as no window: its names are not looked up and no
  // record is created for it.
  if (hwnd && !IsWindow(hwnd)) hwnd = nullptr;
  auto& state = Global();
  WindowThemeNames names;
  {
    std::lock_guard guard(state.lock);
    // Once the application has cleared this flag through SetThemeAppProperties, no class opens,
    // with or without a window.
    if (!(state.appProperties & STAP_ALLOW_CONTROLS)) {
      SetLastError(static_cast<DWORD>(E_PROP_ID_UNSUPPORTED));
      return nullptr;
    }
    if (hwnd) {
      auto it = state.windows.find(hwnd);
      if (it != state.windows.end()) names = it->second.names;
    }
  }
  std::wstring list = classList;
  // A list recorded for the window replaces the caller's: after SetWindowTheme(hwnd, nullptr,
  // L"Edit"), asking for "Button" opens Edit.
  if (names.set && !names.idListNull) list = names.idList;
  // Two blank but non-null names switch styles off for the window. The cleared list makes
  // ResolveClassList fail at once, so the open fails too.
  if (names.set && !names.appNameNull && !names.idListNull && Blank(names.appName) && Blank(names.idList)) list.clear();
  StyleContext style{};
  if (!ResolveClassList(list, names.appNameNull ? std::wstring_view{} : names.appName, style)) {
    SetLastError(static_cast<DWORD>(E_PROP_ID_UNSUPPORTED));
    return nullptr;
  }
  // An explicit DPI wins over the window's, and the window's over the system's; 96 stands in if
  // the query answers 0.
  style.dpi = dpi ? dpi : hwnd ? GetDpiForWindow(hwnd) : GetDpiForSystem();
  if (!style.dpi) style.dpi = 96;
  auto* data = new ThemeData{style, hwnd};
  std::lock_guard guard(state.lock);
  // From here Lookup accepts the handle. The newest handle opened for a window replaces the one
  // GetWindowTheme reported before.
  state.handles.insert(data);
  if (hwnd) state.windows[hwnd].lastOpened = data;
  return data;
}

}  // namespace

// ---- Handles ----

HTHEME OpenThemeData(HWND hwnd, LPCWSTR classList) { return Open(hwnd, classList, 0); }

HTHEME OpenThemeDataEx(HWND hwnd, LPCWSTR classList, DWORD flags) {
  (void)flags;  // sizing and non-client variants look the same in this style
  return Open(hwnd, classList, 0);
}

// Zero becomes 96 here, because Open would take 0 as a request for the window's or system's DPI.
HTHEME OpenThemeDataForDpi(HWND hwnd, LPCWSTR classList, UINT dpi) { return Open(hwnd, classList, dpi ? dpi : 96); }

// Erasing from the set is both the validity check and the removal, so a second close finds nothing
// and returns E_HANDLE instead of deleting twice.
HRESULT CloseThemeData(HTHEME theme) {
  auto& state = Global();
  std::lock_guard guard(state.lock);
  auto* data = static_cast<ThemeData*>(theme);
  if (!state.handles.erase(data)) return E_HANDLE;
  // Only the window it was opened for can remember this handle.
  if (data->hwnd) {
    auto it = state.windows.find(data->hwnd);
    // The comparison matters when several handles are open for one window: closing an older one
    // must leave the newer one remembered.
    if (it != state.windows.end() && it->second.lastOpened == theme) it->second.lastOpened = nullptr;
  }
  delete data;
  return S_OK;
}

// Uses find rather than operator[], so asking about an unknown window does not create a record.
HTHEME GetWindowTheme(HWND hwnd) {
  auto& state = Global();
  std::lock_guard guard(state.lock);
  auto it = state.windows.find(hwnd);
  return it == state.windows.end() ? nullptr : it->second.lastOpened;
}

// ---- Drawing ----

HRESULT DrawThemeBackgroundEx(HTHEME theme, HDC hdc, int partId, int stateId, LPCRECT rect, const DTBGOPTS* options) {
  ThemeData* data = Lookup(theme);
  if (!data) return E_HANDLE;
  if (!hdc || !rect) return E_INVALIDARG;
  if (!IsPartDefined(data->style.cls, partId, stateId)) return E_INVALIDARG;
  // A caller that is only computing a region gets success with nothing drawn.
  if (options && (options->dwFlags & DTBG_COMPUTINGREGION)) return S_OK;
  bool clip = options && (options->dwFlags & DTBG_CLIPRECT);
  // The clip rectangle can only narrow the clipping the DC already has. Saving and restoring the
  // DC keeps that narrowing from outlasting this call.
  int saved = clip ? SaveDC(hdc) : 0;
  if (clip)
    IntersectClipRect(hdc, options->rcClip.left, options->rcClip.top, options->rcClip.right, options->rcClip.bottom);
  DrawPart(data->style, hdc, partId, stateId, *rect);
  if (clip) RestoreDC(hdc, saved);
  return S_OK;
}

// Turns the optional clip rectangle into the options form of DrawThemeBackgroundEx. With a null
// clipRect the flags stay 0, so rcClip is not read.
static HRESULT UnhookedDrawThemeBackground(HTHEME theme, HDC hdc, int partId, int stateId, LPCRECT rect,
                                           LPCRECT clipRect) {
  DTBGOPTS options{sizeof(DTBGOPTS), 0, {}};
  if (clipRect) {
    options.dwFlags = DTBG_CLIPRECT;
    options.rcClip = *clipRect;
  }
  return DrawThemeBackgroundEx(theme, hdc, partId, stateId, rect, &options);
}

// DrawThemeBackground sends its calls through this slot; direct calls to DrawThemeBackgroundEx do
// not pass it.
QMV_API_HOOK_SLOT(g_drawThemeBackgroundSlot, DrawThemeBackground, UnhookedDrawThemeBackground);

HRESULT DrawThemeBackground(HTHEME theme, HDC hdc, int partId, int stateId, LPCRECT rect, LPCRECT clipRect) {
  return g_drawThemeBackgroundSlot(theme, hdc, partId, stateId, rect, clipRect);
}

HRESULT DrawThemeTextEx(HTHEME theme, HDC hdc, int partId, int stateId, LPCWSTR text, int count, DWORD format,
                        LPRECT rect, const DTTOPTS* options) {
  ThemeData* data = Lookup(theme);
  if (!data) return E_HANDLE;
  if (!hdc || !text || !rect) return E_INVALIDARG;
  // Checked before other fields are read, since a caller with a different structure size may lay
  // them out differently.
  if (options && options->dwSize != sizeof(DTTOPTS)) return E_INVALIDARG;
  DWORD flags = options ? options->dwFlags : 0;
  // DTT_STATEID changes the state for the colour lookup only. A non-zero flags value implies
  // options is not null, which the later uses rely on.
  int colourState = (flags & DTT_STATEID) ? options->iStateId : stateId;
  // The colour is settled in rising priority: the state's text colour, then the property named by
  // DTT_COLORPROP, then the explicit crText.
  COLORREF color = TextColor(data->style, partId, colourState);
  if (flags & DTT_COLORPROP) PartColor(data->style, partId, colourState, options->iColorPropId, color);
  if (flags & DTT_TEXTCOLOR) color = options->crText;
  // DrawTextW then measures into rect and draws nothing.
  if (flags & DTT_CALCRECT) format |= DT_CALCRECT;
  COLORREF oldColor = SetTextColor(hdc, color);
  int oldMode = SetBkMode(hdc, TRANSPARENT);
  int height;
  if (flags & DTT_CALLBACK) {
    // The callback gets a writable copy, with four spare characters because DrawText may add that
    // many when DT_MODIFYSTRING is set. count is passed on unchanged, so a -1 still means
    // null-terminated. pfnDrawTextCallback must be set whenever DTT_CALLBACK is.
    std::wstring copy(text, count < 0 ? wcslen(text) : static_cast<size_t>(count));
    copy.append(4, L'\0');
    height = options->pfnDrawTextCallback(hdc, copy.data(), count, rect, format, options->lParam);
  } else {
    height = DrawTextW(hdc, text, count, rect, format);
  }
  SetBkMode(hdc, oldMode);
  SetTextColor(hdc, oldColor);
  // A height of 0 counts as failure. A last error of 0 would turn into S_OK, so
  // ERROR_INVALID_PARAMETER takes its place.
  return height ? S_OK : HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_INVALID_PARAMETER);
}

HRESULT DrawThemeText(HTHEME theme, HDC hdc, int partId, int stateId, LPCWSTR text, int count, DWORD format,
                      DWORD flags2, LPCRECT rect) {
  if (!rect) return E_INVALIDARG;
  // DrawThemeTextEx takes a writable rectangle, while the caller's is const here.
  RECT copy = *rect;
  DTTOPTS options{};
  options.dwSize = sizeof(options);
  // Greyed text takes the system's grey instead of the part's colour, by way of the explicit
  // colour that has the highest priority in DrawThemeTextEx.
  if (flags2 & DTT_GRAYED) {
    ThemeData* data = Lookup(theme);
    if (!data) return E_HANDLE;
    options.dwFlags = DTT_TEXTCOLOR;
    options.crText = GetSysColor(COLOR_GRAYTEXT);
  }
  // DT_CALCRECT is removed because the measured size would end up in the local copy, and the text
  // would not be drawn.
  return DrawThemeTextEx(theme, hdc, partId, stateId, text, count, format & ~DT_CALCRECT, &copy, &options);
}

HRESULT GetThemeTextExtent(HTHEME theme, HDC hdc, int partId, int stateId, LPCWSTR text, int count, DWORD format,
                           LPCRECT boundingRect, LPRECT extentRect) {
  // Measures with the font selected into hdc; part and state do not affect the result.
  if (!Lookup(theme)) return E_HANDLE;
  if (!hdc || !text || !extentRect) return E_INVALIDARG;
  RECT r = boundingRect ? *boundingRect : RECT{0, 0, 0, 0};
  // Without a bounding rectangle the width is 0, and word breaking would put each word on its own
  // line.
  if (!boundingRect) format &= ~static_cast<DWORD>(DT_WORDBREAK);
  if (!DrawTextW(hdc, text, count, &r, format | DT_CALCRECT)) return E_FAIL;
  *extentRect = r;
  (void)partId;
  (void)stateId;
  return S_OK;
}

HRESULT DrawThemeEdge(HTHEME theme, HDC hdc, int partId, int stateId, LPCRECT destRect, UINT edge, UINT flags,
                      LPRECT contentRect) {
  if (!Lookup(theme)) return E_HANDLE;
  if (!hdc || !destRect) return E_INVALIDARG;
  RECT r = *destRect;
  // BF_ADJUST makes DrawEdge shrink r to the area inside the edges, which becomes the content
  // rectangle. Working on a copy leaves destRect alone.
  DrawEdge(hdc, &r, edge, flags | (contentRect ? BF_ADJUST : 0));
  if (contentRect) *contentRect = r;
  (void)partId;
  (void)stateId;
  return S_OK;
}

HRESULT DrawThemeParentBackgroundEx(HWND hwnd, HDC hdc, DWORD flags, const RECT* rect) {
  (void)flags;
  if (!IsWindow(hwnd) || !hdc) return E_INVALIDARG;
  HWND parent = GetParent(hwnd);
  // No parent means nothing was painted, which S_FALSE reports without being a failure.
  if (!parent) return S_FALSE;
  POINT origin{0, 0};
  // Gives the child's client origin in parent coordinates. For a child at (5, 5) the viewport
  // moves by (-5, -5), so the parent's point (10, 10) lands on the child's (5, 5).
  MapWindowPoints(hwnd, parent, &origin, 1);
  int saved = SaveDC(hdc);
  // The clip has to be set before the viewport moves, because rect is in the child's coordinates.
  if (rect) IntersectClipRect(hdc, rect->left, rect->top, rect->right, rect->bottom);
  // The parent paints in its own client coordinates.
  OffsetViewportOrgEx(hdc, -origin.x, -origin.y, nullptr);
  // The background goes first and the parent's client content over it. SendMessageW returns only
  // after the parent has handled each message, so the DC can be restored straight afterwards.
  SendMessageW(parent, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
  SendMessageW(parent, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(hdc), PRF_CLIENT);
  RestoreDC(hdc, saved);
  return S_OK;
}

HRESULT DrawThemeParentBackground(HWND hwnd, HDC hdc, const RECT* rect) {
  return DrawThemeParentBackgroundEx(hwnd, hdc, 0, rect);
}

// ---- Geometry ----

HRESULT GetThemePartSize(HTHEME theme, HDC hdc, int partId, int stateId, LPCRECT rect, THEMESIZE size, SIZE* result) {
  ThemeData* data = Lookup(theme);
  if (!data) return E_HANDLE;
  if (!result) return E_POINTER;
  if (!IsPartDefined(data->style.cls, partId, stateId)) return E_INVALIDARG;
  (void)hdc;
  // A part with a size of its own ignores both rect and the size kind.
  if (PartSize(data->style, partId, stateId, *result)) return S_OK;
  // Parts that stretch: drawn at the rectangle's size, at least their borders.
  MARGINS m = ContentMargins(data->style, partId, stateId);
  // With margins of 1 on each side the least size is 2 by 2. For TS_DRAW a rectangle of 120 by 18
  // then gives 120 by 18, while the other size kinds give 2 by 2.
  SIZE least{m.cxLeftWidth + m.cxRightWidth, m.cyTopHeight + m.cyBottomHeight};
  if (size == TS_DRAW && rect) {
    *result = {std::max<LONG>(least.cx, rect->right - rect->left), std::max<LONG>(least.cy, rect->bottom - rect->top)};
  } else {
    *result = least;
  }
  return S_OK;
}

HRESULT GetThemeBackgroundContentRect(HTHEME theme, HDC hdc, int partId, int stateId, LPCRECT boundingRect,
                                      LPRECT contentRect) {
  ThemeData* data = Lookup(theme);
  if (!data) return E_HANDLE;
  if (!boundingRect || !contentRect) return E_POINTER;
  (void)hdc;
  // Margins of 1 on each side turn (0, 0, 120, 18) into (1, 1, 119, 17).
  MARGINS m = ContentMargins(data->style, partId, stateId);
  *contentRect = {boundingRect->left + m.cxLeftWidth, boundingRect->top + m.cyTopHeight,
                  boundingRect->right - m.cxRightWidth, boundingRect->bottom - m.cyBottomHeight};
  return S_OK;
}

HRESULT GetThemeBackgroundExtent(HTHEME theme, HDC hdc, int partId, int stateId, LPCRECT contentRect,
                                 LPRECT extentRect) {
  ThemeData* data = Lookup(theme);
  if (!data) return E_HANDLE;
  if (!contentRect || !extentRect) return E_POINTER;
  (void)hdc;
  // The inverse of GetThemeBackgroundContentRect: the same margins are added outwards, so a
  // content rectangle grows back to the one it came from.
  MARGINS m = ContentMargins(data->style, partId, stateId);
  *extentRect = {contentRect->left - m.cxLeftWidth, contentRect->top - m.cyTopHeight,
                 contentRect->right + m.cxRightWidth, contentRect->bottom + m.cyBottomHeight};
  return S_OK;
}

HRESULT GetThemeMargins(HTHEME theme, HDC hdc, int partId, int stateId, int propId, LPCRECT rect, MARGINS* margins) {
  ThemeData* data = Lookup(theme);
  if (!data) return E_HANDLE;
  if (!margins) return E_POINTER;
  (void)hdc;
  (void)rect;
  // These three properties share one answer, the part's content margins.
  if (propId != TMT_CONTENTMARGINS && propId != TMT_SIZINGMARGINS && propId != TMT_CAPTIONMARGINS)
    return E_PROP_ID_UNSUPPORTED;
  *margins = ContentMargins(data->style, partId, stateId);
  return S_OK;
}

BOOL IsThemeBackgroundPartiallyTransparent(HTHEME theme, int partId, int stateId) {
  // An invalid handle answers FALSE, since a BOOL result has no room for an error code.
  ThemeData* data = Lookup(theme);
  return data && PartiallyTransparent(data->style.cls, partId, stateId);
}

BOOL IsThemePartDefined(HTHEME theme, int partId, int stateId) {
  ThemeData* data = Lookup(theme);
  // FALSE alone could also mean an undefined part, so the last error tells the two apart.
  if (!data) {
    SetLastError(static_cast<DWORD>(E_HANDLE));
    return FALSE;
  }
  // Windows asks for state 0 here: a defined part answers for all its states.
  return IsPartDefined(data->style.cls, partId, stateId);
}

// ---- Properties ----

HRESULT GetThemeColor(HTHEME theme, int partId, int stateId, int propId, COLORREF* color) {
  ThemeData* data = Lookup(theme);
  if (!data) return E_HANDLE;
  if (!color) return E_POINTER;
  return PartColor(data->style, partId, stateId, propId, *color) ? S_OK : E_PROP_ID_UNSUPPORTED;
}

namespace {

// Serves both GetThemeMetric and GetThemeInt. With scaled false the DPI is pinned to 96, so a
// 13-pixel part opened at 192 DPI reports a TMT_WIDTH of 13 instead of 26. A false result means
// the part lacks the property.
bool IntProperty(const StyleContext& style, int partId, int stateId, int propId, int& value, bool scaled) {
  SIZE size{};
  StyleContext unscaled = style;
  if (!scaled) unscaled.dpi = 96;
  switch (propId) {
    case TMT_BORDERSIZE: {
      MARGINS m = ContentMargins(unscaled, partId, stateId);
      // A part with neither a left nor a top margin has no border to report.
      if (m.cxLeftWidth == 0 && m.cyTopHeight == 0) return false;
      value = std::min(m.cxLeftWidth, m.cyTopHeight);
      // Content margins can be wider than the line drawn, so the border is capped at one scaled
      // pixel.
      if (value > unscaled.Scale(1)) value = unscaled.Scale(1);
      return true;
    }
    case TMT_WIDTH:
    case TMT_HEIGHT:
      // Parts that stretch have no width or height of their own and report the property as
      // unsupported.
      if (!PartSize(unscaled, partId, stateId, size)) return false;
      value = propId == TMT_WIDTH ? size.cx : size.cy;
      return true;
    case TMT_PROGRESSCHUNKSIZE:
    case TMT_PROGRESSSPACESIZE:
      // Windows 10's bar is continuous: no chunks, no gaps.
      if (style.cls != ThemeClass::Progress) return false;
      value = 0;
      return true;
  }
  return false;
}

}  // namespace

HRESULT GetThemeMetric(HTHEME theme, HDC hdc, int partId, int stateId, int propId, int* value) {
  ThemeData* data = Lookup(theme);
  if (!data) return E_HANDLE;
  if (!value) return E_POINTER;
  // The copy lets the DC's DPI replace the handle's for this call only. A DC that reports 0 falls
  // back to the handle's DPI.
  StyleContext style = data->style;
  if (hdc) style.dpi = static_cast<UINT>(GetDeviceCaps(hdc, LOGPIXELSY));
  if (!style.dpi) style.dpi = data->style.dpi;
  return IntProperty(style, partId, stateId, propId, *value, true) ? S_OK : E_PROP_ID_UNSUPPORTED;
}

HRESULT GetThemeInt(HTHEME theme, int partId, int stateId, int propId, int* value) {
  ThemeData* data = Lookup(theme);
  if (!data) return E_HANDLE;
  if (!value) return E_POINTER;
  return IntProperty(data->style, partId, stateId, propId, *value, false) ? S_OK : E_PROP_ID_UNSUPPORTED;
}

HRESULT GetThemeBool(HTHEME theme, int partId, int stateId, int propId, BOOL* value) {
  ThemeData* data = Lookup(theme);
  if (!data) return E_HANDLE;
  if (!value) return E_POINTER;
  if (propId != TMT_TRANSPARENT) return E_PROP_ID_UNSUPPORTED;
  *value = PartiallyTransparent(data->style.cls, partId, stateId);
  return S_OK;
}

namespace {

// Writes font only when it returns true. The icon title font needs its own query; the other fonts
// come out of a single NONCLIENTMETRICS read at the given DPI.
bool SystemFont(UINT dpi, int fontId, LOGFONTW& font) {
  NONCLIENTMETRICSW metrics{};
  // The system call checks the structure size, so it has to be set first.
  metrics.cbSize = sizeof(metrics);
  if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi)) return false;
  switch (fontId) {
    case TMT_CAPTIONFONT:
      font = metrics.lfCaptionFont;
      return true;
    case TMT_SMALLCAPTIONFONT:
      font = metrics.lfSmCaptionFont;
      return true;
    case TMT_MENUFONT:
      font = metrics.lfMenuFont;
      return true;
    case TMT_STATUSFONT:
      font = metrics.lfStatusFont;
      return true;
    case TMT_MSGBOXFONT:
      font = metrics.lfMessageFont;
      return true;
    case TMT_ICONTITLEFONT: {
      LOGFONTW icon{};
      // If this query fails, the message font stands in, so TMT_ICONTITLEFONT still gets an
      // answer.
      if (!SystemParametersInfoForDpi(SPI_GETICONTITLELOGFONT, sizeof(icon), &icon, 0, dpi))
        icon = metrics.lfMessageFont;
      font = icon;
      return true;
    }
  }
  return false;
}

}  // namespace

HRESULT GetThemeFont(HTHEME theme, HDC hdc, int partId, int stateId, int propId, LOGFONTW* font) {
  ThemeData* data = Lookup(theme);
  if (!data) return E_HANDLE;
  if (!font) return E_POINTER;
  (void)partId;
  (void)stateId;
  // The DC's DPI takes precedence; the handle's is used without a DC, or when the DC reports 0.
  UINT dpi = hdc ? static_cast<UINT>(GetDeviceCaps(hdc, LOGPIXELSY)) : data->style.dpi;
  return SystemFont(dpi ? dpi : data->style.dpi, propId, *font) ? S_OK : E_PROP_ID_UNSUPPORTED;
}

HRESULT GetThemeSysFont(HTHEME theme, int fontId, LOGFONTW* font) {
  if (!font) return E_POINTER;
  UINT dpi = 96;
  // A null theme is allowed and means 96 DPI, but a handle that is not open is an error.
  if (theme) {
    ThemeData* data = Lookup(theme);
    if (!data) return E_HANDLE;
    dpi = data->style.dpi;
  }
  return SystemFont(dpi, fontId, *font) ? S_OK : E_INVALIDARG;
}

COLORREF GetThemeSysColor(HTHEME theme, int colorId) {
  (void)theme;  // the style keeps the system's colours
  return GetSysColor(colorId);
}

HBRUSH GetThemeSysColorBrush(HTHEME theme, int colorId) {
  (void)theme;
  return GetSysColorBrush(colorId);
}

// Only the metrics listed here are answered. Another index returns 0 with E_INVALIDARG as last
// error, so a caller that could expect a real 0 has to look at that.
int GetThemeSysSize(HTHEME theme, int sizeId) {
  switch (sizeId) {
    case SM_CXBORDER:
    case SM_CYBORDER:
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CXSIZE:
    case SM_CYSIZE:
    case SM_CXSMSIZE:
    case SM_CYSMSIZE:
    case SM_CXMENUSIZE:
    case SM_CYMENUSIZE:
    case SM_CXPADDEDBORDER:
    case SM_CXFRAME:
    case SM_CYFRAME:
      break;
    default:
      SetLastError(static_cast<DWORD>(E_INVALIDARG));
      return 0;
  }
  UINT dpi = 96;
  if (theme) {
    ThemeData* data = Lookup(theme);
    // A handle that is not open falls back to 96 DPI here instead of failing.
    if (data) dpi = data->style.dpi;
  }
  return GetSystemMetricsForDpi(sizeId, dpi);
}

BOOL GetThemeSysBool(HTHEME theme, int boolId) {
  (void)theme;
  constexpr int kFlatMenus = 1001;  // TMT_FLATMENUS: Windows 10 draws flat menus
  return boolId == kFlatMenus;
}

// ---- State ----

BOOL IsThemeActive() { return TRUE; }

BOOL IsAppThemed() {
  auto& state = Global();
  std::lock_guard guard(state.lock);
  // Either flag is enough, so clearing STAP_ALLOW_CONTROLS alone still answers TRUE even though
  // Open then refuses each class.
  return (state.appProperties & (STAP_ALLOW_CONTROLS | STAP_ALLOW_NONCLIENT)) != 0;
}

BOOL IsCompositionActive() { return TRUE; }

DWORD GetThemeAppProperties() {
  auto& state = Global();
  std::lock_guard guard(state.lock);
  return state.appProperties;
}

// Bits outside STAP_VALIDBITS are dropped. Handles already open keep working, because Lookup does
// not consult these flags.
void SetThemeAppProperties(DWORD flags) {
  auto& state = Global();
  std::lock_guard guard(state.lock);
  state.appProperties = flags & STAP_VALIDBITS;
}

// Null and empty names mean different things: null leaves that choice to the caller of
// OpenThemeData, while two empty names switch styles off. Two nulls reset the window to its
// defaults.
HRESULT SetWindowTheme(HWND hwnd, LPCWSTR subAppName, LPCWSTR subIdList) {
  if (!IsWindow(hwnd)) return E_HANDLE;
  {
    // The lock must be gone before the message below is sent. The window may open a theme while
    // handling it, and Open would wait forever for the same lock.
    auto& state = Global();
    std::lock_guard guard(state.lock);
    WindowThemeNames& names = state.windows[hwnd].names;
    names.set = subAppName || subIdList;
    names.appNameNull = !subAppName;
    names.idListNull = !subIdList;
    names.appName = subAppName ? subAppName : L"";
    names.idList = subIdList ? subIdList : L"";
  }
  // The window reopens its theme handles on this message.
  SendMessageW(hwnd, WM_THEMECHANGED, 0, 0);
  return S_OK;
}

HRESULT EnableThemeDialogTexture(HWND hwnd, DWORD flags) {
  if (!IsWindow(hwnd)) return E_HANDLE;
  // Unknown bits are rejected before anything is stored. Valid flags replace the earlier value
  // rather than being added to it.
  if (flags & ~static_cast<DWORD>(ETDT_VALIDBITS)) return E_INVALIDARG;
  auto& state = Global();
  std::lock_guard guard(state.lock);
  state.windows[hwnd].dialogTexture = flags;
  return S_OK;
}

BOOL IsThemeDialogTextureEnabled(HWND hwnd) {
  auto& state = Global();
  std::lock_guard guard(state.lock);
  auto it = state.windows.find(hwnd);
  // ETDT_DISABLE wins when both bits are set, and a window without a record answers FALSE.
  return it != state.windows.end() && (it->second.dialogTexture & ETDT_ENABLE) &&
         !(it->second.dialogTexture & ETDT_DISABLE);
}

namespace qmv::platform::uxtheme {

// Returns a copy, so the caller can read it without the lock. A window without a record gets
// default names, as if none had been set.
WindowThemeNames GetWindowThemeNames(HWND hwnd) {
  auto& state = Global();
  std::lock_guard guard(state.lock);
  auto it = state.windows.find(hwnd);
  return it == state.windows.end() ? WindowThemeNames{} : it->second.names;
}

// Looks only at the recorded application name. A dark prefix inside a class list, such as
// "DarkMode_Explorer::Button", does not count here.
bool IsWindowDarkThemed(HWND hwnd) {
  WindowThemeNames names = GetWindowThemeNames(hwnd);
  return names.set && !names.appNameNull && StartsWithNoCase(names.appName, L"DarkMode");
}

int GetPreferredAppMode() {
  auto& state = Global();
  std::lock_guard guard(state.lock);
  return state.preferredAppMode;
}

int GetMenuThemeFlushCount() {
  auto& state = Global();
  std::lock_guard guard(state.lock);
  return state.menuFlushes;
}

}  // namespace qmv::platform::uxtheme

namespace {

// Unnamed export 135: takes the preferred application mode, answers the
// previous one.
int WINAPI SetPreferredAppMode(int mode) {
  auto& state = Global();
  std::lock_guard guard(state.lock);
  int previous = state.preferredAppMode;
  // A value outside 0 to 3 changes nothing but still returns the current mode.
  if (mode >= 0 && mode <= 3) state.preferredAppMode = mode;
  return previous;
}

// Unnamed export 136: menus pick up the new mode.
void WINAPI FlushMenuThemes() {
  auto& state = Global();
  std::lock_guard guard(state.lock);
  // The count only rises, so a reader that remembers the last value it saw can tell that a flush
  // has happened since.
  ++state.menuFlushes;
}

// Accepts a function of any signature. Whoever calls the result must first cast it back to the
// exact original type.
template <typename F>
FARPROC Export(F* function) {
  return reinterpret_cast<FARPROC>(function);
}

// The constant exists to run the registration during static initialisation. Entries written as
// "#135" and "#136" are the ones looked up by number. The table is kept by hand, so a function
// that should be found through the module needs its own line.
const bool kRegistered = [] {
  qmv::platform::RegisterBuiltinModule(L"uxtheme.dll", {{"OpenThemeData", Export(&OpenThemeData)},
                                                        {"OpenThemeDataForDpi", Export(&OpenThemeDataForDpi)},
                                                        {"CloseThemeData", Export(&CloseThemeData)},
                                                        {"DrawThemeBackground", Export(&DrawThemeBackground)},
                                                        {"DrawThemeText", Export(&DrawThemeText)},
                                                        {"GetThemePartSize", Export(&GetThemePartSize)},
                                                        {"GetThemeColor", Export(&GetThemeColor)},
                                                        {"IsThemeActive", Export(&IsThemeActive)},
                                                        {"IsAppThemed", Export(&IsAppThemed)},
                                                        {"SetWindowTheme", Export(&SetWindowTheme)},
                                                        {"EnableThemeDialogTexture", Export(&EnableThemeDialogTexture)},
                                                        {"#135", Export(&SetPreferredAppMode)},
                                                        {"#136", Export(&FlushMenuThemes)}});
  return true;
}();

}  // namespace
