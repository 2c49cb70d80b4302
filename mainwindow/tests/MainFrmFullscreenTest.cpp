// Full screen, the caption-and-menu modes, the view presets and Close on the
// real frame: window styles, rectangles and the topmost band after each
// command, on one and on two virtual monitors, and a display change that
// does not wait for ever on a graph thread that does not answer.
#include <atomic>
#include <thread>

#include "mainwindow/tests/MenusTestFixture.h"
#include "platform/gdi/surface.h"
#include "platform/testing/OpenMenu.h"
#include "platform/threads/synchapi.h"
#include "platform/user/Monitors.h"
#include "platform/user/WindowCapture.h"

namespace {

using namespace menus_test;
using qmv::testing::PumpUntil;
namespace user = qmv::platform::user;

// Remembers the monitor list before the base sets up and puts it back after the base has torn
// down, so a test may call SetMonitors freely without changing the desktop for the tests that
// follow. The helpers ask the live window each time and cache nothing.
class MainFrmFullscreenTest : public MainFrmMenusTest {
 protected:
  void SetUp() override {
    m_monitors = user::Monitors();
    MainFrmMenusTest::SetUp();
  }
  void TearDown() override {
    MainFrmMenusTest::TearDown();
    user::SetMonitors(m_monitors);
  }
  CRect WindowRect() const {
    CRect rect;
    m_frame->GetWindowRect(&rect);
    return rect;
  }
  CRect ClientRect() const {
    CRect rect;
    m_frame->GetClientRect(&rect);
    return rect;
  }
  // True only when all the given bits are set. WS_CAPTION is itself two bits, so a window with a
  // plain border does not pass for one with a caption. With a combined mask a false result says
  // only that at least one bit is missing.
  bool HasStyle(DWORD bits) const { return (m_frame->GetStyle() & bits) == bits; }
  bool Topmost() const { return (m_frame->GetExStyle() & WS_EX_TOPMOST) != 0; }
  // The buffer starts zeroed, so an id the menu does not have yields an empty string. The text
  // comes back raw, with its mnemonic ampersands.
  std::wstring ItemTextOf(HMENU menu, UINT id) const {
    wchar_t text[128] = {};
    ::GetMenuStringW(menu, id, text, 128, MF_BYCOMMAND);
    return text;
  }

  std::vector<user::MonitorDesc> m_monitors;
};

TEST_F(MainFrmFullscreenTest, FullScreenCoversTheMonitorAndComesBackWhereTheWindowWas) {
  HMENU view = ::GetSubMenu(Bar(), 1);
  Open(view);
  EXPECT_TRUE(Greyed(view, ID_VIEW_FULLSCREEN)) << "nothing to show full screen";
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  m_frame->SetWindowPos(nullptr, 100, 120, 640, 400, SWP_NOZORDER);
  // Read back rather than worked out from the numbers above, since the frame may have a say in its
  // own size. The way out of full screen is compared with this.
  const CRect windowed = WindowRect();
  const CRect monitor = user::Monitors().front().rect;

  Command(ID_VIEW_FULLSCREEN);
  EXPECT_EQ(WindowRect(), monitor);
  EXPECT_FALSE(HasStyle(WS_CAPTION));
  EXPECT_FALSE(HasStyle(WS_THICKFRAME));
  EXPECT_TRUE(Topmost());
  EXPECT_TRUE(m_app.m_pSettings->LastFullScreen);
  EXPECT_EQ(m_frame->GetMenuBarVisibility(), static_cast<DWORD>(AFX_MBV_DISPLAYONFOCUS));
  // MFC refreshes item states when a popup opens, so the menu is opened again before its check
  // mark is read.
  Open(view);
  EXPECT_TRUE(Checked(view, ID_VIEW_FULLSCREEN));

  Command(ID_VIEW_FULLSCREEN);
  EXPECT_EQ(WindowRect(), windowed);
  EXPECT_TRUE(HasStyle(WS_CAPTION | WS_THICKFRAME));
  EXPECT_FALSE(Topmost());
  EXPECT_FALSE(m_app.m_pSettings->LastFullScreen);
  EXPECT_EQ(m_frame->GetMenuBarVisibility(), static_cast<DWORD>(AFX_MBV_KEEPVISIBLE));
  Open(view);
  EXPECT_FALSE(Checked(view, ID_VIEW_FULLSCREEN));
}

TEST_F(MainFrmFullscreenTest, FullScreenGoesToTheChosenMonitorWhileItIsAttached) {
  std::vector<user::MonitorDesc> two = m_monitors;
  ASSERT_FALSE(two.empty());
  user::MonitorDesc right = two.front();
  right.rect = {1920, 0, 1920 + 1280, 720};
  right.work = right.rect;
  right.primary = false;
  right.mode.width = 1280;
  right.mode.height = 720;
  right.modes = {right.mode};
  // Cuts the list to the first monitor so that the new one is at index 1, whatever the machine
  // started with. The new entry is a copy, so the cut does not touch it.
  two.resize(1);
  two.push_back(right);
  user::SetMonitors(two);
  MONITORINFOEXW info{};
  // GetMonitorInfoW fills in szDevice only when cbSize names the larger EX structure. The device
  // name is asked for because the settings have to match what the platform calls this monitor.
  info.cbSize = sizeof info;
  ASSERT_TRUE(::GetMonitorInfoW(user::MonitorHandle(1), &info));
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());

  struct Case {
    std::wstring device;
    CRect expected;
  };
  const Case cases[] = {
      {info.szDevice, CRect(1920, 0, 3200, 720)},
      {L"\\\\.\\DISPLAY9", CRect(two.front().rect)},  // not attached: the window's own monitor
  };
  // The same command enters and leaves, so the second case starts again from a window on the first
  // monitor. That is what makes the first monitor the right answer for a device that is not found.
  for (const Case& c : cases) {
    m_app.m_pSettings->FullScreenMonitorDevice = c.device.c_str();
    Command(ID_VIEW_FULLSCREEN_SECONDARY);
    EXPECT_EQ(WindowRect(), c.expected);
    Command(ID_VIEW_FULLSCREEN_SECONDARY);
    EXPECT_FALSE(m_frame->m_fFullScreen);
  }
}

TEST_F(MainFrmFullscreenTest, CaptionAndMenuModesKeepTheClientAreaAndNameTheNextStep) {
  m_frame->SetWindowPos(nullptr, 100, 100, 800, 500, SWP_NOZORDER);
  const CRect client = ClientRect();
  HMENU view = ::GetSubMenu(Bar(), 1);
  struct Step {
    int mode;
    bool caption;
    bool border;
    DWORD menu;
    const wchar_t* text;
  };
  // Each row is the state after one more command, starting from mode 0 and coming round to it
  // again. The text belongs to the following step: in mode 1 the item reads "Fra&me Only", and
  // choosing it gives mode 2, a border without a caption. The doubled ampersand shows as a single
  // one.
  const Step steps[] = {
      {1, true, true, AFX_MBV_DISPLAYONFOCUS, L"Fra&me Only"},
      {2, false, true, AFX_MBV_DISPLAYONFOCUS, L"Hide &borders"},
      {3, false, false, AFX_MBV_DISPLAYONFOCUS, L"Sho&w Caption&&Menu"},
      {0, true, true, AFX_MBV_KEEPVISIBLE, L"Hide &Menu"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.mode);
    Command(ID_VIEW_CAPTIONMENU);
    EXPECT_EQ(m_app.m_pSettings->HideCaptionMenu, step.mode);
    EXPECT_EQ(HasStyle(WS_CAPTION), step.caption);
    EXPECT_EQ(HasStyle(WS_THICKFRAME), step.border);
    EXPECT_EQ(m_frame->GetMenuBarVisibility(), step.menu);
    // Taking away the menu or caption would otherwise hand its height to the client area, so the
    // outer window has to change size at each step to keep this equal.
    EXPECT_EQ(ClientRect().Size(), client.Size());
    Open(view);
    EXPECT_EQ(ItemTextOf(view, ID_VIEW_CAPTIONMENU), step.text);
  }
}

TEST_F(MainFrmFullscreenTest, PresetsSetTheModeAndBarsAndWaitForFullScreenToEnd) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  CAppSettings& settings = *m_app.m_pSettings;
  Command(ID_VIEW_PRESETS_COMPACT);
  EXPECT_EQ(settings.HideCaptionMenu, 2);
  EXPECT_EQ(settings.ControlState, 1);
  EXPECT_FALSE(HasStyle(WS_CAPTION));
  EXPECT_TRUE(HasStyle(WS_THICKFRAME));

  Command(ID_VIEW_FULLSCREEN);
  // A preset chosen in full screen is stored at once, but the window styles change only when full
  // screen ends. The two settings and the style are therefore checked separately.
  Command(ID_VIEW_PRESETS_NORMAL);
  EXPECT_EQ(settings.HideCaptionMenu, 0);
  EXPECT_EQ(settings.ControlState, 19);
  EXPECT_FALSE(HasStyle(WS_CAPTION)) << "full screen keeps its look";
  Command(ID_VIEW_FULLSCREEN);
  EXPECT_TRUE(HasStyle(WS_CAPTION | WS_THICKFRAME)) << "the stored mode applies on the way back";

  settings.CustomPresetCaption = 7;  // out of range: read as 1
  // A clamp to the nearest valid mode would turn the 7 above into 3; the expected 1 shows a
  // fallback instead. Of the control bits only the low five survive: 0xFF comes back as 0x1F.
  settings.CustomPresetControlState = 0xFF;
  Command(ID_VIEW_PRESETS_CUSTOM);
  EXPECT_EQ(settings.HideCaptionMenu, 1);
  EXPECT_EQ(settings.ControlState, 0x1F);
  EXPECT_EQ(m_frame->m_viewPreset, ID_VIEW_PRESETS_CUSTOM);
}

TEST_F(MainFrmFullscreenTest, CloseLeavesFullScreenAndClosesTheMedia) {
  HMENU file = ::GetSubMenu(Bar(), 0);
  Open(file);
  EXPECT_TRUE(Greyed(file, ID_FILE_CLOSE_AND_RESTORE)) << "nothing to close";
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  Command(ID_VIEW_FULLSCREEN);
  ASSERT_TRUE(m_frame->m_fFullScreen);
  Open(file);
  EXPECT_FALSE(Greyed(file, ID_FILE_CLOSE_AND_RESTORE));
  Command(ID_FILE_CLOSE_AND_RESTORE);
  EXPECT_FALSE(m_frame->m_fFullScreen);
  EXPECT_TRUE(HasStyle(WS_CAPTION));
  // The window state is checked right after the command, but the media may finish closing later,
  // so messages are pumped until the load state says so.
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));
}

// A key as the message loop hands it to the frame before any accelerator.
BOOL Key(CMainFrame& frame, UINT message, UINT key) {
  // TRUE means the frame consumed the key; FALSE means the message loop would go on to translate
  // and dispatch it. Nothing is dispatched here, so a test sees only what PreTranslateMessage does
  // itself.
  MSG msg{};
  msg.hwnd = frame.GetSafeHwnd();
  msg.message = message;
  msg.wParam = key;
  return frame.PreTranslateMessage(&msg);
}

TEST_F(MainFrmFullscreenTest, EscapeLeavesFullScreenAndPausesOrEndsACaptionlessMode) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  m_frame->SetWindowPos(nullptr, 100, 120, 640, 400, SWP_NOZORDER);
  const CRect windowed = WindowRect();
  Command(ID_VIEW_FULLSCREEN);
  ASSERT_TRUE(m_frame->m_fFullScreen);

  EXPECT_TRUE(Key(*m_frame, WM_KEYDOWN, VK_ESCAPE));
  RunPosted();
  EXPECT_FALSE(m_frame->m_fFullScreen);
  EXPECT_EQ(WindowRect(), windowed);
  EXPECT_TRUE(HasStyle(WS_CAPTION | WS_THICKFRAME));
  EXPECT_EQ(m_frame->GetMediaState(), State_Paused) << "what played waits where it was";
  EXPECT_FALSE(Key(*m_frame, WM_KEYDOWN, VK_ESCAPE)) << "in a normal window Escape is an ordinary key";

  // Mode 2 has no caption, so the Escape that was just refused in a normal window is taken again.
  m_frame->SetCaptionMenuMode(2);
  ASSERT_FALSE(HasStyle(WS_CAPTION));
  EXPECT_TRUE(Key(*m_frame, WM_KEYDOWN, VK_ESCAPE));
  RunPosted();
  EXPECT_EQ(m_app.m_pSettings->HideCaptionMenu, 0) << "the Normal preset";
  EXPECT_TRUE(HasStyle(WS_CAPTION | WS_THICKFRAME));

  // A user who bound Escape to a command of their own keeps it for that.
  wmcmd own{};
  own.cmd = static_cast<WORD>(ID_PLAY_PAUSE);
  own.key = VK_ESCAPE;
  m_app.m_pSettings->wmcmds.push_back(own);
  Command(ID_VIEW_FULLSCREEN);
  EXPECT_FALSE(Key(*m_frame, WM_KEYDOWN, VK_ESCAPE));
  // Posted messages run first, so that a queued exit from full screen would show up in the check
  // below.
  RunPosted();
  EXPECT_TRUE(m_frame->m_fFullScreen);
}

TEST_F(MainFrmFullscreenTest, InFullScreenTheMenuBarComesOnAnAltAloneAndNotAfterAltEnter) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  Command(ID_VIEW_FULLSCREEN);
  ASSERT_EQ(::GetMenu(m_frame->GetSafeHwnd()), nullptr);
  const CRect fullscreenClient = ClientRect();

  // Alt held for another key: its release opens nothing.
  Key(*m_frame, WM_SYSKEYDOWN, VK_MENU);
  Key(*m_frame, WM_SYSKEYDOWN, 'J');
  // The release is swallowed because Windows itself would answer a bare Alt release by entering
  // the menu. The J in between marks this Alt as part of a key combination.
  EXPECT_TRUE(Key(*m_frame, WM_SYSKEYUP, VK_MENU));
  EXPECT_EQ(::GetMenu(m_frame->GetSafeHwnd()), nullptr);
  EXPECT_FALSE(m_frame->IsMenuBarPopped());

  Key(*m_frame, WM_SYSKEYDOWN, VK_MENU);
  // Here nothing came between press and release, so the bar is attached and the key is let
  // through.
  EXPECT_FALSE(Key(*m_frame, WM_SYSKEYUP, VK_MENU));
  EXPECT_NE(::GetMenu(m_frame->GetSafeHwnd()), nullptr);
  EXPECT_TRUE(m_frame->IsMenuBarPopped());

  EXPECT_FALSE(Key(*m_frame, WM_SYSKEYUP, VK_F10));
  EXPECT_EQ(::GetMenu(m_frame->GetSafeHwnd()), nullptr);
  EXPECT_FALSE(m_frame->IsMenuBarPopped());
  // The attached bar took height from the client area; an equal rectangle shows that it was given
  // back.
  EXPECT_EQ(ClientRect(), fullscreenClient);

  Command(ID_VIEW_FULLSCREEN);
  EXPECT_NE(::GetMenu(m_frame->GetSafeHwnd()), nullptr) << "a normal window keeps its menu bar";
  // Popped means shown for the moment over full screen. A bar that is there permanently does not
  // count.
  EXPECT_FALSE(m_frame->IsMenuBarPopped());
}

// A frame whose graph thread hangs in the display change until released.
class StuckDisplayFrame : public CMainFrame {
 public:
  // A manual-reset event, unset at first: once it is set it stays set, so later waits pass
  // straight through as well.
  StuckDisplayFrame() : m_release(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~StuckDisplayFrame() override { ::CloseHandle(m_release); }
  // Counts the call by the thread it arrives on. The graph thread's count rises only after the
  // wait, so zero there means that the call has not finished, not that it was never made.
  void DisplayChange() override {
    if (std::this_thread::get_id() == m_windowThread) {
      ++m_onWindowThread;
    } else {
      ::WaitForSingleObject(m_release, INFINITE);
      ++m_onGraphThread;
    }
  }
  // Taken from the constructing thread, so the frame must be created on the thread that runs its
  // window.
  std::thread::id m_windowThread = std::this_thread::get_id();
  HANDLE m_release;
  // Atomic because the graph thread counts while the test thread reads.
  std::atomic<int> m_onWindowThread{0};
  std::atomic<int> m_onGraphThread{0};
};

class MainFrmDisplayChangeTest : public MainFrmFullscreenTest {
 protected:
  std::unique_ptr<CMainFrame> MakeFrame() override { return std::make_unique<StuckDisplayFrame>(); }
  StuckDisplayFrame& Frame() { return static_cast<StuckDisplayFrame&>(*m_frame); }
  // The event is set before the base tears down. A graph thread still blocked in DisplayChange
  // would wait without end, which can happen when a test fails before its own release.
  void TearDown() override {
    ::SetEvent(Frame().m_release);
    MainFrmFullscreenTest::TearDown();
  }
};

TEST_F(MainFrmDisplayChangeTest, AGraphThreadThatDoesNotAnswerLeavesTheChangeToTheWindow) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  m_frame->m_displayChangeWaitMs = 100;
  // SendMessage returns only after the handler is done. With the graph thread stuck, the frame
  // gives up after 100 ms and makes the change on this thread.
  m_frame->SendMessage(WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
  EXPECT_EQ(Frame().m_onWindowThread, 1) << "made by the window after the wait";
  EXPECT_EQ(Frame().m_onGraphThread, 0);
  ::SetEvent(Frame().m_release);
  // The request that timed out is not withdrawn: once released, the graph thread still completes
  // it, so the change is made a second time.
  EXPECT_TRUE(PumpUntil([&] { return Frame().m_onGraphThread == 1; }));
}

TEST_F(MainFrmDisplayChangeTest, AnAnsweringGraphThreadMakesTheChangeItself) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  ::SetEvent(Frame().m_release);
  // Two minutes, so that a slow machine cannot run into the timeout and let the window step in.
  // The event is already set, so the wait normally ends early.
  m_frame->m_displayChangeWaitMs = 120000;
  m_frame->SendMessage(WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
  EXPECT_EQ(Frame().m_onGraphThread, 1);
  EXPECT_EQ(Frame().m_onWindowThread, 0);
}

}  // namespace

namespace {

// Pictures of an open menu and of full screen, at 100% and 200%, saved where
// QMV_PNG_DIR says (a test folder otherwise) to be looked at.
std::filesystem::path PictureDir() {
  const char* dir = std::getenv("QMV_PNG_DIR");
  return dir ? std::filesystem::path(dir) : qmv::testing::MakeTestDir("png");
}

// Pixels of more than one colour: something was drawn.
bool Drawn(const qmv::platform::gdi::Surface& surface) {
  // Compares with the top-left pixel and ignores the top byte, so 0xFF102030 and 0x00102030 count
  // as the same colour. A surface without pixels gives false.
  for (int y = 0; y < surface.Height(); ++y)
    for (int x = 0; x < surface.Width(); ++x)
      if ((surface.Pixel(x, y) & 0xFFFFFF) != (surface.Pixel(0, 0) & 0xFFFFFF)) return true;
  return false;
}

class MainFrmPictureTest : public MainFrmFullscreenTest, public ::testing::WithParamInterface<UINT> {
 protected:
  // The DPI is changed before the base runs, so the frame is created on a monitor that already has
  // it. The base then saves this altered list as its own m_monitors.
  void SetUp() override {
    std::vector<user::MonitorDesc> monitors = user::Monitors();
    m_saved = monitors;
    monitors.resize(1);
    monitors.front().dpi = GetParam();
    user::SetMonitors(monitors);
    MainFrmFullscreenTest::SetUp();
  }
  // The base puts back the altered list it saved, so the real one has to be restored after it.
  void TearDown() override {
    MainFrmFullscreenTest::TearDown();
    user::SetMonitors(m_saved);
  }
  std::vector<user::MonitorDesc> m_saved;
};

TEST_P(MainFrmPictureTest, AnOpenMenuAndFullScreenAreDrawn) {
  const std::string dpi = std::to_string(GetParam());
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  m_frame->ShowWindow(SW_SHOW);
  // TrackPopupMenu does not return until the menu is dismissed, so the picture has to be taken
  // from within the call.
  const auto menu = qmv::testing::NoteOpenMenu([&] {
    ::TrackPopupMenu(::GetSubMenu(Bar(), 2), TPM_LEFTALIGN | TPM_TOPALIGN, 200, 200, 0, m_frame->GetSafeHwnd(),
                     nullptr);
  });
  ASSERT_NE(menu.picture, nullptr);
  EXPECT_TRUE(Drawn(*menu.picture));
  qmv::platform::gdi::SaveSurfacePng(*menu.picture, (PictureDir() / ("menu-play-" + dpi + ".png")).string());

  Command(ID_VIEW_FULLSCREEN);
  // Paints what is still pending, so that the capture does not show a stale window.
  m_frame->UpdateWindow();
  auto full = qmv::platform::user::CaptureWindow(m_frame->GetSafeHwnd());
  ASSERT_NE(full, nullptr);
  const CRect monitor = user::Monitors().front().rect;
  // Only the dpi field was changed, not the rectangle, so the expected size in pixels is the same
  // at both scales.
  EXPECT_EQ(full->Width(), monitor.Width());
  EXPECT_EQ(full->Height(), monitor.Height());
  qmv::platform::gdi::SaveSurfacePng(*full, (PictureDir() / ("fullscreen-" + dpi + ".png")).string());
}

// 96 is 100% and 192 is 200%. The value is also part of the file names, so the two runs do not
// overwrite each other's pictures.
INSTANTIATE_TEST_SUITE_P(Dpi, MainFrmPictureTest, ::testing::Values(96u, 192u));

}  // namespace
