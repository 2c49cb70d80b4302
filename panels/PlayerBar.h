// The docking panels' base (playlist, navigation and the others) on the
// sizing-bar kit, and its themed form: a caption strip and close button sized
// for the main window's DPI, the close button drawn as a glyph, and the bar's
// face in the theme's window colour.
#pragma once

#include "platform/mfc/sizecbar.h"

class CPlayerBar : public CSizingControlBarG {
  DECLARE_DYNAMIC(CPlayerBar)
 public:
  CPlayerBar() = default;
  ~CPlayerBar() override = default;

  // Whether the panel sits in one of the main window's four dock bars.
  bool IsDocked() const;

  // The main window the panel belongs to (set by each panel).
  CWnd* m_pMainFrame = nullptr;

 protected:
  // The close button lights while the mouse is over it.
  afx_msg void OnNcMouseMove(UINT hitTest, CPoint point);
  afx_msg void OnNcMouseLeave();
  DECLARE_MESSAGE_MAP()

 private:
  void SetCloseHot(bool hot);
};

class CQMVThemePlayerBar : public CPlayerBar {
  DECLARE_DYNAMIC(CQMVThemePlayerBar)
 public:
  CQMVThemePlayerBar() = default;
  ~CQMVThemePlayerBar() override = default;

  // Caption thickness and close-button size for the main window's DPI; the
  // panels call it when made and when that DPI changes.
  void UpdateCaptionMetrics();

 protected:
  // The caption strip along the left (docked at the top or bottom) or the
  // top, and where its close button sits.
  void NcCalcClient(LPRECT pRc, UINT nDockBarID) override;
  // The caption: themed gripper and close glyph, or the kit's.
  void NcPaintGripper(CDC* pDC, CRect rcClient) override;
  void PaintNonClientBackground(CDC* pDC, CRect rcWnd) override;
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()

 private:
  int MainDpi() const;
};
