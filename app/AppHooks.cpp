/*
 * Reroutes a set of Win32 calls made inside the process, so that themed scroll bars survive system
 * drawing and blocked codec libraries are turned away. Hook makes a detour and stores the way to
 * the unhooked function in a g_ pointer, through which the replacement calls on. The drawing
 * replacements find the scroll bar owner of the target window, prepare the clip, draw, and put the
 * clip back. InstallStartupHooks starts the engine and so has to run before
 * InstallSectionMappingHook.
 */
#include "app/AppHooks.h"

#include <cwctype>

#include "platform/audio/mmeapi.h"
#include "platform/base/apihook.h"
#include "platform/fs/fileapi.h"
#include "platform/gdi/wingdi.h"
#include "platform/mfc/afxwin.h"
#include "platform/modules/libloaderapi.h"
#include "platform/modules/ntsection.h"
#include "platform/user/winuser.h"
#include "platform/uxtheme/uxtheme.h"
#include "theme/ThemeListCtrl.h"
#include "theme/ThemeScrollBar.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeTabs.h"

namespace {

// The entries the replacements call on to: the unhooked functions once the
// hooks are made. Until then they hold the functions themselves, so a
// replacement whose hook could not be made is never reached.
decltype(&ScrollWindowEx) g_scrollWindowEx = &ScrollWindowEx;
decltype(&BitBlt) g_bitBlt = &BitBlt;
decltype(&GdiAlphaBlend) g_gdiAlphaBlend = &GdiAlphaBlend;
decltype(&DrawThemeBackground) g_drawThemeBackground = &DrawThemeBackground;
decltype(&CreateFileA) g_createFileA = &CreateFileA;
decltype(&LockWindowUpdate) g_lockWindowUpdate = &LockWindowUpdate;
decltype(&mixerSetControlDetails) g_mixerSetControlDetails = &mixerSetControlDetails;

// The scroll bars were painted and left out of the DC's clip; what the clip
// was comes back afterwards.
struct PreparedClip {
  bool changed = false;
  // Owned here until RestoreClip deletes it. Null is a usable value: selecting it leaves the DC
  // with no clip region.
  HRGN saved = nullptr;
  bool skip = false;
};

// Every call needs a RestoreClip on the same DC, or the bars stay cut out of later drawing and the
// saved region leaks.
PreparedClip PrepareScrollBars(CQMVThemeScrollBarRenderer* owner, HDC dc, HWND window, const RECT& rect, bool paint) {
  PreparedClip prepared;
  const ScrollBarPaintResult result = owner->PaintScrollBars(dc, window, rect, paint);
  prepared.changed = result.painted;
  prepared.saved = result.savedClip;
  // Nothing is left to draw once the bars cover all of it.
  prepared.skip = result.clipFailed;
  return prepared;
}

// SelectClipRgn works with a copy of the region, so the handle can be deleted at once. An
// unchanged DC is left alone, since selecting the null region would drop a clip it already had.
void RestoreClip(HDC dc, const PreparedClip& prepared) {
  if (!prepared.changed) return;
  SelectClipRgn(dc, prepared.saved);
  if (prepared.saved) DeleteObject(prepared.saved);
}

// The rectangle is given by its corners: a blit of 100 by 50 to (10, 20) asks for {10, 20, 110,
// 70}. When nothing is left to draw the blit is left out and TRUE returned, so the caller sees a
// completed call.
BOOL HookedBitBlt(HDC dc, int x, int y, int cx, int cy, HDC source, int sourceX, int sourceY, DWORD rop) {
  const HWND window = WindowFromDC(dc);
  CQMVThemeScrollBarRenderer* owner = ScrollBarOwner(window);
  if (!owner) return g_bitBlt(dc, x, y, cx, cy, source, sourceX, sourceY, rop);
  const PreparedClip prepared = PrepareScrollBars(owner, dc, window, RECT{x, y, x + cx, y + cy}, true);
  const BOOL result = prepared.skip ? TRUE : g_bitBlt(dc, x, y, cx, cy, source, sourceX, sourceY, rop);
  RestoreClip(dc, prepared);
  return result;
}

// The source DC is prepared with the destination's rectangle, and its clip is restored before the
// blend reads from it.
BOOL HookedGdiAlphaBlend(HDC dc, int x, int y, int w, int h, HDC source, int sourceX, int sourceY, int sourceW,
                         int sourceH, BLENDFUNCTION blend) {
  const HWND window = WindowFromDC(dc);
  if (CQMVThemeScrollBarRenderer* owner = ScrollBarOwner(window)) {
    // The bars go into the source, which is then blended as a whole.
    RestoreClip(source, PrepareScrollBars(owner, source, window, RECT{x, y, x + w, y + h}, true));
  }
  return g_gdiAlphaBlend(dc, x, y, w, h, source, sourceX, sourceY, sourceW, sourceH, blend);
}

// A null rect goes straight through because the preparation needs its corners. Here paint is
// false, unlike in the two blit replacements, and a skipped draw reports S_OK.
HRESULT HookedDrawThemeBackground(HTHEME theme, HDC dc, int part, int state, LPCRECT rect, LPCRECT clip) {
  const HWND window = WindowFromDC(dc);
  CQMVThemeScrollBarRenderer* owner = rect ? ScrollBarOwner(window) : nullptr;
  if (!owner) return g_drawThemeBackground(theme, dc, part, state, rect, clip);
  const PreparedClip prepared = PrepareScrollBars(owner, dc, window, *rect, false);
  const HRESULT result = prepared.skip ? S_OK : g_drawThemeBackground(theme, dc, part, state, rect, clip);
  RestoreClip(dc, prepared);
  return result;
}

CQMVThemePlayerListCtrl* PlainPlayerList(CWnd* wnd) {
  auto* list = dynamic_cast<CQMVThemePlayerListCtrl*>(wnd);
  return list && !list->IsCustomDrawn() ? list : nullptr;
}

// Only sideways scrolls with a clip rectangle are altered, and only while themed drawing is on. A
// list clip of {0, 24, 300, 400} becomes {0, 0, 300, 400}, in a copy, so the caller's rectangle is
// not touched.
int HookedScrollWindowEx(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
                         LPRECT updateRect, UINT flags) {
  CWnd* wnd = CWnd::FromHandlePermanent(window);
  if (wnd && clip && dx != 0 && IsThemedDrawingOn()) {
    if (PlainPlayerList(wnd)) {
      // A list scrolled sideways scrolls its rows from the top of the client
      // area, header included.
      RECT fromTop = *clip;
      fromTop.top = 0;
      return g_scrollWindowEx(window, dx, dy, scroll, &fromTop, update, updateRect, flags);
    }
    // The header is recognised through its parent list. The 1 returned is NULLREGION, which tells
    // the caller that no area was invalidated.
    if (dynamic_cast<CQMVThemeHeaderCtrl*>(wnd) && PlainPlayerList(CWnd::FromHandlePermanent(GetParent(window)))) {
      // The list paints its own header in place: nothing to move.
      return 1;
    }
  }
  return g_scrollWindowEx(window, dx, dy, scroll, clip, update, updateRect, flags);
}

HANDLE HookedCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                         DWORD flags, HANDLE templateFile) {
  // Libraries that open their files for reading only must not lock out the
  // player's own writers.
  return g_createFileA(name, access, share | FILE_SHARE_WRITE, security, disposition, flags, templateFile);
}

// Locking the desktop would hold back drawing in other windows too. Null, which ends a lock, still
// goes through.
BOOL HookedLockWindowUpdate(HWND window) {
  if (window && window == GetDesktopWindow()) return FALSE;
  return g_lockWindowUpdate(window);
}

// The flags must equal this combination exactly; the caller is told of success and the mixer
// control keeps its value.
MMRESULT HookedMixerSetControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags) {
  if (flags == (MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE)) return MMSYSERR_NOERROR;
  return g_mixerSetControlDetails(mixer, details, flags);
}

// Codec libraries that are never mapped into the player.
constexpr std::wstring_view kBlockedModules[] = {
    L"\\lvcod64.dll", L"\\pxc0.dll",   L"\\pxc1.dll",    L"\\tsccvid64.dll", L"\\bdmpega64.acm",
    L"\\mlc.dll",     L"\\ff_vfw.dll", L"\\lameacm.acm", L"\\ff_acm.acm",
};

using NtMapViewOfSectionFn = decltype(&NtMapViewOfSection);
// Doubles as the installed mark: it is null until the mapping hook has been made, and
// InstallSectionMappingHook tests it.
NtMapViewOfSectionFn g_ntMapViewOfSection = nullptr;
decltype(&NtUnmapViewOfSection) g_ntUnmapViewOfSection = nullptr;
decltype(&NtQuerySection) g_ntQuerySection = nullptr;
decltype(&K32GetMappedFileNameW) g_getMappedFileName = nullptr;

NTSTATUS HookedNtMapViewOfSection(HANDLE section, HANDLE process, PVOID* base, ULONG_PTR zeroBits, SIZE_T commitSize,
                                  PLARGE_INTEGER offset, PSIZE_T viewSize, DWORD inherit, ULONG allocationType,
                                  ULONG protect) {
  const NTSTATUS status = g_ntMapViewOfSection(section, process, base, zeroBits, commitSize, offset, viewSize, inherit,
                                               allocationType, protect);
  // Negative NTSTATUS values are failures, with no view to look at. Views mapped into another
  // process are not checked.
  if (status < 0 || process != GetCurrentProcess()) return status;
  SECTION_BASIC_INFORMATION info{};
  SIZE_T returned = 0;
  if (g_ntQuerySection(section, SectionBasicInformation, &info, sizeof info, &returned) < 0 ||
      returned != sizeof info || !(info.AllocationAttributes & SEC_IMAGE))
    return status;
  wchar_t name[260];
  const DWORD length = g_getMappedFileName(process, *base, name, 260);
  if (length == 0) return status;
  if (IsBlockedModuleName(std::wstring_view(name, length))) {
    // The view already exists at this point, so it has to be removed before the call reports
    // failure, or it would stay mapped with no one to release it.
    g_ntUnmapViewOfSection(process, *base);
    return STATUS_UNSUCCESSFUL;
  }
  return status;
}

template <typename F>
void Hook(F target, F replacement, F* entry) {
  // On failure entry keeps the value it had. On success it is set before the hook is enabled, so
  // the replacement has somewhere to call on to.
  LPVOID original = nullptr;
  if (CreateApiHook(reinterpret_cast<LPVOID>(target), reinterpret_cast<LPVOID>(replacement), &original) == MH_OK)
    *entry = reinterpret_cast<F>(original);
}

}  // namespace

void InstallStartupHooks() {
  InitializeApiHooks();
  Hook(&ScrollWindowEx, &HookedScrollWindowEx, &g_scrollWindowEx);
  Hook(&BitBlt, &HookedBitBlt, &g_bitBlt);
  Hook(&GdiAlphaBlend, &HookedGdiAlphaBlend, &g_gdiAlphaBlend);
  Hook(&DrawThemeBackground, &HookedDrawThemeBackground, &g_drawThemeBackground);
  EnableAllApiHooks();
  Hook(&CreateFileA, &HookedCreateFileA, &g_createFileA);
  Hook(&LockWindowUpdate, &HookedLockWindowUpdate, &g_lockWindowUpdate);
  Hook(&mixerSetControlDetails, &HookedMixerSetControlDetails, &g_mixerSetControlDetails);
  EnableAllApiHooks();
}

// Clearing the pointer lets InstallSectionMappingHook make its hook anew.
void RemoveAppHooks() {
  UninitializeApiHooks();
  g_ntMapViewOfSection = nullptr;
}

bool IsBlockedModuleName(std::wstring_view name) {
  for (std::wstring_view suffix : kBlockedModules) {
    // Entries begin with a backslash, so a whole file name must match: a path ending in \MLC.DLL
    // is blocked, one ending in \xmlc.dll is not.
    if (name.size() <= suffix.size()) continue;
    const std::wstring_view end = name.substr(name.size() - suffix.size());
    bool same = true;
    for (size_t i = 0; i < suffix.size() && same; ++i) same = towlower(end[i]) == towlower(suffix[i]);
    if (same) return true;
  }
  return false;
}

bool InstallSectionMappingHook(HMODULE ntdll) {
  if (!ntdll || g_ntMapViewOfSection) return g_ntMapViewOfSection != nullptr;
  auto map = reinterpret_cast<NtMapViewOfSectionFn>(GetProcAddress(ntdll, "NtMapViewOfSection"));
  auto unmap = reinterpret_cast<decltype(&NtUnmapViewOfSection)>(GetProcAddress(ntdll, "NtUnmapViewOfSection"));
  auto query = reinterpret_cast<decltype(&NtQuerySection)>(GetProcAddress(ntdll, "NtQuerySection"));
  auto name = reinterpret_cast<decltype(&K32GetMappedFileNameW)>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "K32GetMappedFileNameW"));
  if (!map || !unmap || !query || !name) return false;
  g_ntUnmapViewOfSection = unmap;
  g_ntQuerySection = query;
  g_getMappedFileName = name;
  LPVOID original = nullptr;
  if (CreateApiHook(reinterpret_cast<LPVOID>(map), reinterpret_cast<LPVOID>(&HookedNtMapViewOfSection), &original) !=
      MH_OK)
    return false;
  // Set before enabling, like the three pointers above, because another thread may map a section
  // the moment the hook goes live.
  g_ntMapViewOfSection = reinterpret_cast<NtMapViewOfSectionFn>(original);
  EnableAllApiHooks();
  return true;
}
