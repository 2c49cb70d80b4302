// The Options command: the options sheet shown modally over the main window,
// with requests that would open or close media held back while it is up.
#include "mainwindow/MainFrm.h"
#include "options/PPageSheet.h"

void CMainFrame::ShowOptionsSheet(UINT startPage) {
  if (m_bFrameClosing || m_bExitPending || !GetSafeHwnd()) return;
  Scope modal(*this);
  ::ShowOptions(this, startPage, m_pGB);
}

void CMainFrame::OnViewOptions() { ShowOptionsSheet(0); }
