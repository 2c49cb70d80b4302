// The main window's geometry: its smallest size, the remembered rectangle,
// the start-up placement, and the window zoomed to the video after an open.
// The rules themselves are in WindowGeometry.cpp; this file gathers the
// window's state for them and applies what they decide.
#include <algorithm>
#include <cmath>

#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/VendrakeApp.h"
#include "common/EventRouter.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/WindowGeometry.h"
#include "panels/ControlsLayout.h"
#include "panels/PlayerToolBar.h"
#include "panels/WindowTimers.h"
#include "platform/dwm/dwmapi.h"
#include "platform/user/winuser.h"
#include "routing/ArtView.h"
#include "theme/ThemeMenu.h"
#include "theme/ThemeUtil.h"

namespace {

mainwindow::Dpi DpiOf(HWND window) {
  const UINT dpi = window ? ::GetDpiForWindow(window) : 0;
  const int value = dpi ? static_cast<int>(dpi) : 96;
  return mainwindow::Dpi{value, value};
}

mainwindow::FixedSize FixedSizeOf(const CAppSettings& s) {
  mainwindow::FixedSize fixed;
  fixed.width = s.commandLineFixedWidth;
  fixed.height = s.commandLineFixedHeight;
  if (s.commandLineFixedX != INT_MIN && s.commandLineFixedY != INT_MIN) {
    fixed.x = s.commandLineFixedX;
    fixed.y = s.commandLineFixedY;
  }
  return fixed;
}

BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* list = reinterpret_cast<std::vector<std::pair<HMONITOR, mainwindow::MonitorArea>>*>(data);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (::GetMonitorInfoW(monitor, &info)) list->push_back({monitor, {info.rcMonitor, info.rcWork}});
  return TRUE;
}

}  // namespace

CRect CMainFrame::GetInvisibleBorderSize() const {
  CRect window, frame;
  GetWindowRect(&window);
  if (FAILED(::DwmGetWindowAttribute(GetSafeHwnd(), DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof(RECT))))
    return CRect(0, 0, 0, 0);
  const mainwindow::InvisibleBorder b = mainwindow::InvisibleBorderFrom(window, frame);
  return CRect(b.left, b.top, b.right, b.bottom);
}

bool CMainFrame::GetWorkAreaRect(CRect* work) const {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  HMONITOR monitor = ::MonitorFromWindow(GetSafeHwnd(), MONITOR_DEFAULTTONEAREST);
  if (!monitor || !::GetMonitorInfoW(monitor, &info)) return false;
  const CRect b = GetInvisibleBorderSize();
  *work = CRect(mainwindow::ExtendWorkArea(info.rcWork, {b.left, b.top, b.right, b.bottom}));
  return true;
}

CSize CMainFrame::GetMinTrackSize() {
  mainwindow::MinTrackInputs in;
  const mainwindow::Dpi dpi = DpiOf(GetSafeHwnd());
  CMainFrameControls* controls = GetControls();
  in.controlsMinimum =
      controls ? SIZE(controls->GetMinSize()) : SIZE{mainwindow::ScaleX(110, dpi), mainwindow::ScaleY(110, dpi)};
  in.menuBarCounts =
      ::GetMenu(GetSafeHwnd()) != nullptr && ((GetMenuBarVisibility() & AFX_MBV_KEEPVISIBLE) || m_menuBarPopped);
  if (in.menuBarCounts) {
    in.menuHeight = ::GetSystemMetricsForDpi(SM_CYMENU, static_cast<UINT>(dpi.y));
    HMENU menu = ::GetMenu(GetSafeHwnd());
    for (UINT item = 0;; ++item) {
      RECT r{};
      if (!::GetMenuItemRect(GetSafeHwnd(), menu, item, &r)) break;
      in.menuItemWidths.push_back(r.right - r.left);
    }
  }
  // QMV-ZUreda's tool bar keeps its buttons whole, with the slot of its
  // Dialogue Boost button (62 pixels at 96 dpi) and the volume slider.
  CPlayerToolBar* tools = IsSecondEdition() ? GetToolBar() : nullptr;
  if (tools && tools->GetSafeHwnd() && controls && (controls->EffectiveMask() & (1 << CMainFrameControls::kControls))) {
    in.toolBarVisible = true;
    in.toolButtonCount = static_cast<int>(tools->SendMessage(TB_BUTTONCOUNT));
    in.toolButtonSize = tools->m_sizeButton.cx;
    in.toolBarExtraWidth = ::MulDiv(62, dpi.x, 96) + tools->m_sliderWidth;
  }
  RECT empty{};
  ::AdjustWindowRectExForDpi(&empty, GetStyle(), in.menuBarCounts, GetExStyle(), static_cast<UINT>(dpi.x));
  in.nonClient = SIZE{empty.right - empty.left, empty.bottom - empty.top};
  in.systemMinimum = SIZE{::GetSystemMetrics(SM_CXMIN), ::GetSystemMetrics(SM_CYMIN)};
  return CSize(mainwindow::MinimumTrackSize(in));
}

void CMainFrame::OnGetMinMaxInfo(MINMAXINFO* info) {
  CFrameWnd::OnGetMinMaxInfo(info);
  // Before the bars exist (the window is being made) the system's minimum stands.
  if (!m_pVideoView) return;
  const CSize least = GetMinTrackSize();
  info->ptMinTrackSize = POINT{least.cx, least.cy};
}

void CMainFrame::OnSizing(UINT side, LPRECT rect) {
  CFrameWnd::OnSizing(side, rect);
  // The main player sizes its window freely.
  if (!IsSecondEdition() || m_fFullScreen || !rect) return;
  const bool ctrlDown = ::GetKeyState(VK_CONTROL) < 0;
  KeepAspectOnSizing(side, *rect, ctrlDown);
  SnapToDesktopEdges(side, *rect, ctrlDown);
}

void CMainFrame::KeepAspectOnSizing(UINT side, RECT& rect, bool ctrlDown) {
  const CAppSettings* s = AfxGetAppSettings();
  // Ctrl turns the proportions on or off against the setting; a stretched
  // picture has none, and an Aero-snapped window keeps its snapped size.
  if (!s || GetLoadState() != MediaLoadState::Loaded || s->DefaultVideoFrame == 3 ||
      ctrlDown == s->LimitWindowProportions || IsAeroSnapped() || !m_pVideoView || !m_pVideoView->GetSafeHwnd())
    return;
  SIZE picture{};
  if (m_fAudioOnly) {
    // Sound: the cover's shape, and none without a cover.
    if (!m_pVideoView->HasArt()) return;
    picture = m_pVideoView->ArtSize();
  } else {
    picture = GetVideoSize();
  }
  if (picture.cx == 0 || picture.cy == 0) return;
  // Bars that hide by themselves lie over the video area here, so the
  // difference of the two rectangles is exactly what stays around it.
  CRect window, view;
  GetWindowRect(&window);
  m_pVideoView->GetWindowRect(&view);
  mainwindow::KeepAspectSizingRect(rect, side, picture,
                                   SIZE{window.Width() - view.Width(), window.Height() - view.Height()});
}

void CMainFrame::SnapToDesktopEdges(UINT side, RECT& rect, bool ctrlDown) {
  const CAppSettings* s = AfxGetAppSettings();
  CRect work;
  // The work area widened by the invisible resize border, so that the
  // visible frame meets the edge.
  if (!s || !s->SnapToDesktopEdges || !GetWorkAreaRect(&work)) return;
  const mainwindow::Dpi dpi = DpiOf(GetSafeHwnd());
  const CSize video = GetVideoSize();
  if (ctrlDown == s->LimitWindowProportions || video.cx == 0 || video.cy == 0) {
    mainwindow::SnapSizingRect(rect, side, work, dpi, false);
    return;
  }
  mainwindow::SnapSizingRectKeepingAspect(rect, side, work, dpi,
                                          [this](RECT& r, unsigned edge) { KeepAspectOnSizing(edge, r, false); });
}

void CMainFrame::OnMove(int x, int y) {
  CFrameWnd::OnMove(x, y);
  if (IsZoomed()) m_snapped = false;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  GetWindowPlacement(&placement);
  const bool restoresMaximized = (placement.flags & WPF_RESTORETOMAXIMIZED) != 0;
  if (CAppSettings* s = AfxGetAppSettings();
      s && mainwindow::RememberOnMove(m_fFullScreen, IsWindowVisible() != FALSE, restoresMaximized || IsIconic())) {
    GetWindowRect(&s->LastWindowRect);
  }
}

void CMainFrame::OnSize(UINT type, int cx, int cy) {
  // With the icon in the notification area, minimising hides the window into it.
  if (type == SIZE_MINIMIZED && m_trayIconShown) {
    ShowWindow(SW_HIDE);
    return;
  }
  CFrameWnd::OnSize(type, cx, cy);
  CAppSettings* s = AfxGetAppSettings();
  if (!s || m_fFullScreen || !IsWindowVisible()) return;
  if (mainwindow::RememberRectOnSize(m_fFullScreen, true, type)) GetWindowRect(&s->LastWindowRect);
  s->LastWindowType = static_cast<int>(type);
}

LRESULT CMainFrame::OnDpiChanged(WPARAM, LPARAM lParam) {
  EventSubscriber sender;
  GetAppEventRouter().RegisterSender(sender, {QmvEvent::DpiChanged});
  sender.Fire(QmvEvent::DpiChanged);
  // The default window procedure leaves the size alone: the frame takes the
  // suggestion itself, unless it is placing itself (start-up, full screen),
  // where its own rectangle stands.
  const auto* suggested = reinterpret_cast<const RECT*>(lParam);
  if (suggested && !m_internalPositioning)
    SetWindowPos(nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  CQMVThemeUtil::LoadNonClientMetrics(true);
  ResetThemeMenuMetrics();
  ReloadMenus();
  RecalcLayout();
  return 0;
}

void CMainFrame::SetDefaultWindowRect(int monitorIndex) {
  CAppSettings* s = AfxGetAppSettings();
  if (!s) return;
  std::vector<std::pair<HMONITOR, mainwindow::MonitorArea>> found;
  ::EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&found));
  mainwindow::PlacementInputs in;
  HMONITOR nearest = ::MonitorFromWindow(GetSafeHwnd(), MONITOR_DEFAULTTONEAREST);
  for (size_t i = 0; i < found.size(); ++i) {
    in.monitors.push_back(found[i].second);
    if (found[i].first == nearest) in.nearestMonitor = static_cast<int>(i);
  }
  in.monitorIndex = monitorIndex;
  in.minimum = GetMinTrackSize();
  in.rememberWindowPos = s->RememberWindowPos;
  in.rememberWindowSize = s->RememberWindowSize;
  in.fixed = FixedSizeOf(*s);
  in.lastWindowRect = s->LastWindowRect;
  in.defaults.dpi = DpiOf(GetSafeHwnd());
  in.defaults.logoId = s->LogoID2;
  in.defaults.rememberWindowSize = s->RememberWindowSize;
  in.defaults.autoZoom = s->AutoZoom;
  CRect window, client;
  GetWindowRect(&window);
  GetClientRect(&client);
  in.defaults.nonClient = SIZE{window.Width() - client.Width(), window.Height() - client.Height()};
  if (CMainFrameControls* controls = GetControls()) {
    int top = 0, left = 0, right = 0, bottom = 0;
    controls->GetZoneThicknesses(top, left, right, bottom, true, true);
    in.defaults.controlsTop = top;
    in.defaults.controlsLeft = left;
    in.defaults.controlsRight = right;
    in.defaults.controlsBottom = bottom;
    in.defaults.toolBarsHeight = controls->GetToolbarsHeight(controls->EffectiveMask());
  }
  const mainwindow::Placement placement = mainwindow::ChooseDefaultWindowRect(in);
  const CRect r(placement.rect);
  if (placement.remembered) {
    m_internalPositioning = true;
    MoveWindow(&r, TRUE);
    m_internalPositioning = false;
  } else {
    SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The size came from the profile: opening a film keeps it.
  m_windowSizeRemembered = !in.fixed.HasSize() && s->RememberWindowSize && s->LastWindowRectStored;
  if (s->bRememberZoomLevel) {
    m_zoomX = s->dZoomX;
    m_zoomY = s->dZoomY;
  }
}

double CMainFrame::GetZoomAutoFitScale() {
  const CSize video = GetVideoSize();
  if (video.cx <= 0 || video.cy <= 0) return 1;
  CRect work;
  if (!GetWorkAreaRect(&work)) return 1;
  CRect window;
  GetWindowRect(&window);
  CRect view(0, 0, video.cx, video.cy);
  if (m_pVideoView && m_pVideoView->GetSafeHwnd()) m_pVideoView->GetClientRect(&view);
  const CAppSettings* s = AfxGetAppSettings();
  mainwindow::AutoFitInputs in;
  in.video = video;
  in.workArea = work;
  // Everything around the video area: the frame, the menu bar and the
  // bars that take room from the video (bars over the video take none).
  in.extraWidth = window.Width() - view.Width();
  in.extraHeight = window.Height() - view.Height();
  if (s) {
    in.factorMin = s->AutoFitFactorMin;
    in.factorMax = s->AutoFitFactorMax;
  }
  return mainwindow::AutoFitScale(in);
}

CSize CMainFrame::GetZoomWindowSize(double scale, bool ignoreVideoSize) {
  if (scale < 0 || GetLoadState() != MediaLoadState::Loaded) return CSize(0, 0);
  const CAppSettings* s = AfxGetAppSettings();
  mainwindow::ZoomSizeInputs in;
  in.scale = scale;
  in.ignoreVideoSize = ignoreVideoSize;
  in.audioOnly = m_fAudioOnly;
  in.content = GetVideoSize();
  GetWindowRect(&in.window);
  in.minimum = GetMinTrackSize();
  CRect client;
  GetClientRect(&client);
  CRect view = client;
  if (m_pVideoView && m_pVideoView->GetSafeHwnd()) m_pVideoView->GetClientRect(&view);
  // Measured from the window as it stands: the bars that take room from
  // the video count, those that hide over it do not.
  in.decoration =
      SIZE{in.window.right - in.window.left - client.Width(), in.window.bottom - in.window.top - client.Height()};
  in.controls = SIZE{client.Width() - view.Width(), client.Height() - view.Height()};
  CRect work;
  if (GetWorkAreaRect(&work)) in.workArea = work;
  in.fittingMode = !s || s->DefaultVideoFrame >= 3;
  return CSize(mainwindow::ZoomWindowSize(in));
}

void CMainFrame::SetVideoWindowZoom(double scale, bool ignoreVideoSize) {
  // QMV-ZUreda skips the zooms a madVR channel switch asks it to, and
  // leaves the window alone while a radio service plays.
  const bool skipped = IsSecondEdition() && (m_zoomRequestsToSkip > 0 || DigitalTvChannelHasNoVideo());
  if (GetLoadState() != MediaLoadState::Loaded || skipped) {
    if (IsSecondEdition() && m_zoomRequestsToSkip > 0) --m_zoomRequestsToSkip;
    return;
  }
  // QMV-ZUreda sizes the window to the video: a full screen is left first.
  if (IsSecondEdition() && (m_fFullScreen || (m_pFullscreenWnd && m_pFullscreenWnd->GetSafeHwnd()))) OnViewFullscreen();
  const CAppSettings* s = AfxGetAppSettings();
  if (!s || FixedSizeOf(*s).HasSize()) return;
  if (scale == 0) {
    if (s->RememberWindowSize && m_windowSizeRemembered) return;
    scale = mainwindow::DefaultZoomScale(s->Zoom, s->Zoom == 3 ? GetZoomAutoFitScale() : 1);
  } else if (scale == -1) {
    scale = GetZoomAutoFitScale();
  }
  if (!(scale > 0)) return;
  if (!IsWindowVisible()) ShowWindow(SW_SHOWNA);
  const CSize size = GetZoomWindowSize(scale, ignoreVideoSize);
  if (size.cx <= 0 || size.cy <= 0) return;
  CRect window, work;
  GetWindowRect(&window);
  if (!GetWorkAreaRect(&work)) work = window;
  const CRect r(mainwindow::ZoomWindowRect(window, size, work, m_snapped, !s->RememberWindowPos));
  MoveWindow(&r, TRUE);
}

void CMainFrame::OnViewZoomWindow(UINT id) {
  const CAppSettings* s = AfxGetAppSettings();
  // Sound is stepped only while the view shows its cover (not the logo).
  if (!s || m_fFullScreen || !m_pVideoView || !m_pVideoView->GetSafeHwnd() || IsZoomed() || IsIconic() ||
      GetLoadState() != MediaLoadState::Loaded || (m_fAudioOnly && !m_pVideoView->HasArt()))
    return;
  mainwindow::ZoomWindowInputs in;
  in.minimum = GetMinTrackSize();
  // Sound: the cover's shape, its longer side within CoverArtSizeLimit.
  in.video =
      m_fAudioOnly ? mainwindow::LimitedCoverSize(m_pVideoView->ArtSize(), s->CoverArtSizeLimit) : GetVideoSize();
  in.direction = id == ID_VIEW_ZOOM_ADD ? 1 : -1;
  CRect window;
  GetWindowRect(&window);
  in.window = window;
  // The picture as the last layout placed it; before any, the view for
  // sound and the window for a film.
  const CRect& picture = m_pVideoView->VideoRect();
  CRect view;
  m_pVideoView->GetWindowRect(&view);
  in.area = picture.Width() != 0 ? RECT(picture) : m_fAudioOnly ? RECT(view) : RECT(window);
  in.dpi = DpiOf(GetSafeHwnd());
  in.limitWindowProportions = s->LimitWindowProportions;
  CRect work;
  in.workAreaKnown = GetWorkAreaRect(&work);
  in.workArea = work;
  in.snapped = m_snapped;
  const mainwindow::ZoomWindowResult step = mainwindow::ZoomWindowStep(in);
  if (step.maximize) {
    ShowWindow(SW_SHOWMAXIMIZED);
    return;
  }
  MoveWindow(&step.rect, TRUE);
}

void CMainFrame::AutoZoomVideoWindow(bool force) {
  const CAppSettings* s = AfxGetAppSettings();
  const bool fullScreenWindow = m_pFullscreenWnd && m_pFullscreenWnd->GetSafeHwnd();
  // Audio is not zoomed: the window would be sized for the cover art,
  // whose size the view does not give.
  const bool allowed = s && GetLoadState() == MediaLoadState::Loaded && !m_fFullScreen && !fullScreenWindow &&
                       !IsZoomed() && !IsIconic() && !m_fAudioOnly &&
                       ((s->AutoZoom && (s->LimitWindowProportions || m_bJustOpened)) || force);
  if (allowed && !IsAeroSnapped()) {
    double scale = 0;
    const CSize video = GetVideoSize();
    if (!m_bJustOpened && video.cx > 0 && video.cy > 0 && m_lastVideoScale > 0) {
      // A new size during playback keeps the picture's area on screen.
      scale = std::sqrt(static_cast<double>(m_lastVideoSize.cx) * m_lastVideoSize.cy /
                        (static_cast<double>(video.cx) * video.cy)) *
              m_lastVideoScale;
    }
    SetVideoWindowZoom(scale, false);
  }
  MoveVideoWindow();
}
