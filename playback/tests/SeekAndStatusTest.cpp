// Seeks and the status line of the main window, driven through its own
// doors with the graph thread and WAV files made here: a seek lands where it
// was asked, the endpoint then plays the file from there on, a seek while
// stopped pauses there, a burst of throttled seeks ends on its last target,
// and the status line follows the load state and the posted messages.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "panels/OSD.h"
#include "panels/PlayerStatusBar.h"
#include "playback/tests/FrameTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace playback_test;

constexpr int kRate = 48000;
constexpr int kFrames = 2 * kRate;  // two seconds

// Sample i of channel c: a ramp that never repeats within the file, so that
// any offset shows.
short SampleAt(int frame, int channel) { return static_cast<short>((frame % 60000) - 30000 + channel * 7); }

class SeekAndStatusTest : public FrameTest {
 protected:
  SeekAndStatusTest() : FrameTest(true) {}

  CStringW Ramp(const std::string& name) { return WriteWav(name, kFrames, SampleAt); }

  // Opens the file paused, as the /open switch asks.
  void OpenPaused(const CStringW& file) {
    Add(file);
    m_playlist->EnsureCurrent();
    m_app.m_pSettings->commandLineFlags |= CLF_OPEN;
    m_frame->OpenCurrentEntry();
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));
    ASSERT_EQ(m_frame->GetMediaState(), State_Paused);
  }

  // What the endpoint played, as float.
  std::vector<float> Played() {
    SF_INFO info{};
    SNDFILE* in = sf_open((m_folder / "played.wav").c_str(), SFM_READ, &info);
    if (!in) return {};
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t read = sf_readf_float(in, samples.data(), info.frames);
    sf_close(in);
    samples.resize(static_cast<size_t>(read * info.channels));
    EXPECT_EQ(info.channels, 2);
    return samples;
  }
};

TEST_F(SeekAndStatusTest, ASeekLandsWhereAskedAndTheEndpointPlaysFromThere) {
  OpenPaused(Ramp("ramp.wav"));
  EXPECT_EQ(m_frame->GetPlaybackTimeDisplay().duration, 20000000);
  EXPECT_TRUE(m_frame->GetPlaybackTimeDisplay().hasDuration);

  m_frame->SeekToPosition(5000000, false);  // half a second in
  EXPECT_EQ(m_frame->GetPlaybackPosition(), 5000000);
  EXPECT_EQ(m_frame->GetPlaybackTimeDisplay().position, 5000000);

  m_frame->Play();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->EndOfStreamReached(); }));
  m_frame->CloseMediaOrPostpone();
  ASSERT_EQ(m_frame->GetLoadState(), MediaLoadState::Closed);

  // The recording is the file from half a second on, sample for sample.
  const std::vector<float> played = Played();
  const int from = kRate / 2;
  ASSERT_EQ(played.size(), static_cast<size_t>(kFrames - from) * 2);
  size_t differing = 0;
  for (int i = from; i < kFrames; ++i)
    for (int c = 0; c < 2; ++c)
      if (played[(i - from) * 2 + c] != SampleAt(i, c) / 32768.0f) ++differing;
  EXPECT_EQ(differing, 0u) << "first: " << played[0] * 32768 << " " << played[1] * 32768 << " expected "
                           << SampleAt(from, 0) << " " << SampleAt(from, 1);
}

TEST_F(SeekAndStatusTest, SeeksPastTheEndStopAtItAndASeekWhileStoppedPausesThere) {
  OpenPaused(Ramp("ramp.wav"));
  // Nine seconds in a two-second file, within five seconds of its end: onto the end.
  m_frame->SeekToPosition(90000000, false);
  EXPECT_EQ(m_frame->GetPlaybackPosition(), 20000000);
  EXPECT_FALSE(m_frame->EndOfStreamReached());
  // Once more, already there: the end of playback, paused at the end.
  m_frame->SeekToPosition(90000000, false);
  EXPECT_TRUE(m_frame->EndOfStreamReached());
  EXPECT_EQ(m_frame->GetMediaState(), State_Paused);

  m_frame->Stop();
  ASSERT_EQ(m_frame->GetMediaState(), State_Stopped);
  m_frame->SeekToPosition(7500000, false);
  EXPECT_EQ(m_frame->GetMediaState(), State_Paused) << "the frame at the new position shows";
  EXPECT_EQ(m_frame->GetPlaybackPosition(), 7500000);
  EXPECT_FALSE(m_frame->EndOfStreamReached());
}

TEST_F(SeekAndStatusTest, ABurstOfThrottledSeeksEndsOnItsLastTarget) {
  OpenPaused(Ramp("ramp.wav"));
  // However far apart the machine lets them be, the last one counts.
  for (REFERENCE_TIME target : {2000000LL, 4000000LL, 6000000LL, 12000000LL})
    m_frame->SeekToPositionThrottled(target, false);
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetPlaybackPosition() == 12000000; }));
  // Nothing pending is left to move it elsewhere.
  DrainMessages();
  EXPECT_EQ(m_frame->GetPlaybackPosition(), 12000000);
}

TEST_F(SeekAndStatusTest, TheStatusLineFollowsTheLoadStateAndPostedMessages) {
  m_app.m_pSettings->ShowABMarksInStatusbar = true;
  // The format group has its own test beside the audio track's texts.
  m_app.m_pSettings->ShowAudioFormatInStatusbar = false;
  OpenPaused(Ramp("ramp.wav"));
  EXPECT_EQ(m_frame->GetStatusLineText(), CStringW(L"Paused"));
  m_frame->SetABRepeat({5000000, 0, -1});
  EXPECT_EQ(m_frame->GetStatusLineText(), CStringW(L"Paused\u2001[A-B 00:01 > 00:02]"));
  m_frame->SetABRepeat({});

  // A message shows while loaded and goes when its time is up.
  m_frame->ShowStatusMessage(L"Audio delay: 20 ms", 1);
  EXPECT_EQ(m_frame->GetStatusLineText(), CStringW(L"Audio delay: 20 ms"));
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetStatusMessage().text.empty(); }));
  EXPECT_EQ(m_frame->GetStatusLineText(), CStringW(L"Paused"));

  m_frame->Play();
  EXPECT_EQ(m_frame->GetStatusLineText(), CStringW(L"Playing"));
  m_frame->CloseMediaOrPostpone();
  EXPECT_EQ(m_frame->GetStatusLineText(), CStringW(L"Closed"));
  // A held message outlives the close; a plain one does not show.
  m_frame->ShowStatusMessage(L"held", 60000, true, true);
  EXPECT_EQ(m_frame->GetStatusLineText(), CStringW(L"held"));
  m_frame->ShowStatusMessage(L"plain", 60000);
  EXPECT_EQ(m_frame->GetStatusLineText(), CStringW(L"Closed"));
}

// With "Display Current Time" the status bar's time shows on the on-screen
// display too, each time the status timer ticks; without it the display
// keeps what it showed.
TEST_F(SeekAndStatusTest, TheStatusBarsTimeShowsOnTheScreenWhenTheOptionsAskForIt) {
  OpenPaused(Ramp("ramp.wav"));
  m_frame->SeekToPosition(15000000, false);
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetPlaybackPosition() == 15000000; }));
  m_frame->SendMessage(WM_TIMER, CMainFrame::kPlaybackTimer, 0);
  const std::wstring time(m_frame->GetStatusBar()->GetTimeText().GetString());
  EXPECT_EQ(time, L"00:01 / 00:02");
  for (const bool onScreen : {false, true}) {
    SCOPED_TRACE(onScreen);
    m_app.m_pSettings->ShowCurrentTimeInOSD = onScreen;
    m_frame->GetOsd()->DisplayMessage(COSD::kTopLeft, L"before", 5000);
    m_frame->SendMessage(WM_TIMER, CMainFrame::kStatusTimer, 0);
    EXPECT_EQ(std::wstring(m_frame->GetOsd()->GetMessageText().GetString()), onScreen ? time : L"before");
  }
}

}  // namespace
