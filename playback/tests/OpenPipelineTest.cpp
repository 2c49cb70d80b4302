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

#include "playback/tests/FrameTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace playback_test;

class OpenPipelineTest : public FrameTest {
 protected:
  // A quarter of a second of a tone, as a 16-bit stereo WAV file.
  CStringW Tone(const std::string& name) {
    return WriteWav(name, 12000, [](int i, int) { return static_cast<short>(6000 * std::sin(0.05 * i)); });
  }
  // A file that no filter can read.
  CStringW Broken(const std::string& name) {
    const fs::path path = m_folder / name;
    std::ofstream(path) << std::string(4096, '\x5A');
    return CStringW(path.wstring().c_str());
  }
  std::vector<bool> FailedMarks() const {
    std::vector<bool> marks;
    for (const auto& entry : m_playlist->Entries()) marks.push_back(entry.failed);
    return marks;
  }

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
  DrainMessages();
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
  DrainMessages();
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Closed);

  m_frame->OpenCurrentEntry();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->EndOfStreamReached(); }));
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Loaded);
}

}  // namespace
