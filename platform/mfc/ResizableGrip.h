// The size grip in the bottom-right corner of a resizable window: a small
// scroll-bar-class child that starts sizing its parent when pressed. It is
// shown while the show count is above 0 and the parent is not maximized.
#pragma once

#include "platform/mfc/afxwin.h"

class CResizableGrip {
 public:
  virtual ~CResizableGrip();
  virtual CWnd* GetResizableWnd() const = 0;

  BOOL CreateSizeGrip(BOOL bVisible = TRUE, BOOL bTriangular = TRUE, BOOL bTransparent = FALSE);
  // Each caller owns one bit of the status word it passes: the grip counts
  // the callers that want it shown.
  void ShowSizeGrip(DWORD* pStatus, DWORD dwMask = 1);
  void HideSizeGrip(DWORD* pStatus, DWORD dwMask = 1);
  BOOL IsSizeGripVisible() const { return m_nShowCount > 0; }
  void SetSizeGripVisibility(BOOL bVisible) { m_nShowCount = bVisible ? 1 : 0; }
  // Places the grip in the corner and shows or hides it.
  void UpdateSizeGrip();
  // TRANSPARENT draws only the grip's lines over the parent's background.
  BOOL SetSizeGripBkMode(int nBkMode);
  void SetSizeGripShape(BOOL bTriangular);
  CWnd* GetSizeGripWnd() { return m_wndGrip.m_hWnd ? &m_wndGrip : nullptr; }

  class CSizeGrip : public CScrollBar {
   public:
    BOOL m_bTriangular = TRUE;
    BOOL m_bTransparent = FALSE;
    CSize m_size;
    void SetTriangularShape(BOOL bEnable);
    void SetTransparency(BOOL bActivate);
    BOOL IsRTL() const { return (GetExStyle() & WS_EX_LAYOUTRTL) != 0; }

   protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  };

  int m_nShowCount = 0;

 protected:
  CSizeGrip m_wndGrip;
};
