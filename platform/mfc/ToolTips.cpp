// The framework's tool tips for windows that enable them: one tip per
// thread, holding one tool at a time, the one the window under the pointer
// finds by OnToolHitTest. The window's PreTranslateMessage hands the mouse
// messages here; a new tool replaces the old one and the message goes on to
// the tip, which waits its delay and asks the tool's window for the text.
#include "platform/mfc/afxcmn.h"
#include "platform/mfc/afxstate_.h"

using qmv::mfc::GetThreadState;

namespace {

bool IsToolTipMouseMessage(UINT message) {
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONUP:
    case WM_MOUSEWHEEL:
      return true;
    default:
      return false;
  }
}

// The tip sees every message as one in the client area of the tool's window.
UINT ClientFormOf(UINT message) {
  switch (message) {
    case WM_NCMOUSEMOVE:
      return WM_MOUSEMOVE;
    case WM_NCLBUTTONDOWN:
      return WM_LBUTTONDOWN;
    case WM_NCLBUTTONUP:
      return WM_LBUTTONUP;
    case WM_NCRBUTTONDOWN:
      return WM_RBUTTONDOWN;
    case WM_NCRBUTTONUP:
      return WM_RBUTTONUP;
    case WM_NCMBUTTONDOWN:
      return WM_MBUTTONDOWN;
    case WM_NCMBUTTONUP:
      return WM_MBUTTONUP;
    default:
      return message;
  }
}

bool PointIsInScreenCoordinates(UINT message) {
  return (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK) || message == WM_MOUSEWHEEL;
}

// The thread's tip, made again when its window went with the window it
// belonged to.
CToolTipCtrl* ThreadToolTip(HWND forWindow) {
  auto& state = GetThreadState();
  if (state.pToolTip && state.pToolTip->m_hWnd && ::IsWindow(state.pToolTip->m_hWnd)) return state.pToolTip;
  if (!state.pToolTip) state.pToolTip = new CToolTipCtrl;
  if (state.pToolTip->m_hWnd) state.pToolTip->Detach();
  state.hWndLastHit = nullptr;
  state.nLastHit = -1;
  HWND root = ::GetAncestor(forWindow, GA_ROOT);
  if (!state.pToolTip->Create(CWnd::FromHandle(root ? root : forWindow), TTS_ALWAYSTIP)) return nullptr;
  return state.pToolTip;
}

void DropLastTool() {
  auto& state = GetThreadState();
  if (state.nLastHit != -1 && state.pToolTip && state.pToolTip->m_hWnd)
    state.pToolTip->SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&state.lastHitInfo));
  state.hWndLastHit = nullptr;
  state.nLastHit = -1;
  state.lastHitInfo = {};
}

}  // namespace

BOOL CWnd::EnableToolTips(BOOL bEnable) {
  if (bEnable) {
    m_nFlags |= WF_TOOLTIPS;
    return TRUE;
  }
  m_nFlags &= ~WF_TOOLTIPS;
  if (m_hWnd && GetThreadState().hWndLastHit == m_hWnd) DropLastTool();
  return FALSE;
}

INT_PTR CWnd::OnToolHitTest(CPoint point, tagTOOLINFOW* pTI) const {
  // The child window under the point is the tool; its parent (this window)
  // gives its text when the tip asks.
  if (!m_hWnd) return -1;
  HWND child = ::ChildWindowFromPointEx(m_hWnd, point, CWP_SKIPINVISIBLE);
  if (!child || child == m_hWnd) return -1;
  const int id = ::GetDlgCtrlID(child);
  if (id == 0 || id == -1 || id == 0xFFFF) return -1;  // no id, or a static text's
  if (pTI) {
    pTI->hwnd = m_hWnd;
    pTI->uId = reinterpret_cast<UINT_PTR>(child);
    pTI->uFlags |= TTF_IDISHWND;
    pTI->lpszText = LPSTR_TEXTCALLBACKW;
  }
  return id;
}

void CWnd::FilterToolTipMessage(MSG* pMsg) {
  if (!pMsg || !m_hWnd) return;
  auto& state = GetThreadState();
  const UINT message = pMsg->message;
  if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && (m_nFlags & WF_TOOLTIPS)) {
    CancelToolTips(TRUE);
    return;
  }
  if (!IsToolTipMouseMessage(message)) return;
  if (!(m_nFlags & WF_TOOLTIPS)) {
    // The pointer went over a window outside the one whose tool the tip
    // holds: the tip goes.
    if (state.hWndLastHit && pMsg->hwnd && pMsg->hwnd != state.hWndLastHit && !::IsChild(state.hWndLastHit, pMsg->hwnd))
      DropLastTool();
    return;
  }
  POINT point{GET_X_LPARAM(pMsg->lParam), GET_Y_LPARAM(pMsg->lParam)};
  if (!PointIsInScreenCoordinates(message)) ::ClientToScreen(pMsg->hwnd, &point);
  ::ScreenToClient(m_hWnd, &point);

  TTTOOLINFOW info{};
  info.cbSize = sizeof(info);
  const INT_PTR hit = OnToolHitTest(CPoint(point), &info);
  if (hit != -1 && !info.hwnd) info.hwnd = m_hWnd;
  const bool same = hit == state.nLastHit && state.hWndLastHit == m_hWnd && info.hwnd == state.lastHitInfo.hwnd &&
                    info.uId == state.lastHitInfo.uId;
  CToolTipCtrl* tip = nullptr;
  if (!same) {
    DropLastTool();
    if (hit == -1) return;
    tip = ThreadToolTip(m_hWnd);
    if (!tip) return;
    // The tip hears of the mouse from here, never from a subclass.
    info.uFlags &= ~TTF_SUBCLASS;
    tip->SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    state.hWndLastHit = m_hWnd;
    state.nLastHit = hit;
    state.lastHitInfo = info;
    state.lastHitInfo.lpszText = nullptr;
  } else if (hit == -1) {
    return;
  } else {
    tip = ThreadToolTip(m_hWnd);
    if (!tip || state.nLastHit == -1) return;  // made again: the tool comes with the next move
  }
  MSG relay = *pMsg;
  relay.hwnd = m_hWnd;
  relay.message = ClientFormOf(message);
  relay.lParam = MAKELPARAM(point.x, point.y);
  tip->SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
}

void PASCAL CWnd::CancelToolTips(BOOL bKeys) {
  (void)bKeys;
  auto& state = GetThreadState();
  if (state.pToolTip && state.pToolTip->m_hWnd) state.pToolTip->SendMessage(TTM_POP);
}
