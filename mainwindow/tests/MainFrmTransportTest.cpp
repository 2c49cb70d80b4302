// The main window among the desktop's media controls, on a private session
// bus read with dbus-send: the desktop sees what plays and its status, and
// its seek and repeat requests change the player. The keyboard display, on a
// stand-in display service, shows the same.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <sstream>

#include "dialogs/LcdDisplay.h"
#include "mainwindow/tests/MenusTestFixture.h"
#include "panels/PlayerToolBar.h"
#include "platform/testing/MediaTimes.h"

namespace {

using namespace menus_test;
using qmv::testing::PumpUntil;

using qmv::testing::kSecond;

std::string RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

class MainFrmTransportTest : public MainFrmMenusTest {
 protected:
  void SetUp() override {
    std::istringstream lines(RunCommand("dbus-daemon --session --fork --print-address=1 --print-pid=1"));
    std::string line;
    while (std::getline(lines, line)) {
      if (line.empty()) continue;
      if (line.find_first_not_of("0123456789") == std::string::npos)
        m_daemon = std::atoi(line.c_str());
      else
        m_address = line;
    }
    ASSERT_FALSE(m_address.empty()) << "no private bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    MainFrmMenusTest::SetUp();
    m_app.m_pSettings->UseSMTC = true;
  }
  void TearDown() override {
    MainFrmMenusTest::TearDown();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (m_daemon > 0) kill(m_daemon, SIGTERM);
  }
  // dbus-send to the player's object; what it printed.
  std::string Send(const std::string& method, const std::string& arguments) {
    const std::string name = "org.mpris.MediaPlayer2.qmvsenq.instance" + std::to_string(getpid());
    return RunCommand("dbus-send --session --print-reply --reply-timeout=30000 --dest=" + name +
                      " /org/mpris/MediaPlayer2 " + method + " " + arguments + " 2>&1");
  }
  std::string Property(const std::string& property) {
    return Send("org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player string:" + property);
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  std::string m_address;
  int m_daemon = 0;
};

TEST_F(MainFrmTransportTest, TheDesktopSeesWhatPlaysAndItsRequestsComeBack) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  EXPECT_TRUE(Has(Property("PlaybackStatus"), "\"Playing\"")) << Property("PlaybackStatus");
  EXPECT_TRUE(Has(Property("Metadata"), "long.wav")) << Property("Metadata");
  Command(ID_PLAY_PAUSE);
  EXPECT_TRUE(Has(Property("PlaybackStatus"), "\"Paused\""));

  // Repeat one track, asked for by the desktop.
  Send("org.freedesktop.DBus.Properties.Set",
       "string:org.mpris.MediaPlayer2.Player string:LoopStatus variant:string:Track");
  ASSERT_TRUE(PumpUntil([&] { return m_app.m_pSettings->Loop; }));
  EXPECT_EQ(m_app.m_pSettings->LoopMode, 0);
  EXPECT_TRUE(Has(Property("LoopStatus"), "\"Track\""));

  // Ten seconds on: paused, the position only moves by the request.
  Send("org.mpris.MediaPlayer2.Player.Seek", "int64:10000000");
  EXPECT_TRUE(PumpUntil([&] { return m_frame->GetPlaybackPosition() >= 10 * kSecond; }))
      << m_frame->GetPlaybackPosition();

  m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSEMEDIA);
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));
  EXPECT_FALSE(Has(Property("PlaybackStatus"), "\"Playing\""));
}

// A display service that takes every connection and draws nothing.
class StandInDisplay : public qmv::dialogs::LcdConnection {
 public:
  bool Connect(const qmv::dialogs::LcdConnectRequest&) override { return connected = true; }
  bool IsConnected() const override { return connected; }
  void ShowPage(qmv::dialogs::LcdPanel, const qmv::dialogs::LcdPage*) override {}
  void SetAsForeground(qmv::dialogs::LcdPanel, bool) override {}
  void Update(ULONGLONG) override {}
  void Shutdown() override { connected = false; }
  bool connected = false;
};

// The display's clock, simulated: the time only moves when a test moves it.
struct SimulatedLcdClock {
  std::atomic<ULONGLONG> ticks{100000};
  std::atomic<std::int64_t> epoch{1'800'000'000};
};

class MainFrmLcdTest : public MainFrmMenusTest {
 protected:
  void SetUp() override {
    qmv::dialogs::SetLcdConnectionFactory([] { return std::make_unique<StandInDisplay>(); });
    qmv::dialogs::SetLcdClockFactory([this] {
      return qmv::dialogs::LcdDisplayManager::Clock{[this] { return m_clock.ticks.load(); },
                                                    [this] { return m_clock.epoch.load(); }, [](DWORD) { ::Sleep(5); }};
    });
    MainFrmMenusTest::SetUp();
  }
  void TearDown() override {
    MainFrmMenusTest::TearDown();
    qmv::dialogs::SetLcdClockFactory(nullptr);
    qmv::dialogs::SetLcdConnectionFactory(nullptr);
  }
  // What the status line of the display says now.
  std::wstring LcdStatus() {
    qmv::dialogs::LcdDisplayManager* lcd = m_frame->Lcd();
    if (!lcd) return L"(no display)";
    std::lock_guard guard(lcd->Lock());
    EXPECT_EQ(lcd->MonoPage().status.text, lcd->ColourPage().status.text) << "both pages say the same";
    return lcd->MonoPage().status.text;
  }
  // The clock moves on by whole seconds and the display takes its next turn.
  void Later(int seconds) {
    m_clock.epoch += seconds;
    m_frame->Lcd()->UpdateOnce();
  }
  SimulatedLcdClock m_clock;
};

TEST_F(MainFrmLcdTest, TheKeyboardDisplayShowsWhatPlays) {
  m_app.m_pSettings->LcdSupport = true;
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  qmv::dialogs::LcdDisplayManager* lcd = m_frame->Lcd();
  ASSERT_NE(lcd, nullptr);
  ASSERT_TRUE(lcd->IsConnected());
  {
    std::lock_guard guard(lcd->Lock());
    EXPECT_EQ(lcd->MonoPage().title.text, L"long.wav");
    EXPECT_EQ(lcd->ColourPage().title.text, L"long.wav");
    EXPECT_EQ(lcd->MonoPage().icon.frameCount, 8) << "the moving arrow of playing";
  }
  Command(ID_PLAY_PAUSE);
  {
    std::lock_guard guard(lcd->Lock());
    EXPECT_EQ(lcd->MonoPage().icon.frameCount, 2) << "the blinking bars of pause";
  }
  // The volume: the slider's place, 1 when muted.
  CPlayerToolBar* tools = m_frame->GetToolBar();
  ASSERT_NE(tools, nullptr);
  tools->m_volume.SetPos(30);
  m_frame->OnVolumeCommand();
  {
    std::lock_guard guard(lcd->Lock());
    EXPECT_EQ(lcd->MonoPage().volume.GetPos(), 30.0f);
  }
  m_app.m_pSettings->Mute = true;
  m_frame->OnVolumeCommand();
  {
    std::lock_guard guard(lcd->Lock());
    EXPECT_EQ(lcd->ColourPage().volume.GetPos(), 1.0f);
  }
  m_frame->SendMessage(WM_COMMAND, ID_FILE_CLOSEMEDIA);
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));
  std::lock_guard guard(lcd->Lock());
  EXPECT_EQ(lcd->MonoPage().icon.frameCount, 1) << "the square of stopped";
  EXPECT_EQ(lcd->MonoPage().position.GetPos(), 0.0f);
}

// Play, Pause and Stop say so on the display for three seconds, as every
// status-line message is said there for its own time (at least a second);
// the date comes back after.
TEST_F(MainFrmLcdTest, TheDisplaySaysThePlayStatesAndTheStatusMessagesForTheirTime) {
  m_app.m_pSettings->LcdSupport = true;
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  ASSERT_TRUE(m_frame->Lcd() && m_frame->Lcd()->IsConnected());
  Command(ID_PLAY_PAUSE);
  EXPECT_EQ(LcdStatus(), L"Paused");
  Later(3);
  EXPECT_EQ(LcdStatus(), L"Paused") << "three seconds on";
  Later(1);
  EXPECT_EQ(LcdStatus().size(), 10u) << "the date (YYYY-MM-DD) is back: " << CStringA(LcdStatus().c_str()).GetString();

  const struct {
    UINT command;
    const wchar_t* said;
    int frames;  // the state sign's frames: the arrow 8, the square 1
  } kStates[] = {{ID_PLAY_PLAY, L"Playing", 8}, {ID_PLAY_STOP, L"Stopped", 1}, {ID_PLAY_PLAY, L"Playing", 8}};
  for (const auto& state : kStates) {
    Later(10);
    Command(state.command);
    EXPECT_EQ(LcdStatus(), state.said);
    std::lock_guard guard(m_frame->Lcd()->Lock());
    EXPECT_EQ(m_frame->Lcd()->ColourPage().icon.frameCount, state.frames) << CStringA(state.said).GetString();
  }

  // A message of the status line: the subtitle delay a sound cannot have.
  Later(10);
  m_frame->SetSubtitleDelay(100, true);
  EXPECT_EQ(LcdStatus(), L"Delay is not supported by current subtitle renderer");
  Later(3);
  EXPECT_EQ(LcdStatus(), L"Delay is not supported by current subtitle renderer");
  Later(1);
  EXPECT_EQ(LcdStatus().size(), 10u);
  // Half a second is said for a whole one.
  m_frame->ShowStatusMessage(L"Loading...", 500);
  EXPECT_EQ(LcdStatus(), L"Loading...");
  Later(1);
  EXPECT_EQ(LcdStatus(), L"Loading...");
  Later(1);
  EXPECT_NE(LcdStatus(), L"Loading...");
}

// A stop once the stream has ended is not said; the sign shows it.
TEST_F(MainFrmLcdTest, AStopAtTheEndOfTheStreamIsNotSaid) {
  m_app.m_pSettings->LcdSupport = true;
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  m_app.m_pSettings->AfterPlayback = 0;
  m_frame->DoAfterPlaybackActions();  // the media stays, paused at its end
  ASSERT_TRUE(m_frame->EndOfStreamReached());
  Later(10);
  const std::wstring before = LcdStatus();
  ASSERT_NE(before, L"Stopped");
  Command(ID_PLAY_STOP);
  EXPECT_EQ(LcdStatus(), before);
  std::lock_guard guard(m_frame->Lcd()->Lock());
  EXPECT_EQ(m_frame->Lcd()->MonoPage().icon.frameCount, 1) << "the square of stopped all the same";
}

TEST_F(MainFrmLcdTest, WithoutTheSettingTheDisplayIsNotConnected) {
  m_app.m_pSettings->LcdSupport = false;
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  qmv::dialogs::LcdDisplayManager* lcd = m_frame->Lcd();
  ASSERT_NE(lcd, nullptr);
  EXPECT_FALSE(lcd->IsConnected());
  EXPECT_FALSE(lcd->ThreadRunning());
}

}  // namespace
