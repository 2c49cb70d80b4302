/*
 * Hosts the channel dialog in a docking panel and keeps it the size of the panel's client area.
 * Create makes the panel window first and the dialog inside it second, then takes the dialog's
 * size as the panel's starting and minimum size. ReloadTexts replaces the dialog window while the
 * m_navdlg object, with its TV or radio choice, lives on. Sizing, update and key handling can run
 * while the dialog has no window, so they test its handle first.
 */
#include "capture/PlayerNavigationBar.h"

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "platform/user/winuser.h"

namespace {

CString NavigationTitle() {
  CString title;
  if (!title.LoadString(41348)) title = L"Navigation Bar";
  return title;
}

void RememberNavigationClosed() {
  if (CAppSettings* settings = AfxGetAppSettings()) settings->HideNavigation = true;
}

}  // namespace

IMPLEMENT_DYNAMIC(CPlayerNavigationBar, CQMVThemePlayerBar)

BEGIN_MESSAGE_MAP(CPlayerNavigationBar, CQMVThemePlayerBar)
ON_WM_SIZE()
ON_WM_NCLBUTTONUP()
END_MESSAGE_MAP()

CPlayerNavigationBar::CPlayerNavigationBar(CWnd* mainWindow, INavigationHost* host) : m_navdlg(host) {
  m_pMainFrame = mainWindow;
  SetClosedByUser(&RememberNavigationClosed);
  // The handler captures this, so the destructor disconnects it before anything else. A DPI change
  // before the window exists is skipped; Create measures the caption itself.
  GetAppEventRouter().Subscribe(m_events, {QmvEvent::DpiChanged}, [this](QmvEvent event) {
    if (event == QmvEvent::DpiChanged && GetSafeHwnd()) UpdateCaptionMetrics();
  });
}

CPlayerNavigationBar::~CPlayerNavigationBar() {
  m_events.DisconnectAll();
  if (m_navdlg.GetSafeHwnd()) m_navdlg.DestroyWindow();
}

bool CPlayerNavigationBar::CreateDialogWindow() {
  if (!m_navdlg.Create(this)) return false;
  m_navdlg.ShowWindow(SW_SHOWNORMAL);
  return true;
}

BOOL CPlayerNavigationBar::Create(CWnd* parent) {
  SetPersistence(L"Navigation Bar", AFX_IDW_DOCKBAR_LEFT);
  UpdateCaptionMetrics();
  if (!CQMVThemePlayerBar::Create(NavigationTitle(), parent, kNavigationPanelId, WS_CHILD | WS_VISIBLE | CBRS_TOP))
    return FALSE;
  m_parent = parent;
  // The caption follows the main window's DPI now that the panel is in it.
  UpdateCaptionMetrics();
  if (!CreateDialogWindow()) return FALSE;
  // The panel starts as large as its dialog, whichever way it is docked.
  CRect r;
  m_navdlg.GetWindowRect(r);
  m_szHorz = m_szVert = m_szFloat = r.Size();
  m_szMinHorz = m_szMinVert = m_szMinFloat = r.Size();
  return TRUE;
}

void CPlayerNavigationBar::FitDialog() {
  // WM_SIZE can arrive while the panel window is being created, before the dialog exists.
  if (!m_navdlg.GetSafeHwnd()) return;
  CRect client;
  GetClientRect(client);
  m_navdlg.MoveWindow(client);
}

void CPlayerNavigationBar::ReloadTexts() {
  SetWindowText(NavigationTitle());
  // The dialog's texts are loaded as its window is made, so a new language needs a new window. The
  // panel keeps its size here and no WM_SIZE follows, hence the explicit FitDialog; the new list
  // box starts empty, hence FillChannelList.
  if (m_navdlg.GetSafeHwnd()) m_navdlg.DestroyWindow();
  if (!m_navdlg.Create(this)) return;
  FitDialog();
  m_navdlg.FillChannelList();
  m_navdlg.ShowWindow(SW_SHOWNORMAL);
}

void CPlayerNavigationBar::OnSize(UINT type, int cx, int cy) {
  CQMVThemePlayerBar::OnSize(type, cx, cy);
  FitDialog();
}

void CPlayerNavigationBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  CQMVThemePlayerBar::OnUpdateCmdUI(target, disableIfNoHandler);
  // The dialog's own update handlers: Info follows the programme flag.
  if (m_navdlg.GetSafeHwnd()) m_navdlg.UpdateDialogControls(&m_navdlg, FALSE);
}

BOOL CPlayerNavigationBar::PreTranslateMessage(MSG* msg) {
  WatchFloatingFrame();
  // Tab and the arrows move between the dialog's controls while it shows
  // (the dialog swallows Enter in its list).
  if (msg->hwnd && IsWindowVisible() && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST &&
      m_navdlg.GetSafeHwnd() && m_navdlg.PreTranslateMessage(msg))
    return TRUE;
  return CQMVThemePlayerBar::PreTranslateMessage(msg);
}

void CPlayerNavigationBar::OnNcLButtonUp(UINT hitTest, CPoint point) {
  CloseByCaptionButton(hitTest);
  CQMVThemePlayerBar::OnNcLButtonUp(hitTest, point);
}
