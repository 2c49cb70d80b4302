// The "Internal Filters::Audio Switcher" options page: the player's audio
// switcher filter on or off, normalisation, boost (heard while the slider
// moves), ReplayGain, a time shift and the custom speaker-to-channel mapping
// in a grid of 18 speakers by the input's channels.
#pragma once

#include "app/AppSettings.h"
#include "options/PPageBase.h"
#include "theme/ThemeCombo.h"
#include "theme/ThemeListCtrl.h"
#include "theme/ThemeRange.h"

struct IFilterGraph;

class CPPageAudioSwitcher : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPageAudioSwitcher)
 public:
  // The graph of the playing media, if any: its audio switcher tells which
  // speakers the input has.
  explicit CPPageAudioSwitcher(IFilterGraph* graph = nullptr);
  ~CPPageAudioSwitcher() override = default;

  SpeakerToChannelMatrix speakerToChannelMap{};
  DWORD inputChannelMask = 0;
  BOOL enableSwitcher = TRUE;
  BOOL normalize = FALSE;
  BOOL regainVolume = TRUE;
  BOOL enableTimeShift = FALSE;
  BOOL customMapping = FALSE;
  BOOL preventClipping = TRUE;
  UINT maxAmplification = 400;
  int boost = 0;
  int timeShift = 0;
  int replayGainMode = 0;
  int replayGainPreamp = 0;
  int inputChannels = 2;

  CQMVThemeSliderCtrl m_boostCtrl;
  CQMVThemeSpinButtonCtrl m_amplificationSpin, m_timeShiftSpin, m_preampSpin, m_channelsSpin;
  CQMVThemeComboBox m_replayGainCtrl;
  CQMVThemePlayerListCtrl m_grid;

  // Flips the mapping of the input channel (column) to the speaker (row), as
  // a click on the grid's cell does.
  void ToggleCell(int row, int column);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;
  BOOL OnApply() override;

  afx_msg void OnGridClick(NMHDR* header, LRESULT* result);
  afx_msg void OnCustomMappingClicked();
  afx_msg void OnDrawItem(int id, LPDRAWITEMSTRUCT draw);
  afx_msg void OnChannelsChange();
  afx_msg void OnHScroll(UINT code, UINT position, CScrollBar* bar);
  afx_msg BOOL OnToolTipText(UINT id, NMHDR* header, LRESULT* result);
  afx_msg void OnUpdateSwitcher(CCmdUI* ui);
  afx_msg void OnUpdateNormalize(CCmdUI* ui);
  afx_msg void OnUpdateReplayGain(CCmdUI* ui);
  afx_msg void OnUpdateTimeShift(CCmdUI* ui);
  afx_msg void OnUpdateMapping(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  void ShowChannelMappingControls(bool show);
  bool m_gridMade = false;
  CString m_tipText;
};
