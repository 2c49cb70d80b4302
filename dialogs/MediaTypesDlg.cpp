/*
 * Lists the pins that found no filter in a combo box and writes the chosen pin's path and media
 * types as text into the edit control. ShowDeadEnds first gives the answer script its chance and
 * otherwise runs the dialog modally, with g_shownDeadEnds as the link through which AbortShown
 * reaches it. OnInitDialog fills the box, and OnPinChange rebuilds the report from the dead end
 * whose number the selected item carries.
 */
#include "dialogs/MediaTypesDlg.h"

#include <atomic>
#include <vector>

#include "common/MediaTypeDescription.h"
#include "dialogs/AbortableDialog.h"
#include "dialogs/ScriptAnswer.h"

IMPLEMENT_DYNAMIC(CMediaTypesDlg, CQMVThemeResizableDialog)

BEGIN_MESSAGE_MAP(CMediaTypesDlg, CQMVThemeResizableDialog)
ON_CBN_SELCHANGE(IDC_MEDIATYPES_PINS, &CMediaTypesDlg::OnPinChange)
ON_MESSAGE(WM_MEDIATYPES_ABORT, &CMediaTypesDlg::OnAbort)
END_MESSAGE_MAP()

namespace {

// The window of the dialog ShowDeadEnds shows, null while none is up.
std::atomic<HWND> g_shownDeadEnds{nullptr};

}  // namespace

CMediaTypesDlg::CMediaTypesDlg(IGraphBuilderDeadEnd* deadEnd, CWnd* parent)
    : CQMVThemeResizableDialog(IDD_MEDIATYPES_DLG, parent), m_pGBDE(deadEnd) {}

void CMediaTypesDlg::ShowDeadEnds(IGraphBuilderDeadEnd* deadEnd, CWnd* parent) {
  if (!deadEnd || deadEnd->GetDeadEndCount() == 0) return;
  std::wstring pins, answer;
  std::vector<CStringW> path;
  std::vector<CMediaType> types;
  // The walk ends at the first number GetDeadEnd refuses; a dead end with an empty path adds no
  // line.
  for (int i = 0; SUCCEEDED(deadEnd->GetDeadEnd(i, path, types)); ++i)
    if (!path.empty()) pins += std::wstring(path.back().GetString()) + L"\n";
  if (AnsweredWithoutShowing(L"Warning", pins, answer)) return;
  CAbortableDialog<CMediaTypesDlg> dialog(g_shownDeadEnds, deadEnd, parent);
  dialog.DoModal();
}

void CMediaTypesDlg::AbortShown() { SendToShownDialog(g_shownDeadEnds, WM_MEDIATYPES_ABORT); }

void CMediaTypesDlg::DoDataExchange(CDataExchange* dx) {
  CQMVThemeResizableDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_MEDIATYPES_PINS, m_pins);
  DDX_Control(dx, IDC_MEDIATYPES_DETAILS, m_report);
}

BOOL CMediaTypesDlg::OnInitDialog() {
  CQMVThemeResizableDialog::OnInitDialog();
  std::vector<CStringW> path;
  std::vector<CMediaType> types;
  for (int i = 0; m_pGBDE && SUCCEEDED(m_pGBDE->GetDeadEnd(i, path, types)); ++i) {
    if (path.empty()) continue;
    const int item = m_pins.AddString(path.back());
    // Dead ends with an empty path get no item, so position and number can differ: with number 0
    // skipped, number 1 sits at position 0. OnPinChange therefore looks up this stored number.
    if (item >= 0) m_pins.SetItemData(item, static_cast<DWORD_PTR>(i));
  }
  if (m_pins.GetCurSel() != 0) {
    m_pins.SetCurSel(0);
    m_pins.RedrawWindow();
  }
  // Selecting from code sends no CBN_SELCHANGE, so the first report needs this call.
  OnPinChange();
  InitLayout();
  SetMinTrackSize(CSize(300, 200));
  ApplyTheme();
  return TRUE;
}

void CMediaTypesDlg::InitLayout() {
  AddAnchor(11260, TOP_LEFT, TOP_RIGHT);
  AddAnchor(11261, TOP_LEFT, TOP_RIGHT);
  AddAnchor(IDC_MEDIATYPES_PINS, TOP_LEFT, TOP_RIGHT);
  AddAnchor(IDC_MEDIATYPES_DETAILS, TOP_LEFT, BOTTOM_RIGHT);
  AddAnchor(IDOK, BOTTOM_RIGHT);
}

void CMediaTypesDlg::AppendText(const CString& text) {
  CString windows = text;
  // The edit control breaks lines at CR LF, while the callers here end theirs with LF.
  windows.Replace(L"\n", L"\r\n");
  const int end = m_report.GetWindowTextLength();
  // An empty selection at the end turns ReplaceSel into an append.
  m_report.SetSel(end, end);
  m_report.ReplaceSel(windows, FALSE);
}

void CMediaTypesDlg::AppendMediaType(const CMediaType& mt) {
  std::vector<CString> lines;
  CMediaTypeDescription(mt).Dump(lines);
  for (const CString& line : lines) AppendText(line + L"\n");
}

void CMediaTypesDlg::OnPinChange() {
  // Emptied first, so that a missing selection or a failed lookup leaves a blank report instead of
  // the previous pin's.
  m_report.SetWindowText(L"");
  const int selected = m_pins.GetCurSel();
  if (selected < 0 || !m_pGBDE) return;
  std::vector<CStringW> path;
  std::vector<CMediaType> types;
  if (FAILED(m_pGBDE->GetDeadEnd(static_cast<int>(m_pins.GetItemData(selected)), path, types)) || path.empty()) return;
  for (const CStringW& step : path) AppendText(step + L"\n");
  AppendText(L"\n");
  for (size_t i = 0; i < types.size(); ++i) {
    CString heading;
    heading.Format(L"Media Type %d:\n", static_cast<int>(i));
    AppendText(heading);
    AppendText(L"--------------------------\n");
    AppendMediaType(types[i]);
    AppendText(L"\n");
  }
  // Appending left the caret at the end; this brings the top of the report back into view.
  m_report.SetSel(0, 0);
  m_report.SendMessage(EM_SCROLLCARET);
}

LRESULT CMediaTypesDlg::OnAbort(WPARAM, LPARAM) {
  EndDialog(IDCANCEL);
  return 0;
}
