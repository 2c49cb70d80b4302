// The desktop window manager's answers, and user32's window-composition
// attributes, which the themed frames set beside the DWM ones.
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/dwm/dwmapi.h"
#include "platform/modules/libloaderapi.h"
#include "platform/user/CaptionLook.h"
#include "platform/user/winuser.h"

namespace {

// What has been set for one window. A key that is absent means never set, which is kept apart from
// a recorded zero.
struct WindowRecord {
  std::map<DWORD, DWORD> attributes;
  // Tells margins that were set to zero from margins that were never set.
  bool hasFrame = false;
  MARGINS frame{};
  // Kept as raw bytes, since the size of the data is the caller's and differs between attributes.
  std::map<DWORD, std::vector<BYTE>> composition;
};

// The lock guards the map and the records in it. It isn't recursive, so Recorded and the getters
// below must not be called while it is held.
struct State {
  std::mutex lock;
  std::map<HWND, WindowRecord> windows;
};

// Allocated once and deliberately not deleted, so the state still exists if a window is touched
// while other static objects are being destroyed.
State& Global() {
  static State* state = new State;
  return *state;
}

// The attributes that can be set. Each is a BOOL or an enum of four bytes, which is why the setter
// can test one size for them all; one of another size would need its own check there. Values that
// are only reported, such as DWMWA_CLOAKED, are refused by falling through.
bool Settable(DWORD attribute) {
  switch (attribute) {
    case DWMWA_NCRENDERING_POLICY:
    case DWMWA_TRANSITIONS_FORCEDISABLED:
    case DWMWA_ALLOW_NCPAINT:
    case DWMWA_NONCLIENT_RTL_LAYOUT:
    case DWMWA_FORCE_ICONIC_REPRESENTATION:
    case DWMWA_FLIP3D_POLICY:
    case DWMWA_HAS_ICONIC_BITMAP:
    case DWMWA_DISALLOW_PEEK:
    case DWMWA_EXCLUDED_FROM_PEEK:
    case DWMWA_CLOAK:
    case DWMWA_FREEZE_REPRESENTATION:
    case DWMWA_PASSIVE_UPDATE_MODE:
    case DWMWA_USE_HOSTBACKDROPBRUSH:
    case DWMWA_USE_IMMERSIVE_DARK_MODE:
      return true;
  }
  return false;
}

// Leaves value alone when it returns false, so callers test the result before using it.
bool Recorded(HWND hwnd, DWORD attribute, DWORD& value) {
  auto& state = Global();
  std::lock_guard guard(state.lock);
  auto window = state.windows.find(hwnd);
  if (window == state.windows.end()) return false;
  auto it = window->second.attributes.find(attribute);
  if (it == window->second.attributes.end()) return false;
  value = it->second;
  return true;
}

}  // namespace

HRESULT DwmIsCompositionEnabled(BOOL* enabled) {
  if (!enabled) return E_INVALIDARG;
  *enabled = TRUE;
  return S_OK;
}

HRESULT DwmEnableComposition(UINT action) {
  (void)action;
  return S_OK;
}

HRESULT DwmSetWindowAttribute(HWND hwnd, DWORD attribute, LPCVOID value, DWORD size) {
  // The window is checked before the arguments, so a bad handle gives E_HANDLE even when the other
  // arguments are wrong too.
  if (!IsWindow(hwnd)) return E_HANDLE;
  if (!Settable(attribute) || !value || size != sizeof(DWORD)) return E_INVALIDARG;
  DWORD v;
  // Copied bytewise because the caller's pointer needn't be aligned for a DWORD.
  std::memcpy(&v, value, sizeof(v));
  {
    // The lock is released before the caption is changed below. Were it still held, any repaint
    // that asked for a recorded attribute on the same thread would block on it.
    auto& state = Global();
    std::lock_guard guard(state.lock);
    state.windows[hwnd].attributes[attribute] = v;
  }
  // The frame is drawn dark from now on, as Windows 10 draws it.
  if (attribute == DWMWA_USE_IMMERSIVE_DARK_MODE) qmv::platform::user::SetDarkCaption(hwnd, v != 0);
  return S_OK;
}

// Fewer attributes can be read than set: DWMWA_NCRENDERING_POLICY, for one, is recorded but ends
// in E_INVALIDARG here, and only GetRecordedAttribute returns it. Each case checks the size for
// its own type.
HRESULT DwmGetWindowAttribute(HWND hwnd, DWORD attribute, PVOID value, DWORD size) {
  if (!IsWindow(hwnd)) return E_HANDLE;
  if (!value) return E_INVALIDARG;
  DWORD recorded = 0;
  switch (attribute) {
    case DWMWA_EXTENDED_FRAME_BOUNDS: {
      if (size != sizeof(RECT)) return E_INVALIDARG;
      RECT rect;
      // Can still fail after the check above if the window is destroyed in between.
      if (!GetWindowRect(hwnd, &rect)) return E_HANDLE;
      std::memcpy(value, &rect, sizeof(rect));
      return S_OK;
    }
    case DWMWA_NCRENDERING_ENABLED: {
      if (size != sizeof(BOOL)) return E_INVALIDARG;
      // On unless switched off: with no policy recorded, Recorded is false and the answer is TRUE;
      // DWMNCRP_DISABLED gives FALSE, and the other policies TRUE.
      BOOL on = !(Recorded(hwnd, DWMWA_NCRENDERING_POLICY, recorded) && recorded == DWMNCRP_DISABLED);
      std::memcpy(value, &on, sizeof(on));
      return S_OK;
    }
    case DWMWA_CLOAKED: {
      if (size != sizeof(DWORD)) return E_INVALIDARG;
      // Set under DWMWA_CLOAK but read under DWMWA_CLOAKED. Any non-zero value reads as
      // DWM_CLOAKED_APP, so 5 comes back as 1.
      DWORD cloaked = Recorded(hwnd, DWMWA_CLOAK, recorded) && recorded ? DWM_CLOAKED_APP : 0;
      std::memcpy(value, &cloaked, sizeof(cloaked));
      return S_OK;
    }
    case DWMWA_USE_IMMERSIVE_DARK_MODE: {
      if (size != sizeof(BOOL)) return E_INVALIDARG;
      // Reduced to TRUE or FALSE, so a recorded 3 reads as 1. Dark colours set through user32's
      // attribute 26 are recorded apart and don't show here.
      BOOL dark = Recorded(hwnd, attribute, recorded) && recorded;
      std::memcpy(value, &dark, sizeof(dark));
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT DwmExtendFrameIntoClientArea(HWND hwnd, const MARGINS* margins) {
  if (!IsWindow(hwnd)) return E_HANDLE;
  if (!margins) return E_INVALIDARG;
  auto& state = Global();
  std::lock_guard guard(state.lock);
  // Makes the record if this is the window's first setting. A later call replaces all four
  // margins.
  auto& record = state.windows[hwnd];
  record.hasFrame = true;
  record.frame = *margins;
  return S_OK;
}

HRESULT DwmFlush() { return S_OK; }

namespace qmv::platform::dwm {

bool GetRecordedAttribute(HWND hwnd, DWORD attribute, DWORD& value) { return Recorded(hwnd, attribute, value); }

bool GetExtendedFrame(HWND hwnd, MARGINS& margins) {
  auto& state = Global();
  std::lock_guard guard(state.lock);
  auto it = state.windows.find(hwnd);
  // A record alone isn't enough: setting any attribute makes one without margins.
  if (it == state.windows.end() || !it->second.hasFrame) return false;
  margins = it->second.frame;
  return true;
}

bool GetCompositionAttribute(HWND hwnd, DWORD attribute, std::vector<BYTE>& data) {
  auto& state = Global();
  std::lock_guard guard(state.lock);
  auto window = state.windows.find(hwnd);
  if (window == state.windows.end()) return false;
  auto it = window->second.composition.find(attribute);
  if (it == window->second.composition.end()) return false;
  // A copy taken under the lock, so a later set can't change the caller's data.
  data = it->second;
  return true;
}

}  // namespace qmv::platform::dwm

namespace {

// user32's undocumented WINDOWCOMPOSITIONATTRIBDATA.
struct CompositionData {
  // Callers declare this struct themselves, so order and types must match theirs. In a 64-bit
  // build, padding puts data at offset 8 and size at 16.
  DWORD attribute;
  PVOID data;
  SIZE_T size;
};

// Found by name only (GetProcAddress on user32.dll), as callers look it up.
BOOL WINAPI SetWindowCompositionAttribute(HWND hwnd, CompositionData* data) {
  // As a user32 function it reports failure by FALSE and the last error, where the DWM functions
  // return an HRESULT.
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A null pointer is accepted with size 0 and records an empty value. The size test before the
  // copy below keeps that case from reading through null.
  if (!data || (data->size && !data->data)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const BYTE* bytes = static_cast<const BYTE*>(data->data);
  {
    auto& state = Global();
    std::lock_guard guard(state.lock);
    state.windows[hwnd].composition[data->attribute].assign(bytes, bytes + data->size);
  }
  // Dark-mode colours (26): the frame is drawn dark while the first value is
  // not zero, as the immersive dark mode attribute draws it.
  if (data->attribute == 26 && data->size >= sizeof(DWORD)) {
    DWORD first;
    std::memcpy(&first, bytes, sizeof first);
    qmv::platform::user::SetDarkCaption(hwnd, first != 0);
  }
  return TRUE;
}

// The pointer loses its type here, so whoever gets it from GetProcAddress has to cast it back to
// the exact signature before calling.
template <typename F>
FARPROC Export(F* function) {
  return reinterpret_cast<FARPROC>(function);
}

// The initialiser runs during static initialisation and exists for its side effect, making the
// functions available to run-time lookups. A new DWM function needs a line here to be found by
// name.
const bool kRegistered = [] {
  qmv::platform::RegisterBuiltinModule(L"dwmapi.dll",
                                       {{"DwmIsCompositionEnabled", Export(&DwmIsCompositionEnabled)},
                                        {"DwmEnableComposition", Export(&DwmEnableComposition)},
                                        {"DwmSetWindowAttribute", Export(&DwmSetWindowAttribute)},
                                        {"DwmGetWindowAttribute", Export(&DwmGetWindowAttribute)},
                                        {"DwmExtendFrameIntoClientArea", Export(&DwmExtendFrameIntoClientArea)},
                                        {"DwmFlush", Export(&DwmFlush)}});
  // Registered under user32.dll, where callers look for it, though it lives here beside the state
  // it writes.
  qmv::platform::RegisterBuiltinModule(L"user32.dll",
                                       {{"SetWindowCompositionAttribute", Export(&SetWindowCompositionAttribute)}});
  return true;
}();

}  // namespace
