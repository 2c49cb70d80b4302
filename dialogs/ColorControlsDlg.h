// "Color controls": four sliders that set the video renderer's brightness,
// contrast, hue and saturation while a film plays. The values live in the
// settings; each move has the main window apply the moved one at once.
#pragma once

#include <functional>

#include "dialogs/ModelessDialog.h"
#include "theme/ThemeButton.h"
#include "theme/ThemeRange.h"
#include "theme/ThemeStatic.h"

constexpr UINT IDD_COLOR_CONTROLS = 20078;
constexpr UINT IDC_COLOR_BRIGHTNESS_LABEL = 11264;
constexpr UINT IDC_COLOR_CONTRAST_LABEL = 11265;
constexpr UINT IDC_COLOR_HUE_LABEL = 11266;
constexpr UINT IDC_COLOR_SATURATION_LABEL = 11267;
constexpr UINT IDC_COLOR_BRIGHTNESS_VALUE = 11260;
constexpr UINT IDC_COLOR_CONTRAST_VALUE = 11261;
constexpr UINT IDC_COLOR_HUE_VALUE = 11262;
constexpr UINT IDC_COLOR_SATURATION_VALUE = 11263;
constexpr UINT IDC_COLOR_BRIGHTNESS = 11025;
constexpr UINT IDC_COLOR_CONTRAST = 22003;
constexpr UINT IDC_COLOR_HUE = 11026;
constexpr UINT IDC_COLOR_SATURATION = 11027;
constexpr UINT IDC_COLOR_RESET = 22004;

// A colour value as the player shows it: "+15", "-30", "0".
CString FormatColorValue(int value);

class CColorControlsDlg : public CModelessDialog {
  DECLARE_DYNAMIC(CColorControlsDlg)
 public:
  // Which values an apply call carries: brightness, contrast, hue, saturation.
  enum : DWORD { kBrightness = 1, kContrast = 2, kHue = 4, kSaturation = 8, kAll = 15 };
  // The main window's step that clamps the flagged values to the renderer's
  // ranges (in place) and gives them to the renderer.
  using Apply = std::function<void(DWORD flags, int& brightness, int& contrast, int& hue, int& saturation)>;

  // Made from its template with `owner` (the main window) as its owner.
  explicit CColorControlsDlg(CWnd* owner, Apply apply = {});
  ~CColorControlsDlg() override = default;

  UINT GetDialogTemplateId() const override { return IDD_COLOR_CONTROLS; }
  void OnDpiLayoutChanged() override { InitLayout(); }
  // Wider up to twice the template, never taller or shorter.
  TrackSizeFactors GetTrackSizeFactors() const override { return {1.0, 1.0, true, 2.0, 1.0, true}; }

  // The sliders and value labels from the settings.
  void UpdateControls();

  CQMVThemeSliderCtrl m_sliders[4];
  CString m_labels[4];

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void InitLayout();
  afx_msg void OnShowWindow(BOOL show, UINT status);
  afx_msg void OnHScroll(UINT code, UINT position, CScrollBar* bar);
  afx_msg void OnReset();
  DECLARE_MESSAGE_MAP()

 private:
  Apply m_apply;
  void ApplyValues(DWORD flags);
};
