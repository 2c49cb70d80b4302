// The main window's full screen and caption modes: the window itself becomes
// a borderless topmost window over a monitor and back, the four
// caption-and-menu modes keep the video area's size as they switch, the view
// presets combine a mode with a set of bars, and display changes reach the
// graph thread without the window waiting on it for ever.
#include <algorithm>

#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/Monitors.h"
#include "app/VendrakeApp.h"
#include "graph/GraphThread.h"
#include "mainwindow/FullscreenWnd.h"
#include "mainwindow/MainFrm.h"
#include "panels/ControlsLayout.h"
#include "panels/PlayerToolBar.h"
#include "platform/dwm/dwmapi.h"
#include "platform/modules/versionhelpers.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/sysinfoapi.h"
#include "platform/user/winuser.h"

namespace {

constexpr UINT kFullscreenButton = 1001;  // the tool bar's full-screen button
constexpr LONG kCaption = WS_CAPTION;
constexpr LONG kSizingBorder = WS_THICKFRAME;

struct MonitorSearch {
  const CStringW* device;
  HMONITOR found = nullptr;
};

BOOL CALLBACK FindMonitorByDevice(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* search = reinterpret_cast<MonitorSearch*>(data);
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (::GetMonitorInfoW(monitor, &info) && search->device->CompareNoCase(info.szDevice) == 0) {
    search->found = monitor;
    return FALSE;
  }
  return TRUE;
}

// The separate full-screen window moved over the whole of its monitor;
// left alone when that monitor is gone.
void KeepSeparateFullscreenOverItsMonitor(CMainFrame& frame) {
  CFullscreenWnd* separate = frame.GetFullscreenWnd();
  if (!separate || !separate->GetSafeHwnd()) return;
  const HMONITOR monitor = ::MonitorFromWindow(separate->GetSafeHwnd(), MONITOR_DEFAULTTONULL);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!monitor || !::GetMonitorInfoW(monitor, &info)) return;
  const CRect area(info.rcMonitor);
  separate->SetWindowPos(nullptr, area.left, area.top, area.Width(), area.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  frame.MoveVideoWindow();
}

MONITORINFO InfoOf(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor) ::GetMonitorInfoW(monitor, &info);
  return info;
}

}  // namespace

// ------------------------------------------------------------ full screen

HMONITOR CMainFrame::FullscreenTargetMonitor() const {
  const CAppSettings* settings = AfxGetAppSettings();
  // A cinema display of its own is where full screen goes.
  if (settings && settings->IsCinemaDisplaySeparate())
    if (HMONITOR cinema = CMonitors().FindMonitor(settings->CinemaMonitorID, settings->CinemaMonitorDevice).Handle())
      return cinema;
  // QMV-ZUreda started on a monitor the command line chose goes full screen
  // where its window is.
  const bool commandLineMonitor = settings && IsSecondEdition() && settings->commandLineMonitor > 0;
  // The Full Screen options page keeps the chosen monitor's device name in
  // FullScreenMonitor (and its adapter's description beside it); a device
  // name in the second value is taken too.
  if (settings && !commandLineMonitor)
    for (const CStringW* device : {&settings->FullScreenMonitor, &settings->FullScreenMonitorDevice}) {
      if (device->IsEmpty() || *device == L"Current") continue;
      MonitorSearch search{device};
      ::EnumDisplayMonitors(nullptr, nullptr, FindMonitorByDevice, reinterpret_cast<LPARAM>(&search));
      if (search.found) return search.found;
    }
  // The chosen monitor is gone or none is chosen: the window's own.
  return ::MonitorFromWindow(GetSafeHwnd(), MONITOR_DEFAULTTONEAREST);
}

bool CMainFrame::CloaksWhileSwitching() {
  const CAppSettings* settings = AfxGetAppSettings();
  return settings && settings->FullscreenDelay > 0 && IsWindows8OrGreater();
}

void CMainFrame::SetCloaked(bool cloaked) {
  const BOOL value = cloaked ? TRUE : FALSE;
  ::DwmSetWindowAttribute(GetSafeHwnd(), DWMWA_CLOAK, &value, sizeof(value));
}

void CMainFrame::EndFullscreenCloak() {
  if (CloaksWhileSwitching()) SetCloaked(false);
  KillTimer(kFullscreenCloakTimer);
  m_fullscreenCloaked = false;
}

void CMainFrame::ToggleFullscreen(bool useTargetMonitor, bool switchMode) {
  if (!GetSafeHwnd()) return;
  // The renderer's own full screen holds the screen until it is left.
  if (IsRendererFullscreenOn()) return;
  // A switch still settling behind the cloak is not switched again.
  if (m_fullscreenCloaked) return;
  // On another monitor the video may go full screen in a window of its own
  // while the main window stays with its controls.
  const bool separateOpen = m_pFullscreenWnd && m_pFullscreenWnd->GetSafeHwnd();
  if (m_fFullScreen ? separateOpen || m_cinemaActive : UsesSeparateFullscreen(FullscreenTargetMonitor())) {
    ToggleSeparateFullscreen(switchMode);
    return;
  }
  // The screen does not see the window half changed: it shows again once
  // the frame has settled (timer 6).
  const bool cloak = CloaksWhileSwitching();
  if (cloak) SetCloaked(true);
  CAppSettings* settings = AfxGetAppSettings();
  const int captionMode = settings ? settings->HideCaptionMenu : 0;
  const int onTop = settings ? settings->OnTop : 0;

  LONG removeStyle = 0;
  LONG addStyle = 0;
  CRect rect;
  const CWnd* insertAfter = nullptr;
  const bool entering = !m_fFullScreen;
  if (entering) NotifyVideoFullscreenSwitch(true);
  if (entering) {
    m_fFullScreen = true;
    if (settings) settings->LastFullScreen = true;
    GetWindowRect(&m_windowedRect);
    // The display takes the film's mode first: the window then covers the
    // monitor at its new size.
    if (settings && settings->autoChangeFSMode.bEnabled && switchMode && GetLoadState() == MediaLoadState::Loaded)
      MatchDisplayModeToVideo();
    const HMONITOR target = FullscreenTargetMonitor();
    const MONITORINFO info = InfoOf(target);
    removeStyle = kCaption | kSizingBorder;
    if (settings && settings->PreventMinimize && !(info.dwFlags & MONITORINFOF_PRIMARY)) removeStyle |= WS_MINIMIZEBOX;
    m_wasTopmost = onTop == 0 && (GetExStyle() & WS_EX_TOPMOST) != 0;
    if (useTargetMonitor)
      rect = info.rcMonitor;
    else
      ::GetWindowRect(::GetDesktopWindow(), &rect);
    insertAfter = &wndTopMost;
  } else {
    m_fFullScreen = false;
    if (settings) settings->LastFullScreen = false;
    ApplyDefaultDisplayMode();
    rect = m_windowedRect;
    // A window that would come back on no monitor is centred on the nearest one.
    if (!::MonitorFromRect(&rect, MONITOR_DEFAULTTONULL)) {
      const MONITORINFO info = InfoOf(::MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST));
      const CRect work(info.rcWork);
      rect.OffsetRect(work.CenterPoint() - rect.CenterPoint());
    }
    if (captionMode == 3)
      addStyle = WS_MINIMIZEBOX;
    else if (captionMode == 2)
      addStyle = kSizingBorder | WS_MINIMIZEBOX;
    else
      addStyle = kCaption | kSizingBorder | WS_MINIMIZEBOX;
    insertAfter = m_wasTopmost ? nullptr : &wndNoTopMost;
  }

  ModifyStyle(static_cast<DWORD>(removeStyle), static_cast<DWORD>(addStyle), SWP_NOZORDER);
  UINT flags = SWP_NOSENDCHANGING | SWP_FRAMECHANGED;
  if (!insertAfter) flags |= SWP_NOZORDER;
  // Onto a monitor of another DPI the window keeps this rectangle, not the
  // one the DPI change suggests: full screen fills the monitor, and the
  // window comes back exactly where it was.
  m_internalPositioning = true;
  SetWindowPos(insertAfter, rect.left, rect.top, rect.Width(), rect.Height(), flags);
  m_internalPositioning = false;
  if (!entering && !m_wasTopmost) SetAlwaysOnTop(onTop);
  SetMenuBarVisibility(m_fFullScreen || captionMode != 0 ? AFX_MBV_DISPLAYONFOCUS : AFX_MBV_KEEPVISIBLE);
  MoveVideoWindow();
  if (CPlayerToolBar* tools = GetToolBar()) tools->SetButtonImageState(kFullscreenButton, m_fFullScreen);
  RestartOsd();
  NotifyVideoFullscreenSwitch(false);
  // In full screen the bars hide until the cursor asks for them; out of it
  // they come back.
  UpdateAutoHide();
  // QMV-ZUreda zooms the window once it is back with its bars.
  if (!entering && m_bZoomedAtFullScreenEntry) {
    EditionZoomAroundFullScreen(false, false);
    MoveVideoWindow();
  }
  if (!m_fFullScreen) m_autoFullScreen = false;
  if (cloak) {
    if (SetTimer(kFullscreenCloakTimer, static_cast<UINT>(settings->FullscreenDelay), nullptr))
      m_fullscreenCloaked = true;
    else
      SetCloaked(false);
    ::RedrawWindow(GetSafeHwnd(), nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE);
  }
}

void CMainFrame::ApplyStartupFullscreen() {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings || !GetSafeHwnd()) return;
  // The players' own presenters take their Direct3D full screen from the open.
  const bool d3d = (settings->DSVidRen == 11 || settings->DSVidRen == 13) &&
                   (settings->D3DFullScreen || (settings->commandLineFlags & CLF_D3DFULLSCREEN));
  const ULONGLONG flags = settings->commandLineFlags;
  if ((flags & CLF_FULLSCREEN) && !(flags & (CLF_ADD | CLF_THUMBNAILS))) {
    // Sound alone does not go full screen: one file that is not sound does.
    bool picture = settings->commandLineFiles.empty();
    for (const CString& file : settings->commandLineFiles) {
      const int dot = file.ReverseFind(L'.');
      const int slash = std::max(file.ReverseFind(L'\\'), file.ReverseFind(L'/'));
      const CString ext = dot > slash ? file.Mid(dot + 1) : CString();
      if (ext.IsEmpty() || !settings->m_Formats.FindCategoryByExt(ext, true)) picture = true;
    }
    if (picture) {
      if (d3d) {
        m_startD3DFullScreenPending = true;
      } else if (settings->FullscreenSeparateControls &&
                 FullscreenTargetMonitor() != ::MonitorFromWindow(GetSafeHwnd(), MONITOR_DEFAULTTONEAREST)) {
        // Only the picture goes to the other monitor, once there is one.
        m_startFullScreenOnOtherMonitorPending = true;
      } else {
        ToggleFullscreen(true, true);
        m_autoFullScreen = true;
      }
      settings->commandLineFlags &= ~static_cast<ULONGLONG>(CLF_FULLSCREEN);
      return;
    }
  }
  // The last run ended in full screen: this one starts there.
  if (settings->RememberWindowSize && settings->RememberWindowPos && settings->LastFullScreen && !m_fFullScreen) {
    if (d3d) {
      m_startD3DFullScreenPending = true;
    } else {
      ToggleFullscreen(true, true);
      m_autoFullScreen = true;
    }
  }
}

void CMainFrame::SwitchFullscreen(bool switchMode) {
  // A renderer with a full screen of its own takes the screen itself, in the
  // separate window, and gives it back.
  if (IsRendererFullscreenOn() ||
      (m_rendererFullscreen && HasVideoDisplayControl() && !m_fFullScreen && !IsD3DFullscreenActive() &&
       GetLoadState() == MediaLoadState::Loaded && !m_fAudioOnly)) {
    ToggleRendererFullscreen(switchMode);
    return;
  }
  // The Direct3D window in use is left, whichever way it was entered.
  if (IsD3DFullscreenActive()) {
    LeaveD3DFullscreen();
    return;
  }
  const CAppSettings* settings = AfxGetAppSettings();
  // The player's own presenters take the screen in a window of their own,
  // unless a cinema display of its own is where full screen goes.
  if (settings && !settings->IsCinemaDisplaySeparate() && WantsD3DFullscreen() && !m_fFullScreen &&
      GetLoadState() == MediaLoadState::Loaded && !m_fAudioOnly && EnterD3DFullscreen())
    return;
  ToggleFullscreen(true, switchMode);
}

void CMainFrame::OnViewFullscreen() { SwitchFullscreen(true); }

void CMainFrame::OnViewFullscreenSecondary() { SwitchFullscreen(false); }

void CMainFrame::OnUpdateViewFullscreen(CCmdUI* pCmdUI) {
  pCmdUI->Enable(GetLoadState() == MediaLoadState::Loaded || m_fFullScreen || IsD3DFullscreenActive());
  pCmdUI->SetCheck(m_fFullScreen || IsD3DFullscreenActive());
}

void CMainFrame::OnFileCloseAndRestore() {
  if ((GetLoadState() == MediaLoadState::Loaded && m_fFullScreen) || IsD3DFullscreenActive()) OnViewFullscreen();
  SendMessage(WM_COMMAND, ID_FILE_CLOSEMEDIA);
}

void CMainFrame::OnUpdateFileClose(CCmdUI* pCmdUI) {
  const MediaLoadState state = GetLoadState();
  pCmdUI->Enable(state == MediaLoadState::Loading || state == MediaLoadState::Loaded);
}

void CMainFrame::OnActivateApp(BOOL bActive, DWORD dwThreadID) {
  CFrameWnd::OnActivateApp(bActive, dwThreadID);
  if (!m_fFullScreen) return;
  if (bActive)
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
  else
    KeepFullscreenTopmost();
}

void CMainFrame::KeepFullscreenTopmost() {
  const CAppSettings* settings = AfxGetAppSettings();
  const int onTop = settings ? settings->OnTop : 0;
  if (!m_fFullScreen || onTop == 1 || m_wasTopmost) return;
  const bool playing = GetLoadState() == MediaLoadState::Loaded && GetMediaState() == State_Running;
  if (onTop == 2 && playing) return;
  if (onTop == 3 && playing && !m_fAudioOnly) return;
  // Another program is in front: the full-screen window leaves the topmost
  // band and goes just behind it, so that it does not cover it.
  const UINT flags = SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE;
  SetWindowPos(&wndNoTopMost, 0, 0, 0, 0, flags);
  HWND foreground = ::GetForegroundWindow();
  if (!foreground) return;
  HWND top = ::GetAncestor(foreground, GA_ROOT);
  const LONG style = ::GetWindowLongW(top, GWL_STYLE);
  const LONG exStyle = ::GetWindowLongW(top, GWL_EXSTYLE);
  if (top == GetSafeHwnd() || (style & (WS_CHILD | WS_POPUP)) || (exStyle & WS_EX_TOPMOST)) return;
  ::SetWindowPos(GetSafeHwnd(), top, 0, 0, 0, 0, flags);
}

// ------------------------------------------------------------ display changes

void CMainFrame::OnDisplayChange(UINT nImageDepth, int cxScreen, int cyScreen) {
  (void)nImageDepth;
  (void)cxScreen;
  (void)cyScreen;
  // However the graph's part ends, QMV-ZUreda's separate full-screen window
  // then covers its monitor as that monitor now is.
  struct FollowMonitor {
    CMainFrame& frame;
    ~FollowMonitor() {
      if (IsSecondEdition()) KeepSeparateFullscreenOverItsMonitor(frame);
    }
  } follow{*this};
  if (GetLoadState() != MediaLoadState::Loaded) return;
  if (!m_displayChange.handle) m_displayChange.handle = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (m_pGraphThread && m_bOpenedThroughThread && m_displayChange.handle) {
    ::ResetEvent(m_displayChange.handle);
    if (m_pGraphThread->PostThreadMessage(CGraphThread::TM_DISPLAY_CHANGE, 0,
                                          reinterpret_cast<LPARAM>(&m_displayChange.handle))) {
      // The graph thread may send to this window meanwhile, so sent messages
      // are served while waiting. A graph thread stuck in a filter does not
      // hold the window: after the bound the change is made here.
      const ULONGLONG deadline = ::GetTickCount64() + m_displayChangeWaitMs;
      for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        const DWORD result = ::MsgWaitForMultipleObjects(1, &m_displayChange.handle, FALSE, left, QS_SENDMESSAGE);
        if (result == WAIT_OBJECT_0) return;
        if (result == WAIT_OBJECT_0 + 1) {
          MSG msg;
          ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
          continue;
        }
        break;
      }
    }
  }
  DisplayChange();
}

// ------------------------------------------------------------ caption and menu modes

void CMainFrame::SetCaptionMenuMode(int mode) {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings || mode < 0 || mode > 3) return;
  const int old = settings->HideCaptionMenu;
  if (old == mode) return;
  settings->HideCaptionMenu = mode;
  // In full screen the window has neither; the mode applies when it ends.
  if (m_fFullScreen || !GetSafeHwnd()) return;

  const LONG style = static_cast<LONG>(GetStyle());
  const DWORD exStyle = GetExStyle();
  const bool zoomed = IsZoomed() != FALSE;
  CRect client;
  if (!zoomed) {
    GetWindowRect(&client);
    CRect frame(0, 0, 0, 0);
    ::AdjustWindowRectEx(&frame, static_cast<DWORD>(style), ::GetMenu(GetSafeHwnd()) && GetMenuBarState() == AFX_MBS_VISIBLE, exStyle);
    client.DeflateRect(-frame.left, -frame.top, frame.right, frame.bottom);
  }
  LONG add = 0;
  LONG remove = 0;
  bool menuVisible = GetMenuBarVisibility() == AFX_MBV_KEEPVISIBLE;
  auto removeBits = [&](LONG bits) {
    remove |= bits;
    add &= ~bits;
  };
  auto addBits = [&](LONG bits) {
    add |= bits;
    remove &= ~bits;
  };
  for (int step = old; step != mode; step = (step + 1) % 4) {
    switch (step) {
      case 0:
        menuVisible = false;
        break;
      case 1:
        removeBits(kCaption);
        menuVisible = false;
        break;
      case 2:
        removeBits(kSizingBorder);
        menuVisible = false;
        break;
      default:
        addBits(kCaption | kSizingBorder);
        menuVisible = true;
        break;
    }
  }
  const LONG newStyle = (style | add) & ~remove;
  UINT flags = SWP_NOZORDER;
  if (newStyle != style) {
    ::SetWindowLongW(GetSafeHwnd(), GWL_STYLE, newStyle);
    flags |= SWP_FRAMECHANGED;
  }
  SetMenuBarVisibility(menuVisible ? AFX_MBV_KEEPVISIBLE : AFX_MBV_DISPLAYONFOCUS);
  CRect rect;
  if (zoomed) {
    rect = InfoOf(::MonitorFromWindow(GetSafeHwnd(), MONITOR_DEFAULTTONEAREST)).rcMonitor;
  } else {
    rect = client;
    ::AdjustWindowRectEx(&rect, static_cast<DWORD>(newStyle), ::GetMenu(GetSafeHwnd()) && menuVisible, exStyle);
  }
  SetWindowPos(nullptr, rect.left, rect.top, rect.Width(), rect.Height(), flags);
  MoveVideoWindow();
}

void CMainFrame::OnViewCaptionMenu() {
  const CAppSettings* settings = AfxGetAppSettings();
  if (settings) SetCaptionMenuMode((settings->HideCaptionMenu + 1) % 4);
}

void CMainFrame::OnUpdateViewCaptionMenu(CCmdUI* pCmdUI) {
  static const wchar_t* const kTexts[] = {L"Hide &Menu", L"Fra&me Only", L"Hide &borders", L"Sho&w Caption&&Menu"};
  const CAppSettings* settings = AfxGetAppSettings();
  const int mode = settings ? std::clamp(settings->HideCaptionMenu, 0, 3) : 0;
  SetMenuItemText(pCmdUI, kTexts[mode]);
}

void CMainFrame::SetVisibleControls(int mask) {
  if (CMainFrameControls* controls = GetControls()) {
    controls->SetVisibleControls(mask);
  } else if (CAppSettings* settings = AfxGetAppSettings()) {
    settings->ControlState = mask;
  }
}

void CMainFrame::OnViewPreset(UINT nID) {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  m_viewPreset = nID;
  switch (nID) {
    case ID_VIEW_PRESETS_MINIMAL:
      SetCaptionMenuMode(3);
      SetVisibleControls(0);
      break;
    case ID_VIEW_PRESETS_COMPACT:
      SetCaptionMenuMode(2);
      SetVisibleControls(1);
      break;
    case ID_VIEW_PRESETS_NORMAL:
      SetCaptionMenuMode(0);
      SetVisibleControls(19);
      break;
    default: {
      const int caption = settings->CustomPresetCaption > 3 ? 1 : std::max(0, settings->CustomPresetCaption);
      SetCaptionMenuMode(caption);
      SetVisibleControls(settings->CustomPresetControlState & 0x1F);
      break;
    }
  }
}
