// The sizing control bar kit: docking panels that dock on any side, float
// in a resizable mini frame, resize by their inner edge while docked, and
// keep their three sizes in the profile. CSizingControlBarG adds a gripper
// with a close button.
#pragma once

#include "platform/mfc/afxpriv.h"

class CSizingControlBar : public CControlBar {
  DECLARE_DYNAMIC(CSizingControlBar)
 public:
  CSizingControlBar();
  ~CSizingControlBar() override;

  virtual BOOL Create(LPCTSTR lpszWindowName, CWnd* pParentWnd, CSize sizeDefault, BOOL bHasGripper, UINT nID,
                      DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_TOP);
  virtual BOOL Create(LPCTSTR lpszWindowName, CWnd* pParentWnd, UINT nID,
                      DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_TOP);

  virtual BOOL IsFloating() const;
  virtual BOOL IsHorzDocked() const;
  virtual BOOL IsVertDocked() const;
  virtual BOOL IsSideTracking() const;
  virtual BOOL GetSCBStyle() const { return m_dwSCBStyle; }
  virtual void SetSCBStyle(DWORD dwSCBStyle) { m_dwSCBStyle = dwSCBStyle; }

  // The sizes under "<profile>-SCBar-<id>": sizeHorzCX/CY, sizeVertCX/CY,
  // sizeFloatCX/CY; read with the current size as default and raised to the
  // minimums.
  virtual void LoadState(LPCTSTR lpszProfileName);
  virtual void SaveState(LPCTSTR lpszProfileName);
  static void GlobalLoadState(CFrameWnd* pFrame, LPCTSTR lpszProfileName);
  static void GlobalSaveState(CFrameWnd* pFrame, LPCTSTR lpszProfileName);

  CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
  CSize CalcDynamicLayout(int nLength, DWORD dwMode) override;
  void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;

  CSize m_szHorz{200, 200};
  CSize m_szVert{200, 200};
  CSize m_szFloat{200, 200};
  CSize m_szMinHorz{33, 32};
  CSize m_szMinVert{33, 32};
  CSize m_szMinFloat{37, 32};
  int m_nTrackPosMin = 0;
  int m_nTrackPosMax = 0;
  int m_nTrackPosOld = 0;
  int m_nTrackEdgeOfs = 0;
  BOOL m_bTracking = FALSE;
  BOOL m_bKeepSize = FALSE;
  BOOL m_bParentSizing = FALSE;
  BOOL m_bDragShowContent = FALSE;
  UINT m_nDockBarID = 0;
  int m_cxEdge = 5;
  UINT m_htEdge = 0;
  DWORD m_dwSCBStyle = 0;

 protected:
  // The client area inside the non-client parts (edge, gripper).
  virtual void NcCalcClient(LPRECT pRc, UINT nDockBarID);
  virtual void NcPaintGripper(CDC* pDC, CRect rcClient);
  // The bar's face outside the client area (window coordinates).
  virtual void PaintNonClientBackground(CDC* pDC, CRect rcWnd);
  // The inner edge's hit-test code for the current side (0 when floating).
  UINT GetEdgeHTCode() const;
  BOOL GetEdgeRect(CRect rcWnd, UINT nHitTest, CRect& rcEdge) const;
  void StartTracking(UINT nHitTest, CPoint point);
  void StopTracking();
  void OnTrackUpdateSize(CPoint& point);
  UINT GetDockSideId() const;

  afx_msg void OnNcCalcSize(BOOL bCalcValidRects, NCCALCSIZE_PARAMS* lpncsp);
  afx_msg LRESULT OnNcHitTest(CPoint point);
  afx_msg void OnNcPaint();
  afx_msg void OnNcLButtonDown(UINT nHitTest, CPoint point);
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg void OnCaptureChanged(CWnd* pWnd);
  afx_msg void OnWindowPosChanging(WINDOWPOS* lpwndpos);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
  afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
  afx_msg LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};

// The close button of a gripper.
class CSCBButton {
 public:
  CSCBButton() = default;
  void Move(CPoint ptTo) { ptOrg = ptTo; }
  CPoint GetOrigin() const { return ptOrg; }
  CRect GetRect() const { return CRect(ptOrg, size); }
  void Paint(CDC* pDC);

  BOOL bPushed = FALSE;
  BOOL bRaised = FALSE;
  // Bars that draw the button themselves size it for their DPI and follow
  // the mouse over it.
  CSize size{11, 11};
  BOOL bHot = FALSE;

 protected:
  CPoint ptOrg;
};

class CSizingControlBarG : public CSizingControlBar {
  DECLARE_DYNAMIC(CSizingControlBarG)
 public:
  CSizingControlBarG();
  BOOL HasGripper() const;

  int m_cyGripper = 12;
  CSCBButton m_biHide;

 protected:
  void NcCalcClient(LPRECT pRc, UINT nDockBarID) override;
  void NcPaintGripper(CDC* pDC, CRect rcClient) override;
  afx_msg LRESULT OnNcHitTest(CPoint point);
  afx_msg void OnNcLButtonUp(UINT nHitTest, CPoint point);
  DECLARE_MESSAGE_MAP()
};

// The resizable mini frame floating sizing bars live in; a frame sets it as
// its m_pFloatingFrameClass.
class CSCBMiniDockFrameWnd : public CMiniDockFrameWnd {
  DECLARE_DYNCREATE(CSCBMiniDockFrameWnd)
 public:
  BOOL Create(CWnd* pParent, DWORD dwBarStyle) override;
  CSizingControlBar* GetSizingControlBar();

 protected:
  afx_msg void OnSize(UINT nType, int cx, int cy);
  DECLARE_MESSAGE_MAP()
};
