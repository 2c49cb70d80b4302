// Anchored layout, the size grip, the track-size limits and the placement
// kept in the profile: the pieces the resizable dialog, page and sheet share.
#include "platform/mfc/ResizableLayout.h"

#include <algorithm>
#include <cwchar>

#include "platform/mfc/ResizableGrip.h"
#include "platform/mfc/ResizableMinMax.h"
#include "platform/mfc/ResizableState.h"
#include "platform/uxtheme/uxtheme.h"

// Keeps child controls at percentage anchors when their window changes size, and supplies the
// grip, size limits and stored placement that go with such a window. Anchoring a child measures
// its margins against the present client area; each later layout pass turns anchors and margins
// back into a rectangle and moves the children whose rectangle changed. The same slot list drives
// the clip region used when the parent erases its background. Children can override by message
// what is guessed here about clipping and repainting. The layout, the grip and the placement code
// each reach their window through GetResizableWnd, so most calls do nothing useful until that
// window exists, and margins are right only if anchors are added while the controls stand at their
// designed places.
UINT qmv::mfc::ResizeSupportMessage() {
  // Registered once, on the first call. Windows gives the same number for the same string
  // throughout the session, so separately built modules agree on the message.
  static const UINT message = ::RegisterWindowMessageW(L"WMU_RESIZESUPPORT");
  return message;
}

namespace {

// WM_SIZING's edges, which SC_SIZE carries in its low bits.
constexpr WPARAM kSizeBottomLeft = 7;
// The sizing command takes the edge as a number added to SC_SIZE, so these must match the WMSZ_
// values for the two bottom corners.
constexpr WPARAM kSizeBottomRight = 8;

// The zeroed buffer makes a failed call yield an empty string, which matches none of the class
// names tested below. A name longer than 63 characters is cut.
CString ClassOf(HWND hWnd) {
  wchar_t name[64] = {};
  ::GetClassNameW(hWnd, name, 64);
  return name;
}

// A child's rectangle in its parent's client coordinates.
CRect ChildRect(HWND hWnd, HWND hWndParent) {
  // Mapping both corners in one call lets Windows treat them as a rectangle, so left stays below
  // right even when the parent is mirrored.
  CRect rect;
  ::GetWindowRect(hWnd, &rect);
  ::MapWindowPoints(nullptr, hWndParent, reinterpret_cast<LPPOINT>(&rect), 2);
  return rect;
}

// The button type is a number held in the low style bits, not a flag, so it has to be masked and
// compared as a whole.
bool IsGroupBox(HWND hWnd, const CString& cls) {
  return cls.CompareNoCase(L"Button") == 0 &&
         (static_cast<DWORD>(::GetWindowLongW(hWnd, GWL_STYLE)) & BS_TYPEMASK) == BS_GROUPBOX;
}

}  // namespace

// ---------------------------------------------------------------------------
// The layout.

void CResizableLayout::GetTotalClientRect(LPRECT lpRect) const {
  ::GetClientRect(qmv::mfc::Hwnd(GetResizableWnd()), lpRect);
}

// The inverse of CalcNewChildPosition: what remains of each edge after its anchor point is taken
// away. In a parent 200 wide, a right edge at 190 anchored at 100 percent gives a margin of -10;
// when the parent grows to 300 the edge lands at 290. Both methods must divide in the same way,
// since equal rounding is what returns a child to its exact place at an unchanged size.
void CResizableLayout::SetMargins(LAYOUTINFO& layout, const CRect& rectChild, const CRect& rectParent) const {
  const int cx = rectParent.Width(), cy = rectParent.Height();
  layout.marginTL.cx = rectChild.left - (rectParent.left + cx * layout.anchorTL.cx / 100);
  layout.marginTL.cy = rectChild.top - (rectParent.top + cy * layout.anchorTL.cy / 100);
  layout.marginBR.cx = rectChild.right - (rectParent.left + cx * layout.anchorBR.cx / 100);
  layout.marginBR.cy = rectChild.bottom - (rectParent.top + cy * layout.anchorBR.cy / 100);
}

// Only a live, direct child of the resizable window is accepted; anything else is ignored without
// notice. The margins come from where the child stands now, so calling this after the parent was
// resized fixes the new distances, not the designed ones.
void CResizableLayout::AddAnchor(HWND hWnd, ANCHOR anchorTL, ANCHOR anchorBR) {
  HWND hWndParent = qmv::mfc::Hwnd(GetResizableWnd());
  if (!hWnd || !::IsWindow(hWnd) || ::GetParent(hWnd) != hWndParent) return;
  // With one anchor for both corners, both edges shift by the same amount and the size stays
  // constant.
  if (anchorBR == NOANCHOR) anchorBR = anchorTL;
  LAYOUTINFO layout;
  layout.hWnd = hWnd;
  layout.sWndClass = ClassOf(hWnd);
  layout.anchorTL = anchorTL;
  layout.anchorBR = anchorBR;
  CRect rectParent;
  GetTotalClientRect(&rectParent);
  SetMargins(layout, ChildRect(hWnd, hWndParent), rectParent);
  // Needs hWnd and sWndClass filled in, and may send the control a message.
  InitResizeProperties(layout);
  // Anchoring a control again replaces its anchors.
  auto it = std::find_if(m_layout.begin(), m_layout.end(), [&](const LAYOUTINFO& l) { return l.hWnd == hWnd; });
  if (it != m_layout.end())
    *it = layout;
  else
    m_layout.push_back(layout);
}

// An ID with no control gives a null handle, which the other overload ignores.
void CResizableLayout::AddAnchor(UINT nID, ANCHOR anchorTL, ANCHOR anchorBR) {
  AddAnchor(::GetDlgItem(qmv::mfc::Hwnd(GetResizableWnd()), static_cast<int>(nID)), anchorTL, anchorBR);
}

// Walks the direct children only. Call it after the special cases are anchored, because children
// that already have a slot keep it.
void CResizableLayout::AddAllOtherAnchors(ANCHOR anchorTL, ANCHOR anchorBR) {
  HWND hWndParent = qmv::mfc::Hwnd(GetResizableWnd());
  for (HWND hWnd = ::GetWindow(hWndParent, GW_CHILD); hWnd; hWnd = ::GetWindow(hWnd, GW_HWNDNEXT)) {
    if (!HasAnchor(hWnd)) AddAnchor(hWnd, anchorTL, anchorBR);
  }
}

// The slot is stored without a window, so the margins and anchors have to come from
// ArrangeLayoutCallback. The returned number is how an override tells its slots apart. Numbers
// start at 1 because 0 marks an ordinary anchor, and they are not reused even after
// RemoveAllAnchors.
UINT_PTR CResizableLayout::AddAnchorCallback() {
  LAYOUTINFO layout;
  layout.nCallbackID = m_nNextCallbackID++;
  m_layout.push_back(layout);
  return layout.nCallbackID;
}

// Callback slots are left out: they are stored with a null window, so without the ID test a null
// handle would seem to be anchored.
BOOL CResizableLayout::HasAnchor(HWND hWnd) const {
  return std::any_of(m_layout.begin(), m_layout.end(),
                     [&](const LAYOUTINFO& l) { return l.hWnd == hWnd && !l.nCallbackID; });
}

// Takes out the ordinary slot only and leaves the control where it stands. The ID test also keeps
// a null handle, such as one from a failed lookup by ID, from erasing a callback slot.
BOOL CResizableLayout::RemoveAnchor(HWND hWnd) {
  auto it = std::find_if(m_layout.begin(), m_layout.end(),
                         [&](const LAYOUTINFO& l) { return l.hWnd == hWnd && !l.nCallbackID; });
  if (it == m_layout.end()) return FALSE;
  m_layout.erase(it);
  return TRUE;
}

BOOL CResizableLayout::RemoveAnchor(UINT nID) {
  return RemoveAnchor(::GetDlgItem(qmv::mfc::Hwnd(GetResizableWnd()), static_cast<int>(nID)));
}

// Callback slots go too, and the controls are not moved.
void CResizableLayout::RemoveAllAnchors() { m_layout.clear(); }

BOOL CResizableLayout::ArrangeLayoutCallback(LAYOUTINFO& layout) const {
  (void)layout;
  // Without an override each callback slot is skipped.
  return FALSE;
}

// Percentages are applied with integer division, so an anchor at 50 percent of a width of 201 lies
// at 100. The result is not checked: in a parent smaller than the margins allow, right may fall
// left of left, which a minimum track size is meant to prevent.
void CResizableLayout::CalcNewChildPosition(const LAYOUTINFO& layout, const CRect& rectParent, CRect& rectChild) const {
  const int cx = rectParent.Width(), cy = rectParent.Height();
  rectChild.left = rectParent.left + cx * layout.anchorTL.cx / 100 + layout.marginTL.cx;
  rectChild.top = rectParent.top + cy * layout.anchorTL.cy / 100 + layout.marginTL.cy;
  rectChild.right = rectParent.left + cx * layout.anchorBR.cx / 100 + layout.marginBR.cx;
  rectChild.bottom = rectParent.top + cy * layout.anchorBR.cy / 100 + layout.marginBR.cy;
}

// Computes the place without moving the child, and accepts a parent rectangle other than the
// current one. When the window has no ordinary slot, rectChild is left untouched.
BOOL CResizableLayout::GetAnchorPosition(HWND hWnd, const CRect& rectParent, CRect& rectChild) const {
  for (const LAYOUTINFO& layout : m_layout) {
    if (layout.hWnd == hWnd && !layout.nCallbackID) {
      CalcNewChildPosition(layout, rectParent, rectChild);
      return TRUE;
    }
  }
  return FALSE;
}

// Fills in the defaults first and then offers a copy to the control, so that a control which does
// not answer leaves them intact. An answer replaces the whole set, including the two ask flags
// that decide whether LikesClipping and NeedsRefresh send a message each time.
void CResizableLayout::InitResizeProperties(LAYOUTINFO& layout) const {
  // What the class suggests; the control may say otherwise once, or ask to
  // be asked each time.
  HWND hWnd = layout.hWnd;
  const CString& cls = layout.sWndClass;
  DWORD style = static_cast<DWORD>(::GetWindowLongW(hWnd, GWL_STYLE));
  DWORD exStyle = static_cast<DWORD>(::GetWindowLongW(hWnd, GWL_EXSTYLE));
  layout.properties.bAskClipping = TRUE;
  layout.properties.bAskRefresh = TRUE;
  // A group box and a transparent window show what lies under them.
  layout.properties.bCachedLikesClipping = !IsGroupBox(hWnd, cls) && !(exStyle & WS_EX_TRANSPARENT);
  // Texts placed from the right or the centre, and group boxes whose frame
  // moves, paint differently at another size.
  bool aligned = cls.CompareNoCase(L"Static") == 0 && (style & SS_TYPEMASK) != SS_LEFT &&
                 (style & SS_TYPEMASK) != SS_LEFTNOWORDWRAP && (style & SS_TYPEMASK) != SS_SIMPLE;
  // Every static type other than the three left-aligned ones counts as aligned, so icons and
  // bitmaps are repainted as well.
  layout.properties.bCachedNeedsRefresh = aligned || IsGroupBox(hWnd, cls);
  RESIZEPROPERTIES answered = layout.properties;
  if (Send_QueryProperties(hWnd, &answered)) layout.properties = answered;
}

// The cached value goes out with the question as a starting point and is the fallback when the
// control gives no answer.
BOOL CResizableLayout::LikesClipping(const LAYOUTINFO& layout) const {
  if (layout.properties.bAskClipping) {
    CLIPPINGPROPERTY clipping{layout.properties.bCachedLikesClipping};
    if (Send_LikesClipping(layout.hWnd, &clipping)) return clipping.bLikesClipping;
  }
  return layout.properties.bCachedLikesClipping;
}

// Asked before the move, with both rectangles, so a control can decide by whether its size changes
// or only its position.
BOOL CResizableLayout::NeedsRefresh(const LAYOUTINFO& layout, const CRect& rectOld, const CRect& rectNew) const {
  if (layout.properties.bAskRefresh) {
    REFRESHPROPERTY refresh{layout.properties.bCachedNeedsRefresh, rectOld, rectNew};
    if (Send_NeedsRefresh(layout.hWnd, &refresh)) return refresh.bNeedsRefresh;
  }
  return layout.properties.bCachedNeedsRefresh;
}

// Safe to call repeatedly with the same client size: children already in place are skipped, which
// saves both messages and repainting. The slots hold margins rather than last positions, so
// rounding does not build up over many resizes.
void CResizableLayout::ArrangeLayout() const {
  HWND hWndParent = qmv::mfc::Hwnd(GetResizableWnd());
  if (!hWndParent) return;
  CRect rectParent;
  GetTotalClientRect(&rectParent);
  std::vector<HWND> refresh;
  // Copied: a callback may change what the slot names each time.
  std::vector<LAYOUTINFO> layouts = m_layout;
  for (LAYOUTINFO& layout : layouts) {
    // The callback fills in the copy, so a window it names is forgotten after this pass and must
    // be supplied again at the next.
    if (layout.nCallbackID && !ArrangeLayoutCallback(layout)) continue;
    // A control may have been destroyed while its slot stayed in the list.
    if (!layout.hWnd || !::IsWindow(layout.hWnd)) continue;
    CRect rectOld = ChildRect(layout.hWnd, hWndParent);
    CRect rectNew;
    CalcNewChildPosition(layout, rectParent, rectNew);
    if (rectNew == rectOld) continue;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
    // A child that only moves is spared the size change.
    if (rectNew.Size() == rectOld.Size()) flags |= SWP_NOSIZE;
    bool needsRefresh = NeedsRefresh(layout, rectOld, rectNew);
    // Windows would otherwise copy the old pixels to the new place, and a centred text would keep
    // parts of its former drawing.
    if (needsRefresh) flags |= SWP_NOCOPYBITS;
    ::SetWindowPos(layout.hWnd, nullptr, rectNew.left, rectNew.top, rectNew.Width(), rectNew.Height(), flags);
    if (needsRefresh) refresh.push_back(layout.hWnd);
  }
  // Done after all the moves, so that each control is marked for repainting at its final place.
  for (HWND hWnd : refresh) ::InvalidateRect(hWnd, nullptr, TRUE);
}

// Starts from the full client rectangle and cuts out each visible anchored child that accepts
// clipping. Group boxes and transparent children stay in by default, since the parent has to paint
// beneath them. Any region that pRegion held before is deleted.
void CResizableLayout::GetClippingRegion(CRgn* pRegion) const {
  HWND hWndParent = qmv::mfc::Hwnd(GetResizableWnd());
  CRect client;
  ::GetClientRect(hWndParent, &client);
  pRegion->DeleteObject();
  pRegion->CreateRectRgnIndirect(&client);
  for (const LAYOUTINFO& layout : m_layout) {
    // Tests the child's own style bit, which is set even while the parent is still hidden. A
    // destroyed window yields a style of 0 and is skipped here too.
    if (!layout.hWnd || layout.nCallbackID || !(::GetWindowLongW(layout.hWnd, GWL_STYLE) & WS_VISIBLE)) continue;
    if (!LikesClipping(layout)) continue;
    CRect rect = ChildRect(layout.hWnd, hWndParent);
    CRgn child;
    child.CreateRectRgnIndirect(&rect);
    pRegion->CombineRgn(pRegion, &child, RGN_DIFF);
  }
}

// Meant to be called in pairs around the background drawing: first with bUndo FALSE, then TRUE.
// Undoing removes the whole clip region from the DC, including any that was selected before the
// first call.
void CResizableLayout::ClipChildren(CDC* pDC, BOOL bUndo) const {
  if (!pDC) return;
  if (bUndo) {
    pDC->SelectClipRgn(nullptr);
    return;
  }
  CRgn region;
  GetClippingRegion(&region);
  // The region is in the window's client coordinates and a clip region in
  // device units: a DC whose origin was moved (a child drawing its parent's
  // background into its own DC) would otherwise have the parent's children
  // cut out at the wrong place.
  POINT viewport{0, 0}, window{0, 0};
  ::GetViewportOrgEx(pDC->GetSafeHdc(), &viewport);
  ::GetWindowOrgEx(pDC->GetSafeHdc(), &window);
  // With a viewport origin of (-10, -20) and a window origin of (0, 0), a child at (30, 40) is cut
  // out at device point (20, 20).
  region.OffsetRgn(viewport.x - window.x, viewport.y - window.y);
  // Combined with the clip already in force, so drawing is only narrowed. The DC keeps its own
  // copy, so the local region may go when the method returns.
  pDC->SelectClipRgn(&region, RGN_AND);
}

// Does nothing for a child window or one that already has a sizing border, so a second call does
// not grow the window.
void CResizableLayout::MakeResizable(CWnd* pWnd) {
  HWND hWnd = qmv::mfc::Hwnd(pWnd);
  if (!hWnd) return;
  auto style = static_cast<DWORD>(::GetWindowLongW(hWnd, GWL_STYLE));
  if ((style & WS_THICKFRAME) || (style & WS_CHILD)) return;
  // The client size has to be read before the style changes, because the new border would
  // otherwise take its room from the client area.
  CRect client;
  ::GetClientRect(hWnd, &client);
  style = (style | WS_THICKFRAME) & ~static_cast<DWORD>(DS_MODALFRAME);
  ::SetWindowLongW(hWnd, GWL_STYLE, static_cast<LONG>(style));
  auto exStyle = static_cast<DWORD>(::GetWindowLongW(hWnd, GWL_EXSTYLE));
  // From here the rectangle grows from client size to window size for the new style, counting a
  // menu bar and the window's own DPI. SWP_FRAMECHANGED makes Windows apply the changed style to
  // the frame.
  CRect frame = client;
  ::AdjustWindowRectExForDpi(&frame, style, ::GetMenu(hWnd) != nullptr, exStyle, ::GetDpiForWindow(hWnd));
  ::SetWindowPos(hWnd, nullptr, 0, 0, frame.Width(), frame.Height(),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// ---------------------------------------------------------------------------
// The size grip.

CResizableGrip::~CResizableGrip() {
  if (m_wndGrip.m_hWnd) m_wndGrip.DestroyWindow();
}

// Fails when there is no parent or the grip already exists. The window is made without WS_VISIBLE,
// and UpdateSizeGrip shows it once it has been placed.
BOOL CResizableGrip::CreateSizeGrip(BOOL bVisible, BOOL bTriangular, BOOL bTransparent) {
  CWnd* pParent = GetResizableWnd();
  if (!pParent || m_wndGrip.m_hWnd) return FALSE;
  m_wndGrip.m_size = CSize(::GetSystemMetrics(SM_CXVSCROLL), ::GetSystemMetrics(SM_CYHSCROLL));
  CRect rect(0, 0, m_wndGrip.m_size.cx, m_wndGrip.m_size.cy);
  if (!m_wndGrip.Create(WS_CHILD | WS_CLIPSIBLINGS | SBS_SIZEGRIP, rect, pParent, AFX_IDW_SIZE_BOX)) return FALSE;
  m_wndGrip.SetTriangularShape(bTriangular);
  m_wndGrip.SetTransparency(bTransparent);
  // Sets the show count to 1 or 0 outright. That first show belongs to no status bit, so
  // HideSizeGrip calls paired with ShowSizeGrip do not take it away.
  SetSizeGripVisibility(bVisible);
  UpdateSizeGrip();
  return TRUE;
}

// The caller's bit makes the call idempotent: two shows with the same bit count once and need one
// hide. Only the count changes here; UpdateSizeGrip must follow for the screen to change.
void CResizableGrip::ShowSizeGrip(DWORD* pStatus, DWORD dwMask) {
  if (!(*pStatus & dwMask)) {
    ++m_nShowCount;
    *pStatus |= dwMask;
  }
}

// A hide without a matching show is ignored, so such calls cannot drive the count below 0.
void CResizableGrip::HideSizeGrip(DWORD* pStatus, DWORD dwMask) {
  if (*pStatus & dwMask) {
    --m_nShowCount;
    *pStatus &= ~dwMask;
  }
}

// Has to run again after each change of the parent's size or of the show count.
void CResizableGrip::UpdateSizeGrip() {
  CWnd* pParent = GetResizableWnd();
  if (!m_wndGrip.m_hWnd || !pParent) return;
  CRect client;
  pParent->GetClientRect(&client);
  const CSize size = m_wndGrip.m_size;
  int x = m_wndGrip.IsRTL() ? client.left : client.right - size.cx;
  bool shown = IsSizeGripVisible() && !pParent->IsZoomed();
  // Kept at the bottom of the Z order so that it does not cover sibling controls that reach into
  // the corner.
  m_wndGrip.SetWindowPos(&CWnd::wndBottom, x, client.bottom - size.cy, size.cx, size.cy,
                         SWP_NOOWNERZORDER | SWP_NOACTIVATE | (shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

// Accepts only the two GDI background modes and needs the grip window to exist, since the setting
// is not remembered for a later creation.
BOOL CResizableGrip::SetSizeGripBkMode(int nBkMode) {
  if (!m_wndGrip.m_hWnd) return FALSE;
  if (nBkMode != OPAQUE && nBkMode != TRANSPARENT) return FALSE;
  m_wndGrip.SetTransparency(nBkMode == TRANSPARENT);
  return TRUE;
}

void CResizableGrip::SetSizeGripShape(BOOL bTriangular) {
  if (m_wndGrip.m_hWnd) m_wndGrip.SetTriangularShape(bTriangular);
}

void CResizableGrip::CSizeGrip::SetTriangularShape(BOOL bEnable) {
  m_bTriangular = bEnable;
  if (m_hWnd) Invalidate();
}

void CResizableGrip::CSizeGrip::SetTransparency(BOOL bActivate) {
  m_bTransparent = bActivate;
  if (m_hWnd) Invalidate();
}

// Replaces the scroll bar's hit testing, pressing and painting; other messages go on to the base
// class.
LRESULT CResizableGrip::CSizeGrip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCHITTEST:
      // The sizing cursor of the parent's corner.
      return IsRTL() ? HTBOTTOMLEFT : HTBOTTOMRIGHT;
    // The hit test above makes a press arrive as a non-client message; the client form is handled
    // in the same way. The send returns only when the user has finished sizing, and returning 0
    // keeps the press from the scroll bar's own handling.
    case WM_NCLBUTTONDOWN:
    case WM_LBUTTONDOWN:
      // The parent sizes itself from its corner.
      ::SendMessageW(::GetParent(m_hWnd), WM_SYSCOMMAND, SC_SIZE | (IsRTL() ? kSizeBottomLeft : kSizeBottomRight),
                     static_cast<LPARAM>(::GetMessagePos()));
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased, since WM_PAINT draws it; erasing here as well would
      // flicker.
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = ::BeginPaint(m_hWnd, &ps);
      CRect rect;
      GetClientRect(&rect);
      // What the grip does not cover shows the parent's own background: all
      // of it for a transparent grip, the part above the diagonal for a
      // triangular one.
      if (m_bTransparent || m_bTriangular) ::DrawThemeParentBackground(m_hWnd, hdc, &rect);
      if (!m_bTransparent) {
        HBRUSH face = ::GetSysColorBrush(COLOR_BTNFACE);
        if (m_bTriangular) {
          // Fills the triangle below the diagonal row by row: in a grip 17 pixels square the top
          // row gets 1 pixel at the right edge and the bottom row all 17.
          for (int y = rect.top; y < rect.bottom; ++y) {
            RECT row{rect.right - (y - rect.top + 1), y, rect.right, y + 1};
            ::FillRect(hdc, &row, face);
          }
        } else {
          ::FillRect(hdc, &rect, face);
        }
      }
      // Three diagonal ridges in the corner, each a light and a dark line.
      HPEN light = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
      HPEN dark = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
      HGDIOBJ old = ::SelectObject(hdc, dark);
      const int n = std::min(rect.Width(), rect.Height());
      // Each line of a ridge is as many pixels thick as the monitor's scale.
      const int scale = std::max(1, static_cast<int>(::GetDpiForWindow(m_hWnd)) / 96);
      // Each ridge takes four line widths, three drawn and one left as a gap. With n = 17 and
      // scale 1 the offsets d are 16, 15, 14, then 12, 11, 10, then 8, 7, 6. The scale is a whole
      // number, so 144 DPI still gives 1 and 192 DPI gives 2.
      for (int step = 0; step < 3; ++step) {
        for (int line = 0; line < 3; ++line) {
          ::SelectObject(hdc, line == 2 ? light : dark);
          for (int k = 0; k < scale; ++k) {
            const int d = n - 1 - (step * 4 + line) * scale - k;
            // In a very small grip the inner lines would pass the corner, so they are dropped.
            if (d <= 0) continue;
            ::MoveToEx(hdc, rect.right - d, rect.bottom, nullptr);
            ::LineTo(hdc, rect.right, rect.bottom - d);
          }
        }
      }
      ::SelectObject(hdc, old);
      ::DeleteObject(light);
      ::DeleteObject(dark);
      ::EndPaint(m_hWnd, &ps);
      return 0;
    }
  }
  return CScrollBar::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Track sizes.

void CResizableMinMax::MinMaxInfo(LPMINMAXINFO lpMMI) const {
  // Only limits that were set are written; the rest keep the values Windows put in the structure.
  if (m_bUseMinTrack) lpMMI->ptMinTrackSize = m_ptMinTrackSize;
  if (m_bUseMaxTrack) lpMMI->ptMaxTrackSize = m_ptMaxTrackSize;
  if (m_bUseMaxRect) {
    lpMMI->ptMaxPosition = m_ptMaxPos;
    lpMMI->ptMaxSize = m_ptMaxSize;
  }
}

void CResizableMinMax::ChainMinMaxInfo(LPMINMAXINFO lpMMI, CWnd* pParentFrame, CWnd* pWnd) const {
  ChainMinMaxInfo(lpMMI, qmv::mfc::Hwnd(pParentFrame), qmv::mfc::Hwnd(pWnd));
}

// Raises the frame's minimum so that the child inside can keep its own. With a frame of 600 by 500
// around a child of 560 by 420, dx is 40 and dy is 80, so a child minimum of 300 by 200 asks for a
// frame of at least 340 by 280. Only the minimum is passed on, and a larger one already in lpMMI
// stands.
void CResizableMinMax::ChainMinMaxInfo(LPMINMAXINFO lpMMI, HWND hWndParentFrame, HWND hWnd) {
  if (!hWnd || !hWndParentFrame) return;
  // What the child answers, with its own size as the start.
  CRect rectChild;
  ::GetWindowRect(hWnd, &rectChild);
  MINMAXINFO mmiChild = *lpMMI;
  // Cleared so that the frame's own minimum is not taken for the child's and then enlarged by dx
  // and dy.
  mmiChild.ptMinTrackSize = {0, 0};
  ::SendMessageW(hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmiChild));
  // The frame around the child: the parent's window less the child's area.
  CRect rectFrame;
  ::GetWindowRect(hWndParentFrame, &rectFrame);
  const int dx = rectFrame.Width() - rectChild.Width(), dy = rectFrame.Height() - rectChild.Height();
  lpMMI->ptMinTrackSize.x = std::max<LONG>(lpMMI->ptMinTrackSize.x, mmiChild.ptMinTrackSize.x + dx);
  lpMMI->ptMinTrackSize.y = std::max<LONG>(lpMMI->ptMinTrackSize.y, mmiChild.ptMinTrackSize.y + dy);
}

// The position and size are used as one pair under a single flag.
void CResizableMinMax::SetMaximizedRect(const CRect& rc) {
  m_bUseMaxRect = TRUE;
  m_ptMaxPos = rc.TopLeft();
  m_ptMaxSize = CPoint(rc.Width(), rc.Height());
}

void CResizableMinMax::SetMinTrackSize(const CSize& size) {
  m_bUseMinTrack = TRUE;
  m_ptMinTrackSize = CPoint(size.cx, size.cy);
}

void CResizableMinMax::SetMaxTrackSize(const CSize& size) {
  m_bUseMaxTrack = TRUE;
  m_ptMaxTrackSize = CPoint(size.cx, size.cy);
}

// ---------------------------------------------------------------------------
// State in the profile.

BOOL CResizableState::WriteState(LPCTSTR szId, LPCTSTR szState) {
  CWinApp* pApp = AfxGetApp();
  return pApp && pApp->WriteProfileString(GetStateStore(), szId, szState);
}

// An entry stored as an empty string cannot be told from a missing one: both return FALSE.
BOOL CResizableState::ReadState(LPCTSTR szId, CString& rsState) {
  CWinApp* pApp = AfxGetApp();
  rsState = pApp ? pApp->GetProfileString(GetStateStore(), szId, L"") : CString();
  return !rsState.IsEmpty();
}

// Saving and loading both come through here, so they agree on the place. For the name "Main" and
// no store, the section is "Main" and the entry "WindowPlacement"; with a store, the section is
// the store and the entry "MainWindowPlacement".
void CResizableWndState::Locate(LPCTSTR pszName, CString& section, CString& entry) const {
  CString store = GetStateStore();
  if (store.IsEmpty()) {
    section = pszName ? pszName : L"";
    entry = L"WindowPlacement";
  } else {
    section = store;
    entry = CString(pszName ? pszName : L"") + L"WindowPlacement";
  }
}

// Stores the normal rectangle even while the window is maximized or minimized, so the restored
// size is not lost.
BOOL CResizableWndState::SaveWindowRect(LPCTSTR pszName, BOOL bRectOnly) {
  HWND hWnd = qmv::mfc::Hwnd(GetResizableWnd());
  CWinApp* pApp = AfxGetApp();
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  if (!hWnd || !pApp || !::GetWindowPlacement(hWnd, &wp)) return FALSE;
  // Neutral values keep the text at eight fields, the form LoadWindowRect requires.
  if (bRectOnly) {
    wp.showCmd = SW_SHOWNORMAL;
    wp.flags = 0;
    wp.ptMinPosition = {0, 0};
  }
  CString data;
  // The order of the fields is the stored format and must match the scan in LoadWindowRect.
  data.Format(L"%ld,%ld,%ld,%ld,%u,%u,%ld,%ld", static_cast<long>(wp.rcNormalPosition.left),
              static_cast<long>(wp.rcNormalPosition.top), static_cast<long>(wp.rcNormalPosition.right),
              static_cast<long>(wp.rcNormalPosition.bottom), wp.showCmd, wp.flags,
              static_cast<long>(wp.ptMinPosition.x), static_cast<long>(wp.ptMinPosition.y));
  CString section, entry;
  Locate(pszName, section, entry);
  return pApp->WriteProfileString(section, entry, data);
}

// Returns FALSE and leaves the window alone when the entry is missing, incomplete or has no area.
BOOL CResizableWndState::LoadWindowRect(LPCTSTR pszName, BOOL bRectOnly, BOOL bHorzResize, BOOL bVertResize) {
  HWND hWnd = qmv::mfc::Hwnd(GetResizableWnd());
  CWinApp* pApp = AfxGetApp();
  if (!hWnd || !pApp) return FALSE;
  CString section, entry;
  Locate(pszName, section, entry);
  CString data = pApp->GetProfileString(section, entry, L"");
  long l = 0, t = 0, r = 0, b = 0, mx = 0, my = 0;
  unsigned show = 0, flags = 0;
  if (std::swscanf(data.GetString(), L"%ld,%ld,%ld,%ld,%u,%u,%ld,%ld", &l, &t, &r, &b, &show, &flags, &mx, &my) != 8)
    return FALSE;
  // A rectangle turned inside out is not a placement.
  if (r <= l || b <= t) return FALSE;
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  ::GetWindowPlacement(hWnd, &wp);
  const CRect current = wp.rcNormalPosition;
  wp.rcNormalPosition = {static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(r), static_cast<LONG>(b)};
  // A direction that cannot be resized takes the saved position but keeps its present extent:
  // saved edges 100 and 700 with a current width of 400 give a right edge of 500.
  if (!bHorzResize) wp.rcNormalPosition.right = wp.rcNormalPosition.left + current.Width();
  if (!bVertResize) wp.rcNormalPosition.bottom = wp.rcNormalPosition.top + current.Height();
  if (bRectOnly) {
    // The window keeps the state it has: hidden stays hidden.
    if (!::IsWindowVisible(hWnd))
      wp.showCmd = SW_HIDE;
    else if (!::IsZoomed(hWnd) && !::IsIconic(hWnd))
      wp.showCmd = SW_SHOWNOACTIVATE;
  } else {
    wp.showCmd = show;
    wp.flags = flags;
    wp.ptMinPosition = {static_cast<LONG>(mx), static_cast<LONG>(my)};
    // Never reopened as an icon.
    if (wp.showCmd == SW_SHOWMINIMIZED || wp.showCmd == SW_MINIMIZE || wp.showCmd == SW_SHOWMINNOACTIVE)
      wp.showCmd = (wp.flags & WPF_RESTORETOMAXIMIZED) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    // A hidden window gets its rectangle without being shown by this call; a maximized state is
    // still applied as it is.
    if (!::IsWindowVisible(hWnd) && wp.showCmd == SW_SHOWNORMAL) wp.showCmd = SW_HIDE;
  }
  return ::SetWindowPlacement(hWnd, &wp);
}
