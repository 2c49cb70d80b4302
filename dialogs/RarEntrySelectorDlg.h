// "Select Media from RAR": which of an archive's playable members to play.
// The opening thread shows it while it holds the main window's lock; the
// main window ends it from its own thread when it must abort that open.
#pragma once

#include <string>
#include <vector>

#include "theme/DpiDialog.h"
#include "theme/ThemeCombo.h"

constexpr UINT IDD_RAR_ENTRY_SELECTOR = 20019;
constexpr UINT IDC_RAR_ENTRY_LIST = 11160;
// Ends the shown dialog with IDCANCEL.
constexpr UINT WM_RAR_ENTRY_ABORT = WM_APP + 0x100;

class RarEntrySelectorDialog : public CQMVThemeResizableDialog {
  DECLARE_DYNAMIC(RarEntrySelectorDialog)
 public:
  RarEntrySelectorDialog(const std::vector<std::wstring>& entries, CWnd* parent);
  ~RarEntrySelectorDialog() override = default;

  UINT GetDialogTemplateId() const override { return IDD_RAR_ENTRY_SELECTOR; }
  void OnDpiLayoutChanged() override { InitLayout(); }

  // Shows the dialog modally over `parent` and answers the index chosen, or
  // -1 when none was. While it is up, AbortShown ends it.
  static int Choose(const std::vector<std::wstring>& entries, CWnd* parent);
  // Ends the dialog Choose shows, if any, from any thread; the call returns
  // once the dialog has handled it.
  static void AbortShown();

  const std::vector<std::wstring>& m_entries;
  CQMVThemeListBox m_list;
  CString m_chosenName;
  int m_chosenIndex = -1;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void InitLayout();
  afx_msg void OnListDoubleClick();
  afx_msg LRESULT OnAbort(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()
};
