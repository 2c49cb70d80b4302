// Full screen in the display mode of the film's frame rate: the modes the
// frame puts on the virtual monitors, where its windows go in them, the
// sound's delay, the default mode when full screen ends, the pause while
// the display switches, and what is left when the player ends.
#include <cstdlib>
#include <string>

#include "filters/audio/switcher/AudioSwitcher.h"
#include "mainwindow/DisplayModeRules.h"
#include "mainwindow/FullscreenWnd.h"
#include "mainwindow/tests/MenusTestFixture.h"
#include "platform/user/Monitors.h"
#include "platform/user/SimulatedTimers.h"

namespace {

using namespace menus_test;
namespace user = qmv::platform::user;

AutoChangeMode Rule(bool checked, double from, double to, int delayMs, int width, int height, int freq) {
  AutoChangeMode rule;
  rule.bChecked = checked;
  rule.dFrameRateStart = from;
  rule.dFrameRateStop = to;
  rule.msAudioDelay = delayMs;
  rule.dm = {true, 32, freq, width, height, 0};
  return rule;
}

TEST(DisplayModeRules, TheFirstCheckedRuleHoldingTheRateWinsElseTheFirstRulesMode) {
  const std::vector<AutoChangeMode> rules = {
      Rule(true, 23.5, 24.5, 10, 1920, 1080, 24), Rule(false, 29.9, 30.1, 20, 1920, 1080, 30),
      Rule(true, 24.9, 25.1, 30, 1920, 1080, 50), Rule(true, 20, 60, 40, 1280, 720, 60),
      Rule(true, 59, 61, 50, 1920, 1080, 60)};
  struct Case {
    double rate;
    int freq, width, delayMs;
  };
  const Case cases[] = {
      {23.976, 24, 1920, 10}, {23.5, 24, 1920, 10}, {24.5, 24, 1920, 10},  // both ends belong to the range
      {25.0, 50, 1920, 30},   {30.0, 60, 1280, 40},                        // the unchecked rule is passed by
      {60.0, 60, 1280, 40},                                                // a broad range hides a later one
      {0.0, 24, 1920, -7},    {90.0, 24, 1920, -7},                        // none: the first rule's mode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const auto choice = mainwindow::ChooseDisplayModeRule(rules, c.rate, -7);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->mode.freq, c.freq);
    EXPECT_EQ(choice->mode.width, c.width);
    EXPECT_EQ(choice->audioDelayMs, c.delayMs);
  }
  EXPECT_FALSE(mainwindow::ChooseDisplayModeRule({}, 24.0, 0));

  EXPECT_DOUBLE_EQ(mainwindow::FrameRateOfFrameDuration(417083), 10000000.0 / 417083);
  EXPECT_DOUBLE_EQ(mainwindow::FrameRateOfFrameDuration(0), 10000000.0);
  EXPECT_DOUBLE_EQ(mainwindow::FrameRateOfDvdTimeCode(DVD_TC_FLAG_30fps), 30.0);
  EXPECT_DOUBLE_EQ(mainwindow::FrameRateOfDvdTimeCode(DVD_TC_FLAG_DropFrame), 29.97);
  EXPECT_DOUBLE_EQ(mainwindow::FrameRateOfDvdTimeCode(DVD_TC_FLAG_25fps), 25.0);
  EXPECT_DOUBLE_EQ(mainwindow::FrameRateOfDvdTimeCode(0), 25.0);
}

class MainFrmDisplayModesTest : public MainFrmMenusTest {
 protected:
  void SetUp() override {
    m_monitors = user::Monitors();
    user::SetMonitors({Monitor({0, 0, 1920, 1080}, true)});
    MainFrmMenusTest::SetUp();
    user::ClearDisplayModeChanges();
    CAppSettings& s = *m_app.m_pSettings;
    s.autoChangeFSMode.bEnabled = true;
    s.autoChangeFSMode.bApplyDefaultModeAtFSExit = true;
    s.autoChangeFSMode.bRestoreResAfterProgExit = true;
    s.autoChangeFSMode.uDelay = 0;
    s.autoChangeFSMode.modes = {Rule(true, 23.5, 24.5, 0, 1920, 1080, 24), Rule(true, 24.9, 25.1, 120, 1280, 720, 50)};
    s.EnableAudioTimeShift = true;
    s.AudioTimeShift = -40;
  }
  void TearDown() override {
    MainFrmMenusTest::TearDown();
    user::SetMonitors(m_monitors);
  }
  static user::MonitorDesc Monitor(RECT rect, bool primary) {
    user::MonitorDesc m;
    m.rect = m.work = rect;
    m.mode = {1920, 1080, 60, 32};
    m.modes = {m.mode, {1920, 1080, 24, 32}, {1920, 1080, 50, 32}, {1280, 720, 50, 32}};
    m.primary = primary;
    return m;
  }
  // A second monitor right of the first, chosen for full screen as the Full
  // Screen options page stores it.
  CAppSettings& FullScreenOnTheSecondMonitor() {
    user::SetMonitors({Monitor({0, 0, 1920, 1080}, true), Monitor({1920, 0, 3840, 1080}, false)});
    CAppSettings& s = *m_app.m_pSettings;
    s.FullScreenMonitor = L"\\\\.\\DISPLAY2";
    s.FullScreenMonitorDevice = L"QMV Virtual Display Adapter";
    return s;
  }
  // One second of a test picture at `rate` frames per second, with a tone.
  CStringW Film(const std::string& name, const std::string& rate) {
    const fs::path file = m_folder / (name + ".mkv");
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=" + rate +
                                ":duration=1 -f lavfi -i sine=f=440:duration=1 -c:v mpeg4 -c:a aac '" + file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return CStringW(file.wstring().c_str());
  }
  void OpenOnly(const CStringW& film) {
    if (m_frame->GetLoadState() != MediaLoadState::Closed) {
      Command(ID_FILE_CLOSEMEDIA);
      ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));
    }
    m_playlist->Clear();
    ASSERT_NO_FATAL_FAILURE(OpenFilmEntry(film));
  }
  CRect WindowRect(CWnd* window) const {
    CRect rect;
    window->GetWindowRect(&rect);
    return rect;
  }
  DEVMODEW Current(const wchar_t* device) const {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    EXPECT_TRUE(::EnumDisplaySettingsW(device, ENUM_CURRENT_SETTINGS, &mode));
    return mode;
  }
  REFERENCE_TIME TimeShift() const {
    ATL::CComQIPtr<IAudioSwitcherFilter> switcher(m_frame->FindAudioSwitcher());
    EXPECT_TRUE(switcher) << "the audio switcher sits in the graph";
    return switcher ? switcher->GetTimeShift() : -1;
  }

  std::vector<user::MonitorDesc> m_monitors;
};

TEST_F(MainFrmDisplayModesTest, FullScreenTakesTheModeOfTheFilmsRateAndLeavesInTheFirstRulesMode) {
  struct Case {
    const char* rate;
    DWORD width, height, freq;
    REFERENCE_TIME shift;
    size_t changesEntering, changesLeaving;  // a mode already in use is not set again
  };
  const Case cases[] = {
      {"24000/1001", 1920, 1080, 24, 0, 1, 0},
      {"25", 1280, 720, 50, 120 * 10000, 1, 1},
      {"30", 1920, 1080, 24, -40 * 10000, 0, 0},  // no rule: the first one's mode, the sound's own delay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    ASSERT_NO_FATAL_FAILURE(OpenOnly(Film(std::string("film") + c.rate[0] + c.rate[1], c.rate)));
    m_frame->SetWindowPos(nullptr, 100, 120, 640, 400, SWP_NOZORDER);
    const CRect windowed = WindowRect(m_frame.get());
    user::ClearDisplayModeChanges();

    Command(ID_VIEW_FULLSCREEN);
    ASSERT_TRUE(m_frame->m_fFullScreen);
    const DEVMODEW now = Current(nullptr);
    EXPECT_EQ(now.dmPelsWidth, c.width);
    EXPECT_EQ(now.dmPelsHeight, c.height);
    EXPECT_EQ(now.dmDisplayFrequency, c.freq);
    const auto entered = user::DisplayModeChanges();
    ASSERT_EQ(entered.size(), c.changesEntering);
    if (!entered.empty()) {
      EXPECT_EQ(entered[0].flags, static_cast<DWORD>(CDS_FULLSCREEN)) << "the system puts it back at the end";
    }
    EXPECT_EQ(WindowRect(m_frame.get()), CRect(0, 0, static_cast<int>(c.width), static_cast<int>(c.height)))
        << "the window covers the monitor in its new mode";
    EXPECT_EQ(TimeShift(), c.shift);

    user::ClearDisplayModeChanges();
    Command(ID_VIEW_FULLSCREEN);
    ASSERT_FALSE(m_frame->m_fFullScreen);
    const DEVMODEW after = Current(nullptr);
    EXPECT_EQ(after.dmPelsWidth, 1920u);
    EXPECT_EQ(after.dmDisplayFrequency, 24u) << "the first rule's mode";
    EXPECT_EQ(user::DisplayModeChanges().size(), c.changesLeaving);
    EXPECT_EQ(WindowRect(m_frame.get()), windowed);
    EXPECT_EQ(TimeShift(), -40 * 10000) << "the default mode's delay";
  }

  // Full screen without the mode change leaves the display as it is.
  user::ClearDisplayModeChanges();
  Command(ID_VIEW_FULLSCREEN_SECONDARY);
  ASSERT_TRUE(m_frame->m_fFullScreen);
  EXPECT_TRUE(user::DisplayModeChanges().empty());
  Command(ID_VIEW_FULLSCREEN_SECONDARY);

  // The player's end gives the display back the mode it had.
  user::EndProcessDisplayModes();
  EXPECT_EQ(Current(nullptr).dmDisplayFrequency, 60u);
}

TEST_F(MainFrmDisplayModesTest, TheSeparateWindowCoversTheChosenMonitorInTheFilmsMode) {
  CAppSettings& s = FullScreenOnTheSecondMonitor();
  s.autoChangeFSMode.bRestoreResAfterProgExit = false;
  ASSERT_NO_FATAL_FAILURE(OpenOnly(Film("film25", "25")));
  m_frame->SetWindowPos(nullptr, 100, 120, 640, 400, SWP_NOZORDER);
  const CRect windowed = WindowRect(m_frame.get());
  user::ClearDisplayModeChanges();

  Command(ID_VIEW_FULLSCREEN);
  ASSERT_TRUE(m_frame->m_fFullScreen);
  CFullscreenWnd* separate = m_frame->GetFullscreenWnd();
  ASSERT_TRUE(separate && separate->GetSafeHwnd()) << "the video goes to a window of its own";
  const auto changes = user::DisplayModeChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].monitor, 1u);
  EXPECT_EQ(changes[0].mode.width, 1280u);
  EXPECT_EQ(changes[0].mode.refresh, 50u);
  EXPECT_EQ(changes[0].flags, 0u) << "a lasting change when the mode is not to be restored";
  EXPECT_EQ(WindowRect(separate), CRect(1920, 0, 3200, 720));
  EXPECT_EQ(WindowRect(m_frame.get()), windowed) << "the main window stays with its controls";
  EXPECT_EQ(Current(nullptr).dmDisplayFrequency, 60u) << "the main window's monitor is left alone";

  Command(ID_VIEW_FULLSCREEN);
  ASSERT_FALSE(m_frame->m_fFullScreen);
  EXPECT_EQ(Current(L"\\\\.\\DISPLAY2").dmDisplayFrequency, 24u) << "the first rule's mode";
  user::EndProcessDisplayModes();
  EXPECT_EQ(Current(L"\\\\.\\DISPLAY2").dmDisplayFrequency, 24u) << "a lasting change outlives the player";
}

TEST_F(MainFrmDisplayModesTest, PlaybackWaitsWhileTheDisplaySwitchesAndGoesOnAfterTheDelay) {
  m_app.m_pSettings->autoChangeFSMode.uDelay = 2;
  ASSERT_NO_FATAL_FAILURE(OpenOnly(Film("film25", "25")));
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetMediaState() == State_Running; }));
  user::SimulatedTimerClock clock;
  Command(ID_VIEW_FULLSCREEN);
  ASSERT_EQ(Current(nullptr).dmDisplayFrequency, 50u);
  EXPECT_EQ(m_frame->GetMediaState(), State_Paused);
  clock.Advance(1999);
  RunPosted();
  EXPECT_EQ(m_frame->GetMediaState(), State_Paused) << "the two seconds are not up";
  clock.Advance(1);
  RunPosted();
  EXPECT_EQ(m_frame->GetMediaState(), State_Running);

  // Stopped by the user during the wait: it stays stopped.
  Command(ID_VIEW_FULLSCREEN);  // back to the first rule's mode, paused again
  EXPECT_EQ(m_frame->GetMediaState(), State_Paused);
  Command(ID_PLAY_STOP);
  clock.Advance(2000);
  RunPosted();
  EXPECT_EQ(m_frame->GetMediaState(), State_Stopped);
}

// With the picture in its own full-screen window on the other monitor, the
// options open over it when the renderer allows dialogs in full screen, and
// over the main window otherwise.
TEST_F(MainFrmDisplayModesTest, TheOptionsOpenOverTheSeparateFullScreenWindowWhenDialogsMayShowThere) {
  CAppSettings& s = FullScreenOnTheSecondMonitor();
  s.autoChangeFSMode.bEnabled = false;
  ASSERT_NO_FATAL_FAILURE(OpenOnly(Film("film24", "24")));
  Command(ID_VIEW_FULLSCREEN);
  CFullscreenWnd* separate = m_frame->GetFullscreenWnd();
  ASSERT_TRUE(separate && separate->GetSafeHwnd());
  for (const bool overFullScreen : {true, false}) {
    SCOPED_TRACE(overFullScreen ? "dialogs in full screen" : "dialogs on the main window");
    s.m_rendererSettings.VMRFullscreenGUISupport = overFullScreen;
    HWND owner = nullptr;
    WhenThreadWindowShows(
        [](HWND window) {
          wchar_t title[16] = {};
          ::GetWindowTextW(window, title, 16);
          return std::wstring(title) == L"Options";
        },
        [&](HWND sheet) {
          owner = ::GetWindow(sheet, GW_OWNER);
          ::PostMessageW(sheet, WM_COMMAND, IDCANCEL, 0);
        });
    Command(ID_VIEW_OPTIONS);
    EXPECT_EQ(owner, overFullScreen ? separate->GetSafeHwnd() : m_frame->GetSafeHwnd());
  }
  Command(ID_VIEW_FULLSCREEN);
}

}  // namespace
