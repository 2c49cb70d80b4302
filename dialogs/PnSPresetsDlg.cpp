/*
 * Edits a vector of preset lines through a list box and five fields. The list holds only the
 * names, and an item's index is also its preset's index in m_pnspresets, so New, Delete, Move and
 * Set change both together. Selecting an item parses its line into the fields; Set formats the
 * fields back into a line. The update handlers turn the buttons on and off by the selection and
 * the field values. OnInitDialog fills the list from m_pnspresets, which must be set before the
 * dialog opens.
 */
#include "dialogs/PnSPresetsDlg.h"

#include <cwchar>

IMPLEMENT_DYNAMIC(CPnSPresetsDlg, CQMVThemeResizableDialog)

BEGIN_MESSAGE_MAP(CPnSPresetsDlg, CQMVThemeResizableDialog)
ON_LBN_SELCHANGE(IDC_PNS_LIST, &CPnSPresetsDlg::OnSelChange)
ON_BN_CLICKED(IDC_PNS_NEW, &CPnSPresetsDlg::OnNew)
ON_BN_CLICKED(IDC_PNS_DELETE, &CPnSPresetsDlg::OnDelete)
ON_BN_CLICKED(IDC_PNS_UP, &CPnSPresetsDlg::OnUp)
ON_BN_CLICKED(IDC_PNS_DOWN, &CPnSPresetsDlg::OnDown)
ON_BN_CLICKED(IDC_PNS_SET, &CPnSPresetsDlg::OnSet)
ON_UPDATE_COMMAND_UI(IDC_PNS_NEW, &CPnSPresetsDlg::OnUpdateNew)
ON_UPDATE_COMMAND_UI(IDC_PNS_DELETE, &CPnSPresetsDlg::OnUpdateDelete)
ON_UPDATE_COMMAND_UI(IDC_PNS_UP, &CPnSPresetsDlg::OnUpdateUp)
ON_UPDATE_COMMAND_UI(IDC_PNS_DOWN, &CPnSPresetsDlg::OnUpdateDown)
ON_UPDATE_COMMAND_UI(IDC_PNS_SET, &CPnSPresetsDlg::OnUpdateSet)
END_MESSAGE_MAP()

namespace {

// The numbers lie within the ranges below, so a new preset passes the test for Set.
constexpr wchar_t kNewPnSPreset[] = L"New,0.5,0.5,1.0,1.0";

// Both ends count: 1.5 passes, 1.6 does not. These limits govern only the Set button; the fields
// clamp by SetNumberRange.
bool InPosRange(double v) { return v >= -0.5 && v <= 1.5; }
bool InZoomRange(double v) { return v >= 0.2 && v <= 5.0; }

}  // namespace

void ParsePnSPreset(const CString& preset, CString& name, float& px, float& py, float& zx, float& zy) {
  float* values[] = {&px, &py, &zx, &zy};
  int piece = 0;
  for (int start = 0; start <= preset.GetLength();) {
    int comma = preset.Find(L',', start);
    // The end of the line counts as a comma, which then puts start past the length and ends the
    // loop.
    if (comma < 0) comma = preset.GetLength();
    const CString text = preset.Mid(start, comma - start);
    start = comma + 1;
    // Empty pieces take no place: "Wide,0.5,,1.0" gives px 0.5 and py 1.0.
    if (text.IsEmpty()) continue;
    if (piece == 0) {
      name = text;
    } else if (piece <= 4) {
      float value = 0;
      if (swscanf(text.GetString(), L"%f", &value) == 1) *values[piece - 1] = value;
    }
    // A number that does not read still takes its place: "A,x,0.3" leaves px alone and sets py to
    // 0.3. Pieces after the fifth are ignored.
    ++piece;
  }
}

CPnSPresetsDlg::CPnSPresetsDlg(CWnd* parent) : CQMVThemeResizableDialog(IDD_PNSPRESETS, parent) {}

// Call it before the dialog opens: OnInitDialog copies the range into the fields once.
void CPnSPresetsDlg::SetNumberRange(float minimum, float maximum) {
  m_minimum = minimum;
  m_maximum = maximum;
}

void CPnSPresetsDlg::DoDataExchange(CDataExchange* dx) {
  CQMVThemeResizableDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_PNS_NAME, m_PnSPreset);
  DDX_Control(dx, IDC_PNS_LIST, m_list);
  DDX_Control(dx, IDC_PNS_POSX, m_PosX);
  DDX_Control(dx, IDC_PNS_POSY, m_PosY);
  DDX_Control(dx, IDC_PNS_ZOOMX, m_ZoomX);
  DDX_Control(dx, IDC_PNS_ZOOMY, m_ZoomY);
}

BOOL CPnSPresetsDlg::OnInitDialog() {
  CQMVThemeResizableDialog::OnInitDialog();
  for (CQMVThemeFloatEdit* edit : {&m_PosX, &m_PosY, &m_ZoomX, &m_ZoomY}) {
    edit->m_minimum = m_minimum;
    edit->m_maximum = m_maximum;
  }
  for (const CString& preset : m_pnspresets) {
    CString name;
    float px = 0, py = 0, zx = 0, zy = 0;
    ParsePnSPreset(preset, name, px, py, zx, zy);
    // Added even when the name is empty, to keep list and vector in step.
    m_list.AddString(name);
  }
  if (m_list.GetCount() > 0) {
    m_list.SetCurSel(0);
    LoadFields();
  }
  InitLayout();
  ApplyTheme();
  return TRUE;
}

void CPnSPresetsDlg::InitLayout() {
  AddAnchor(IDC_PNS_LIST, TOP_LEFT, BOTTOM_RIGHT);
  AddAnchor(IDC_PNS_NAME, BOTTOM_LEFT, BOTTOM_RIGHT);
  AddAnchor(11260, BOTTOM_LEFT, BOTTOM_RIGHT);
  for (UINT id : {IDC_PNS_POSX, IDC_PNS_POSY, IDC_PNS_ZOOMX, IDC_PNS_ZOOMY, 11261u, 11262u}) AddAnchor(id, TOP_RIGHT);
  // The "X:" and "Y:" labels beside the number fields.
  for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetNextWindow())
    if (child->GetDlgCtrlID() == -1 || child->GetDlgCtrlID() == 0xFFFF) AddAnchor(child->m_hWnd, TOP_RIGHT);
  for (UINT id : {IDC_PNS_NEW, IDC_PNS_DELETE, IDC_PNS_UP, IDC_PNS_DOWN, IDC_PNS_SET}) AddAnchor(id, BOTTOM_LEFT);
  AddAnchor(IDOK, BOTTOM_RIGHT);
  AddAnchor(IDCANCEL, BOTTOM_RIGHT);
}

// Overwrites whatever the fields hold, including edits not yet stored with Set.
void CPnSPresetsDlg::LoadFields() {
  const int selected = m_list.GetCurSel();
  if (selected >= 0 && static_cast<size_t>(selected) < m_pnspresets.size()) {
    float px = 0, py = 0, zx = 0, zy = 0;
    ParsePnSPreset(m_pnspresets[static_cast<size_t>(selected)], m_PnSPreset, px, py, zx, zy);
    // Carries the name only; the number fields are not part of the data exchange and take their
    // values directly.
    UpdateData(FALSE);
    m_PosX.SetValue(px);
    m_PosY.SetValue(py);
    m_ZoomX.SetValue(zx);
    m_ZoomY.SetValue(zy);
  } else {
    m_PnSPreset.Empty();
    UpdateData(FALSE);
    for (CQMVThemeFloatEdit* edit : {&m_PosX, &m_PosY, &m_ZoomX, &m_ZoomY}) edit->SetWindowText(L"");
  }
}

void CPnSPresetsDlg::OnSelChange() { LoadFields(); }

void CPnSPresetsDlg::OnNew() {
  m_pnspresets.emplace_back(kNewPnSPreset);
  // SetCurSel sends no LBN_SELCHANGE, so LoadFields has to be called by hand.
  m_list.SetCurSel(m_list.AddString(L"New"));
  LoadFields();
}

void CPnSPresetsDlg::OnDelete() {
  const int selected = m_list.GetCurSel();
  if (selected < 0 || static_cast<size_t>(selected) >= m_pnspresets.size()) return;
  m_list.DeleteString(static_cast<UINT>(selected));
  m_pnspresets.erase(m_pnspresets.begin() + selected);
  const int count = m_list.GetCount();
  // The next preset moves into the gap and is selected. Deleting the last of three (index 2)
  // selects 1; deleting the only one gives -1, which clears the selection and the fields.
  m_list.SetCurSel(selected < count ? selected : count - 1);
  LoadFields();
}

// Takes the preset out and puts it back at target. With A, B, C and A moved by 1, removal leaves
// B, C and insertion at 1 gives B, A, C. The fields need no reload, as the same preset stays
// selected.
void CPnSPresetsDlg::Move(int by) {
  const int selected = m_list.GetCurSel();
  const int target = selected + by;
  if (selected < 0 || target < 0 || target >= m_list.GetCount() || static_cast<size_t>(target) >= m_pnspresets.size())
    return;
  CString text;
  m_list.GetText(selected, text);
  const CString preset = m_pnspresets[static_cast<size_t>(selected)];
  m_list.DeleteString(static_cast<UINT>(selected));
  m_pnspresets.erase(m_pnspresets.begin() + selected);
  m_list.InsertString(target, text);
  m_pnspresets.insert(m_pnspresets.begin() + target, preset);
  m_list.SetCurSel(target);
}

void CPnSPresetsDlg::OnUp() { Move(-1); }
void CPnSPresetsDlg::OnDown() { Move(1); }

void CPnSPresetsDlg::OnSet() {
  const int selected = m_list.GetCurSel();
  if (selected < 0 || static_cast<size_t>(selected) >= m_pnspresets.size()) return;
  UpdateData(TRUE);
  // A comma in the name would split the line when it is parsed again, so "16,9" is stored as
  // "16.9".
  m_PnSPreset.Replace(L',', L'.');
  CString preset;
  preset.Format(L"%s,%.3f,%.3f,%.3f,%.3f", m_PnSPreset.GetString(), m_PosX.GetValue(), m_PosY.GetValue(),
                m_ZoomX.GetValue(), m_ZoomY.GetValue());
  m_pnspresets[static_cast<size_t>(selected)] = preset;
  // A list box cannot rename an item, so it is replaced, which drops the selection; hence the
  // SetCurSel.
  m_list.DeleteString(static_cast<UINT>(selected));
  m_list.InsertString(selected, m_PnSPreset);
  m_list.SetCurSel(selected);
}

void CPnSPresetsDlg::OnOK() {
  // Edits of the selected preset are stored even if Set was not pressed.
  if (m_list.GetCurSel() >= 0) OnSet();
  CQMVThemeResizableDialog::OnOK();
}

// Asked already before the controls are bound: everything waits.
bool CPnSPresetsDlg::FieldsReady(CCmdUI* ui) {
  // m_ZoomY is the last control DoDataExchange binds, so its window means the others are bound
  // too.
  if (m_list.GetSafeHwnd() && m_ZoomY.GetSafeHwnd()) return true;
  ui->Enable(FALSE);
  return false;
}

void CPnSPresetsDlg::OnUpdateNew(CCmdUI* ui) {
  if (!FieldsReady(ui)) return;
  const int count = m_list.GetCount();
  CString last;
  if (count > 0) m_list.GetText(count - 1, last);
  // One unrenamed preset at the end blocks adding another.
  ui->Enable(count <= 0 || last != L"New");
}

void CPnSPresetsDlg::OnUpdateDelete(CCmdUI* ui) {
  if (!FieldsReady(ui)) return;
  ui->Enable(m_list.GetCurSel() >= 0);
}

void CPnSPresetsDlg::OnUpdateUp(CCmdUI* ui) {
  if (!FieldsReady(ui)) return;
  ui->Enable(m_list.GetCurSel() > 0);
}

void CPnSPresetsDlg::OnUpdateDown(CCmdUI* ui) {
  if (!FieldsReady(ui)) return;
  const int selected = m_list.GetCurSel();
  ui->Enable(selected >= 0 && selected < m_list.GetCount() - 1);
}

void CPnSPresetsDlg::OnUpdateSet(CCmdUI* ui) {
  if (!FieldsReady(ui)) return;
  CString name;
  // Read from the control, since m_PnSPreset does not follow the typing until UpdateData(TRUE).
  GetDlgItemText(IDC_PNS_NAME, name);
  ui->Enable(m_list.GetCurSel() >= 0 && !name.IsEmpty() && InPosRange(m_PosX.GetValue()) &&
             InPosRange(m_PosY.GetValue()) && InZoomRange(m_ZoomX.GetValue()) && InZoomRange(m_ZoomY.GetValue()));
}
