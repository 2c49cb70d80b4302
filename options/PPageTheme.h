// The "Player::User Interface" options page: the modern theme, its colours
// and seek-bar height, what the seek bar and the status bar show, the
// interface language, the on-screen display and its font, the window's
// behaviour, the desktop integration and the custom view preset.
#pragma once

#include "common/EventRouter.h"
#include "options/PPageBase.h"
#include "theme/ThemeCombo.h"
#include "theme/ThemeRange.h"

class CPPageTheme : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPageTheme)
 public:
  CPPageTheme();
  ~CPPageTheme() override;

  void AlignControls() override;

  CQMVThemeComboBox m_themeModeCtrl, m_langCtrl, m_hoverPositionCtrl, m_timeOnSeekBarCtrl;
  CQMVThemeComboBox m_fontCtrl, m_fontSizeCtrl;
  CQMVThemeSpinButtonCtrl m_seekbarHeightCtrl, m_previewSizeCtrl;

  BOOL m_bUseModernTheme = TRUE;
  int m_iModernThemeMode = 2;
  int m_iModernSeekbarHeight = 16;
  BOOL m_bShowChapters = TRUE;
  BOOL m_bSeekPreview = FALSE;
  BOOL m_bTimeTooltip = TRUE;
  int m_nSeekPreviewSize = 15;
  BOOL m_bShowLangInStatusbar = FALSE;
  BOOL m_bShowVideoInfoInStatusbar = TRUE;
  BOOL m_bShowAudioFormatInStatusbar = TRUE;
  BOOL m_bShowFPSInStatusbar = FALSE;
  BOOL m_bShowABMarksInStatusbar = FALSE;
  BOOL m_bShowOSD = TRUE;
  BOOL m_bShowCurrentTimeInOSD = FALSE;
  int m_nOSDSize = 18;
  CString m_strOSDFont;
  BOOL m_bLimitWindowProportions = FALSE;
  BOOL m_bSnapToDesktopEdges = FALSE;
  BOOL m_bHideWindowedControls = FALSE;
  BOOL m_bUseWin7TaskBar = TRUE;
  BOOL m_bUseSMTC = FALSE;
  BOOL m_bPresetMenu = FALSE;
  BOOL m_bPresetSeekBar = TRUE;
  BOOL m_bPresetControls = TRUE;
  BOOL m_bPresetInformation = FALSE;
  BOOL m_bPresetStatistics = FALSE;
  BOOL m_bPresetStatus = FALSE;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;

  // Preview on: the hover position and the preview width follow it and
  // "Show time" is ticked for good; off: "Show time" is the user's again.
  void EnablePreviewControls(bool preview);

  afx_msg void OnModernThemeClicked();
  afx_msg void OnSeekPreviewClicked();
  afx_msg void OnTimeTooltipClicked();
  afx_msg void OnOSDFontChanged();
  afx_msg BOOL OnToolTipNotify(UINT id, NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void FillFonts();
  EventSubscriber m_events;
};
