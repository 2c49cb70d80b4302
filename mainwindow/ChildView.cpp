#include "mainwindow/ChildView.h"

#include "mainwindow/MainFrm.h"

BEGIN_MESSAGE_MAP(CChildView, CMouseWndWithArtView)
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_SETCURSOR()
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
}

void CChildView::OnPaint() {
  // The background (art and lyrics) is painted as the paint begins; a
  // presenter drawing into this window puts the picture back over it.
  CPaintDC dc(this);
  if (m_frame && m_frame->GetLoadState() != MediaLoadState::Closed && !m_frame->m_fAudioOnly)
    m_frame->RepaintVideo(false);
}

BOOL CChildView::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  if (hitTest == HTCLIENT && m_frame && m_frame->OnVideoSetCursor()) return TRUE;
  return CMouseWndWithArtView::OnSetCursor(wnd, hitTest, message);
}
