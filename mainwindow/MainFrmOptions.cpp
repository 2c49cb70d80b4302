// The Options command: the options sheet shown modally over the main window,
// with requests that would open or close media held back while it is up, and
// the frame's own part of a theme change applied once the sheet is gone.
#include "common/EventRouter.h"
#include "mainwindow/MainFrm.h"
#include "options/PPageSheet.h"

void CMainFrame::ShowOptionsSheet(UINT startPage) {
  if (m_bFrameClosing || m_bExitPending || !GetSafeHwnd()) return;
  // The separate full-screen window on this window's monitor would cover the sheet.
  if (m_pFullscreenWnd && m_pFullscreenWnd->GetSafeHwnd() &&
      ::MonitorFromWindow(m_pFullscreenWnd->GetSafeHwnd(), MONITOR_DEFAULTTONEAREST) ==
          ::MonitorFromWindow(GetSafeHwnd(), MONITOR_DEFAULTTONEAREST))
    return;
  EventSubscriber themeWatch;
  bool themeChanged = false;
  GetAppEventRouter().Subscribe(themeWatch, {QmvEvent::ThemeChanged}, [&](QmvEvent) { themeChanged = true; });
  {
    Scope modal(*this);
    // Over a picture in its own full-screen window the sheet shows there when
    // the renderer lets dialogs over its full screen.
    ::ShowOptions(GetModalParent(), startPage, m_pGB);
    themeWatch.DisconnectAll();
    // The sheet has re-themed the windows; the menus are made again here.
    if (themeChanged && GetSafeHwnd()) {
      RecreateThemedWindows();
      CQMVThemeUtil::SetDarkTitleBar(GetSafeHwnd());
      RecalcLayout();
    }
  }
}

void CMainFrame::OnViewOptions() { ShowOptionsSheet(0); }
