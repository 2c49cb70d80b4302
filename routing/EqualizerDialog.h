// The equalizer dialog: enable switch, mode, automatic headroom, preamp and
// ten band sliders, built-in and user presets. Changes are heard at once
// through the live copy and the main window's apply callback; OK and Apply
// store them, Cancel goes back to the stored ones.
#pragma once

#include <functional>
#include <vector>

#include "routing/EqualizerDialogResources.h"
#include "routing/EqualizerStore.h"
#include "theme/ThemeCombo.h"
#include "theme/ThemeDialogs.h"
#include "theme/ThemeRange.h"

class CQmvSenqEqualizerDlg : public CQMVThemeDialog {
 public:
  enum { IDD = IDD_QMVSENQ_EQUALIZER };
  static constexpr UINT_PTR kLiveApplyTimer = 17221;
  static constexpr size_t kMaxPresets = 53;  // 21 built in and 32 of the user's

  CQmvSenqEqualizerDlg(CWnd* parent, std::function<void()> apply, std::function<CStringW()> status);
  ~CQmvSenqEqualizerDlg() override;

  const EqualizerSettings& WorkingSettings() const { return m_settings; }
  const std::vector<EqualizerPreset>& Presets() const { return m_presets; }
  bool IsTimerPending() const { return m_timerPending; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  afx_msg void OnVScroll(UINT code, UINT position, CScrollBar* bar);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnControlChanged();
  afx_msg void OnPresetChanged();
  afx_msg void OnResetToFlat();
  afx_msg void OnSaveNew();
  afx_msg void OnRename();
  afx_msg void OnDelete();
  afx_msg void OnApply();
  DECLARE_MESSAGE_MAP()

 private:
  void ShowSettings();
  void UpdateValueTexts();
  void ReadControls();
  void FillPresetList(int selection);
  void UpdatePresetButtons(int selection);
  bool IsUserPreset(int index) const;
  void ApplyLive();
  void Save();
  void ShowStatus();
  void Tell(LPCWSTR message);
  CStringW TrimmedName();

  std::function<void()> m_apply;
  std::function<CStringW()> m_status;
  EqualizerSettings m_settings;
  std::vector<EqualizerPreset> m_presets;
  CQMVThemeComboBox m_mode;
  CQMVThemeComboBox m_preset;
  CQMVThemeSliderCtrl m_sliders[1 + kEqualizerBands];
  bool m_initialised = false;
  bool m_timerPending = false;
  bool m_dirty = false;
};
