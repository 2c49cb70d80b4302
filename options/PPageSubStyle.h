// The "Subtitles::Default Style" options page, and the page other windows
// show once per style of a subtitle: one text-subtitle style's font,
// character set, spacing, angle and scale, border, alignment and margins,
// rendering target, four colours with their opacities, and the libass
// renderer's two settings. Apply writes back only what the user changed: a
// style read from a subtitle file keeps the values the page cannot show
// exactly (fractional angles and scales, outline and shadow sizes that
// differ in X and Y) until their field is edited.
#pragma once

#include <vector>

#include "options/PPageBase.h"
#include "subtitles/text/STS.h"
#include "theme/ThemeCombo.h"
#include "theme/ThemeRange.h"
#include "theme/ThemeWidgets.h"

class CPPageSubStyle : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPageSubStyle)
 public:
  // With `hideLibassOptions` the libass group and its box are hidden.
  explicit CPPageSubStyle(bool hideLibassOptions = false);
  ~CPPageSubStyle() override = default;

  void AlignControls() override;

  // The style edited: the settings' default style from construction; other
  // windows put theirs in before the page is shown and read it back after OK.
  STSStyle style;
  // Apply writes the style to the settings; other windows clear it.
  bool editsDefaultStyle = true;
  bool hideLibassOptions = false;

  CQMVThemeComboBox m_charSetCtrl, m_langCtrl;
  CQMVThemeFloatEdit m_spacing, m_outlineWidth, m_shadowDepth;
  CQMVThemeSpinButtonCtrl m_angleSpin, m_scaleXSpin, m_scaleYSpin;
  CQMVThemeSpinButtonCtrl m_marginLeftSpin, m_marginRightSpin, m_marginTopSpin, m_marginBottomSpin;
  CColorButton m_color[4];
  CQMVThemeSliderCtrl m_alphaSliders[4];
  int m_iCharset = -1;
  int m_iLanguage = -1;
  int m_angle = 0, m_scaleX = 100, m_scaleY = 100;
  int m_borderStyle = 0;
  int m_screenAlignment = 1;
  long m_margin[4] = {};  // left, top, right, bottom
  int m_alpha[4] = {};    // opacities: 255 minus the style's alphas
  BOOL m_bLinkAlphaSliders = FALSE;
  int m_iRelativeTo = 0;
  BOOL m_bUseLibass = FALSE;

  // The two-letter languages the language list offers.
  struct Language {
    const char* code;
    CString name;
  };
  static const std::vector<Language>& Languages();

 protected:
  // Lets the user choose a font, starting from `font`; false when cancelled
  // or when there is no font dialog.
  virtual bool PickFont(LOGFONTW& font);
  // Lets the user choose a colour, starting from `color`; false when cancelled.
  virtual bool PickColor(COLORREF& color);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;

  afx_msg void OnChooseFont();
  afx_msg void OnChooseColor(UINT id);
  afx_msg void OnLinkAlphaClicked();
  afx_msg void OnHScroll(UINT code, UINT position, CScrollBar* bar);
  afx_msg BOOL OnToolTipNotify(UINT id, NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  // What the fields showed when the page filled them: a field still showing
  // it was not edited, and its style values stay as they were.
  struct Shown {
    CString spacing, outline, shadow;
    int angle = 0, scaleX = 0, scaleY = 0;
  } m_shown;
};
