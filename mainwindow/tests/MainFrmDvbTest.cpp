// Digital TV in the real main window, on the platform's virtual DVB adapter
// with the broadcast the capture tests make (0x1234 "Alpha One" and 0x1235
// "Beta Radio" on 506 MHz, 0x2222 "Gamma News" on 514 MHz): the device
// opened by its command, the channels found by the frame's own scans, the
// stored channel played through the real decoders to the virtual endpoint
// and the video window, switching in place and by a reopen, and the running
// programme on the information panel and the on-screen display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "capture/DigitalChannel.h"
#include "capture/FGManagerBDA.h"
#include "capture/PlayerNavigationBar.h"
#include "capture/tests/DvbTestMedia.h"
#include "graph/tests/GraphTestSupport.h"
#include "graph/tests/PlayerTestSettings.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/VideoLayout.h"
#include "mainwindow/resource.h"
#include "mainwindow/resource_menus.h"
#include "mainwindow/tests/FrameTestBase.h"
#include "panels/ControlsLayout.h"
#include "panels/OSD.h"
#include "panels/PlayerInfoBar.h"
#include "panels/PlayerStatusBar.h"
#include "panels/WindowTimers.h"
#include "platform/bda/bda.h"
#include "platform/com/objbase.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/mapper/devenum.h"
#include "platform/dshow/uuids.h"
#include "platform/gdi/surface.h"
#include "platform/testing/PumpUntil.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/winuser.h"
#include "routing/ArtView.h"
#include "routing/GraphWiring.h"
#include "webserver/tests/PumpedRequest.h"

namespace {

namespace fs = std::filesystem;
using qmv::testing::PumpUntil;

// The broadcast, and the endpoint that writes what it plays, once per
// process (the audio endpoints are read once) in a folder of the process's
// own: test processes run side by side.
qmv::dvbtest::Media& Broadcast() { return qmv::dvbtest::ProcessBroadcast(); }
const fs::path& EndpointFolder() {
  static const fs::path folder = [] {
    const fs::path f = Broadcast().folder;
    std::ofstream(f / "endpoints.ini") << "[endpoint]\nid = {0.0.0.00000000}.{digital-tv}\ndefault = 1\n"
                                          "mix = float32 48000\nclock = fast\nwav = played.wav\n";
    return f;
  }();
  return folder;
}

using qmv::dvbtest::ScanMessages;

class DvbFrameTest : public frame_test::FrameTestBase {
 protected:
  void SetUp() override {
    m_folder = qmv::testing::MakeTestDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("QMV_AUDIO_ENDPOINTS", (EndpointFolder() / "endpoints.ini").c_str(), 1);
    setenv("QMV_VIRTUAL_DVB", Broadcast().description.c_str(), 1);
    setenv("QMV_ANSWERS_LOG", (m_folder / "answers.log").c_str(), 1);
    RegistryTest::SetUp();
    qmv::platform::bda::RegisterBdaFilters();
    m_app.m_pSettings = qmv::graph::testing::NewPlayerSettings();
    qmv::dvbtest::UseFirstTuner(*m_app.m_pSettings);
    InstallRoutingIntoGraph(m_app.m_pSettings.get());
    m_frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(m_frame->CreateMainWindow(true));
    AttachFrame();
  }
  void TearDown() override {
    FrameTestBase::TearDown();
    unsetenv("QMV_ANSWERS_LOG");
  }

  CAppSettings& Settings() { return *m_app.m_pSettings; }
  void Command(UINT id) { m_frame->SendMessageW(WM_COMMAND, MAKEWPARAM(id, 0), 0); }

  // The user's Open Device: the frame opens the configured tuner.
  void OpenDevice() {
    const std::string failure = qmv::dvbtest::OpenTunerDevice(*m_frame, m_folder / "answers.log");
    ASSERT_EQ(failure, "") << " tuner " << CStringA(Settings().BDATuner).GetString();
    ASSERT_EQ(PlaybackMode::DigitalTv, m_frame->m_playbackMode);
  }

  // A scan by the frame of both frequencies, reported to a window of the test.
  ScanMessages Scan() {
    bool finished = false;
    ScanMessages scan = qmv::dvbtest::ScanBothFrequencies(*m_frame, &finished);
    EXPECT_TRUE(finished);
    return scan;
  }
  // Stores what a scan found, numbered in its order.
  void StoreChannels() {
    const ScanMessages scan = Scan();
    int index = 0;
    for (const CString& line : scan.found) {
      DigitalChannel channel;
      ASSERT_TRUE(channel.FromString(line, {}));
      channel.index = index++;
      // ffmpeg's service table announces no programme information; the
      // test's events of 0x1234 are in the stream.
      if (channel.sid == 0x1234) channel.nowNextFlag = true;
      Settings().m_DVBChannels.push_back(channel);
    }
    ASSERT_EQ(3u, Settings().m_DVBChannels.size());
  }
  // The channels found by a scan stored, the device opened again on `name`.
  void OpenOn(const wchar_t* name) {
    OpenDevice();
    StoreChannels();
    m_frame->CloseMedia();
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));
    Settings().LastChannel = NumberOf(name);
    OpenDevice();
    ASSERT_EQ(CStringW(name), m_frame->GetDvbChannelName());
  }
  int NumberOf(const wchar_t* name) {
    for (const DigitalChannel& c : Settings().m_DVBChannels)
      if (c.name == name) return c.index;
    return -1;
  }
  CStringW InfoLine(const wchar_t* label) {
    for (const auto& line : m_frame->GetMediaInfoLines())
      if (line.label == label) return line.value;
    return L"<none>";
  }

  double LastTone() { return qmv::dvbtest::LastTone(EndpointFolder() / "played.wav"); }
  int FramesDrawn() { return qmv::dvbtest::FramesDrawn(m_frame->m_pGB); }
  // The points of the channel's picture (160x120) that stay the same all
  // through it (ffmpeg's test pattern moves only its counter and its
  // gradient), with their colour: read from ffmpeg's decode of the
  // multiplex, at its first and its last second.
  struct Spot {
    int x, y;
    std::uint32_t rgb;
  };
  static std::vector<Spot> StillSpots(const fs::path& mux) {
    auto picture = [&](const char* at) {
      std::vector<BYTE> rgb(160 * 120 * 3);
      const std::string command = "ffmpeg -nostdin -v error -ss " + std::string(at) + " -i '" + mux.string() +
                                  "' -map 0:v -frames:v 1 -f rawvideo -pix_fmt rgb24 -";
      FILE* pipe = popen(command.c_str(), "r");
      size_t got = pipe ? std::fread(rgb.data(), 1, rgb.size(), pipe) : 0;
      if (pipe) pclose(pipe);
      if (got != rgb.size()) rgb.clear();
      return rgb;
    };
    const auto first = picture("0"), last = picture("2");
    std::vector<Spot> spots;
    if (first.empty() || last.empty()) return spots;
    for (int y = 6; y < 120; y += 12)
      for (int x = 4; x < 160; x += 8) {
        const size_t i = (size_t(y) * 160 + size_t(x)) * 3;
        bool still = true;
        // The point and its neighbours alike in both pictures: away from
        // what moves and from the edges between colours.
        for (int dy = -2; dy <= 2 && still; ++dy)
          for (int dx = -2; dx <= 2 && still; ++dx) {
            const size_t j = (size_t(y + dy) * 160 + size_t(x + dx)) * 3;
            for (int c = 0; c < 3; ++c)
              still = still && std::abs(int(first[i + c]) - int(first[j + c])) < 12 &&
                      std::abs(int(first[j + c]) - int(last[j + c])) < 12;
          }
        if (still)
          spots.push_back({x, y, std::uint32_t(first[i]) << 16 | std::uint32_t(first[i + 1]) << 8 | first[i + 2]});
      }
    return spots;
  }
  // Whether the video area shows the channel's picture, fitted into it with
  // the picture's own shape (4:3): each still point's colour where the
  // fitted picture puts it.
  ::testing::AssertionResult ShowsChannelPicture() {
    static const std::vector<Spot> spots = StillSpots(Broadcast().mux1);
    if (spots.size() < 40) return ::testing::AssertionFailure() << "too few still points: " << spots.size();
    const HWND view = m_frame->GetVideoView()->GetSafeHwnd();
    RECT client{};
    ::GetClientRect(view, &client);
    auto pixels = qmv::platform::user::CaptureWindow(view, true);
    if (!pixels) return ::testing::AssertionFailure() << "no capture";
    const RECT fit = mainwindow::FitVideoIntoArea(client, SIZE{160, 120}).rect;
    const double sx = (fit.right - fit.left) / 160.0, sy = (fit.bottom - fit.top) / 120.0;
    size_t wrong = 0;
    std::string first;
    for (const Spot& s : spots) {
      const int x = fit.left + int((s.x + 0.5) * sx), y = fit.top + int((s.y + 0.5) * sy);
      const std::uint32_t got = pixels->Pixel(x, y) & 0xFFFFFF;
      bool near = true;
      for (int shift = 0; shift < 24; shift += 8)
        near = near && std::abs(int(got >> shift & 0xFF) - int(s.rgb >> shift & 0xFF)) <= 48;
      if (!near && !wrong++) {
        char text[96];
        std::snprintf(text, sizeof text, "%06x instead of %06x at %d,%d of the picture", got, s.rgb, s.x, s.y);
        first = text;
      }
    }
    // A few points may fall on a scaled edge; a black or misplaced picture
    // misses most.
    if (wrong * 10 > spots.size())
      return ::testing::AssertionFailure() << wrong << " of " << spots.size() << " points wrong, first " << first;
    return ::testing::AssertionSuccess();
  }

  // Waits until the endpoint plays a tone near `hz`.
  bool Hears(double hz) {
    return PumpUntil([&] { return std::abs(LastTone() - hz) < hz * 0.03; });
  }

  fs::path m_folder;
};

TEST_F(DvbFrameTest, ACommandLineScanStoresEveryServiceWritesThemAsJsonAndEnds) {
  const fs::path out = m_folder / "channels.json";
  const HWND window = m_frame->GetSafeHwnd();
  m_frame->QueueCommandLine(
      {L"/dvbscan", L"506000-514000", L"/dvbscanout", CString(out.wstring().c_str()), L"/dvbscansave"}, true);
  ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(window) || !::IsWindowVisible(window); }));
  std::set<std::wstring> names;
  for (const DigitalChannel& c : Settings().m_DVBChannels) names.insert(c.name.GetString());
  EXPECT_EQ((std::set<std::wstring>{L"Alpha One", L"Beta Radio", L"Gamma News"}), names);
  for (int i = 0; i < static_cast<int>(Settings().m_DVBChannels.size()); ++i)
    EXPECT_EQ(i, Settings().m_DVBChannels[static_cast<size_t>(i)].index);
  EXPECT_EQ(0, Settings().LastChannel);
  std::ifstream in(out);
  const std::string json((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(std::string(DigitalChannelListToJson(Settings().m_DVBChannels).GetString()), json);
  EXPECT_EQ(0, m_app.m_exitCode);
}

TEST_F(DvbFrameTest, AScanFileNamedByAHandedOverCommandLineIsNotWritten) {
  const fs::path out = m_folder / "handed-over.json";
  const HWND window = m_frame->GetSafeHwnd();
  m_frame->QueueCommandLine({L"/dvbscan", L"506000-514000", L"/dvbscanout", CString(out.wstring().c_str())}, false);
  ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(window) || !::IsWindowVisible(window); }));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(Settings().m_DVBChannels.empty()) << "no /dvbscansave";
}

TEST_F(DvbFrameTest, TheStoredChannelPlaysItsSoundAndPictureAndSwitchesInPlace) {
  // Every channel switches in place.
  Settings().RebuildFilterGraph = 0;
  OpenOn(L"Alpha One");
  EXPECT_EQ(L"Alpha One", InfoLine(L"Channel"));
  EXPECT_TRUE(Hears(440)) << LastTone();
  // Its pictures reach the video renderer in the video area, decoded.
  EXPECT_TRUE(PumpUntil([&] { return FramesDrawn() >= 50; })) << FramesDrawn();
  EXPECT_FALSE(m_frame->m_fAudioOnly);
  // The demultiplexer announced 720x576; the pictures are 160x120, and the
  // video area shows them so.
  EXPECT_TRUE(PumpUntil([&] { return bool(ShowsChannelPicture()); })) << ShowsChannelPicture();
  EXPECT_EQ(CStringW(L"160x120"), m_frame->GetVideoSizeText());
  if (const char* dir = std::getenv("QMV_PNG_DIR"))
    if (auto window = qmv::platform::user::CaptureWindow(m_frame->GetSafeHwnd()))
      qmv::platform::gdi::SaveSurfacePng(*window, std::string(dir) + "/dvb-frame.png");

  // The radio service of the same multiplex, then the other multiplex.
  EXPECT_EQ(S_OK, m_frame->SetChannel(NumberOf(L"Beta Radio")));
  EXPECT_EQ(NumberOf(L"Beta Radio"), Settings().LastChannel);
  EXPECT_EQ(L"Beta Radio", InfoLine(L"Channel"));
  EXPECT_TRUE(Hears(880)) << LastTone();
  EXPECT_EQ(S_OK, m_frame->SetChannel(NumberOf(L"Gamma News")));
  EXPECT_EQ(L"Gamma News", m_frame->GetDvbChannelName());
  EXPECT_TRUE(Hears(660)) << LastTone();

  // A channel that is not stored changes nothing.
  EXPECT_EQ(E_FAIL, m_frame->SetChannel(77));
  EXPECT_EQ(L"Gamma News", m_frame->GetDvbChannelName());
  EXPECT_EQ(NumberOf(L"Gamma News"), Settings().LastChannel);
}

// Previous and Next step through the stored channels by number, the jump
// 4300 + n tunes channel n, and the web interface's /dvb/setchannel tunes
// through that jump; a number no channel has changes nothing.
TEST_F(DvbFrameTest, TheChannelCommandsAndTheWebInterfaceTuneByNumber) {
  Settings().RebuildFilterGraph = 0;
  OpenOn(L"Alpha One");
  const std::map<std::wstring, double> tones = {{L"Alpha One", 440}, {L"Beta Radio", 880}, {L"Gamma News", 660}};
  auto nameOf = [&](int number) {
    for (const DigitalChannel& c : Settings().m_DVBChannels)
      if (c.index == number) return std::wstring(c.name.GetString());
    return std::wstring();
  };
  auto expectTuned = [&](int number, const char* how) {
    const std::wstring name = nameOf(number);
    ASSERT_FALSE(name.empty()) << how;
    EXPECT_EQ(number, Settings().LastChannel) << how;
    EXPECT_EQ(name, std::wstring(m_frame->GetDvbChannelName().GetString())) << how;
    EXPECT_TRUE(Hears(tones.at(name))) << how << ": " << LastTone();
  };
  const int alpha = NumberOf(L"Alpha One");
  const int last = static_cast<int>(Settings().m_DVBChannels.size()) - 1;
  if (alpha < last) {
    Command(ID_NAVIGATE_SKIPFORWARD);
    expectTuned(alpha + 1, "Next");
    Command(ID_NAVIGATE_SKIPBACK);
    expectTuned(alpha, "Previous");
  } else {
    Command(ID_NAVIGATE_SKIPBACK);
    expectTuned(alpha - 1, "Previous");
    Command(ID_NAVIGATE_SKIPFORWARD);
    expectTuned(alpha, "Next");
  }
  const int gamma = NumberOf(L"Gamma News");
  Command(ID_NAVIGATE_SUBITEM_START + static_cast<UINT>(gamma));
  expectTuned(gamma, "jump");
  // Past the last channel there is none: the channel stays.
  Command(ID_NAVIGATE_SUBITEM_START + static_cast<UINT>(last));
  Command(ID_NAVIGATE_SKIPFORWARD);
  EXPECT_EQ(last, Settings().LastChannel);
  EXPECT_EQ(nameOf(last), std::wstring(m_frame->GetDvbChannelName().GetString()));

  // The web interface, with the token its status gives.
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  m_frame->StartWebServer(port);
  ASSERT_NE(m_frame->GetWebServer(), nullptr);
  const HttpAnswer status = AskWhilePumping([&] { return Get(port, "/status.json"); });
  const std::string token = JsonStringField(status.body, "token");
  ASSERT_FALSE(token.empty()) << status.body;
  const HttpAnswer tuned = AskWhilePumping(
      [&] { return Post(port, "/dvb/setchannel", "idx=" + std::to_string(alpha) + "&token=" + token); });
  EXPECT_EQ(200, tuned.status) << tuned.raw;
  expectTuned(alpha, "/dvb/setchannel");
  const HttpAnswer unknown = AskWhilePumping([&] { return Post(port, "/dvb/setchannel", "idx=77&token=" + token); });
  EXPECT_EQ(404, unknown.status) << unknown.raw;
  EXPECT_EQ(alpha, Settings().LastChannel);
}

// The navigation panel comes up with the device's open and lists the TV
// stations; a row chosen in it is tuned, a channel tuned by a command is
// selected in it, Info follows the programme read, and closing it by the
// View menu or its close button is remembered.
TEST_F(DvbFrameTest, TheNavigationPanelListsTheStoredChannelsAndTunesTheOneChosen) {
  Settings().RebuildFilterGraph = 0;
  OpenOn(L"Alpha One");
  CPlayerNavigationBar* bar = m_frame->GetNavigationBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->IsWindowVisible());
  CListBox& list = bar->m_navdlg.m_channelList;
  auto rows = [&] {
    std::vector<std::wstring> texts;
    for (int i = 0; i < list.GetCount(); ++i) {
      CString text;
      list.GetText(i, text);
      texts.push_back(text.GetString());
    }
    return texts;
  };
  auto selected = [&] {
    CString text;
    if (list.GetCurSel() >= 0) list.GetText(list.GetCurSel(), text);
    return std::wstring(text.GetString());
  };
  // Beta Radio has no pictures: a radio station.
  EXPECT_EQ((std::vector<std::wstring>{L"Alpha One", L"Gamma News"}), rows());
  EXPECT_EQ(L"Alpha One", selected());
  // The programme of Alpha One is read: Info is enabled.
  ASSERT_TRUE(PumpUntil([&] { return bar->m_navdlg.ChannelInfoAvailable(); }));
  bar->OnUpdateCmdUI(m_frame.get(), FALSE);
  EXPECT_TRUE(::IsWindowEnabled(bar->m_navdlg.m_buttonInfo.GetSafeHwnd()));
  if (const char* dir = std::getenv("QMV_PNG_DIR"))
    if (auto window = qmv::platform::user::CaptureWindow(m_frame->GetSafeHwnd()))
      qmv::platform::gdi::SaveSurfacePng(*window, std::string(dir) + "/dvb-navigation.png");

  // The user picks Gamma News.
  list.SetCurSel(1);
  bar->m_navdlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_NAVIGATION_CHANNELS, LBN_SELCHANGE),
                            reinterpret_cast<LPARAM>(list.GetSafeHwnd()));
  EXPECT_EQ(L"Gamma News", std::wstring(m_frame->GetDvbChannelName().GetString()));
  EXPECT_TRUE(Hears(660)) << LastTone();
  // Tuned by the jump command: the panel selects it.
  Command(ID_NAVIGATE_SUBITEM_START + static_cast<UINT>(NumberOf(L"Alpha One")));
  EXPECT_EQ(L"Alpha One", selected());

  // The View menu's Navigation hides it and remembers; again shows it.
  Command(kNavigationPanelId);
  EXPECT_FALSE(bar->IsWindowVisible());
  EXPECT_TRUE(Settings().HideNavigation);
  Command(kNavigationPanelId);
  EXPECT_TRUE(bar->IsWindowVisible());
  EXPECT_FALSE(Settings().HideNavigation);
  EXPECT_EQ(2, list.GetCount());
  // Its close button too.
  bar->SendMessage(WM_NCLBUTTONUP, HTCLOSE, 0);
  EXPECT_FALSE(bar->IsWindowVisible());
  EXPECT_TRUE(Settings().HideNavigation);
  // Floating, the close box of its frame.
  Command(kNavigationPanelId);
  ASSERT_FALSE(Settings().HideNavigation);
  m_frame->FloatControlBar(bar, CPoint(40, 40));
  MSG passing{bar->GetSafeHwnd(), WM_NULL, 0, 0, 0, {}};
  bar->PreTranslateMessage(&passing);
  CWnd* floating = bar->GetParent() ? bar->GetParent()->GetParent() : nullptr;
  ASSERT_NE(floating, nullptr);
  ASSERT_NE(floating->GetSafeHwnd(), m_frame->GetSafeHwnd());
  floating->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(Settings().HideNavigation);
  // Closed, it stays closed at the next open.
  m_frame->CloseMedia();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));
  OpenDevice();
  EXPECT_FALSE(bar->IsWindowVisible());
}

TEST_F(DvbFrameTest, AChannelTheGraphCannotSwitchToOpensTheDeviceAgainOnIt) {
  // Only the current channel switches in place.
  Settings().RebuildFilterGraph = 2;
  OpenOn(L"Alpha One");
  EXPECT_EQ(S_FALSE, m_frame->SetChannel(NumberOf(L"Gamma News")));
  EXPECT_EQ(NumberOf(L"Gamma News"), Settings().LastChannel);
  ASSERT_TRUE(PumpUntil([&] {
    return m_frame->GetLoadState() == MediaLoadState::Loaded && m_frame->GetDvbChannelName() == L"Gamma News";
  }));
  EXPECT_TRUE(Hears(660)) << LastTone();
}

TEST_F(DvbFrameTest, TheRunningProgrammeShowsOnThePanelAndTheDisplayAndIsReadAgainLater) {
  Settings().RebuildFilterGraph = 0;
  OpenOn(L"Alpha One");
  ASSERT_TRUE(PumpUntil([&] { return InfoLine(L"Title") == L"Evening News"; }));
  EXPECT_EQ(L"Headlines", InfoLine(L"Description"));
  EXPECT_EQ(L"Alpha One", InfoLine(L"Channel"));
  EXPECT_EQ(0u, std::wstring(m_frame->GetOsd()->GetMessageText().GetString()).find(L"Alpha One | Evening News ("));
  // The programme ended long ago: the next read is scheduled.
  EXPECT_TRUE(m_frame->GetTimerPool()->IsSubscribed(CMainFrame::kDvbInfoTimerKind));
  EXPECT_EQ(L"Live | Alpha One - Evening News", std::wstring(m_frame->GetLiveTitle().GetString()));
  // The programme is over: the status bar's time says "Live"; the
  // statistics give the adapter's signal figures.
  EXPECT_TRUE(PumpUntil([&] { return m_frame->GetStatusBar()->GetTimeText() == L"Live"; }))
      << CStringA(m_frame->GetStatusBar()->GetTimeText()).GetString();
  m_frame->ToggleToolbar(CMainFrameControls::kStatistics);
  CString signal;
  EXPECT_TRUE(PumpUntil([&] {
    m_frame->GetStatisticsBar()->GetLine(L"Signal", signal);
    return signal == L"Strength: 80 dB, Quality: 90%";
  })) << CStringA(signal).GetString();
  // Ten minutes into the programme (20:00 UTC for 30 minutes, on the day
  // it was read, or the day before when the read came just before 20:00):
  // the status bar shows how far it is, and the on-screen display does too
  // when the current time is to be shown there.
  std::tm utc{};
  const time_t read = std::time(nullptr);
  gmtime_r(&read, &utc);
  utc.tm_hour = 20;
  utc.tm_min = utc.tm_sec = 0;
  time_t start = timegm(&utc);
  if (start > read) start -= 86400;
  for (const time_t day : {start, start - 86400}) {
    m_frame->SetDvbWallClock([day] { return day + 600; });
    m_frame->SendMessageW(WM_TIMER, CMainFrame::kStatusTimer, 0);
    if (m_frame->GetStatusBar()->GetTimeText() != L"Live") break;
  }
  for (const bool onScreen : {false, true}) {
    SCOPED_TRACE(onScreen);
    Settings().ShowCurrentTimeInOSD = onScreen;
    m_frame->GetOsd()->DisplayMessage(COSD::kTopLeft, L"before", 5000);
    m_frame->SendMessageW(WM_TIMER, CMainFrame::kStatusTimer, 0);
    const std::wstring time(m_frame->GetStatusBar()->GetTimeText().GetString());
    EXPECT_EQ(L"10:00 / 30:00", time);
    const std::wstring shown(m_frame->GetOsd()->GetMessageText().GetString());
    EXPECT_EQ(onScreen ? time : L"before", shown);
  }
  // A channel without programme information shows its name alone.
  ASSERT_EQ(S_OK, m_frame->SetChannel(NumberOf(L"Beta Radio")));
  EXPECT_EQ(L"Beta Radio", InfoLine(L"Channel"));
  ASSERT_TRUE(PumpUntil([&] { return !m_frame->IsDvbInfoReading(); }));
  EXPECT_EQ(L"<none>", InfoLine(L"Title"));
  EXPECT_EQ(L"Live | Beta Radio", std::wstring(m_frame->GetLiveTitle().GetString()));
}

TEST_F(DvbFrameTest, AScanOfAStoppedGraphLeavesItStoppedAndTunedToTheStoredChannel) {
  OpenOn(L"Alpha One");
  m_frame->Stop();
  const ScanMessages scan = Scan();
  EXPECT_EQ(3u, scan.found.size());
  ASSERT_FALSE(scan.messages.empty());
  EXPECT_EQ(WM_APP_SCAN_DONE, scan.messages.back());
  EXPECT_EQ(State_Stopped, m_frame->GetMediaState());
  EXPECT_EQ(NumberOf(L"Alpha One"), Settings().LastChannel);
  EXPECT_EQ(L"Alpha One", m_frame->GetDvbChannelName());
}

}  // namespace
