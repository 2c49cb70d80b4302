// The player's plain child window: borderless, with the hand cursor, black
// where none of its visible child windows covers it. The Flash graph holds
// the Flash control in one.
#pragma once

#include "platform/mfc/afxwin.h"

class CPlayerWindow : public CWnd {
 public:
  CPlayerWindow() = default;

 protected:
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  DECLARE_MESSAGE_MAP()
};
