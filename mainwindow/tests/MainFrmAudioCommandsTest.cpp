// Volume, mute, the audio switcher's boost and toggles and the colour
// commands on the real frame playing a WAV tone through the audio switcher.
#include "filters/audio/switcher/AudioSwitcher.h"
#include "mainwindow/tests/MenusTestFixture.h"
#include "panels/OSD.h"
#include "panels/PlayerToolBar.h"

namespace {

using namespace menus_test;

class MainFrmAudioCommandsTest : public MainFrmMenusTest {
 protected:
  // Empty when there is no OSD, so a test can compare without checking for one.
  CString OsdText() const { return m_frame->GetOsd() ? m_frame->GetOsd()->GetMessageText() : CString(); }
  LONG GraphVolume() const {
    // Real volumes run from -10000 to 0, so 12345 coming back means the graph offered no
    // IBasicAudio or the read failed.
    LONG volume = 12345;
    ATL::CComQIPtr<IBasicAudio> audio = m_frame->m_pGB;
    if (audio) EXPECT_EQ(S_OK, audio->get_Volume(&volume));
    return volume;
  }
  ATL::CComQIPtr<IAudioSwitcherFilter> Switcher() const {
    // The result tests false when the filter is missing or lacks the interface, which is why tests
    // assert on Switcher() before calling through it.
    return ATL::CComQIPtr<IAudioSwitcherFilter>(m_frame->FindAudioSwitcher());
  }
};

// Steps are clamped at both ends: 298 + 5 stops at 300 and 3 - 5 stops at 0. MIN and MAX jump to
// the ends whatever the step. No file is opened, so the stored setting changes without a playing
// switcher.
TEST_F(MainFrmAudioCommandsTest, BoostStepsStayWithinNoneAndThreeHundredPercent) {
  struct Case {
    int boost, step;
    UINT command;
    int expected;
  } cases[] = {{298, 5, ID_VOLUME_BOOST_INC, 300}, {3, 5, ID_VOLUME_BOOST_DEC, 0},   {100, 5, ID_VOLUME_BOOST_DEC, 95},
               {5, 5, ID_VOLUME_BOOST_DEC, 0},     {120, 5, ID_VOLUME_BOOST_MIN, 0}, {0, 5, ID_VOLUME_BOOST_MAX, 300}};
  for (const Case& c : cases) {
    // Both settings are rewritten for each case, so no case depends on the one before.
    m_app.m_pSettings->AudioBoost = c.boost;
    m_app.m_pSettings->VolumeStep = c.step;
    Command(c.command);
    EXPECT_EQ(c.expected, m_app.m_pSettings->AudioBoost) << c.boost << " " << c.command;
  }
  EXPECT_EQ(CString(), OsdText()) << "nothing plays: nothing to show";
}

TEST_F(MainFrmAudioCommandsTest, BoostReachesThePlayingSwitcher) {
  OpenAndPlay();
  ASSERT_TRUE(Switcher());
  m_app.m_pSettings->AudioBoost = 40;
  m_app.m_pSettings->VolumeStep = 10;
  Command(ID_VOLUME_BOOST_INC);
  bool normalize = true, recover = false;
  UINT maxNorm = 0, boost = 0;
  ASSERT_EQ(S_OK, Switcher()->GetGainSettingsPercent(&normalize, &maxNorm, &recover, &boost));
  // 40 plus a step of 10, read back from the filter itself and not from the settings.
  EXPECT_EQ(50u, boost);
  EXPECT_EQ(CString(L"Boost: +50%"), OsdText());
}

TEST_F(MainFrmAudioCommandsTest, VolumeKeysAndMuteSetTheGraphAndShowTheLevel) {
  OpenAndPlay();
  CPlayerToolBar* tools = m_frame->GetToolBar();
  ASSERT_TRUE(tools && tools->m_volume.GetSafeHwnd());
  m_app.m_pSettings->VolumeStep = 5;
  // The slider's page size and the stored step are kept equal, so one key press means 100 - 5 =
  // 95.
  tools->m_volume.SetPageSize(5);
  tools->m_volume.SetPosAndNotify(100);
  // The move to 100 has to settle before the command, or the checks below could see its effects
  // instead.
  RunPosted();
  Command(ID_VOLUME_DOWN);
  EXPECT_EQ(95, tools->m_volume.GetPos());
  EXPECT_EQ(tools->GetVolume(), GraphVolume());
  // IBasicAudio counts attenuation in hundredths of a decibel: 0 is full volume, so anything
  // quieter is negative.
  EXPECT_LT(GraphVolume(), 0);
  EXPECT_EQ(CString(L"Vol: 95%"), OsdText());

  Command(ID_VOLUME_MUTE);
  EXPECT_TRUE(m_app.m_pSettings->Mute);
  // -10000 is silence. The slider's 95 must survive muting, since the second mute command has to
  // bring that level back.
  EXPECT_EQ(-10000, GraphVolume());
  EXPECT_EQ(CString(L"Vol: 0%"), OsdText());
  Command(ID_VOLUME_MUTE);
  EXPECT_FALSE(m_app.m_pSettings->Mute);
  EXPECT_EQ(tools->GetVolume(), GraphVolume());
  EXPECT_EQ(CString(L"Vol: 95%"), OsdText());
}

TEST_F(MainFrmAudioCommandsTest, SwitcherTogglesAreStoredAppliedAndShown) {
  OpenAndPlay();
  ASSERT_TRUE(Switcher());
  m_app.m_pSettings->AudioNormalize = false;
  Command(ID_NORMALIZE);
  EXPECT_TRUE(m_app.m_pSettings->AudioNormalize);
  bool normalize = false, recover = false;
  UINT maxNorm = 0, boost = 0;
  ASSERT_EQ(S_OK, Switcher()->GetGainSettingsPercent(&normalize, &maxNorm, &recover, &boost));
  EXPECT_TRUE(normalize);
  EXPECT_EQ(static_cast<UINT>(m_app.m_pSettings->AudioMaxNormFactor), maxNorm);
  EXPECT_EQ(CString(L"Normalization: On"), OsdText());

  // The starting value is not forced here, so the expected text is worked out as its opposite.
  const bool wasRecover = m_app.m_pSettings->AudioNormalizeRecover;
  Command(ID_REGAIN_VOLUME);
  EXPECT_NE(wasRecover, m_app.m_pSettings->AudioNormalizeRecover);
  EXPECT_EQ(CString(wasRecover ? L"Regain volume: Off" : L"Regain volume: On"), OsdText());

  m_app.m_pSettings->CustomChannelMapping = false;
  Command(ID_CUSTOM_CHANNEL_MAPPING);
  bool custom = false;
  // GetChannelMapping needs somewhere to write the map, but only the flag is checked.
  SpeakerToChannelMap map{};
  ASSERT_EQ(S_OK, Switcher()->GetChannelMapping(&custom, map));
  EXPECT_TRUE(custom);
  EXPECT_EQ(CString(L"Custom channel mapping: On"), OsdText());
}

// A colour command that cannot be carried out must still answer on the OSD instead of doing
// nothing visible.
TEST_F(MainFrmAudioCommandsTest, ColourCommandsSayTheRendererCannot) {
  OpenAndPlay();
  Command(ID_COLOR_BRIGHTNESS_INC);
  EXPECT_EQ(CString(L"Color control is not supported"), OsdText());
}

}  // namespace
