// The video area's mouse rules on a simulated clock: bindings by modifier, a
// click against a double click, a click held back until the double-click
// chance is over, the press that closed a menu, a drag that moves the main
// window only past its threshold, and the wheel cancelling a right click.
#include <gtest/gtest.h>

#include <vector>

#include "panels/MouseInput.h"
#include "platform/user/winuser.h"

namespace {

class FakeHost : public IMouseHost {
 public:
  MouseBindings Bindings() const override { return bindings; }
  void PostCommand(UINT command) override { posted.push_back(command); }
  void StartWindowMove(CPoint screen) override { moves.push_back(screen); }
  void CaptureMouse() override { captured = true; }
  void ReleaseMouse() override { captured = false; }
  void StartClickTimer(UINT ms) override { timerMs = static_cast<int>(ms); }
  void StopClickTimer() override { timerMs = -1; }
  bool IsFullScreenWindow() const override { return fullScreen; }
  bool IsMainWindowMaximized() const override { return maximized; }
  bool IsLoaded() const override { return loaded; }
  bool IsExclusiveRenderer() const override { return exclusive; }
  int LeftUpDelay() const override { return delay; }
  UINT DoubleClickTime() const override { return 500; }
  CSize DoubleClickSlack() const override { return CSize(2, 2); }
  CSize DragSlack() const override { return CSize(4, 4); }
  CSize WindowSize() const override { return size; }
  ULONGLONG Now() const override { return now; }
  CPoint CursorPos() const override { return cursor; }
  bool IsAudioOnly() const override { return audioOnly; }
  bool HidesWindowedPointer() const override { return hideWindowed; }
  void SubscribeHideCheck(bool on) override { subscribed = on; }
  void SetCursorKind(int kind) override { cursorSet.push_back(kind); }
  // A menu's button covers the rectangle.
  bool PressMenuButtonAt(CPoint client) override {
    if (!button.PtInRect(client)) return false;
    pressed.push_back(client);
    return true;
  }
  bool SelectMenuButtonAt(CPoint screen) override { return button.PtInRect(screen); }

  MouseBindings bindings;
  std::vector<UINT> posted;
  std::vector<CPoint> moves;
  bool captured = false;
  int timerMs = -1;
  bool fullScreen = false, maximized = false, loaded = true, exclusive = false;
  int delay = 0;
  CSize size{1280, 720};
  ULONGLONG now = 10000;
  CPoint cursor;
  bool audioOnly = false, hideWindowed = false, subscribed = false;
  std::vector<int> cursorSet;
  CRect button;  // empty: no disc menu
  std::vector<CPoint> pressed;
};

// The cursor moves to the point; the shared timer ticks every 200 ms
// until the given time.
void MoveAndTick(FakeHost& host, CMouse& mouse, CPoint at, ULONGLONG until) {
  host.cursor = at;
  mouse.UpdateCursor(at, 0);
  while (host.now < until) {
    host.now += 200;
    if (host.subscribed) mouse.OnHideCheck();
  }
}

TEST(MouseInputTest, BindingsByModifier) {
  const MouseBindings b;
  EXPECT_EQ(MouseCommandFor(b, kMouseWheelUp, 0), 907u);
  EXPECT_EQ(MouseCommandFor(b, kMouseWheelUp, MK_CONTROL), 904u);
  EXPECT_EQ(MouseCommandFor(b, kMouseWheelDown, MK_RBUTTON), 903u);
  EXPECT_EQ(MouseCommandFor(b, kMouseWheelDown, MK_SHIFT), 908u);  // no Shift binding: the plain one
  EXPECT_EQ(MouseCommandFor(b, kMouseX1Click, MK_CONTROL), 921u);
  EXPECT_EQ(MouseCommandFor(b, kMouseLeftClick, MK_CONTROL), 889u);
  for (int none : {int{kMouseLeftDown}, int{kMouseRightDown}, int{kMouseMiddleDouble}, int{kMouseX2Double}, 10, 13, 20})
    EXPECT_EQ(MouseCommandFor(b, none, 0), 0u) << none;
}

TEST(MouseInputTest, AClickPlaysOrPausesAndADoubleClickAlsoTogglesFullScreen) {
  FakeHost host;
  CMouse mouse(&host);
  mouse.OnLButtonDown(CPoint(100, 100), CPoint(300, 300), 1000);
  EXPECT_TRUE(host.captured);
  mouse.OnLButtonUp();
  EXPECT_FALSE(host.captured);
  EXPECT_EQ(host.posted, std::vector<UINT>{889});
  // The second press within the double-click time and rectangle.
  mouse.OnLButtonDown(CPoint(101, 99), CPoint(301, 299), 1200);
  mouse.OnLButtonUp();
  EXPECT_EQ(host.posted, (std::vector<UINT>{889, 889, 830}));
  EXPECT_EQ(mouse.DragState(), 0);
  // Too late, or too far, for a double click: two clicks.
  host.posted.clear();
  mouse.OnLButtonDown(CPoint(100, 100), CPoint(300, 300), 3000);
  mouse.OnLButtonUp();
  mouse.OnLButtonDown(CPoint(100, 100), CPoint(300, 300), 3600);
  mouse.OnLButtonUp();
  mouse.OnLButtonDown(CPoint(110, 100), CPoint(310, 300), 3700);
  mouse.OnLButtonUp();
  EXPECT_EQ(host.posted, (std::vector<UINT>{889, 889, 889}));
}

TEST(MouseInputTest, AHeldBackClickWaitsForTheDoubleClickChance) {
  FakeHost host;
  host.delay = 300;
  CMouse mouse(&host);
  mouse.OnLButtonDown(CPoint(50, 50), CPoint(50, 50), 1000);
  mouse.OnLButtonUp();
  EXPECT_TRUE(host.posted.empty());
  EXPECT_EQ(host.timerMs, 300);
  mouse.OnClickTimer();
  EXPECT_EQ(host.posted, std::vector<UINT>{889});
  EXPECT_EQ(host.timerMs, -1);
  // A double click posts only the double click's command.
  host.posted.clear();
  mouse.OnLButtonDown(CPoint(50, 50), CPoint(50, 50), 5000);
  mouse.OnLButtonUp();
  mouse.OnLButtonDown(CPoint(50, 50), CPoint(50, 50), 5100);
  mouse.OnLButtonUp();
  EXPECT_EQ(host.timerMs, -1);
  mouse.OnClickTimer();
  EXPECT_EQ(host.posted, std::vector<UINT>{830});
  // Nothing loaded: no waiting.
  host.posted.clear();
  host.loaded = false;
  mouse.OnLButtonDown(CPoint(50, 50), CPoint(50, 50), 9000);
  mouse.OnLButtonUp();
  EXPECT_EQ(host.posted, std::vector<UINT>{889});
}

TEST(MouseInputTest, ThePressThatClosedTheMenuDoesNothing) {
  FakeHost host;
  CMouse mouse(&host);
  mouse.OnContextMenuClosed(4000);
  mouse.OnLButtonDown(CPoint(5, 5), CPoint(5, 5), 4001);
  mouse.OnLButtonUp();
  EXPECT_TRUE(host.posted.empty());
}

TEST(MouseInputTest, OnADiscMenuAButtonTakesThePressAndShowsTheHand) {
  FakeHost host;
  host.fullScreen = true;
  host.button = CRect(100, 100, 300, 160);
  CMouse mouse(&host);
  // Over the button the hand shows and does not hide.
  MoveAndTick(host, mouse, CPoint(150, 120), host.now + 5000);
  EXPECT_EQ(mouse.CursorKind(), CMouse::kCursorHand);
  EXPECT_FALSE(host.subscribed);
  EXPECT_TRUE(host.cursorSet.empty());
  // A press on it is the button's: no play/pause, no drag.
  mouse.OnLButtonDown(CPoint(150, 120), CPoint(150, 120), 1000);
  mouse.OnLButtonUp();
  EXPECT_EQ(host.pressed, std::vector<CPoint>{CPoint(150, 120)});
  EXPECT_TRUE(host.posted.empty());
  EXPECT_EQ(mouse.DragState(), 0);
  // Beside it the video is the video again.
  MoveAndTick(host, mouse, CPoint(150, 200), host.now + 200);
  EXPECT_EQ(mouse.CursorKind(), CMouse::kCursorArrow);
  mouse.OnLButtonDown(CPoint(150, 200), CPoint(150, 200), 3000);
  mouse.OnLButtonUp();
  EXPECT_EQ(host.pressed.size(), 1u);
  EXPECT_EQ(host.posted, std::vector<UINT>{889});
}

TEST(MouseInputTest, DraggingTheVideoMovesTheWindowPastItsThreshold) {
  FakeHost host;  // 1280 x 720, not maximised: 32 x 18 pixels
  CMouse mouse(&host);
  const CPoint start(400, 300);
  mouse.OnLButtonDown(CPoint(10, 10), start, 1000);
  mouse.OnMouseMove(CPoint(start.x + 32, start.y + 18));
  EXPECT_TRUE(host.moves.empty());
  EXPECT_EQ(mouse.DragState(), 1);
  mouse.OnMouseMove(CPoint(start.x + 33, start.y));
  ASSERT_EQ(host.moves.size(), 1u);
  EXPECT_EQ(host.moves[0], start);
  EXPECT_EQ(mouse.DragState(), 2);
  EXPECT_FALSE(host.captured);
  mouse.OnLButtonUp();
  EXPECT_TRUE(host.posted.empty());  // a drag is no click
  // Maximised the threshold is a sixteenth.
  host.maximized = true;
  mouse.OnLButtonDown(CPoint(10, 10), start, 3000);
  mouse.OnMouseMove(CPoint(start.x + 81, start.y));
  EXPECT_EQ(host.moves.size(), 2u);
  mouse.OnLButtonUp();
  // In full screen the video is never dragged.
  host.fullScreen = true;
  mouse.OnLButtonDown(CPoint(10, 10), start, 6000);
  mouse.OnMouseMove(CPoint(start.x + 500, start.y));
  EXPECT_EQ(host.moves.size(), 2u);
}

TEST(MouseInputTest, TheWheelWithTheRightButtonHeldJumpsAndCancelsTheMenu) {
  FakeHost host;
  CMouse mouse(&host);
  mouse.OnRButtonDown();
  EXPECT_TRUE(mouse.OnWheel(120, MK_RBUTTON));
  EXPECT_TRUE(mouse.OnWheel(-120, MK_RBUTTON));
  mouse.OnRButtonUp();
  EXPECT_EQ(host.posted, (std::vector<UINT>{904, 903}));
  // A plain right click opens the player menu, except over an exclusive
  // renderer.
  mouse.OnRButtonDown();
  mouse.OnRButtonUp();
  EXPECT_EQ(host.posted.back(), 949u);
  host.exclusive = true;
  host.posted.clear();
  mouse.OnRButtonDown();
  mouse.OnRButtonUp();
  EXPECT_TRUE(host.posted.empty());
  EXPECT_FALSE(mouse.OnWheel(0, 0));
  EXPECT_FALSE(mouse.OnTilt(120, 0));
  EXPECT_TRUE(mouse.OnXButtonUp(2, 0));
  EXPECT_EQ(host.posted, std::vector<UINT>{922});
}

TEST(MouseInputTest, InFullScreenTheCursorHidesTwoSecondsAfterTheLastMoveAndComesBackOnAMove) {
  FakeHost host;
  host.fullScreen = true;
  CMouse mouse(&host);
  const ULONGLONG movedAt = host.now;
  MoveAndTick(host, mouse, CPoint(500, 400), movedAt + 2000);
  EXPECT_EQ(mouse.CursorKind(), CMouse::kCursorArrow) << "at two seconds it still shows";
  EXPECT_TRUE(host.subscribed);
  MoveAndTick(host, mouse, CPoint(500, 400), movedAt + 2200);
  EXPECT_EQ(mouse.CursorKind(), CMouse::kCursorNone);
  EXPECT_EQ(host.cursorSet, std::vector<int>{CMouse::kCursorNone});
  EXPECT_FALSE(host.subscribed) << "the countdown stops once the cursor is hidden";

  // A one-pixel twitch leaves it hidden; a real move shows it.
  mouse.UpdateCursor(CPoint(501, 401), 0);
  EXPECT_EQ(mouse.CursorKind(), CMouse::kCursorNone);
  mouse.UpdateCursor(CPoint(503, 400), 0);
  EXPECT_EQ(mouse.CursorKind(), CMouse::kCursorArrow);
  EXPECT_TRUE(host.subscribed);
}

TEST(MouseInputTest, TheCursorStaysWhereHidingIsNotAllowed) {
  struct Case {
    const char* what;
    bool fullScreen, hideWindowed, loaded, audioOnly;
    UINT flags;
  };
  const Case cases[] = {
      {"a window with HideWindowedMousePointer off", false, false, true, false, 0},
      {"nothing loaded", true, false, false, false, 0},
      {"audio only", true, false, true, true, 0},
      {"a button held", true, false, true, false, MK_LBUTTON},
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.fullScreen = c.fullScreen;
    host.hideWindowed = c.hideWindowed;
    host.loaded = c.loaded;
    host.audioOnly = c.audioOnly;
    CMouse mouse(&host);
    host.cursor = CPoint(300, 300);
    mouse.UpdateCursor(host.cursor, c.flags);
    for (int i = 0; i < 20; ++i) {
      host.now += 200;
      if (host.subscribed) mouse.OnHideCheck();
    }
    EXPECT_EQ(mouse.CursorKind(), CMouse::kCursorArrow) << c.what;
    EXPECT_FALSE(host.subscribed) << c.what;
  }
  // With the setting on, a window hides it too.
  FakeHost host;
  host.hideWindowed = true;
  CMouse mouse(&host);
  MoveAndTick(host, mouse, CPoint(300, 300), host.now + 2200);
  EXPECT_EQ(mouse.CursorKind(), CMouse::kCursorNone);
}

TEST(MouseInputTest, FullScreenStartingUnderAStillMouseHidesTheCursorAtOnce) {
  FakeHost host;
  CMouse mouse(&host);
  mouse.OnFullscreenSwitch(true, CPoint(640, 360));
  mouse.UpdateCursor(CPoint(641, 360), 0);
  EXPECT_EQ(mouse.CursorKind(), CMouse::kCursorNone);
  mouse.OnFullscreenSwitch(false, CPoint());
  // Leaving the window brings the arrow back and stops the countdown.
  mouse.UpdateCursor(CPoint(700, 360), 0);
  mouse.OnMouseLeave();
  EXPECT_EQ(mouse.CursorKind(), CMouse::kCursorArrow);
  EXPECT_FALSE(host.subscribed);
}

}  // namespace
