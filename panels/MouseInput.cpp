/*
 * Turns mouse messages into posted commands and a cursor state. A left press records what it may
 * become; the release posts the click or arms the delay timer, OnClickTimer posts a held-back
 * click, and a second press close in time and place makes a double click. A press that moves far
 * enough becomes a window move and loses its click. The cursor half has its own state:
 * UpdateCursor picks the cursor and starts the countdown, and OnHideCheck ends it.
 */
#include "panels/MouseInput.h"

#include <algorithm>
#include <cstdlib>

#include "platform/threads/sysinfoapi.h"
#include "platform/user/winuser.h"

namespace {

// Ctrl wins over Shift, and Shift over the right button. A modifier with no command of its own
// falls through: with the default wheelUp {907, 904, 0, 904}, Ctrl gives 904 but Shift alone gives
// the plain 907.
UINT Pick(const MouseCommandSet& set, UINT flags) {
  if (set.ctrl && (flags & MK_CONTROL)) return set.ctrl;
  if (set.shift && (flags & MK_SHIFT)) return set.shift;
  if (set.rbtn && (flags & MK_RBUTTON)) return set.rbtn;
  return set.normal;
}

}  // namespace

UINT MouseCommandFor(const MouseBindings& b, int action, UINT flags) {
  switch (action) {
    case kMouseLeftClick:
      return b.left;
    case kMouseLeftDouble:
      return b.leftDouble;
    case kMouseRightClick:
      return b.right;
    case kMouseMiddleClick:
      return Pick(b.middle, flags);
    case kMouseX1Click:
      return Pick(b.x1, flags);
    case kMouseX2Click:
      return Pick(b.x2, flags);
    case kMouseWheelUp:
      return Pick(b.wheelUp, flags);
    case kMouseWheelDown:
      return Pick(b.wheelDown, flags);
    case kMouseWheelRight:
      return Pick(b.wheelRight, flags);
    case kMouseWheelLeft:
      return Pick(b.wheelLeft, flags);
    default:
      return 0;
  }
}

void CMouse::Post(int action, UINT flags) {
  if (const UINT command = MouseCommandFor(m_host->Bindings(), action, flags) & 0xFFFF) m_host->PostCommand(command);
}

void CMouse::OnLButtonDown(CPoint client, CPoint screen, LONG time) {
  // Cleared before the early returns, so that the release after a swallowed press posts no click.
  m_leftPressSeen = false;
  // The press that closed the main window's popup menu does nothing more.
  if (std::labs(static_cast<long>(time) - static_cast<long>(m_menuClosedTime)) < 2) return;
  // On a disc's menu a press on a button is the button's, and nothing more.
  if (m_host->PressMenuButtonAt(client)) return;
  // A press on the seek bar drawn into the picture seeks and drags its thumb.
  if (m_host->OsdSeekBarPress(client)) return;
  m_leftPressSeen = true;
  const CSize slack = m_host->DoubleClickSlack();
  // The unsigned cast turns a negative time difference into a huge one, which fails the test.
  const bool second = m_firstClickPending && static_cast<ULONG>(time - m_firstClickTime) < m_host->DoubleClickTime() &&
                      std::abs(client.x - m_firstClickPoint.x) <= slack.cx &&
                      std::abs(client.y - m_firstClickPoint.y) <= slack.cy;
  if (second) {
    // The pair is used up: a third quick press starts a new pair.
    m_firstClickPending = false;
  } else {
    m_firstClickPending = true;
    m_firstClickTime = time;
    m_firstClickPoint = client;
  }
  // A click is still held back from the previous release. If this press is no second click, that
  // click is posted now rather than lost.
  if (m_delayedClickPending) {
    m_host->StopClickTimer();
    if (!second) {
      m_delayedClickPending = false;
      Post(kMouseLeftClick, 0);
    }
  }
  bool doublePosted = false;
  if (second) {
    // Without a held-back click the first click's command is undone by a
    // second one before the double click's own command.
    if (m_delayedClickPending)
      m_delayedClickPending = false;
    else
      Post(kMouseLeftClick, 0);
    if (const UINT command = MouseCommandFor(m_host->Bindings(), kMouseLeftDouble, 0) & 0xFFFF) {
      m_host->PostCommand(command);
      doublePosted = true;
    }
    // The double click is dealt with here, so its release must not post another click.
    m_leftPressSeen = false;
  }
  if (!doublePosted && !m_host->IsFullScreenWindow()) {
    // Drag states: 0 is none, 1 is pressed and waiting for enough movement, 2 is handed over to
    // the window move.
    m_dragState = 1;
    m_host->CaptureMouse();
    m_dragStart = screen;
  } else {
    m_dragState = 0;
  }
}

void CMouse::OnLButtonUp(CPoint client) {
  m_host->ReleaseMouse();
  if (m_host->OsdSeekBarRelease(client)) {
    m_dragState = 0;
    m_leftPressSeen = false;
    return;
  }
  if (m_leftPressSeen) {
    const int delay = m_host->LeftUpDelay();
    if (delay > 0 && m_host->IsLoaded()) {
      m_delayedClickPending = true;
      // The shorter time wins: a delay of 200 with a double-click time of 500 waits 200 ms.
      m_host->StartClickTimer(std::min<UINT>(m_host->DoubleClickTime(), static_cast<UINT>(delay)));
    } else {
      Post(kMouseLeftClick, 0);
    }
  }
  m_dragState = 0;
  m_leftPressSeen = false;
}

void CMouse::OnClickTimer() {
  m_host->StopClickTimer();
  // A second press may have taken the held-back click already; then there is nothing left to post.
  if (!m_delayedClickPending) return;
  m_delayedClickPending = false;
  Post(kMouseLeftClick, 0);
}

void CMouse::OnMouseMove(CPoint screen) {
  if (m_dragState != 1) {
    m_dragState = 0;
    return;
  }
  const CSize size = m_host->WindowSize();
  const int divisor = m_host->IsMainWindowMaximized() ? 16 : 40;
  const int dx = std::abs(screen.x - m_dragStart.x);
  const int dy = std::abs(screen.y - m_dragStart.y);
  // Movement must pass the limit in one direction. For a 1920 x 1080 window that is more than 48
  // or 27 pixels, or 120 or 67 when maximized.
  if (dx <= size.cx / divisor && dy <= size.cy / divisor) return;
  if (MouseCommandFor(m_host->Bindings(), kMouseLeftClick, 0)) {
    // A click stays a click within the system's drag rectangle.
    const CSize drag = m_host->DragSlack();
    if (dx <= drag.cx && dy <= drag.cy) return;
  }
  // The capture is given up before the system takes over the move, which starts from the press
  // point. Clearing m_leftPressSeen below keeps the release from posting a click.
  m_host->ReleaseMouse();
  m_host->StartWindowMove(m_dragStart);
  m_dragState = 2;
  m_leftPressSeen = false;
}

void CMouse::OnRButtonDown() { m_rightPressSeen = true; }

void CMouse::OnRButtonUp() {
  if (!m_rightPressSeen) return;
  m_rightPressSeen = false;
  if (!m_host->IsExclusiveRenderer()) Post(kMouseRightClick, 0);
}

void CMouse::OnMButtonUp(UINT flags) {
  // Using another button or the wheel cancels a pending right click, so a wheel turn with the
  // right button held does not also post the right-click command on release.
  m_rightPressSeen = false;
  Post(kMouseMiddleClick, flags);
}

bool CMouse::OnXButtonUp(int button, UINT flags) {
  m_rightPressSeen = false;
  const int action = button == 1 ? kMouseX1Click : kMouseX2Click;
  const UINT command = MouseCommandFor(m_host->Bindings(), action, flags) & 0xFFFF;
  if (command) m_host->PostCommand(command);
  return command != 0;
}

bool CMouse::OnWheel(int delta, UINT flags) {
  m_rightPressSeen = false;
  if (delta == 0) return false;
  const UINT command = MouseCommandFor(m_host->Bindings(), delta > 0 ? kMouseWheelUp : kMouseWheelDown, flags) & 0xFFFF;
  if (command) m_host->PostCommand(command);
  return command != 0;
}

bool CMouse::OnTilt(int delta, UINT flags) {
  m_rightPressSeen = false;
  if (delta == 0) return false;
  const UINT command =
      MouseCommandFor(m_host->Bindings(), delta > 0 ? kMouseWheelRight : kMouseWheelLeft, flags) & 0xFFFF;
  if (command) m_host->PostCommand(command);
  return command != 0;
}

ULONGLONG IMouseHost::Now() const { return ::GetTickCount64(); }

CPoint IMouseHost::CursorPos() const {
  CPoint point;
  if (!::GetCursorPos(&point)) point = CPoint(0, 0);
  return point;
}

namespace {

constexpr ULONGLONG kHideAfterMs = 2000;
constexpr UINT kButtons = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_XBUTTON1 | MK_XBUTTON2;

// One pixel of jitter in either direction still counts as a still mouse.
bool Near(CPoint a, CPoint b) { return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1; }

}  // namespace

void CMouse::StopHideTimer() {
  if (m_hideTimerOn) m_host->SubscribeHideCheck(false);
  m_hideTimerOn = false;
}

void CMouse::UpdateCursor(CPoint screen, UINT flags) {
  if (m_host->OsdSeekBarMove(screen)) {
    // Over the seek bar drawn into the picture the hand shows, and stays.
    StopHideTimer();
    m_cursorKind = kCursorHand;
    return;
  }
  if (m_host->SelectMenuButtonAt(screen)) {
    // Over a disc menu's button the hand shows, and stays.
    StopHideTimer();
    m_cursorKind = kCursorHand;
    return;
  }
  flags &= ~static_cast<UINT>(MK_SHIFT | MK_CONTROL);
  // Movement is measured from where the cursor was hidden, not from the previous call, so slow
  // drifting adds up and brings the arrow back.
  const bool movedWhileHidden = m_cursorKind == kCursorNone && !Near(screen, m_hiddenAt);
  // Hiding needs no button held, a loaded video (or a layout that keeps things hidden between
  // media), and either full screen or the windowed option.
  const bool allowed = !(flags & kButtons) && (m_host->IsLoaded() || m_host->DelayShowWhileNotLoaded()) &&
                       !m_host->IsAudioOnly() &&
                       (m_switchingFullscreen || m_host->IsFullScreenWindow() || m_host->HidesWindowedPointer());
  if (m_switchingFullscreen && allowed && Near(screen, m_switchPoint)) {
    // Full screen starts under a still mouse: the cursor goes at once.
    StopHideTimer();
    m_cursorKind = kCursorNone;
    m_hiddenAt = screen;
    return;
  }
  if (m_cursorKind == kCursorNone && !movedWhileHidden && allowed) return;
  m_cursorKind = kCursorArrow;
  if (allowed) {
    // A repeated move message at the same point must not restart the countdown, or the cursor
    // might stay visible under a still mouse.
    if (m_hideTimerOn && screen == m_hideTimerPoint) return;
    m_hideTimerPoint = screen;
    if (!m_hideTimerOn) {
      m_host->SubscribeHideCheck(true);
      m_hideTimerOn = true;
    }
    m_lastMoveTick = m_host->Now();
  } else {
    StopHideTimer();
  }
}

void CMouse::OnHideCheck() {
  // The tick must come more than 2000 ms after the last movement; at exactly 2000 it still waits.
  if (m_host->Now() <= m_lastMoveTick + kHideAfterMs) return;
  StopHideTimer();
  m_cursorKind = kCursorNone;
  m_hiddenAt = m_host->CursorPos();
  // No mouse move triggers this, so the host is told directly; UpdateCursor only records the kind.
  m_host->SetCursorKind(kCursorNone);
}

void CMouse::OnFullscreenSwitch(bool starting, CPoint cursor) {
  m_switchingFullscreen = starting;
  if (starting) m_switchPoint = cursor;
}

void CMouse::OnMouseLeave() {
  StopHideTimer();
  m_cursorKind = kCursorArrow;
}

void CMouse::ResetState() {
  StopHideTimer();
  m_cursorKind = kCursorArrow;
  m_switchingFullscreen = false;
  m_leftPressSeen = false;
  m_dragState = 0;
  // A held-back click is dropped here, not posted.
  if (m_delayedClickPending) {
    m_delayedClickPending = false;
    m_host->StopClickTimer();
  }
}
