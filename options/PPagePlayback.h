// The "Playback::General" options page: start volume and balance (heard at
// once while the sliders move, undone when the sheet is cancelled), volume
// and speed steps, looping, the action after playback, auto-zoom, the
// video's vertical alignment, the preferred languages and how files open.
#pragma once

#include "options/PPageBase.h"
#include "theme/ThemeCombo.h"
#include "theme/ThemeRange.h"

class CPPagePlayback : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPagePlayback)
 public:
  CPPagePlayback();
  ~CPPagePlayback() override = default;

  void AlignControls() override;

  CQMVThemeSliderCtrl m_volumeCtrl, m_balanceCtrl;
  CQMVThemeSpinButtonCtrl m_volumeStepCtrl, m_speedStepCtrl, m_autoFitMinCtrl, m_autoFitMaxCtrl;
  CQMVThemeComboBox m_zoomCtrl, m_afterPlaybackCtrl, m_loopModeCtrl, m_verticalAlignCtrl;

  int m_nVolume = 0;
  int m_nBalance = 0;
  int m_nVolumeStep = 0;
  int m_nSpeedStep = 0;
  int m_iLoopForever = 0;
  int m_nLoops = 0;
  int m_iLoopMode = 0;
  int m_iAfterPlayback = 0;
  BOOL m_fAutoZoom = FALSE;
  int m_iZoomLevel = 0;
  int m_nAutoFitFactorMin = 40;
  int m_nAutoFitFactorMax = 80;
  int m_iVerticalAlign = 0;
  CString m_subtitlesLanguageOrder;
  CString m_audiosLanguageOrder;
  BOOL m_fAllowOverridingExternalSplitterChoice = FALSE;
  BOOL m_fEnableWorkerThreadForOpening = FALSE;
  BOOL m_fReportFailedPins = FALSE;
  BOOL m_fAutoloadAudio = FALSE;
  // The volume when the page was filled or last applied: Cancel goes back to it.
  int m_oldVolume = 0;
  bool m_bInitialized = false;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  void OnCancel() override;

  afx_msg void OnHScroll(UINT code, UINT position, CScrollBar* scrollBar);
  afx_msg void OnLoopClicked();
  afx_msg void OnAutoFitMinChange();
  afx_msg void OnAutoFitMaxChange();
  afx_msg void OnUpdateLoopNum(CCmdUI* ui);
  afx_msg void OnUpdateZoom(CCmdUI* ui);
  afx_msg void OnUpdateAfterPlayback(CCmdUI* ui);
  afx_msg void OnUpdateSpeedStep(CCmdUI* ui);
  afx_msg void OnBalanceTextDblClk();
  afx_msg BOOL OnToolTipNotify(UINT id, NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()
};

// The balance as its tooltip reads: "L = R", "L +30%", "R +20%".
CString BalanceText(int balance);
