/*
 * Puts the command line help together from string resources and shows it in a resizable dialog.
 * Show first offers the finished text to AnsweredWithoutShowing and opens the dialog only when
 * that declines. OnInitDialog builds the text again, this time collecting the switch names, which
 * SetTabStop measures to line up the descriptions. The names must therefore be collected before
 * SetTabStop runs.
 */
#include "dialogs/CmdLineHelpDlg.h"

#include <algorithm>

#include "dialogs/ResourceText.h"
#include "dialogs/ScriptAnswer.h"
#include "platform/base/winbase.h"

namespace {

constexpr UINT IDS_USAGE = 33133;
constexpr UINT IDS_UNKNOWN_SWITCH = 33134;
constexpr UINT IDS_PNS_PRESET_DEFAULT = 33239;
constexpr UINT IDS_PNS_NAME_ENTRY = 57520;

// The switches in the order the help lists them.
constexpr UINT kEntries[] = {
    57483, 57484, 57485, 57486, 57487, 57488, 57489, 57490, 57491, 57492, 57493, 57659, 57661, 57662, 57663,
    57660, 57494, 57495, 57496, 57497, 57498, 57499, 57500, 57501, 57502, 57503, 57504, 57536, 57505, 57506,
    57507, 57508, 57538, 57509, 57510, 57511, 57512, 57513, 57514, 57515, 57651, 57652, 57516, 57517, 57518,
    57519, 57520, 57532, 57521, 57522, 57523, 57524, 57525, 57526, 57527, 57528, 57537, 57648, 57529,
};

}  // namespace

IMPLEMENT_DYNAMIC(CmdLineHelpDlg, CQMVThemeResizableDialog)

CmdLineHelpDlg::CmdLineHelpDlg(const CString& unrecognized)
    : CQMVThemeResizableDialog(IDD_CMDLINE_HELP), m_unrecognized(unrecognized) {}

CString CmdLineHelpDlg::BuildHelpText(const CString& unrecognized, std::vector<CString>* switches) {
  CString text;
  if (!unrecognized.IsEmpty())
    text.Format(L"%s%s\n\n", LoadText(IDS_UNKNOWN_SWITCH).GetString(), unrecognized.GetString());
  text.AppendFormat(L"%s\n", LoadText(IDS_USAGE).GetString());
  for (UINT id : kEntries) {
    CString entry = LoadText(id);
    if (id == IDS_PNS_NAME_ENTRY) {
      // The example is the first default preset's name.
      CString preset = LoadText(IDS_PNS_PRESET_DEFAULT);
      // Only the part before the first comma is used, so "a,b,c" gives "a"; a text without a comma
      // is taken whole.
      if (const int comma = preset.Find(L','); comma >= 0) preset = preset.Left(comma);
      CString filled;
      filled.Format(entry, preset.GetString());
      entry = filled;
    }
    // One pass leaves doubles behind: four tabs become two, then one. With a single tab left in
    // each run, one tab stop is enough to align the column.
    while (entry.Replace(L"\t\t", L"\t") > 0) {
    }
    text.AppendFormat(L"\n%s", entry.GetString());
    // An entry without a tab is still listed but has no switch column to measure.
    if (const int tab = entry.Find(L'\t'); tab >= 0 && switches) switches->push_back(entry.Left(tab));
  }
  // Done once at the end, so line feeds inside the resource strings are converted too. Those
  // strings must hold bare line feeds, or a carriage return would be doubled.
  text.Replace(L"\n", L"\r\n");
  return text;
}

bool CmdLineHelpDlg::Show(const CString& unrecognized) {
  std::wstring answer;
  if (AnsweredWithoutShowing(L"Command line help", BuildHelpText(unrecognized, nullptr).GetString(), answer))
    return false;
  CmdLineHelpDlg dialog(unrecognized);
  dialog.DoModal();
  return true;
}

void CmdLineHelpDlg::DoDataExchange(CDataExchange* dx) {
  CQMVThemeResizableDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_CMDLINE_HELP_TEXT, m_text);
}

BOOL CmdLineHelpDlg::OnInitDialog() {
  EnablePlacementPersistence(L"Dialogs\\CmdLineHelp");
  CQMVThemeResizableDialog::OnInitDialog();
  SetStaticIcon(IDC_CMDLINE_HELP_ICON, IDI_INFORMATION, true);
  m_switches.clear();
  m_text = BuildHelpText(m_unrecognized, &m_switches);
  SetTabStop();
  UpdateData(FALSE);
  InitLayout();
  ApplyTheme();
  if (CWnd* ok = GetDlgItem(IDOK)) GotoDlgCtrl(ok);
  // Shown from its first line, whatever focus passed through it.
  if (CWnd* edit = GetDlgItem(IDC_CMDLINE_HELP_TEXT)) {
    edit->SendMessage(EM_SETSEL, 0, 0);
    edit->SendMessage(EM_SCROLLCARET);
  }
  // FALSE tells the dialog manager to leave the focus on OK, where it was just put.
  return FALSE;
}

void CmdLineHelpDlg::InitLayout() {
  AddAnchor(IDC_CMDLINE_HELP_ICON, TOP_LEFT);
  AddAnchor(IDC_CMDLINE_HELP_TEXT, TOP_LEFT, BOTTOM_RIGHT);
  AddAnchor(IDOK, BOTTOM_RIGHT);
}

// The tab stop is measured again because the text widths depend on the font in use.
void CmdLineHelpDlg::OnDpiLayoutChanged() {
  InitLayout();
  SetTabStop();
}

void CmdLineHelpDlg::SetTabStop() {
  CWnd* edit = GetDlgItem(IDC_CMDLINE_HELP_TEXT);
  CFont* font = edit ? edit->GetFont() : nullptr;
  if (m_switches.empty() || !font) return;
  CClientDC dc(edit);
  CFont* old = dc.SelectObject(font);
  int widest = 0;
  for (const CString& text : m_switches) widest = std::max(widest, static_cast<int>(dc.GetTextExtent(text).cx));
  TEXTMETRICW metrics{};
  dc.GetTextMetrics(&metrics);
  dc.SelectObject(old);
  // A horizontal dialog unit is a quarter of the average character width. With a widest switch of
  // 120 pixels and an average of 6, (120 + 12) * 4 / 6 gives a stop at 88 units, which is 132
  // pixels.
  const int average = metrics.tmAveCharWidth;
  if (widest <= 0 || average <= 0) return;
  // Descriptions start two average characters right of the widest switch.
  m_tabStop = MulDiv(widest + 2 * average, 4, average);
  edit->SendMessage(EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&m_tabStop));
  // The edit control does not redraw itself when its tab stops change.
  edit->Invalidate();
}
