// What stands in front of the main window's message map: messages dropped
// while the player closes, requests sent from other threads held back until
// they return, the system menu's close, the taskbar's thumbnail buttons, and
// a press near the seek bar that must not move the window; and the system's
// power, session and horizontal-wheel events.
#include <algorithm>

#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/VendrakeApp.h"
#include "mainwindow/MainFrm.h"
#include "panels/PlayerSeekBar.h"
#include "platform/base/winbase.h"
#include "platform/shell/taskbar.h"
#include "platform/user/session.h"
#include "platform/user/winuser.h"

#ifndef PBT_APMSUSPEND
#define PBT_APMSUSPEND 0x0004
#define PBT_APMSTANDBY 0x0005
#define PBT_APMRESUMESUSPEND 0x0007
#define PBT_APMRESUMESTANDBY 0x0008
#endif
#ifndef WTS_SESSION_LOCK
#define WTS_SESSION_LOCK 0x7
#define WTS_SESSION_UNLOCK 0x8
#endif

namespace {

// The player paused playback itself for a suspend or a lock, and resumes it.
bool g_pausedBySuspend = false;
bool g_pausedByLock = false;

bool ApplicationClosing() {
  const CVendrakeApp* app = AfxGetVendrakeApp();
  return app && app->m_bClosing;
}

bool GraphRunning(IMediaControl* control) {
  OAFilterState state = State_Stopped;
  return control && control->GetState(0, &state) == S_OK && state == State_Running;
}

// The taskbar's thumbnail buttons, as commands.
constexpr UINT kThumbStop = 40001, kThumbPlayPause = 40002, kThumbPrevious = 40003, kThumbNext = 40004,
               kThumbFullscreen = 40005;

}  // namespace

bool CMainFrame::ResumeAfterSuspendPending() { return g_pausedBySuspend; }
bool CMainFrame::ResumeAfterLockPending() { return g_pausedByLock; }
void CMainFrame::ForgetSystemPauses() { g_pausedBySuspend = g_pausedByLock = false; }

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (ApplicationClosing()) {
    // Nothing may start or come forward while the player goes.
    if (message == WM_REOPEN || message == WM_ACTIVATE || message == WM_SETFOCUS || message == WM_GETMINMAXINFO)
      return 0;
    return CFrameWnd::WindowProc(message, wParam, lParam);
  }
  if (!GetSafeHwnd()) return 0;
  // A queued file dialog is handed over as it activates and themed at the
  // next WM_GETICON; both messages go on as usual.
  if (IsSecondEdition()) m_dialogThemingSlot.OnMessage(GetSafeHwnd(), message, wParam, lParam);
  // Another thread waits for the answer: an open or close it asks for runs
  // once it has it.
  std::optional<Scope> sentScope;
  if (::InSendMessage() && message != WM_DESTROY && message != WM_NCDESTROY && message != WM_POWERBROADCAST)
    sentScope.emplace(*this);
  switch (message) {
    case WM_REOPEN: {
      const MediaLoadState state = GetLoadState();
      if (m_bExitPending || m_bSystemCloseRequested || state == MediaLoadState::Closing ||
          state == MediaLoadState::Aborting)
        return 0;
      break;
    }
    case WM_SYSCOMMAND:
      if (((wParam & 0xFFF0) == SC_SCREENSAVE || (wParam & 0xFFF0) == SC_MONITORPOWER) && KeepsScreenOn()) return 0;
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        m_bSystemCloseRequested = true;
        if (!m_bExitPending) PostMessage(WM_CLOSE);
        return 0;
      }
      break;
    case WM_COMMAND:
      if (HIWORD(wParam) == THBN_CLICKED) {
        switch (LOWORD(wParam)) {
          case kThumbStop:
            SendMessage(WM_COMMAND, ID_PLAY_STOP);
            break;
          case kThumbPlayPause:
            SendMessage(WM_COMMAND, ID_PLAY_PLAYPAUSE);
            break;
          case kThumbPrevious:
            SendMessage(WM_COMMAND, ID_NAVIGATE_SKIPBACK);
            break;
          case kThumbNext:
            SendMessage(WM_COMMAND, ID_NAVIGATE_SKIPFORWARD);
            break;
          case kThumbFullscreen: {
            WINDOWPLACEMENT placement{};
            placement.length = sizeof(placement);
            if (GetWindowPlacement(&placement) && placement.showCmd == SW_SHOWMINIMIZED)
              SendMessage(WM_SYSCOMMAND, SC_RESTORE, static_cast<LPARAM>(-1));
            SetForegroundWindow();
            SendMessage(WM_COMMAND, ID_VIEW_FULLSCREEN);
            break;
          }
          default:
            break;
        }
        return 0;
      }
      break;
    case WM_NCLBUTTONDOWN:
      if (wParam == HTCAPTION) {
        CPoint point(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        ScreenToClient(&point);
        if (IsPointNearSeekBar(point)) return 0;
      }
      break;
    default:
      break;
  }
  return CFrameWnd::WindowProc(message, wParam, lParam);
}

bool CMainFrame::IsPointNearSeekBar(CPoint point) const {
  CPlayerSeekBar* seek = GetSeekBar();
  if (!seek || !seek->GetSafeHwnd() || !seek->IsWindowVisible()) return false;
  CRect bar;
  seek->GetClientRect(&bar);
  seek->MapWindowPoints(const_cast<CMainFrame*>(this), &bar);
  const UINT dpi = ::GetDpiForWindow(GetSafeHwnd());
  const int margin = ::MulDiv(16, dpi ? static_cast<int>(dpi) : 96, 96);
  bar.top = std::max<LONG>(0, bar.top - margin);
  bar.bottom += margin;
  return bar.PtInRect(point) != FALSE;
}

bool CMainFrame::IsAeroSnapped() const {
  if (!IsWindowVisible() || IsZoomed() || IsIconic()) return false;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  if (!GetWindowPlacement(&placement)) return false;
  CRect window;
  GetWindowRect(&window);
  HMONITOR monitor = ::MonitorFromRect(&window, MONITOR_DEFAULTTONULL);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!monitor || !::GetMonitorInfoW(monitor, &info)) return false;
  // The stored normal position is in work-area coordinates.
  CRect normal(placement.rcNormalPosition);
  normal.OffsetRect(info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top);
  return window != normal;
}

UINT CMainFrame::OnPowerBroadcast(UINT event, LPARAM data) {
  const CAppSettings* settings = AfxGetAppSettings();
  switch (event) {
    case PBT_APMSUSPEND:
    case PBT_APMSTANDBY: {
      g_pausedBySuspend = false;
      const MediaLoadState state = GetLoadState();
      const int reload = settings ? settings->ReloadAfterLongPause : 0;
      if (state == MediaLoadState::Loaded && (m_nestingDepth > 0 || reload < 0)) {
        if (GraphRunning(m_pMC)) {
          g_pausedBySuspend = true;
          SendMessage(WM_COMMAND, ID_PLAY_PAUSE);
        }
      } else if (state == MediaLoadState::Loaded && m_nestingDepth == 0) {
        // Woken hours later the device or the stream may be gone: the media
        // closes now rather than failing under the user's hands.
        CloseMediaOrPostpone();
      } else if (state == MediaLoadState::Loading && m_nestingDepth == 0) {
        CloseMediaOrPostpone();
      }
      break;
    }
    case PBT_APMRESUMESUSPEND:
    case PBT_APMRESUMESTANDBY:
      if (g_pausedBySuspend) PostMessage(WM_COMMAND, ID_PLAY_PLAY);
      break;
    default:
      break;
  }
  return CFrameWnd::OnPowerBroadcast(event, data);
}

void CMainFrame::OnSessionChange(UINT state, UINT sessionId) {
  (void)sessionId;
  const CAppSettings* settings = AfxGetAppSettings();
  if (settings && settings->LockNoPause) return;
  if (state == WTS_SESSION_LOCK) {
    g_pausedByLock = false;
    if (GetLoadState() == MediaLoadState::Loaded && !m_fAudioOnly && GraphRunning(m_pMC)) {
      g_pausedByLock = true;
      SendMessage(WM_COMMAND, ID_PLAY_PAUSE);
    }
  } else if (state == WTS_SESSION_UNLOCK && g_pausedByLock) {
    SendMessage(WM_COMMAND, ID_PLAY_PLAY);
  }
}
