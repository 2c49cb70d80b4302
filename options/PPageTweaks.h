// The "Tweaks" options page: the three jump distances, pointer auto-hide in
// a window, keyboard LCD support, minimising in full screen, stepping
// through the folder with a one-item playlist and fast seeking on keyframes.
#pragma once

#include "options/PPageBase.h"
#include "theme/ThemeCombo.h"

class CPPageTweaks : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPageTweaks)
 public:
  CPPageTweaks();
  ~CPPageTweaks() override = default;

  int m_nJumpDistS = 1000;
  int m_nJumpDistM = 5000;
  int m_nJumpDistL = 20000;
  BOOL m_fHideWindowedMousePointer = TRUE;
  BOOL m_fLCDSupport = FALSE;
  BOOL m_fPreventMinimize = FALSE;
  BOOL m_fUseSearchInFolder = TRUE;
  BOOL m_bFastSeek = TRUE;
  CQMVThemeComboBox m_FastSeekMethod;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  afx_msg void OnUpdateFastSeek(CCmdUI* ui);
  afx_msg void OnBnClickedDefault();
  afx_msg BOOL OnToolTipNotify(UINT id, NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()
};
