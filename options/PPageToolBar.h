// The "Player::Toolbar" options page: the tool bar's image size, the
// alignment of its buttons, its image set (the built-in images or a folder
// of image files) and the commands of its four custom buttons for a click
// and a right click. Apply tells the tool bar to reload its images when the
// size or the set changed.
#pragma once

#include "common/EventRouter.h"
#include "options/PPageBase.h"
#include "theme/ThemeCombo.h"
#include "theme/ThemeRange.h"

// 2 when the folder holds the tool-bar images at every size (16, 24, 32,
// 48 and 64 pixels) as SVG files, or failing that as PNG files; 1 when only
// the 16-pixel one is missing; -1 when it is no image set.
int CheckToolbarImageFolder(const CString& folder);

class CPPageToolBar : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPageToolBar)
 public:
  static constexpr int kCustomButtons = 4;

  CPPageToolBar();
  ~CPPageToolBar() override = default;

  int m_iDefaultToolbarSize = 24;
  CQMVThemeSpinButtonCtrl m_sizeSpin;
  CQMVThemeComboBox m_actions[2 * kCustomButtons];  // clicks, then right clicks
  CQMVThemeComboBox m_styleCtrl, m_alignmentCtrl;

 protected:
  virtual bool ChooseCommand(WORD& command);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  afx_msg void OnActionChosen(UINT id);
  DECLARE_MESSAGE_MAP()

 private:
  void FillActions(CComboBox& list, int command);
  void FillStyles();

  EventSubscriber m_events;
};
