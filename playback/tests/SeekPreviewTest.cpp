// The seek preview: a second, paused graph of the open film is put at the
// time under the mouse over the seek bar and drawn into the preview window;
// an audio file has none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "panels/PlayerSeekBar.h"
#include "panels/PreView.h"
#include "platform/user/WindowCapture.h"
#include "playback/tests/FrameTestSupport.h"

namespace {

using namespace playback_test;

class SeekPreviewTest : public FrameTest {
 protected:
  void BeforeWindow() override {
    m_app.m_pSettings->UseSeekPreview = true;
    // The film opens paused and stays where it is put.
    m_app.m_pSettings->commandLineFlags |= CLF_OPEN;
    // The window keeps its size rather than fitting the small film: the
    // preview's size is measured against the monitor, not the window.
    m_app.m_pSettings->AutoZoom = false;
    m_visible = true;
  }
  // Two seconds of 320 x 180: red for the first second, blue for the next.
  CStringW MakeFilm() {
    const std::string film = (m_folder / "film.mkv").string();
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=red:s=320x180:r=25:d=1 -f lavfi -i "
        "color=c=blue:s=320x180:r=25:d=1 -filter_complex '[0][1]concat=n=2:v=1,format=yuv420p[v]' -map '[v]' "
        "-c:v libx264 -preset ultrafast -g 5 '" +
        film + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return CStringW(film.c_str());
  }
  void Open(const CStringW& file) {
    Add(file);
    m_playlist->EnsureCurrent();
    m_frame->OpenCurrentEntry();
    ASSERT_TRUE(PumpUntil([&] {
      return m_frame->GetLoadState() == MediaLoadState::Loaded || m_frame->GetLoadState() == MediaLoadState::Closed;
    }));
    ASSERT_EQ(m_frame->GetLoadState(), MediaLoadState::Loaded) << CStringA(m_frame->GetLastErrorText()).GetString();
  }
};

TEST_F(SeekPreviewTest, AnAudioFileHasNoPreview) {
  ASSERT_NE(m_frame->GetPreviewWindow(), nullptr) << "made with the window while UseSeekPreview is on";
  Open(WriteWav("tone.wav", 48000, [](int i, int) { return static_cast<short>(i % 1000); }));
  EXPECT_FALSE(m_frame->IsSeekPreviewEnabled());
  EXPECT_EQ(m_frame->SeekDvdFromSeekBar(5000000), E_FAIL);
  EXPECT_EQ(m_frame->HideSeekPreview(), E_FAIL);
  EXPECT_FALSE(m_frame->GetPreviewWindow()->IsWindowVisible());
}

TEST_F(SeekPreviewTest, ThePreviewGoesToTheTimeAskedAndHides) {
  EXPECT_EQ(m_frame->SeekDvdFromSeekBar(5000000), E_FAIL) << "nothing loaded";
  Open(MakeFilm());
  ASSERT_TRUE(m_frame->IsSeekPreviewEnabled());
  CPreView* preview = m_frame->GetPreviewWindow();
  EXPECT_FALSE(preview->IsWindowVisible());

  EXPECT_EQ(m_frame->SeekDvdFromSeekBar(15000000), S_OK);
  EXPECT_TRUE(preview->IsWindowVisible());
  EXPECT_EQ(m_frame->GetPreviewPosition(), 15000000);
  EXPECT_EQ(m_frame->GetPlaybackPosition(), 0) << "the film itself stays";
  CRect area;
  preview->View().GetClientRect(&area);
  EXPECT_EQ(area.Size(), CSize(288, 162)) << "the film's shape, 15 % of the monitor's width";
  // Looked at once: the frame at 1.5 s, the time below it.
  const char* dir = std::getenv("QMV_PNG_DIR");
  qmv::platform::user::SaveWindowPng(preview->GetSafeHwnd(),
                                     std::string(dir ? dir : m_folder.c_str()) + "/seek-preview-film.png");
  EXPECT_EQ(m_frame->SeekDvdFromSeekBar(5000000), S_OK);
  EXPECT_EQ(m_frame->GetPreviewPosition(), 5000000);

  EXPECT_EQ(m_frame->HideSeekPreview(), S_OK);
  EXPECT_FALSE(preview->IsWindowVisible());
  EXPECT_EQ(m_frame->HideSeekPreview(), S_OK) << "hidden already";
}

TEST_F(SeekPreviewTest, TheMouseOverTheSeekBarBringsThePreviewAndTakesItAway) {
  Open(MakeFilm());
  ASSERT_TRUE(m_frame->IsSeekPreviewEnabled());
  CPlayerSeekBar* seek = m_frame->GetSeekBar();
  CPreView* preview = m_frame->GetPreviewWindow();
  // The seek bar knows the film's length once the position timer ran.
  ASSERT_TRUE(PumpUntil([&] {
    REFERENCE_TIME start = 0, stop = 0;
    seek->GetRange(start, stop);
    return stop > 0;
  }));
  const CRect channel = seek->GetChannelWithTime();
  POINT over{channel.left + channel.Width() * 3 / 4, channel.CenterPoint().y};
  seek->ClientToScreen(&over);
  ::SetCursorPos(over.x, over.y);
  ASSERT_TRUE(PumpUntil([&] { return preview->IsWindowVisible(); }));
  EXPECT_GT(m_frame->GetPreviewPosition(), 10000000) << "three quarters in";
  EXPECT_FALSE(preview->GetTimeText().IsEmpty());
  CRect bar, window;
  seek->GetWindowRect(&bar);
  preview->GetWindowRect(&window);
  EXPECT_LE(window.bottom, bar.top) << "above the seek bar";

  CRect frame;
  m_frame->GetWindowRect(&frame);
  ::SetCursorPos(frame.left + 5, frame.top + 5);
  ASSERT_TRUE(PumpUntil([&] { return !preview->IsWindowVisible(); }));
}

}  // namespace
