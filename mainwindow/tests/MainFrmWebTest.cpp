// What the options pages start in the running main window: the web server,
// answering for the playing media and driving it; the icon in the
// notification area and the window hidden into it; the audio switcher's
// boost and settings given to the playing media.
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "filters/audio/switcher/AudioSwitcher.h"
#include "mainwindow/tests/MenusTestFixture.h"
#include "online/SealedText.h"
#include "options/OptionsHost.h"
#include "platform/fs/knownfolders.h"
#include "platform/fs/pathmap.h"
#include "platform/shell/NotifyIconArea.h"
#include "platform/testing/OpenMenu.h"
#include "webserver/WebServer.h"
#include "webserver/tests/PumpedRequest.h"

namespace {

using namespace menus_test;
namespace shell = qmv::platform::shell;

// Whether a socket of this process listens on `port`. Asked of the process's
// own descriptors rather than by connecting: once the port is free another
// process may listen on it.
bool ThisProcessListensOn(int port) {
  DIR* folder = ::opendir("/proc/self/fd");
  if (!folder) return false;
  bool listens = false;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    int accepting = 0;
    socklen_t size = sizeof(accepting);
    sockaddr_storage address{};
    socklen_t addressSize = sizeof(address);
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) != 0 || !accepting ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressSize) != 0)
      continue;
    int bound = -1;
    if (address.ss_family == AF_INET) bound = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6) bound = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    listens = listens || bound == port;
  }
  ::closedir(folder);
  return listens;
}

class MainFrmWebTest : public MainFrmMenusTest {
 protected:
  // Asks the server while this thread runs the window, which answers the
  // server's questions.
  HttpAnswer Ask(const std::function<HttpAnswer()>& request) { return AskWhilePumping(request); }
  IAudioSwitcherFilter* Switcher() {
    m_switcher = m_frame->FindAudioSwitcher();
    return m_switcher;
  }
  ATL::CComQIPtr<IAudioSwitcherFilter> m_switcher;
};

TEST_F(MainFrmWebTest, TheWebServerAnswersForThePlayingMediaAndItsCommandsReachTheWindow) {
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  m_app.m_pSettings->EnableWebServer = true;
  m_app.m_pSettings->WebServerPort = port;
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  const OptionsFrameHooks& hooks = GetOptionsFrameHooks();
  ASSERT_TRUE(hooks.applyWebServer);
  hooks.applyWebServer(true, false);
  ASSERT_NE(m_frame->GetWebServer(), nullptr);
  EXPECT_EQ(port, m_frame->GetWebServer()->GetPort());

  const HttpAnswer status = Ask([&] { return Get(port, "/status.json"); });
  ASSERT_EQ(200, status.status) << status.raw;
  EXPECT_NE(std::string::npos, status.body.find("long.wav")) << status.body;
  EXPECT_EQ("Playing", JsonStringField(status.body, "stateString")) << status.body;
  const std::string token = JsonStringField(status.body, "token");
  ASSERT_FALSE(token.empty()) << status.body;

  // The pages come from the program's own resources; the remote page's
  // button image is the tool bar's.
  const HttpAnswer index = Ask([&] { return Get(port, "/index.html"); });
  EXPECT_EQ(200, index.status) << index.raw;
  EXPECT_NE(std::string::npos, index.body.find("<html")) << index.body.substr(0, 200);
  const HttpAnswer buttons = Ask([&] { return Get(port, "/img/buttons.svg"); });
  EXPECT_EQ(200, buttons.status);
  std::string toolbar;
  ASSERT_TRUE(CWebServer::LoadResourceBytes(706, toolbar, L"SVG"));
  EXPECT_EQ(toolbar, buttons.body);

  // Pause (888) posted with the server's token pauses the film.
  const HttpAnswer paused = Ask([&] { return Post(port, "/command.html", "wm_command=888&token=" + token); });
  EXPECT_EQ(200, paused.status) << paused.raw;
  EXPECT_TRUE(PumpUntil([&] { return m_frame->GetMediaState() == State_Paused; }));
  // Without the token nothing changes.
  const HttpAnswer refused = Ask([&] { return Post(port, "/command.html", "wm_command=887"); });
  EXPECT_EQ(403, refused.status) << refused.raw;
  RunPosted();
  EXPECT_EQ(State_Paused, m_frame->GetMediaState());

  // A second apply without restart keeps the server and gives it the
  // settings that need none; switched off, it stops listening.
  CWebServer* running = m_frame->GetWebServer();
  EXPECT_TRUE(running->Settings().localhostOnly);
  m_app.m_pSettings->WebServerLocalhostOnly = false;
  m_app.m_pSettings->WebServerUseCompression = false;
  hooks.applyWebServer(true, false);
  EXPECT_EQ(running, m_frame->GetWebServer());
  EXPECT_FALSE(running->Settings().localhostOnly);
  EXPECT_FALSE(running->Settings().useCompression);
  EXPECT_TRUE(ThisProcessListensOn(port));
  hooks.applyWebServer(false, false);
  EXPECT_EQ(nullptr, m_frame->GetWebServer());
  EXPECT_FALSE(ThisProcessListensOn(port)) << "nothing listens any more";
}

TEST_F(MainFrmWebTest, TheServerTakesTheSealedSecretAndShowsOnlyTheChosenFolders) {
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  std::filesystem::create_directories(m_folder / "films");
  std::filesystem::create_directories(m_folder / "private");
  std::ofstream(m_folder / "films" / "film.mkv") << "f";
  std::ofstream(m_folder / "private" / "letter.mkv") << "p";
  const std::wstring films = qmv::platform::PosixPathToWindows((m_folder / "films").string());
  CAppSettings& s = *m_app.m_pSettings;
  s.EnableWebServer = true;
  s.WebServerPort = port;
  s.WebServerSecret = qmv::online::SealWebSecret(L"open sesame").c_str();
  s.WebBrowseRoots = CString(L" ; ") + films.c_str() + L";";
  const OptionsFrameHooks& hooks = GetOptionsFrameHooks();
  ASSERT_TRUE(hooks.applyWebServer && hooks.refreshWebServer);
  hooks.applyWebServer(true, false);
  CWebServer* server = m_frame->GetWebServer();
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(L"open sesame", server->Settings().secret);
  EXPECT_EQ(std::vector<std::wstring>{films}, server->Settings().browseRoots);
  const HttpAnswer top = Ask([&] { return Get(port, "/browse.json"); });
  EXPECT_NE(std::string::npos, top.body.find("films")) << top.body;
  EXPECT_EQ(std::string::npos, top.body.find("private")) << top.body;

  // A secret written in the clear is none; with no folders named the
  // browser shows the user's music and videos (when they exist). Both reach
  // the running server without a restart.
  std::vector<std::wstring> media;
  for (const int folder : {CSIDL_MYMUSIC, CSIDL_MYVIDEO}) {
    wchar_t path[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, folder | CSIDL_FLAG_CREATE, nullptr, 0, path)));
    media.emplace_back(path);
  }
  s.WebServerSecret = L"open sesame";
  s.WebBrowseRoots.Empty();
  hooks.refreshWebServer();
  EXPECT_EQ(server, m_frame->GetWebServer());
  EXPECT_TRUE(server->Settings().secret.empty());
  EXPECT_EQ(media, server->Settings().browseRoots);
  hooks.applyWebServer(false, false);
  // Refreshing starts nothing.
  hooks.refreshWebServer();
  EXPECT_EQ(nullptr, m_frame->GetWebServer());
}

// The pixels of a 16 x 16 icon drawn on white that are clearly blue.
int BluePixels(HICON icon) {
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 16, -16, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC dc = ::CreateCompatibleDC(nullptr);
  HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  RECT all{0, 0, 16, 16};
  ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  ::DrawIconEx(dc, 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL);
  int blue = 0;
  for (int i = 0; i < 16 * 16; ++i) {
    const std::uint32_t pixel = static_cast<const std::uint32_t*>(bits)[i];
    const int r = (pixel >> 16) & 0xFF, b = pixel & 0xFF;
    if (b > r + 60) ++blue;
  }
  ::SelectObject(dc, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  return blue;
}

TEST_F(MainFrmWebTest, TheTrayIconFollowsTheSettingAndTakesTheMinimisedWindow) {
  m_frame->ShowWindow(SW_SHOW);
  const OptionsFrameHooks& hooks = GetOptionsFrameHooks();
  ASSERT_TRUE(hooks.showTrayIcon);
  const HWND window = m_frame->GetSafeHwnd();
  const auto ours = [&] {
    std::vector<shell::NotifyIconRecord> found;
    for (const shell::NotifyIconRecord& icon : shell::NotifyIcons())
      if (icon.hwnd == window) found.push_back(icon);
    return found;
  };
  hooks.showTrayIcon(true);
  ASSERT_EQ(1u, ours().size());
  EXPECT_EQ(128u, ours()[0].id);
  EXPECT_EQ(L"QMV-SENQ", ours()[0].tip);
  EXPECT_EQ(static_cast<UINT>(NOTIFYICON_VERSION_4), ours()[0].version);
  EXPECT_TRUE(m_frame->IsTrayIconShown());
  // The picture is the program's own icon (its blue square), not the system's.
  EXPECT_GT(BluePixels(ours()[0].icon), 16 * 16 / 2);

  // Minimised, the window goes into the icon; a click on the icon brings it back.
  m_frame->ShowWindow(SW_MINIMIZE);
  EXPECT_FALSE(m_frame->IsWindowVisible());
  ASSERT_TRUE(shell::ActOnNotifyIcon(window, 128, WM_LBUTTONDOWN, POINT{10, 10}));
  RunPosted();
  EXPECT_TRUE(m_frame->IsWindowVisible());
  EXPECT_FALSE(m_frame->IsIconic());

  // A right click shows the player's menu at the icon.
  const RECT trayMenu = qmv::testing::NoteOpenMenu([&] {
                          ASSERT_TRUE(shell::ActOnNotifyIcon(window, 128, WM_CONTEXTMENU, POINT{300, 200}));
                          RunPosted();
                        }).rect;
  EXPECT_EQ(300, trayMenu.left);
  EXPECT_EQ(200, trayMenu.top);
  EXPECT_GT(trayMenu.bottom - trayMenu.top, 100) << "the whole menu";
  EXPECT_EQ(window, ::GetForegroundWindow());

  // The task bar started again: the icon comes back as the setting says,
  // once, and is still the window's to remove.
  m_app.m_pSettings->TrayIcon = true;
  m_frame->SendMessage(CMainFrame::s_taskbarCreatedMessage);
  EXPECT_EQ(1u, ours().size());
  EXPECT_TRUE(m_frame->IsTrayIconShown());

  hooks.showTrayIcon(false);
  EXPECT_TRUE(ours().empty());
  EXPECT_FALSE(m_frame->IsTrayIconShown());
  // Without the icon, minimising is minimising.
  m_frame->ShowWindow(SW_MINIMIZE);
  EXPECT_TRUE(m_frame->IsIconic());
}

TEST_F(MainFrmWebTest, TheSwitcherTakesTheBoostTriedOutAndTheStoredSettings) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  ASSERT_NE(Switcher(), nullptr);
  const OptionsFrameHooks& hooks = GetOptionsFrameHooks();
  ASSERT_TRUE(hooks.setAudioBoost);
  m_app.m_pSettings->AudioBoost = 20;
  hooks.setAudioBoost(150);
  bool normalize = false, recover = false;
  UINT maxNorm = 0, boost = 0;
  ASSERT_EQ(S_OK, m_switcher->GetGainSettingsPercent(&normalize, &maxNorm, &recover, &boost));
  EXPECT_EQ(150u, boost);
  EXPECT_EQ(20, m_app.m_pSettings->AudioBoost) << "only tried out";

  // Code 5: the stored settings, all of them.
  m_app.m_pSettings->AudioBoost = 50;
  m_app.m_pSettings->AudioNormalize = true;
  m_app.m_pSettings->AudioMaxNormFactor = 200;
  m_app.m_pSettings->EnableAudioTimeShift = true;
  m_app.m_pSettings->AudioTimeShift = 120;
  hooks.updateControlState(CMainFrame::kControlAudioSwitcher);
  ASSERT_EQ(S_OK, m_switcher->GetGainSettingsPercent(&normalize, &maxNorm, &recover, &boost));
  EXPECT_EQ(50u, boost);
  EXPECT_TRUE(normalize);
  EXPECT_EQ(200u, maxNorm);
  EXPECT_EQ(1200000, m_switcher->GetTimeShift());
}

}  // namespace
