// CPlayerToolBar: the button bar along the bottom of the main window. From
// left to right: a spacer, the Matrix button, the user's arrangement of
// buttons (stored in the profile), a separator, Mute and the volume slider.
// Its images come from one strip scaled to the main window's DPI. The second
// player's bar has no Matrix button and carries the Dialogue Boost toggle at
// the end of the separator, before Mute.
#pragma once

#include <vector>

#include "common/EventRouter.h"
#include "panels/BarOwner.h"
#include "panels/DialogueBoostButton.h"
#include "panels/ToolBarButtons.h"
#include "platform/comctl/commctrl.h"
#include "platform/mfc/afxcmn.h"
#include "platform/mfc/afxext.h"
#include "theme/ThemeToolTip.h"
#include "theme/ThemeWidgets.h"

class CPlayerToolBar : public CToolBar {
  DECLARE_DYNAMIC(CPlayerToolBar)
 public:
  static constexpr UINT kVolumeSliderId = 11020;

  explicit CPlayerToolBar(IBarOwner* owner);
  ~CPlayerToolBar() override;

  BOOL Create(CWnd* owner);

  // The volume in hundredths of a decibel (-10000 muted or at 0).
  int GetVolume() const;
  void SetMute(bool muted);
  // Normal image when on, the disabled look otherwise (1001-1004); 1003 and
  // 1004 are also checked when on.
  void SetButtonImageState(UINT command, bool on);
  void ArrangeControls();
  // Shows 887 (Play) or 888 (Pause) and hides the other, kept right after it.
  void ShowPlayOrPause(UINT command);
  bool InsertButton(UINT before, UINT command, int style = -1);
  void ApplyLayoutChange();
  void ResetButtonLayout();
  void SaveButtonLayout();
  // The buttons from left to right.
  std::vector<UINT> Buttons() const;
  bool IsButtonHidden(UINT command) const;
  // Builds the images at the base size: the main lists (handed to the
  // control) or the 32-pixel layout list.
  void LoadButtonImages(bool layoutList, int baseSize);

  int m_imageSize = 16;
  int m_sliderWidth = 60;
  HIMAGELIST m_normalImages = nullptr;
  HIMAGELIST m_disabledImages = nullptr;
  HIMAGELIST m_layoutImages = nullptr;
  CVolumeCtrl m_volume;
  // The buttons' tip control (themed or plain, by the look at creation).
  CToolTipCtrl* ToolTip() const { return m_tip; }

  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;

  // The second player's Dialogue Boost: the state ("Audio"/"DialogueBoost"),
  // pushed to every filter of the open graph that answers the switch; the
  // button is enabled when one did or when nothing is open.
  bool DialogueBoost() const { return m_dialogueBoost; }
  void ApplyDialogueBoost();
  CDialogueBoostButton& DialogueBoostButton() { return m_boostButton; }
  CToolTipCtrl& DialogueBoostTip() { return m_boostTip; }

 protected:
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonUp(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
  afx_msg void OnHScroll(UINT code, UINT position, CScrollBar* scrollBar);
  afx_msg void OnCustomDraw(NMHDR* header, LRESULT* result);
  afx_msg void OnNcPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnQueryDelete(NMHDR* header, LRESULT* result);
  afx_msg void OnQueryInsert(NMHDR* header, LRESULT* result);
  afx_msg void OnToolbarChange(NMHDR* header, LRESULT* result);
  // The customise dialog: opened and closed, its Help button, the buttons it
  // offers, and Reset.
  afx_msg void OnBeginAdjust(NMHDR* header, LRESULT* result);
  afx_msg void OnEndAdjust(NMHDR* header, LRESULT* result);
  afx_msg void OnInitCustomize(NMHDR* header, LRESULT* result);
  afx_msg void OnGetButtonInfo(NMHDR* header, LRESULT* result);
  afx_msg void OnResetLayout(NMHDR* header, LRESULT* result);
  afx_msg BOOL OnToolTipText(UINT id, NMHDR* header, LRESULT* result);
  afx_msg void OnDialogueBoostClicked();
  DECLARE_MESSAGE_MAP()

 private:
  void CreateToolTips();
  void CreateDialogueBoostButton();
  void ShowDialogueBoostState();
  // The button's text font, made for the main window's DPI.
  void UpdateDialogueBoostFont();
  // Every button not a separator is a tool of the tip, where it lies now.
  void RegisterToolTips();
  CQMVThemeToolTipCtrl m_themedTip;
  CToolTipCtrl m_plainTip;
  CToolTipCtrl* m_tip = nullptr;
  CString m_tipText;
  void AppendButton(UINT command);
  // The buttons' names as the customise dialog shows them: the key-binding
  // table's for the commands it names, else the button table's.
  void BuildAvailableButtons();
  void LoadButtonLayout(bool readProfile);
  int ButtonAt(CPoint point) const;
  COLORREF Background() const;
  bool ForwardToOwner(UINT command);
  void ShowMatrixMenu(CPoint screen);
  // The button images for the main window's new DPI; the layout list is kept.
  void OnDpiChanged();
  int CustomIndex(UINT command) const { return static_cast<int>(command) - 5033; }

  IBarOwner* m_owner;
  bool m_dialogueBoost = true;
  CDialogueBoostButton m_boostButton;
  CFont m_boostFont;
  CToolTipCtrl m_boostTip;
  int m_pressedRight = -1;
  int m_pressedLeft = -1;
  int m_dragSource = -1;
  CPoint m_lastMouse;
  // The customise dialog is open: the arrangement is saved when it closes.
  bool m_customizing = false;
  struct ImageState {
    bool on = false;
    bool valid = false;
  } m_imageStates[4];
  EventSubscriber m_events;
};
