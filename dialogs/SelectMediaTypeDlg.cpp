#include "dialogs/SelectMediaTypeDlg.h"

#include <vector>

#include "common/MediaTypeNames.h"
#include "common/PathTextHelpers.h"
#include "dialogs/ScriptAnswer.h"

IMPLEMENT_DYNAMIC(CSelectMediaType, CQMVThemeResizableDialog)

BEGIN_MESSAGE_MAP(CSelectMediaType, CQMVThemeResizableDialog)
ON_CBN_EDITCHANGE(IDC_SELECT_MEDIA_TYPE_COMBO, &CSelectMediaType::OnEditChange)
ON_UPDATE_COMMAND_UI(IDOK, &CSelectMediaType::OnUpdateOk)
END_MESSAGE_MAP()

namespace {

// The item whose text is the typed one (letter case aside), looked for from
// the second item on and the first one last; -1 when none is.
int FindTypedItem(const std::vector<CString>& items, const CString& typed) {
  const int count = static_cast<int>(items.size());
  for (int step = 0; step < count; ++step) {
    const int item = (step + 1) % count;
    if (items[item].CompareNoCase(typed) == 0) return item;
  }
  return -1;
}

// What OK gives for the text and selection: the selected candidate, else the
// typed GUID; false when OK is not possible.
bool SelectedMediaTypeOf(const std::vector<GUID>& guids, int selected, const CString& text, GUID& result) {
  if (text.IsEmpty()) return false;
  if (selected >= 0 && static_cast<size_t>(selected) < guids.size()) {
    result = guids[static_cast<size_t>(selected)];
    return true;
  }
  const GUID typed = GuidFromString(text);
  if (typed == GUID_NULL) return false;
  result = typed;
  return true;
}

}  // namespace

CSelectMediaType::CSelectMediaType(const std::vector<GUID>& guids, const GUID& current, CWnd* parent)
    : CQMVThemeResizableDialog(IDD_SELECT_MEDIA_TYPE, parent), m_guids(guids), m_guid(current) {
  m_guidstr = GuidToBracedText(current);
  if (m_guidstr.IsEmpty()) m_guidstr = GuidToBracedText(GUID_NULL);
}

bool CSelectMediaType::Choose(const std::vector<GUID>& guids, GUID& chosen, CWnd* parent) {
  CSelectMediaType dialog(guids, chosen, parent);
  std::wstring answer;
  if (AnsweredWithoutShowing(L"Select Media Type", dialog.m_guidstr.GetString(), answer)) {
    if (answer == L"cancel") return false;
    const CString typed = answer == L"ok" ? dialog.m_guidstr : CString(answer.c_str());
    std::vector<CString> names;
    for (const GUID& guid : guids) names.push_back(DescribeGuid(guid));
    return SelectedMediaTypeOf(guids, FindTypedItem(names, typed), typed, chosen);
  }
  if (dialog.DoModal() != IDOK) return false;
  chosen = dialog.m_guid;
  return true;
}

void CSelectMediaType::DoDataExchange(CDataExchange* dx) {
  CQMVThemeResizableDialog::DoDataExchange(dx);
  DDX_CBString(dx, IDC_SELECT_MEDIA_TYPE_COMBO, m_guidstr);
  DDX_Control(dx, IDC_SELECT_MEDIA_TYPE_COMBO, m_comboBox);
}

BOOL CSelectMediaType::OnInitDialog() {
  CQMVThemeResizableDialog::OnInitDialog();
  for (const GUID& guid : m_guids) m_comboBox.AddString(DescribeGuid(guid));
  UpdateData(FALSE);
  InitLayout();
  ApplyTheme();
  return TRUE;
}

void CSelectMediaType::InitLayout() {
  AddAnchor(IDC_SELECT_MEDIA_TYPE_COMBO, TOP_LEFT, TOP_RIGHT);
  AddAnchor(IDOK, BOTTOM_RIGHT);
  AddAnchor(IDCANCEL, BOTTOM_RIGHT);
}

void CSelectMediaType::OnEditChange() {
  UpdateData(TRUE);
  std::vector<CString> items;
  for (int i = 0; i < m_comboBox.GetCount(); ++i) {
    CString text;
    m_comboBox.GetLBText(i, text);
    items.push_back(text);
  }
  const int found = FindTypedItem(items, m_guidstr);
  if (found < 0) return;
  // Selecting the item puts its own text in the field: the caret stays
  // where the user typed.
  DWORD start = 0;
  m_comboBox.SendMessage(CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), 0);
  m_comboBox.SetCurSel(found);
  m_comboBox.SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(start, start));
}

void CSelectMediaType::OnUpdateOk(CCmdUI* ui) {
  // Also asked before the controls are filled: the field is read as it
  // stands, without taking it into the member.
  CString text;
  if (m_comboBox.GetSafeHwnd()) m_comboBox.GetWindowText(text);
  GUID result{};
  ui->Enable(SelectedMediaTypeOf(m_guids, m_comboBox.GetSafeHwnd() ? m_comboBox.GetCurSel() : -1, text, result));
}

void CSelectMediaType::OnOK() {
  UpdateData(TRUE);
  const int selected = m_comboBox.GetCurSel();
  if (selected >= 0 && static_cast<size_t>(selected) < m_guids.size())
    m_guid = m_guids[static_cast<size_t>(selected)];
  else
    m_guid = GuidFromString(m_guidstr);
  EndDialog(IDOK);
}
