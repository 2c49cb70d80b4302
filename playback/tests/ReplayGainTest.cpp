// ReplayGain through the main window: a FLAC file made by ffmpeg with track
// and album gain tags plays at the gain the ReplayGain mode chooses, with
// the pre-amplification and the peak's limit, as the endpoint records it.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "playback/tests/FrameTestSupport.h"

namespace {

using namespace playback_test;

class ReplayGainTest : public FrameTest {
 protected:
  ReplayGainTest() : FrameTest(true) {}

  // Half a second of a 1 kHz tone at half scale, with the tags given.
  CStringW Tagged(const std::string& name, const std::string& tags) {
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                                "\"aevalsrc=0.5*sin(1000*2*PI*t)|0.5*sin(1000*2*PI*t):s=48000:d=0.5\" " +
                                tags + " -c:a flac -sample_fmt s16 '" + (m_folder / name).string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return PathOf(name);
  }
  // What the endpoint played so far (one recording for every play of the test).
  std::vector<float> Played() {
    SF_INFO info{};
    SNDFILE* in = sf_open((m_folder / "played.wav").c_str(), SFM_READ, &info);
    if (!in) return {};
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    samples.resize(static_cast<size_t>(sf_readf_float(in, samples.data(), info.frames) * info.channels));
    sf_close(in);
    return samples;
  }
  // The loudest sample of the file's play: the recording's last half
  // second once the media is closed.
  float PlayPeak(const CStringW& file) {
    m_playlist->Clear();
    Add(file);
    m_playlist->EnsureCurrent();
    m_frame->OpenCurrentEntry();
    EXPECT_TRUE(PumpUntil([&] { return m_frame->EndOfStreamReached(); }));
    m_frame->CloseMediaOrPostpone(false, false);
    EXPECT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));
    const std::vector<float> played = Played();
    constexpr size_t kHalfSecond = 48000;  // stereo samples
    EXPECT_GE(played.size(), kHalfSecond);
    float peak = 0;
    for (size_t i = played.size() > kHalfSecond ? played.size() - kHalfSecond : 0; i < played.size(); ++i)
      peak = std::max(peak, std::fabs(played[i]));
    return peak;
  }
};

TEST_F(ReplayGainTest, TheModeChoosesTheGainAndThePeakLimitsIt) {
  const CStringW both = Tagged("both.flac",
                               "-metadata REPLAYGAIN_TRACK_GAIN=\"-6.02 dB\" -metadata REPLAYGAIN_TRACK_PEAK=0.5 "
                               "-metadata REPLAYGAIN_ALBUM_GAIN=\"+3.52 dB\" -metadata REPLAYGAIN_ALBUM_PEAK=0.5");
  const CStringW trackOnly = Tagged("track.flac", "-metadata REPLAYGAIN_TRACK_GAIN=\"-12.04 dB\"");
  const CStringW none = Tagged("none.flac", "");
  struct Case {
    const char* what;
    const CStringW* file;
    int mode;
    int preamp;
    bool preventClipping;
    float peak;  // of the tone, 0.5 at unity
  };
  const Case cases[] = {
      {"off", &both, 0, 0, true, 0.5f},
      {"track", &both, 1, 0, true, 0.25f},
      {"album", &both, 2, 0, false, 0.75f},
      // +3.52 dB would take the 0.5 peak to 0.75: kept at the peak's room (+6.02 dB) it is let through.
      {"album within the peak's room", &both, 2, 0, true, 0.75f},
      {"album with pre-amplification held by the peak", &both, 2, 6, true, 1.0f},
      {"album asked, track only", &trackOnly, 2, 0, true, 0.125f},
      {"no tags", &none, 1, 6, true, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_app.m_pSettings->ReplayGainMode = c.mode;
    m_app.m_pSettings->ReplayGainPreamp = c.preamp;
    m_app.m_pSettings->ReplayGainPreventClipping = c.preventClipping;
    EXPECT_NEAR(PlayPeak(*c.file), c.peak, 0.01f);
  }
}

}  // namespace
