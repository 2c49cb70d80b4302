// What the main window does before its message map: closing, the system
// menu's close, the taskbar's thumbnail buttons, the seek bar's margin, and
// the system's suspend, lock and horizontal wheel, on the real frame playing
// a WAV tone.
#include "mainwindow/tests/MenusTestFixture.h"
#include "options/OptionsHost.h"
#include "panels/PlayerSeekBar.h"
#include "platform/comctl/commctrl.h"
#include "platform/shell/taskbar.h"
#include "platform/user/InputInjector.h"
#include "routing/ArtView.h"

namespace {

using namespace menus_test;

constexpr UINT kSuspend = 0x4, kResume = 0x7;
constexpr UINT kLock = 0x7, kUnlock = 0x8;

class MainFrmWindowProcTest : public MainFrmMenusTest {
 protected:
  void TearDown() override {
    m_app.m_bClosing = false;
    CMainFrame::ForgetSystemPauses();
    MainFrmMenusTest::TearDown();
  }
  void Thumb(UINT button) {
    m_frame->SendMessage(WM_COMMAND, MAKEWPARAM(button, THBN_CLICKED), 0);
    RunPosted();
  }
};

TEST_F(MainFrmWindowProcTest, NothingReopensWhileThePlayerCloses) {
  Add(LongTone());
  m_playlist->EnsureCurrent();
  m_app.m_bClosing = true;
  EXPECT_EQ(0, m_frame->SendMessage(CMainFrame::WM_REOPEN));
  m_app.m_bClosing = false;
  m_frame->m_bSystemCloseRequested = true;
  EXPECT_EQ(0, m_frame->SendMessage(CMainFrame::WM_REOPEN));
  RunPosted();
  EXPECT_EQ(MediaLoadState::Closed, m_frame->GetLoadState());
}

TEST_F(MainFrmWindowProcTest, TheSystemMenusCloseAsksTheWindowToCloseOnce) {
  EXPECT_EQ(0, m_frame->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0));
  EXPECT_TRUE(m_frame->m_bSystemCloseRequested);
  MSG msg;
  ASSERT_TRUE(::PeekMessageW(&msg, m_frame->GetSafeHwnd(), WM_CLOSE, WM_CLOSE, PM_REMOVE));
  EXPECT_FALSE(::PeekMessageW(&msg, m_frame->GetSafeHwnd(), WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
  EXPECT_TRUE(::IsWindow(m_frame->GetSafeHwnd())) << "the close itself is the posted message's";
}

TEST_F(MainFrmWindowProcTest, ThumbnailButtonsDrivePlayback) {
  OpenAndPlay();
  Thumb(40002);
  EXPECT_EQ(State_Paused, m_frame->GetMediaState());
  Thumb(40002);
  EXPECT_EQ(State_Running, m_frame->GetMediaState());
  Thumb(40009);  // no such button
  EXPECT_EQ(State_Running, m_frame->GetMediaState());
  Thumb(40001);
  EXPECT_EQ(State_Stopped, m_frame->GetMediaState());
}

TEST_F(MainFrmWindowProcTest, APressNearTheSeekBarIsNotACaptionDrag) {
  m_frame->ShowWindow(SW_SHOWNORMAL);
  m_frame->RecalcLayout();
  CPlayerSeekBar* seek = m_frame->GetSeekBar();
  ASSERT_TRUE(seek && seek->GetSafeHwnd() && seek->IsWindowVisible());
  CRect bar;
  seek->GetWindowRect(&bar);
  m_frame->ScreenToClient(&bar);
  const int x = bar.CenterPoint().x;
  EXPECT_TRUE(m_frame->IsPointNearSeekBar(CPoint(x, bar.top + 1)));
  EXPECT_TRUE(m_frame->IsPointNearSeekBar(CPoint(x, bar.top - 10)));
  EXPECT_TRUE(m_frame->IsPointNearSeekBar(CPoint(x, bar.bottom + 15)));
  EXPECT_FALSE(m_frame->IsPointNearSeekBar(CPoint(x, bar.top - 20)));
  EXPECT_FALSE(m_frame->IsPointNearSeekBar(CPoint(x, bar.bottom + 17)));
}

TEST_F(MainFrmWindowProcTest, SuspendPausesOrClosesAsTheSettingSays) {
  m_app.m_pSettings->ReloadAfterLongPause = -1;
  OpenAndPlay();
  m_frame->SendMessage(WM_POWERBROADCAST, kSuspend, 0);
  EXPECT_EQ(State_Paused, m_frame->GetMediaState());
  EXPECT_TRUE(CMainFrame::ResumeAfterSuspendPending());
  m_frame->SendMessage(WM_POWERBROADCAST, kResume, 0);
  RunPosted();
  EXPECT_EQ(State_Running, m_frame->GetMediaState());

  m_app.m_pSettings->ReloadAfterLongPause = 0;
  m_frame->SendMessage(WM_POWERBROADCAST, kSuspend, 0);
  RunPosted();
  EXPECT_EQ(MediaLoadState::Closed, m_frame->GetLoadState());
  EXPECT_FALSE(CMainFrame::ResumeAfterSuspendPending());
  m_frame->SendMessage(WM_POWERBROADCAST, kResume, 0);
  RunPosted();
  EXPECT_EQ(MediaLoadState::Closed, m_frame->GetLoadState()) << "nothing starts on wake";
}

TEST_F(MainFrmWindowProcTest, LockingPausesVideoButNotMusic) {
  OpenAndPlay();
  m_frame->SendMessage(WM_WTSSESSION_CHANGE, kLock, 1);
  EXPECT_EQ(State_Running, m_frame->GetMediaState()) << "music plays on";
  // As a film would be.
  m_frame->m_fAudioOnly = false;
  m_frame->SendMessage(WM_WTSSESSION_CHANGE, kLock, 1);
  EXPECT_EQ(State_Paused, m_frame->GetMediaState());
  m_frame->SendMessage(WM_WTSSESSION_CHANGE, kUnlock, 1);
  EXPECT_EQ(State_Running, m_frame->GetMediaState());
  m_app.m_pSettings->LockNoPause = true;
  m_frame->SendMessage(WM_WTSSESSION_CHANGE, kLock, 1);
  EXPECT_EQ(State_Running, m_frame->GetMediaState());
  m_frame->m_fAudioOnly = true;
}

TEST_F(MainFrmWindowProcTest, TheHorizontalWheelRunsItsBinding) {
  m_app.m_pSettings->WheelRight = MouseCommands{ID_PLAY_PAUSE, 0, 0, 0};
  OpenAndPlay();
  m_frame->SendMessage(WM_MOUSEHWHEEL, MAKEWPARAM(0, 0), 0);
  RunPosted();
  EXPECT_EQ(State_Running, m_frame->GetMediaState()) << "no turn, no command";
  m_frame->SendMessage(WM_MOUSEHWHEEL, MAKEWPARAM(0, 120), 0);
  RunPosted();
  EXPECT_EQ(State_Paused, m_frame->GetMediaState());
}

// Media keys and global hot keys run the commands bound to their codes:
// every binding sharing the code; an OEM device's only for the media codes.
TEST_F(MainFrmWindowProcTest, MediaKeysAndHotKeysRunEveryCommandBoundToThem) {
  OpenAndPlay();
  const auto appCommand = [&](UINT command, UINT device) {
    const LRESULT answer = m_frame->SendMessage(WM_APPCOMMAND, 0, MAKELPARAM(0, command | device));
    RunPosted();
    return answer;
  };
  EXPECT_EQ(TRUE, appCommand(APPCOMMAND_MEDIA_PAUSE, FAPPCOMMAND_KEY));
  EXPECT_EQ(State_Paused, m_frame->GetMediaState());
  EXPECT_EQ(TRUE, appCommand(APPCOMMAND_MEDIA_PLAY, FAPPCOMMAND_OEM)) << "a media code from any device";
  EXPECT_EQ(State_Running, m_frame->GetMediaState());
  EXPECT_EQ(FALSE, appCommand(APPCOMMAND_MEDIA_PLAY_PAUSE, FAPPCOMMAND_OEM)) << "an OEM device's own code";
  EXPECT_EQ(State_Running, m_frame->GetMediaState());
  EXPECT_EQ(TRUE, appCommand(APPCOMMAND_MEDIA_PLAY_PAUSE, FAPPCOMMAND_MOUSE));
  EXPECT_EQ(State_Paused, m_frame->GetMediaState());

  // Stop bound to the pause key as well: both run, stop last.
  std::vector<wmcmd>& bindings = m_app.m_pSettings->wmcmds;
  for (wmcmd& b : bindings)
    if (b.cmd == ID_PLAY_STOP) b.appCommand = APPCOMMAND_MEDIA_PAUSE;
  appCommand(APPCOMMAND_MEDIA_PLAY, FAPPCOMMAND_KEY);
  ASSERT_EQ(State_Running, m_frame->GetMediaState());
  appCommand(APPCOMMAND_MEDIA_PAUSE, FAPPCOMMAND_KEY);
  EXPECT_EQ(State_Stopped, m_frame->GetMediaState());

  // A hot key (its id in the bindings) while another window is active:
  // only with the keys wanted everywhere.
  for (wmcmd& b : bindings)
    if (b.cmd == ID_PLAY_PLAY) b.appCommand = 0x5A;
  ::SetActiveWindow(nullptr);
  ASSERT_NE(::GetActiveWindow(), m_frame->GetSafeHwnd());
  m_app.m_pSettings->UseGlobalMedia = false;
  EXPECT_EQ(0, m_frame->SendMessage(WM_HOTKEY, 0x5A, 0));
  EXPECT_EQ(State_Stopped, m_frame->GetMediaState());
  m_app.m_pSettings->UseGlobalMedia = true;
  EXPECT_EQ(0, m_frame->SendMessage(WM_HOTKEY, 0, 0)) << "id 0 is no hot key";
  EXPECT_EQ(1, m_frame->SendMessage(WM_HOTKEY, 0x5A, 0));
  EXPECT_EQ(State_Running, m_frame->GetMediaState());
}

// The screen saver and monitor power-saving wait while a film plays, not
// while music plays or a film is paused.
TEST_F(MainFrmWindowProcTest, TheScreenStaysOnWhileAFilmPlays) {
  OpenAndPlay();
  EXPECT_FALSE(m_frame->KeepsScreenOn()) << "music";
  m_frame->m_fAudioOnly = false;  // as a film would be
  EXPECT_TRUE(m_frame->KeepsScreenOn());
  EXPECT_EQ(0, m_frame->SendMessage(WM_SYSCOMMAND, SC_SCREENSAVE, 0));
  m_frame->SendMessage(WM_COMMAND, ID_PLAY_PAUSE);
  EXPECT_FALSE(m_frame->KeepsScreenOn());
  m_frame->m_fAudioOnly = true;
}

// A frame that notes the system commands that reach the default handling
// (those it did not swallow).
class PowerCommandsFrame : public CMainFrame {
 public:
  std::vector<WPARAM> passedOn;

 protected:
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MONITORPOWER) {
      passedOn.push_back(wParam);
      return 0;
    }
    return CMainFrame::DefWindowProc(message, wParam, lParam);
  }
};

class MainFrmAfterPlaybackTest : public MainFrmWindowProcTest {
 protected:
  std::unique_ptr<CMainFrame> MakeFrame() override { return std::make_unique<PowerCommandsFrame>(); }
  std::vector<WPARAM>& PassedOn() { return static_cast<PowerCommandsFrame&>(*m_frame).passedOn; }
};

// Turning the monitor off after playback reaches the system although the
// film was still running when it was asked for (the command-line switch
// sends it at once, the setting posts it); the next open holds the screen on
// again.
TEST_F(MainFrmAfterPlaybackTest, MonitorOffAfterAFilmIsNotHeldBack) {
  struct Case {
    const char* name;
    ULONGLONG switches;
    int afterPlayback;
  } cases[] = {{"/monitoroff", CLF_MONITOROFF, 0}, {"turn off the monitor", 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassedOn().clear();
    m_playlist->Clear();
    ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
    m_frame->m_fAudioOnly = false;  // as a film would be
    ASSERT_TRUE(m_frame->KeepsScreenOn());
    m_frame->SendMessage(WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    EXPECT_TRUE(PassedOn().empty()) << "held back while the film plays";
    m_app.m_pSettings->commandLineFlags = c.switches;
    m_app.m_pSettings->AfterPlayback = c.afterPlayback;
    m_frame->DoAfterPlaybackActions();
    RunPosted();
    EXPECT_EQ(PassedOn(), std::vector<WPARAM>{SC_MONITORPOWER});
    EXPECT_TRUE(m_frame->EndOfStreamReached());
    EXPECT_EQ(m_frame->GetMediaState(), State_Paused);
    m_app.m_pSettings->commandLineFlags = 0;
    m_app.m_pSettings->AfterPlayback = 0;
    m_frame->m_fAudioOnly = true;
    m_frame->CloseMedia();
  }
  // A new film keeps the screen on again.
  m_playlist->Clear();
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  m_frame->m_fAudioOnly = false;
  EXPECT_TRUE(m_frame->KeepsScreenOn());
  m_frame->m_fAudioOnly = true;
}

// The overlay's colour: the one of green, yellow or red that most of its
// opaque pixels show.
enum class Hue { None, Green, Yellow, Red };
Hue OverlayHue(HICON icon) {
  ICONINFO info{};
  if (!icon || !::GetIconInfo(icon, &info)) return Hue::None;
  BITMAP bitmap{};
  ::GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(format.bmiHeader);
  format.bmiHeader.biWidth = bitmap.bmWidth;
  format.bmiHeader.biHeight = -bitmap.bmHeight;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  std::vector<DWORD> pixels(static_cast<size_t>(bitmap.bmWidth) * bitmap.bmHeight);
  HDC dc = ::GetDC(nullptr);
  ::GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(bitmap.bmHeight), pixels.data(), &format, DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, dc);
  ::DeleteObject(info.hbmColor);
  if (info.hbmMask) ::DeleteObject(info.hbmMask);
  int counts[4] = {};
  for (DWORD p : pixels) {
    const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    if ((p >> 24) < 0x80) continue;
    if (g > 150 && r < 100 && b < 120) ++counts[1];
    if (r > 200 && g > 140 && b < 60) ++counts[2];
    if (r > 180 && g < 80 && b < 80) ++counts[3];
  }
  const int* most = std::max_element(counts + 1, counts + 4);
  return *most > 20 ? static_cast<Hue>(most - counts) : Hue::None;
}

// The taskbar button follows the play state: the five thumbnail buttons
// (previous, stop, play/pause, next, full screen) with their pictures,
// the overlay icon, the progress and the preview cut to the video.
TEST_F(MainFrmWindowProcTest, TheTaskbarButtonShowsThePlayState) {
  using qmv::platform::shell::TaskbarButton;
  using qmv::platform::shell::TaskbarButtonRecord;
  HWND hwnd = m_frame->GetSafeHwnd();
  const auto record = [&] {
    TaskbarButtonRecord r;
    EXPECT_TRUE(TaskbarButton(hwnd, &r));
    return r;
  };
  const auto flags = [](const TaskbarButtonRecord& r) {
    std::vector<DWORD> all;
    for (const auto& button : r.buttons) all.push_back(button.flags);
    return all;
  };
  constexpr DWORD on = THBF_ENABLED, off = THBF_DISABLED;

  m_frame->SendMessage(CMainFrame::s_taskbarButtonCreatedMessage);
  TaskbarButtonRecord r = record();
  ASSERT_TRUE(r.buttonsAdded);
  ASSERT_EQ(r.buttons.size(), 5u);
  std::vector<UINT> ids;
  std::vector<std::wstring> tips;
  for (const auto& button : r.buttons) {
    ids.push_back(button.id);
    tips.push_back(button.tip);
  }
  EXPECT_EQ(ids, (std::vector<UINT>{40003, 40001, 40002, 40004, 40005}));
  EXPECT_EQ(tips, (std::vector<std::wstring>{L"Previous", L"Stop", L"Play/Pause", L"Next", L"Fullscreen"}));
  int cx = 0, cy = 0;
  ASSERT_NE(r.images, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(r.images), 6);
  EXPECT_TRUE(ImageList_GetIconSize(r.images, &cx, &cy));
  EXPECT_EQ(cx, 18);
  EXPECT_EQ(cy, 18);
  EXPECT_EQ(flags(r), (std::vector<DWORD>(5, off))) << "nothing open";
  EXPECT_EQ(r.overlay, nullptr);
  EXPECT_FALSE(r.clipped);

  // Playing: the pause picture, the green overlay, progress, the preview cut
  // to the video area below the menu bar; previous and next go through the
  // file's folder.
  m_app.m_pSettings->UseSearchInFolder = true;
  OpenAndPlay();
  m_frame->SendMessage(WM_TIMER, CMainFrame::kPlaybackTimer, 0);
  Command(ID_PLAY_PLAY);
  r = record();
  EXPECT_EQ(flags(r), (std::vector<DWORD>{on, on, on, on, on}));
  EXPECT_EQ(r.buttons[2].bitmap, 2u);
  EXPECT_EQ(OverlayHue(r.overlay), Hue::Green);
  EXPECT_EQ(r.progressState, TBPF_NORMAL);
  CRect view;
  m_frame->GetVideoView()->GetClientRect(&view);
  view.OffsetRect(0, ::GetSystemMetrics(SM_CYMENU));
  ASSERT_TRUE(r.clipped);
  EXPECT_EQ(CRect(r.clip), view);

  // Paused from the thumbnail button itself.
  ASSERT_TRUE(qmv::platform::shell::ClickThumbButton(hwnd, 40002));
  RunPosted();
  ASSERT_EQ(State_Paused, m_frame->GetMediaState());
  r = record();
  EXPECT_EQ(r.buttons[2].bitmap, 3u);
  EXPECT_EQ(OverlayHue(r.overlay), Hue::Yellow);
  EXPECT_EQ(r.progressState, TBPF_PAUSED);

  // Stopped, one file and no search in its folder: nothing before or after it.
  m_app.m_pSettings->UseSearchInFolder = false;
  Command(ID_PLAY_STOP);
  r = record();
  EXPECT_EQ(flags(r), (std::vector<DWORD>{off, off, on, off, on}));
  EXPECT_EQ(r.buttons[2].bitmap, 3u);
  EXPECT_EQ(OverlayHue(r.overlay), Hue::Red);
  EXPECT_EQ(r.progressState, TBPF_NOPROGRESS);

  // The taskbar switched off in the options: the buttons hide, no overlay.
  m_app.m_pSettings->UseWin7TaskBar = false;
  GetOptionsFrameHooks().thumbnailToolbar(false);
  r = record();
  EXPECT_EQ(flags(r), (std::vector<DWORD>(5, THBF_HIDDEN)));
  EXPECT_EQ(r.overlay, nullptr);
  m_app.m_pSettings->UseWin7TaskBar = true;
  GetOptionsFrameHooks().thumbnailToolbar(true);

  // Closed: all disabled, the whole window is the preview again.
  m_frame->CloseMediaOrPostpone();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));
  r = record();
  EXPECT_EQ(flags(r), (std::vector<DWORD>(5, off)));
  EXPECT_EQ(r.overlay, nullptr);
  EXPECT_FALSE(r.clipped);
}

// A remote control's buttons reach the player through raw input: the first
// binding of a code the player knows runs; other codes do nothing.
TEST_F(MainFrmWindowProcTest, RemoteControlButtonsRunTheFirstCommandBoundToThem) {
  using namespace qmv::platform::user;
  OpenAndPlay();
  auto& bindings = m_app.m_pSettings->wmcmds;
  const auto bind = [&](WORD command, UINT code) {
    for (auto& binding : bindings)
      if (binding.cmd == command) binding.appCommand = code;
  };
  // MCE_RED pauses; MCE_GREEN is bound to play and to stop, whichever
  // comes first in the list runs alone; 0x100CD is no button of the list.
  for (auto& binding : bindings)
    if (binding.appCommand >= 0x10000) binding.appCommand = 0;
  bind(ID_PLAY_PAUSE, 0x1005B);
  bind(ID_PLAY_PLAY, 0x1005C);
  bind(ID_PLAY_STOP, 0x1005C);
  bind(ID_NAVIGATE_SKIPFORWARDFILE, 0x100CD);
  const auto first =
      std::find_if(bindings.begin(), bindings.end(), [](const auto& b) { return b.appCommand == 0x1005C; });
  ASSERT_NE(first, bindings.end());

  m_frame->ShowWindow(SW_SHOW);
  ::SetForegroundWindow(m_frame->GetSafeHwnd());
  HANDLE remote = AddVirtualHidDevice(0x045E, 0x0001, 0x0C, 0x01);
  m_app.RegisterInputDevices();
  const auto press = [&](BYTE low, BYTE high) {
    const BYTE report[] = {0x01, low, high};
    EXPECT_TRUE(SendHidReport(remote, report, sizeof report));
    RunPosted();
  };
  press(0x5B, 0x00);
  EXPECT_EQ(m_frame->GetMediaState(), State_Paused);
  press(0xCD, 0x00);
  EXPECT_EQ(m_frame->GetMediaState(), State_Paused) << "not a remote's button";
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Loaded);
  press(0x5C, 0x00);
  EXPECT_EQ(m_frame->GetMediaState(), first->cmd == ID_PLAY_PLAY ? State_Running : State_Stopped);
  RemoveVirtualHidDevice(remote);
}

}  // namespace
