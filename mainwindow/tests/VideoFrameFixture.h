// The real main window for the tests that look at video in it: a film made
// by ffmpeg (red over blue, with a tone), colour probes, and a frame with the
// suite's audio renderer and the chosen video renderer whose boxes are logged.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "graph/tests/GraphTestSupport.h"
#include "graph/tests/PlayerTestSettings.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/tests/FrameTestBase.h"
#include "platform/testing/PumpUntil.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/Monitors.h"
#include "playback/FramePlaylist.h"
#include "routing/GraphWiring.h"

namespace video_frame_test {

namespace fs = std::filesystem;
using namespace qmv::graph::testing;
using qmv::testing::PumpUntil;

inline bool MakeWithFfmpeg(const std::string& arguments, const fs::path& file) {
  const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments + " '" + file.string() + "'";
  return std::system(command.c_str()) == 0;
}

// Two seconds of a film whose top half is red and bottom half blue, with a tone.
inline bool MakeRedOverBlue(const fs::path& file, int width, int height, const std::string& codec) {
  const std::string half = std::to_string(width) + "x" + std::to_string(height / 2);
  return MakeWithFfmpeg("-f lavfi -i color=c=red:s=" + half + ":r=25:d=2 -f lavfi -i color=c=blue:s=" + half +
                            ":r=25:d=2 -f lavfi -i sine=f=440:d=2:sample_rate=48000 "
                            "-filter_complex '[0][1]vstack,format=yuv420p[v]' -map '[v]' -map 2 -c:v " +
                            codec + " -c:a aac -ac 2",
                        file);
}

// One 1920 x 1080 monitor (its work area 40 pixels shorter) at the DPI;
// returns the monitors it replaced, to be put back.
inline std::vector<qmv::platform::user::MonitorDesc> UseOneFullHdMonitor(UINT dpi) {
  const auto saved = qmv::platform::user::Monitors();
  auto monitors = saved;
  monitors.resize(1);
  monitors.front().rect = RECT{0, 0, 1920, 1080};
  monitors.front().work = RECT{0, 0, 1920, 1040};
  monitors.front().dpi = dpi;
  qmv::platform::user::SetMonitors(monitors);
  return saved;
}

struct Rgb {
  int r, g, b;
};

inline bool Near(std::uint32_t pixel, Rgb want, int tolerance) {
  const int r = static_cast<int>((pixel >> 16) & 0xFF), g = static_cast<int>((pixel >> 8) & 0xFF),
            b = static_cast<int>(pixel & 0xFF);
  return std::abs(r - want.r) <= tolerance && std::abs(g - want.g) <= tolerance && std::abs(b - want.b) <= tolerance;
}

inline std::string Describe(std::uint32_t pixel) {
  char text[32];
  std::snprintf(text, sizeof text, "#%06X", pixel & 0xFFFFFF);
  return text;
}

struct Encoding {
  const char* name;
  const char* container;
  const char* codec;
  int renderer = 0;  // DSVidRen: the system's default renderer, 6 the VMR-9 presenter, 11 the EVR custom presenter,
                     // 13 the sync renderer (with its clock)
};

// The real main window with the suite's audio renderer and the given video
// renderer; every box it shows is written to the answers log.
class FrameFixture : public frame_test::FrameTestBase {
 protected:
  // Without `lyricsPane` the view has no lyrics pane under the picture, which
  // then takes the whole view.
  void MakeFrame(const std::string& name, int renderer, bool lyricsPane = false) {
    m_folder = qmv::testing::MakeTestDir(name);
    std::ofstream(m_folder / "endpoints.ini") << "[endpoint]\nid = {0.0.0.00000000}.{video-area}\ndefault = 1\n"
                                                 "mix = float32 48000\nclock = fast\nrecord = 0\n";
    setenv("QMV_AUDIO_ENDPOINTS", (m_folder / "endpoints.ini").c_str(), 1);
    RegistryTest::SetUp();
    AppWriteProfileInt(L"QMV-SENQ", L"ShowLyrics", lyricsPane ? 1 : 0);
    m_app.m_pSettings = NewPlayerSettings();
    // The renderer of the case, and the first picture shown paused.
    m_app.m_pSettings->DSVidRen = renderer;
    m_app.m_pSettings->m_rendererSettings.SynchronizeClock = renderer == 13;
    // Every box the program shows is written here.
    setenv("QMV_ANSWERS_LOG", (m_folder / "answers.log").c_str(), 1);
    m_app.m_pSettings->commandLineFlags |= CLF_OPEN;
    InstallRoutingIntoGraph(m_app.m_pSettings.get());
    m_frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(m_frame->CreateMainWindow(true));
    AttachFrame();
  }
  void TearDown() override {
    FrameTestBase::TearDown();
    unsetenv("QMV_ANSWERS_LOG");
  }

  // Messages as the player's own loop runs them: each window, and the main
  // window, sees it before it is dispatched.
  void RunPosted() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (m_app.PreTranslateMessage(&msg)) continue;
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }

  std::string BoxesShown() {
    std::ifstream in(m_folder / "answers.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Opens the clip paused and waits for its first picture.
  void OpenPaused(const fs::path& clip) {
    FramePlaylistEntry entry;
    entry.fileNames.push_back(CStringW(clip.wstring().c_str()));
    m_playlist->Append(entry);
    m_playlist->EnsureCurrent();
    m_frame->OpenCurrentEntry();
    ASSERT_TRUE(PumpUntil([&] {
      return m_frame->GetLoadState() == MediaLoadState::Loaded || m_frame->GetLoadState() == MediaLoadState::Closed;
    }));
    ASSERT_EQ(MediaLoadState::Loaded, m_frame->GetLoadState()) << CStringA(m_frame->GetLastErrorText()).GetString();
    OAFilterState state = 0;
    ASSERT_EQ(S_OK, m_frame->m_pMC->GetState(60000, &state));
    ASSERT_EQ(State_Paused, state);
  }

  fs::path m_folder;
};

}  // namespace video_frame_test
