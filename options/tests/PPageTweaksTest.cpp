// The Tweaks page: the settings shown and stored as typed, Default for the
// jump distances only, and the method list following the fast-seek box.
#include <gtest/gtest.h>

#include "options/OptionsIds.h"
#include "options/PPageTweaks.h"
#include "options/tests/OptionsTestUtil.h"

namespace {

using namespace qmv::options_test;

using PPageTweaksTest = PageTest<CPPageTweaks>;

TEST_F(PPageTweaksTest, TheSettingsAreShownAndStoredAsTyped) {
  settings().JumpDistM = 7000;
  settings().FastSeekMethod = 0;
  settings().LcdSupport = true;
  Open();
  EXPECT_EQ(Text(page, IDC_TWEAKS_JUMP_M), L"7000");
  EXPECT_EQ(Text(page, IDC_TWEAKS_FASTSEEK_METHOD), L"Latest keyframe");
  EXPECT_TRUE(Checked(page, IDC_TWEAKS_LCD));
  // Distances are not checked against each other.
  SetText(page, IDC_TWEAKS_JUMP_S, L"0");
  SetText(page, IDC_TWEAKS_JUMP_M, L"90000");
  Click(page, IDC_TWEAKS_PREVENT_MINIMIZE);
  Choose(page, IDC_TWEAKS_FASTSEEK_METHOD, 1);
  EXPECT_TRUE(ApplyEnabled(sheet));
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().JumpDistS, 0);
  EXPECT_EQ(settings().JumpDistM, 90000);
  EXPECT_TRUE(settings().PreventMinimize);
  EXPECT_EQ(settings().FastSeekMethod, 1);
  // The live settings were checked above; the reloaded copy shows that Apply also saved them.
  auto next = Reloaded();
  EXPECT_EQ(next->JumpDistM, 90000);
  EXPECT_TRUE(next->PreventMinimize);
}

TEST_F(PPageTweaksTest, DefaultResetsOnlyTheJumpDistances) {
  settings().JumpDistS = 1;
  settings().JumpDistM = 2;
  settings().JumpDistL = 3;
  settings().UseSearchInFolder = true;
  Open();
  // The box starts checked and is cleared before Default is clicked. OK must store it cleared
  // together with the three reset distances, so Default may not bring back the value the page was
  // opened with.
  Click(page, IDC_TWEAKS_SEARCH_IN_FOLDER);
  Click(page, IDC_TWEAKS_DEFAULT);
  Press(sheet, PSBTN_OK);
  EXPECT_EQ(settings().JumpDistS, 1000);
  EXPECT_EQ(settings().JumpDistM, 5000);
  EXPECT_EQ(settings().JumpDistL, 20000);
  EXPECT_FALSE(settings().UseSearchInFolder);
}

TEST_F(PPageTweaksTest, TheMethodFollowsTheFastSeekBox) {
  settings().FastSeek = true;
  settings().FastSeekMethod = 1;
  Open();
  // The enabled state is read only after Idle, which gives the page its turn to update the list;
  // the same is done after the click below.
  Idle(page);
  EXPECT_TRUE(Enabled(page, IDC_TWEAKS_FASTSEEK_METHOD));
  Click(page, IDC_TWEAKS_FASTSEEK);
  Idle(page);
  EXPECT_FALSE(Enabled(page, IDC_TWEAKS_FASTSEEK_METHOD));
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_FALSE(settings().FastSeek);
  // The list is disabled by now, yet its selection must still be stored: the method stays 1 for
  // when fast seek is switched on again.
  EXPECT_EQ(settings().FastSeekMethod, 1);
  // Cancel after a change keeps what was applied.
  Click(page, IDC_TWEAKS_LCD);
  // The click on the LCD box was never applied, so LcdSupport keeps the false it had when the page
  // opened.
  Press(sheet, PSBTN_CANCEL);
  EXPECT_FALSE(settings().LcdSupport);
}

TEST_F(PPageTweaksTest, PicturesOfThePage) {
  PicturesOfPage([] { return std::make_unique<CPPageTweaks>(); }, "tweaks");
}

}  // namespace
