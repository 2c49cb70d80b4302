// CMouse: mouse input over the player's video area turned into the player's
// commands (posted to the main window as WM_COMMAND), clicks told apart from
// double clicks, a click optionally held back until the double-click chance
// is over, and a drag on the video that moves the main window. The window it
// serves answers through IMouseHost, so that the rules run on any clock.
#pragma once

#include "platform/atl/atltypes.h"
#include "platform/base/types.h"

// The bindings of the mouse actions: one command, or four by modifier
// (plain, with Ctrl, with Shift, with the right button held). 0 is none.
struct MouseCommandSet {
  UINT normal = 0, ctrl = 0, shift = 0, rbtn = 0;
};
struct MouseBindings {
  UINT left = 889;        // "Play/Pause"
  UINT leftDouble = 830;  // "Fullscreen"
  UINT right = 949;       // "Player Menu"
  MouseCommandSet middle;
  MouseCommandSet x1{921, 0, 0, 0};
  MouseCommandSet x2{922, 0, 0, 0};
  MouseCommandSet wheelUp{907, 904, 0, 904};
  MouseCommandSet wheelDown{908, 903, 0, 903};
  MouseCommandSet wheelLeft;
  MouseCommandSet wheelRight;
};

// Mouse actions by number, as the bindings are looked up.
enum MouseAction : int {
  kMouseLeftDown = 1,
  kMouseLeftClick = 2,
  kMouseLeftDouble = 3,
  kMouseMiddleDown = 4,
  kMouseMiddleClick = 5,
  kMouseMiddleDouble = 6,
  kMouseRightDown = 7,
  kMouseRightClick = 8,
  kMouseRightDouble = 9,
  kMouseX1Click = 11,
  kMouseX1Double = 12,
  kMouseX2Click = 14,
  kMouseX2Double = 15,
  kMouseWheelUp = 16,
  kMouseWheelDown = 17,
  kMouseWheelRight = 18,
  kMouseWheelLeft = 19,
};

// The command bound to an action with the modifier flags (MK_ bits); 0 for
// none. Only the low 16 bits are a command.
UINT MouseCommandFor(const MouseBindings& bindings, int action, UINT flags);

class IMouseHost {
 public:
  virtual ~IMouseHost() = default;
  virtual MouseBindings Bindings() const = 0;
  virtual void PostCommand(UINT command) = 0;
  // The system moves the main window from this screen point.
  virtual void StartWindowMove(CPoint screen) = 0;
  virtual void CaptureMouse() = 0;
  virtual void ReleaseMouse() = 0;
  // The left-click delay timer of the window (one at a time).
  virtual void StartClickTimer(UINT ms) = 0;
  virtual void StopClickTimer() = 0;
  virtual bool IsFullScreenWindow() const = 0;
  virtual bool IsMainWindowMaximized() const = 0;
  virtual bool IsLoaded() const = 0;
  virtual bool IsExclusiveRenderer() const = 0;
  // "MouseLeftUpDelay" in ms.
  virtual int LeftUpDelay() const = 0;
  virtual UINT DoubleClickTime() const = 0;
  // Half the double-click rectangle and the drag rectangle, in pixels.
  virtual CSize DoubleClickSlack() const = 0;
  virtual CSize DragSlack() const = 0;
  // The window's client size.
  virtual CSize WindowSize() const = 0;

  // Cursor hiding. The clock of the hide countdown (GetTickCount64).
  virtual ULONGLONG Now() const;
  // The cursor's screen position now.
  virtual CPoint CursorPos() const;
  virtual bool IsAudioOnly() const { return false; }
  // The controls layout keeps hidden things hidden between two media.
  virtual bool DelayShowWhileNotLoaded() const { return false; }
  // "HideWindowedMousePointer" is on and this window shows the video.
  virtual bool HidesWindowedPointer() const { return false; }
  // The hide check listens to the main window's shared timer, or stops.
  virtual void SubscribeHideCheck(bool subscribe) { (void)subscribe; }
  // The cursor of a kind is set: 0 none, 1 arrow, 2 hand.
  virtual void SetCursorKind(int kind) { (void)kind; }
  // A disc's menu shown in the video: the button under the client point is
  // pressed (true), or there is none (false).
  virtual bool PressMenuButtonAt(CPoint client) {
    (void)client;
    return false;
  }
  // The button under the screen point becomes the selected one; false when
  // no button is there.
  virtual bool SelectMenuButtonAt(CPoint screen) {
    (void)screen;
    return false;
  }
  // The seek bar the on-screen display draws into the picture of the
  // separate full-screen window: whether it took the move (screen point),
  // the press or the release (client points).
  virtual bool OsdSeekBarMove(CPoint screen) {
    (void)screen;
    return false;
  }
  virtual bool OsdSeekBarPress(CPoint client) {
    (void)client;
    return false;
  }
  virtual bool OsdSeekBarRelease(CPoint client) {
    (void)client;
    return false;
  }
};

class CMouse {
 public:
  explicit CMouse(IMouseHost* host) : m_host(host) {}

  // `time` is the message time (GetMessageTime) in ms.
  void OnLButtonDown(CPoint client, CPoint screen, LONG time);
  void OnLButtonUp(CPoint client = CPoint(-1, -1));
  void OnMouseMove(CPoint screen);
  void OnRButtonDown();
  void OnRButtonUp();
  void OnMButtonUp(UINT flags);
  // Button 1 or 2; true when a command was posted.
  bool OnXButtonUp(int button, UINT flags);
  // True when a command was posted.
  bool OnWheel(int delta, UINT flags);
  bool OnTilt(int delta, UINT flags);
  // The left-click delay timer fired.
  void OnClickTimer();
  // The main window's popup menu closed at this message time.
  void OnContextMenuClosed(LONG time) { m_menuClosedTime = time; }
  void ResetState();

  // The cursor over the window after a move (or a change of state): shown
  // after any movement, hidden two seconds after the last one while hiding
  // is allowed. `flags` are the MK_ bits of the buttons and keys held.
  void UpdateCursor(CPoint screen, UINT flags);
  // The shared timer's tick while the countdown runs.
  void OnHideCheck();
  // The main window starts (true) or ends (false) its switch to full screen.
  void OnFullscreenSwitch(bool starting, CPoint cursor);
  // Where the cursor is hidden, the arrow comes back when the window is
  // left.
  void OnMouseLeave();
  enum CursorKind : int { kCursorNone = 0, kCursorArrow = 1, kCursorHand = 2 };
  int CursorKind() const { return m_cursorKind; }
  bool HideTimerOn() const { return m_hideTimerOn; }

  int DragState() const { return m_dragState; }

 private:
  void Post(int action, UINT flags);

  IMouseHost* m_host;
  int m_dragState = 0;
  CPoint m_dragStart;
  bool m_leftPressSeen = false;
  bool m_delayedClickPending = false;
  bool m_firstClickPending = false;
  CPoint m_firstClickPoint;
  LONG m_firstClickTime = 0;
  LONG m_menuClosedTime = 0;
  bool m_rightPressSeen = false;
  void StopHideTimer();

  int m_cursorKind = kCursorArrow;
  bool m_hideTimerOn = false;
  CPoint m_hideTimerPoint;
  ULONGLONG m_lastMoveTick = 0;
  CPoint m_hiddenAt;
  bool m_switchingFullscreen = false;
  CPoint m_switchPoint;
};
