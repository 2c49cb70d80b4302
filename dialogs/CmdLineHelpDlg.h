// "Command line help": the unrecognised switches, when there were any, the
// usage line and every switch with its description in two columns.
#pragma once

#include <vector>

#include "theme/DpiDialog.h"

constexpr UINT IDD_CMDLINE_HELP = 20016;
constexpr UINT IDC_CMDLINE_HELP_ICON = 11260;
constexpr UINT IDC_CMDLINE_HELP_TEXT = 11060;

class CmdLineHelpDlg : public CQMVThemeResizableDialog {
  DECLARE_DYNAMIC(CmdLineHelpDlg)
 public:
  explicit CmdLineHelpDlg(const CString& unrecognized = L"");
  ~CmdLineHelpDlg() override = default;

  // The whole text, CR LF line ends.
  static CString BuildHelpText(const CString& unrecognized, std::vector<CString>* switches);
  // Shows the help modally. Where nobody could see it, or a rule of the
  // answer script answers it, it is recorded as answered instead and false
  // comes back.
  static bool Show(const CString& unrecognized);

  UINT GetDialogTemplateId() const override { return IDD_CMDLINE_HELP; }
  void OnDpiLayoutChanged() override;

  CString m_text;
  // The tab stop last given to the text, in dialog units (0: none).
  int m_tabStop = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void InitLayout();
  void SetTabStop();

  CString m_unrecognized;
  std::vector<CString> m_switches;
};
