// The "Subtitles::General" options page: an override of the subtitles'
// position, the step of the subtitle-delay commands, the subpicture queue and
// texture limits of the internal renderer, animation throttling and aspect
// ratio compensation for anamorphic video. Placement and aspect changes reach
// the playing subtitles at once.
#pragma once

#include "options/PPageBase.h"
#include "theme/ThemeCombo.h"
#include "theme/ThemeRange.h"

class CPPageSubtitles : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPageSubtitles)
 public:
  CPPageSubtitles();
  ~CPPageSubtitles() override = default;

  void AlignControls() override;

  CQMVThemeSpinButtonCtrl m_horPosCtrl, m_verPosCtrl, m_bufferCtrl, m_renderAtCtrl, m_animationRateCtrl;
  CQMVThemeComboBox m_maxResCtrl;
  BOOL m_bOverridePlacement = FALSE;
  int m_nHorPos = 50;
  int m_nVerPos = 90;
  int m_nSubDelayInterval = 500;
  int m_nBuffers = 0;
  BOOL m_bDisableAnimation = FALSE;
  int m_nRenderAt = 50;
  int m_nAnimationRate = 100;
  BOOL m_bAllowDropping = TRUE;
  BOOL m_bARCompensation = TRUE;
  // The controls hold the page's values (the delay field's changes before are the page's own).
  bool m_bInitialized = false;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;

  afx_msg void OnUpdatePlacement(CCmdUI* ui);
  afx_msg void OnUpdateRenderAt(CCmdUI* ui);
  afx_msg void OnUpdateAnimationRate(CCmdUI* ui);
  afx_msg void OnUpdateAllowDropping(CCmdUI* ui);
  afx_msg void OnDelayStepChange();
  afx_msg BOOL OnToolTipNotify(UINT id, NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()
};

// The maximum texture size the resolution list shows for a stored width and
// height: the index of its entry.
int SubtitleTextureEntry(int width, int height);
