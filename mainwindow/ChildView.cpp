#include "mainwindow/ChildView.h"

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "mainwindow/FullscreenWnd.h"
#include "mainwindow/MainFrm.h"
#include "panels/OSD.h"

BEGIN_MESSAGE_MAP(CChildView, CMouseWndWithArtView)
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_SETCURSOR()
ON_WM_NCHITTEST()
ON_WM_NCLBUTTONDOWN()
END_MESSAGE_MAP()

CChildView::CChildView(IArtViewOwner* owner, CMainFrame* frame) : CMouseWndWithArtView(owner), m_frame(frame) {}

BOOL CChildView::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CMouseWndWithArtView::PreCreateWindow(cs)) return FALSE;
  cs.style &= ~WS_BORDER;
  // The renderer's window lies over the view: painting the art must not
  // cover the picture.
  cs.style |= WS_CLIPCHILDREN;
  cs.lpszClass = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW),
                                     reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), nullptr);
  return cs.lpszClass != nullptr;
}

void CChildView::OnSize(UINT type, int cx, int cy) {
  CMouseWndWithArtView::OnSize(type, cx, cy);
  if (!m_switchingFullscreen && m_frame) m_frame->MoveVideoWindow();
  // The OSD's bitmap over the picture here is the size of this window.
  if (COSD* osd = m_frame && m_frame->GetCurrentVideoWindow() == this ? m_frame->GetOsd() : nullptr;
      osd && osd->GetMode() == COSD::kMixerBitmap)
    osd->OnVideoResize();
}

void CChildView::OnPaint() {
  // The background (art and lyrics) is painted as the paint begins; a
  // presenter drawing into this window puts the picture back over it.
  CPaintDC dc(this);
  const CFullscreenWnd* separate = m_frame ? m_frame->GetFullscreenWnd() : nullptr;
  if (m_frame && m_frame->IsCinemaActive() && m_frame->m_fFullScreen && separate && separate->GetSafeHwnd() &&
      !separate->IsD3DFullscreen()) {
    // The film plays on the cinema display: here only a word of where it went.
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, RGB(0, 0, 0));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(220, 220, 220));
    dc.DrawText(L"Dedicated cinema output\nVideo is playing on the cinema display", &client,
                DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    return;
  }
  if (m_frame && m_frame->GetLoadState() != MediaLoadState::Closed && !m_frame->m_fAudioOnly)
    m_frame->RepaintVideo(false);
}

BOOL CChildView::PreTranslateMessage(MSG* pMsg) {
  // Over sound alone the art view's children cover the view: the mouse over
  // them acts as over the view itself, but for the left button they use.
  if (m_frame && m_frame->m_fAudioOnly && pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST &&
      pMsg->hwnd != GetSafeHwnd() && ::IsChild(GetSafeHwnd(), pMsg->hwnd)) {
    CPoint point(static_cast<short>(LOWORD(pMsg->lParam)), static_cast<short>(HIWORD(pMsg->lParam)));
    // The wheel's point is on the screen already.
    const bool screenPoint = pMsg->message == WM_MOUSEWHEEL || pMsg->message == WM_MOUSEHWHEEL;
    if (!screenPoint) ::MapWindowPoints(pMsg->hwnd, GetSafeHwnd(), &point, 1);
    const LPARAM mapped = MAKELPARAM(point.x, point.y);
    if (pMsg->message == WM_MOUSEMOVE) {
      PostMessage(WM_MOUSEMOVE, pMsg->wParam, mapped);
    } else if (pMsg->message != WM_LBUTTONDOWN && pMsg->message != WM_LBUTTONUP) {
      pMsg->hwnd = GetSafeHwnd();
      if (!screenPoint) pMsg->lParam = mapped;
    }
  }
  return CMouseWndWithArtView::PreTranslateMessage(pMsg);
}

LRESULT CChildView::OnNcHitTest(CPoint point) {
  const LRESULT result = CMouseWndWithArtView::OnNcHitTest(point);
  const CAppSettings* settings = AfxGetAppSettings();
  const CFullscreenWnd* separate = m_frame ? m_frame->GetFullscreenWnd() : nullptr;
  const bool ownFullscreen = m_frame && m_frame->m_fFullScreen && !(separate && separate->GetSafeHwnd());
  if (ownFullscreen || !settings || settings->HideCaptionMenu != 3) return result;
  // Without borders the view's edges are the main window's sizing border.
  CRect rect;
  GetWindowRect(&rect);
  if (!rect.PtInRect(point)) return result;
  rect.DeflateRect(::GetSystemMetrics(SM_CXFRAME), ::GetSystemMetrics(SM_CYFRAME));
  LRESULT column = result;
  if (point.x < rect.left)
    column = HTLEFT;
  else if (point.x >= rect.right)
    column = HTRIGHT;
  if (point.y < rect.top) return column == HTLEFT ? HTTOPLEFT : column == HTRIGHT ? HTTOPRIGHT : HTTOP;
  if (point.y >= rect.bottom) return column == HTLEFT ? HTBOTTOMLEFT : column == HTRIGHT ? HTBOTTOMRIGHT : HTBOTTOM;
  return column;
}

void CChildView::OnNcLButtonDown(UINT hitTest, CPoint point) {
  // The sizing codes start the main window's own sizing from that side;
  // anything else is nothing here.
  if (hitTest < HTLEFT || hitTest > HTBOTTOMRIGHT || !m_frame) return;
  const WPARAM side = SC_SIZE + (hitTest - HTLEFT + 1);
  m_frame->SendMessage(WM_SYSCOMMAND, side, MAKELPARAM(point.x, point.y));
}

BOOL CChildView::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  if (hitTest == HTCLIENT && m_frame && m_frame->OnVideoSetCursor()) return TRUE;
  return CMouseWndWithArtView::OnSetCursor(wnd, hitTest, message);
}
