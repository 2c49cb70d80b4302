// The Playback page: the volume and balance are heard while the sliders move
// and taken back on Cancel, the steps and auto-fit factors are kept in their
// ranges on Apply, and the dependent controls follow the loop choice.
#include <gtest/gtest.h>

#include <vector>

#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "options/PPagePlayback.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/comctl/commctrl.h"

namespace {

using namespace qmv::options_test;

// Moves the page's controls as a user would and records what the main window is told through the
// frame hooks, next to what ends up in the settings. A slider reaches the hooks at once but the
// settings only on Apply, so the tests compare the two after each step. Cancel sends the hooks the
// values last stored, which after an Apply means there is nothing to take back. Idle is called
// before enabled states are read, since they are refreshed there.
class PPagePlaybackTest : public PageTest<CPPagePlayback> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // The hooks are shared by the whole program and these functions hold this fixture, so they may
    // be called only while it lives. Each SetUp replaces them with its own.
    GetOptionsFrameHooks().setVolume = [this](int v) { volumes.push_back(v); };
    GetOptionsFrameHooks().setBalance = [this](int b) { balances.push_back(b); };
    GetOptionsFrameHooks().updateControlState = [this](int code) { controls.push_back(code); };
  }
  // The user drags a slider to the position.
  void Drag(CSliderCtrl& slider, int position) { DragSlider(page, slider, position); }
  // Kept in the order of the calls, so a test can check both how often a hook was called and with
  // what.
  std::vector<int> volumes, balances, controls;
};

TEST_F(PPagePlaybackTest, SlidersAreHeardAtOnceAndCancelTakesThemBack) {
  settings().Volume = 80;
  settings().Balance = -30;
  Open();
  EXPECT_EQ(page.m_volumeCtrl.GetPos(), 80);
  EXPECT_EQ(page.m_balanceCtrl.GetPos(), -30);
  Drag(page.m_volumeCtrl, 40);
  Drag(page.m_balanceCtrl, 20);
  // One drag gives exactly one call, and the balance drag does not repeat the volume.
  EXPECT_EQ(volumes, std::vector<int>{40});
  EXPECT_EQ(balances, std::vector<int>{20});
  EXPECT_TRUE(ApplyEnabled(sheet));
  EXPECT_EQ(settings().Volume, 80);  // not stored before Apply
  Press(sheet, PSBTN_CANCEL);
  // Cancel adds the opening value after the dragged one: 40 was heard, then 80 again.
  EXPECT_EQ(volumes, (std::vector<int>{40, 80}));
  EXPECT_EQ(balances, (std::vector<int>{20, -30}));
  EXPECT_EQ(settings().Volume, 80);
  EXPECT_EQ(settings().Balance, -30);
}

TEST_F(PPagePlaybackTest, ApplyKeepsTheVolumeThatCancelThenLeavesAlone) {
  settings().Volume = 80;
  Open();
  Drag(page.m_volumeCtrl, 55);
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().Volume, 55);
  // Apply tells the main window once, with code 0.
  EXPECT_EQ(controls, std::vector<int>{0});
  // Forgets the 55 heard during the drag, so that whatever is recorded next comes from Cancel.
  volumes.clear();
  Press(sheet, PSBTN_CANCEL);
  EXPECT_TRUE(volumes.empty());
  EXPECT_EQ(Reloaded()->Volume, 55);
}

TEST_F(PPagePlaybackTest, DoubleClickingBalanceCentresIt) {
  settings().Balance = -30;
  Open();
  // Sends what the label itself would send: its id in the low word, the double click in the high
  // word.
  page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PB_BALANCE_LABEL, STN_DBLCLK),
                   reinterpret_cast<LPARAM>(::GetDlgItem(page.m_hWnd, IDC_PB_BALANCE_LABEL)));
  Pump();
  EXPECT_EQ(page.m_balanceCtrl.GetPos(), 0);
  // Centring by code must reach the hook as a drag does, or the slider and the sound would
  // disagree.
  EXPECT_EQ(balances, std::vector<int>{0});
  EXPECT_TRUE(ApplyEnabled(sheet));
}

TEST_F(PPagePlaybackTest, StepsAndFactorsAreKeptInTheirRangesOnApply) {
  // The first row goes past the limits: step 0 is raised to 1, minimum 10 to 25, and maximum 120
  // is lowered to 100. In the second, step 150 becomes 100 while 50 and 90 are in range and stay.
  struct Case {
    const wchar_t *volumeStep, *fitMin, *fitMax;
    int storedStep, storedMin, storedMax;
  } cases[] = {
      {L"0", L"10", L"120", 1, 25, 100},
      {L"150", L"50", L"90", 100, 50, 90},
  };
  // One page serves both rows. Each row fills all three boxes, so nothing is carried over from the
  // row before.
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.storedStep);
    SetText(page, IDC_PB_VOLUME_STEP, c.volumeStep);
    SetText(page, IDC_PB_FIT_MIN, c.fitMin);
    SetText(page, IDC_PB_FIT_MAX, c.fitMax);
    Press(sheet, PSBTN_APPLYNOW);
    EXPECT_EQ(settings().VolumeStep, c.storedStep);
    EXPECT_EQ(settings().AutoFitFactorMin, c.storedMin);
    EXPECT_EQ(settings().AutoFitFactorMax, c.storedMax);
  }
}

TEST_F(PPagePlaybackTest, ASpeedStepOfZeroReadsAuto) {
  settings().SpeedStep = 0;
  Open();
  Idle(page);
  // The box shows a word in place of the 0, and Apply must turn that word back into 0 rather than
  // fail on it as a number.
  EXPECT_EQ(Text(page, IDC_PB_SPEED_STEP), L"Auto");
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().SpeedStep, 0);
}

TEST_F(PPagePlaybackTest, RepeatForeverDisablesTheCountAndTheAfterPlaybackAction) {
  settings().Loop = false;
  settings().AfterPlayback = 4;
  settings().Zoom = 3;
  Open();
  EXPECT_TRUE(Enabled(page, IDC_PB_LOOP_NUM));
  EXPECT_TRUE(Enabled(page, IDC_PB_AFTER));
  EXPECT_TRUE(Enabled(page, IDC_PB_SUBS_LANG));
  EXPECT_EQ(page.m_afterPlaybackCtrl.GetCurSel(), 4);
  // The zoom list's position is one more than the stored 3, while the action above has the same
  // number in both places.
  EXPECT_EQ(page.m_zoomCtrl.GetCurSel(), 4);  // "Auto Fit"
  Click(page, IDC_PB_REPEAT);
  Idle(page);
  EXPECT_FALSE(Enabled(page, IDC_PB_LOOP_NUM));
  EXPECT_FALSE(Enabled(page, IDC_PB_AFTER));
  EXPECT_TRUE(ApplyEnabled(sheet));
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_TRUE(settings().Loop);
  // The zoom was not touched, so its position 4 must be stored as 3 again; storing the position
  // itself would shift the setting with each Apply.
  EXPECT_EQ(settings().Zoom, 3);
}

TEST_F(PPagePlaybackTest, TheSlidersTooltipsAskThePageForTheirText) {
  settings().Volume = 80;
  settings().Balance = 20;
  Open();
  struct Case {
    int id;
    const wchar_t* text;
  } cases[] = {{IDC_PB_VOLUME, L"80%"}, {IDC_PB_BALANCE, L"R +20%"}};
  // Goes through the tooltip window, so the page's answer to the request is tested and not just
  // the text function.
  for (const Case& c : cases) EXPECT_EQ(ToolTipText(page, page.m_wndToolTip.GetSafeHwnd(), c.id), c.text);
}

TEST_F(PPagePlaybackTest, PicturesOfThePage) {
  // Takes a function that makes pages, so the pictures do not use the fixture's own page.
  PicturesOfPage([] { return std::make_unique<CPPagePlayback>(); }, "playback");
}

// Needs no page, as the text depends on the number alone. The sign picks the side and is then
// dropped: -30 reads "L +30%", and 0 has a text of its own.
TEST(PlaybackBalanceText, SaysWhichSideIsLouder) {
  EXPECT_EQ(BalanceText(-30), L"L +30%");
  EXPECT_EQ(BalanceText(20), L"R +20%");
  EXPECT_EQ(BalanceText(0), L"L = R");
}

}  // namespace
