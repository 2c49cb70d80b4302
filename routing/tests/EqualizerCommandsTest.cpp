// The main window's side of the equalizer on a real graph: a WAV file through
// File Source (Async), the WAVE Parser and the equalizer into a recorder, with
// the settings pushed in from the store and the status line worded from the
// graph.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/AppProfile.h"
#include "platform/dshow/filters/WaveParser.h"
#include "routing/EqualizerCommands.h"
#include "routing/EqualizerFilter.h"
#include "routing/EqualizerStore.h"
#include "routing/tests/EqualizerHarness.h"
#include "routing/tests/PcmTestGraph.h"
#include "routing/tests/TempFolderTest.h"

namespace {

using routingtest::ByteRecorder;
using routingtest::TestGraph;

// One second at the 44100 Hz set in SetUp. With two channels the song holds 88200 values, or
// 176400 bytes once the recorder has them.
constexpr int kFrames = 44100;

class EqualizerCommandsTest : public TempFolderTest {
 protected:
  // The base class comes first because m_path is built from its m_dir. COM is initialised here
  // since Build creates the parser with CoCreateInstance on this same thread.
  void SetUp() override {
    TempFolderTest::SetUp();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    qmv::platform::dshow::RegisterWaveParserEntries();
    InvalidateEqualizerSettingsCache();
    // As with the Windows profile calls, a null key drops the whole section, so values stored by
    // one test cannot reach the next. The cache is emptied as well, or old settings could still be
    // served from memory.
    AppWriteProfileString(kEqualizerSection, nullptr, nullptr);
    m_samples.resize(size_t(kFrames) * 2);
    uint32_t x = 5;
    // The unsigned arithmetic wraps at 2^32 and the shift by 18 leaves 14 bits, so values lie in
    // 0..16383, about 6 dB under full scale. Starting from 5, the first value is 3899.
    for (auto& s : m_samples) s = short((x = x * 1664525u + 1013904223u) >> 18);
    m_path = (m_dir / "song.wav").string();
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(m_path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(nullptr, file);
    sf_writef_short(file, m_samples.data(), kFrames);
    // Closing completes the header and writes out the data, so it has to happen before the same
    // path is opened for reading.
    sf_close(file);
    // What libsndfile reads back is what the chain must deliver untouched.
    file = sf_open(m_path.c_str(), SFM_READ, &info);
    ASSERT_NE(nullptr, file);
    m_reference.resize(m_samples.size());
    ASSERT_EQ(sf_count_t(kFrames), sf_readf_short(file, m_reference.data(), kFrames));
    sf_close(file);
  }
  // Chains are locals of the test bodies, so their COM pointers are already released when
  // CoUninitialize runs here.
  void TearDown() override {
    InvalidateEqualizerSettingsCache();
    AppWriteProfileString(kEqualizerSection, nullptr, nullptr);
    CoUninitialize();
    TempFolderTest::TearDown();
  }

  // File Source (Async) -> WAVE Parser -> [Quor-Equalizer ->] recorder.
  struct Chain {
    // Members are destroyed from last to first: the filter pointers let go before the graph object
    // itself is torn down.
    TestGraph graph;
    ATL::CComPtr<IBaseFilter> source, parser, equalizer, recorderHolder;
    // A plain pointer for the calls IBaseFilter does not have. The reference in recorderHolder
    // keeps it valid as long as the chain lives.
    ByteRecorder* recorder = nullptr;
  };
  // The ASSERT macros need a void function and leave just this one when they fail. Callers
  // therefore ask HasFatalFailure before they use the chain.
  void Build(Chain& c, bool withEqualizer) {
    ASSERT_EQ(S_OK, c.graph.builder->AddSourceFilter(CStringW(m_path.c_str()), L"File Source (Async)", &c.source));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_WAVEParser, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&c.parser)));
    ASSERT_EQ(S_OK, c.graph.builder->AddFilter(c.parser, L"Wave Parser"));
    c.recorder = new ByteRecorder();
    c.recorderHolder = c.recorder;
    ASSERT_EQ(S_OK, c.graph.builder->AddFilter(c.recorder, L"recorder"));
    ASSERT_EQ(S_OK, c.graph.builder->ConnectDirect(TestGraph::FirstPin(c.source, PINDIR_OUTPUT),
                                                   TestGraph::FirstPin(c.parser, PINDIR_INPUT), nullptr));
    // The parser has to see the file before it can tell the PCM format, so its output pin is
    // looked up after its input is connected. From here on pcm is whichever pin feeds the
    // recorder: the parser's own, or the equalizer's output.
    IPin* pcm = TestGraph::FirstPin(c.parser, PINDIR_OUTPUT);
    if (withEqualizer) {
      HRESULT hr = S_OK;
      c.equalizer = new CQmvSenqEqualizerFilter(nullptr, &hr);
      ASSERT_EQ(S_OK, c.graph.builder->AddFilter(c.equalizer, L"Quor-Equalizer"));
      // Input before output: the equalizer has no output type to offer until its input is
      // connected.
      ASSERT_EQ(S_OK, c.graph.builder->ConnectDirect(pcm, TestGraph::FirstPin(c.equalizer, PINDIR_INPUT), nullptr));
      pcm = TestGraph::FirstPin(c.equalizer, PINDIR_OUTPUT);
    }
    ASSERT_EQ(S_OK, c.graph.builder->ConnectDirect(pcm, c.recorder->In(), nullptr));
  }

  std::vector<BYTE> ReferenceBytes() const {
    const auto* p = reinterpret_cast<const BYTE*>(m_reference.data());
    return std::vector<BYTE>(p, p + m_reference.size() * 2);
  }

  std::string m_path;
  std::vector<short> m_samples, m_reference;
};

// Writes straight to the profile, past any cached copy, so a cache filled earlier must be
// invalidated for these values to be seen. Headroom is stored as 0 so that the preamp takes effect
// as written.
void StoreSettings(bool enabled, int mode, const wchar_t* curve) {
  AppWriteProfileInt(kEqualizerSection, L"Enabled", enabled ? 1 : 0);
  AppWriteProfileInt(kEqualizerSection, L"Mode", mode);
  AppWriteProfileInt(kEqualizerSection, L"Headroom", 0);
  AppWriteProfileString(kEqualizerSection, L"Curve", curve);
}

TEST_F(EqualizerCommandsTest, WavThroughTheEqualizer) {
  // Eleven numbers: the preamp first, then the ten band gains in dB. Here the preamp is -3, band 0
  // has +4 and band 9 has +2.
  const wchar_t* kCurve = L"-3 4 0 -2 0 6 0 0 -4 0 2";
  // The audioOnly column decides whether the graph counts as music. With EqualizerMusicOnly and
  // audioOnly false the stream is bypassed, while EqualizerAllPlayback processes the same stream.
  struct {
    const char* what;
    bool enabled;
    int mode;
    bool audioOnly;
    bool processed;
    const wchar_t* status;
  } const cases[] = {
      {"switched off: bit for bit", false, EqualizerStereoMusicOnly, true, false,
       L"Bypassed: equalizer disabled. Settings are retained."},
      {"mode off: bit for bit", true, EqualizerOff, true, false,
       L"Bypassed: equalizer disabled. Settings are retained."},
      {"stereo music", true, EqualizerStereoMusicOnly, true, true, L"Active: decoded PCM. Changes are heard live."},
      {"a video file, music only: bit for bit", true, EqualizerMusicOnly, false, false,
       L"Bypassed by playback mode or channel count. Your curve is retained."},
      {"a video file, all playback", true, EqualizerAllPlayback, false, true,
       L"Active: decoded PCM. Changes are heard live."},
  };
  for (const auto& c : cases) {
    InvalidateEqualizerSettingsCache();
    StoreSettings(c.enabled, c.mode, kCurve);
    Chain chain;
    Build(chain, true);
    // Without this return a failed Build would leave null filters and unconnected pins for the
    // calls below.
    if (HasFatalFailure()) return;
    ApplyEqualizerSettings(chain.graph.builder, c.audioOnly);
    EXPECT_EQ(CStringW(c.status), EqualizerStatusText(chain.graph.builder, true)) << c.what;
    ASSERT_TRUE(chain.graph.RunToCompletion()) << c.what;
    // Stopped before the bytes are read, so that no streaming thread is still adding to the
    // recorder.
    chain.graph.control->Stop();
    const std::vector<BYTE> recorded = chain.recorder->Bytes();
    if (!c.processed) {
      EXPECT_TRUE(ReferenceBytes() == recorded) << c.what;
      continue;
    }
    // The graph's samples, however cut, give what the filter makes of the
    // whole stream in one piece.
    eqtest::Equalizer alone(eqtest::AudioType(44100, 2, 16));
    // The music flag can be true even for the video case: that case uses EqualizerAllPlayback,
    // which admits the stream either way.
    ASSERT_EQ(S_OK, alone.Set(LoadEqualizerSettings(), true));
    const std::vector<short> expected = alone.RunValues(m_reference);
    ASSERT_EQ(expected.size() * 2, recorded.size()) << c.what;
    EXPECT_EQ(0, std::memcmp(expected.data(), recorded.data(), recorded.size())) << c.what;
    // Guards against an empty success in which the graph and the lone filter both pass the song
    // through unchanged.
    EXPECT_FALSE(ReferenceBytes() == recorded) << c.what;
  }
}

TEST_F(EqualizerCommandsTest, StatusWithoutAnEqualizerOrMedia) {
  StoreSettings(true, EqualizerAllPlayback, L"0 0 0 0 0 0 0 0 0 0 0");
  Chain chain;
  Build(chain, false);
  EXPECT_EQ(CStringW(L"Bypassed: this route has no supported PCM equalizer (DSD/DoP/passthrough are untouched)."),
            EqualizerStatusText(chain.graph.builder, true));
  // The same graph gives two answers: with the second argument true it reports the missing
  // equalizer, with false it says ready. A null graph says ready even with true.
  EXPECT_EQ(CStringW(L"Ready for eligible decoded PCM playback."), EqualizerStatusText(chain.graph.builder, false));
  EXPECT_EQ(CStringW(L"Ready for eligible decoded PCM playback."), EqualizerStatusText(nullptr, true));
  ApplyEqualizerSettings(nullptr, true);  // no graph: nothing to do
}

// A pin connected with a video type makes the media no music, whatever the
// main window's audio-only flag says.
TEST_F(EqualizerCommandsTest, VideoConnectionIsNoMusic) {
  StoreSettings(true, EqualizerMusicOnly, L"0 3 0 0 0 0 0 0 0 0 0");
  Chain chain;
  Build(chain, true);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(IsMusicGraph(chain.graph.builder, true));
  EXPECT_FALSE(IsMusicGraph(chain.graph.builder, false));
  ApplyEqualizerSettings(chain.graph.builder, true);
  // Asks the filter inside the graph for its control interface, so GetActive reports on the
  // instance that ApplyEqualizerSettings has just set.
  ATL::CComQIPtr<IQmvSenqEqualizer> control(chain.equalizer);
  int active = -1;
  control->GetActive(&active);
  EXPECT_EQ(1, active);

  CMediaType video;
  video.majortype = MEDIATYPE_Video;
  video.subtype = MEDIASUBTYPE_RGB32;
  video.formattype = FORMAT_None;
  ATL::CComPtr<IBaseFilter> feed(new eqtest::FeedFilter(video));
  auto* sink = new ByteRecorder(true);
  ATL::CComPtr<IBaseFilter> sinkHolder(sink);
  ASSERT_EQ(S_OK, chain.graph.builder->AddFilter(feed, L"cover"));
  ASSERT_EQ(S_OK, chain.graph.builder->AddFilter(sink, L"cover sink"));
  // The graph is not run. A connected pin with a video major type is enough to turn the answer of
  // IsMusicGraph, although the flag passed to it stays true.
  ASSERT_EQ(S_OK, chain.graph.builder->ConnectDirect(TestGraph::FirstPin(feed, PINDIR_OUTPUT), sink->In(), &video));
  EXPECT_FALSE(IsMusicGraph(chain.graph.builder, true));
  // Applying again hands the new answer to the filter. The stored mode is still
  // EqualizerMusicOnly, yet active falls from 1 to 0.
  ApplyEqualizerSettings(chain.graph.builder, true);
  control->GetActive(&active);
  EXPECT_EQ(0, active);
  EXPECT_EQ(CStringW(L"Bypassed by playback mode or channel count. Your curve is retained."),
            EqualizerStatusText(chain.graph.builder, true));
}

}  // namespace
