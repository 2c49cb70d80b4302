/*
 * Checks pan-and-scan arithmetic by calling the functions with literal values: moving a position
 * by one step, reading a preset line or a bare row of numbers into position and zoom, and finding
 * presets by name. Moving and reading keep a position within -0.5 to 1.5, and reading also holds
 * each zoom within 0.2 to 5.
 */
#include <gtest/gtest.h>

#include "mainwindow/PanScan.h"

namespace {

using namespace mainwindow;

// A step is 0.005 times the zoom: at zoom 2.0 a step down takes 0.5 to 0.49, at zoom 1.0 a step up
// takes 0.5 to 0.505.
TEST(PanScan, MovesStepByTheZoomAndStopAtTheirLimits) {
  struct Case {
    PanScan from;
    int dx, dy;
    double posX, posY;
  } cases[] = {
      {{-0.49, 0.5, 2.0, 2.0}, -1, -1, -0.5, 0.49},  // X capped, Y moved
      {{-0.5, 0.49, 2.0, 2.0}, -1, -1, -0.5, 0.48},  // X at its limit stays
      {{0.5, 0.5, 1.0, 1.0}, 1, 1, 0.505, 0.505},   {{1.5, 1.5, 1.0, 1.0}, 1, 1, 1.5, 1.5},
      {{1.5, 1.5, 1.0, 1.0}, -1, -1, 1.495, 1.495},
  };
  for (const Case& c : cases) {
    const PanScan to = MovePanScan(c.from, c.dx, c.dy);
    EXPECT_NEAR(c.posX, to.posX, 1e-12) << c.from.posX;
    EXPECT_NEAR(c.posY, to.posY, 1e-12) << c.from.posY;
    EXPECT_EQ(c.from.zoomX, to.zoomX);
  }
}

TEST(PanScan, PresetsAndTheCommandLineValueAreReadWithinTheirLimits) {
  const PresetValues widescreen = ReadPanScanPreset(L"Zoom to Widescreen,0.5,0.5,1.333,1.333");
  EXPECT_EQ(L"Zoom to Widescreen", widescreen.name);
  EXPECT_TRUE(widescreen.complete);
  EXPECT_NEAR(1.333, widescreen.value.zoomX, 1e-6);
  // Beyond the limits: kept within them.
  const PresetValues wild = ReadPanScanPreset(L"Wild,,-3,2,9,0.01");
  // With the empty field dropped, -3 becomes the X position and four numbers remain.
  EXPECT_TRUE(wild.complete) << "empty fields are no fields";
  EXPECT_EQ(-0.5, wild.value.posX);
  EXPECT_EQ(1.5, wild.value.posY);
  EXPECT_EQ(5.0, wild.value.zoomX);
  EXPECT_EQ(0.2, wild.value.zoomY);
  // Name and position only: the position as read, the zooms untouched, not complete.
  const PresetValues partial = ReadPanScanPreset(L"Left,0.2,0.7");
  EXPECT_FALSE(partial.complete);
  EXPECT_NEAR(0.2, partial.value.posX, 1e-6);
  EXPECT_EQ(1.0, partial.value.zoomX);

  const auto numbers = ReadStoredPanScanNumbers(L"0.5,0.5,9,9");
  ASSERT_TRUE(numbers);
  EXPECT_EQ(5.0, numbers->zoomX);
  EXPECT_EQ(5.0, numbers->zoomY);
  // Exactly four numbers are accepted; three, five or a mere name give no value.
  EXPECT_FALSE(ReadStoredPanScanNumbers(L"0.5,0.5,1"));
  EXPECT_FALSE(ReadStoredPanScanNumbers(L"0.5,0.5,1,1,1"));
  EXPECT_FALSE(ReadStoredPanScanNumbers(L"Scale to 16:9 TV"));

  const std::vector<std::wstring> presets = {L"A,0.5,0.5,1,1", L"B,0.5,0.5,2,2", L"A,0.1,0.1,1,1"};
  // Duplicate names all count, by index in list order.
  EXPECT_EQ((std::vector<size_t>{0, 2}), PresetsNamed(presets, L"A"));
  EXPECT_TRUE(PresetsNamed(presets, L"a").empty()) << "names compare exactly";
}

}  // namespace
