// The auto-hide rules of the main window's bars and docked panels on a
// simulated clock: hovering the bottom band in full screen shows the tool
// bars until the next pass after the cursor leaves, a delay keeps a zone for
// that long after the last pass that showed it, "Never show" hides all, a
// shown panel's side is held for a second, an open menu or a busy panel
// vetoes the hide, moving the cursor shows all under "Show when moving",
// the renderer's own seek bar keeps the tool bars away, and the timer runs
// exactly while a deadline exists.
#include <gtest/gtest.h>

#include "panels/AutoHide.h"

namespace {

using namespace autohide;

class FakeQueries : public Queries {
 public:
  void EnsureZoneLists() override {}
  std::optional<int> CaptureZones() override { return capture; }
  Sides Thicknesses(bool shownOnly) override { return shownOnly ? shown : full; }
  int ZonesWithPanels() override { return zonesWithPanels; }
  int VetoedZones() override { return vetoed; }

  std::optional<int> capture;
  Sides full{0, 0, 0, 90};  // the selected tool bars: 90 pixels at the bottom
  Sides shown{0, 0, 0, 0};  // hidden so far
  int zonesWithPanels = 0;
  int vetoed = 0;
};

// A 1920 x 1080 main window in full screen with media loaded.
struct Rig {
  Rig() {
    s.fullScreen = true;
    s.loaded = true;
    s.clientSize = CSize(1920, 1080);
    s.overMainWindow = true;
    At(960, 540);
  }
  void At(int x, int y) {
    s.cursor = CPoint(x, y);
    s.client = CPoint(x, y);
  }
  Decision Pass() { return core.Pass(s, q, now); }

  Snapshot s;
  FakeQueries q;
  Core core;
  ULONGLONG now = 100000;
};

TEST(AutoHideTest, HoveringTheBottomBandShowsTheToolBarsUntilTheNextPassAfterLeaving) {
  Rig r;
  Decision d = r.Pass();
  EXPECT_TRUE(d.possible);
  EXPECT_EQ(d.hide & kBottom, kBottom) << "entering full screen away from the edge hides the tool bars";
  EXPECT_EQ(d.show, 0);

  // Inside the band as high as the selected tool bars (90 pixels).
  r.At(960, 1080 - 90);
  r.now += 200;
  d = r.Pass();
  EXPECT_EQ(d.show, kBottom);
  EXPECT_EQ(d.hide & kBottom, 0);
  r.q.shown.bottom = 90;

  // One pixel above the band.
  r.At(960, 1080 - 91);
  r.now += 200;
  d = r.Pass();
  EXPECT_EQ(d.hide & kBottom, kBottom);
  EXPECT_EQ(d.show, 0);
}

TEST(AutoHideTest, ADelayKeepsAHoveredZoneForThatLongAfterTheLastPassThatShowedIt) {
  Rig r;
  r.s.settings.delayMs = 3000;
  r.Pass();
  r.At(960, 1079);
  r.now += 200;
  EXPECT_EQ(r.Pass().show, kBottom);
  const ULONGLONG shownAt = r.now;
  EXPECT_TRUE(r.core.HasDeadlines());
  EXPECT_EQ(r.core.Deadlines().at(kBottom), shownAt + 3000);

  r.At(960, 500);
  for (r.now = shownAt + 200; r.now < shownAt + 3000; r.now += 200)
    EXPECT_EQ(r.Pass().hide & kBottom, 0) << r.now - shownAt;
  r.now = shownAt + 3000;
  EXPECT_EQ(r.Pass().hide & kBottom, kBottom);
  EXPECT_FALSE(r.core.HasDeadlines()) << "the timer stops with the last deadline";
}

TEST(AutoHideTest, NeverShowHidesEverythingWhateverTheCursorDoes) {
  Rig r;
  r.s.settings.policy = kNeverShow;
  r.At(960, 1079);
  const Decision d = r.Pass();
  EXPECT_EQ(d.hide, kAllZones);
  EXPECT_EQ(d.show, 0);
  EXPECT_FALSE(d.possible);
  EXPECT_TRUE(d.restoreAutoHidden);
}

TEST(AutoHideTest, OutsideFullScreenWithWindowedHidingOffEverythingShowsAndNoTimerRuns) {
  Rig r;
  r.s.fullScreen = false;
  const Decision d = r.Pass();
  EXPECT_FALSE(d.possible);
  EXPECT_EQ(d.show, kAllZones);
  EXPECT_EQ(d.hide, 0);
  EXPECT_TRUE(d.restoreAutoHidden) << "panels hidden in full screen come back";
  EXPECT_FALSE(r.core.HasDeadlines());

  // With windowed hiding on, the same window hides its bars.
  r.s.settings.hideWindowedControls = true;
  EXPECT_TRUE(r.Pass().possible);
  // Nothing loaded and no delayed show: nothing hides.
  r.s.loaded = false;
  EXPECT_FALSE(r.Pass().possible);
  r.s.delayShowWhileNotLoaded = true;
  EXPECT_TRUE(r.Pass().possible);
}

TEST(AutoHideTest, AShownPanelsSideIsHeldForASecondWithoutHovering) {
  Rig r;
  r.q.zonesWithPanels = kRight;
  r.q.full.right = 300;
  r.Pass();
  r.core.KeepZoneShown(kRight, r.now);
  EXPECT_TRUE(r.core.IsHeld(kRight));
  const ULONGLONG heldAt = r.now;
  for (r.now = heldAt + 200; r.now < heldAt + 1000; r.now += 200) {
    const Decision d = r.Pass();
    EXPECT_EQ(d.hide & kRight, 0) << r.now - heldAt;
    EXPECT_EQ(d.hide & kBottom, kBottom);
  }
  r.now = heldAt + 1000;
  EXPECT_EQ(r.Pass().hide & kRight, kRight);
  EXPECT_FALSE(r.core.IsHeld(kRight));
}

TEST(AutoHideTest, HoveringTheFullThicknessOfAnAutoHiddenSideShowsIt) {
  Rig r;
  r.q.zonesWithPanels = kRight | kTop;
  r.q.full.right = 300;
  r.q.full.top = 120;
  r.Pass();
  r.At(1920 - 300, 540);
  r.now += 200;
  EXPECT_EQ(r.Pass().show, kRight);
  r.At(960, 120);
  r.now += 200;
  EXPECT_EQ(r.Pass().show, kTop);
  // Docked panels kept: their sides never count.
  r.s.settings.hideFullscreenDockedPanels = false;
  r.now += 200;
  const Decision d = r.Pass();
  EXPECT_FALSE(d.dockedMayHide);
  EXPECT_EQ(d.show & kTop, 0);
}

TEST(AutoHideTest, AnOpenMenuOrABusyPanelKeepsItsZone) {
  Rig r;
  r.q.zonesWithPanels = kLeft;
  r.q.full.left = 200;
  r.Pass();
  r.At(100, 540);
  r.now += 200;
  EXPECT_EQ(r.Pass().show, kLeft);
  r.At(960, 540);
  r.q.vetoed = kLeft;
  r.now += 200;
  EXPECT_EQ(r.Pass().hide & kLeft, 0);
  r.q.vetoed = 0;
  r.now += 200;
  EXPECT_EQ(r.Pass().hide & kLeft, kLeft);
}

TEST(AutoHideTest, ShowWhenMovingShowsAllOnAMoveAndNotWhileTheCursorRests) {
  Rig r;
  r.s.settings.policy = kShowOnMove;
  r.s.settings.delayMs = 1000;
  r.q.zonesWithPanels = kRight;
  r.Pass();
  r.At(965, 540);
  r.now += 200;
  Decision d = r.Pass();
  EXPECT_EQ(d.show, kAllZones);
  // A move of one pixel is no move.
  r.At(966, 541);
  const ULONGLONG movedAt = r.now;
  r.now += 200;
  d = r.Pass();
  EXPECT_EQ(d.show, 0);
  r.now = movedAt + 1000;
  d = r.Pass();
  EXPECT_EQ(d.hide & (kBottom | kRight), kBottom | kRight);
  // Moving the window by its video shows nothing.
  r.s.movingWindow = true;
  r.At(1200, 700);
  r.now += 200;
  EXPECT_EQ(r.Pass().show, 0);
}

TEST(AutoHideTest, TheRenderersOwnSeekBarKeepsTheToolBarsAway) {
  Rig r;
  r.s.rendererSettings = true;
  r.s.rendererSeekbar = true;
  r.At(960, 1079);
  Decision d = r.Pass();
  EXPECT_TRUE(d.rendererSeekbar);
  EXPECT_EQ(d.hide & kBottom, kBottom);
  EXPECT_EQ(d.show & kBottom, 0);
  // Holding the bottom (the user toggled a bar) lets them show.
  r.core.KeepZoneShown(kBottom, r.now);
  r.now += 200;
  EXPECT_EQ(r.Pass().hide & kBottom, 0);
}

TEST(AutoHideTest, DraggingTheSeekBarOrACaptureInsideABarShowsItsZone) {
  Rig r;
  r.Pass();
  r.s.seekBarDragging = true;
  r.now += 200;
  EXPECT_EQ(r.Pass().show, kBottom);
  r.s.seekBarDragging = false;
  r.q.capture = kRight;
  r.now += 200;
  EXPECT_EQ(r.Pass().show, kRight);
  // A capture by another program's window settles with no change.
  r.q.capture = 0;
  r.At(960, 1079);
  r.now += 200;
  EXPECT_EQ(r.Pass().show, 0);
}

}  // namespace
