/*
 * Checks the rules that turn a command or the current state into the next view setting: zoom mode,
 * aspect ratio, always on top and rotation. The functions take and return plain values, so no
 * window is needed. Command ids and modes are written as literal numbers, so renumbering them
 * means changing these tables too.
 */
#include <gtest/gtest.h>

#include "mainwindow/ViewCommands.h"

namespace {

using namespace mainwindow;

// After stretch the picture grows from inside through both zooms to outside, so the cycle runs 3,
// 4, 6, 7, 5 and not in numeric order.
TEST(ViewCommands, SwitchZoomCycle) {
  struct Case {
    int from;
    int to;
    const wchar_t* name;
  } cases[] = {{0, 3, L"Stretch To Window"},
               {2, 3, L"Stretch To Window"},
               {5, 3, L"Stretch To Window"},
               {3, 4, L"Touch Window From Inside"},
               {4, 6, L"Zoom 1"},
               {6, 7, L"Zoom 2"},
               {7, 5, L"Touch Window From Outside"}};
  for (const Case& c : cases) {
    const ZoomSwitch next = NextZoomMode(c.from);
    EXPECT_EQ(c.to, next.mode) << c.from;
    EXPECT_STREQ(c.name, next.name);
  }
}

TEST(ViewCommands, AspectRatioPresetsAndCycling) {
  EXPECT_EQ(854, NextAspectRatioCommand(AspectRatioCommand(853)));   // 16:9 -> 235:100
  EXPECT_EQ(856, NextAspectRatioCommand(AspectRatioCommand(855)));   // 185:100 -> square pixels
  EXPECT_EQ(850, NextAspectRatioCommand(AspectRatioCommand(856)));   // square pixels -> default
  EXPECT_EQ(850, NextAspectRatioCommand(AspectChoice{true, 7, 3}));  // no match
  EXPECT_EQ(851, NextAspectRatioCommand(AspectRatioCommand(850)));
  EXPECT_EQ(856, CheckedAspectRatioCommand(AspectRatioCommand(856)));
  EXPECT_EQ(852, CheckedAspectRatioCommand(AspectRatioCommand(852)));
  // A ratio of 7:3 matches no preset: cycling restarts at 850, while the checked command is 0.
  EXPECT_EQ(0, CheckedAspectRatioCommand(AspectChoice{true, 7, 3}));
  EXPECT_EQ(L"Aspect Ratio: 235:100", AspectRatioMessage(AspectRatioCommand(854)));
  EXPECT_EQ(L"Aspect Ratio: Default (DAR)", AspectRatioMessage(AspectRatioCommand(850)));
  EXPECT_EQ(L"Aspect Ratio: Assume square pixels (SAR)", AspectRatioMessage(AspectRatioCommand(856)));
}

// Choosing the mode already in force falls back to 0, except that 0 itself goes to 1.
TEST(ViewCommands, AlwaysOnTopChoices) {
  EXPECT_EQ(0, ChooseOnTopMode(884, 1));  // "Always" again: default
  EXPECT_EQ(1, ChooseOnTopMode(883, 0));  // "Default" again: always
  EXPECT_EQ(2, ChooseOnTopMode(885, 0));
  EXPECT_EQ(3, ChooseOnTopMode(886, 1));
  EXPECT_EQ(0, ChooseOnTopMode(886, 3));
}

}  // namespace

// With rendererRotates, 877 and 879 turn by 180 degrees and 1000 by 90; without it they turn by 2.
// 997 goes to the next quarter turn either way, so 200 gives 270 and 359 wraps to 0. Flips on both
// axes fold into z: 30 + 180 = 210.
TEST(ViewCommands, RotationSteps) {
  using mainwindow::RotationCommand;
  using mainwindow::VideoAngles;
  struct Case {
    int id;
    VideoAngles from;
    bool rendererRotates;
    VideoAngles to;
  } cases[] = {
      {877, {0, 0, 0}, true, {180, 0, 0}},     {877, {180, 0, 0}, true, {0, 0, 0}},
      {879, {180, 0, 30}, true, {0, 0, 210}},  // two flips are a half turn
      {997, {0, 0, 359}, true, {0, 0, 0}},     {997, {0, 0, 90}, true, {0, 0, 180}},
      {997, {0, 0, 45}, false, {0, 0, 90}},    {997, {0, 0, 200}, false, {0, 0, 270}},
      {1000, {0, 0, 90}, true, {0, 0, 180}},   {1000, {0, 0, 358}, false, {0, 0, 0}},
      {877, {358, 0, 0}, false, {0, 0, 0}},    {879, {0, 6, 0}, false, {0, 8, 0}},
      {878, {10, 20, 30}, true, {10, 20, 30}},
  };
  for (const Case& c : cases) {
    const VideoAngles got = RotationCommand(c.id, c.from, c.rendererRotates);
    EXPECT_EQ(got, c.to) << c.id << " from " << c.from.x << "," << c.from.y << "," << c.from.z << " gives " << got.x
                         << "," << got.y << "," << got.z;
  }
}
