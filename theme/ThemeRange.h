// Progress bars, sliders and spin buttons in the theme.
#pragma once

#include "platform/mfc/afxcmn.h"
#include "theme/ThemeToolTip.h"

class CQMVThemeProgressCtrl : public CProgressCtrl {
  DECLARE_DYNAMIC(CQMVThemeProgressCtrl)
 public:
  CQMVThemeProgressCtrl() = default;
  ~CQMVThemeProgressCtrl() override = default;

 protected:
  afx_msg void OnPaint();
  afx_msg LRESULT OnPositionChange(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnDpiChanged(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};

class CQMVThemeSliderCtrl : public CSliderCtrl {
  DECLARE_DYNAMIC(CQMVThemeSliderCtrl)
 public:
  CQMVThemeSliderCtrl() = default;
  ~CQMVThemeSliderCtrl() override = default;

  bool m_pressed = false;
  bool m_thumbHot = false;
  // A balance slider symmetric around 0: the wheel steps through 0 and the
  // Windows 11 look has no accent fill.
  bool m_centred = false;
  CQMVThemeToolTipCtrl m_toolTip;

 protected:
  void PreSubclassWindow() override;
  afx_msg void OnCustomDraw(tagNMHDR* header, LRESULT* result);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnMouseLeave();
  afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  void UpdateThumbHot(CPoint point);
  void RepaintAll();
  void DrawModern(const NMCUSTOMDRAW& draw);
};

class CQMVThemeSpinButtonCtrl : public CSpinButtonCtrl {
  DECLARE_DYNAMIC(CQMVThemeSpinButtonCtrl)
 public:
  CQMVThemeSpinButtonCtrl() = default;
  ~CQMVThemeSpinButtonCtrl() override = default;

  // Where the left button went down (-1,-1 when none is held).
  CPoint m_pressedPoint{0, 0};

 protected:
  afx_msg void OnPaint();
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()
};

// A filled arrow triangle for spin buttons: direction 0 left, 1 right, 2 up,
// 3 down; anti-aliased only at sizes that are not whole pixels.
void DrawSpinArrow(HWND window, CDC* dc, COLORREF color, const CRect& rect, int direction);
