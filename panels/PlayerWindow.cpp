/*
 * Gives the window a class without a background brush, so that its erase handler alone paints the
 * black.
 */
#include "panels/PlayerWindow.h"

BEGIN_MESSAGE_MAP(CPlayerWindow, CWnd)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CPlayerWindow::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CWnd::PreCreateWindow(cs)) return FALSE;
  cs.style &= ~WS_BORDER;
  cs.lpszClass = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_HAND), nullptr,
                                     nullptr);
  return TRUE;
}

BOOL CPlayerWindow::OnEraseBkgnd(CDC* pDC) {
  // Children paint themselves: only the uncovered rest is black.
  for (CWnd* pChild = GetWindow(GW_CHILD); pChild; pChild = pChild->GetNextWindow()) {
    if (!pChild->IsWindowVisible()) continue;
    CRect r;
    pChild->GetClientRect(&r);
    pChild->MapWindowPoints(this, &r);
    // The clip stays cut for the fill below, so black never flashes over a visible child's
    // picture.
    pDC->ExcludeClipRect(&r);
  }
  CRect client;
  GetClientRect(&client);
  pDC->FillSolidRect(&client, RGB(0, 0, 0));
  return TRUE;
}
