// The main window's video area under the mouse: clicks, double clicks, the
// wheel and the extra buttons become the player's commands, and a drag on
// the video moves the window. The rules are CMouse's; the frame answers its
// questions and feeds it the video view's mouse messages.
#include <algorithm>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "mainwindow/FullscreenWnd.h"
#include "mainwindow/MainFrm.h"
#include "panels/ControlsLayout.h"
#include "panels/MouseInput.h"
#include "panels/OSD.h"
#include "panels/WindowTimers.h"
#include "routing/ArtView.h"

namespace {

MouseCommandSet ToSet(const MouseCommands& c) { return {c.normal, c.ctrl, c.shift, c.rbtn}; }

// The left-click delay timer of the video view: its procedure runs the held
// back click.
constexpr UINT_PTR kClickTimerId = 0x4D43;

void CALLBACK ClickTimerProc(HWND view, UINT, UINT_PTR, DWORD) {
  ::KillTimer(view, kClickTimerId);
  if (auto* frame = dynamic_cast<CMainFrame*>(CWnd::FromHandlePermanent(::GetParent(view)))) {
    frame->OnVideoClickTimer();
  } else if (dynamic_cast<CFullscreenWnd*>(CWnd::FromHandlePermanent(view))) {
    // The separate full-screen window has no parent: it is the main window's.
    if (auto* main = dynamic_cast<CMainFrame*>(AfxGetMainWnd())) main->OnVideoClickTimer(true);
  }
}

// The answers for one video window's mouse handling: the video area's, or
// (separate) the separate full-screen window's.
class CFrameMouseHost : public IMouseHost {
 public:
  explicit CFrameMouseHost(CMainFrame* frame, bool separate = false) : m_frame(frame), m_separate(separate) {}

  MouseBindings Bindings() const override {
    MouseBindings b;
    if (const CAppSettings* s = AfxGetAppSettings()) {
      b.left = s->ButtonLeft;
      b.leftDouble = s->ButtonLeftDblClick;
      b.right = s->ButtonRight;
      b.middle = ToSet(s->ButtonMiddle);
      b.x1 = ToSet(s->ButtonX1);
      b.x2 = ToSet(s->ButtonX2);
      b.wheelUp = ToSet(s->WheelUp);
      b.wheelDown = ToSet(s->WheelDown);
      b.wheelLeft = ToSet(s->WheelLeft);
      b.wheelRight = ToSet(s->WheelRight);
    }
    return b;
  }
  void PostCommand(UINT command) override { m_frame->PostMessage(WM_COMMAND, MAKEWPARAM(command, 0), 0); }
  void StartWindowMove(CPoint screen) override {
    m_frame->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
  }
  void CaptureMouse() override {
    if (CWnd* view = View()) view->SetCapture();
  }
  void ReleaseMouse() override {
    if (CWnd* view = View(); view && ::GetCapture() == view->GetSafeHwnd()) ::ReleaseCapture();
  }
  void StartClickTimer(UINT ms) override {
    if (CWnd* view = View()) ::SetTimer(view->GetSafeHwnd(), kClickTimerId, ms, &ClickTimerProc);
  }
  void StopClickTimer() override {
    if (CWnd* view = View()) ::KillTimer(view->GetSafeHwnd(), kClickTimerId);
  }
  // While the separate window is open only its handler is the full-screen
  // one; otherwise the video area's is while the main window is full screen.
  bool IsFullScreenWindow() const override {
    const bool separateOpen = m_frame->m_pFullscreenWnd && m_frame->m_pFullscreenWnd->GetSafeHwnd();
    return m_separate ? separateOpen : !separateOpen && m_frame->m_fFullScreen;
  }
  bool IsMainWindowMaximized() const override { return m_frame->IsZoomed() != FALSE; }
  bool IsLoaded() const override { return m_frame->GetLoadState() == MediaLoadState::Loaded; }
  bool IsExclusiveRenderer() const override { return false; }
  int LeftUpDelay() const override {
    const CAppSettings* s = AfxGetAppSettings();
    return s ? s->MouseLeftUpDelay : 0;
  }
  UINT DoubleClickTime() const override { return ::GetDoubleClickTime(); }
  CSize DoubleClickSlack() const override {
    return CSize(::GetSystemMetrics(SM_CXDOUBLECLK) / 2, ::GetSystemMetrics(SM_CYDOUBLECLK) / 2);
  }
  CSize DragSlack() const override { return CSize(::GetSystemMetrics(SM_CXDRAG), ::GetSystemMetrics(SM_CYDRAG)); }
  CSize WindowSize() const override {
    CRect client;
    if (CWnd* view = View()) view->GetClientRect(&client);
    return client.Size();
  }
  bool IsAudioOnly() const override { return m_frame->m_fAudioOnly; }
  bool DelayShowWhileNotLoaded() const override {
    const CMainFrameControls* controls = m_frame->GetControls();
    return controls && controls->DelayShowWhileNotLoaded();
  }
  bool HidesWindowedPointer() const override {
    const CAppSettings* s = AfxGetAppSettings();
    return s && s->HideWindowedMousePointer;
  }
  void SubscribeHideCheck(bool subscribe) override {
    SharedTimer* timer = m_frame->GetSharedTimer();
    if (!timer) return;
    const int kind = m_separate ? kSeparateHideCheckKind : kHideCheckKind;
    if (subscribe)
      timer->Subscribe(kind, [frame = m_frame, separate = m_separate] { frame->OnVideoHideCheck(separate); });
    else
      timer->Unsubscribe(kind);
  }
  void SetCursorKind(int kind) override { ::SetCursor(CursorOf(kind)); }
  bool PressMenuButtonAt(CPoint client) override { return m_frame->ActivateDvdButtonAt(client); }
  bool SelectMenuButtonAt(CPoint screen) override {
    CWnd* view = View();
    if (!view) return false;
    view->ScreenToClient(&screen);
    return m_frame->SelectDvdButtonAt(screen);
  }

  // Only the separate window's handler drives the seek bar drawn into its
  // picture (the OSD answers only while it draws into the renderer's bitmap).
  bool OsdSeekBarMove(CPoint screen) override {
    COSD* osd = SeparateOsd();
    if (!osd) return false;
    View()->ScreenToClient(&screen);
    return osd->HandleMouseMove(screen);
  }
  bool OsdSeekBarPress(CPoint client) override {
    COSD* osd = SeparateOsd();
    return osd && osd->HandleLButtonDown(client);
  }
  bool OsdSeekBarRelease(CPoint client) override {
    COSD* osd = SeparateOsd();
    return osd && osd->HandleLButtonUp(client);
  }

  static HCURSOR CursorOf(int kind) {
    if (kind == CMouse::kCursorNone) return nullptr;
    return ::LoadCursorW(nullptr, kind == CMouse::kCursorHand ? IDC_HAND : IDC_ARROW);
  }
  // The video area's and the separate window's hide checks on the shared timer.
  static constexpr int kHideCheckKind = 1;
  static constexpr int kSeparateHideCheckKind = 2;

 private:
  CWnd* View() const { return m_separate ? static_cast<CWnd*>(m_frame->GetFullscreenWnd()) : m_frame->GetVideoView(); }
  COSD* SeparateOsd() const {
    CWnd* view = View();
    if (!m_separate || !IsFullScreenWindow() || !view || !view->GetSafeHwnd()) return nullptr;
    COSD* osd = m_frame->GetOsd();
    return osd && osd->GetMode() == COSD::kMixerBitmap ? osd : nullptr;
  }
  CMainFrame* m_frame;
  bool m_separate;
};

}  // namespace

struct FrameMouse {
  explicit FrameMouse(CMainFrame* frame, bool separate = false) : host(frame, separate), mouse(&host) {}
  CFrameMouseHost host;
  CMouse mouse;
  bool trackingLeave = false;  // TME_LEAVE armed on the window
};

void FrameMouseDelete::operator()(FrameMouse* mouse) const { delete mouse; }

CMouse* CMainFrame::VideoMouse(bool separate) {
  auto& handler = separate ? m_pFullscreenMouse : m_pMouse;
  if (!handler) handler.reset(new FrameMouse(this, separate));
  return &handler->mouse;
}

int CMainFrame::VideoDragState() const { return m_pMouse ? m_pMouse->mouse.DragState() : 0; }

bool CMainFrame::VideoCursorCountingDown(bool separate) const {
  const auto& handler = separate ? m_pFullscreenMouse : m_pMouse;
  return handler && handler->mouse.HideTimerOn();
}

void CMainFrame::OnVideoHideCheck(bool separate) {
  if (const auto& handler = separate ? m_pFullscreenMouse : m_pMouse) handler->mouse.OnHideCheck();
}

bool CMainFrame::OnVideoSetCursor(bool separate) {
  const auto& handler = separate ? m_pFullscreenMouse : m_pMouse;
  if (!handler || m_fAudioOnly) return false;
  ::SetCursor(CFrameMouseHost::CursorOf(handler->mouse.CursorKind()));
  return true;
}

void CMainFrame::NotifyVideoFullscreenSwitch(bool starting) {
  CPoint cursor;
  ::GetCursorPos(&cursor);
  for (const bool separate : {false, true}) {
    CWnd* window = separate ? static_cast<CWnd*>(GetFullscreenWnd()) : GetVideoView();
    if (separate && (!window || !window->GetSafeHwnd())) continue;
    CMouse* mouse = VideoMouse(separate);
    mouse->OnFullscreenSwitch(starting, cursor);
    // Under a still mouse the cursor goes as full screen starts.
    if (starting && window && ::WindowFromPoint(cursor) == window->GetSafeHwnd()) {
      mouse->UpdateCursor(cursor, 0);
      OnVideoSetCursor(separate);
    }
  }
}

void CMainFrame::ResetFullscreenMouse() {
  if (m_pFullscreenMouse) m_pFullscreenMouse->mouse.ResetState();
}

void CMainFrame::OnVideoClickTimer(bool separate) {
  if (const auto& handler = separate ? m_pFullscreenMouse : m_pMouse) handler->mouse.OnClickTimer();
}

bool CMainFrame::HandleVideoMouse(const MSG& msg) {
  CMouseWndWithArtView* view = GetVideoView();
  CFullscreenWnd* full = GetFullscreenWnd();
  const bool separate = full && full->GetSafeHwnd() && msg.hwnd == full->GetSafeHwnd();
  if (!separate) {
    if (!view || msg.hwnd != view->GetSafeHwnd()) return false;
  } else {
    view = full;
  }
  CMouse& mouse = *VideoMouse(separate);
  const CPoint client(static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam)));
  CPoint screen = client;
  view->ClientToScreen(&screen);
  switch (msg.message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      mouse.OnLButtonDown(client, screen, static_cast<LONG>(msg.time));
      return true;
    case WM_LBUTTONUP:
      mouse.OnLButtonUp(client);
      return true;
    case WM_MOUSEMOVE:
      mouse.OnMouseMove(screen);
      if (!m_fAudioOnly) {
        // The window hears when the pointer leaves it.
        if (FrameMouse& handler = *(separate ? m_pFullscreenMouse : m_pMouse); !handler.trackingLeave) {
          TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, view->GetSafeHwnd(), 0};
          handler.trackingLeave = ::TrackMouseEvent(&track) != FALSE;
        }
        mouse.UpdateCursor(screen, static_cast<UINT>(msg.wParam));
        OnVideoSetCursor(separate);
      }
      // The bars that hid themselves may show again.
      UpdateControlState(kControlAutoHide);
      return false;
    case WM_RBUTTONDOWN:
      mouse.OnRButtonDown();
      return true;
    case WM_RBUTTONUP:
      mouse.OnRButtonUp();
      return true;
    case WM_MBUTTONUP:
      mouse.OnMButtonUp(GET_KEYSTATE_WPARAM(msg.wParam));
      return true;
    case WM_XBUTTONUP:
      return mouse.OnXButtonUp(HIWORD(msg.wParam) == XBUTTON1 ? 1 : 2, GET_KEYSTATE_WPARAM(msg.wParam));
    case WM_MOUSEWHEEL: {
      // The wheel scrolls the lyrics while the pointer is over their pane.
      CPoint at(static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam)));
      view->ScreenToClient(&at);
      if (view->LyricsPaneRect().PtInRect(at)) return false;
      return mouse.OnWheel(GET_WHEEL_DELTA_WPARAM(msg.wParam), GET_KEYSTATE_WPARAM(msg.wParam));
    }
    case WM_MOUSEHWHEEL:
      return mouse.OnTilt(GET_WHEEL_DELTA_WPARAM(msg.wParam), GET_KEYSTATE_WPARAM(msg.wParam));
    case WM_MOUSELEAVE: {
      (separate ? m_pFullscreenMouse : m_pMouse)->trackingLeave = false;
      // Still over the window (its disabled children pass the mouse to it):
      // the next move tracks again.
      CPoint cursor;
      if (::GetCursorPos(&cursor)) {
        const HWND over = ::WindowFromPoint(cursor);
        if (over == view->GetSafeHwnd() || ::IsChild(view->GetSafeHwnd(), over)) return false;
      }
      // Gone: no countdown hides the pointer over whatever it went to, and a
      // seek bar drawn into the picture goes.
      mouse.OnMouseLeave();
      if (COSD* osd = separate ? GetOsd() : nullptr; osd && osd->GetMode() == COSD::kMixerBitmap)
        osd->HandleMouseLeave();
      return false;
    }
    default:
      return false;
  }
}

namespace {

bool SomeBindingUsesEscape() {
  const CAppSettings* s = AfxGetAppSettings();
  if (!s) return false;
  return std::any_of(s->wmcmds.begin(), s->wmcmds.end(), [](const wmcmd& binding) { return binding.key == VK_ESCAPE; });
}

}  // namespace

bool CMainFrame::PreTranslateFrameKey(MSG& msg) {
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && !SomeBindingUsesEscape()) {
    if (m_fFullScreen || m_videoInSeparateWindow) {
      OnViewFullscreen();
      if (GetLoadState() == MediaLoadState::Loaded) PostMessage(WM_COMMAND, ID_PLAY_PAUSE);
      return true;
    }
    const CAppSettings* s = AfxGetAppSettings();
    if (s && s->HideCaptionMenu >= 2) {
      PostMessage(WM_COMMAND, ID_VIEW_PRESETS_NORMAL);
      return true;
    }
  }
  if (msg.message == WM_KEYDOWN && (msg.wParam == VK_LEFT || msg.wParam == VK_RIGHT) && GetTVTuner()) {
    PostMessage(WM_COMMAND, msg.wParam == VK_LEFT ? ID_NAVIGATE_SKIPBACK : ID_NAVIGATE_SKIPFORWARD);
    return true;
  }
  return false;
}

BOOL CMainFrame::PreTranslateMessage(MSG* pMsg) {
  if (!pMsg) return FALSE;
  if (PreTranslateFrameKey(*pMsg)) return TRUE;
  // The menu bar shown on demand opens on an Alt pressed and released
  // alone: an Alt released after another key (Alt+Enter) leaves it hidden.
  if (GetMenuBarVisibility() & AFX_MBV_DISPLAYONFOCUS) {
    switch (pMsg->message) {
      case WM_SYSKEYUP:
        if (pMsg->wParam == VK_F10 && GetMenuBarState() == AFX_MBS_VISIBLE) {
          SetMenuBarState(AFX_MBS_HIDDEN);
          return FALSE;
        }
        if (pMsg->wParam == VK_MENU && GetMenuBarState() == AFX_MBS_HIDDEN) {
          if (!m_altDown) return TRUE;
          SetMenuBarState(AFX_MBS_VISIBLE);
          return FALSE;
        }
        break;
      case WM_KEYDOWN:
        m_altDown = false;
        break;
      case WM_SYSKEYDOWN:
        m_altDown = pMsg->wParam == VK_MENU;
        break;
      default:
        break;
    }
  }
  // The wheel over the frame's own parts acts as over the video.
  if (pMsg->message == WM_MOUSEWHEEL && pMsg->hwnd == GetSafeHwnd())
    if (CWnd* view = GetVideoView(); view && view->GetSafeHwnd()) pMsg->hwnd = view->GetSafeHwnd();
  if (HandleVideoMouse(*pMsg)) return TRUE;
  return CFrameWnd::PreTranslateMessage(pMsg);
}

BOOL CMainFrame::OnShowMenuBar() {
  m_menuBarPopped = !(GetMenuBarVisibility() & AFX_MBV_KEEPVISIBLE);
  return m_menuBarPopped;
}

void CMainFrame::OnHideMenuBar() { m_menuBarPopped = false; }

void CMainFrame::SetMenuBarVisibility(DWORD style) {
  CFrameWnd::SetMenuBarVisibility(style);
  if (style & AFX_MBV_KEEPVISIBLE) m_menuBarPopped = false;
}

void CMainFrame::OnMouseHWheel(UINT flags, short delta, CPoint point) {
  if (delta != 0 && m_pVideoView && m_pVideoView->GetSafeHwnd()) {
    const int action = delta > 0 ? kMouseWheelRight : kMouseWheelLeft;
    if (const UINT command = MouseCommandFor(CFrameMouseHost(this).Bindings(), action, flags)) {
      PostMessage(WM_COMMAND, MAKEWPARAM(command, 0), 0);
      return;
    }
  }
  CFrameWnd::OnMouseHWheel(flags, delta, point);
}
