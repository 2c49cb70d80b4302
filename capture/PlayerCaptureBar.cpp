/*
 * Hosts the capture settings dialog in a dockable panel that takes its size from the dialog. The
 * dialog object is a member and outlives its window, which Create builds and ReloadTexts destroys
 * and builds again. Create must run first, since the bar is the dialog's parent window.
 */
#include "capture/PlayerCaptureBar.h"

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "platform/user/winuser.h"

namespace {

CString PanelTitle() {
  CString title;
  if (!title.LoadString(41347)) title = L"Capture Settings";
  return title;
}

void RememberClosed() {
  if (CAppSettings* settings = AfxGetAppSettings()) settings->HideCaptureSettings = true;
}

}  // namespace

IMPLEMENT_DYNAMIC(CPlayerCaptureBar, CQMVThemePlayerBar)

BEGIN_MESSAGE_MAP(CPlayerCaptureBar, CQMVThemePlayerBar)
ON_WM_NCLBUTTONUP()
END_MESSAGE_MAP()

CPlayerCaptureBar::CPlayerCaptureBar(CWnd* mainWindow, ICaptureDialogHost* host) : m_capdlg(host, this) {
  m_pMainFrame = mainWindow;
  SetClosedByUser(&RememberClosed);
  // The handler captures this, so the destructor disconnects it before anything else. The event
  // can arrive before the window exists, hence the handle test.
  GetAppEventRouter().Subscribe(m_events, {QmvEvent::DpiChanged}, [this](QmvEvent event) {
    if (event == QmvEvent::DpiChanged && GetSafeHwnd()) UpdateCaptionMetrics();
  });
}

CPlayerCaptureBar::~CPlayerCaptureBar() {
  m_events.DisconnectAll();
  if (m_capdlg.GetSafeHwnd()) m_capdlg.DestroyWindow();
}

bool CPlayerCaptureBar::CreateDialogWindow() {
  if (!m_capdlg.Create(IDD_CAPTURE_DIALOG, this)) return false;
  m_capdlg.ShowWindow(SW_SHOWNORMAL);
  return true;
}

bool CPlayerCaptureBar::Create(CWnd* parent) {
  SetPersistence(L"Capture Settings", AFX_IDW_DOCKBAR_LEFT);
  UpdateCaptionMetrics();
  if (!CQMVThemePlayerBar::Create(PanelTitle(), parent, kCapturePanelId, WS_CHILD | WS_VISIBLE | CBRS_TOP))
    return false;
  m_pMainFrame = parent;
  // The caption follows the main window's DPI now that the panel is in it.
  UpdateCaptionMetrics();
  if (!CreateDialogWindow()) return false;
  // The panel is as large as its dialog, whichever way it is docked.
  CRect r;
  m_capdlg.GetWindowRect(r);
  // Default and minimum sizes are equal for the three docking states, so the dialog must already
  // exist here to be measured.
  m_szHorz = m_szVert = m_szFloat = r.Size();
  m_szMinHorz = m_szMinVert = m_szMinFloat = r.Size();
  return true;
}

void CPlayerCaptureBar::ReloadTexts() {
  SetWindowText(PanelTitle());
  // Has to be read before the window is destroyed and rebuilt; it decides whether settings and
  // input lists are filled again.
  const bool loaded = m_capdlg.SettingsLoaded();
  if (m_capdlg.GetSafeHwnd()) m_capdlg.DestroyWindow();
  CreateDialogWindow();
  if (!loaded) return;
  m_capdlg.LoadCaptureSettings();
  if (IAMTVTuner* tuner = m_capdlg.TvTuner()) {
    // The tuner is put back on the channel it reports; if the query fails, it is left alone.
    long channel = -1;
    if (SUCCEEDED(tuner->get_Channel(&channel, nullptr, nullptr)) && channel >= 0) tuner->put_Channel(channel, -1, -1);
  }
  m_capdlg.FillVideoInputs();
  m_capdlg.FillAudioInputs();
}

BOOL CPlayerCaptureBar::PreTranslateMessage(MSG* msg) {
  WatchFloatingFrame();
  // Keyboard messages alone go to the dialog, for Tab and arrow navigation. TRUE ends their
  // handling here.
  if (msg->hwnd && IsWindowVisible() && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST &&
      ::IsDialogMessageW(m_capdlg.GetSafeHwnd(), msg))
    return TRUE;
  return CQMVThemePlayerBar::PreTranslateMessage(msg);
}

void CPlayerCaptureBar::OnNcLButtonUp(UINT hitTest, CPoint point) {
  CloseByCaptionButton(hitTest);
  CQMVThemePlayerBar::OnNcLButtonUp(hitTest, point);
}
