// The "Miscellaneous" options page: resetting every setting (by starting the
// player again with its settings reset), exporting the settings, the
// customised keys and the mouse bindings to files, opening the colour
// controls, and the two update-check settings, whose controls stay hidden.
#pragma once

#include "options/PPageBase.h"
#include "theme/ThemeRange.h"

class CPPageMisc : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPageMisc)
 public:
  CPPageMisc();
  ~CPPageMisc() override = default;

  BOOL m_updaterAutoCheck = FALSE;
  int m_nUpdaterDelay = 7;
  CQMVThemeSpinButtonCtrl m_updaterDelaySpin;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  void AlignControls() override;

  afx_msg void OnBnClickedReset();
  afx_msg void OnBnClickedExport();
  afx_msg void OnBnClickedExportKeys();
  afx_msg void OnBnClickedColorControls();
  afx_msg void OnUpdateDelayEditBox(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  // Asks whether changes not yet applied go into the export first; false
  // when the user cancelled.
  bool ApplyPendingChanges();
  // A save dialog proposing the file name; false when cancelled.
  bool AskForFile(LPCTSTR extension, LPCTSTR name, CString& path);
};
