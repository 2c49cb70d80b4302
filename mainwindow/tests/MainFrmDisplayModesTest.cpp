// Full screen in the display mode of the film's frame rate: the modes the
// frame puts on the virtual monitors, where its windows go in them, the
// sound's delay, the default mode when full screen ends, the pause while
// the display switches, and what is left when the player ends. Also the
// cloak the frame wears while it switches, and full screen at start-up.
#include <cstdlib>
#include <string>

#include "filters/audio/switcher/AudioSwitcher.h"
#include "mainwindow/DisplayModeRules.h"
#include "mainwindow/FullscreenWnd.h"
#include "mainwindow/tests/MenusTestFixture.h"
#include "platform/user/Monitors.h"
#include "platform/dwm/dwmapi.h"
#include "platform/gdi/surface.h"
#include "platform/user/SimulatedTimers.h"
#include "platform/user/WindowCapture.h"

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

bool Cloaked(HWND window) {
  DWORD cloaked = 0;
  EXPECT_EQ(::DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof(cloaked)), S_OK);
  return cloaked != 0;
}

// With FullscreenDelay the screen never sees the window half changed: it is
// cloaked from the switch until the delay is up, and a switch asked for
// meanwhile is not made.
TEST_F(MainFrmDisplayModesTest, TheWindowIsCloakedWhileItSwitchesForTheFullscreenDelay) {
  m_app.m_pSettings->autoChangeFSMode.bEnabled = false;
  ASSERT_NO_FATAL_FAILURE(OpenOnly(Film("film25", "25")));
  m_frame->SetWindowPos(nullptr, 100, 120, 640, 400, SWP_NOZORDER);
  m_frame->ShowWindow(SW_SHOWNA);
  const HWND window = m_frame->GetSafeHwnd();
  user::SimulatedTimerClock clock;
  for (int delay : {0, 300}) {
    SCOPED_TRACE(delay);
    m_app.m_pSettings->FullscreenDelay = delay;
    Command(ID_VIEW_FULLSCREEN);
    ASSERT_TRUE(m_frame->m_fFullScreen);
    EXPECT_EQ(WindowRect(m_frame.get()), CRect(0, 0, 1920, 1080));
    EXPECT_EQ(Cloaked(window), delay > 0);
    Command(ID_VIEW_FULLSCREEN);
    EXPECT_EQ(m_frame->m_fFullScreen, delay > 0) << "no switch while the last one settles";
    clock.Advance(299);
    RunPosted();
    EXPECT_EQ(Cloaked(window), delay > 0) << "the delay is not up";
    clock.Advance(1);
    RunPosted();
    EXPECT_FALSE(Cloaked(window));
    EXPECT_FALSE(m_frame->m_fullscreenCloaked);
    if (delay > 0) {
      // Shown again: the frame covers the monitor with the film's picture.
      ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      auto picture = user::CaptureWindow(window);
      ASSERT_TRUE(picture);
      EXPECT_EQ(picture->Width(), 1920);
      EXPECT_EQ(picture->Height(), 1080);
      Command(ID_VIEW_FULLSCREEN);
      EXPECT_FALSE(m_frame->m_fFullScreen) << "the next switch is made";
      EXPECT_TRUE(Cloaked(window)) << "and cloaked in its turn";
      clock.Advance(300);
      RunPosted();
      EXPECT_FALSE(Cloaked(window));
    }
    EXPECT_EQ(WindowRect(m_frame.get()), CRect(100, 120, 740, 520)) << "back where it was";
  }
}

// Full screen at start-up: /fullscreen, unless only sound was given, or /add
// or /thumbnails; or the last run ended in full screen. With the full-screen
// monitor another than the window's, the first film goes full screen there.
TEST_F(MainFrmDisplayModesTest, StartUpGoesFullScreenWhenTheCommandLineOrTheLastRunSaysSo) {
  CAppSettings& s = *m_app.m_pSettings;
  s.autoChangeFSMode.bEnabled = false;
  if (!s.m_Formats.FindCategoryByExt(L"wav", true)) s.m_Formats.BuildTable(false);
  s.RememberWindowSize = s.RememberWindowPos = true;
  s.DSVidRen = 11;  // as the main player's settings always have it
  m_frame->SetWindowPos(nullptr, 100, 120, 640, 400, SWP_NOZORDER);
  struct Case {
    const char* name;
    ULONGLONG flags;
    std::vector<CString> files;
    bool lastFullScreen;
    bool fullScreen, d3dPending;
  };
  const Case cases[] = {
      {"a film", CLF_FULLSCREEN, {L"C:\\films\\a.mkv"}, false, true, false},
      {"nothing named", CLF_FULLSCREEN, {}, false, true, false},
      {"sound alone", CLF_FULLSCREEN, {L"a.wav", L"b.flac"}, false, false, false},
      {"sound and a film", CLF_FULLSCREEN, {L"a.wav", L"b.avi"}, false, true, false},
      {"a name without extension", CLF_FULLSCREEN, {L"C:\\v.1\\clip"}, false, true, false},
      {"added to the playlist", CLF_FULLSCREEN | CLF_ADD, {L"a.mkv"}, false, false, false},
      {"thumbnails", CLF_FULLSCREEN | CLF_THUMBNAILS, {L"a.mkv"}, false, false, false},
      {"the last run ended in it", 0, {L"a.wav"}, true, true, false},
      {"Direct3D asked for", CLF_FULLSCREEN | CLF_D3DFULLSCREEN, {L"a.mkv"}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.commandLineFlags = c.flags;
    s.commandLineFiles = c.files;
    s.LastFullScreen = c.lastFullScreen;
    m_frame->m_autoFullScreen = m_frame->m_startD3DFullScreenPending = false;
    m_frame->ApplyStartupFullscreen();
    EXPECT_EQ(m_frame->m_fFullScreen, c.fullScreen);
    EXPECT_EQ(m_frame->m_autoFullScreen, c.fullScreen) << "entered by the player itself";
    EXPECT_EQ(m_frame->m_startD3DFullScreenPending, c.d3dPending);
    if (c.fullScreen) EXPECT_EQ(WindowRect(m_frame.get()), CRect(0, 0, 1920, 1080));
    if (c.fullScreen || c.d3dPending) EXPECT_EQ(s.commandLineFlags & CLF_FULLSCREEN, 0u) << "/fullscreen is used up";
    if (m_frame->m_fFullScreen) m_frame->ToggleFullscreen(true, true);
    EXPECT_FALSE(m_frame->m_autoFullScreen);
  }

  // The full-screen monitor is the second one: the window stays until a
  // film opens, whose picture then fills that monitor.
  user::SetMonitors({Monitor({0, 0, 1920, 1080}, true), Monitor({1920, 0, 3840, 1080}, false)});
  s.FullScreenMonitor = L"\\\\.\\DISPLAY2";
  s.FullscreenSeparateControls = true;
  s.ControlState = 1;
  s.commandLineFlags = CLF_FULLSCREEN;
  s.commandLineFiles = {L"film25.mkv"};
  s.LastFullScreen = false;
  m_frame->ApplyStartupFullscreen();
  EXPECT_FALSE(m_frame->m_fFullScreen);
  EXPECT_TRUE(m_frame->m_startFullScreenOnOtherMonitorPending);
  ASSERT_NO_FATAL_FAILURE(OpenOnly(Film("film25", "25")));
  EXPECT_TRUE(m_frame->m_fFullScreen);
  EXPECT_FALSE(m_frame->m_startFullScreenOnOtherMonitorPending);
  CFullscreenWnd* separate = m_frame->GetFullscreenWnd();
  ASSERT_TRUE(separate && separate->GetSafeHwnd());
  EXPECT_EQ(WindowRect(separate), CRect(1920, 0, 3840, 1080));
  EXPECT_NE(WindowRect(m_frame.get()), CRect(0, 0, 1920, 1080)) << "the main window stays with its controls";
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
