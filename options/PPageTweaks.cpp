/*
 * Copies a handful of playback and window settings into page members on opening and back into the
 * settings on Apply. DoDataExchange carries them between members and controls, except the
 * fast-seek method, which is read and set directly on its combo box. The Default button changes
 * just the three jump fields, and nothing is stored until OnApply runs.
 */
#include "options/PPageTweaks.h"

#include "app/VendrakeApp.h"
#include "options/OptionsIds.h"
#include "platform/comctl/commctrl.h"

IMPLEMENT_DYNAMIC(CPPageTweaks, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageTweaks, CQMVThemePPageBase)
ON_UPDATE_COMMAND_UI(IDC_TWEAKS_FASTSEEK_METHOD, &CPPageTweaks::OnUpdateFastSeek)
ON_BN_CLICKED(IDC_TWEAKS_DEFAULT, &CPPageTweaks::OnBnClickedDefault)
ON_NOTIFY_EX(TTN_NEEDTEXTW, 0, &CPPageTweaks::OnToolTipNotify)
END_MESSAGE_MAP()

CPPageTweaks::CPPageTweaks() : CQMVThemePPageBase(IDD_PPAGETWEAKS, IDD_PPAGETWEAKS) {}

void CPPageTweaks::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Text(dx, IDC_TWEAKS_JUMP_S, m_nJumpDistS);
  DDX_Text(dx, IDC_TWEAKS_JUMP_M, m_nJumpDistM);
  DDX_Text(dx, IDC_TWEAKS_JUMP_L, m_nJumpDistL);
  DDX_Check(dx, IDC_TWEAKS_HIDE_POINTER, m_fHideWindowedMousePointer);
  DDX_Check(dx, IDC_TWEAKS_LCD, m_fLCDSupport);
  DDX_Check(dx, IDC_TWEAKS_PREVENT_MINIMIZE, m_fPreventMinimize);
  DDX_Check(dx, IDC_TWEAKS_SEARCH_IN_FOLDER, m_fUseSearchInFolder);
  DDX_Check(dx, IDC_TWEAKS_FASTSEEK, m_bFastSeek);
  DDX_Control(dx, IDC_TWEAKS_FASTSEEK_METHOD, m_FastSeekMethod);
}

BOOL CPPageTweaks::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  // Without settings the second entry, nearest keyframe, is selected. The stored method is the
  // entry's index, so the order of the strings below must not change.
  int method = 1;
  if (CAppSettings* s = AfxGetAppSettings()) {
    m_nJumpDistS = s->JumpDistS;
    m_nJumpDistM = s->JumpDistM;
    m_nJumpDistL = s->JumpDistL;
    m_fHideWindowedMousePointer = s->HideWindowedMousePointer;
    m_fLCDSupport = s->LcdSupport;
    m_fPreventMinimize = s->PreventMinimize;
    m_fUseSearchInFolder = s->UseSearchInFolder;
    m_bFastSeek = s->FastSeek;
    method = s->FastSeekMethod;
  }
  FillComboStrings(m_FastSeekMethod, {IDS_TWEAKS_LATEST_KEYFRAME, IDS_TWEAKS_NEAREST_KEYFRAME});
  m_FastSeekMethod.SetCurSel(method);
  CreateToolTips();
  CreateDialogToolTips(this);
  UpdateData(FALSE);
  return TRUE;
}

BOOL CPPageTweaks::OnApply() {
  // A field that cannot be read stops here, before any setting has been touched.
  if (!UpdateData(TRUE)) return FALSE;
  if (CAppSettings* s = AfxGetAppSettings()) {
    s->JumpDistS = m_nJumpDistS;
    s->JumpDistM = m_nJumpDistM;
    s->JumpDistL = m_nJumpDistL;
    s->PreventMinimize = m_fPreventMinimize != FALSE;
    s->UseSearchInFolder = m_fUseSearchInFolder != FALSE;
    s->HideWindowedMousePointer = m_fHideWindowedMousePointer != FALSE;
    s->LcdSupport = m_fLCDSupport != FALSE;
    s->FastSeek = m_bFastSeek != FALSE;
    s->FastSeekMethod = m_FastSeekMethod.GetCurSel();
  }
  return CQMVThemePPageBase::OnApply();
}

// Asks the check box itself, because m_bFastSeek does not follow a click until the next
// UpdateData.
void CPPageTweaks::OnUpdateFastSeek(CCmdUI* ui) { ui->Enable(IsDlgButtonChecked(IDC_TWEAKS_FASTSEEK)); }

void CPPageTweaks::OnBnClickedDefault() {
  // Written to the fields only; the members follow at Apply. The values equal the members' initial
  // ones in the class.
  SetDlgItemInt(IDC_TWEAKS_JUMP_S, 1000);
  SetDlgItemInt(IDC_TWEAKS_JUMP_M, 5000);
  SetDlgItemInt(IDC_TWEAKS_JUMP_L, 20000);
  SetModified();
}

BOOL CPPageTweaks::OnToolTipNotify(UINT, NMHDR* header, LRESULT* result) {
  auto* tip = reinterpret_cast<TOOLTIPTEXTW*>(header);
  const UINT_PTR id = ToolTipControlId(header);
  // FALSE leaves the request unhandled for other controls and when the combo box has no text to
  // give.
  if (id != IDC_TWEAKS_FASTSEEK_METHOD || !FillComboToolTip(m_FastSeekMethod, tip)) return FALSE;
  *result = 0;
  return TRUE;
}
