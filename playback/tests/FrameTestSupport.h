// A main window with its graph thread, a headless playlist and a virtual
// endpoint, for the tests that drive the media pipeline through the frame's
// own doors.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "graph/tests/GraphTestSupport.h"
#include "graph/tests/PlayerTestSettings.h"
#include "mainwindow/MainFrm.h"
#include "platform/testing/PumpUntil.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/winuser.h"
#include "playback/FramePlaylist.h"
#include "routing/GraphWiring.h"

namespace playback_test {

using qmv::testing::PumpUntil;

// Dispatches what is queued now, without waiting.
inline void DrainMessages() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
}

class FrameTest : public qmv::graph::testing::RegistryTest {
 protected:
  // `recording`: the endpoint writes what it plays to played.wav in the
  // test's folder.
  explicit FrameTest(bool recording = false) : m_recording(recording) {}

  void SetUp() override {
    using namespace qmv::graph::testing;
    m_folder = qmv::testing::MakeTestDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A stereo endpoint that plays as fast as it is fed, for the whole process.
    std::ofstream(m_folder / "endpoints.ini")
        << "[endpoint]\nid = {0.0.0.00000000}.{pipeline}\ndefault = 1\nmix = float32 48000\nclock = fast\n"
        << (m_recording ? "wav = played.wav\n" : "record = 0\n");
    setenv("QMV_AUDIO_ENDPOINTS", (m_folder / "endpoints.ini").c_str(), 1);
    RegistryTest::SetUp();
    RegisterWaveParser();
    m_app.m_pSettings = NewPlayerSettings();
    // The system's WAV chain rather than LAV's own reading.
    for (size_t i = 0; i < kSourceFilterCount; ++i)
      if (CStringW(kSourceFilterKeys[i].name) == L"SRC_MISC") m_app.m_pSettings->SrcFilters[i] = false;
    InstallRoutingIntoGraph(m_app.m_pSettings.get());
    BeforeWindow();
    m_frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(m_frame->CreateMainWindow(m_visible));
    m_app.m_pMainWnd = m_frame.get();
    auto playlist = std::make_unique<CHeadlessPlaylist>();
    m_playlist = playlist.get();
    m_frame->SetPlaylist(std::move(playlist));
  }
  void TearDown() override {
    m_app.m_pMainWnd = nullptr;
    if (m_frame && m_frame->GetSafeHwnd()) m_frame->DestroyWindow();
    m_frame.reset();
    RemoveRoutingFromGraph();
    m_app.m_pSettings.reset();
    RegistryTest::TearDown();
  }

  // Settings a test needs before the main window is made.
  virtual void BeforeWindow() {}

  void Add(const CStringW& file) {
    FramePlaylistEntry entry;
    entry.fileNames.push_back(file);
    m_playlist->Append(entry);
  }
  CStringW PathOf(const std::string& name) const { return CStringW((m_folder / name).wstring().c_str()); }
  // A 16-bit stereo WAV file at 48 kHz in the test's folder, sample by sample.
  CStringW WriteWav(const std::string& name, int frames, const std::function<short(int frame, int channel)>& sample) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::vector<short> samples(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i)
      for (int c = 0; c < 2; ++c) samples[static_cast<size_t>(i) * 2 + c] = sample(i, c);
    SNDFILE* out = sf_open((m_folder / name).c_str(), SFM_WRITE, &info);
    EXPECT_NE(out, nullptr);
    if (out) {
      sf_writef_short(out, samples.data(), frames);
      sf_close(out);
    }
    return PathOf(name);
  }

  bool m_recording;
  bool m_visible = false;  // the main window shows (for what the mouse reaches)
  CVendrakeApp m_app;
  std::unique_ptr<CMainFrame> m_frame;
  CHeadlessPlaylist* m_playlist = nullptr;
  std::filesystem::path m_folder;
};

}  // namespace playback_test
