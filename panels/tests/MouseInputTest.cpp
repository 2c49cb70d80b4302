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

  MouseBindings bindings;
  std::vector<UINT> posted;
  std::vector<CPoint> moves;
  bool captured = false;
  int timerMs = -1;
  bool fullScreen = false, maximized = false, loaded = true, exclusive = false;
  int delay = 0;
  CSize size{1280, 720};
};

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

}  // namespace
