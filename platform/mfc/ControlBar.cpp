// Control bars and their docking: the layout of bars around a frame's pane,
// dock bars that hold bars in rows along each side, floating mini frames,
// and the frame's docking operations.
#include <algorithm>

#include "platform/mfc/afxpriv.h"
#include "platform/mfc/afxstate_.h"

// Handlers are stored as one member-pointer type and cast back to their own.
#pragma GCC diagnostic ignored "-Wcast-function-type"

IMPLEMENT_DYNAMIC(CControlBar, CWnd)
IMPLEMENT_DYNAMIC(CDockBar, CControlBar)
IMPLEMENT_DYNCREATE(CMiniDockFrameWnd, CMiniFrameWnd)

// CControlBar.

BEGIN_MESSAGE_MAP(CControlBar, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_WINDOWPOSCHANGING()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_MESSAGE(WM_SIZEPARENT, &CControlBar::OnSizeParent)
ON_MESSAGE(WM_IDLEUPDATECMDUI, &CControlBar::OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

CControlBar::CControlBar() = default;

// The context goes first, then the frame's list entry, then the window. Both removals tolerate
// repeats: CFrameWnd::RemoveControlBar ignores a bar it does not list, so OnDestroy may already
// have run.
CControlBar::~CControlBar() {
  delete m_pDockContext;
  m_pDockContext = nullptr;
  if (m_pDockSite) m_pDockSite->RemoveControlBar(this);
  DestroyWindow();
}

// Returning -1 makes window creation fail. Dock bars come through here too, which is how
// GetControlBar later finds them by ID.
int CControlBar::OnCreate(LPCREATESTRUCT lpcs) {
  if (CWnd::OnCreate(lpcs) == -1) return -1;
  // The frame the bar is made in is its dock site.
  CWnd* pParent = GetParent();
  if (auto* pFrame = DYNAMIC_DOWNCAST(CFrameWnd, pParent)) {
    m_pDockSite = pFrame;
    m_pDockSite->AddControlBar(this);
  }
  return 0;
}

void CControlBar::OnDestroy() {
  if (m_pDockBar) {
    // The member is cleared before the call, so the dock bar is reached through a local copy.
    // Taking the last bar out of a floating dock bar also posts a close to its mini frame.
    CDockBar* pDockBar = m_pDockBar;
    m_pDockBar = nullptr;
    pDockBar->RemoveControlBar(this);
  }
  if (m_pDockSite) {
    m_pDockSite->RemoveControlBar(this);
    m_pDockSite = nullptr;
  }
  CWnd::OnDestroy();
}

// With m_bAutoDelete set the object must come from new, as the dock bars made by
// CFrameWnd::EnableDocking do. Nothing may touch the bar after this call.
void CControlBar::PostNcDestroy() {
  if (m_bAutoDelete) delete this;
}

LRESULT CControlBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // What the bar's own controls send (commands, notifications, owner draw)
  // and the bar does not handle goes to its owner, the frame.
  LRESULT lResult = 0;
  switch (message) {
    case WM_NOTIFY:
    case WM_COMMAND:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
      // The bar's own message map gets the first chance. An unhandled message is sent to the owner
      // and the owner's result is returned, so the base window procedure sees it only if there is
      // no owner.
      if (OnWndMsg(message, wParam, lParam, &lResult)) return lResult;
      if (CWnd* pOwner = GetOwner()) return pOwner->SendMessage(message, wParam, lParam);
      break;
    default:
      break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CControlBar::PreTranslateMessage(MSG* pMsg) { return CWnd::PreTranslateMessage(pMsg); }

int CControlBar::GetCount() const { return 0; }

// m_dwStyle already holds the new value when OnBarStyleChange runs, so an override must use its
// first argument for the old one. Setting an equal style gives no notification.
void CControlBar::SetBarStyle(DWORD dwStyle) {
  if (m_dwStyle == dwStyle) return;
  DWORD dwOldStyle = m_dwStyle;
  m_dwStyle = dwStyle;
  OnBarStyleChange(dwOldStyle, dwStyle);
}

void CControlBar::OnBarStyleChange(DWORD, DWORD) {}

// Call this after the window exists and while the frame is still its parent: docking later
// reparents the bar to a dock bar, and ::GetParent would then return that instead. A repeated call
// changes the permitted sides but keeps the existing context and owner.
void CControlBar::EnableDocking(DWORD dwDockStyle) {
  m_dwDockStyle = dwDockStyle;
  if (!m_pDockContext) m_pDockContext = new CDockContext(this);
  // The bar's owner is the frame it docks in, even while floating.
  if (!m_hWndOwner) m_hWndOwner = ::GetParent(m_hWnd);
}

// A floating dock bar has the mini frame as its direct parent; a bar inside it reaches the same
// frame through its dock bar's parent. A bar in no dock bar falls back to the frame it was created
// in.
CFrameWnd* CControlBar::GetDockingFrame() const {
  CWnd* pParent = GetParent();
  if (auto* pMini = DYNAMIC_DOWNCAST(CMiniDockFrameWnd, pParent)) return pMini;
  if (m_pDockBar) {
    if (auto* pFrame = DYNAMIC_DOWNCAST(CFrameWnd, m_pDockBar->GetParent())) return pFrame;
  }
  return m_pDockSite;
}

BOOL CControlBar::IsFloating() const { return m_pDockBar && m_pDockBar->m_bFloating; }

// A pending hide or show outweighs the window's current style, so layout and counts see the state
// that is about to apply. The test reads the bar's own WS_VISIBLE bit, so a bar in a hidden mini
// frame can still count as visible.
BOOL CControlBar::IsVisible() const {
  if (m_nStateFlags & delayHide) return FALSE;
  if ((m_nStateFlags & delayShow) || (GetStyle() & WS_VISIBLE)) return TRUE;
  return FALSE;
}

// Both flags are cleared first, so a request that matches the current state cancels the pending
// one. For a visible bar waiting to hide, DelayShow(TRUE) leaves no flag and the bar simply stays.
void CControlBar::DelayShow(BOOL bShow) {
  m_nStateFlags &= ~(delayHide | delayShow);
  if (bShow && !(GetStyle() & WS_VISIBLE)) {
    m_nStateFlags |= delayShow;
  } else if (!bShow && (GetStyle() & WS_VISIBLE)) {
    m_nStateFlags |= delayHide;
  }
}

void CControlBar::SetBorders(int cxLeft, int cyTop, int cxRight, int cyBottom) {
  m_cxLeftBorder = cxLeft;
  m_cyTopBorder = cyTop;
  m_cxRightBorder = cxRight;
  m_cyBottomBorder = cyBottom;
}

// Each border style costs 1 pixel and the gripper 8, before the bar's own margins. The rectangle
// is not kept from going negative, and CalcFixedLayout depends on that. The drawing code must stay
// within the space reserved here.
void CControlBar::CalcInsideRect(CRect& rect, BOOL bHorz) const {
  DWORD dwStyle = m_dwStyle;
  if (dwStyle & CBRS_BORDER_LEFT) rect.left += 1;
  if (dwStyle & CBRS_BORDER_TOP) rect.top += 1;
  if (dwStyle & CBRS_BORDER_RIGHT) rect.right -= 1;
  if (dwStyle & CBRS_BORDER_BOTTOM) rect.bottom -= 1;
  // The gripper takes room across the bar's start.
  if ((dwStyle & (CBRS_GRIPPER | CBRS_FLOATING)) == CBRS_GRIPPER) {
    if (bHorz) {
      rect.left += 8;
    } else {
      rect.top += 8;
    }
  }
  rect.left += m_cxLeftBorder;
  rect.top += m_cyTopBorder;
  rect.right -= m_cxRightBorder;
  rect.bottom -= m_cyBottomBorder;
}

// Shrinking an empty rectangle makes its width and height negative, so subtracting them adds the
// borders. With margins of 6 left and right and no other borders, Width() is -12 and cx becomes
// 12. A stretched side starts at 32767, which OnSizeParent cuts to the room there is.
CSize CControlBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
  CSize size;
  size.cx = (bStretch && bHorz ? 32767 : 0);
  size.cy = (bStretch && !bHorz ? 32767 : 0);
  CRect rect;
  CalcInsideRect(rect, bHorz);
  size.cx -= rect.Width();  // the borders the inside rectangle lost
  size.cy -= rect.Height();
  return size;
}

// The requested length is ignored here; the mode just selects stretching and direction. An
// explicit docking mode is tested before LM_HORZ, which decides for the modes without one.
CSize CControlBar::CalcDynamicLayout(int, DWORD dwMode) {
  BOOL bStretch = (dwMode & LM_STRETCH) != 0;
  if (dwMode & LM_HORZDOCK) return CalcFixedLayout(bStretch, TRUE);
  if (dwMode & LM_VERTDOCK) return CalcFixedLayout(bStretch, FALSE);
  return CalcFixedLayout(bStretch, (dwMode & LM_HORZ) != 0);
}

// Each bar takes its slice from the shared rectangle and leaves the remainder for the next, so the
// order in which bars receive this message decides who lies outermost. Without hDWP the sizes are
// still computed but no window is moved.
LRESULT CControlBar::OnSizeParent(WPARAM, LPARAM lParam) {
  auto* lpLayout = reinterpret_cast<AFX_SIZEPARENTPARAMS*>(lParam);
  // A delayed show or hide happens now, with the layout.
  DWORD dwStyle = GetStyle();
  if (m_nStateFlags & (delayShow | delayHide)) {
    BOOL bShow = (m_nStateFlags & delayShow) != 0;
    m_nStateFlags &= ~(delayShow | delayHide);
    if (lpLayout->hDWP) {
      ::SetWindowPos(
          m_hWnd, nullptr, 0, 0, 0, 0,
          SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | (bShow ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    }
    // The local style is patched to match the request, so the test below acts on the new
    // visibility instead of the one read at the start.
    dwStyle = bShow ? (dwStyle | WS_VISIBLE) : (dwStyle & ~static_cast<DWORD>(WS_VISIBLE));
  }
  // A hidden bar, or one with no alignment, leaves the shared rectangle and the totals as they
  // were.
  if (!(dwStyle & WS_VISIBLE) || !(m_dwStyle & CBRS_ALIGN_ANY)) return 0;

  CRect rect = lpLayout->rect;
  CSize sizeAvail = rect.Size();
  DWORD dwMode = lpLayout->bStretch ? LM_STRETCH : 0;
  if ((m_dwStyle & CBRS_SIZE_DYNAMIC) && (m_dwStyle & CBRS_FLOATING)) {
    dwMode |= LM_HORZ | LM_MRUWIDTH;
  } else if (m_dwStyle & CBRS_ORIENT_HORZ) {
    dwMode |= LM_HORZ | LM_HORZDOCK;
  } else {
    dwMode |= LM_VERTDOCK;
  }
  CSize size = CalcDynamicLayout(-1, dwMode);
  // Stretched sizes exceed 32767, so they must be cut to the available room before they are used
  // in any edge arithmetic.
  size.cx = std::min(size.cx, sizeAvail.cx);
  size.cy = std::min(size.cy, sizeAvail.cy);
  // Horizontal bars stack in height, so heights add up while the widest bar sets the total width.
  // In a rectangle from 0 to 600, a top bar 30 high moves the top to 30; a bottom bar 20 high is
  // then placed at 580 and moves the bottom to 580.
  if (m_dwStyle & CBRS_ORIENT_HORZ) {
    lpLayout->sizeTotal.cy += size.cy;
    lpLayout->sizeTotal.cx = std::max(lpLayout->sizeTotal.cx, size.cx);
    if (m_dwStyle & CBRS_ALIGN_TOP) {
      lpLayout->rect.top += size.cy;
    } else if (m_dwStyle & CBRS_ALIGN_BOTTOM) {
      rect.top = rect.bottom - size.cy;
      lpLayout->rect.bottom -= size.cy;
    }
  } else if (m_dwStyle & CBRS_ORIENT_VERT) {
    lpLayout->sizeTotal.cx += size.cx;
    lpLayout->sizeTotal.cy = std::max(lpLayout->sizeTotal.cy, size.cy);
    if (m_dwStyle & CBRS_ALIGN_LEFT) {
      lpLayout->rect.left += size.cx;
    } else if (m_dwStyle & CBRS_ALIGN_RIGHT) {
      rect.left = rect.right - size.cx;
      lpLayout->rect.right -= size.cx;
    }
  }
  // The far edges are set last because a bottom or right bar has just had its top or left moved.
  rect.right = rect.left + size.cx;
  rect.bottom = rect.top + size.cy;
  if (lpLayout->hDWP) AfxRepositionWindow(lpLayout, m_hWnd, &rect);
  return 0;
}

LRESULT CControlBar::OnIdleUpdateCmdUI(WPARAM wParam, LPARAM) {
  // Visible bars update their items through the frame that owns them.
  if (GetStyle() & WS_VISIBLE) {
    CFrameWnd* pTarget = DYNAMIC_DOWNCAST(CFrameWnd, GetOwner());
    // A bar whose owner is a floating frame, recognised by FWS_SNAPTOBARS, or is no frame at all,
    // is updated through its dock site instead.
    if (!pTarget || (pTarget->GetStyle() & FWS_SNAPTOBARS)) pTarget = m_pDockSite;
    if (pTarget) OnUpdateCmdUI(pTarget, static_cast<BOOL>(wParam));
  }
  return 0;
}

void CControlBar::OnWindowPosChanging(WINDOWPOS* lpWndPos) { CWnd::OnWindowPosChanging(lpWndPos); }

// The background is the erase's (the class brush, the button face), so a bar
// that erases in colours of its own keeps them; painting adds the borders and
// the gripper.
BOOL CControlBar::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }

void CControlBar::OnPaint() {
  CPaintDC dc(this);
  DoPaint(&dc);
}

void CControlBar::DoPaint(CDC* pDC) {
  CRect rect;
  GetClientRect(&rect);
  DrawBorders(pDC, rect);
  DrawGripper(pDC, rect);
}

// The strips lie on the outermost pixels of the client area, the same ones CalcInsideRect takes
// off. The rectangle is left unchanged, so the gripper is measured from the full client area.
void CControlBar::DrawBorders(CDC* pDC, CRect& rect) {
  COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
  if (m_dwStyle & CBRS_BORDER_LEFT) pDC->FillSolidRect(rect.left, rect.top, 1, rect.Height(), shadow);
  if (m_dwStyle & CBRS_BORDER_TOP) pDC->FillSolidRect(rect.left, rect.top, rect.Width(), 1, shadow);
  if (m_dwStyle & CBRS_BORDER_RIGHT) pDC->FillSolidRect(rect.right - 1, rect.top, 1, rect.Height(), shadow);
  if (m_dwStyle & CBRS_BORDER_BOTTOM) pDC->FillSolidRect(rect.left, rect.bottom - 1, rect.Width(), 1, shadow);
}

// The style test must match the one in CalcInsideRect, or the gripper would be drawn over the
// contents or leave an empty gap. It covers pixels 3 to 5 from the start, within the 8 reserved.
void CControlBar::DrawGripper(CDC* pDC, const CRect& rect) {
  if ((m_dwStyle & (CBRS_GRIPPER | CBRS_FLOATING)) != CBRS_GRIPPER) return;
  COLORREF hilite = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
  if (m_dwStyle & CBRS_ORIENT_HORZ) {
    pDC->Draw3dRect(rect.left + 3, rect.top + 3, 3, rect.Height() - 6, hilite, shadow);
  } else {
    pDC->Draw3dRect(rect.left + 3, rect.top + 3, rect.Width() - 6, 3, hilite, shadow);
  }
}

void CControlBar::OnLButtonDown(UINT nFlags, CPoint pt) {
  // A dockable bar is dragged from anywhere its controls leave free.
  if (m_pDockContext && !(m_dwStyle & CBRS_SIZE_DYNAMIC && IsFloating())) {
    ClientToScreen(&pt);
    m_pDockContext->StartDrag(pt);
    return;
  }
  CWnd::OnLButtonDown(nFlags, pt);
}

void CControlBar::OnLButtonDblClk(UINT nFlags, CPoint pt) {
  if (m_pDockContext) {
    m_pDockContext->ToggleDocking();
    return;
  }
  CWnd::OnLButtonDblClk(nFlags, pt);
}

// CDockBar.

BEGIN_MESSAGE_MAP(CDockBar, CControlBar)
ON_MESSAGE(WM_SIZEPARENT, &CDockBar::OnSizeParent)
END_MESSAGE_MAP()

CDockBar::CDockBar(BOOL bFloating) : m_bFloating(bFloating) {
  // The array reads as null, bars of a row, null, bars of the next row, null. Two rows holding A,
  // B and C are stored as null, A, B, null, C, null. Entry 0 stays null, so loops may start at 1
  // and the last element can be read without a size check.
  m_arrBars.Add(static_cast<void*>(nullptr));  // rows start after a null
}

// Clearing the back pointers keeps a bar's later OnDestroy from calling into a dock bar that is
// gone.
CDockBar::~CDockBar() {
  // Bars still here are not deleted with the dock bar; they forget it.
  for (INT_PTR i = 0; i < m_arrBars.GetSize(); ++i) {
    if (auto* pBar = static_cast<CControlBar*>(m_arrBars[i])) {
      if (pBar->m_pDockBar == this) pBar->m_pDockBar = nullptr;
    }
  }
}

BOOL CDockBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
  // The style argument carries two sets of bits: the CBRS_ ones are kept in m_dwStyle and the rest
  // go to the window. The window starts with no size and gets one from layout.
  m_dwStyle = dwStyle & CBRS_ALL;
  qmv::mfc::RegisterClassOnce(AFX_WNDCONTROLBAR);
  CRect rect;
  return CWnd::CreateEx(0, AFX_WNDCONTROLBAR, nullptr,
                        (dwStyle & ~static_cast<DWORD>(CBRS_ALL)) | WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect,
                        pParentWnd, nID);
}

void CDockBar::OnUpdateCmdUI(CFrameWnd*, BOOL) {}

// During a move within one dock bar the same bar is briefly in the array twice; nPosExclude skips
// the new entry so that the old one is found.
int CDockBar::FindBar(CControlBar* pBar, int nPosExclude) const {
  for (INT_PTR i = 0; i < m_arrBars.GetSize(); ++i) {
    if (i != nPosExclude && m_arrBars[i] == pBar) return static_cast<int>(i);
  }
  return -1;
}

int CDockBar::GetDockedCount() const {
  int n = 0;
  for (INT_PTR i = 0; i < m_arrBars.GetSize(); ++i) {
    if (m_arrBars[i]) ++n;
  }
  return n;
}

int CDockBar::GetDockedVisibleCount() const {
  int n = 0;
  for (INT_PTR i = 0; i < m_arrBars.GetSize(); ++i) {
    auto* pBar = static_cast<CControlBar*>(m_arrBars[i]);
    if (pBar && pBar->IsVisible()) ++n;
  }
  return n;
}

// Each bar is shown or hidden at once through its dock site, whose ShowControlBar also hides the
// mini frame when its last visible bar goes.
void CDockBar::ShowAll(BOOL bShow) {
  for (INT_PTR i = 0; i < m_arrBars.GetSize(); ++i) {
    auto* pBar = static_cast<CControlBar*>(m_arrBars[i]);
    if (!pBar) continue;
    if (CFrameWnd* pFrame = pBar->m_pDockSite) pFrame->ShowControlBar(pBar, bShow, FALSE);
  }
}

void CDockBar::DockControlBar(CControlBar* pBar, LPCRECT lpRect) {
  // Without a rectangle there is no new place to go to, so a bar already here keeps its row.
  if (pBar->m_pDockBar == this && !lpRect) return;  // already here
  int nPos = -1;
  if (lpRect) {
    // The row whose bars the rectangle's middle falls among, in order along
    // the row; past every row, a new last row.
    CRect rect(lpRect);
    ScreenToClient(&rect);
    CPoint ptMid = rect.CenterPoint();
    BOOL bHorz = (m_dwStyle & CBRS_ORIENT_HORZ) != 0;
    int nRowStart = 1;
    INT_PTR count = m_arrBars.GetSize();
    // The loop runs one past the end so that a last row without a closing null is still examined.
    // A null, or the end, closes the row that began at nRowStart.
    for (int i = 1; i <= count; ++i) {
      if (i < count && m_arrBars[i]) continue;
      // Row [nRowStart, i).
      CRect rowRect;
      bool any = false;
      for (int j = nRowStart; j < i; ++j) {
        auto* pOther = static_cast<CControlBar*>(m_arrBars[j]);
        // The moving bar and hidden bars do not shape the row, so a row with nothing else in it
        // cannot be hit.
        if (pOther == pBar || !pOther->IsVisible()) continue;
        CRect r;
        pOther->GetWindowRect(&r);
        ScreenToClient(&r);
        rowRect = any ? (rowRect | r) : r;
        any = true;
      }
      bool inRow = any && (bHorz ? (ptMid.y >= rowRect.top && ptMid.y < rowRect.bottom)
                                 : (ptMid.x >= rowRect.left && ptMid.x < rowRect.right));
      if (inRow) {
        // The default is the end of the row, just before its null. With bars at entries 1 and 2
        // centred at 50 and 150, a middle at 100 passes the first and stops at the second, so the
        // new bar goes in at entry 2.
        nPos = i;
        for (int j = nRowStart; j < i; ++j) {
          auto* pOther = static_cast<CControlBar*>(m_arrBars[j]);
          CRect r;
          pOther->GetWindowRect(&r);
          ScreenToClient(&r);
          if (bHorz ? (ptMid.x < r.CenterPoint().x) : (ptMid.y < r.CenterPoint().y)) {
            nPos = j;
            break;
          }
        }
        m_arrBars.InsertAt(nPos, pBar);
        break;
      }
      // A middle in front of this row but not inside an earlier one opens a new row here. Null, A,
      // null becomes null, new bar, null, A, null.
      bool before = any && (bHorz ? ptMid.y < rowRect.top : ptMid.x < rowRect.left);
      if (before) {
        nPos = nRowStart;
        m_arrBars.InsertAt(nPos, pBar);
        m_arrBars.InsertAt(nPos + 1, static_cast<void*>(nullptr));
        break;
      }
      nRowStart = i + 1;
    }
    if (nPos < 0) {
      nPos = static_cast<int>(m_arrBars.GetSize());
      // The last row must be closed first, or the bar would join it instead of starting its own.
      if (m_arrBars[m_arrBars.GetSize() - 1] != nullptr) m_arrBars.Add(static_cast<void*>(nullptr));
      nPos = static_cast<int>(m_arrBars.Add(pBar));
      m_arrBars.Add(static_cast<void*>(nullptr));
    }
    ::SetWindowPos(pBar->m_hWnd, nullptr, rect.left, rect.top, rect.Width(), rect.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    // A new last row.
    nPos = static_cast<int>(m_arrBars.Add(pBar));
    m_arrBars.Add(static_cast<void*>(nullptr));
  }

  if (::GetParent(pBar->m_hWnd) != m_hWnd) pBar->SetParent(this);
  // The new entry is already in the array, so the old one is removed with nPos excluded. That also
  // keeps m_pDockBar set and stops a floating frame from closing during the move.
  if (pBar->m_pDockBar == this) {
    RemoveControlBar(pBar, nPos);
  } else if (pBar->m_pDockBar) {
    // The window has already been reparented, so if its old floating frame is now empty and
    // closes, the bar does not go with it.
    pBar->m_pDockBar->RemoveControlBar(pBar);
  }
  pBar->m_pDockBar = this;
  // Alignment and the floating flag come from the dock bar and the other bits stay the bar's own.
  // A top bar moved to the left side thus gets CBRS_ALIGN_LEFT and is laid out vertically from
  // then on.
  pBar->SetBarStyle((pBar->GetBarStyle() & ~static_cast<DWORD>(CBRS_ALIGN_ANY | CBRS_FLOATING)) |
                    (m_dwStyle & CBRS_ALIGN_ANY) | (m_bFloating ? CBRS_FLOATING : 0));
  if (CFrameWnd* pFrame = GetDockingFrame()) pFrame->DelayRecalcLayout();
}

// Returns FALSE if the bar has no entry outside nPosExclude. An exclusion marks a move within this
// dock bar, so the back pointer and the floating frame are then left alone.
BOOL CDockBar::RemoveControlBar(CControlBar* pBar, int nPosExclude, int nAddPlaceHolder) {
  (void)nAddPlaceHolder;
  int nPos = FindBar(pBar, nPosExclude);
  if (nPos < 0) return FALSE;
  m_arrBars.RemoveAt(nPos);
  // A row left empty goes.
  if (nPos < m_arrBars.GetSize() && nPos > 0 && m_arrBars[nPos - 1] == nullptr && m_arrBars[nPos] == nullptr) {
    m_arrBars.RemoveAt(nPos);
  }
  if (pBar->m_pDockBar == this && nPosExclude < 0) pBar->m_pDockBar = nullptr;
  if (m_bFloating && GetDockedCount() == 0 && nPosExclude < 0) {
    // An empty floating frame goes; its dock bar with it.
    if (CWnd* pFrame = GetParent()) pFrame->PostMessage(WM_CLOSE);
    return TRUE;
  }
  if (CFrameWnd* pFrame = GetDockingFrame()) pFrame->DelayRecalcLayout();
  return TRUE;
}

// The leading null is skipped and each row end becomes 0, so bars 100 and 101 in separate rows
// give 100, 0, 101, 0. SetBarIds reads the same form back.
void CDockBar::GetBarIds(CDWordArray& ids) const {
  ids.RemoveAll();
  for (INT_PTR i = 1; i < m_arrBars.GetSize(); ++i) {
    auto* pBar = static_cast<CControlBar*>(m_arrBars[i]);
    ids.Add(pBar ? static_cast<DWORD>(pBar->GetDlgCtrlID()) : 0);
  }
}

void CDockBar::SetBarIds(const CDWordArray& ids) {
  // Bars are registered with the main frame, not the mini frame, so a floating dock bar looks them
  // up through its dock site.
  CFrameWnd* pFrame = m_bFloating ? m_pDockSite : DYNAMIC_DOWNCAST(CFrameWnd, GetParent());
  if (!pFrame) return;
  for (INT_PTR i = 0; i < ids.GetSize(); ++i) {
    if (ids[i] == 0) {
      // A row is closed just once, so repeated or leading zeros, or rows whose bars were all
      // skipped, add no empty rows.
      if (m_arrBars[m_arrBars.GetSize() - 1] != nullptr) m_arrBars.Add(static_cast<void*>(nullptr));
      continue;
    }
    CControlBar* pBar = pFrame->GetControlBar(ids[i]);
    // Unknown IDs are passed over, and a dock bar cannot be placed inside another.
    if (!pBar || pBar->IsDockBar()) continue;
    // Removal from this dock bar clears m_pDockBar, so the next line then acts just on a bar that
    // sits in a different one.
    if (pBar->m_pDockBar == this) RemoveControlBar(pBar);
    if (pBar->m_pDockBar) pBar->m_pDockBar->RemoveControlBar(pBar);
    m_arrBars.Add(pBar);
    if (::GetParent(pBar->m_hWnd) != m_hWnd) pBar->SetParent(this);
    pBar->m_pDockBar = this;
    pBar->SetBarStyle((pBar->GetBarStyle() & ~static_cast<DWORD>(CBRS_ALIGN_ANY | CBRS_FLOATING)) |
                      (m_dwStyle & CBRS_ALIGN_ANY) | (m_bFloating ? CBRS_FLOATING : 0));
  }
  // CalcFixedLayout adds a row's thickness when it meets a null, so an unclosed last row would be
  // missing from the size.
  if (m_arrBars[m_arrBars.GetSize() - 1] != nullptr) m_arrBars.Add(static_cast<void*>(nullptr));
}

LRESULT CDockBar::OnSizeParent(WPARAM wParam, LPARAM lParam) {
  auto* lpLayout = reinterpret_cast<AFX_SIZEPARENTPARAMS*>(lParam);
  // The rectangle must be stored before the base call, which reaches CalcFixedLayout and there
  // limits the bars to this room.
  m_rectLayout = lpLayout->rect;
  return CControlBar::OnSizeParent(wParam, lParam);
}

// This places the bars as well as measuring them, so calling it moves windows. pt is where the
// next bar goes and nWidth the thickest bar in the current row. Horizontally, a row of 100x30 and
// 80x26 followed by a row of 60x25 ends with the second row at y 30 and a size of 180x55.
CSize CDockBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
  // The room the bars may take: what the frame leaves (or unbounded while
  // floating).
  CSize sizeMax = m_rectLayout.IsRectEmpty() || m_bFloating ? CSize(32767, 32767) : m_rectLayout.Size();
  AFX_SIZEPARENTPARAMS layout{};
  layout.hDWP = ::BeginDeferWindowPos(static_cast<int>(m_arrBars.GetSize()));
  CSize sizeFixed(0, 0);
  CPoint pt(0, 0);
  int nWidth = 0;  // the row's thickness
  for (INT_PTR i = 1; i < m_arrBars.GetSize(); ++i) {
    auto* pBar = static_cast<CControlBar*>(m_arrBars[i]);
    if (pBar && pBar->IsVisible()) {
      DWORD dwMode = 0;
      if ((pBar->m_dwStyle & CBRS_SIZE_DYNAMIC) && (pBar->m_dwStyle & CBRS_FLOATING)) {
        dwMode |= LM_HORZ | LM_MRUWIDTH;
      } else if (pBar->m_dwStyle & CBRS_ORIENT_HORZ) {
        dwMode |= LM_HORZ | LM_HORZDOCK;
      } else {
        dwMode |= LM_VERTDOCK;
      }
      CSize sizeBar = pBar->CalcDynamicLayout(-1, dwMode);
      // A bar never reaches past the side's length.
      if (bHorz) {
        // With 300 available and 250 used, a bar asking for 100 gets 50. The inner maximum keeps
        // the size from going negative once the side is full.
        sizeBar.cx = std::min<LONG>(sizeBar.cx, std::max<LONG>(sizeMax.cx - pt.x, 0));
      } else {
        sizeBar.cy = std::min<LONG>(sizeBar.cy, std::max<LONG>(sizeMax.cy - pt.y, 0));
      }
      CRect rect(pt, sizeBar);
      if (pBar->m_pDockContext) pBar->m_pDockContext->m_rectMRUDockPos = rect;
      AfxRepositionWindow(&layout, pBar->m_hWnd, &rect);
      if (bHorz) {
        pt.x = rect.right;
        nWidth = std::max<int>(nWidth, sizeBar.cy);
      } else {
        pt.y = rect.bottom;
        nWidth = std::max<int>(nWidth, sizeBar.cx);
      }
    }
    // A row whose bars are all hidden still has nWidth 0 and takes no room.
    if (!pBar && nWidth != 0) {
      // The row ends.
      if (bHorz) {
        pt.y += nWidth;
        sizeFixed.cx = std::max<LONG>(sizeFixed.cx, pt.x);
        sizeFixed.cy = std::max<LONG>(sizeFixed.cy, pt.y);
        pt.x = 0;
      } else {
        pt.x += nWidth;
        sizeFixed.cx = std::max<LONG>(sizeFixed.cx, pt.x);
        sizeFixed.cy = std::max<LONG>(sizeFixed.cy, pt.y);
        pt.y = 0;
      }
      nWidth = 0;
    }
  }
  ::EndDeferWindowPos(layout.hDWP);
  // Docked along a side, the bar spans that side.
  if (bStretch && !m_bFloating) {
    // If no layout rectangle is known yet, sizeMax is 32767 here, and the caller must limit the
    // result.
    if (bHorz) {
      sizeFixed.cx = std::max<LONG>(sizeFixed.cx, sizeMax.cx);
    } else {
      sizeFixed.cy = std::max<LONG>(sizeFixed.cy, sizeMax.cy);
    }
  }
  return sizeFixed;
}

// The floating frame.

BEGIN_MESSAGE_MAP(CMiniDockFrameWnd, CMiniFrameWnd)
ON_WM_CLOSE()
ON_WM_NCLBUTTONDBLCLK()
END_MESSAGE_MAP()

CMiniDockFrameWnd::CMiniDockFrameWnd() : m_wndDockBar(TRUE) {}

BOOL CMiniDockFrameWnd::Create(CWnd* pParent, DWORD dwBarStyle) {
  DWORD dwStyle =
      WS_POPUP | WS_CAPTION | WS_SYSMENU | MFS_4THICKFRAME | MFS_SYNCACTIVE | MFS_BLOCKSYSMENU | FWS_SNAPTOBARS;
  // A bar that cannot change shape gets a frame that moves when its edge is dragged instead of
  // resizing.
  if (!(dwBarStyle & CBRS_SIZE_DYNAMIC)) dwStyle |= MFS_MOVEFRAME;
  CRect rect(0, 0, 0, 0);
  if (!CMiniFrameWnd::CreateEx(0, nullptr, L"", dwStyle, rect, pParent)) return FALSE;
  m_hWndOwner = qmv::mfc::Hwnd(pParent);
  if (!m_wndDockBar.Create(this, WS_CHILD | WS_VISIBLE | (dwBarStyle & CBRS_ALIGN_ANY), AFX_IDW_DOCKBAR_FLOAT)) {
    return FALSE;
  }
  // This must follow Create: OnCreate took the mini frame as dock site because that is a frame
  // too, and the main frame has to replace it.
  m_wndDockBar.m_pDockSite = DYNAMIC_DOWNCAST(CFrameWnd, pParent);
  return TRUE;
}

void CMiniDockFrameWnd::RecalcLayout(BOOL bNotify) {
  if (m_bInRecalcLayout) return;
  CMiniFrameWnd::RecalcLayout(bNotify);
  // The caption is the (only) bar's title.
  for (INT_PTR i = 0; i < m_wndDockBar.m_arrBars.GetSize(); ++i) {
    if (auto* pBar = static_cast<CControlBar*>(m_wndDockBar.m_arrBars[i])) {
      CString title;
      pBar->GetWindowText(title);
      SetWindowText(title);
      break;
    }
  }
}

// The empty case is reached by the close that RemoveControlBar posts after the last bar has left.
void CMiniDockFrameWnd::OnClose() {
  // Closing the floating frame hides its bars; the frame stays for them.
  if (m_wndDockBar.GetDockedCount() == 0) {
    DestroyWindow();
    return;
  }
  m_wndDockBar.ShowAll(FALSE);
}

void CMiniDockFrameWnd::OnNcLButtonDblClk(UINT nHitTest, CPoint point) {
  if (nHitTest == HTCAPTION) {
    for (INT_PTR i = 0; i < m_wndDockBar.m_arrBars.GetSize(); ++i) {
      auto* pBar = static_cast<CControlBar*>(m_wndDockBar.m_arrBars[i]);
      // The first bar with a dock context is toggled and the search stops there. A double click
      // outside the caption, or with no such bar, goes to the base class.
      if (pBar && pBar->m_pDockContext) {
        pBar->m_pDockContext->ToggleDocking();
        return;
      }
    }
  }
  CMiniFrameWnd::OnNcLButtonDblClk(nHitTest, point);
}

// The frame's docking operations.

namespace {
// The order of the entries is the order of preference: a bar that may dock on any side goes to the
// top if that dock bar exists.
const struct {
  UINT id;
  DWORD style;
} kDockBarMap[] = {
    {AFX_IDW_DOCKBAR_TOP, CBRS_TOP},
    {AFX_IDW_DOCKBAR_BOTTOM, CBRS_BOTTOM},
    {AFX_IDW_DOCKBAR_LEFT, CBRS_LEFT},
    {AFX_IDW_DOCKBAR_RIGHT, CBRS_RIGHT},
};
}  // namespace

// Adding a listed bar again does nothing. The list holds plain pointers and does not own the bars.
void CFrameWnd::AddControlBar(CControlBar* pBar) {
  if (!m_listControlBars.Find(pBar)) m_listControlBars.AddTail(pBar);
}

void CFrameWnd::RemoveControlBar(CControlBar* pBar) {
  if (POSITION pos = m_listControlBars.Find(pBar)) m_listControlBars.RemoveAt(pos);
}

CControlBar* CFrameWnd::GetControlBar(UINT nID) {
  if (nID == 0) return nullptr;
  for (POSITION pos = m_listControlBars.GetHeadPosition(); pos;) {
    auto* pBar = static_cast<CControlBar*>(m_listControlBars.GetNext(pos));
    // A bar can be listed without a window, and has no ID to compare until it gets one.
    if (pBar->m_hWnd && static_cast<UINT>(pBar->GetDlgCtrlID()) == nID) return pBar;
  }
  return nullptr;
}

void CFrameWnd::EnableDocking(DWORD dwDockStyle) {
  m_pFloatingFrameClass = RUNTIME_CLASS(CMiniDockFrameWnd);
  for (const auto& entry : kDockBarMap) {
    // The final mask matters because CBRS_TOP and its like also carry border bits, which must not
    // count as a matching side.
    if (!(entry.style & dwDockStyle & CBRS_ALIGN_ANY)) continue;
    // Dock bars register themselves when created, so a second call adds just the sides still
    // missing.
    if (GetControlBar(entry.id)) continue;
    auto* pDock = new CDockBar;
    pDock->m_bAutoDelete = TRUE;
    if (!pDock->Create(this, WS_CHILD | WS_VISIBLE | entry.style, entry.id)) AfxThrowResourceException();
  }
}

// An ID of 0, or one that does not belong to a dock bar, gives null, and the other overload then
// picks a side.
void CFrameWnd::DockControlBar(CControlBar* pBar, UINT nDockBarID, LPCRECT lpRect) {
  CDockBar* pDockBar = nDockBarID ? DYNAMIC_DOWNCAST(CDockBar, GetControlBar(nDockBarID)) : nullptr;
  DockControlBar(pBar, pDockBar, lpRect);
}

void CFrameWnd::DockControlBar(CControlBar* pBar, CDockBar* pDockBar, LPCRECT lpRect) {
  if (!pDockBar) {
    // The first side, in the framework's order, the bar may dock on.
    for (const auto& entry : kDockBarMap) {
      if (!(pBar->m_dwDockStyle & entry.style & CBRS_ALIGN_ANY)) continue;
      pDockBar = DYNAMIC_DOWNCAST(CDockBar, GetControlBar(entry.id));
      if (pDockBar) break;
    }
  }
  // If the bar may not dock on any side that has a dock bar, it stays where it is and no error is
  // raised.
  if (!pDockBar) return;
  pDockBar->DockControlBar(pBar, lpRect);
  // Floating goes straight to the mini frame's dock bar and skips this line, so the last docked
  // side stays remembered while the bar floats.
  if (pBar->m_pDockContext) pBar->m_pDockContext->m_uMRUDockID = static_cast<UINT>(pDockBar->GetDlgCtrlID());
}

void CFrameWnd::ReDockControlBar(CControlBar* pBar, CDockBar* pDockBar, LPCRECT lpRect) {
  DockControlBar(pBar, pDockBar, lpRect);
}

void CFrameWnd::FloatControlBar(CControlBar* pBar, CPoint point, DWORD dwStyle) {
  if (pBar->m_pDockBar && pBar->m_pDockBar->m_bFloating && pBar->m_pDockBar->GetDockedCount() == 1) {
    // Already alone in a floating frame: the frame moves.
    CWnd* pDockFrame = pBar->m_pDockBar->GetParent();
    pDockFrame->SetWindowPos(nullptr, point.x, point.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  // A dynamic bar floats horizontally: a style with CBRS_ALIGN_LEFT has its alignment replaced by
  // CBRS_ALIGN_TOP, so the floating dock bar stacks it in rows.
  if (pBar->m_dwStyle & CBRS_SIZE_DYNAMIC) {
    dwStyle |= CBRS_SIZE_DYNAMIC;
    if (dwStyle & CBRS_ORIENT_VERT) {
      dwStyle &= ~static_cast<DWORD>(CBRS_ALIGN_ANY);
      dwStyle |= CBRS_ALIGN_TOP;
    }
  }
  // The fallback serves a frame on which EnableDocking was not called. A class set here must
  // support dynamic creation and derive from CMiniDockFrameWnd, or the cast gives null and an
  // exception is thrown.
  CRuntimeClass* pClass = m_pFloatingFrameClass ? m_pFloatingFrameClass : RUNTIME_CLASS(CMiniDockFrameWnd);
  auto* pDockFrame = DYNAMIC_DOWNCAST(CMiniDockFrameWnd, pClass->CreateObject());
  if (!pDockFrame) AfxThrowResourceException();
  if (!pDockFrame->Create(this, dwStyle)) AfxThrowResourceException();
  pDockFrame->SetWindowPos(nullptr, point.x, point.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // This also takes the bar out of its old dock bar, so the main frame is laid out again at the
  // end to close the gap.
  pDockFrame->m_wndDockBar.DockControlBar(pBar);
  pDockFrame->RecalcLayout(TRUE);
  if (pBar->m_pDockContext) {
    pBar->m_pDockContext->m_dwMRUFloatStyle = dwStyle;
    pBar->m_pDockContext->m_ptMRUFloatPos = point;
  }
  // The frame appears after its layout and without taking activation. For a hidden bar it stays
  // hidden until ShowControlBar shows the bar.
  if (pBar->GetStyle() & WS_VISIBLE) pDockFrame->ShowWindow(SW_SHOWNA);
  RecalcLayout();
}

// A delayed request sets flags that OnSizeParent applies at a later layout; an immediate one
// changes the window now.
void CFrameWnd::ShowControlBar(CControlBar* pBar, BOOL bShow, BOOL bDelay) {
  if (bDelay) {
    pBar->DelayShow(bShow);
    DelayRecalcLayout();
  } else {
    pBar->SetWindowPos(
        nullptr, 0, 0, 0, 0,
        SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | (bShow ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    // The window already has the requested state, so this call sets no flag and clears any older
    // pending request that would undo the change.
    pBar->DelayShow(bShow);
    // Hiding a floating bar frees no room in the main frame, so that layout is skipped.
    if (bShow || !pBar->IsFloating()) RecalcLayout(FALSE);
  }
  // A floating frame shows while one of its bars does.
  if (pBar->IsFloating()) {
    CFrameWnd* pMini = pBar->GetDockingFrame();
    // The count includes pending changes, so even a delayed request shows or hides the mini frame
    // at once. Hiding one of several visible bars matches neither branch and leaves the frame
    // showing.
    int nVisible = pBar->m_pDockBar->GetDockedVisibleCount();
    if (bShow && nVisible >= 1) {
      pMini->RecalcLayout(FALSE);
      pMini->ShowWindow(SW_SHOWNA);
    } else if (nVisible == 0) {
      pMini->ShowWindow(SW_HIDE);
    }
  }
}
