// Dragging bars between sides and floating frames (CDockContext), and
// keeping every bar's place in the profile (CDockState).
#include <algorithm>

#include "platform/mfc/afxpriv.h"
#include "platform/mfc/afxstate_.h"

// Moves control bars between the frame's sides and floating windows, and carries their layout to
// and from the profile. StartDrag and StartResize prepare rectangles and enter Track, a message
// loop of its own that feeds Move until the button is released; only then is the bar docked,
// floated or resized. The last docked and floating places stay in the context, where ToggleDocking
// uses them. For the profile, GetDockState copies bars into CControlBarInfo records, CDockState
// writes or reads these by number, and SetDockState applies them in three passes.
IMPLEMENT_DYNAMIC(CDockState, CObject)

// CDockContext.

CDockContext::CDockContext(CControlBar* pBar) : m_pBar(pBar), m_pDockSite(pBar->m_pDockSite) {
  // (-1, -1) means not floated yet; ToggleDocking then uses the bar's present position.
  m_ptMRUFloatPos = CPoint(-1, -1);
}

CDockContext::~CDockContext() = default;

// Starts each drag or resize afresh, so a Ctrl or Shift from the last one has no effect. The dock
// site is fetched here if the bar had none when the context was made.
void CDockContext::InitLoop() {
  if (!m_pDockSite) m_pDockSite = m_pBar->m_pDockSite;
  m_dwDockStyle = m_pBar->m_dwDockStyle;
  m_dwStyle = m_pBar->m_dwStyle & CBRS_ALIGN_ANY;
  m_bFlip = FALSE;
  m_bForceFrame = FALSE;
}

// With several side bits set the first side in table order wins, top before bottom, left and
// right. Null means none of them has a dock bar. The dock site must be known.
CDockBar* CDockContext::GetDockBar(DWORD dwOverDockStyle) {
  static const struct {
    DWORD style;
    UINT id;
  } kSides[] = {{CBRS_ALIGN_TOP, AFX_IDW_DOCKBAR_TOP},
                {CBRS_ALIGN_BOTTOM, AFX_IDW_DOCKBAR_BOTTOM},
                {CBRS_ALIGN_LEFT, AFX_IDW_DOCKBAR_LEFT},
                {CBRS_ALIGN_RIGHT, AFX_IDW_DOCKBAR_RIGHT}};
  for (const auto& side : kSides) {
    if (dwOverDockStyle & side.style) {
      if (auto* pDockBar = DYNAMIC_DOWNCAST(CDockBar, m_pDockSite->GetControlBar(side.id))) return pDockBar;
    }
  }
  return nullptr;
}

DWORD CDockContext::CanDock(CRect rect, DWORD dwDockStyle, CDockBar** ppDockBar) {
  // A side the bar may dock on whose dock bar the rectangle touches (an
  // empty side is its frame's edge).
  static const DWORD kSides[] = {CBRS_ALIGN_TOP, CBRS_ALIGN_BOTTOM, CBRS_ALIGN_LEFT, CBRS_ALIGN_RIGHT};
  for (DWORD side : kSides) {
    if (!(dwDockStyle & side)) continue;
    CDockBar* pDockBar = GetDockBar(side);
    if (!pDockBar || !(pDockBar->GetStyle() & WS_VISIBLE)) continue;
    CRect rectBar;
    pDockBar->GetWindowRect(&rectBar);
    // An empty rectangle intersects nothing, so an empty side gets one pixel: a top bar from y =
    // 100 to 100 is tested as 100 to 101.
    if (rectBar.Width() == 0) rectBar.right++;
    if (rectBar.Height() == 0) rectBar.bottom++;
    CRect overlap;
    if (overlap.IntersectRect(&rect, &rectBar)) {
      if (ppDockBar) *ppDockBar = pDockBar;
      return side;
    }
  }
  if (ppDockBar) *ppDockBar = nullptr;
  return 0;
}

namespace {
// Moves rect the least that puts pt inside it (or on its border).
void AdjustToPoint(CRect& rect, CPoint pt) {
  // A rect from 0 to 100 with the point at 130 moves by 30 and becomes 30 to 130; a point inside
  // leaves it alone.
  int dx = pt.x < rect.left ? pt.x - rect.left : (pt.x > rect.right ? pt.x - rect.right : 0);
  int dy = pt.y < rect.top ? pt.y - rect.top : (pt.y > rect.bottom ? pt.y - rect.bottom : 0);
  rect.OffsetRect(dx, dy);
}
}  // namespace

void CDockContext::StartDrag(CPoint pt) {
  InitLoop();
  m_bDragging = TRUE;
  CRect rect;
  m_pBar->GetWindowRect(&rect);
  m_ptLast = pt;
  // The bar has another shape in each state, so each one is measured before the drag and only
  // shifted during it.
  CSize sizeHorz = m_pBar->CalcDynamicLayout(0, LM_HORZ | LM_HORZDOCK);
  CSize sizeVert = m_pBar->CalcDynamicLayout(0, LM_VERTDOCK);
  CSize sizeFloat = m_pBar->CalcDynamicLayout(0, LM_HORZ | LM_MRUWIDTH);
  m_rectDragHorz = CRect(rect.TopLeft(), sizeHorz);
  m_rectDragVert = CRect(rect.TopLeft(), sizeVert);
  m_rectFrameDragHorz = CRect(rect.TopLeft(), sizeFloat);
  m_rectFrameDragVert = CRect(rect.TopLeft(), sizeFloat);
  for (CRect* frame : {&m_rectFrameDragHorz, &m_rectFrameDragVert}) {
    ::AdjustWindowRectEx(frame, WS_CAPTION | WS_THICKFRAME, FALSE, 0);
  }
  // Keeps the mouse on every shape: a bar grabbed at x = 250 may be only 30 wide when vertical, so
  // that rectangle shifts by 220.
  for (CRect* r : {&m_rectDragHorz, &m_rectDragVert, &m_rectFrameDragHorz, &m_rectFrameDragVert}) {
    AdjustToPoint(*r, pt);
  }
  m_dwOverDockStyle = m_bForceFrame ? 0 : CanDock(m_rectDragHorz, m_dwDockStyle);
  if (!m_dwOverDockStyle && !m_bForceFrame) m_dwOverDockStyle = CanDock(m_rectDragVert, m_dwDockStyle);
  // Track returns TRUE only when the button is released; a cancelled drag leaves the bar where it
  // is.
  if (Track()) EndDrag();
}

void CDockContext::StartResize(int nHitTest, CPoint pt) {
  InitLoop();
  m_bDragging = FALSE;
  m_nHitTest = nHitTest;
  m_ptLast = pt;
  CRect rect;
  m_pBar->GetWindowRect(&rect);
  CSize size = m_pBar->CalcDynamicLayout(0, LM_HORZ | LM_MRUWIDTH);
  m_rectRequestedSize = CRect(rect.TopLeft(), size);
  m_rectActualSize = m_rectRequestedSize;
  m_rectActualFrameSize = m_rectRequestedSize;
  ::AdjustWindowRectEx(&m_rectActualFrameSize, WS_CAPTION | WS_THICKFRAME, FALSE, 0);
  // Holds the four border widths, not a position: a bar edge at 100 and a frame edge at 92 give
  // left = 8. Move adds them round each new size.
  m_rectFrameBorders = CRect(
      m_rectActualSize.left - m_rectActualFrameSize.left, m_rectActualSize.top - m_rectActualFrameSize.top,
      m_rectActualFrameSize.right - m_rectActualSize.right, m_rectActualFrameSize.bottom - m_rectActualSize.bottom);
  if (!Track()) return;
  // Commit the size and float there.
  m_pBar->CalcDynamicLayout(m_rectActualSize.Width(), LM_HORZ | LM_COMMIT);
  m_pDockSite->FloatControlBar(m_pBar, m_rectActualFrameSize.TopLeft(),
                               CBRS_ALIGN_TOP | CBRS_SIZE_DYNAMIC | (m_dwDockStyle & CBRS_FLOAT_MULTI));
}

void CDockContext::Move(CPoint pt) {
  // Works by the distance from the last point, so m_ptLast has to be brought up to date on every
  // call.
  CSize delta = pt - m_ptLast;
  m_ptLast = pt;
  if (m_bDragging) {
    for (CRect* r : {&m_rectDragHorz, &m_rectDragVert, &m_rectFrameDragHorz, &m_rectFrameDragVert}) {
      r->OffsetRect(delta);
    }
    m_dwOverDockStyle = m_bForceFrame ? 0 : CanDock(m_rectDragHorz, m_dwDockStyle);
    // The horizontal shape is tried first, and the vertical one only when that touches no side.
    if (!m_dwOverDockStyle && !m_bForceFrame) m_dwOverDockStyle = CanDock(m_rectDragVert, m_dwDockStyle);
    return;
  }
  // Resizing: the named edge follows the mouse.
  BOOL bHorz = m_nHitTest == HTLEFT || m_nHitTest == HTRIGHT;
  if (m_nHitTest == HTLEFT) m_rectRequestedSize.left += delta.cx;
  if (m_nHitTest == HTRIGHT) m_rectRequestedSize.right += delta.cx;
  if (m_nHitTest == HTTOP) m_rectRequestedSize.top += delta.cy;
  if (m_nHitTest == HTBOTTOM) m_rectRequestedSize.bottom += delta.cy;
  // The requested rectangle follows the mouse freely, while the layout returns the size the bar
  // can really take. Keeping the two apart stops the rounding from adding up. Left and right ask
  // by width, top and bottom by height.
  CSize size = bHorz ? m_pBar->CalcDynamicLayout(std::max(0, m_rectRequestedSize.Width()), LM_HORZ)
                     : m_pBar->CalcDynamicLayout(std::max(0, m_rectRequestedSize.Height()), LM_HORZ | LM_LENGTHY);
  CRect actual = m_rectActualSize;
  if (m_nHitTest == HTLEFT || m_nHitTest == HTTOP) {
    // The edge opposite the mouse stays put: dragging the left edge of 100 to 300 to a layout 150
    // wide gives 150 to 300.
    actual.left = actual.right - size.cx;
    actual.top = actual.bottom - size.cy;
  } else {
    actual.right = actual.left + size.cx;
    actual.bottom = actual.top + size.cy;
  }
  m_rectActualSize = actual;
  m_rectActualFrameSize = CRect(actual.left - m_rectFrameBorders.left, actual.top - m_rectFrameBorders.top,
                                actual.right + m_rectFrameBorders.right, actual.bottom + m_rectFrameBorders.bottom);
}

BOOL CDockContext::Track() {
  // Another window is already tracking the mouse, so this one does not begin.
  if (::GetCapture()) return FALSE;
  m_pBar->SetCapture();
  // Losing the capture in some other way ends the loop and counts as a cancel.
  while (::GetCapture() == m_pBar->m_hWnd) {
    MSG msg;
    if (!::GetMessageW(&msg, nullptr, 0, 0)) {
      // GetMessage has taken WM_QUIT off the queue, so it is posted again for the outer loops to
      // see.
      AfxPostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    switch (msg.message) {
      case WM_LBUTTONUP:
        ::ReleaseCapture();
        return TRUE;
      case WM_MOUSEMOVE: {
        // The coordinates are signed and belong to the window that got the message; the drag
        // rectangles are in screen coordinates.
        CPoint pt(GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam));
        ::ClientToScreen(msg.hwnd, &pt);
        Move(pt);
        break;
      }
      case WM_KEYDOWN:
      case WM_KEYUP:
        if (msg.wParam == VK_ESCAPE && msg.message == WM_KEYDOWN) {
          CancelLoop();
          return FALSE;
        }
        if (m_bDragging && msg.wParam == VK_CONTROL) {
          m_bForceFrame = msg.message == WM_KEYDOWN;
          // The distance is zero, so this moves nothing and only looks again for a side to dock
          // on, now that Ctrl has changed.
          Move(m_ptLast);
        }
        // Shift matters only in EndDrag, where it swaps the floating frame's orientation.
        if (m_bDragging && msg.wParam == VK_SHIFT) m_bFlip = msg.message == WM_KEYDOWN;
        break;
      case WM_RBUTTONDOWN:
        CancelLoop();
        return FALSE;
      default:
        ::DispatchMessageW(&msg);
        break;
    }
  }
  CancelLoop();
  return FALSE;
}

void CDockContext::CancelLoop() {
  // Releases only the bar's own capture, as another window may hold it by now.
  if (::GetCapture() == m_pBar->m_hWnd) ::ReleaseCapture();
  m_bDragging = FALSE;
}

void CDockContext::EndDrag() {
  m_bDragging = FALSE;
  if (m_dwOverDockStyle) {
    CDockBar* pDockBar = GetDockBar(m_dwOverDockStyle);
    // Left and right sides take the vertical shape, top and bottom the horizontal one.
    CRect rect = (m_dwOverDockStyle & CBRS_ORIENT_VERT) ? m_rectDragVert : m_rectDragHorz;
    m_uMRUDockID = static_cast<UINT>(pDockBar->GetDlgCtrlID());
    m_rectMRUDockPos = rect;
    // Kept relative to the dock bar, so the place still holds after the frame window has moved.
    pDockBar->ScreenToClient(&m_rectMRUDockPos);
    m_pDockSite->DockControlBar(m_pBar, pDockBar, &rect);
    m_pDockSite->RecalcLayout();
    return;
  }
  // The frame keeps the orientation the bar had when the drag began, and Shift turns it: a bar
  // from the left side floats vertically, with Shift horizontally. A bar with no orientation gets
  // a horizontal frame.
  BOOL bHorzFrame = ((m_dwStyle & CBRS_ORIENT_HORZ) && !m_bFlip) || ((m_dwStyle & CBRS_ORIENT_VERT) && m_bFlip) ||
                    !(m_dwStyle & CBRS_ORIENT_ANY);
  CPoint point = bHorzFrame ? m_rectFrameDragHorz.TopLeft() : m_rectFrameDragVert.TopLeft();
  DWORD dwStyle = (bHorzFrame ? CBRS_ALIGN_TOP : CBRS_ALIGN_LEFT) | (m_dwDockStyle & CBRS_FLOAT_MULTI);
  m_dwMRUFloatStyle = dwStyle;
  m_ptMRUFloatPos = point;
  m_pDockSite->FloatControlBar(m_pBar, point, dwStyle);
}

// Swaps between the last docked and the last floating place, noting the docked one on the way out.
// Without a dock site it does nothing.
void CDockContext::ToggleDocking() {
  if (!m_pDockSite) m_pDockSite = m_pBar->m_pDockSite;
  if (!m_pDockSite) return;
  if (m_pBar->IsFloating()) {
    // Back where it last docked.
    CDockBar* pDockBar = m_uMRUDockID ? DYNAMIC_DOWNCAST(CDockBar, m_pDockSite->GetControlBar(m_uMRUDockID)) : nullptr;
    if (pDockBar) {
      CRect rect = m_rectMRUDockPos;
      pDockBar->ClientToScreen(&rect);
      // An empty rectangle means no place was remembered, and null is passed instead.
      m_pDockSite->DockControlBar(m_pBar, pDockBar, rect.IsRectEmpty() ? nullptr : &rect);
    } else {
      m_pDockSite->DockControlBar(m_pBar);
    }
    m_pDockSite->RecalcLayout();
    return;
  }
  // Remember where it docks, then float where it last floated.
  if (m_pBar->m_pDockBar) {
    m_uMRUDockID = static_cast<UINT>(m_pBar->m_pDockBar->GetDlgCtrlID());
    m_pBar->GetWindowRect(&m_rectMRUDockPos);
    m_pBar->m_pDockBar->ScreenToClient(&m_rectMRUDockPos);
  }
  CPoint point = m_ptMRUFloatPos;
  if (point.x == -1 && point.y == -1) {
    CRect rect;
    m_pBar->GetWindowRect(&rect);
    point = rect.TopLeft();
  }
  DWORD dwStyle = m_dwMRUFloatStyle ? m_dwMRUFloatStyle : (CBRS_ALIGN_TOP | (m_dwDockStyle & CBRS_FLOAT_MULTI));
  m_pDockSite->FloatControlBar(m_pBar, point, dwStyle);
}

// Bar state in the profile.

namespace {

CWinApp* App() { return AfxGetApp(); }

int ReadInt(const CString& section, LPCTSTR entry, int nDefault) {
  // The cast back to int lets a stored -1 come through as -1.
  return static_cast<int>(App()->GetProfileInt(section, entry, nDefault));
}

void WriteInt(const CString& section, LPCTSTR entry, int nValue) { App()->WriteProfileInt(section, entry, nValue); }

CString BarSection(LPCTSTR lpszProfileName, int nIndex) {
  CString section;
  // "Main" and 2 give "Main-Bar2".
  section.Format(L"%s-Bar%d", lpszProfileName, nIndex);
  return section;
}

}  // namespace

BOOL CControlBarInfo::SaveState(LPCTSTR lpszProfileName, int nIndex) const {
  CString section = BarSection(lpszProfileName, nIndex);
  // A null entry deletes the whole section, so a longer list of "Bar#" entries from an earlier
  // save cannot linger.
  App()->WriteProfileString(section, nullptr, nullptr);
  WriteInt(section, L"BarID", static_cast<int>(m_nBarID));
  WriteInt(section, L"Visible", m_bVisible);
  WriteInt(section, L"Horz", m_bHorz);
  WriteInt(section, L"Floating", m_bFloating);
  WriteInt(section, L"XPos", m_pointPos.x);
  WriteInt(section, L"YPos", m_pointPos.y);
  WriteInt(section, L"MRUWidth", static_cast<int>(m_nMRUWidth));
  WriteInt(section, L"MRUDockID", static_cast<int>(m_uMRUDockID));
  WriteInt(section, L"MRUDockLeftPos", m_rectMRUDockPos.left);
  WriteInt(section, L"MRUDockTopPos", m_rectMRUDockPos.top);
  WriteInt(section, L"MRUDockRightPos", m_rectMRUDockPos.right);
  WriteInt(section, L"MRUDockBottomPos", m_rectMRUDockPos.bottom);
  WriteInt(section, L"MRUFloatStyle", static_cast<int>(m_dwMRUFloatStyle));
  WriteInt(section, L"MRUFloatXPos", m_ptMRUFloatPos.x);
  WriteInt(section, L"MRUFloatYPos", m_ptMRUFloatPos.y);
  // "Bars" is written for dock bars alone, even with a count of 0, and LoadState tells the two
  // kinds apart by it.
  if (m_bDockBar) {
    WriteInt(section, L"Bars", static_cast<int>(m_arrBarID.GetSize()));
    for (INT_PTR i = 0; i < m_arrBarID.GetSize(); ++i) {
      CString entry;
      entry.Format(L"Bar#%d", static_cast<int>(i));
      WriteInt(section, entry, static_cast<int>(m_arrBarID[i]));
    }
  }
  return TRUE;
}

BOOL CControlBarInfo::LoadState(LPCTSTR lpszProfileName, int nIndex) {
  CString section = BarSection(lpszProfileName, nIndex);
  m_nBarID = static_cast<UINT>(ReadInt(section, L"BarID", 0));
  // 0 stands for a missing section; the other fields are then left as they were.
  if (m_nBarID == 0) return FALSE;
  m_bVisible = ReadInt(section, L"Visible", TRUE);
  m_bHorz = ReadInt(section, L"Horz", TRUE);
  m_bFloating = ReadInt(section, L"Floating", FALSE);
  m_pointPos = CPoint(ReadInt(section, L"XPos", -1), ReadInt(section, L"YPos", -1));
  m_nMRUWidth = static_cast<UINT>(ReadInt(section, L"MRUWidth", 32767));
  m_uMRUDockID = static_cast<UINT>(ReadInt(section, L"MRUDockID", 0));
  m_rectMRUDockPos = CRect(ReadInt(section, L"MRUDockLeftPos", 0), ReadInt(section, L"MRUDockTopPos", 0),
                           ReadInt(section, L"MRUDockRightPos", 0), ReadInt(section, L"MRUDockBottomPos", 0));
  m_dwMRUFloatStyle = static_cast<DWORD>(ReadInt(section, L"MRUFloatStyle", 0));
  m_ptMRUFloatPos = CPoint(ReadInt(section, L"MRUFloatXPos", -1), ReadInt(section, L"MRUFloatYPos", -1));
  // The default -1 means no such entry, so an ordinary bar. A stored 0 is a dock bar without bars.
  int nBars = ReadInt(section, L"Bars", -1);
  m_bDockBar = nBars >= 0;
  m_arrBarID.RemoveAll();
  for (int i = 0; i < nBars; ++i) {
    CString entry;
    entry.Format(L"Bar#%d", i);
    m_arrBarID.Add(static_cast<DWORD>(ReadInt(section, entry, 0)));
  }
  return TRUE;
}

// The state owns its records, so they are deleted before the array lets go of them.
void CDockState::Clear() {
  for (INT_PTR i = 0; i < m_arrBarInfo.GetSize(); ++i) delete static_cast<CControlBarInfo*>(m_arrBarInfo[i]);
  m_arrBarInfo.RemoveAll();
}

void CDockState::SaveState(LPCTSTR lpszProfileName) const {
  CString summary;
  summary.Format(L"%s-Summary", lpszProfileName);
  WriteInt(summary, L"Bars", static_cast<int>(m_arrBarInfo.GetSize()));
  WriteInt(summary, L"ScreenCX", ::GetSystemMetrics(SM_CXSCREEN));
  WriteInt(summary, L"ScreenCY", ::GetSystemMetrics(SM_CYSCREEN));
  for (INT_PTR i = 0; i < m_arrBarInfo.GetSize(); ++i) {
    static_cast<const CControlBarInfo*>(m_arrBarInfo[i])->SaveState(lpszProfileName, static_cast<int>(i));
  }
}

void CDockState::LoadState(LPCTSTR lpszProfileName) {
  Clear();
  CString summary;
  summary.Format(L"%s-Summary", lpszProfileName);
  int nBars = ReadInt(summary, L"Bars", 0);
  for (int i = 0; i < nBars; ++i) {
    auto* pInfo = new CControlBarInfo;
    // A missing section costs only its own bar; the remaining numbers are still read.
    if (pInfo->LoadState(lpszProfileName, i)) {
      m_arrBarInfo.Add(pInfo);
    } else {
      delete pInfo;
    }
  }
}

void CFrameWnd::GetDockState(CDockState& state) const {
  state.Clear();
  for (POSITION pos = m_listControlBars.GetHeadPosition(); pos;) {
    auto* pBar = static_cast<CControlBar*>(m_listControlBars.GetNext(pos));
    UINT nID = static_cast<UINT>(pBar->GetDlgCtrlID());
    // The id is the key by which a bar is found again, so one without an id or a window is not
    // recorded.
    if (nID == 0 || !pBar->m_hWnd) continue;
    auto* pInfo = new CControlBarInfo;
    pInfo->m_nBarID = nID;
    pInfo->m_pBar = pBar;
    pInfo->m_bVisible = pBar->IsVisible();
    pInfo->m_bFloating = pBar->IsFloating();
    pInfo->m_bHorz = (pBar->m_dwStyle & CBRS_ORIENT_HORZ) != 0;
    pInfo->m_nMRUWidth = pBar->m_nMRUWidth;
    // A dock bar records the list of its bars, and a floating bar the corner of its frame. A
    // docked bar needs no position here, as its dock bar's list places it.
    if (auto* pDockBar = DYNAMIC_DOWNCAST(CDockBar, pBar)) {
      pInfo->m_bDockBar = TRUE;
      pDockBar->GetBarIds(pInfo->m_arrBarID);
    } else if (pInfo->m_bFloating) {
      CRect rect;
      pBar->GetDockingFrame()->GetWindowRect(&rect);
      pInfo->m_pointPos = rect.TopLeft();
    }
    if (CDockContext* pContext = pBar->m_pDockContext) {
      pInfo->m_uMRUDockID = pContext->m_uMRUDockID;
      pInfo->m_rectMRUDockPos = pContext->m_rectMRUDockPos;
      pInfo->m_dwMRUFloatStyle = pContext->m_dwMRUFloatStyle;
      pInfo->m_ptMRUFloatPos = pContext->m_ptMRUFloatPos;
    }
    state.m_arrBarInfo.Add(pInfo);
  }
}

void CFrameWnd::SetDockState(const CDockState& state) {
  // Floating bars float again where they were; the sides get their rows
  // back; then every bar takes its visibility.
  for (INT_PTR i = 0; i < state.m_arrBarInfo.GetSize(); ++i) {
    auto* pInfo = static_cast<CControlBarInfo*>(state.m_arrBarInfo[i]);
    CControlBar* pBar = GetControlBar(pInfo->m_nBarID);
    // A saved id may have no bar in this frame; such a record is passed over. Dock bars wait for
    // the second pass.
    if (!pBar || pInfo->m_bDockBar) continue;
    if (CDockContext* pContext = pBar->m_pDockContext) {
      pContext->m_uMRUDockID = pInfo->m_uMRUDockID;
      pContext->m_rectMRUDockPos = pInfo->m_rectMRUDockPos;
      pContext->m_dwMRUFloatStyle = pInfo->m_dwMRUFloatStyle;
      pContext->m_ptMRUFloatPos = pInfo->m_ptMRUFloatPos;
    }
    pBar->m_nMRUWidth = pInfo->m_nMRUWidth;
    if (pInfo->m_bFloating && pBar->m_pDockContext) {
      // Without a remembered style the saved orientation decides between a horizontal and a
      // vertical frame.
      DWORD dwStyle =
          pInfo->m_dwMRUFloatStyle ? pInfo->m_dwMRUFloatStyle : (pInfo->m_bHorz ? CBRS_ALIGN_TOP : CBRS_ALIGN_LEFT);
      FloatControlBar(pBar, pInfo->m_pointPos, dwStyle);
    }
  }
  for (INT_PTR i = 0; i < state.m_arrBarInfo.GetSize(); ++i) {
    auto* pInfo = static_cast<CControlBarInfo*>(state.m_arrBarInfo[i]);
    // Dock bars of floating frames are left out, since FloatControlBar in the first pass has dealt
    // with those.
    if (!pInfo->m_bDockBar || pInfo->m_nBarID == AFX_IDW_DOCKBAR_FLOAT) continue;
    if (auto* pDockBar = DYNAMIC_DOWNCAST(CDockBar, GetControlBar(pInfo->m_nBarID))) {
      pDockBar->SetBarIds(pInfo->m_arrBarID);
    }
  }
  for (INT_PTR i = 0; i < state.m_arrBarInfo.GetSize(); ++i) {
    auto* pInfo = static_cast<CControlBarInfo*>(state.m_arrBarInfo[i]);
    CControlBar* pBar = GetControlBar(pInfo->m_nBarID);
    // Visibility waits until each bar sits in its final place, and one layout at the end serves
    // all the changes.
    if (pBar && !pInfo->m_bDockBar) ShowControlBar(pBar, pInfo->m_bVisible, FALSE);
  }
  RecalcLayout();
}

void CFrameWnd::SaveBarState(LPCTSTR lpszProfileName) const {
  CDockState state;
  GetDockState(state);
  state.SaveState(lpszProfileName);
}

// The bars must exist with the ids they were saved under. With nothing stored the state is empty,
// and only the layout is recalculated.
void CFrameWnd::LoadBarState(LPCTSTR lpszProfileName) {
  CDockState state;
  state.LoadState(lpszProfileName);
  SetDockState(state);
}
