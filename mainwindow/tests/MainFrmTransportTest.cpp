// The main window among the desktop's media controls, on a private session
// bus read with dbus-send: the desktop sees what plays and its status, and
// its seek and repeat requests change the player. The keyboard display, on a
// stand-in display service, shows the same.
#include <signal.h>
#include <unistd.h>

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

class MainFrmLcdTest : public MainFrmMenusTest {
 protected:
  void SetUp() override {
    qmv::dialogs::SetLcdConnectionFactory([] { return std::make_unique<StandInDisplay>(); });
    MainFrmMenusTest::SetUp();
  }
  void TearDown() override {
    MainFrmMenusTest::TearDown();
    qmv::dialogs::SetLcdConnectionFactory(nullptr);
  }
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

TEST_F(MainFrmLcdTest, WithoutTheSettingTheDisplayIsNotConnected) {
  m_app.m_pSettings->LcdSupport = false;
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  qmv::dialogs::LcdDisplayManager* lcd = m_frame->Lcd();
  ASSERT_NE(lcd, nullptr);
  EXPECT_FALSE(lcd->IsConnected());
  EXPECT_FALSE(lcd->ThreadRunning());
}

}  // namespace
