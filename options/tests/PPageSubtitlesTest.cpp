// The Subtitles page: it shows the settings (the texture size by its list
// entry), keeps the delay step and the animation values in their ranges on
// Apply, re-applies the subtitle layout only when placement or aspect
// changed, and names the delay commands' keys in the step's tooltip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "options/PPageSubtitles.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/comctl/commctrl.h"
#include "theme/ThemeHotkey.h"

namespace {

using namespace qmv::options_test;

// Counts in reapplied how often the page asks for a new subtitle layout. The base SetUp runs
// first, so the settings written after it stand; a test that needs others writes them before Open.
class PPageSubtitlesTest : public PageTest<CPPageSubtitles> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    setenv("QMV_ANSWERS", "messagebox -> ok", 1);
    GetOptionsFrameHooks().reapplySubtitleLayout = [this] { ++reapplied; };
    // The internal renderer draws the subtitles (libass keeps no queue).
    settings().RenderSSAUsingLibass = false;
    settings().RenderSRTUsingLibass = false;
    settings().SubtitleARCompensation = true;
  }
  void TearDown() override {
    PageTest::TearDown();
    unsetenv("QMV_ANSWERS");
  }
  int reapplied = 0;
};

// An unlisted size does not go to the nearest entry: 620x500 gives 4 although 640x480 is entry 0.
// At a width of 1920 entry 5 begins at a height of 1200, and 1199 still gives 4.
TEST(SubtitleTextureEntry, PicksTheEntryForTheStoredSize) {
  struct Case {
    int width, height, entry;
  } cases[] = {{620, 500, 4},   {640, 480, 0},   {800, 600, 1},   {1280, 720, 2},   {1600, 900, 3},
               {1920, 1199, 4}, {1920, 1200, 5}, {2560, 1500, 6}, {2560, 1600, 7}, {4096, 2160, 8}};
  for (const Case& c : cases) EXPECT_EQ(SubtitleTextureEntry(c.width, c.height), c.entry) << c.width << "x" << c.height;
}

TEST_F(PPageSubtitlesTest, ApplyKeepsTheValuesInTheirRanges) {
  // These values are set before Open, which shows them uncorrected except for the size: the rate 5
  // stays 5 until Apply makes it 10. The size 620x500 is shown as entry 4, 1920x1080, and Apply
  // stores what the list shows.
  settings().SPCMaxResX = 620;
  settings().SPCMaxResY = 500;
  settings().SubtitleAnimationRate = 5;
  settings().RenderAtWhenSubtitleAnimationIsDisabled = -3;
  settings().SPCSize2 = 200;
  Open();
  EXPECT_EQ(Text(page, IDC_SUBS_MAX_RES), L"1920x1080");
  EXPECT_EQ(Text(page, IDC_SUBS_ANIMATE_RATE), L"5");
  EXPECT_EQ(Text(page, IDC_SUBS_BUFFERS), L"200");
  EXPECT_TRUE(Checked(page, IDC_SUBS_AR_COMPENSATION));
  struct Case {
    const wchar_t* step;
    int stored;
  } cases[] = {{L"9", 500}, {L"0", 500}, {L"10", 10}};
  // A step of 9 or 0 is not raised to 10 but replaced by 500. The valid 10 comes last, so the
  // value read back at the end is the typed one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    SetText(page, IDC_SUBS_DELAY_STEP, c.step);
    Press(sheet, PSBTN_APPLYNOW);
    EXPECT_EQ(settings().SubDelayInterval, c.stored);
  }
  EXPECT_EQ(settings().SPCMaxResX, 1920);
  EXPECT_EQ(settings().SPCMaxResY, 1080);
  EXPECT_EQ(settings().SubtitleAnimationRate, 10);
  EXPECT_EQ(settings().RenderAtWhenSubtitleAnimationIsDisabled, 0);
  EXPECT_EQ(settings().SPCSize2, 200);
  // Only the texture group changed: the playing subtitles are left alone.
  EXPECT_EQ(reapplied, 0);
  EXPECT_GT(mainWindow->saveRequests, 0);
  const auto stored = Reloaded();
  EXPECT_EQ(stored->SPCMaxResX, 1920);
  EXPECT_EQ(stored->SubDelayInterval, 10);
}

TEST_F(PPageSubtitlesTest, AnEmptiedDelayStepComesBack) {
  // 250 is neither the fallback of 500 nor the lowest step of 10, so its return shows that the box
  // takes the stored value again, without waiting for Apply.
  settings().SubDelayInterval = 250;
  Open();
  SetText(page, IDC_SUBS_DELAY_STEP, L"");
  EXPECT_EQ(Text(page, IDC_SUBS_DELAY_STEP), L"250");
  EXPECT_TRUE(ApplyEnabled(sheet));
}

TEST_F(PPageSubtitlesTest, PlacementChangesReachThePlayingSubtitles) {
  settings().SPOverridePlacement = false;
  Open();
  Idle(page);
  EXPECT_FALSE(Enabled(page, IDC_SUBS_HOR_POS));
  Click(page, IDC_SUBS_OVERRIDE);
  Idle(page);
  EXPECT_TRUE(Enabled(page, IDC_SUBS_HOR_POS));
  page.m_horPosCtrl.SetPos32(30);
  // Two placement settings have changed by now, the override and the position, yet one Apply lays
  // out the subtitles once.
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_TRUE(settings().SPOverridePlacement);
  EXPECT_EQ(settings().SPHorPos, 30);
  EXPECT_EQ(reapplied, 1);
  Click(page, IDC_SUBS_AR_COMPENSATION);
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_FALSE(settings().SubtitleARCompensation);
  EXPECT_EQ(reapplied, 2);
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(reapplied, 2);
}

TEST_F(PPageSubtitlesTest, TheDependentControlsFollowTheBoxes) {
  settings().SPCSize2 = 0;
  settings().DisableSubtitleAnimation = false;
  Open();
  Idle(page);
  EXPECT_FALSE(Enabled(page, IDC_SUBS_ALLOW_DROPPING));
  EXPECT_TRUE(Enabled(page, IDC_SUBS_ANIMATE_RATE));
  EXPECT_FALSE(Enabled(page, IDC_SUBS_RENDER_AT));
  // Both edits come before a single Idle, so one update has to enable dropping and swap the rate
  // for the render position.
  page.m_bufferCtrl.SetPos32(4);
  Click(page, IDC_SUBS_DISABLE_ANIMATION);
  Idle(page);
  EXPECT_TRUE(Enabled(page, IDC_SUBS_ALLOW_DROPPING));
  EXPECT_FALSE(Enabled(page, IDC_SUBS_ANIMATE_RATE));
  EXPECT_TRUE(Enabled(page, IDC_SUBS_RENDER_AT));
  Press(sheet, PSBTN_CANCEL);
  EXPECT_EQ(settings().SPCSize2, 0);
  EXPECT_FALSE(settings().DisableSubtitleAnimation);
}

TEST_F(PPageSubtitlesTest, LibassRenderingEmptiesTheQueueAtOnce) {
  settings().SPCSize2 = 6;
  // This replaces the fixture's value before Open. Leaving by Cancel shows that the queue is
  // emptied without an Apply: 6 has still become 0.
  settings().RenderSSAUsingLibass = true;
  Open();
  Press(sheet, PSBTN_CANCEL);
  EXPECT_EQ(settings().SPCSize2, 0);
}

TEST_F(PPageSubtitlesTest, TheDelayStepsTooltipNamesTheKeys) {
  for (wmcmd& binding : settings().wmcmds) {
    if (binding.cmd == 24000) binding.key = 0;
    if (binding.cmd == 24001) {
      binding.key = VK_F2;
      binding.fVirt = FVIRTKEY | FCONTROL;
    }
  }
  Open();
  CString increase;
  FormatHotkeyText(VK_F2, FVIRTKEY | FCONTROL, increase);
  NMTTDISPINFOW request{};
  request.hdr.hwndFrom = page.m_wndToolTip.GetSafeHwnd();
  // With TTF_IDISHWND idFrom holds a window handle rather than a control id, so the page has to
  // recognise the edit box by its handle. SendMessage returns after the handler, so lpszText can
  // be read at once.
  request.hdr.idFrom = reinterpret_cast<UINT_PTR>(::GetDlgItem(page.m_hWnd, IDC_SUBS_DELAY_STEP));
  request.hdr.code = TTN_NEEDTEXTW;
  request.uFlags = TTF_IDISHWND;
  page.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&request));
  ASSERT_NE(request.lpszText, nullptr);
  EXPECT_EQ(std::wstring(request.lpszText),
            L"The subtitle delay will be decreased/increased by this value each time the corresponding hotkeys are "
            L"used (<not defined>/" +
                std::wstring(increase.GetString()) + L").");
  // The expected text is built from this same string, so if it were empty the comparison above
  // could pass without naming a key.
  EXPECT_FALSE(increase.IsEmpty());
}

TEST_F(PPageSubtitlesTest, PicturesOfThePage) {
  PicturesOfPage([] { return std::make_unique<CPPageSubtitles>(); }, "subtitles");
}

}  // namespace
