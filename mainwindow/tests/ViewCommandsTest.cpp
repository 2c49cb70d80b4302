#include <gtest/gtest.h>

#include "mainwindow/ViewCommands.h"

namespace {

using namespace mainwindow;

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
  EXPECT_EQ(0, CheckedAspectRatioCommand(AspectChoice{true, 7, 3}));
  EXPECT_EQ(L"Aspect Ratio: 235:100", AspectRatioMessage(AspectRatioCommand(854)));
  EXPECT_EQ(L"Aspect Ratio: Default (DAR)", AspectRatioMessage(AspectRatioCommand(850)));
  EXPECT_EQ(L"Aspect Ratio: Assume square pixels (SAR)", AspectRatioMessage(AspectRatioCommand(856)));
}

TEST(ViewCommands, AlwaysOnTopChoices) {
  EXPECT_EQ(0, ChooseOnTopMode(884, 1));  // "Always" again: default
  EXPECT_EQ(1, ChooseOnTopMode(883, 0));  // "Default" again: always
  EXPECT_EQ(2, ChooseOnTopMode(885, 0));
  EXPECT_EQ(3, ChooseOnTopMode(886, 1));
  EXPECT_EQ(0, ChooseOnTopMode(886, 3));
}

}  // namespace
