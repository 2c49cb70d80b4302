// The "Playback::Fullscreen" options page: the monitor used for full screen,
// how the controls behave there, and the table that picks a display mode
// (and an audio delay) of that monitor by the video's frame rate.
#pragma once

#include <vector>

#include "app/AppSettings.h"
#include "options/PPageBase.h"
#include "panels/PlayerListCtrl.h"
#include "theme/ThemeCombo.h"
#include "theme/ThemeRange.h"

using FullscreenDisplayMode = AutoChangeMode::DisplayMode;

// Width, then height, refresh rate, bits per pixel, interlaced first.
bool FullscreenModeLess(const FullscreenDisplayMode& a, const FullscreenDisplayMode& b);
// "[ 60 ] @ 1920x1080 p".
CString FullscreenModeText(const FullscreenDisplayMode& mode);

class CPPageFullscreen : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPageFullscreen)
 public:
  CPPageFullscreen();
  ~CPPageFullscreen() override = default;

  void UpdateModes();
  void RenumberRow(int row);

  // Monitor choices, index-aligned with the monitor list.
  std::vector<CString> m_monitorDeviceNames, m_monitorDescriptions;
  CString m_fullScreenMonitor, m_fullScreenMonitorDevice;
  int m_iMonitorType = 0;
  // The chosen monitor's modes, sorted, with their texts.
  std::vector<FullscreenDisplayMode> m_displayModes;
  std::vector<CString> m_displayModesString;
  int m_nCurrentDisplayModeIndex = 0;
  CString m_CurrentDisplayModeString;
  AutoChangeFullscreenMode m_autoChangeFSMode;
  // Stored modes the monitor does not offer, kept until the user picks
  // another mode for their rows (a row's item data -1 - k names entry k).
  std::vector<FullscreenDisplayMode> m_keptModes;

  BOOL m_bLaunchFullscreen = FALSE;
  BOOL m_fExitFullScreenAtTheEnd = TRUE;
  BOOL m_bHideFullscreenControls = TRUE;
  BOOL m_bHideFullscreenDockedPanels = TRUE;
  BOOL m_bAutoChangeFSModeEnabled = FALSE;
  BOOL m_bAutoChangeFSModeApplyDefModeAtFSExist = FALSE;
  BOOL m_bAutoChangeFSModeRestoreResAfterProgExit = TRUE;
  BOOL m_bFullscreenSeparateControls = TRUE;
  UINT m_uAutoChangeFullscreenModeDelay = 0;
  UINT m_uHideFullscreenControlsDelay = 0;
  CString m_separateControlsTip;

  CQMVThemeComboBox m_fullScreenMonitorCtrl, m_hidePolicy;
  CPlayerListCtrl m_list;
  CQMVThemeSpinButtonCtrl m_delaySpinner;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;

  afx_msg void OnUpdateFullScreenMonitor();
  afx_msg void OnHideControlsPolicyChange();
  afx_msg void OnAdd();
  afx_msg void OnRemove();
  afx_msg void OnMoveUp();
  afx_msg void OnMoveDown();
  afx_msg void OnDoListLabelEdit(NMHDR* header, LRESULT* result);
  afx_msg void OnBeginListLabelEdit(NMHDR* header, LRESULT* result);
  afx_msg void OnEndListLabelEdit(NMHDR* header, LRESULT* result);
  afx_msg void OnCustomdrawList(NMHDR* header, LRESULT* result);
  afx_msg BOOL OnToolTipNotify(UINT id, NMHDR* header, LRESULT* result);
  afx_msg void OnUpdateHideControls(CCmdUI* ui);
  afx_msg void OnUpdateHideDelay(CCmdUI* ui);
  afx_msg void OnUpdateAutoChange(CCmdUI* ui);
  afx_msg void OnUpdateRemove(CCmdUI* ui);
  afx_msg void OnUpdateUp(CCmdUI* ui);
  afx_msg void OnUpdateDown(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  int SelectedRow() const;
  bool RowChecked(int row) const;
  void SetRowChecked(int row, bool checked);
  // The mode a row stands for (its item data).
  FullscreenDisplayMode RowMode(int row) const;
  void InsertRow(int at, const CString& texts0, const CString& from, const CString& to, const CString& mode,
                 const CString& delay, DWORD_PTR data, bool checked);
  void MoveRow(int from, int to);
  void FixHideDelay();
};
