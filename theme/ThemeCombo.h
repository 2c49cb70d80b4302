// Combo boxes and list boxes in the theme.
#pragma once

#include "platform/mfc/afxwin.h"
#include "theme/ThemeEdit.h"
#include "theme/ThemeScrollBar.h"
#include "theme/ThemeToolTip.h"

class CQMVThemeComboBox : public CComboBox {
  DECLARE_DYNAMIC(CQMVThemeComboBox)
 public:
  CQMVThemeComboBox() = default;
  ~CQMVThemeComboBox() override = default;

  // Selects the item and repaints at once; the current item is left alone.
  int SetCurSel(int index);
  // Selects the first item carrying the data (nothing when none does).
  void SelectByItemData(DWORD_PTR data);
  // Gives the drop-down list its visual style and themes the edit part, once.
  void ThemeDropDownList();

  bool m_hot = false;
  bool m_listThemed = false;
  CQMVThemeEdit m_edit;

 protected:
  void PreSubclassWindow() override;
  afx_msg LRESULT OnThemeChanged(WPARAM wParam, LPARAM lParam);
  afx_msg void OnPaint();
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnMouseLeave();
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg int OnCreate(LPCREATESTRUCT create);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg LRESULT OnSetCurSel(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  void UpdateHotState(CPoint point, bool repaint);
};

// The drop-down chevron centred in the rectangle, at the window's DPI.
void DrawComboArrow(HWND window, CDC* dc, COLORREF color, const CRect& rect);

class CQMVThemeListBox : public CListBox, public CQMVThemeScrollBarRenderer {
  DECLARE_DYNAMIC(CQMVThemeListBox)
 public:
  CQMVThemeListBox() = default;
  ~CQMVThemeListBox() override;

  CQMVThemeToolTipCtrl m_toolTip;
  INT_PTR m_lastTool = -1;

 protected:
  void PreSubclassWindow() override;
  BOOL PreTranslateMessage(MSG* message) override;
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  afx_msg void DrawItem(LPDRAWITEMSTRUCT item);
  afx_msg LRESULT OnThemeChanged(WPARAM wParam, LPARAM lParam);
  afx_msg void OnNcPaint();
  DECLARE_MESSAGE_MAP()
};
