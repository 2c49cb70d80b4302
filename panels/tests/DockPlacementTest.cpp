#include <gtest/gtest.h>

#include "panels/DockPlacement.h"

namespace {

TEST(DockPlacementTest, OnlyTheMainWindowsDockBarsAreTakenFromTheProfile) {
  struct Case {
    int stored;
    int result;
  };
  const Case cases[] = {{59419, 59419}, {59420, 59420}, {59421, 59421}, {59422, 59422}, {59423, 59423},
                        {59418, 59422}, {59424, 59422}, {0, 59422},     {-1, 59422},    {kNoStoredPosition, 59422}};
  for (const Case& c : cases) EXPECT_EQ(ValidDockState(c.stored, 59422), c.result) << c.stored;
}

TEST(DockPlacementTest, FloatingPanelsComeBackOntoTheScreen) {
  // Desktop 0,0-1920,1080; virtual screen from -1280,0, 3200 x 1080; panel 300 x 400.
  struct Case {
    int x, y;
    int placedX, placedY;
  };
  const Case cases[] = {
      {100, 200, 100, 200},
      {-2000, -5, -1280, 0},                // left of and above: onto the edges
      {1920, 1080, 1870, 1030},             // at the right and bottom edges: 50 pixels inside
      {5000, 500, 1870, 500},
      {kNoStoredPosition, 300, 810, 340},   // centred on the desktop
      {300, kNoStoredPosition, 810, 340},
  };
  for (const Case& c : cases) {
    const FloatingPosition placed = PlaceFloatingPanel(c.x, c.y, 0, 0, 1920, 1080, -1280, 0, 3200, 1080, 300, 400);
    EXPECT_EQ(placed.x, c.placedX) << c.x << "," << c.y;
    EXPECT_EQ(placed.y, c.placedY) << c.x << "," << c.y;
  }
  // Halves are truncated toward zero.
  const FloatingPosition odd = PlaceFloatingPanel(kNoStoredPosition, 0, 0, 0, 1001, 601, 0, 0, 1001, 601, 301, 201);
  EXPECT_EQ(odd.x, 500 - 150);
  EXPECT_EQ(odd.y, 300 - 100);
}

}  // namespace
