// The framework's docking machinery: dock bars along a frame's sides, the
// mini frame a floating bar lives in, the dock context that drags bars, and
// CDockState, which keeps where every bar was.
#pragma once

#include "platform/mfc/afxwin.h"

// A frame's side (or a floating mini frame) holding bars in rows. m_arrBars
// lists the bars row after row, each row ended by a null.
class CDockBar : public CControlBar {
  DECLARE_DYNAMIC(CDockBar)
 public:
  explicit CDockBar(BOOL bFloating = FALSE);
  ~CDockBar() override;

  BOOL Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID);
  BOOL IsDockBar() const override { return TRUE; }
  // Docks pBar here: at lpRect (screen) in the row it falls in, or in a new
  // last row when there is no rectangle.
  void DockControlBar(CControlBar* pBar, LPCRECT lpRect = nullptr);
  BOOL RemoveControlBar(CControlBar* pBar, int nPosExclude = -1, int nAddPlaceHolder = 0);
  int GetDockedCount() const;
  int GetDockedVisibleCount() const;
  void ShowAll(BOOL bShow);
  CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
  void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;
  // The bars of row-ordered ids (0 between rows), as CDockState keeps them.
  void GetBarIds(CDWordArray& ids) const;
  void SetBarIds(const CDWordArray& ids);

  BOOL m_bFloating;
  CPtrArray m_arrBars;
  CRect m_rectLayout;

 protected:
  afx_msg LRESULT OnSizeParent(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
  int FindBar(CControlBar* pBar, int nPosExclude = -1) const;
};

#define FWS_SNAPTOBARS 0x00002000L

class CMiniDockFrameWnd : public CMiniFrameWnd {
  DECLARE_DYNCREATE(CMiniDockFrameWnd)
 public:
  CMiniDockFrameWnd();
  virtual BOOL Create(CWnd* pParent, DWORD dwBarStyle);
  void RecalcLayout(BOOL bNotify = TRUE) override;

  CDockBar m_wndDockBar;

 protected:
  afx_msg void OnClose();
  afx_msg void OnNcLButtonDblClk(UINT nHitTest, CPoint point);
  DECLARE_MESSAGE_MAP()
};

// Drags and toggles one bar between its sides and a floating frame, and
// remembers where it last docked and floated.
class CDockContext {
 public:
  explicit CDockContext(CControlBar* pBar);
  virtual ~CDockContext();

  virtual void StartDrag(CPoint pt);
  virtual void StartResize(int nHitTest, CPoint pt);
  virtual void ToggleDocking();

  // Drag state.
  CPoint m_ptLast;
  CRect m_rectLast;
  CSize m_sizeLast;
  BOOL m_bDitherLast = FALSE;
  CRect m_rectDragHorz;
  CRect m_rectDragVert;
  CRect m_rectFrameDragHorz;
  CRect m_rectFrameDragVert;
  CControlBar* m_pBar;
  CFrameWnd* m_pDockSite;
  DWORD m_dwDockStyle = 0;
  DWORD m_dwOverDockStyle = 0;
  DWORD m_dwStyle = 0;
  BOOL m_bFlip = FALSE;
  BOOL m_bForceFrame = FALSE;
  CDC* m_pDC = nullptr;
  BOOL m_bDragging = FALSE;
  int m_nHitTest = 0;
  // Where the bar last docked (dock bar id, rectangle in its client
  // coordinates) and floated (style, screen position).
  UINT m_uMRUDockID = 0;
  CRect m_rectMRUDockPos;
  DWORD m_dwMRUFloatStyle = 0;
  CPoint m_ptMRUFloatPos;
  // Resize state.
  CRect m_rectRequestedSize;
  CRect m_rectActualSize;
  CRect m_rectActualFrameSize;
  CRect m_rectFrameBorders;

 protected:
  // The dock style (CBRS_ALIGN_*) of the side under rect, or 0.
  DWORD CanDock(CRect rect, DWORD dwDockStyle, CDockBar** ppDockBar = nullptr);
  CDockBar* GetDockBar(DWORD dwOverDockStyle);
  BOOL Track();
  void Move(CPoint pt);
  void EndDrag();
  void CancelLoop();
  void InitLoop();
};

// One bar's place, as SaveBarState stores it.
class CControlBarInfo {
 public:
  UINT m_nBarID = 0;
  BOOL m_bVisible = TRUE;
  BOOL m_bFloating = FALSE;
  BOOL m_bHorz = TRUE;
  BOOL m_bDockBar = FALSE;
  CPoint m_pointPos{-1, -1};
  UINT m_nMRUWidth = 32767;
  BOOL m_bDocking = FALSE;
  UINT m_uMRUDockID = 0;
  CRect m_rectMRUDockPos;
  DWORD m_dwMRUFloatStyle = 0;
  CPoint m_ptMRUFloatPos;
  CDWordArray m_arrBarID;  // a dock bar's bars by id, 0 between rows
  CControlBar* m_pBar = nullptr;

  BOOL LoadState(LPCTSTR lpszProfileName, int nIndex);
  BOOL SaveState(LPCTSTR lpszProfileName, int nIndex) const;
};

class CDockState : public CObject {
  DECLARE_DYNAMIC(CDockState)
 public:
  CDockState() = default;
  ~CDockState() override { Clear(); }
  CPtrArray m_arrBarInfo;  // CControlBarInfo*
  void LoadState(LPCTSTR lpszProfileName);
  void SaveState(LPCTSTR lpszProfileName) const;
  void Clear();
};
