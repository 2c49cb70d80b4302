/*
 * Settings are copied into the page's members when it opens and written back only on Apply, which
 * then tells the main frame whether the server should run and restart. In between, handlers that
 * need what the user typed call UpdateData(TRUE) first, since the members lag behind the controls.
 * The root folder and its checkbox share one stored string, in which a leading asterisk marks a
 * folder that is remembered but not served. The link's target follows the port box, and clicks on
 * it are held back while that port is unapplied.
 */
#include "options/PPageWebServer.h"

#include "app/VendrakeApp.h"
#include "common/PathUtils.h"
#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "platform/fs/fileapi.h"
#include "platform/mfc/afxdlgs.h"
#include "platform/shell/shlwapi.h"
#include "webserver/WebServer.h"

IMPLEMENT_DYNAMIC(CPPageWebServer, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageWebServer, CQMVThemePPageBase)
ON_EN_CHANGE(IDC_WEB_PORT, &CPPageWebServer::OnEnChangePort)
ON_BN_CLICKED(IDC_WEB_BROWSE, &CPPageWebServer::OnBnClickedBrowse)
ON_BN_CLICKED(IDC_WEB_DEPLOY, &CPPageWebServer::OnBnClickedDeploy)
ON_BN_CLICKED(IDC_WEB_PREVIEW, &CPPageWebServer::OnBnClickedPreview)
ON_BN_CLICKED(IDC_WEB_LOCALHOST_ONLY, &CPPageWebServer::OnBnClickedLocalhostOnly)
ON_UPDATE_COMMAND_UI(IDC_WEB_BROWSE, &CPPageWebServer::OnUpdateBrowse)
END_MESSAGE_MAP()

namespace {

CString ProgramFolder() { return GetParentFolder(GetModuleFilePath()); }

bool IsFolder(const CString& path) {
  const DWORD attributes = ::GetFileAttributesW(path);
  // A missing path yields INVALID_FILE_ATTRIBUTES, which has every bit set, so the directory bit
  // alone would accept it.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool PickFolder(CWnd* owner, const CString& start, CString& chosen) {
  CFolderPickerDialog dialog(start.IsEmpty() ? nullptr : start.GetString(), 0, owner);
  dialog.SetTitle(LoadPageString(IDS_WEB_SELECT_DIRECTORY));
  if (dialog.DoModal() != IDOK) return false;
  chosen = dialog.GetFolderPath();
  return true;
}

}  // namespace

CPPageWebServer::CPPageWebServer() : CQMVThemePPageBase(IDD_PPAGEWEBSERVER, IDD_PPAGEWEBSERVER) {}

CString CPPageWebServer::RootAddress(int port) {
  CString address;
  address.Format(L"http://127.0.0.1:%d/", port);
  return address;
}

void CPPageWebServer::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Check(dx, IDC_WEB_ENABLE, m_fEnableWebServer);
  DDX_Text(dx, IDC_WEB_PORT, m_nWebServerPort);
  // The range check reports against the control exchanged just before it, so it must stay directly
  // below the port's DDX_Text. Both 0 and 65536 make UpdateData(TRUE) fail, and OnApply then
  // stores nothing.
  DDV_MinMaxInt(dx, m_nWebServerPort, 1, 65535);
  DDX_Control(dx, IDC_WEB_LINK, m_launch);
  DDX_Check(dx, IDC_WEB_COMPRESSION, m_fWebServerUseCompression);
  DDX_Check(dx, IDC_WEB_LOCALHOST_ONLY, m_fWebServerLocalhostOnly);
  DDX_Check(dx, IDC_WEB_PREVIEW, m_bWebUIEnablePreview);
  DDX_Check(dx, IDC_WEB_DEBUG, m_fWebServerPrintDebugInfo);
  DDX_Check(dx, IDC_WEB_SERVE_FROM, m_fWebRoot);
  DDX_Text(dx, IDC_WEB_ROOT, m_WebRoot);
  DDX_Text(dx, IDC_WEB_CGI, m_WebServerCGI);
  DDX_Text(dx, IDC_WEB_DEFAULT_PAGE, m_WebDefIndex);
}

BOOL CPPageWebServer::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  if (CAppSettings* s = AfxGetAppSettings()) {
    m_fEnableWebServer = s->EnableWebServer;
    m_nWebServerPort = s->WebServerPort;
    m_fWebServerUseCompression = s->WebServerUseCompression;
    m_fWebServerLocalhostOnly = s->WebServerLocalhostOnly;
    m_bWebUIEnablePreview = s->WebUIEnablePreview;
    m_fWebServerPrintDebugInfo = s->WebServerPrintDebugIfo;
    m_WebRoot = s->WebRoot;
    // "*web" gives an unticked box with the text "web", while "web" gives a ticked one. The test
    // has to precede Remove, which erases the mark.
    m_fWebRoot = m_WebRoot.Find(L'*') < 0;
    m_WebRoot.Remove(L'*');
    m_WebServerCGI = s->WebServerCGI;
    m_WebDefIndex = s->WebDefIndex;
  }
  m_launch.EnableWindow(m_fEnableWebServer);
  UpdateData(FALSE);
  m_launch.m_target = RootAddress(m_nWebServerPort);
  // Until this is set OnEnChangePort ignores changes, so filling the port box does not mark the
  // page modified.
  m_initialised = true;
  return TRUE;
}

// Reverses the split made in OnInitDialog: "web" stays "web" with the box ticked and becomes
// "*web" without it.
CString CPPageWebServer::WebRootSetting() const {
  CString root = m_WebRoot;
  root.Trim();
  return m_fWebRoot ? root : L"*" + root;
}

BOOL CPPageWebServer::OnApply() {
  if (!UpdateData(TRUE)) return FALSE;
  CAppSettings* s = AfxGetAppSettings();
  if (!s) return CQMVThemePPageBase::OnApply();
  const CString root = WebRootSetting();
  // Compared before the assignments below overwrite the old values. Moving the port from 13579 to
  // 8080 gives true, changing just the compression gives false, and switching the server on or off
  // travels in the hook's first argument.
  const bool restart = s->WebServerPort != m_nWebServerPort || s->WebRoot != root || s->WebServerCGI != m_WebServerCGI;
  s->EnableWebServer = m_fEnableWebServer != FALSE;
  s->WebServerPort = m_nWebServerPort;
  s->WebServerUseCompression = m_fWebServerUseCompression != FALSE;
  s->WebServerLocalhostOnly = m_fWebServerLocalhostOnly != FALSE;
  s->WebUIEnablePreview = m_bWebUIEnablePreview != FALSE;
  s->WebServerPrintDebugIfo = m_fWebServerPrintDebugInfo != FALSE;
  s->WebRoot = root;
  s->WebServerCGI = m_WebServerCGI;
  s->WebDefIndex = m_WebDefIndex;
  if (auto& apply = GetOptionsFrameHooks().applyWebServer) apply(s->EnableWebServer, restart);
  m_launch.EnableWindow(m_fEnableWebServer);
  return CQMVThemePPageBase::OnApply();
}

void CPPageWebServer::OnEnChangePort() {
  if (!m_initialised) return;
  UpdateData(TRUE);
  m_launch.m_target = RootAddress(m_nWebServerPort);
  SetModified();
}

// Sees the click before the link control does. With 13579 stored and 8080 typed, the link would
// point at a port not yet applied, so the click is swallowed after the message.
BOOL CPPageWebServer::PreTranslateMessage(MSG* message) {
  if (message->message == WM_LBUTTONDOWN && message->hwnd == m_launch.GetSafeHwnd()) {
    UpdateData(TRUE);
    CAppSettings* s = AfxGetAppSettings();
    if (m_fEnableWebServer && s && s->WebServerPort != m_nWebServerPort) {
      AfxMessageBox(LoadPageString(IDS_WEB_APPLY_FIRST), MB_ICONEXCLAMATION | MB_OK);
      return TRUE;
    }
  }
  return CQMVThemePPageBase::PreTranslateMessage(message);
}

void CPPageWebServer::OnBnClickedPreview() {
  if (IsDlgButtonChecked(IDC_WEB_PREVIEW) &&
      AfxMessageBox(LoadPageString(IDS_WEB_PREVIEW_QUESTION), MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2) != IDYES) {
    // The checkbox has already toggled when this runs, so a refusal must put it back, and the page
    // is not marked modified.
    CheckDlgButton(IDC_WEB_PREVIEW, BST_UNCHECKED);
    return;
  }
  SetModified();
}

void CPPageWebServer::OnBnClickedLocalhostOnly() {
  // Other computers get in only with the server's secret; the user hears it
  // before opening the server up.
  if (!IsDlgButtonChecked(IDC_WEB_LOCALHOST_ONLY) &&
      AfxMessageBox(LoadPageString(IDS_WEB_REMOTE_QUESTION), MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) != IDYES) {
    CheckDlgButton(IDC_WEB_LOCALHOST_ONLY, BST_CHECKED);
    return;
  }
  SetModified();
}

void CPPageWebServer::OnBnClickedBrowse() {
  UpdateData(TRUE);
  CString typed = m_WebRoot;
  typed.Replace(L'/', L'\\');
  CString start;
  CombinePathInto(start, ProgramFolder(), typed);
  // An empty start makes PickFolder pass a null initial folder instead of a path that does not
  // exist.
  if (!IsFolder(start)) start.Empty();
  CString chosen;
  if (!PickFolder(this, start, chosen)) return;
  wchar_t relative[MAX_PATH] = {};
  const CString from = ProgramFolder();
  // With the program in C:\Player, choosing C:\Player\web stores ".\web". A folder on another
  // drive has no relative form, so the call fails and the full path is kept.
  if (::PathRelativePathToW(relative, from, FILE_ATTRIBUTE_DIRECTORY, chosen, FILE_ATTRIBUTE_DIRECTORY))
    m_WebRoot = relative;
  else
    m_WebRoot = chosen;
  UpdateData(FALSE);
  SetModified();
}

void CPPageWebServer::OnBnClickedDeploy() {
  CString chosen;
  if (PickFolder(this, CString(), chosen)) CWebServer::ExportDefaultPages(std::wstring(chosen.GetString()) + L"\\");
}

// Asks the edit box itself, because m_WebRoot does not follow the typing until the next
// UpdateData(TRUE).
void CPPageWebServer::OnUpdateBrowse(CCmdUI* ui) { ui->Enable(GetDlgItem(IDC_WEB_ROOT)->GetWindowTextLength() > 0); }
