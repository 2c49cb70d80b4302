/*
 * Moves the update-check settings between the stored settings and the page, and runs the export,
 * reset and colour-control buttons. OnInitDialog fills the bound members from the settings;
 * OnApply reads the controls back through DoDataExchange, where a delay out of range stops it
 * before anything is stored. Both exports first go through ApplyPendingChanges, because they write
 * what is stored and not what the pages show, then ask for a path and report the outcome. Reset
 * and the colour controls close the property sheet around the page by pressing its buttons.
 */
#include "options/PPageMisc.h"

#include <algorithm>

#include "app/VendrakeApp.h"
#include "options/OptionsIds.h"
#include "options/PPageSheet.h"
#include "platform/comctl/PropertySheet.h"
#include "platform/comctl/commctrl.h"
#include "platform/mfc/afxdlgs.h"
#include "theme/MessageBoxDialog.h"

IMPLEMENT_DYNAMIC(CPPageMisc, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageMisc, CQMVThemePPageBase)
ON_BN_CLICKED(IDC_MISC_RESET, &CPPageMisc::OnBnClickedReset)
ON_BN_CLICKED(IDC_MISC_EXPORT, &CPPageMisc::OnBnClickedExport)
ON_BN_CLICKED(IDC_MISC_EXPORT_KEYS, &CPPageMisc::OnBnClickedExportKeys)
ON_BN_CLICKED(IDC_MISC_COLOR_CONTROLS, &CPPageMisc::OnBnClickedColorControls)
ON_UPDATE_COMMAND_UI(IDC_MISC_UPDATER_DELAY, &CPPageMisc::OnUpdateDelayEditBox)
ON_UPDATE_COMMAND_UI(IDC_MISC_UPDATER_SPIN, &CPPageMisc::OnUpdateDelayEditBox)
ON_UPDATE_COMMAND_UI(IDC_MISC_UPDATER_LABEL, &CPPageMisc::OnUpdateDelayEditBox)
ON_UPDATE_COMMAND_UI(IDC_MISC_UPDATER_UNIT, &CPPageMisc::OnUpdateDelayEditBox)
END_MESSAGE_MAP()

namespace {

constexpr UINT kColorControlsCommand = 33464;
// Child id under which ApplyPendingChanges looks for the sheet's Apply button.
constexpr int kApplyButton = 12321;

// The edit control's balloon request (EM_SHOWBALLOONTIP).
struct EditBalloonTip {
  // The control reads this through a raw pointer, so the order and types of the fields must stay
  // as they are, and cbStruct must hold the size of the whole struct.
  DWORD cbStruct;
  LPCWSTR pszTitle;
  LPCWSTR pszText;
  INT ttiIcon;
};

CString Caption(UINT id) { return LoadPageString(id); }

}  // namespace

CPPageMisc::CPPageMisc() : CQMVThemePPageBase(IDD_PPAGEMISC, IDD_PPAGEMISC) {}

void CPPageMisc::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Check(dx, IDC_MISC_UPDATER_CHECK, m_updaterAutoCheck);
  DDX_Text(dx, IDC_MISC_UPDATER_DELAY, m_nUpdaterDelay);
  DDX_Control(dx, IDC_MISC_UPDATER_SPIN, m_updaterDelaySpin);
  // Checked while saving only, so filling the controls cannot fail here. 1 and 365 pass, 0 and 366
  // are refused.
  if (dx->m_bSaveAndValidate && (m_nUpdaterDelay < 1 || m_nUpdaterDelay > 365)) {
    // The tip stores bare pointers into these two strings, so they are named locals that outlive
    // the SendMessage call.
    const CString title = Caption(IDS_MISC_INVALID_DELAY), text = Caption(IDS_MISC_DELAY_RANGE);
    EditBalloonTip tip{sizeof(EditBalloonTip), title.GetString(), text.GetString(), TTI_ERROR};
    CWnd* edit = GetDlgItem(IDC_MISC_UPDATER_DELAY);
    // Where the edit shows no balloon the same words come in a message box.
    if (!edit || !edit->SendMessage(EM_SHOWBALLOONTIP, 0, reinterpret_cast<LPARAM>(&tip)))
      ThemedMessageBox(this, text, title, MB_ICONERROR | MB_OK);
    // Names the field that gets the focus back. Fail then leaves by an exception, which makes
    // UpdateData return FALSE, so nothing may be placed after it.
    dx->PrepareEditCtrl(IDC_MISC_UPDATER_DELAY);
    dx->Fail();
  }
}

BOOL CPPageMisc::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  CreateToolTips();
  CVendrakeApp* app = AfxGetVendrakeApp();
  // The keys are written as a .reg file, so the button is off when the main store is not the
  // registry.
  if (app && !app->m_mainStore.IsRegistry()) GetDlgItem(IDC_MISC_EXPORT_KEYS)->EnableWindow(FALSE);
  if (CAppSettings* s = AfxGetAppSettings()) {
    m_updaterAutoCheck = s->UpdaterAutoCheck > 0;
    // A stored delay out of range would refuse every Apply through a field
    // nobody can see: it is brought into range here.
    m_nUpdaterDelay = std::clamp(s->UpdaterDelay, 1, 365);
  }
  // The same limits as the clamp above and the check in DoDataExchange; change all three together.
  m_updaterDelaySpin.SetRange32(1, 365);
  AlignControls();
  UpdateData(FALSE);
  // Hidden controls still take part in the data exchange, so OnApply reads their values back as
  // usual.
  for (int id : {IDC_MISC_UPDATER_CHECK, IDC_MISC_UPDATER_DELAY, IDC_MISC_UPDATER_SPIN, IDC_MISC_UPDATER_LABEL,
                 IDC_MISC_UPDATER_UNIT})
    GetDlgItem(id)->ShowWindow(SW_HIDE);
  return TRUE;
}

void CPPageMisc::AlignControls() { AlignPageControls(this, {{IDC_MISC_UPDATER_LABEL, IDC_MISC_UPDATER_DELAY}}, false); }

BOOL CPPageMisc::OnApply() {
  if (!UpdateData(TRUE)) return FALSE;
  if (CAppSettings* s = AfxGetAppSettings()) {
    s->UpdaterAutoCheck = m_updaterAutoCheck ? 1 : 0;
    s->UpdaterDelay = m_nUpdaterDelay;
  }
  return CQMVThemePPageBase::OnApply();
}

void CPPageMisc::OnUpdateDelayEditBox(CCmdUI* ui) { ui->Enable(IsDlgButtonChecked(IDC_MISC_UPDATER_CHECK)); }

// An enabled Apply button is taken as the sign of changes waiting. Yes applies the sheet, No
// exports the settings as stored; with no sheet or no Apply button the export simply goes on.
bool CPPageMisc::ApplyPendingChanges() {
  CWnd* sheet = GetParent();
  CWnd* apply = sheet ? sheet->GetDlgItem(kApplyButton) : nullptr;
  if (!apply || !apply->IsWindowEnabled()) return true;
  const int answer = ThemedMessageBox(this, Caption(IDS_MISC_UNSAVED), Caption(IDS_MISC_EXPORT_TITLE),
                                      MB_ICONWARNING | MB_YESNOCANCEL);
  if (answer == IDCANCEL) return false;
  // Sent, not posted: the export that follows must see the applied changes.
  if (answer == IDYES) sheet->SendMessage(PSM_APPLY);
  return true;
}

bool CPPageMisc::AskForFile(LPCTSTR extension, LPCTSTR name, CString& path) {
  CFileDialog dialog(FALSE, extension, name, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr, this);
  if (dialog.DoModal() != IDOK) return false;
  path = dialog.GetPathName();
  return true;
}

void CPPageMisc::OnBnClickedExport() {
  if (!ApplyPendingChanges()) return;
  CVendrakeApp* app = AfxGetVendrakeApp();
  if (!app) return;
  // Also completes the proposed name: qmv-kx-settings.reg for a registry store, otherwise
  // qmv-kx-settings.zip.
  const CString extension = app->m_mainStore.IsRegistry() ? L"reg" : L"zip";
  CString path;
  if (!AskForFile(extension, L"qmv-kx-settings." + extension, path)) return;
  if (app->ExportSettings(path, L""))
    ThemedMessageBox(this, Caption(IDS_MISC_EXPORTED), Caption(IDS_MISC_EXPORT_TITLE), MB_ICONINFORMATION | MB_OK);
  else
    ThemedMessageBox(this, Caption(IDS_MISC_EXPORT_FAILED), Caption(IDS_MISC_EXPORT_TITLE), MB_ICONERROR | MB_OK);
}

void CPPageMisc::OnBnClickedExportKeys() {
  if (!ApplyPendingChanges()) return;
  CVendrakeApp* app = AfxGetVendrakeApp();
  if (!app) return;
  CString path;
  if (!AskForFile(L"reg", L"qmv-kx-keys.reg", path)) return;
  // Cleared first, so that an older error cannot pass for the ERROR_FILE_NOT_FOUND tested below.
  SetLastError(ERROR_SUCCESS);
  if (app->ExportSettings(path, L"Commands2")) {
    // The mouse bindings go to a second file, asked for once the keys are written. Cancelling that
    // dialog leaves the keys file in place and the success message still follows.
    CString mousePath;
    if (app->m_mainStore.IsRegistry() && AskForFile(L"reg", L"qmv-kx-mouse.reg", mousePath))
      app->ExportSettings(mousePath, L"Mouse");
    ThemedMessageBox(this, Caption(IDS_MISC_EXPORTED), Caption(IDS_MISC_EXPORT_TITLE), MB_ICONINFORMATION | MB_OK);
  } else if (GetLastError() == ERROR_FILE_NOT_FOUND) {
    // A missing key is reported as information: there are no customised keys to export.
    ThemedMessageBox(this, Caption(IDS_MISC_NO_KEYS), Caption(IDS_MISC_EXPORT_TITLE), MB_ICONINFORMATION | MB_OK);
  } else {
    ThemedMessageBox(this, Caption(IDS_MISC_EXPORT_FAILED), Caption(IDS_MISC_EXPORT_TITLE), MB_ICONERROR | MB_OK);
  }
}

void CPPageMisc::OnBnClickedReset() {
  // No is the default button, so pressing Enter at once resets nothing.
  if (ThemedMessageBox(this, Caption(IDS_MISC_RESET_QUESTION), Caption(IDS_MISC_RESET_TITLE),
                       MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) != IDYES)
    return;
  // Comes before the sheet starts to close. No setting is reset here: whoever opened the sheet
  // learns of the request from the ResetSettings result.
  if (CAppSettings* s = AfxGetAppSettings()) s->StopSaving();
  if (auto* sheet = dynamic_cast<CPropertySheet*>(GetParent())) {
    sheet->EndDialog(SheetResult::ResetSettings);
    // Cancel closes the pages without applying their pending changes.
    sheet->PressButton(PSBTN_CANCEL);
  }
}

void CPPageMisc::OnBnClickedColorControls() {
  // OK applies pending changes and closes the sheet. The command is posted, so this handler
  // returns before the main window acts on it.
  if (auto* sheet = dynamic_cast<CPropertySheet*>(GetParent())) sheet->PressButton(PSBTN_OK);
  if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, kColorControlsCommand);
}
