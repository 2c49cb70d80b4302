/*
 * Collects an address and an optional dub from two history-filled combo boxes and returns them as
 * one list of names. OnInitDialog fills the boxes and resets the results; the update handlers then
 * read the boxes directly to decide what is enabled. Browsing for a single file only puts its path
 * into a box and leaves the dialog open, while choosing several files or a folder ends it at once
 * with the chosen paths. OnOk builds the list from the typed texts instead, so HasMultipleFiles
 * tells the caller which kind of list it holds.
 */
#include "dialogs/OpenDlg.h"

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/ComboBoxHelpers.h"
#include "common/PathUtils.h"
#include "dialogs/OpenFileDlg.h"

IMPLEMENT_DYNAMIC(COpenDlg, CQMVThemeResizableDialog)

namespace {

constexpr DWORD kBrowseFlags =
    OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_ENABLEINCLUDENOTIFY | OFN_NOCHANGEDIR;

// The flags of a Browse... dialog; without a kept history the choice stays
// out of the system's recent documents too.
DWORD BrowseFlags(bool multiple, const CAppSettings& settings) {
  DWORD flags = kBrowseFlags | (multiple ? OFN_ALLOWMULTISELECT : 0);
  if (!settings.KeepHistory) flags |= OFN_DONTADDTORECENT;
  return flags;
}

// The folder the last quick open chose, when the box offers no name to
// start from.
void StartInLastFolder(COpenFileDlg& dialog, const CString& text, const CAppSettings& settings) {
  // A text in the box takes precedence, since COpenFileDlg derives its own first folder from it.
  // The dialog gets a pointer to the settings' string, which must therefore stay unchanged until
  // DoModal returns.
  if (text.IsEmpty() && settings.KeepHistory && !settings.LastQuickOpenPath.IsEmpty())
    dialog.m_ofn.lpstrInitialDir = settings.LastQuickOpenPath;
}

}  // namespace

COpenDlg::COpenDlg(CWnd* parent) : CQMVThemeResizableDialog(IDD_OPEN_DLG, parent) {}

BEGIN_MESSAGE_MAP(COpenDlg, CQMVThemeResizableDialog)
ON_BN_CLICKED(IDC_OPEN_BROWSE, &COpenDlg::OnBrowseFile)
ON_BN_CLICKED(IDC_OPEN_DUB_BROWSE, &COpenDlg::OnBrowseDubFile)
ON_BN_CLICKED(IDOK, &COpenDlg::OnOk)
ON_UPDATE_COMMAND_UI(IDC_OPEN_DUB_LABEL, &COpenDlg::OnUpdateDub)
ON_UPDATE_COMMAND_UI(IDC_OPEN_DUB_COMBO, &COpenDlg::OnUpdateDub)
ON_UPDATE_COMMAND_UI(IDC_OPEN_DUB_BROWSE, &COpenDlg::OnUpdateDub)
ON_UPDATE_COMMAND_UI(IDOK, &COpenDlg::OnUpdateOk)
END_MESSAGE_MAP()

void COpenDlg::DoDataExchange(CDataExchange* dx) {
  CQMVThemeResizableDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_OPEN_ICON, m_icon);
  DDX_Control(dx, IDC_OPEN_COMBO, m_openBox);
  DDX_CBString(dx, IDC_OPEN_COMBO, m_openText);
  DDX_Control(dx, IDC_OPEN_DUB_COMBO, m_dubBox);
  DDX_CBString(dx, IDC_OPEN_DUB_COMBO, m_dubText);
  DDX_Control(dx, IDC_OPEN_DUB_LABEL, m_dubLabel);
  DDX_Check(dx, IDC_OPEN_APPEND, m_bAppendToPlaylist);
}

TrackSizeFactors COpenDlg::GetTrackSizeFactors() const {
  // As tall as the template; up to twice as wide.
  TrackSizeFactors factors;
  factors.maxWidth = 2.0;
  factors.maxHeight = 1.0;
  factors.useMax = true;
  return factors;
}

BOOL COpenDlg::OnInitDialog() {
  CQMVThemeResizableDialog::OnInitDialog();
  SetStaticIcon(IDC_OPEN_ICON, MAKEINTRESOURCEW(IDR_MAINFRAME_ICON), false);

  CAppSettings& settings = *AfxGetAppSettings();
  {
    CMediaHistoryList& history = settings.m_mediaHistory;
    // Held over both the read and the walk, so that no other thread using this lock changes the
    // entries in between.
    std::lock_guard<std::recursive_mutex> lock(history.Lock());
    history.ReadMediaHistory();
    m_openBox.ResetContent();
    for (const MediaHistoryEntry& entry : history.entries) {
      // An entry may stand for several files; only its first name is offered.
      if (!entry.fileNames.empty() && !entry.fileNames.front().IsEmpty()) m_openBox.AddString(entry.fileNames.front());
    }
  }
  FitComboDropDownWidth(m_openBox.GetSafeHwnd());

  CRecentFileAndURLList& dubs = settings.MRUDub;
  dubs.ReadList();
  m_dubBox.ResetContent();
  for (int i = 0; i < dubs.GetSize(); ++i) {
    if (!dubs[i].IsEmpty()) m_dubBox.AddString(dubs[i]);
  }
  FitComboDropDownWidth(m_dubBox.GetSafeHwnd());

  // The most recent entry is offered; the dub box starts empty.
  if (m_openBox.GetCount() > 0 && m_openBox.GetCurSel() != 0) m_openBox.SetCurSel(0);

  // The object lives for the whole run: each use starts afresh, except the
  // check box, which keeps what the user last left in it.
  m_fileNames.clear();
  // Emptying the members leaves the boxes as they are: the entry selected above comes back into
  // m_openText with the next ReadTexts or UpdateData.
  m_openText.Empty();
  m_dubText.Empty();
  m_bMultipleFiles = false;
  m_bAppendToPlaylist = FALSE;

  InitLayout();
  ApplyTheme();
  return TRUE;
}

void COpenDlg::InitLayout() {
  AddAnchor(IDC_OPEN_COMBO, TOP_LEFT, TOP_RIGHT);
  AddAnchor(IDC_OPEN_DUB_COMBO, TOP_LEFT, TOP_RIGHT);
  AddAnchor(IDC_OPEN_BROWSE, TOP_RIGHT);
  AddAnchor(IDC_OPEN_DUB_BROWSE, TOP_RIGHT);
  AddAnchor(IDOK, TOP_RIGHT);
  AddAnchor(IDCANCEL, TOP_RIGHT);
  AddAnchor(IDC_OPEN_DUB_LABEL, TOP_LEFT, TOP_RIGHT);
}

void COpenDlg::OnBrowseFile() {
  // Brings the typed text into m_openText, which is proposed to the file dialog as its name.
  UpdateData();
  CAppSettings& settings = *AfxGetAppSettings();
  CString filter;
  std::vector<CString> masks;
  settings.m_Formats.BuildOpenFilter(filter, masks);

  COpenFileDlg dialog(masks, true, nullptr, m_openText, BrowseFlags(true, settings), filter, this);
  StartInLastFolder(dialog, m_openText, settings);
  if (dialog.DoModal() != IDOK) return;

  m_fileNames.clear();
  GetFileDialogResultPaths(dialog, m_fileNames);
  if (!m_fileNames.empty()) {
    if (settings.KeepHistory) settings.LastQuickOpenPath = GetParentFolder(m_fileNames.front());
    const CString& first = m_fileNames.front();
    // A trailing backslash or "*" marks a folder. "C:\Clips\" or two files end the dialog here,
    // while "C:\Clips\a.mkv" alone goes into the box, where a dub can still be added before OK.
    if (m_fileNames.size() > 1 || first.Right(1) == L"\\" || first.Right(1) == L"*") {
      m_bMultipleFiles = true;
      EndDialog(IDOK);
      return;
    }
  }
  m_openBox.SetWindowText(dialog.GetPathName());
}

void COpenDlg::OnBrowseDubFile() {
  UpdateData();
  CAppSettings& settings = *AfxGetAppSettings();
  CString filter;
  std::vector<CString> masks;
  settings.m_Formats.BuildAudioOpenFilter(filter, masks);

  COpenFileDlg dialog(masks, false, nullptr, m_dubText, BrowseFlags(false, settings), filter, this);
  StartInLastFolder(dialog, m_dubText, settings);
  if (dialog.DoModal() == IDOK) m_dubBox.SetWindowText(dialog.GetPathName());
}

void COpenDlg::OnOk() {
  UpdateData();
  m_fileNames.clear();
  // The address is pushed even when it is empty, so a dub, if there is one, is always the second
  // name.
  m_fileNames.push_back(TrimQuotes(m_openText));
  // OnUpdateDub disables the box for an address that takes no dub; a text left in it is then not
  // returned.
  if (m_dubBox.IsWindowEnabled() && !m_dubText.IsEmpty()) m_fileNames.push_back(TrimQuotes(m_dubText));
  m_bMultipleFiles = false;
  EndDialog(IDOK);
}

// Copies just the two texts from their controls; unlike UpdateData it leaves the check box's
// member alone. False means that there are no texts to judge yet, and the callers then leave the
// state of their controls unchanged.
bool COpenDlg::ReadTexts() {
  // The first update runs before initialisation has bound the controls.
  if (!m_openBox.GetSafeHwnd() || !m_dubBox.GetSafeHwnd()) return false;
  m_openBox.GetWindowText(m_openText);
  m_dubBox.GetWindowText(m_dubText);
  return true;
}

void COpenDlg::OnUpdateDub(CCmdUI* ui) {
  if (!ReadTexts()) return;
  // A Flash movie plays in its own engine, without a dub.
  ui->Enable(CMediaFormats::GetEngineForPath(m_openText) == 0);
}

void COpenDlg::OnUpdateOk(CCmdUI* ui) {
  if (!ReadTexts()) return;
  // Either text is enough, so OnOk can run with an empty address and a dub.
  ui->Enable(!m_openText.IsEmpty() || !m_dubText.IsEmpty());
}
