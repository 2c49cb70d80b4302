// Digital TV in the second player's main window, on the platform's virtual
// DVB adapter with the capture tests' broadcast: the edition has no decoder
// tables, so a broadcast's streams are decoded by the player's LAV copy and
// played by the renderers the edition plays everything with; a channel
// switch zooms the window to the new channel's picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/VendrakeApp.h"
#include "capture/DigitalChannel.h"
#include "capture/FGManagerBDA.h"
#include "capture/tests/DvbTestMedia.h"
#include "graph/tests/GraphTestSupport.h"
#include "mainwindow/MainFrm.h"
#include "platform/bda/bda.h"
#include "platform/dshow/amvideo.h"
#include "platform/gdi/surface.h"
#include "platform/testing/PumpUntil.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/WindowCapture.h"
#include "playback/FramePlaylist.h"
#include "player2/ZUredaGraph.h"
#include "player2/tests/ZUredaFrameFixture.h"

namespace {

namespace fs = std::filesystem;
using qmv::testing::PumpUntil;

using zureda_test::FilterNames;

class ZUredaDvbTest : public zureda_test::ZUredaFrameFixture {
 protected:
  std::string FolderName() const override { return "zureda-dvb"; }
  void BeforeSettings() override {
    std::ofstream(m_folder / "endpoints.ini") << "[endpoint]\nid = {0.0.0.00000000}.{zureda-dvb}\ndefault = 1\n"
                                                 "mix = float32 48000\nclock = fast\nwav = played.wav\n";
    setenv("QMV_VIRTUAL_DVB", qmv::dvbtest::ProcessBroadcast().description.c_str(), 1);
    qmv::platform::bda::RegisterBdaFilters();
  }
  void AdjustSettings(CAppSettings& s) override { qmv::dvbtest::UseFirstTuner(s); }
  void TearDown() override {
    ZUredaFrameFixture::TearDown();
    unsetenv("QMV_VIRTUAL_DVB");
  }

  void OpenDevice() { ASSERT_EQ(qmv::dvbtest::OpenTunerDevice(*m_frame, m_folder / "answers.log"), ""); }
  // The channels of both multiplexes, as a scan by the frame finds them.
  void StoreChannels() {
    bool finished = false;
    const qmv::dvbtest::ScanMessages scan = qmv::dvbtest::ScanBothFrequencies(*m_frame, &finished);
    ASSERT_TRUE(finished);
    int index = 0;
    for (const CString& line : scan.found) {
      DigitalChannel channel;
      ASSERT_TRUE(channel.FromString(line, {}));
      channel.index = index++;
      m_app->m_pSettings->m_DVBChannels.push_back(channel);
    }
    ASSERT_EQ(3u, m_app->m_pSettings->m_DVBChannels.size());
  }
  int NumberOf(const wchar_t* name) {
    for (const DigitalChannel& c : m_app->m_pSettings->m_DVBChannels)
      if (c.name == name) return c.index;
    return -1;
  }
  // Waits until the endpoint plays a tone near `hz` (each service of the
  // broadcast has its own).
  bool Hears(double hz) {
    return PumpUntil([&] { return std::abs(qmv::dvbtest::LastTone(m_folder / "played.wav") - hz) < hz * 0.03; });
  }
  // The video area as the user sees it.
  std::shared_ptr<qmv::platform::gdi::Surface> Picture() {
    return qmv::platform::user::CaptureWindow(m_frame->GetVideoView()->GetSafeHwnd(), true);
  }
  // The share of the points of a picture that are not black, and of those
  // that differ from another picture of the same size.
  static double LitShare(const qmv::platform::gdi::Surface& picture) {
    int lit = 0, all = 0;
    for (int y = 0; y < picture.Height(); y += 4)
      for (int x = 0; x < picture.Width(); x += 4, ++all)
        if ((picture.Pixel(x, y) & 0xFFFFFF) > 0x202020) ++lit;
    return all ? double(lit) / all : 0;
  }
  // The width over the height of the lit part of a picture.
  static double LitShape(const qmv::platform::gdi::Surface& picture) {
    int left = picture.Width(), right = -1, top = picture.Height(), bottom = -1;
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x)
        if ((picture.Pixel(x, y) & 0xFFFFFF) > 0x202020) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
    return right < left || bottom < top ? 0 : double(right - left + 1) / (bottom - top + 1);
  }
  static int Differences(const qmv::platform::gdi::Surface& a, const qmv::platform::gdi::Surface& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
    int differ = 0;
    for (int y = 0; y < a.Height(); y += 2)
      for (int x = 0; x < a.Width(); x += 2)
        if ((a.Pixel(x, y) & 0xFFFFFF) != (b.Pixel(x, y) & 0xFFFFFF)) ++differ;
    return differ;
  }
};

TEST_F(ZUredaDvbTest, AChannelPlaysThroughThePlayersDecodersAndASwitchZoomsToItsPicture) {
  m_frame->ShowWindow(SW_SHOWNORMAL);
  m_frame->MoveWindow(40, 30, 900, 700);
  ASSERT_NO_FATAL_FAILURE(OpenDevice());
  ASSERT_NO_FATAL_FAILURE(StoreChannels());
  m_frame->CloseMedia();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));

  CAppSettings& s = *m_app->m_pSettings;
  s.LastChannel = NumberOf(L"Alpha One");
  s.RebuildFilterGraph = 0;  // every channel switches in place
  s.AutoZoom = false;
  s.Zoom = 2;  // 200 %
  s.RememberWindowSize = false;
  ASSERT_NO_FATAL_FAILURE(OpenDevice());
  const std::vector<std::wstring> names = FilterNames(m_frame->m_pGB);
  for (const wchar_t* name : {L"LAV Video Decoder", L"LAV Audio Decoder", L"QMV-ZUreda Video", L"Default Stereo Audio"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << CStringA(name).GetString();
  EXPECT_FALSE(m_frame->m_fAudioOnly);
  EXPECT_TRUE(Hears(440)) << qmv::dvbtest::LastTone(m_folder / "played.wav");
  // The channel's pictures reach the video area and go on changing (the
  // test pattern's counter and gradient move).
  std::shared_ptr<qmv::platform::gdi::Surface> first;
  ASSERT_TRUE(PumpUntil([&] {
    first = Picture();
    return first && LitShare(*first) > 0.2;
  }));
  EXPECT_TRUE(PumpUntil([&] {
    const auto now = Picture();
    return now && Differences(*first, *now) > 50;
  }));
  // The demultiplexer announced 720x576 at 16:9; the pictures are 160x120
  // (4:3), and the video area shows them so.
  double shape = 0;
  EXPECT_TRUE(PumpUntil([&] {
    const auto now = Picture();
    shape = now ? LitShape(*now) : 0;
    return std::abs(shape - 4.0 / 3) < 0.05;
  })) << shape;
  EXPECT_EQ(CStringW(L"160x120"), m_frame->GetVideoSizeText());
  if (const char* dir = std::getenv("QMV_PNG_DIR"))
    qmv::platform::user::SaveWindowPng(m_frame->GetSafeHwnd(), std::string(dir) + "/zureda-dvb.png");

  // The other multiplex: the window is zoomed to twice its 160x120 picture.
  RECT client{};
  ::GetClientRect(m_frame->GetVideoView()->GetSafeHwnd(), &client);
  ASSERT_GT(client.right - client.left, 320);
  s.AutoZoom = true;
  ASSERT_EQ(S_OK, m_frame->SetChannel(NumberOf(L"Gamma News")));
  EXPECT_EQ(CStringW(L"Gamma News"), m_frame->GetDvbChannelName());
  EXPECT_TRUE(Hears(660)) << qmv::dvbtest::LastTone(m_folder / "played.wav");
  EXPECT_EQ(CStringW(L"160x120"), m_frame->GetVideoSizeText());
  ::GetClientRect(m_frame->GetVideoView()->GetSafeHwnd(), &client);
  // The navigation panel beside the picture keeps the window at least as
  // tall as the panel needs.
  EXPECT_EQ(client.right - client.left, 320);
  EXPECT_GE(client.bottom - client.top, 240);
  EXPECT_TRUE(PumpUntil([&] {
    const auto now = Picture();
    return now && LitShare(*now) > 0.2;
  }));
  if (const char* dir = std::getenv("QMV_PNG_DIR"))
    qmv::platform::user::SaveWindowPng(m_frame->GetSafeHwnd(), std::string(dir) + "/zureda-dvb-switched.png");

  // A radio service has no picture to zoom to: neither the switch nor a
  // zoom command sizes the window while it plays.
  RECT window{}, after{};
  m_frame->GetWindowRect(&window);
  ASSERT_EQ(S_OK, m_frame->SetChannel(NumberOf(L"Beta Radio")));
  EXPECT_TRUE(Hears(880)) << qmv::dvbtest::LastTone(m_folder / "played.wav");
  m_frame->SendMessage(WM_COMMAND, 832);  // 50 %
  m_frame->GetWindowRect(&after);
  EXPECT_EQ(after.right - after.left, window.right - window.left);
  EXPECT_EQ(after.bottom - after.top, window.bottom - window.top);
}

}  // namespace
