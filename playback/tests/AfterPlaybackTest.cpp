// What follows the end of playback: the command line's power and session
// switches ask the system (a virtual session here: nothing acts on the
// machine) once the media is closed, a lock leaves the media paused at its
// end, and "play the next entry" opens it paused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "playback/tests/FrameTestSupport.h"

namespace {

using namespace playback_test;

class AfterPlaybackTest : public FrameTest {
 protected:
  // What the virtual session was asked since the test began.
  std::vector<std::string> SessionRequests() const {
    std::vector<std::string> lines;
    const char* file = std::getenv("QMV_VIRTUAL_SESSION");
    if (!file) return lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    lines.erase(lines.begin(), lines.begin() + std::min(lines.size(), m_before));
    return lines;
  }
  void SetUp() override {
    FrameTest::SetUp();
    ASSERT_NE(std::getenv("QMV_VIRTUAL_SESSION"), nullptr) << "the tests never act on the machine";
    m_before = SessionRequests().size();
  }
  CStringW Tone(const std::string& name) {
    return WriteWav(name, 4800, [](int i, int) { return static_cast<short>((i % 100) * 100); });
  }
  // A command line names files the Windows way: this file system is drive Z:.
  static CString OnCommandLine(const CStringW& path) {
    CString windows = L"Z:" + path;
    windows.Replace(L'/', L'\\');
    return windows;
  }
  size_t m_before = 0;
};

TEST_F(AfterPlaybackTest, ThePowerAndSessionSwitchesAskTheSystemOnceThePlayingEnds) {
  struct Case {
    const wchar_t* option;
    const char* request;
    MediaLoadState after;  // the media once asked
  };
  const Case cases[] = {
      {L"/standby", "suspend", MediaLoadState::Closed},   {L"/hibernate", "hibernate", MediaLoadState::Closed},
      {L"/shutdown", "poweroff", MediaLoadState::Closed}, {L"/logoff", "logoff", MediaLoadState::Closed},
      {L"/lock", "lock", MediaLoadState::Loaded},
  };
  // Each start replaces what played, however soon after the last.
  m_app.m_pSettings->RedirectOpenToAppendThreshold = 0;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(CStringA(c.option).GetString());
    m_frame->QueueCommandLine({OnCommandLine(Tone("tone.wav")), c.option}, false);
    expected.push_back(c.request);
    ASSERT_TRUE(PumpUntil([&] { return SessionRequests().size() == expected.size(); }));
    DrainMessages();
    EXPECT_EQ(SessionRequests(), expected);
    EXPECT_EQ(m_frame->GetLoadState(), c.after);
    if (c.after == MediaLoadState::Loaded) {
      EXPECT_TRUE(m_frame->EndOfStreamReached());
      EXPECT_EQ(m_frame->GetMediaState(), State_Paused) << "paused at its end";
    }
    m_app.m_pSettings->commandLineFlags = 0;
    m_frame->CloseMediaOrPostpone(false, false);
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));
  }
}

TEST_F(AfterPlaybackTest, PlayingTheNextEntryOpensItPausedAtItsStart) {
  m_app.m_pSettings->AfterPlayback = 2;
  m_app.m_pSettings->LoopMode = 0;  // each entry ends on its own
  const CStringW first = Tone("first.wav"), second = Tone("second.wav");
  Add(first);
  Add(second);
  m_playlist->SelectFirst();
  m_frame->OpenCurrentEntry();
  ASSERT_TRUE(PumpUntil([&] {
    auto* request = dynamic_cast<const OpenFileData*>(m_frame->GetLastOpenRequest());
    return request && request->fileNames.at(0) == second && m_frame->GetLoadState() == MediaLoadState::Loaded;
  }));
  DrainMessages();
  EXPECT_EQ(m_frame->GetMediaState(), State_Paused);
  EXPECT_EQ(m_frame->GetPlaybackPosition(), 0);
  EXPECT_FALSE(m_frame->EndOfStreamReached());
  EXPECT_TRUE(SessionRequests().empty());
}

}  // namespace
