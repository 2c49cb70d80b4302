/*
 * Keeps one shader file chosen, watched and compiled. Another file, another profile, a save or a
 * list that lost the chosen file each end in a posted WM_RECOMPILE; OnRecompile lets only the last
 * waiting one reach Recompile, which reads the file anew. The combo's item data are indexes into
 * m_shaders, so the two have to be rebuilt together. The profile and the file are restored in
 * OnInitDialog and written back in DestroyWindow.
 */
#include "dialogs/DebugShadersDlg.h"

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/PathUtils.h"
#include "platform/comctl/commctrl.h"
#include "platform/fs/fileapi.h"
#include "platform/text/nls.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CDebugShadersDlg, CModelessDialog)

BEGIN_MESSAGE_MAP(CDebugShadersDlg, CModelessDialog)
ON_MESSAGE(CDebugShadersDlg::WM_RECOMPILE, &CDebugShadersDlg::OnRecompile)
ON_CBN_SELCHANGE(IDC_DEBUG_SHADERS_FILE, &CDebugShadersDlg::OnFileChosen)
ON_COMMAND_RANGE(IDC_DEBUG_SHADERS_PS20, IDC_DEBUG_SHADERS_PS30, &CDebugShadersDlg::OnProfileClicked)
ON_WM_TIMER()
ON_NOTIFY_EX(TTN_NEEDTEXTW, 0, &CDebugShadersDlg::OnToolTipNotify)
END_MESSAGE_MAP()

namespace {

constexpr LPCWSTR kDebugShadersSection = L"Dialogs\\DebugShaders";
constexpr int kRecompileKind = 0;
constexpr UINT kDebugCompile = 1;  // the compiler's "debug information" flag

// Asks first for the length, which counts the terminator: 1 means empty text and 0 a failed
// conversion, and both give an empty string.
CStringA AnsiOf(const CString& text) {
  const int length = ::WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return CStringA();
  CStringA out;
  ::WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, out.GetBuffer(length), length, nullptr, nullptr);
  out.ReleaseBuffer();
  return out;
}

}  // namespace

const char* DebugShaderProfile(int index) {
  switch (index) {
    case 0:
      return "ps_2_0";
    case 1:
      return "ps_2_b";
    case 2:
      return "ps_2_a";
    default:
      return "ps_3_0";
  }
}

CDebugShadersDlg::CDebugShadersDlg() : CModelessDialog(IDD_DEBUG_SHADERS, CWnd::GetDesktopWindow()) {
  // OnInitDialog runs before Create returns, so the members it uses must be ready from their
  // initialisers.
  Create(IDD_DEBUG_SHADERS, CWnd::GetDesktopWindow());
}

// The timer and event handlers hold a pointer to this object, so they go first. The base's
// DestroyWindow is named outright, so this path does not save the settings.
CDebugShadersDlg::~CDebugShadersDlg() {
  m_timers.Unsubscribe(kRecompileKind);
  m_events.DisconnectAll();
  if (GetSafeHwnd()) CModelessDialog::DestroyWindow();
}

void CDebugShadersDlg::DoDataExchange(CDataExchange* dx) {
  CModelessDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_DEBUG_SHADERS_FILE, m_files);
  DDX_Control(dx, IDC_DEBUG_SHADERS_OUTPUT, m_output);
  DDX_Radio(dx, IDC_DEBUG_SHADERS_PS20, m_profile);
}

BOOL CDebugShadersDlg::OnInitDialog() {
  EnablePlacementPersistence(kDebugShadersSection);
  CModelessDialog::OnInitDialog();
  GetAppEventRouter().Subscribe(m_events, {QmvEvent::ShaderListChanged}, [this](QmvEvent) {
    if (GetSafeHwnd()) RefreshShaderList();
  });
  if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd() && main != this) SetIcon(main->GetIcon(TRUE), TRUE);
  InitLayout();
  // Smaller than the template, down to what still shows a line of output.
  SetMinTrackSize(CSize(360, 100));

  CWinApp* app = AfxGetApp();
  m_profile = app ? static_cast<int>(app->GetProfileInt(kDebugShadersSection, L"LastVersion", 3)) : 3;
  const CString last = app ? app->GetProfileString(kDebugShadersSection, L"LastFile") : CString();
  UpdateData(FALSE);
  if (!last.IsEmpty()) {
    // Puts the remembered file in as the only entry, index 0, so that RefreshShaderList sees it as
    // the current choice and keeps it if it is still listed.
    m_shaders = {last};
    const int item = m_files.AddString(GetLastPathComponent(last));
    m_files.SetItemData(item, 0);
    m_files.SetCurSel(item);
  }
  UpdateWindow();
  RefreshShaderList();
  // RefreshShaderList starts a compile only when it had to choose anew, so the case where the
  // remembered file was kept is started here.
  if (!last.IsEmpty() && SelectedShader() == last) {
    UpdateWatchList();
    PostMessage(WM_RECOMPILE);
  }
  if (app && app->GetProfileInt(kDebugShadersSection, L"FirstRun", 1) != 0) {
    CString text;
    text.LoadString(57378);
    AfxMessageBox(text, MB_ICONINFORMATION);
    app->WriteProfileInt(kDebugShadersSection, L"FirstRun", 0);
  }
  CreateDialogToolTips(this);
  if (IsThemedDrawingOn()) ThemeChildControls(this, kThemeOrdinary);
  return TRUE;
}

void CDebugShadersDlg::InitLayout() {
  AddAnchor(IDC_DEBUG_SHADERS_FILE, TOP_LEFT, TOP_RIGHT);
  AddAnchor(IDC_DEBUG_SHADERS_GROUP, TOP_LEFT, BOTTOM_RIGHT);
  AddAnchor(IDC_DEBUG_SHADERS_OUTPUT, TOP_LEFT, BOTTOM_RIGHT);
  for (UINT id = IDC_DEBUG_SHADERS_PS20; id <= IDC_DEBUG_SHADERS_PS30; ++id) AddAnchor(id, TOP_RIGHT);
}

BOOL CDebugShadersDlg::DestroyWindow() {
  if (GetSafeHwnd()) {
    // The controls still exist here, so the radios and the combo can be read; without a window
    // nothing is saved.
    UpdateData(TRUE);
    if (CWinApp* app = AfxGetApp()) {
      app->WriteProfileInt(kDebugShadersSection, L"LastVersion", m_profile);
      app->WriteProfileString(kDebugShadersSection, L"LastFile", SelectedShader());
    }
  }
  m_timers.Unsubscribe(kRecompileKind);
  return CModelessDialog::DestroyWindow();
}

BOOL CDebugShadersDlg::PreTranslateMessage(MSG* message) {
  RelayToolTipEvent(message);
  return CModelessDialog::PreTranslateMessage(message);
}

CString CDebugShadersDlg::SelectedShader() const {
  const int item = m_files.GetSafeHwnd() ? m_files.GetCurSel() : CB_ERR;
  if (item == CB_ERR) return CString();
  // The item data, not the item's position, leads to the path, because the combo's order may
  // differ from that of m_shaders. An error value of -1 is a huge unsigned index, which the range
  // test turns into an empty string.
  const DWORD_PTR index = m_files.GetItemData(item);
  return index < m_shaders.size() ? m_shaders[index] : CString();
}

void CDebugShadersDlg::RefreshShaderList() {
  // Taken before m_shaders is replaced, as the item data still refer to the old list.
  const CString chosen = SelectedShader();
  m_shaders = ListAvailableShaders();
  if (const CAppSettings* settings = AfxGetAppSettings()) {
    for (const CString& path : ParseShaderList(settings->Extra))
      if (!IsInShadersFolder(path)) m_shaders.push_back(path);
  }
  m_files.ResetContent();
  for (size_t i = 0; i < m_shaders.size(); ++i) {
    const int item = m_files.AddString(GetLastPathComponent(m_shaders[i]));
    m_files.SetItemData(item, i);
    if (m_shaders[i] == chosen) m_files.SetCurSel(item);
  }
  // The chosen file is gone, or none was chosen. With an empty list the choice stays empty, so
  // nothing is watched and the output is cleared.
  if (m_files.GetCurSel() == CB_ERR) {
    if (m_files.GetCount() > 0) m_files.SetCurSel(0);
    ChooseAndCompile();
  }
}

void CDebugShadersDlg::ChooseAndCompile() {
  UpdateWatchList();
  PostMessage(WM_RECOMPILE);
}

NoCasePathSet CDebugShadersDlg::GetWatchedFiles() {
  const CString path = SelectedShader();
  if (path.IsEmpty()) return {};
  return {path};
}

void CDebugShadersDlg::OnFilesChanged(const NoCasePathSet&) {
  // A save is often several writes: the compile waits until they stop.
  m_timers.Subscribe(
      kRecompileKind, [this] { PostMessage(WM_RECOMPILE); }, kRecompileDelayMs);
}

void CDebugShadersDlg::OnFileChosen() { ChooseAndCompile(); }

void CDebugShadersDlg::OnProfileClicked(UINT) {
  const int before = m_profile;
  UpdateData(TRUE);
  if (m_profile != before) PostMessage(WM_RECOMPILE);
}

void CDebugShadersDlg::OnTimer(UINT_PTR id) {
  if (!m_timers.Dispatch(id)) CModelessDialog::OnTimer(id);
}

LRESULT CDebugShadersDlg::OnRecompile(WPARAM, LPARAM) {
  // A compile is due now, so a delay still pending from OnFilesChanged would only repeat it; this
  // also keeps the timer from firing again.
  m_timers.Unsubscribe(kRecompileKind);
  // A later request does the work once for all that came before it.
  MSG waiting;
  // With three requests queued, the first two return here and the third compiles.
  if (::PeekMessageW(&waiting, m_hWnd, WM_RECOMPILE, WM_RECOMPILE, PM_NOREMOVE)) return 0;
  Recompile();
  return 0;
}

void CDebugShadersDlg::Recompile() {
  CString output;
  const CString path = SelectedShader();
  if (!path.IsEmpty()) {
    const DWORD attributes = ::GetFileAttributesW(path);
    // A file that cannot be read, or an empty one, shows nothing.
    const CStringA source =
        attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ? "" : ReadFileToStringA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      output = L"File not found";
    } else if (!source.IsEmpty()) {
      CStringA disassembly, errors;
      ++m_compiles;
      const HRESULT hr =
          m_compiler.CompileShader(source.GetString(), static_cast<size_t>(source.GetLength()), AnsiOf(path), "main",
                                   DebugShaderProfile(m_profile), kDebugCompile, nullptr, &disassembly, &errors);
      CStringA text = errors;
      // A failed compile shows only the messages; a successful one puts any warnings above the
      // disassembly.
      if (SUCCEEDED(hr)) {
        if (!errors.IsEmpty()) text += "\n";
        text += disassembly;
      }
      output = CString(text);
    }
  }
  // The edit control breaks lines at \r\n only. Reducing pairs to \n first keeps them from
  // becoming \r\r\n: "a\r\nb\nc" ends as "a\r\nb\r\nc".
  output.Replace(L"\r\n", L"\n");
  output.Replace(L"\n", L"\r\n");
  m_output.SetWindowText(output);
}

BOOL CDebugShadersDlg::OnToolTipNotify(UINT, NMHDR* header, LRESULT* result) {
  auto* tip = reinterpret_cast<TOOLTIPTEXTW*>(header);
  // With TTF_IDISHWND set, idFrom is a window handle and the control id has to be asked from it.
  const UINT_PTR id = (tip->uFlags & TTF_IDISHWND)
                          ? static_cast<UINT_PTR>(::GetDlgCtrlID(reinterpret_cast<HWND>(header->idFrom)))
                          : header->idFrom;
  if (id != IDC_DEBUG_SHADERS_FILE) return FALSE;
  // The tooltip reads the text after this handler returns, so it is kept in a member.
  m_tip = SelectedShader();
  tip->lpszText = const_cast<LPWSTR>(m_tip.GetString());
  tip->hinst = nullptr;
  *result = 0;
  CenterToolTipBelowControl(IDC_DEBUG_SHADERS_FILE);
  return TRUE;
}
