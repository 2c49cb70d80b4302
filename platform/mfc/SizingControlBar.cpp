// The sizing control bar kit.
#include <algorithm>
#include <cwchar>

#include "platform/mfc/afxstate_.h"
#include "platform/mfc/sizecbar.h"

// Handlers are stored as one member-pointer type and cast back to their own.
#pragma GCC diagnostic ignored "-Wcast-function-type"

IMPLEMENT_DYNAMIC(CSizingControlBar, CControlBar)
IMPLEMENT_DYNAMIC(CSizingControlBarG, CSizingControlBar)
IMPLEMENT_DYNCREATE(CSCBMiniDockFrameWnd, CMiniDockFrameWnd)

BEGIN_MESSAGE_MAP(CSizingControlBar, CControlBar)
ON_WM_NCCALCSIZE()
ON_WM_NCHITTEST()
ON_WM_NCPAINT()
ON_WM_NCLBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_CAPTURECHANGED()
ON_WM_WINDOWPOSCHANGING()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_MESSAGE(WM_SETTEXT, &CSizingControlBar::OnSetText)
END_MESSAGE_MAP()

CSizingControlBar::CSizingControlBar() = default;
CSizingControlBar::~CSizingControlBar() = default;

BOOL CSizingControlBar::Create(LPCTSTR lpszWindowName, CWnd* pParentWnd, CSize sizeDefault, BOOL bHasGripper, UINT nID,
                               DWORD dwStyle) {
  (void)bHasGripper;
  // One default seeds all three remembered sizes; they part later, as docking, tracking or the
  // floating frame changes each on its own.
  m_szHorz = m_szVert = m_szFloat = sizeDefault;
  return Create(lpszWindowName, pParentWnd, nID, dwStyle);
}

BOOL CSizingControlBar::Create(LPCTSTR lpszWindowName, CWnd* pParentWnd, UINT nID, DWORD dwStyle) {
  // The CBRS_ bits live in m_dwStyle alone: they are taken out of dwStyle below, so the window is
  // not created with them as ordinary style bits.
  m_dwStyle = dwStyle & CBRS_ALL;
  m_dwStyle |= CBRS_SIZE_DYNAMIC;
  // The window class must exist before CreateEx names it.
  qmv::mfc::RegisterClassOnce(AFX_WNDCONTROLBAR);
  dwStyle &= ~static_cast<DWORD>(CBRS_ALL);
  dwStyle |= WS_CLIPCHILDREN;
  // Created with an empty rectangle; the real size comes from the layout methods.
  return CWnd::CreateEx(0, AFX_WNDCONTROLBAR, lpszWindowName, dwStyle, CRect(0, 0, 0, 0), pParentWnd, nID);
}

// Floating means on none of the four sides, so a bar that has no dock bar yet (side id 0) counts
// as floating too.
BOOL CSizingControlBar::IsFloating() const { return !IsHorzDocked() && !IsVertDocked(); }
BOOL CSizingControlBar::IsHorzDocked() const {
  UINT id = GetDockSideId();
  return id == AFX_IDW_DOCKBAR_TOP || id == AFX_IDW_DOCKBAR_BOTTOM;
}
BOOL CSizingControlBar::IsVertDocked() const {
  UINT id = GetDockSideId();
  return id == AFX_IDW_DOCKBAR_LEFT || id == AFX_IDW_DOCKBAR_RIGHT;
}
// For a bar docked at the top, GetEdgeHTCode gives HTBOTTOM, which is tested against IsVertDocked
// here and yields FALSE.
BOOL CSizingControlBar::IsSideTracking() const {
  // The edge along the bar's length (rather than across it).
  return (m_htEdge == HTLEFT || m_htEdge == HTRIGHT) ? IsHorzDocked() : IsVertDocked();
}

// The side is read from the dock bar window's control id. 0 stands for no dock bar and matches
// none of the AFX_IDW_DOCKBAR_ cases tested elsewhere.
UINT CSizingControlBar::GetDockSideId() const {
  return m_pDockBar ? static_cast<UINT>(::GetDlgCtrlID(m_pDockBar->m_hWnd)) : 0;
}

// Layout.

CSize CSizingControlBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
  // Docked, the bar runs the side's length (the dock bar cuts it to what is
  // left of the row).
  if (bStretch || m_pDockBar) return bHorz ? CSize(32767, m_szHorz.cy) : CSize(m_szVert.cx, 32767);
  // Neither stretched nor in a dock bar: the remembered size is given as it is.
  return bHorz ? m_szHorz : m_szVert;
}

// Docked requests go to the base class; the rest concern the floating size. LM_MRUWIDTH and
// LM_COMMIT only read m_szFloat, while a resize request changes one dimension and leaves the
// other.
CSize CSizingControlBar::CalcDynamicLayout(int nLength, DWORD dwMode) {
  if (dwMode & (LM_HORZDOCK | LM_VERTDOCK)) {
    if (nLength == -1) m_bParentSizing = TRUE;
    return CControlBar::CalcDynamicLayout(nLength, dwMode);
  }
  if (dwMode & LM_MRUWIDTH) return m_szFloat;
  if (dwMode & LM_COMMIT) return m_szFloat;
  // Floating and being resized: the length asked for, within the minimum.
  if (dwMode & LM_LENGTHY) {
    // A length below the minimum is raised to it: with m_szMinFloat.cy at 40, a request for 25
    // stores 40.
    m_szFloat.cy = std::max<LONG>(m_szMinFloat.cy, nLength);
  } else {
    m_szFloat.cx = std::max<LONG>(m_szMinFloat.cx, nLength);
  }
  return m_szFloat;
}

void CSizingControlBar::OnWindowPosChanging(WINDOWPOS* lpwndpos) {
  // The docked sizes follow what the layout gave the bar.
  if (!(lpwndpos->flags & SWP_NOSIZE) && m_pDockBar && !m_pDockBar->m_bFloating) {
    // Only the length along the side is taken over. The depth (m_szHorz.cy or m_szVert.cx) stays
    // as tracking or the profile set it, so a layout pass cannot overwrite the user's choice.
    if (IsHorzDocked()) m_szHorz.cx = lpwndpos->cx;
    if (IsVertDocked()) m_szVert.cy = lpwndpos->cy;
  }
  // Moved or resized, the edge and gripper are laid out and drawn again
  // (the side may have changed).
  if (!(lpwndpos->flags & SWP_NOSIZE) || !(lpwndpos->flags & SWP_NOMOVE)) lpwndpos->flags |= SWP_FRAMECHANGED;
  CControlBar::OnWindowPosChanging(lpwndpos);
}

// The non-client parts: the inner edge (and in CSizingControlBarG the gripper).

UINT CSizingControlBar::GetEdgeHTCode() const {
  // The edge lies opposite the docked side, facing the pane. Callers test for 0, which means there
  // is no edge to hit, draw or drag.
  switch (GetDockSideId()) {
    case AFX_IDW_DOCKBAR_TOP:
      return HTBOTTOM;
    case AFX_IDW_DOCKBAR_BOTTOM:
      return HTTOP;
    case AFX_IDW_DOCKBAR_LEFT:
      return HTRIGHT;
    case AFX_IDW_DOCKBAR_RIGHT:
      return HTLEFT;
    default:
      return 0;
  }
}

// The strip is cut from inside rcWnd and keeps its coordinate system: screen coordinates in
// OnNcHitTest, window coordinates in OnNcPaint. On FALSE rcEdge is left as the whole rectangle.
BOOL CSizingControlBar::GetEdgeRect(CRect rcWnd, UINT nHitTest, CRect& rcEdge) const {
  rcEdge = rcWnd;
  switch (nHitTest) {
    case HTLEFT:
      rcEdge.right = rcEdge.left + m_cxEdge;
      break;
    case HTRIGHT:
      rcEdge.left = rcEdge.right - m_cxEdge;
      break;
    case HTTOP:
      rcEdge.bottom = rcEdge.top + m_cxEdge;
      break;
    case HTBOTTOM:
      rcEdge.top = rcEdge.bottom - m_cxEdge;
      break;
    default:
      return FALSE;
  }
  return TRUE;
}

// Takes the edge off the same side that GetEdgeRect describes; the two must agree, or the strip
// that is hit and drawn would not be the strip reserved. OnNcCalcSize and OnNcPaint both come
// through here.
void CSizingControlBar::NcCalcClient(LPRECT pRc, UINT nDockBarID) {
  CRect rc(pRc);
  switch (nDockBarID) {
    case AFX_IDW_DOCKBAR_TOP:
      rc.bottom -= m_cxEdge;
      break;
    case AFX_IDW_DOCKBAR_BOTTOM:
      rc.top += m_cxEdge;
      break;
    case AFX_IDW_DOCKBAR_LEFT:
      rc.right -= m_cxEdge;
      break;
    case AFX_IDW_DOCKBAR_RIGHT:
      rc.left += m_cxEdge;
      break;
    default:
      break;
  }
  *pRc = rc;
}

void CSizingControlBar::OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS* lpncsp) {
  // rgrc[0] holds the proposed window rectangle on entry and must hold the client rectangle on
  // return.
  NcCalcClient(&lpncsp->rgrc[0], GetDockSideId());
}

// Everything inside the bar except the edge answers HTCLIENT, even non-client parts such as the
// gripper. A press there therefore arrives as an ordinary client button message and reaches
// OnLButtonDown, which starts the docking drag.
LRESULT CSizingControlBar::OnNcHitTest(CPoint point) {
  CRect rcWnd;
  GetWindowRect(&rcWnd);
  if (!rcWnd.PtInRect(point)) return HTNOWHERE;
  UINT ht = GetEdgeHTCode();
  CRect rcEdge;
  if (ht && GetEdgeRect(rcWnd, ht, rcEdge) && rcEdge.PtInRect(point)) return ht;
  return HTCLIENT;
}

// A hook that draws nothing here; OnNcPaint calls it last, over the finished background.
void CSizingControlBar::NcPaintGripper(CDC*, CRect) {}

void CSizingControlBar::PaintNonClientBackground(CDC* pDC, CRect rcWnd) {
  pDC->FillSolidRect(&rcWnd, ::GetSysColor(COLOR_BTNFACE));
}

void CSizingControlBar::OnNcPaint() {
  // A window DC has its origin at the window's top-left corner, so the screen rectangles below are
  // shifted to match.
  CWindowDC dc(this);
  CRect rcWnd;
  GetWindowRect(&rcWnd);
  CRect rcClient = rcWnd;
  NcCalcClient(&rcClient, GetDockSideId());
  // The client rectangle must be shifted first: the next line sets rcWnd's own origin to zero, and
  // the offset would be lost.
  rcClient.OffsetRect(-rcWnd.left, -rcWnd.top);
  rcWnd.OffsetRect(-rcWnd.left, -rcWnd.top);
  // Everything outside the client area is the bar's face, the inner edge
  // with a line where it meets the pane.
  dc.ExcludeClipRect(&rcClient);
  PaintNonClientBackground(&dc, rcWnd);
  UINT ht = GetEdgeHTCode();
  CRect rcEdge;
  if (ht && GetEdgeRect(rcWnd, ht, rcEdge)) {
    COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
    switch (ht) {
      case HTBOTTOM:
        dc.FillSolidRect(rcEdge.left, rcEdge.bottom - 1, rcEdge.Width(), 1, shadow);
        break;
      case HTTOP:
        dc.FillSolidRect(rcEdge.left, rcEdge.top, rcEdge.Width(), 1, shadow);
        break;
      case HTRIGHT:
        dc.FillSolidRect(rcEdge.right - 1, rcEdge.top, 1, rcEdge.Height(), shadow);
        break;
      case HTLEFT:
        dc.FillSolidRect(rcEdge.left, rcEdge.top, 1, rcEdge.Height(), shadow);
        break;
      default:
        break;
    }
  }
  // The rectangle passed on has edge and gripper already removed, so the gripper's painter works
  // outwards from it.
  NcPaintGripper(&dc, rcClient);
}

// Tracking the inner edge.

void CSizingControlBar::OnNcLButtonDown(UINT nHitTest, CPoint point) {
  // A second press during tracking must not restart it with new limits.
  if (m_bTracking) return;
  if (!IsFloating() && nHitTest == GetEdgeHTCode() && nHitTest != 0) {
    StartTracking(nHitTest, point);
    return;
  }
  CControlBar::OnNcLButtonDown(nHitTest, point);
}

// Turns the allowed sizes into allowed mouse positions. Say a top-docked bar is 100 high with
// minimum 30, the frame is 500 high and the press is at y 100: nMax is 470, and the position may
// run from 100 - 70 = 30 to 100 + 370 = 470. For a top or left edge the two distances swap, as the
// bar grows when the position falls.
void CSizingControlBar::StartTracking(UINT nHitTest, CPoint point) {
  // With the capture, moves and the button's release reach the bar even when the pointer has left
  // it.
  SetCapture();
  m_htEdge = nHitTest;
  m_bTracking = TRUE;
  BOOL bHorz = IsHorzDocked();
  CSize sizeBar = bHorz ? m_szHorz : m_szVert;
  int nSize = bHorz ? sizeBar.cy : sizeBar.cx;
  // The pane keeps at least the other bars' minimum; the bar its own.
  CRect rcFrame;
  m_pDockSite->GetClientRect(&rcFrame);
  int nMin = bHorz ? m_szMinHorz.cy : m_szMinVert.cx;
  int nMax = (bHorz ? rcFrame.Height() : rcFrame.Width()) - nMin;
  m_nTrackPosOld = bHorz ? point.y : point.x;
  BOOL bGrowsWithPoint = nHitTest == HTBOTTOM || nHitTest == HTRIGHT;
  m_nTrackPosMin = m_nTrackPosOld - (bGrowsWithPoint ? nSize - nMin : nMax - nSize);
  m_nTrackPosMax = m_nTrackPosOld + (bGrowsWithPoint ? nMax - nSize : nSize - nMin);
  m_nTrackEdgeOfs = 0;
}

void CSizingControlBar::OnMouseMove(UINT nFlags, CPoint point) {
  if (m_bTracking) {
    // Tracking positions are kept in screen coordinates. Client coordinates would shift under the
    // mouse, since the bar itself can move as it is resized.
    ClientToScreen(&point);
    OnTrackUpdateSize(point);
    return;
  }
  CControlBar::OnMouseMove(nFlags, point);
}

void CSizingControlBar::OnTrackUpdateSize(CPoint& point) {
  BOOL bHorz = IsHorzDocked();
  int nPos = bHorz ? point.y : point.x;
  // std::clamp needs its low bound first, and the limits cross when the frame is less than twice
  // the minimum: a frame of 50 with minimum 30 gives nMax 20.
  nPos = std::clamp(nPos, std::min(m_nTrackPosMin, m_nTrackPosMax), std::max(m_nTrackPosMin, m_nTrackPosMax));
  int nDelta = nPos - m_nTrackPosOld;
  // Held at a limit, the clamped position does not change, so further moves cause no new layout.
  if (nDelta == 0) return;
  // Growing towards the pane: a bottom or right edge moves with the mouse,
  // a top or left edge against it.
  if (m_htEdge == HTTOP || m_htEdge == HTLEFT) nDelta = -nDelta;
  if (bHorz) {
    // The delta counts from the previous step, not from the press. A bottom-docked bar dragged
    // from y 400 to 390 has its delta of -10 turned into +10 and grows from 100 to 110.
    m_szHorz.cy = std::max<LONG>(m_szMinHorz.cy, m_szHorz.cy + nDelta);
  } else {
    m_szVert.cx = std::max<LONG>(m_szMinVert.cx, m_szVert.cx + nDelta);
  }
  // The clamped position is kept, so mouse travel beyond a limit is not counted as size later.
  m_nTrackPosOld = nPos;
  // The new size must be stored before this, because CalcFixedLayout reads it.
  m_pDockSite->RecalcLayout();
}

void CSizingControlBar::OnLButtonUp(UINT nFlags, CPoint point) {
  if (m_bTracking) {
    ClientToScreen(&point);
    // The release point is applied before tracking ends, in case no move message reported it.
    OnTrackUpdateSize(point);
    StopTracking();
    return;
  }
  CControlBar::OnLButtonUp(nFlags, point);
}

// The right button ends tracking and keeps the size reached so far.
void CSizingControlBar::OnRButtonDown(UINT nFlags, CPoint point) {
  if (m_bTracking) {
    StopTracking();
    return;
  }
  CControlBar::OnRButtonDown(nFlags, point);
}

void CSizingControlBar::OnCaptureChanged(CWnd* pWnd) {
  if (m_bTracking && pWnd != this) StopTracking();
  CControlBar::OnCaptureChanged(pWnd);
}

void CSizingControlBar::StopTracking() {
  // Cleared before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED at once, and
  // OnCaptureChanged would otherwise call this method again.
  m_bTracking = FALSE;
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
}

void CSizingControlBar::OnLButtonDown(UINT nFlags, CPoint point) {
  // Dragged from its client area while docked (a floating one moves with
  // its frame).
  if (m_pDockBar && !IsFloating() && m_pDockContext) {
    // The drag is started with a screen position, while the message gives client coordinates.
    ClientToScreen(&point);
    m_pDockContext->StartDrag(point);
    return;
  }
  CWnd::OnLButtonDown(nFlags, point);
}

void CSizingControlBar::OnLButtonDblClk(UINT nFlags, CPoint point) {
  if (m_pDockBar && m_pDockContext) {
    m_pDockContext->ToggleDocking();
    return;
  }
  CWnd::OnLButtonDblClk(nFlags, point);
}

LRESULT CSizingControlBar::OnSetText(WPARAM, LPARAM) {
  // The default handling stores the new text first; GetWindowText below would otherwise read the
  // old title.
  LRESULT lResult = Default();
  // A floating bar's title is its frame's caption.
  if (IsFloating() && m_pDockBar && m_pDockBar->m_bFloating) {
    if (CWnd* pFrame = m_pDockBar->GetParent()) {
      CString title;
      GetWindowText(title);
      pFrame->SetWindowText(title);
    }
  }
  return lResult;
}

void CSizingControlBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
  UpdateDialogControls(pTarget, bDisableIfNoHndler);
}

// State in the profile.

namespace {
// Profile "Main" and bar id 100 give "Main-SCBar-100". Bars of one frame need different ids, or
// they would share one section.
CString SizeSection(LPCTSTR lpszProfileName, int nID) {
  CString section;
  section.Format(L"%s-SCBar-%d", lpszProfileName, nID);
  return section;
}
}  // namespace

// Changes only the remembered sizes and starts no layout. A missing entry leaves the current size,
// raised to the minimum if it is below it.
void CSizingControlBar::LoadState(LPCTSTR lpszProfileName) {
  CWinApp* pApp = AfxGetApp();
  if (!pApp) return;
  CString section = SizeSection(lpszProfileName, GetDlgCtrlID());
  auto read = [&](LPCTSTR entry, LONG current, LONG floor) {
    // The unsigned profile value goes back through int, so a stored negative number stays negative
    // and is raised to the minimum instead of becoming a huge size.
    return std::max<LONG>(floor, static_cast<LONG>(static_cast<int>(pApp->GetProfileInt(section, entry, current))));
  };
  m_szHorz.cx = read(L"sizeHorzCX", m_szHorz.cx, m_szMinHorz.cx);
  m_szHorz.cy = read(L"sizeHorzCY", m_szHorz.cy, m_szMinHorz.cy);
  m_szVert.cx = read(L"sizeVertCX", m_szVert.cx, m_szMinVert.cx);
  m_szVert.cy = read(L"sizeVertCY", m_szVert.cy, m_szMinVert.cy);
  m_szFloat.cx = read(L"sizeFloatCX", m_szFloat.cx, m_szMinFloat.cx);
  m_szFloat.cy = read(L"sizeFloatCY", m_szFloat.cy, m_szMinFloat.cy);
}

// The entry names must stay the same as those LoadState reads.
void CSizingControlBar::SaveState(LPCTSTR lpszProfileName) {
  CWinApp* pApp = AfxGetApp();
  if (!pApp) return;
  CString section = SizeSection(lpszProfileName, GetDlgCtrlID());
  pApp->WriteProfileInt(section, L"sizeHorzCX", m_szHorz.cx);
  pApp->WriteProfileInt(section, L"sizeHorzCY", m_szHorz.cy);
  pApp->WriteProfileInt(section, L"sizeVertCX", m_szVert.cx);
  pApp->WriteProfileInt(section, L"sizeVertCY", m_szVert.cy);
  pApp->WriteProfileInt(section, L"sizeFloatCX", m_szFloat.cx);
  pApp->WriteProfileInt(section, L"sizeFloatCY", m_szFloat.cy);
}

void CSizingControlBar::GlobalLoadState(CFrameWnd* pFrame, LPCTSTR lpszProfileName) {
  for (POSITION pos = pFrame->m_listControlBars.GetHeadPosition(); pos;) {
    auto* pBar = static_cast<CControlBar*>(pFrame->m_listControlBars.GetNext(pos));
    // Bars of other kinds give null in the downcast and are passed over. GetNext has already
    // advanced pos.
    if (auto* pSizing = DYNAMIC_DOWNCAST(CSizingControlBar, pBar)) pSizing->LoadState(lpszProfileName);
  }
}

void CSizingControlBar::GlobalSaveState(CFrameWnd* pFrame, LPCTSTR lpszProfileName) {
  for (POSITION pos = pFrame->m_listControlBars.GetHeadPosition(); pos;) {
    auto* pBar = static_cast<CControlBar*>(pFrame->m_listControlBars.GetNext(pos));
    if (auto* pSizing = DYNAMIC_DOWNCAST(CSizingControlBar, pBar)) pSizing->SaveState(lpszProfileName);
  }
}

// The gripper and its close button.

void CSCBButton::Paint(CDC* pDC) {
  CRect rc = GetRect();
  // Pushed wins over raised; with neither set the button is flat. Swapping light and shadow is
  // what makes it look pressed in.
  if (bPushed) {
    pDC->Draw3dRect(rc, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
  } else if (bRaised) {
    pDC->Draw3dRect(rc, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
  }
  // The cross.
  COLORREF text = ::GetSysColor(COLOR_BTNTEXT);
  // The pressed cross moves one pixel right and down.
  int offset = bPushed ? 1 : 0;
  for (int i = 0; i < 5; ++i) {
    for (int w = 0; w < 2; ++w) {
      // Each row sets two pixels for each diagonal: columns 3-4 and 7-8 in the first row, 5-6 for
      // both in the middle one, then swapped in the last.
      pDC->SetPixelV(rc.left + 3 + i + w + offset, rc.top + 3 + i + offset, text);
      pDC->SetPixelV(rc.left + 7 - i + w + offset, rc.top + 3 + i + offset, text);
    }
  }
}

BEGIN_MESSAGE_MAP(CSizingControlBarG, CSizingControlBar)
ON_WM_NCHITTEST()
ON_WM_NCLBUTTONUP()
END_MESSAGE_MAP()

CSizingControlBarG::CSizingControlBarG() = default;

BOOL CSizingControlBarG::HasGripper() const { return !IsFloating(); }

void CSizingControlBarG::NcCalcClient(LPRECT pRc, UINT nDockBarID) {
  // The gripper runs across the bar's start: along the top when docked on
  // a side, along the left when docked at the top or bottom.
  CRect rcBar(pRc);
  // The base class cuts the edge first, so gripper and button are placed within what remains.
  CSizingControlBar::NcCalcClient(pRc, nDockBarID);
  if (IsFloating()) return;
  CRect rc(pRc);
  BOOL bHorz = nDockBarID == AFX_IDW_DOCKBAR_TOP || nDockBarID == AFX_IDW_DOCKBAR_BOTTOM;
  if (bHorz) {
    rc.left += m_cyGripper;
  } else {
    rc.top += m_cyGripper;
  }
  *pRc = rc;
  // The close button sits at the gripper's far end (window coordinates).
  CPoint ptButton = bHorz ? CPoint(rc.left - m_cyGripper + 1, rc.top)
                          : CPoint(rc.right - m_biHide.size.cx, rc.top - m_cyGripper + 1);
  // Subtracting the bar's own origin gives window coordinates whichever system the caller used.
  // With edge 6 and gripper 12, a left-docked bar 200 wide leaves client left 0, top 12, right
  // 194, and the button starts at 194 less its width, 1 down.
  ptButton.Offset(-rcBar.left, -rcBar.top);
  // Layout thus also sets the button's place, which OnNcHitTest and NcPaintGripper use afterwards.
  m_biHide.Move(ptButton);
}

void CSizingControlBarG::NcPaintGripper(CDC* pDC, CRect rcClient) {
  if (!HasGripper()) return;
  BOOL bHorz = IsHorzDocked();
  COLORREF hilite = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
  CRect rcGrip = rcClient;
  if (bHorz) {
    // rcClient no longer contains the gripper, so its strip is rebuilt just outside the client's
    // start.
    rcGrip.right = rcGrip.left;
    rcGrip.left -= m_cyGripper;
    rcGrip.top += 13;  // below the close button
    pDC->Draw3dRect(rcGrip.left + 3, rcGrip.top, 3, rcGrip.Height(), hilite, shadow);
    pDC->Draw3dRect(rcGrip.left + 7, rcGrip.top, 3, rcGrip.Height(), hilite, shadow);
  } else {
    rcGrip.bottom = rcGrip.top;
    rcGrip.top -= m_cyGripper;
    // The last 13 pixels are left for the close button.
    rcGrip.right -= 13;
    pDC->Draw3dRect(rcGrip.left, rcGrip.top + 3, rcGrip.Width(), 3, hilite, shadow);
    pDC->Draw3dRect(rcGrip.left, rcGrip.top + 7, rcGrip.Width(), 3, hilite, shadow);
  }
  m_biHide.Paint(pDC);
}

// The inner edge keeps priority, since the button is tested only where the base class answers
// HTCLIENT. HTCLOSE makes the release arrive as a non-client message, in OnNcLButtonUp.
LRESULT CSizingControlBarG::OnNcHitTest(CPoint point) {
  CRect rcBar;
  GetWindowRect(&rcBar);
  LRESULT ht = CSizingControlBar::OnNcHitTest(point);
  if (ht != HTCLIENT || !HasGripper()) return ht;
  CRect rcButton = m_biHide.GetRect();
  // The button is kept in window coordinates, the tested point in screen coordinates.
  rcButton.OffsetRect(rcBar.TopLeft());
  if (rcButton.PtInRect(point)) return HTCLOSE;
  return HTCLIENT;
}

void CSizingControlBarG::OnNcLButtonUp(UINT nHitTest, CPoint point) {
  if (nHitTest == HTCLOSE) {
    // The close button hides the bar through its frame.
    m_biHide.bPushed = FALSE;
    if (m_pDockSite) m_pDockSite->ShowControlBar(this, FALSE, FALSE);
    return;
  }
  CSizingControlBar::OnNcLButtonUp(nHitTest, point);
}

// The resizable floating frame.

BEGIN_MESSAGE_MAP(CSCBMiniDockFrameWnd, CMiniDockFrameWnd)
ON_WM_SIZE()
END_MESSAGE_MAP()

BOOL CSCBMiniDockFrameWnd::Create(CWnd* pParent, DWORD dwBarStyle) {
  if (!CMiniDockFrameWnd::Create(pParent, dwBarStyle)) return FALSE;
  // The thick frame is what lets the user drag the borders; OnSize passes the result to the bar.
  ModifyStyle(0, WS_THICKFRAME);
  return TRUE;
}

// Gives the first sizing bar docked in this frame, or null when there is none.
CSizingControlBar* CSCBMiniDockFrameWnd::GetSizingControlBar() {
  for (INT_PTR i = 0; i < m_wndDockBar.m_arrBars.GetSize(); ++i) {
    if (auto* pBar = DYNAMIC_DOWNCAST(CSizingControlBar, static_cast<CControlBar*>(m_wndDockBar.m_arrBars[i]))) {
      return pBar;
    }
  }
  return nullptr;
}

void CSCBMiniDockFrameWnd::OnSize(UINT nType, int cx, int cy) {
  // Resized by its frame: the bar takes the new client size as its
  // floating size.
  if (nType != SIZE_MINIMIZED && !m_bInRecalcLayout && cx > 0 && cy > 0) {
    if (CSizingControlBar* pBar = GetSizingControlBar()) {
      pBar->m_szFloat.cx = std::max<LONG>(cx, pBar->m_szMinFloat.cx);
      pBar->m_szFloat.cy = std::max<LONG>(cy, pBar->m_szMinFloat.cy);
    }
  }
  CMiniDockFrameWnd::OnSize(nType, cx, cy);
}
