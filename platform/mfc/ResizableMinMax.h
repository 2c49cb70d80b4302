// The smallest and largest size a resizable window can be dragged to, and
// the rectangle it takes when maximized, answered through WM_GETMINMAXINFO.
#pragma once

#include "platform/mfc/afxwin.h"

class CResizableMinMax {
 public:
  virtual ~CResizableMinMax() = default;

  void MinMaxInfo(LPMINMAXINFO lpMMI) const;
  // A child window's limits (a page in a sheet), grown by the space that
  // the frame around it takes.
  void ChainMinMaxInfo(LPMINMAXINFO lpMMI, CWnd* pParentFrame, CWnd* pWnd) const;
  static void ChainMinMaxInfo(LPMINMAXINFO lpMMI, HWND hWndParentFrame, HWND hWnd);

  void SetMaximizedRect(const CRect& rc);
  void ResetMaximizedRect() { m_bUseMaxRect = FALSE; }
  void SetMinTrackSize(const CSize& size);
  void ResetMinTrackSize() { m_bUseMinTrack = FALSE; }
  void SetMaxTrackSize(const CSize& size);
  void ResetMaxTrackSize() { m_bUseMaxTrack = FALSE; }

  BOOL m_bUseMaxTrack = FALSE;
  BOOL m_bUseMinTrack = FALSE;
  BOOL m_bUseMaxRect = FALSE;
  CPoint m_ptMinTrackSize;
  CPoint m_ptMaxTrackSize;
  CPoint m_ptMaxPos;
  CPoint m_ptMaxSize;
};
