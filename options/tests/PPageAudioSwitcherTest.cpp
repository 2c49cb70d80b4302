// The Audio Switcher page: the settings shown and stored in range, the
// mapping grid toggled within the channel count, a channel count out of
// range kept a row of the table, the boost heard at once with its warning
// shown once, and a previewed boost taken back by Cancel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "filters/audio/switcher/AudioSwitcher.h"
#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "options/PPageAudioSwitcher.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/com/objbase.h"
#include "platform/comctl/commctrl.h"
#include "platform/dshow/uuids.h"

namespace {

using namespace qmv::options_test;

class PPageAudioSwitcherTest : public PageTest<CPPageAudioSwitcher> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    GetOptionsFrameHooks().setAudioBoost = [this](int percent) { boosts.push_back(percent); };
    GetOptionsFrameHooks().updateControlState = [this](int code) { codes.push_back(code); };
  }
  void TearDown() override {
    PageTest::TearDown();
    unsetenv("QMV_ANSWERS");
  }
  void MoveBoost(int position) {
    page.m_boostCtrl.SetPos(position);
    page.SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, position),
                     reinterpret_cast<LPARAM>(page.m_boostCtrl.m_hWnd));
  }
  std::vector<int> boosts, codes;
};

TEST_F(PPageAudioSwitcherTest, ApplyStoresTheSettingsInRange) {
  settings().AudioNormalize = true;
  settings().AudioMaxNormFactor = 400;
  settings().ReplayGainMode = 1;
  Open();
  EXPECT_TRUE(Checked(page, IDC_AS_NORMALIZE));
  EXPECT_EQ(Text(page, IDC_AS_MAX_AMP), L"400");
  EXPECT_EQ(Selected(page, IDC_AS_REPLAYGAIN), 1);
  Idle(page);
  EXPECT_TRUE(Enabled(page, IDC_AS_PREAMP));
  EXPECT_FALSE(Shown(page, IDC_AS_GRID));
  SetText(page, IDC_AS_MAX_AMP, L"5000");
  SetText(page, IDC_AS_PREAMP, L"-40");
  SetText(page, IDC_AS_TIMESHIFT, L"-250");
  Click(page, IDC_AS_TIMESHIFT_CHECK);
  Choose(page, IDC_AS_REPLAYGAIN, 0);
  Idle(page);
  EXPECT_FALSE(Enabled(page, IDC_AS_PREAMP));
  EXPECT_FALSE(Enabled(page, IDC_AS_PREVENT_CLIPPING));
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(settings().AudioMaxNormFactor, 1000);
  EXPECT_EQ(settings().ReplayGainPreamp, -15);
  EXPECT_EQ(settings().AudioTimeShift, -250);
  EXPECT_TRUE(settings().EnableAudioTimeShift);
  EXPECT_EQ(settings().ReplayGainMode, 0);
  EXPECT_EQ(codes, std::vector<int>{5});
  auto next = Reloaded();
  EXPECT_EQ(next->AudioMaxNormFactor, 1000);
  EXPECT_EQ(next->AudioTimeShift, -250);
}

TEST_F(PPageAudioSwitcherTest, TheGridTogglesOnlyWithinTheChannelCount) {
  setenv("QMV_ANSWERS", "messagebox text=\"WARNING: Channel mapping*\" -> yes", 1);
  settings().SpeakerChannels = 2;
  CAppSettings::BuildDefaultSpeakerMatrix(settings().SpeakerToChannelMapping);
  const DWORD before = settings().SpeakerToChannelMapping[1][0];
  Open();
  Click(page, IDC_AS_CUSTOM_MAPPING);
  EXPECT_TRUE(Shown(page, IDC_AS_GRID));
  EXPECT_EQ(page.m_grid.GetItemCount(), 19);
  page.ToggleCell(1, 2);  // Front Left from channel 2
  EXPECT_EQ(page.speakerToChannelMap[1][0], before ^ 2u);
  page.ToggleCell(1, 3);  // beyond two channels: nothing
  page.ToggleCell(0, 1);  // the numbers' row: nothing
  page.ToggleCell(3, 0);  // the names' column: nothing
  EXPECT_EQ(page.speakerToChannelMap[1][0], before ^ 2u);
  EXPECT_TRUE(ApplyEnabled(sheet));

  // A count out of range stays a row of the table.
  for (const wchar_t* typed : {L"0", L"40"}) {
    SetText(page, IDC_AS_CHANNELS, typed);
    EXPECT_GE(page.inputChannels, 1);
    EXPECT_LE(page.inputChannels, 18);
  }
  EXPECT_EQ(Text(page, IDC_AS_CHANNELS), L"18");
  const DWORD last = page.speakerToChannelMap[17][17];
  page.ToggleCell(18, 18);
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_TRUE(settings().CustomChannelMapping);
  EXPECT_EQ(settings().SpeakerChannels, 18);
  EXPECT_EQ(settings().SpeakerToChannelMapping[1][0], before ^ 2u);
  auto next = Reloaded();
  EXPECT_EQ(next->SpeakerToChannelMapping[1][0], before ^ 2u);
  EXPECT_EQ(next->SpeakerToChannelMapping[17][17], last ^ (1u << 17));
}

TEST_F(PPageAudioSwitcherTest, DecliningTheMappingWarningKeepsItOff) {
  setenv("QMV_ANSWERS", "messagebox text=\"WARNING: Channel mapping*\" -> no", 1);
  Open();
  Click(page, IDC_AS_CUSTOM_MAPPING);
  EXPECT_FALSE(Checked(page, IDC_AS_CUSTOM_MAPPING));
  EXPECT_FALSE(Shown(page, IDC_AS_GRID));
}

TEST_F(PPageAudioSwitcherTest, TheBoostIsHeardAtOnceAndWarnedAboutOnce) {
  setenv("QMV_ANSWERS", "messagebox text=\"WARNING: Boosting*\" -> ok", 1);
  settings().AudioBoost = 0;
  settings().AudioBoostWarned = false;
  Open();
  MoveBoost(20);
  EXPECT_FALSE(settings().AudioBoostWarned);
  MoveBoost(21);
  EXPECT_TRUE(settings().AudioBoostWarned);
  EXPECT_EQ(boosts, (std::vector<int>{20, 21}));
  // Cancel takes the previewed boost back.
  Press(sheet, PSBTN_CANCEL);
  EXPECT_EQ(boosts.back(), 0);
  EXPECT_EQ(settings().AudioBoost, 0);
}

// The sheet makes the page with the playing graph whenever it opens: the
// switcher it looks at stays the graph's, with the references it had.
TEST(PPageAudioSwitcherGraph, ThePageOnlyBorrowsThePlayingSwitcher) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> switcher(new CAudioSwitcherFilter(nullptr, &hr));
  ASSERT_EQ(hr, S_OK);
  CComPtr<IFilterGraph> graph;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph,
                                   reinterpret_cast<void**>(&graph)));
  ASSERT_EQ(S_OK, graph->AddFilter(switcher, L"Audio Switcher"));
  const auto references = [&] {
    switcher.p->AddRef();
    return switcher.p->Release();
  };
  const ULONG before = references();
  {
    CPPageAudioSwitcher page(graph);
    EXPECT_EQ(page.inputChannelMask, 0u) << "nothing plays into it";
  }
  const ULONG after = references();
  EXPECT_EQ(after, before);
  // Whatever went missing is given back, so that the graph's own release
  // below does not free the filter twice.
  for (ULONG missing = after; missing < before; ++missing) switcher.p->AddRef();
  EXPECT_EQ(S_OK, graph->RemoveFilter(switcher));
  graph.Release();
  switcher.Release();
  CoUninitialize();
}

TEST_F(PPageAudioSwitcherTest, PicturesOfThePage) {
  settings().CustomChannelMapping = true;
  PicturesOfPage([] { return std::make_unique<CPPageAudioSwitcher>(); }, "audioswitcher");
}

}  // namespace
