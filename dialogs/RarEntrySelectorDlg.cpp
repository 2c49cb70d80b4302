/*
 * Lets the user pick one of the entries of a RAR archive and returns its index, or -1 for no
 * choice. Choose first checks whether the question is answered without showing the dialog, and
 * otherwise runs it modally; OnOK leaves the choice in members that Choose reads afterwards.
 * g_shown ties the running dialog to AbortShown, whose message ends it as a cancel.
 */
#include "dialogs/RarEntrySelectorDlg.h"

#include <atomic>

#include "dialogs/AbortableDialog.h"
#include "dialogs/ScriptAnswer.h"

IMPLEMENT_DYNAMIC(RarEntrySelectorDialog, CQMVThemeResizableDialog)

BEGIN_MESSAGE_MAP(RarEntrySelectorDialog, CQMVThemeResizableDialog)
ON_LBN_DBLCLK(IDC_RAR_ENTRY_LIST, &RarEntrySelectorDialog::OnListDoubleClick)
ON_MESSAGE(WM_RAR_ENTRY_ABORT, &RarEntrySelectorDialog::OnAbort)
END_MESSAGE_MAP()

namespace {

// The window of the dialog Choose shows, null while none is up.
std::atomic<HWND> g_shown{nullptr};

}  // namespace

RarEntrySelectorDialog::RarEntrySelectorDialog(const std::vector<std::wstring>& entries, CWnd* parent)
    : CQMVThemeResizableDialog(IDD_RAR_ENTRY_SELECTOR, parent), m_entries(entries) {}

int RarEntrySelectorDialog::Choose(const std::vector<std::wstring>& entries, CWnd* parent) {
  if (entries.empty()) return -1;
  std::wstring answer, listed;
  for (const std::wstring& entry : entries) listed += entry + L"\n";
  // Unseen, "Select" (the default button) takes the first member.
  if (AnsweredWithoutShowing(L"Select Media from RAR", listed, answer)) return answer == L"ok" ? 0 : -1;
  CAbortableDialog<RarEntrySelectorDialog> dialog(g_shown, entries, parent);
  const INT_PTR result = dialog.DoModal();
  // OK with no item selected leaves m_chosenName empty and counts as no choice.
  return result == IDOK && !dialog.m_chosenName.IsEmpty() ? dialog.m_chosenIndex : -1;
}

void RarEntrySelectorDialog::AbortShown() { SendToShownDialog(g_shown, WM_RAR_ENTRY_ABORT); }

void RarEntrySelectorDialog::DoDataExchange(CDataExchange* dx) {
  CQMVThemeResizableDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_RAR_ENTRY_LIST, m_list);
}

BOOL RarEntrySelectorDialog::OnInitDialog() {
  EnablePlacementPersistence(L"Dialogs\\RarEntrySelector");
  CQMVThemeResizableDialog::OnInitDialog();
  for (size_t i = 0; i < m_entries.size(); ++i) {
    const int item = m_list.AddString(m_entries[i].c_str());
    // The item carries its place in m_entries, by which OnOK looks up the name.
    if (item >= 0) m_list.SetItemData(item, i);
  }
  // Selected from the start, so that OK has an entry to take at once.
  if (m_list.GetCount() > 0) m_list.SetCurSel(0);
  InitLayout();
  ApplyTheme();
  return FALSE;
}

void RarEntrySelectorDialog::InitLayout() {
  AddAnchor(IDC_RAR_ENTRY_LIST, TOP_LEFT, BOTTOM_RIGHT);
  AddAnchor(IDOK, BOTTOM_RIGHT);
  AddAnchor(IDCANCEL, BOTTOM_RIGHT);
}

void RarEntrySelectorDialog::OnOK() {
  const int selected = m_list.GetCurSel();
  if (selected >= 0) {
    const size_t entry = m_list.GetItemData(selected);
    if (entry < m_entries.size()) {
      m_chosenName = m_entries[entry].c_str();
      m_chosenIndex = selected;
    }
  }
  EndDialog(IDOK);
}

// The notification does not tell where the click fell, so the point is tested before it counts as
// OK.
void RarEntrySelectorDialog::OnListDoubleClick() {
  const DWORD position = ::GetMessagePos();
  // The screen position comes packed as signed words. The casts keep it negative on a monitor left
  // of the primary one, where 0xFFF6 means -10, not 65526.
  POINT point{static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
  m_list.ScreenToClient(&point);
  const DWORD hit = static_cast<DWORD>(m_list.SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(point.x, point.y)));
  // The high word says the point lies outside every item.
  if (HIWORD(hit) == 0) SendMessage(WM_COMMAND, IDOK);
}

LRESULT RarEntrySelectorDialog::OnAbort(WPARAM, LPARAM) {
  // Choose turns this into -1.
  EndDialog(IDCANCEL);
  return 0;
}
