/*
 * Shows the player's commands with their ids in a list and returns the one picked. Typing restarts
 * a short timer, and when it fires FilterList rebuilds the rows from the command table in the
 * settings. A rebuild leaves OK disabled until OnItemChanged sees a row gain focus or selection.
 * OnOK then reads the command from the marked row into m_selectedID.
 */
#include "dialogs/AddCommandDlg.h"

#include "app/VendrakeApp.h"
#include "platform/comctl/commctrl.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CAddCommandDlg, CQMVThemeResizableDialog)

BEGIN_MESSAGE_MAP(CAddCommandDlg, CQMVThemeResizableDialog)
ON_EN_CHANGE(IDC_ADDCOMMAND_FILTER, &CAddCommandDlg::OnChangeFilterEdit)
ON_WM_TIMER()
ON_NOTIFY(LVN_ITEMCHANGED, IDC_ADDCOMMAND_LIST, &CAddCommandDlg::OnItemChanged)
END_MESSAGE_MAP()

namespace {

constexpr UINT_PTR kFilterTimer = 2;

CString CommandText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

}  // namespace

CAddCommandDlg::CAddCommandDlg(CWnd* parent) : CQMVThemeResizableDialog(IDD_ADDCOMMAND, parent) {}

void CAddCommandDlg::DoDataExchange(CDataExchange* dx) {
  CQMVThemeResizableDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_ADDCOMMAND_LIST, m_list);
}

void CAddCommandDlg::AddRow(int at, const wmcmd& command) {
  const int item = m_list.InsertItem(at, CommandText(command.nameStringId));
  CString id;
  id.Format(L"%d", static_cast<int>(command.cmd));
  m_list.SetItemText(item, 1, id);
  // The row carries its command id as item data, so OnOK finds the command whatever order the rows
  // are in.
  m_list.SetItemData(item, command.cmd);
}

BOOL CAddCommandDlg::OnInitDialog() {
  CQMVThemeResizableDialog::OnInitDialog();
  DWORD style = LVS_EX_FULLROWSELECT | LVS_EX_COLUMNSNAPPOINTS;
  if (!IsThemedDrawingOn()) style |= LVS_EX_DOUBLEBUFFER | LVS_EX_GRIDLINES;
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | style);
  m_list.InsertColumn(0, CommandText(IDS_ADDCOMMAND_COMMAND), LVCFMT_LEFT, 200);
  m_list.InsertColumn(1, L"ID", LVCFMT_LEFT, 60);
  // The rows go in before the columns are sized, because the automatic widths are measured from
  // the texts in the list.
  FilterList();
  m_list.SetColumnWidth(0, LVSCW_AUTOSIZE_USEHEADER);
  m_list.SetColumnWidth(1, LVSCW_AUTOSIZE_USEHEADER);
  // A larger window gives the list the room; the filter stays as it is.
  AddAnchor(IDC_ADDCOMMAND_LIST, TOP_LEFT, BOTTOM_RIGHT);
  AddAnchor(IDOK, BOTTOM_RIGHT);
  AddAnchor(IDCANCEL, BOTTOM_RIGHT);
  ApplyTheme();
  return TRUE;
}

void CAddCommandDlg::FilterList() {
  // Emptying the list drops the selection, so OK stays off until a row is chosen again.
  GetDlgItem(IDOK)->EnableWindow(FALSE);
  CString filter;
  GetDlgItemText(IDC_ADDCOMMAND_FILTER, filter);
  filter.MakeLower();
  m_list.SetRedraw(FALSE);
  m_list.DeleteAllItems();
  if (CAppSettings* s = AfxGetAppSettings()) {
    for (const wmcmd& command : s->wmcmds) {
      if (filter.IsEmpty()) {
        AddRow(m_list.GetItemCount(), command);
        continue;
      }
      // Name and filter are both in lower case, so case does not count. The id is matched as
      // decimal text anywhere in it: "80" finds 800 as well as 1802.
      CString name = CommandText(command.nameStringId);
      name.MakeLower();
      CString id;
      id.Format(L"%d", static_cast<int>(command.cmd));
      // Matches go first, so the filtered list runs from the end of the table.
      if (name.Find(filter) >= 0 || id.Find(filter) >= 0) AddRow(0, command);
    }
  }
  m_list.SetRedraw(TRUE);
  m_list.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
}

void CAddCommandDlg::OnChangeFilterEdit() {
  // Each change starts the 100 ms wait again, so a quick run of keys costs one rebuild.
  if (m_nFilterTimerID) KillTimer(m_nFilterTimerID);
  m_nFilterTimerID = SetTimer(kFilterTimer, 100, nullptr);
}

void CAddCommandDlg::OnTimer(UINT_PTR id) {
  if (m_nFilterTimerID && id == m_nFilterTimerID) {
    KillTimer(m_nFilterTimerID);
    m_nFilterTimerID = 0;
    FilterList();
    return;
  }
  CQMVThemeResizableDialog::OnTimer(id);
}

void CAddCommandDlg::OnItemChanged(NMHDR* header, LRESULT* result) {
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  *result = 0;
  // Changes of text or item data, such as those AddRow makes, say nothing about the selection.
  if (!(change->uChanged & LVIF_STATE)) return;
  GetDlgItem(IDOK)->EnableWindow((change->uNewState & (LVIS_FOCUSED | LVIS_SELECTED)) != 0);
}

void CAddCommandDlg::OnOK() {
  UpdateData(TRUE);
  // The mark is -1 when no row was ever picked, and m_selectedID then keeps its value.
  const int mark = static_cast<int>(m_list.SendMessage(LVM_GETSELECTIONMARK));
  if (mark >= 0) m_selectedID = static_cast<WORD>(m_list.GetItemData(mark));
  CQMVThemeResizableDialog::OnOK();
}
