// SystemParametersInfoW for the parameters the suite reads and sets, power
// requests, session notifications and the (absent) input method.
#include <algorithm>
#include <cstring>
#include <set>

#include "platform/user/Monitors.h"
#include "platform/user/UserInternal.h"
#include "platform/user/session.h"

namespace qmv::platform::user {
namespace {

// Held in memory for the whole process: a value set here lasts until the process ends. The screen
// saver timeout is in seconds, so the default is ten minutes.
struct Parameters {
  bool animation = true;
  bool screenSaverActive = true;
  UINT screenSaveTimeout = 600;
  UINT wheelLines = 3;
  UINT wheelChars = 3;
  EXECUTION_STATE executionState = ES_CONTINUOUS;
  std::set<HWND> sessionWindows;
};

// Allocated on first use and never deleted, so code running during static destruction can still
// reach it.
Parameters& Params() {
  static auto* params = new Parameters;
  return *params;
}

// The message font of Windows 10: Segoe UI 9 pt (the drawing layer maps the
// face to the fonts it has).
LOGFONTW SystemFont(UINT dpi, int points, int weight = FW_NORMAL) {
  LOGFONTW font{};
  // Points become pixels as points * dpi / 72, and adding 36 rounds to the nearest: 9 pt at 96 dpi
  // gives (864 + 36) / 72 = 12, at 144 dpi (1296 + 36) / 72 = 18. The minus sign asks for that
  // character height, not the cell height.
  font.lfHeight = -static_cast<LONG>((static_cast<long long>(points) * dpi + 36) / 72);
  font.lfWeight = weight;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = DEFAULT_QUALITY;
  // The structure starts zeroed and the copy stops one short of the array, so the name always ends
  // in a null.
  std::wcsncpy(font.lfFaceName, L"Segoe UI", LF_FACESIZE - 1);
  return font;
}

// Writes exactly sizeof(T) bytes, so the type of the argument decides how much of the caller's
// buffer is overwritten. That is why the cases below cast their values to the type each action is
// defined to return.
template <class T>
bool Put(PVOID data, const T& value) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::memcpy(data, &value, sizeof value);
  return true;
}

}  // namespace

EXECUTION_STATE CurrentExecutionState() {
  Guard guard(UserLock());
  return Params().executionState;
}

bool IsSessionNotificationRegistered(HWND hwnd) {
  Guard guard(UserLock());
  return Params().sessionWindows.count(hwnd) != 0;
}

}  // namespace qmv::platform::user

using namespace qmv::platform::user;

// Query cases write through data, and set cases change the shared parameters and mark changed for
// the broadcast at the end. Bad arguments set ERROR_INVALID_PARAMETER and give FALSE. The dpi
// scales only the non-client metrics and the fonts.
BOOL SystemParametersInfoForDpi(UINT action, UINT param, PVOID data, UINT winIni, UINT dpi) {
  auto& p = Params();
  bool changed = false;
  BOOL ok = TRUE;
  switch (action) {
    case SPI_GETWORKAREA:
      ok = Put(data, PrimaryWorkArea());
      break;
    case SPI_GETNONCLIENTMETRICS: {
      auto* m = static_cast<NONCLIENTMETRICSW*>(data);
      // Two sizes are accepted, because the older layout of the structure ends before the int
      // iPaddedBorderWidth.
      if (!m || (m->cbSize != sizeof(NONCLIENTMETRICSW) && m->cbSize != sizeof(NONCLIENTMETRICSW) - sizeof(int))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      // The size is saved first since the memset wipes cbSize too, and only as many bytes are
      // cleared as the caller said it has.
      UINT size = m->cbSize;
      std::memset(m, 0, size);
      m->cbSize = size;
      m->iBorderWidth = 1;
      m->iScrollWidth = m->iScrollHeight = MetricForDpi(SM_CXVSCROLL, dpi);
      m->iCaptionWidth = MetricForDpi(SM_CXSIZE, dpi);
      m->iCaptionHeight = MetricForDpi(SM_CYSIZE, dpi);
      m->lfCaptionFont = SystemFont(dpi, 9);
      m->iSmCaptionWidth = MetricForDpi(SM_CXSMSIZE, dpi);
      m->iSmCaptionHeight = MetricForDpi(SM_CYSMSIZE, dpi);
      m->lfSmCaptionFont = SystemFont(dpi, 9);
      m->iMenuWidth = MetricForDpi(SM_CXMENUSIZE, dpi);
      m->iMenuHeight = MetricForDpi(SM_CYMENUSIZE, dpi);
      m->lfMenuFont = SystemFont(dpi, 9);
      m->lfStatusFont = SystemFont(dpi, 9);
      m->lfMessageFont = SystemFont(dpi, 9);
      // With the shorter layout this field lies past the end of the caller's buffer.
      if (size == sizeof(NONCLIENTMETRICSW)) m->iPaddedBorderWidth = MetricForDpi(SM_CXPADDEDBORDER, dpi);
      break;
    }
    case SPI_GETICONTITLELOGFONT:
      ok = Put(data, SystemFont(dpi, 9));
      break;
    case SPI_GETANIMATION: {
      auto* a = static_cast<ANIMATIONINFO*>(data);
      if (!a || a->cbSize != sizeof(ANIMATIONINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      Guard guard(UserLock());
      a->iMinAnimate = p.animation ? 1 : 0;
      break;
    }
    case SPI_SETANIMATION: {
      auto* a = static_cast<ANIMATIONINFO*>(data);
      if (!a || a->cbSize != sizeof(ANIMATIONINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      // The guard ends with this block, so the lock taken here is released before the broadcast
      // after the switch, which can run window procedures.
      Guard guard(UserLock());
      p.animation = a->iMinAnimate != 0;
      changed = true;
      break;
    }
    case SPI_GETSCREENSAVEACTIVE: {
      Guard guard(UserLock());
      // The bool is widened to BOOL because callers pass a buffer of that size.
      ok = Put(data, static_cast<BOOL>(p.screenSaverActive));
      break;
    }
    case SPI_SETSCREENSAVEACTIVE: {
      Guard guard(UserLock());
      p.screenSaverActive = param != 0;
      changed = true;
      break;
    }
    case SPI_GETSCREENSAVETIMEOUT: {
      Guard guard(UserLock());
      ok = Put(data, static_cast<int>(p.screenSaveTimeout));
      break;
    }
    case SPI_SETSCREENSAVETIMEOUT: {
      Guard guard(UserLock());
      p.screenSaveTimeout = param;
      changed = true;
      break;
    }
    // Read without the lock, as nothing changes the wheel values after construction.
    case SPI_GETWHEELSCROLLLINES:
      ok = Put(data, p.wheelLines);
      break;
    case SPI_GETWHEELSCROLLCHARS:
      ok = Put(data, p.wheelChars);
      break;
    case SPI_GETMOUSEHOVERTIME:
      ok = Put(data, static_cast<UINT>(400));
      break;
    case SPI_GETMOUSEHOVERWIDTH:
    case SPI_GETMOUSEHOVERHEIGHT:
      ok = Put(data, static_cast<UINT>(4));
      break;
    case SPI_GETMENUSHOWDELAY:
      ok = Put(data, static_cast<DWORD>(400));
      break;
    case SPI_GETKEYBOARDDELAY:
      ok = Put(data, static_cast<int>(1));
      break;
    case SPI_GETKEYBOARDSPEED:
      ok = Put(data, static_cast<DWORD>(31));
      break;
    case SPI_GETFOCUSBORDERWIDTH:
    case SPI_GETFOCUSBORDERHEIGHT:
    case SPI_GETCARETWIDTH:
      ok = Put(data, static_cast<UINT>(1));
      break;
    // Flags of zero leave HCF_HIGHCONTRASTON clear, so high contrast is reported as off, with no
    // scheme name to read.
    case SPI_GETHIGHCONTRAST: {
      auto* h = static_cast<HIGHCONTRASTW*>(data);
      if (!h || h->cbSize != sizeof(HIGHCONTRASTW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      h->dwFlags = 0;
      h->lpszDefaultScheme = nullptr;
      break;
    }
    case SPI_GETFONTSMOOTHING:
    case SPI_GETDRAGFULLWINDOWS:
    case SPI_GETCLIENTAREAANIMATION:
    case SPI_GETMENUANIMATION:
    case SPI_GETCOMBOBOXANIMATION:
    case SPI_GETLISTBOXSMOOTHSCROLLING:
    case SPI_GETGRADIENTCAPTIONS:
    case SPI_GETHOTTRACKING:
    case SPI_GETMENUFADE:
    case SPI_GETSELECTIONFADE:
    case SPI_GETTOOLTIPANIMATION:
    case SPI_GETTOOLTIPFADE:
    case SPI_GETCURSORSHADOW:
    case SPI_GETUIEFFECTS:
      ok = Put(data, static_cast<BOOL>(TRUE));
      break;
    case SPI_GETKEYBOARDCUES:
    case SPI_GETSCREENREADER:
    case SPI_GETSCREENSAVERRUNNING:
    case SPI_GETSNAPTODEFBUTTON:
    case SPI_GETACTIVEWINDOWTRACKING:
    case SPI_GETBEEP:
    case SPI_GETLOWPOWERACTIVE:
    case SPI_GETPOWEROFFACTIVE:
      ok = Put(data, static_cast<BOOL>(FALSE));
      break;
    // Here param is the buffer's length in characters. Zero would leave no room even for the
    // terminator, which is all that gets written: an empty path.
    case SPI_GETDESKWALLPAPER:
      if (!data || param == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      static_cast<wchar_t*>(data)[0] = 0;
      break;
    // Set requests for the fixed values above also end here, so the caller sees a failure, not a
    // silent success.
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  // Sent only for a successful set whose caller asked for it, even if the new value equals the old
  // one. The timeout keeps a hung window from blocking the caller for good, and the outcome of the
  // send does not alter the result.
  if (ok && changed && (winIni & SPIF_SENDCHANGE)) {
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, action, 0, SMTO_ABORTIFHUNG, 2000, nullptr);
  }
  return ok;
}

BOOL SystemParametersInfoW(UINT action, UINT param, PVOID data, UINT winIni) {
  return SystemParametersInfoForDpi(action, param, data, winIni, SystemDpi());
}

EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags) {
  constexpr EXECUTION_STATE known =
      ES_AWAYMODE_REQUIRED | ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED | ES_USER_PRESENT;
  // Zero means failure and cannot be mistaken for a previous state, because every stored state
  // contains ES_CONTINUOUS. For example, a first call with ES_CONTINUOUS | ES_DISPLAY_REQUIRED
  // returns ES_CONTINUOUS, and a later ES_CONTINUOUS alone returns the pair and drops the display
  // request.
  if (flags & ~known) return 0;
  Guard guard(UserLock());
  auto& p = Params();
  EXECUTION_STATE previous = p.executionState;
  // Continuous requests stay until changed; single ones only reset idle timers.
  if (flags & ES_CONTINUOUS) p.executionState = flags;
  return previous;
}

// Windows are kept in a set, so registering one twice leaves a single entry and one unregister
// call removes it.
BOOL WTSRegisterSessionNotification(HWND hwnd, DWORD flags) {
  if (flags != NOTIFY_FOR_THIS_SESSION && flags != NOTIFY_FOR_ALL_SESSIONS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Guard guard(UserLock());
  if (!GetWindowLocked(hwnd)) return FALSE;
  // Recorded; this session never locks or switches, so nothing is sent.
  Params().sessionWindows.insert(hwnd);
  return TRUE;
}

// Does not look the window up, so an entry can be removed whatever has become of its window. A
// handle that was not registered gives FALSE.
BOOL WTSUnRegisterSessionNotification(HWND hwnd) {
  Guard guard(UserLock());
  return Params().sessionWindows.erase(hwnd) ? TRUE : FALSE;
}

// The null context tells callers there is no input method, and the functions below agree with it:
// status and composition calls fail, and no layout counts as an IME.
HIMC ImmGetContext(HWND) { return nullptr; }
BOOL ImmReleaseContext(HWND, HIMC) { return TRUE; }
HIMC ImmAssociateContext(HWND, HIMC) { return nullptr; }
// The same layout for every thread: the low word 0x0409 is the language identifier of US English.
HKL GetKeyboardLayout(DWORD) { return reinterpret_cast<HKL>(static_cast<ULONG_PTR>(0x04090409)); }
BOOL ImmIsIME(HKL) { return FALSE; }
BOOL ImmGetOpenStatus(HIMC) { return FALSE; }
BOOL ImmSetOpenStatus(HIMC, BOOL) { return FALSE; }
DWORD ImmGetProperty(HKL, DWORD) { return 0; }
BOOL ImmSetCompositionWindow(HIMC, LPCOMPOSITIONFORM) { return FALSE; }
BOOL ImmSetCompositionStringW(HIMC, DWORD, LPVOID, DWORD, LPVOID, DWORD) { return FALSE; }
