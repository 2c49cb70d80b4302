// CChildView: the video area inside the main window. Video renderers draw
// into windows laid over it; without video it shows the cover art and the
// lyrics (its art-view base). When its size changes the main window lays the
// video out again. Without borders its edges size the main window, and while
// the cinema display shows the video it tells so.
#pragma once

#include "routing/ArtView.h"

class CMainFrame;

class CChildView : public CMouseWndWithArtView {
 public:
  CChildView(IArtViewOwner* owner, CMainFrame* frame);

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  // Set while the main window goes to or from full screen: the layout
  // follows once the switch is over.
  void SetSwitchingFullscreen(bool switching) { m_switchingFullscreen = switching; }

 protected:
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnPaint();
  // Over the client area the mouse handling's cursor (or none) stays.
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  afx_msg LRESULT OnNcHitTest(CPoint point);
  afx_msg void OnNcLButtonDown(UINT hitTest, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  CMainFrame* m_frame;
  bool m_switchingFullscreen = false;
};
