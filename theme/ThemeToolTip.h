// The toolkit's tooltip and the themed tree view.
#pragma once

#include "platform/mfc/afxcmn.h"
#include "theme/ThemeScrollBar.h"

class CQMVThemeToolTipCtrl : public CToolTipCtrl {
  DECLARE_DYNAMIC(CQMVThemeToolTipCtrl)
 public:
  CQMVThemeToolTipCtrl() = default;
  ~CQMVThemeToolTipCtrl() override = default;

  // Draws the tip's text in the rectangle, or measures it into the rectangle.
  void DrawTipText(CDC* dc, CWnd* tip, CRect& rect, bool measureOnly);
  // Where the text (with its margin) was last painted.
  CRect m_textRect;

 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg int OnCreate(LPCREATESTRUCT create);
  afx_msg void OnWindowPosChanging(WINDOWPOS* position);
  DECLARE_MESSAGE_MAP()
};

// A tool hit test on a control switches its hit-test tooltip to the tool
// found: one tool over the client rectangle with callback text.
void UpdateHitTestToolTip(CWnd* control, CQMVThemeToolTipCtrl& tip, INT_PTR& lastTool, CPoint point);

class CQMVThemeTreeCtrl : public CTreeCtrl, public CQMVThemeScrollBarRenderer {
  DECLARE_DYNAMIC(CQMVThemeTreeCtrl)
 public:
  CQMVThemeTreeCtrl();
  ~CQMVThemeTreeCtrl() override;

  // Applies (or, with themed drawing off, takes back) the tree's look.
  void ApplyTheme();

  CBrush m_borderBrush;
  CFont m_font;
  CQMVThemeToolTipCtrl m_hitTip;
  CQMVThemeToolTipCtrl m_treeTip;
  INT_PTR m_lastTool = -1;

 protected:
  BOOL PreCreateWindow(CREATESTRUCT& create) override;
  BOOL PreTranslateMessage(MSG* message) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  afx_msg LRESULT OnThemeChanged(WPARAM wParam, LPARAM lParam);
  afx_msg void OnCustomDraw(tagNMHDR* header, LRESULT* result);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnNcPaint();
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  DECLARE_MESSAGE_MAP()
};
