// The main window's media pipeline driven through its own doors, with the
// graph thread, a headless playlist and WAV files made here: failed entries
// are marked and passed over, five failures in a row stop the walk, requests
// inside a scope wait for its end, and a close during an open aborts it.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "graph/tests/GraphTestSupport.h"
#include "graph/tests/PlayerTestSettings.h"
#include "mainwindow/MainFrm.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/threads/sysinfoapi.h"
#include "platform/user/winuser.h"
#include "playback/FramePlaylist.h"
#include "routing/GraphWiring.h"

namespace {

namespace fs = std::filesystem;
using namespace qmv::graph::testing;

// Runs this thread's messages until `done` holds; false when it still does
// not after two minutes (a hang, not a slow machine).
template <class Done>
bool PumpUntil(Done done) {
  const ULONGLONG start = ::GetTickCount64();
  while (!done()) {
    if (::GetTickCount64() - start > 120000) return false;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    if (!done()) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  return true;
}

class OpenPipelineTest : public RegistryTest {
 protected:
  void SetUp() override {
    // A stereo endpoint that plays as fast as it is fed, for the whole process.
    m_folder = qmv::testing::MakeTestDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::ofstream(m_folder / "endpoints.ini") << "[endpoint]\nid = {0.0.0.00000000}.{pipeline}\ndefault = 1\n"
                                                 "mix = float32 48000\nclock = fast\nrecord = 0\n";
    setenv("QMV_AUDIO_ENDPOINTS", (m_folder / "endpoints.ini").c_str(), 1);
    RegistryTest::SetUp();
    RegisterWaveParser();
    m_app.m_pSettings = NewPlayerSettings();
    // The system's WAV chain rather than LAV's own reading.
    for (size_t i = 0; i < kSourceFilterCount; ++i)
      if (CStringW(kSourceFilterKeys[i].name) == L"SRC_MISC") m_app.m_pSettings->SrcFilters[i] = false;
    InstallRoutingIntoGraph(m_app.m_pSettings.get());
    m_frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(m_frame->CreateMainWindow(false));
    m_app.m_pMainWnd = m_frame.get();
    auto playlist = std::make_unique<CHeadlessPlaylist>();
    m_playlist = playlist.get();
    m_frame->SetPlaylist(std::move(playlist));
  }
  void TearDown() override {
    m_app.m_pMainWnd = nullptr;
    if (m_frame->GetSafeHwnd()) m_frame->DestroyWindow();
    m_frame.reset();
    RemoveRoutingFromGraph();
    m_app.m_pSettings.reset();
    RegistryTest::TearDown();
  }

  // A quarter of a second of a tone, as a 16-bit stereo WAV file.
  CStringW Tone(const std::string& name) {
    const fs::path path = m_folder / name;
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::vector<short> samples(12000 * 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(6000 * std::sin(0.05 * double(i / 2)));
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(out, nullptr);
    if (out) {
      sf_writef_short(out, samples.data(), 12000);
      sf_close(out);
    }
    return CStringW(path.wstring().c_str());
  }
  // A file that no filter can read.
  CStringW Broken(const std::string& name) {
    const fs::path path = m_folder / name;
    std::ofstream(path) << std::string(4096, '\x5A');
    return CStringW(path.wstring().c_str());
  }
  void Add(const CStringW& file) {
    FramePlaylistEntry entry;
    entry.fileNames.push_back(file);
    m_playlist->Append(entry);
  }
  std::vector<bool> FailedMarks() const {
    std::vector<bool> marks;
    for (const auto& entry : m_playlist->Entries()) marks.push_back(entry.failed);
    return marks;
  }

  CVendrakeApp m_app;
  std::unique_ptr<CMainFrame> m_frame;
  CHeadlessPlaylist* m_playlist = nullptr;
  fs::path m_folder;
};

TEST_F(OpenPipelineTest, FailedEntriesAreMarkedAndTheNextOnePlaysToItsEnd) {
  Add(Broken("garbage.wav"));
  Add(CStringW((m_folder / "missing.wav").wstring().c_str()));
  Add(Tone("tone.wav"));
  m_playlist->EnsureCurrent();
  m_frame->OpenCurrentEntry();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->EndOfStreamReached(); }));
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Loaded);
  EXPECT_EQ(FailedMarks(), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(m_frame->ConsecutiveFailures(), 0);
  EXPECT_EQ(m_frame->GetCurrentFileName(), CStringW((m_folder / "tone.wav").wstring().c_str()));
  EXPECT_EQ(m_playlist->Entries()[2].duration, 2500000) << "a quarter of a second";
  // The end of the only pass leaves the media open, paused at its end.
  EXPECT_EQ(m_frame->GetMediaState(), State_Paused);

  m_frame->CloseMediaOrPostpone();
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Closed);
  EXPECT_EQ(m_frame->m_pGB, nullptr);
  EXPECT_EQ(m_frame->GetLastErrorText(), CStringW(L"Closed"));
}

// The first size of the window is the same to the eye at any DPI.
TEST(MainWindowSize, TheFirstSizeGrowsWithTheMonitorsDpi) {
  if (!qmv::testing::InOwnProcess()) return;
  const fs::path monitors = qmv::testing::MakeTestDir("monitors") / "monitors.txt";
  std::ofstream(monitors) << "monitor x=0 y=0 width=3840 height=2160 dpi=192 primary\n";
  setenv("QMV_DISPLAYS", monitors.c_str(), 1);
  CMainFrame frame;
  ASSERT_TRUE(frame.CreateMainWindow(false));
  CRect rect;
  frame.GetWindowRect(&rect);
  EXPECT_EQ(rect.Width(), 1280);
  EXPECT_EQ(rect.Height(), 960);
  frame.DestroyWindow();
}

TEST_F(OpenPipelineTest, FiveFailuresInARowStopTheWalkOneEntryFurther) {
  for (int i = 0; i < 6; ++i) Add(Broken("broken" + std::to_string(i) + ".wav"));
  Add(Tone("tone.wav"));
  m_playlist->EnsureCurrent();
  m_frame->OpenCurrentEntry();
  ASSERT_TRUE(PumpUntil([&] {
    return m_frame->GetLoadState() == MediaLoadState::Closed && FailedMarks()[4];
  }));
  // Let anything still queued run: nothing more may open.
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Closed);
  EXPECT_EQ(FailedMarks(), (std::vector<bool>{true, true, true, true, true, false, false}));
  EXPECT_EQ(m_frame->ConsecutiveFailures(), 0);
  EXPECT_EQ(m_frame->GetLastErrorText(), CStringW(L"Cannot render the file"));
  FramePlaylistEntry current;
  ASSERT_TRUE(m_playlist->GetCurrent(&current));
  EXPECT_TRUE(current.fileNames[0].Find(L"broken5.wav") >= 0) << "moved on once more, not opened";
}

TEST_F(OpenPipelineTest, OpensAskedForInsideAScopeWaitForItsEndAndOnlyTheLastRuns) {
  const CStringW first = Tone("first.wav");
  const CStringW second = Tone("second.wav");
  {
    CMainFrame::Scope scope(*m_frame);
    for (const CStringW& file : {first, second}) {
      auto request = std::make_unique<OpenFileData>();
      request->fileNames.push_back(file);
      EXPECT_TRUE(m_frame->OpenMediaOrPostpone(std::move(request)));
    }
    EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Closed) << "nothing runs inside the scope";
    EXPECT_EQ(m_frame->DeferredCount(), 2u);
  }
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));
  auto* request = dynamic_cast<const OpenFileData*>(m_frame->GetLastOpenRequest());
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->fileNames.at(0), second);
  EXPECT_EQ(m_frame->DeferredCount(), 0u);
}

TEST_F(OpenPipelineTest, ACloseDuringAnOpenEndsClosedAndTheNextOpenPlays) {
  const CStringW tone = Tone("tone.wav");
  Add(tone);
  m_playlist->EnsureCurrent();
  m_frame->OpenCurrentEntry();
  // Still loading (the graph thread builds), or already loaded: either way
  // the close leaves nothing open and no result behind.
  m_frame->CloseMediaOrPostpone();
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Closed);
  EXPECT_EQ(m_frame->m_pGB, nullptr);
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Closed);

  m_frame->OpenCurrentEntry();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->EndOfStreamReached(); }));
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Loaded);
}

}  // namespace
