// Full screen in a window of its own: when full screen is asked for on
// another monitor than the main window's (or the cinema display is a monitor
// of its own), the video moves into a topmost window over that monitor while
// the main window stays where it is with its controls, and comes back when
// full screen ends.
#include "app/AppSettings.h"
#include "app/Monitors.h"
#include "app/VendrakeApp.h"
#include "graph/FGManager.h"
#include "mainwindow/FullscreenWnd.h"
#include "mainwindow/MainFrm.h"
#include "platform/base/debugapi.h"
#include "platform/dshow/vmr.h"
#include "platform/mf/evr.h"
#include "panels/OSD.h"
#include "panels/PlayerToolBar.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"
#include "video/d3d9/DX9AllocatorPresenter.h"
#include "video/wrappers/OutsideRenderers.h"

namespace {

// The renderer's display control: the player's own presenter's, else the
// EVR's service.
ATL::CComPtr<IMFVideoDisplayControl> DisplayControlOf(IUnknown* presenter, IGraphBuilder* graph) {
  ATL::CComPtr<IMFVideoDisplayControl> display;
  if (presenter &&
      SUCCEEDED(presenter->QueryInterface(__uuidof(IMFVideoDisplayControl), reinterpret_cast<void**>(&display))))
    return display;
  display.Release();
  ATL::CComPtr<IMFGetService> services;
  if (ATL::CComQIPtr<IGraphBuilder2> builder = graph)
    builder->FindFilterInterface(__uuidof(IMFGetService), reinterpret_cast<void**>(&services), FALSE);
  if (services) {
    services->GetService(MR_VIDEO_RENDER_SERVICE, __uuidof(IMFVideoDisplayControl), reinterpret_cast<void**>(&display));
  }
  return display;
}

// VMR-9's windowless control: the player's own presenter's, else the filter's.
ATL::CComPtr<IVMRWindowlessControl9> WindowlessControlOf(IUnknown* presenter, IGraphBuilder* graph) {
  ATL::CComPtr<IVMRWindowlessControl9> windowless;
  if (presenter &&
      SUCCEEDED(presenter->QueryInterface(__uuidof(IVMRWindowlessControl9), reinterpret_cast<void**>(&windowless))))
    return windowless;
  windowless.Release();
  if (ATL::CComQIPtr<IGraphBuilder2> builder = graph)
    builder->FindFilterInterface(__uuidof(IVMRWindowlessControl9), reinterpret_cast<void**>(&windowless), FALSE);
  return windowless;
}

void CinemaTrace(bool cinema, const wchar_t* line) {
  if (cinema) ::OutputDebugStringW(line);
}

constexpr UINT kFullscreenButton = 1001;  // the tool bar's full-screen button

// The player's own presenter asked to take (or give back) the screen at its
// next device creation.
void AskPresenterForExclusiveScreen(ISubPicAllocatorPresenter3* presenter, bool exclusive) {
  if (ATL::CComQIPtr<DSObjects::ID3DFullscreenControl> control = presenter) control->SetD3DFullscreen(exclusive);
}

}  // namespace

// The renderer's interfaces that take a window for the video.
struct FrameVideoOutputs {
  ATL::CComPtr<IMFVideoDisplayControl> display;
  ATL::CComPtr<IVMRWindowlessControl9> windowless;
  ATL::CComQIPtr<IVideoWindow> window;
};

FrameVideoOutputs CMainFrame::ReadVideoOutputs() const {
  ATL::CComPtr<IUnknown> presenter(static_cast<IUnknown*>(GetPresenter().p));
  ATL::CComPtr<IGraphBuilder> graph;
  FrameVideoOutputs outputs;
  {
    std::lock_guard lock(m_graphLock);
    graph = m_pGB;
    outputs.window = m_pVW;
  }
  outputs.display = DisplayControlOf(presenter, graph);
  if (!outputs.display) outputs.windowless = WindowlessControlOf(presenter, graph);
  return outputs;
}

void CMainFrame::FullscreenWndDelete::operator()(CFullscreenWnd* window) const {
  if (window && window->GetSafeHwnd()) window->DestroyWindow();
  delete window;
}

CMouseWndWithArtView* CMainFrame::GetCurrentVideoWindow() const {
  if (m_videoInSeparateWindow && m_pFullscreenObject && m_pFullscreenObject->GetSafeHwnd())
    return m_pFullscreenObject.get();
  return m_pVideoView.get();
}

bool CMainFrame::UsesSeparateFullscreen(HMONITOR target) const {
  if (m_cinemaActive) return true;  // to leave it
  const CAppSettings* settings = AfxGetAppSettings();
  if (!settings || !GetSafeHwnd()) return false;
  const bool cinema = settings->IsCinemaDisplaySeparate();
  if (!cinema && !settings->FullscreenSeparateControls) return false;
  // Only a picture moves to the other monitor: sound alone takes the main
  // window there with its art.
  if (GetLoadState() != MediaLoadState::Loaded || m_fAudioOnly) return false;
  const FrameVideoOutputs outputs = ReadVideoOutputs();
  if (!outputs.display && !outputs.windowless && !outputs.window) return false;
  if (!target || target == ::MonitorFromWindow(GetSafeHwnd(), MONITOR_DEFAULTTONEAREST)) return false;
  return cinema || (settings->ControlState & 3) != 0;
}

bool CMainFrame::IsD3DFullscreenActive() const {
  return m_pFullscreenObject && m_pFullscreenObject->GetSafeHwnd() && m_pFullscreenObject->IsD3DFullscreen();
}

bool CMainFrame::WantsD3DFullscreen() const {
  const CAppSettings* settings = AfxGetAppSettings();
  return settings && (settings->DSVidRen == 11 || settings->DSVidRen == 13) &&
         (settings->D3DFullScreen || (settings->commandLineFlags & CLF_D3DFULLSCREEN));
}

void CMainFrame::PrepareVideoWindowForOpen() {
  if (!m_startD3DFullScreenPending) return;
  m_startD3DFullScreenPending = false;
  if (!WantsD3DFullscreen()) return;
  // The presenter takes the screen as it makes its device: the window it
  // takes it in exists before the graph, which draws there from the start.
  if (IsD3DFullscreenActive() || CreateFullscreenWindow(true)) m_videoInSeparateWindow = IsD3DFullscreenActive();
}

HWND CMainFrame::VideoWindowForOpen() const {
  if (m_videoInSeparateWindow && IsD3DFullscreenActive()) return m_pFullscreenObject->GetSafeHwnd();
  return m_pVideoView ? m_pVideoView->GetSafeHwnd() : nullptr;
}

bool CMainFrame::EnterD3DFullscreen() {
  ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter();
  if (!ATL::CComQIPtr<DSObjects::ID3DFullscreenControl>(presenter)) return false;
  if (!CreateFullscreenWindow(true) && !IsD3DFullscreenActive()) return false;
  if (CAppSettings* settings = AfxGetAppSettings()) settings->LastFullScreen = true;
  NotifyVideoFullscreenSwitch(true);
  AskPresenterForExclusiveScreen(presenter, true);
  MoveVideoInto(m_pFullscreenObject.get());
  MoveVideoWindow();
  UpdateAutoHide();
  RestartOsd();
  NotifyVideoFullscreenSwitch(false);
  if (CPlayerToolBar* tools = GetToolBar()) tools->SetButtonImageState(kFullscreenButton, true);
  return true;
}

void CMainFrame::LeaveD3DFullscreen() {
  if (!IsD3DFullscreenActive()) return;
  if (CAppSettings* settings = AfxGetAppSettings()) settings->LastFullScreen = false;
  NotifyVideoFullscreenSwitch(true);
  // The presenter gives the screen back as it makes its device for the view.
  AskPresenterForExclusiveScreen(GetPresenter(), false);
  if (m_videoInSeparateWindow) MoveVideoInto(m_pVideoView.get());
  DestroyFullscreenWindow();
  m_autoFullScreen = false;
  MoveVideoWindow();
  UpdateAutoHide();
  RestartOsd();
  NotifyVideoFullscreenSwitch(false);
  if (CPlayerToolBar* tools = GetToolBar()) tools->SetButtonImageState(kFullscreenButton, m_fFullScreen);
}

bool CMainFrame::HasVideoDisplayControl() const { return ReadVideoOutputs().display != nullptr; }

void CMainFrame::ToggleRendererFullscreen(bool switchMode) {
  const ATL::CComQIPtr<IRendererFullscreenControl> control = m_rendererFullscreen.p;
  if (!control || !ReadVideoOutputs().display) return;
  BOOL on = FALSE;
  if (FAILED(control->GetFullscreen(&on))) on = FALSE;
  CAppSettings* settings = AfxGetAppSettings();
  if (settings) settings->LastFullScreen = !on;
  StopOsdOnRenderer();
  if (on) {
    control->SetFullscreen(FALSE);
    m_videoInFullscreenWnd = false;
    MoveVideoInto(m_pVideoView.get());
    ApplyDefaultDisplayMode();
    DestroyFullscreenWindow();
    m_autoFullScreen = false;
    RestartOsd();
    MoveVideoWindow();
    RecalcLayout();
  } else {
    if (switchMode && settings && settings->autoChangeFSMode.bEnabled) MatchDisplayModeToVideo();
    if (!CreateFullscreenWindow(true) && !IsD3DFullscreenActive()) return;
    NotifyVideoFullscreenSwitch(true);
    MoveVideoInto(m_pFullscreenObject.get());
    m_videoInFullscreenWnd = true;
    MoveVideoWindow();
    control->SetFullscreen(TRUE);
    RestartOsd();
    NotifyVideoFullscreenSwitch(false);
  }
  UpdateAutoHide();
  if (CPlayerToolBar* tools = GetToolBar()) tools->SetButtonImageState(kFullscreenButton, !on);
}

bool CMainFrame::CreateFullscreenWindow(bool d3d) {
  if (!m_pFullscreenObject) m_pFullscreenObject.reset(new CFullscreenWnd(m_pArtOwner.get(), this));
  CFullscreenWnd* window = m_pFullscreenObject.get();
  if (window->GetSafeHwnd()) {
    if (window->IsD3DFullscreen() == d3d) return false;
    window->DestroyWindow();
  }
  const CAppSettings* settings = AfxGetAppSettings();
  HMONITOR monitor = nullptr;
  if (settings && settings->IsCinemaDisplaySeparate())
    monitor = CMonitors().FindMonitor(settings->CinemaMonitorID, settings->CinemaMonitorDevice).Handle();
  if (!monitor) monitor = FullscreenTargetMonitor();
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!monitor || !::GetMonitorInfoW(monitor, &info)) return false;
  const bool otherDisplay = monitor != ::MonitorFromWindow(GetSafeHwnd(), MONITOR_DEFAULTTONEAREST);
  if (!window->CreateOver(info.rcMonitor, d3d, otherDisplay)) return false;
  m_pFullscreenWnd = window;
  return true;
}

void CMainFrame::DestroyFullscreenWindow() {
  m_videoInSeparateWindow = false;
  m_videoInFullscreenWnd = false;
  // The messages' window floating over it comes back to the view, not down
  // with it.
  if (COSD* osd = GetOsd(); osd && osd->GetSafeHwnd() && m_pFullscreenObject &&
                            m_pFullscreenObject->GetSafeHwnd() &&
                            ::GetParent(osd->GetSafeHwnd()) == m_pFullscreenObject->GetSafeHwnd())
    osd->StartAsWindow(m_pVideoView.get());
  if (m_pFullscreenObject && m_pFullscreenObject->GetSafeHwnd()) m_pFullscreenObject->DestroyWindow();
  m_pFullscreenWnd = nullptr;
}

void CMainFrame::MoveVideoInto(CWnd* window) {
  const HWND target = window ? window->GetSafeHwnd() : nullptr;
  if (!target) return;
  m_videoInSeparateWindow = m_pFullscreenObject && window == m_pFullscreenObject.get();
  const FrameVideoOutputs outputs = ReadVideoOutputs();
  if (outputs.display) {
    CinemaTrace(m_cinemaActive, L"QMV-SENQ cinema: SetVideoWindow\n");
    outputs.display->SetVideoWindow(target);
  } else if (outputs.windowless) {
    CinemaTrace(m_cinemaActive, L"QMV-SENQ cinema: SetVideoClippingWindow\n");
    outputs.windowless->SetVideoClippingWindow(target);
  }
  if (const ATL::CComQIPtr<IVideoWindow>& videoWindow = outputs.window) {
    CinemaTrace(m_cinemaActive, L"QMV-SENQ cinema: put_Owner\n");
    // A renderer of its own window follows its owner: without one there is
    // nothing to move and the calls fail harmlessly.
    videoWindow->put_Owner(reinterpret_cast<OAHWND>(target));
    videoWindow->put_MessageDrain(reinterpret_cast<OAHWND>(target));
  }
  if (m_pVideoView) m_pVideoView->Invalidate();
}

void CMainFrame::ToggleSeparateFullscreen(bool switchMode) {
  CAppSettings* settings = AfxGetAppSettings();
  const bool cinema = m_cinemaActive || (settings && settings->IsCinemaDisplaySeparate());
  if (!m_fFullScreen) {
    EditionZoomAroundFullScreen(true, true);
    m_fFullScreen = true;
    if (settings) settings->LastFullScreen = false;
    NotifyVideoFullscreenSwitch(true);
    // The window is made over the monitor in the film's mode.
    if (!cinema && switchMode && settings && settings->autoChangeFSMode.bEnabled) MatchDisplayModeToVideo();
    if (cinema) {
      m_cinemaActive = true;
      ::OutputDebugStringW(L"QMV-SENQ cinema: creating display window\n");
    }
    if (!CreateFullscreenWindow(false) || !m_pFullscreenWnd) {
      // Nothing to show it in: the switch is called off.
      m_cinemaActive = false;
      m_fFullScreen = false;
      NotifyVideoFullscreenSwitch(false);
      return;
    }
    MoveVideoInto(m_pFullscreenObject.get());
  } else {
    m_fFullScreen = false;
    if (settings) settings->LastFullScreen = false;
    MoveVideoInto(m_pVideoView.get());
    if (!cinema) ApplyDefaultDisplayMode();
    DestroyFullscreenWindow();
    m_cinemaActive = false;
    EditionZoomAroundFullScreen(false, true);
  }
  MoveVideoWindow();
  UpdateAutoHide();
  RestartOsd();
  NotifyVideoFullscreenSwitch(false);
}

void CMainFrame::OnVideoWindowsAfterOpen() {
  {
    // A renderer with a full screen of its own offers its control on its filter.
    ATL::CComPtr<IGraphBuilder> graph;
    {
      std::lock_guard lock(m_graphLock);
      graph = m_pGB;
    }
    ATL::CComPtr<IRendererFullscreenControl> control;
    if (ATL::CComQIPtr<IGraphBuilder2> builder = graph)
      builder->FindFilterInterface(__uuidof(IRendererFullscreenControl), reinterpret_cast<void**>(&control), FALSE);
    m_rendererFullscreen = control.p;
  }
  // Opened in full screen: the display takes this film's mode, and a main
  // window covering its monitor covers it again at the new size.
  const CAppSettings* settings = AfxGetAppSettings();
  const bool separateOpen = m_pFullscreenObject && m_pFullscreenObject->GetSafeHwnd();
  if (!m_cinemaActive && settings && settings->autoChangeFSMode.bEnabled && (m_fFullScreen || separateOpen) &&
      MatchDisplayModeToVideo() && m_fFullScreen && !m_videoInSeparateWindow) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (::GetMonitorInfoW(::MonitorFromWindow(GetSafeHwnd(), MONITOR_DEFAULTTONEAREST), &info)) {
      const CRect monitor(info.rcMonitor);
      m_internalPositioning = true;
      SetWindowPos(nullptr, monitor.left, monitor.top, monitor.Width(), monitor.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
      m_internalPositioning = false;
    }
  }
  if (m_videoInSeparateWindow && IsD3DFullscreenActive()) {
    const FrameVideoOutputs outputs = ReadVideoOutputs();
    if (m_fAudioOnly || (!outputs.display && !outputs.windowless && !outputs.window)) {
      // Nothing to show in the Direct3D window: it goes, and the next open
      // with a picture asks for it again.
      LeaveD3DFullscreen();
      m_startD3DFullScreenPending = true;
      return;
    }
    MoveVideoWindow();
    if (CPlayerToolBar* tools = GetToolBar()) tools->SetButtonImageState(kFullscreenButton, true);
    RestartOsd();
    return;
  }
  if (m_videoInSeparateWindow && m_pFullscreenObject && m_pFullscreenObject->GetSafeHwnd()) {
    if (m_fAudioOnly) {
      ToggleSeparateFullscreen();  // leaves: sound alone has nothing to show there
      return;
    }
    // The graph was built for the view: its picture goes where full screen is.
    MoveVideoInto(m_pFullscreenObject.get());
    MoveVideoWindow();
  }
  RestartOsd();
  // Started with /fullscreen and the full-screen monitor another than the
  // window's: the first film with a picture goes full screen there.
  if (m_startFullScreenOnOtherMonitorPending && !m_fAudioOnly && !m_fFullScreen) {
    m_startFullScreenOnOtherMonitorPending = false;
    ToggleFullscreen(true, true);
    m_autoFullScreen = m_fFullScreen;
  }
}

void CMainFrame::OnVideoWindowsAfterClose(bool nextMediaPending) {
  // The renderer with its full screen is gone: its window goes with it.
  m_rendererFullscreen.Release();
  if (IsRendererFullscreenOn()) {
    DestroyFullscreenWindow();
    if (m_pVideoView) m_pVideoView->Invalidate();
    RestartOsd();
    return;
  }
  // The Direct3D window waits for the next film; with none to follow it goes.
  if (IsD3DFullscreenActive() && !nextMediaPending) {
    LeaveD3DFullscreen();
    return;
  }
  const bool open = m_pFullscreenObject && m_pFullscreenObject->GetSafeHwnd();
  if (open && m_fFullScreen && m_videoInSeparateWindow && (!nextMediaPending || m_cinemaActive)) {
    // Nothing is left to show in it: full screen there ends with the media.
    ToggleSeparateFullscreen();
    ::OutputDebugStringW(L"QMV-SENQ cinema: post-close window released\n");
    return;
  }
  RestartOsd();
}

void CMainFrame::RedeliverPausedPicture() {
  ATL::CComQIPtr<IMediaControl> control;
  ATL::CComQIPtr<IMediaSeeking> seeking;
  {
    std::lock_guard lock(m_graphLock);
    control = m_pMC;
    seeking = m_pMS;
  }
  if (!control || !seeking || m_playbackMode != PlaybackMode::File) return;
  OAFilterState state = State_Stopped;
  if (control->GetState(0, &state) != S_OK || state != State_Paused) return;
  // A seek to where the graph stands delivers that picture once more.
  REFERENCE_TIME position = 0;
  if (SUCCEEDED(seeking->GetCurrentPosition(&position)))
    seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}
