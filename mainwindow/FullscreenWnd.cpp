/*
 * Puts a borderless popup over a whole monitor and routes what reaches it: key presses and
 * releases are posted to the main frame, other messages can go to a renderer's hook and then to
 * the base class's handling. CreateOver makes the window, and PreCreateWindow supplies its class
 * on the way. The hooks are consulted while the frame reports this window as its current video
 * window. The frame pointer may be null, and each use checks for that.
 */
#include "mainwindow/FullscreenWnd.h"

#include "app/Edition.h"
#include "mainwindow/MainFrm.h"

BEGIN_MESSAGE_MAP(CFullscreenWnd, CMouseWndWithArtView)
ON_WM_ERASEBKGND()
ON_WM_DESTROY()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CFullscreenWnd::CFullscreenWnd(IArtViewOwner* owner, CMainFrame* frame) : CMouseWndWithArtView(owner), m_frame(frame) {}

BOOL CFullscreenWnd::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CMouseWndWithArtView::PreCreateWindow(cs)) return FALSE;
  cs.style &= ~WS_BORDER;
  // The renderer's window lies over this one, as over the video area.
  cs.style |= WS_CLIPCHILDREN;
  // CreateOver passes no class name, so creation depends on the one registered here. CS_DBLCLKS is
  // what makes Windows send double-click messages.
  cs.lpszClass =
      AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS | CS_NOCLOSE, ::LoadCursorW(nullptr, IDC_ARROW),
                          reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), nullptr);
  return cs.lpszClass != nullptr;
}

bool CFullscreenWnd::CreateOver(const RECT& monitor, bool d3d, bool otherDisplay) {
  // One object holds one window at a time; a call while it exists leaves the flags as they were.
  if (GetSafeHwnd()) return false;
  m_d3d = d3d;
  m_otherDisplay = otherDisplay;
  const CStringW caption = CStringW(CurrentEdition().programName) + L" D3D Fullscreen";
  if (!CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, nullptr, caption, WS_POPUP, CRect(monitor), nullptr, 0)) return false;
  ShowWindow(SW_SHOWNOACTIVATE);
  return true;
}

void CFullscreenWnd::SetRendererHooks(MessageHook subclass, MessageHook window) {
  m_subclassHook = std::move(subclass);
  m_windowHook = std::move(window);
}

BOOL CFullscreenWnd::PreTranslateMessage(MSG* pMsg) {
  // Keys pressed here are the player's keys: the main window handles them
  // as if it had the focus.
  if (pMsg->message == WM_KEYDOWN || pMsg->message == WM_KEYUP) {
    if (m_frame && m_frame->GetSafeHwnd()) m_frame->PostMessage(pMsg->message, pMsg->wParam, pMsg->lParam);
    // Returning TRUE keeps the key from being dispatched here too, so it acts once.
    return TRUE;
  }
  return CMouseWndWithArtView::PreTranslateMessage(pMsg);
}

LRESULT CFullscreenWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_frame && m_frame->GetCurrentVideoWindow() == this) {
    LRESULT result = 0;
    if (m_subclassHook) {
      // The mouse handling offers these itself.
      const bool ownMouse =
          message == WM_CLOSE || message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP;
      // A hook that answers true ends the message here, before the message map sees it. Otherwise
      // the base class gets wParam and lParam as the hook left them.
      if (!ownMouse && m_subclassHook(GetSafeHwnd(), message, wParam, lParam, &result)) return result;
    } else if (m_windowHook && (message == WM_MOVE || message == WM_DISPLAYCHANGE)) {
      if (m_windowHook(GetSafeHwnd(), message, wParam, lParam, &result)) return result;
    }
  }
  return CMouseWndWithArtView::WindowProc(message, wParam, lParam);
}

BOOL CFullscreenWnd::OnEraseBkgnd(CDC* dc) {
  const CSize video = m_frame ? m_frame->GetVideoSize() : CSize(0, 0);
  if (video.cx <= 0 || video.cy <= 0) return DrawArtAndLyrics(dc);
  // The picture is drawn over black; the background counts as not erased.
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, RGB(0, 0, 0));
  return FALSE;
}

BOOL CFullscreenWnd::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  if (hitTest == HTCLIENT && m_frame && m_frame->OnVideoSetCursor(true)) return TRUE;
  return CMouseWndWithArtView::OnSetCursor(wnd, hitTest, message);
}

void CFullscreenWnd::OnDestroy() {
  // This runs ahead of the base class's handler, while the window handle still exists.
  if (m_frame) m_frame->ResetFullscreenMouse();
  CMouseWndWithArtView::OnDestroy();
  // The main window takes the activation back from the window going away.
  if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd()) main->SetActiveWindow();
}
