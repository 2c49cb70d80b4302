// Group boxes and static texts painted flat in the theme's colours; statics
// of system dialogs can be painted in fixed dark colours instead.
#pragma once

#include "platform/mfc/afxwin.h"

class CQMVThemeGroupBox : public CButton {
  DECLARE_DYNAMIC(CQMVThemeGroupBox)
 public:
  CQMVThemeGroupBox() = default;
  ~CQMVThemeGroupBox() override = default;

 protected:
  afx_msg void OnPaint();
  afx_msg void OnEnable(BOOL enable);
  DECLARE_MESSAGE_MAP()
};

// Radio buttons, check boxes and three-state check boxes.
class CQMVThemeRadioOrCheck : public CButton {
  DECLARE_DYNAMIC(CQMVThemeRadioOrCheck)
 public:
  enum Kind { kRadio = 0, kCheck = 1, kThreeState = 2, kUnread = 3 };
  CQMVThemeRadioOrCheck() = default;
  ~CQMVThemeRadioOrCheck() override = default;

  bool m_hot = false;
  int m_kind = kUnread;
  // White on the fixed dark grey whatever the theme (system dialogs).
  bool m_forcedDark = false;

 protected:
  void PreSubclassWindow() override;
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnMouseLeave();
  afx_msg void OnPaint();
  afx_msg void OnEnable(BOOL enable);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnUpdateUIState(UINT action, UINT elements);
  DECLARE_MESSAGE_MAP()

 private:
  bool Painted() const;
  void TrackHot(CPoint point);
};

class CQMVThemeStatic : public CStatic {
  DECLARE_DYNAMIC(CQMVThemeStatic)
 public:
  CQMVThemeStatic() = default;
  ~CQMVThemeStatic() override = default;

  // White on the fixed dark grey whatever the theme (system dialogs).
  bool m_forcedDark = false;

 protected:
  afx_msg void OnPaint();
  afx_msg void OnNcPaint();
  afx_msg void OnEnable(BOOL enable);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg LRESULT OnResizeSupport(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  bool Painted() const;
};

// The query a resizable dialog sends its children ("WMU_RESIZESUPPORT"):
// code 101 asks for the child's clipping and refresh properties.
extern const UINT ResizeSupportMessage;
constexpr WPARAM kResizeQueryProperties = 101;
struct ResizeProperties {
  BOOL askClipping;
  BOOL likesClipping;
  BOOL askRefresh;
  BOOL needsRefresh;
};

// The brush a control's parent (or the control itself without a parent)
// answers to WM_CTLCOLORDLG, for painting behind controls.
HBRUSH ParentDialogBrush(HWND control, HDC dc);
// Turns redrawing off around the standard WM_ENABLE handling of a visible
// control, so that it does not paint natively in between.
void EnableWithoutRedraw(CWnd* control, BOOL enable);
