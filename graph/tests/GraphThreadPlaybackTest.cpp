// A WAV file opened the way the player opens media: on the graph thread, by
// the playback graph manager, through the system's file source and WAVE
// parser, with the equalizer put in behind the parser's PCM. The equalizer is
// off, so what reaches the renderer is the file's samples as libsndfile reads
// them, bit for bit.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/GraphHelpers.h"
#include "filters/audio/testing/AudioTestEndpoints.h"
#include "filters/internal/rar/RARFileSource.h"
#include "filters/internal/rar/tests/RarTestWriter.h"
#include "graph/FGManagerCustom.h"
#include "graph/GraphThread.h"
#include "graph/tests/GraphTestSupport.h"
#include "graph/tests/PlayerTestSettings.h"
#include "graph/tests/SampleRecorder.h"
#include "routing/EqualizerFilter.h"
#include "routing/GraphWiring.h"

namespace {

namespace fs = std::filesystem;
using namespace qmv::graph::testing;

constexpr DWORD kWaitMs = 30000;

HRESULT CreateEqualizer(IBaseFilter** filter) {
  HRESULT hr = S_OK;
  auto* equalizer = new CQmvSenqEqualizerFilter(nullptr, &hr);
  equalizer->NonDelegatingAddRef();
  if (SUCCEEDED(hr))
    hr = equalizer->NonDelegatingQueryInterface(__uuidof(IBaseFilter), reinterpret_cast<void**>(filter));
  equalizer->NonDelegatingRelease();
  return hr;
}

HRESULT EqualizerAccepts(IBaseFilter* filter, const AM_MEDIA_TYPE* type) {
  CMediaType mt(*type);
  return static_cast<CQmvSenqEqualizerFilter*>(filter)->CheckInputType(&mt);
}

// Writes `file` with ffmpeg from the given inputs and encoder options.
bool MakeWithFfmpeg(const std::string& arguments, const fs::path& file) {
  const std::string make = "ffmpeg -nostdin -loglevel error -y " + arguments + " '" + file.string() + "'";
  return std::system(make.c_str()) == 0;
}

// ffmpeg's own decoding of the file's sound as interleaved 32-bit float,
// with the given decoder options; empty when ffmpeg fails.
std::vector<BYTE> FfmpegFloatDecoding(const fs::path& file, const std::string& options = "") {
  std::vector<BYTE> decoded;
  const std::string decode =
      "ffmpeg -nostdin -loglevel error " + options + " -i '" + file.string() + "' -map 0:a -f f32le -";
  FILE* pipe = popen(decode.c_str(), "r");
  if (!pipe) return decoded;
  BYTE buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) decoded.insert(decoded.end(), buffer, buffer + n);
  if (pclose(pipe) != 0) decoded.clear();
  return decoded;
}

// The file's duration in seconds as ffprobe reads it; 0 when it fails.
double FfprobeDuration(const fs::path& file) {
  const std::string probe =
      "ffprobe -v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 '" + file.string() + "'";
  FILE* pipe = popen(probe.c_str(), "r");
  if (!pipe) return 0;
  char line[64] = {};
  const bool read = fgets(line, sizeof(line), pipe) != nullptr;
  if (pclose(pipe) != 0 || !read) return 0;
  return std::strtod(line, nullptr);
}

// Stereo 16-bit samples at 44.1 kHz as a WAV file written by libsndfile.
bool WriteStereoWav(const fs::path& path, const std::vector<short>& samples) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!out) return false;
  const sf_count_t frames = static_cast<sf_count_t>(samples.size() / 2);
  const bool written = sf_writef_short(out, samples.data(), frames) == frames;
  return sf_close(out) == 0 && written;
}

// What an open on the graph thread left behind for the test to look at.
struct OpenOutcome {
  HRESULT render = E_PENDING;
  CMediaType rendererType;
  bool completed = false;
  std::vector<CStringW> chain;  // filter names from the renderer upstream
  std::vector<BYTE> rendered;
  DWORD thread = 0;
  // With a video recorder in the graph: what it was connected with, the
  // filters upstream of it and the size of each frame.
  CMediaType videoType;
  std::vector<CStringW> videoChain;
  std::vector<size_t> videoFrames;
  std::vector<CStringW> filters;  // every filter of the graph
};

// The filter names from `renderer` upstream to the source.
std::vector<CStringW> ChainAbove(IBaseFilter* renderer) {
  std::vector<CStringW> chain;
  ATL::CComPtr<IBaseFilter> filter = renderer;
  for (IPin* in = FirstPin(filter, PINDIR_INPUT); in;) {
    ATL::CComPtr<IPin> up;
    if (FAILED(in->ConnectedTo(&up))) break;
    PIN_INFO info{};
    up->QueryPinInfo(&info);
    filter.Attach(info.pFilter);
    FILTER_INFO finfo{};
    filter->QueryFilterInfo(&finfo);
    chain.push_back(finfo.achName);
    if (finfo.pGraph) finfo.pGraph->Release();
    in = FirstPin(filter, PINDIR_INPUT);
  }
  return chain;
}

// The main window as far as this test needs it: its open step builds the
// file's graph, plays it to the end and tears it down again.
class CPlayingFrame : public CMainFrame {
 public:
  void OpenMediaPrivate(std::unique_ptr<OpenMediaData> request) override {
    auto* file = dynamic_cast<OpenFileData*>(request.get());
    m_outcome.thread = ::GetCurrentThreadId();
    if (!file || file->fileNames.empty()) return;
    const CStringW path = file->fileNames.front();
    auto* manager = new CFGManagerPlayer(L"CFGManagerPlayer", path, nullptr, false, false);
    manager->NonDelegatingAddRef();
    CopyOpenRequestTexts(*file, *manager);
    {
      ATL::CComPtr<IGraphBuilder> graph;
      manager->NonDelegatingQueryInterface(__uuidof(IGraphBuilder), reinterpret_cast<void**>(&graph));
      // Decoded sound only: compressed audio must find its decoder.
      HeldFilter<SampleRecorder> recorder(
          new SampleRecorder(MEDIATYPE_Audio, {MEDIASUBTYPE_PCM, MEDIASUBTYPE_IEEE_FLOAT}));
      HeldFilter<SampleRecorder> video(new SampleRecorder(
          MEDIATYPE_Video, {MEDIASUBTYPE_NV12, MEDIASUBTYPE_YV12, MEDIASUBTYPE_I420, MEDIASUBTYPE_IYUV}));
      // Without the test's audio renderer the player's own renders the sound.
      if (m_recordAudio) graph->AddFilter(recorder.filter(), L"Test renderer");
      if (m_recordVideo) graph->AddFilter(video.filter(), L"Test video renderer");
      m_outcome.render = graph->RenderFile(path, nullptr);
      if (SUCCEEDED(m_outcome.render)) {
        m_outcome.completed = RunToCompletion(graph);
        m_outcome.chain = ChainAbove(recorder.filter());
        m_outcome.rendererType = recorder->ConnectedType();
        for (const auto& sample : recorder->Samples())
          m_outcome.rendered.insert(m_outcome.rendered.end(), sample.begin(), sample.end());
        m_outcome.videoChain = ChainAbove(video.filter());
        m_outcome.videoType = video->ConnectedType();
        for (const auto& frame : video->Samples()) m_outcome.videoFrames.push_back(frame.size());
      }
      ATL::CComPtr<IEnumFilters> filters;
      std::vector<ATL::CComPtr<IBaseFilter>> all;
      if (SUCCEEDED(graph->EnumFilters(&filters)))
        for (ATL::CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) all.push_back(f);
      for (auto& f : all) {
        FILTER_INFO info{};
        f->QueryFilterInfo(&info);
        m_outcome.filters.push_back(info.achName);
        if (info.pGraph) info.pGraph->Release();
        graph->RemoveFilter(f);
      }
    }
    manager->NonDelegatingRelease();
    SetLoadState(MediaLoadState::Loaded);
  }
  OpenOutcome m_outcome;
  bool m_recordAudio = true;
  bool m_recordVideo = false;
};

// Opens the file on a fresh graph thread, as the main window does, and
// returns what the open left behind.
OpenOutcome OpenOnGraphThread(const std::filesystem::path& file, DWORD* graphThread,
                               const CStringW& archiveMember = CStringW(), bool recordAudio = true,
                               bool recordVideo = false) {
  CPlayingFrame frame;
  frame.m_recordAudio = recordAudio;
  frame.m_recordVideo = recordVideo;
  EXPECT_NE(frame.StartGraphThread(), nullptr);
  if (!frame.m_pGraphThread) return {};
  frame.SetLoadState(MediaLoadState::Loading);
  ::ResetEvent(frame.m_evOpenPrivateFinished);
  auto* request = new OpenFileData;
  request->fileNames.push_back(CStringW(file.wstring().c_str()));
  request->archiveMember = archiveMember;
  EXPECT_TRUE(frame.m_pGraphThread->PostThreadMessage(CGraphThread::TM_OPEN, 0,
                                                      reinterpret_cast<LPARAM>(static_cast<OpenMediaData*>(request))));
  EXPECT_EQ(::WaitForSingleObject(frame.m_evOpenPrivateFinished, kWaitMs), WAIT_OBJECT_0);
  *graphThread = frame.m_pGraphThread->m_nThreadID;
  EXPECT_TRUE(frame.StopGraphThread(kWaitMs));
  EXPECT_EQ(frame.GetLoadState(), MediaLoadState::Loaded);
  return frame.m_outcome;
}

class GraphThreadPlaybackTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    RegisterWaveParser();
    m_app.m_pSettings = NewPlayerSettings();
    SuiteChainServices services;
    services.createEqualizer = &CreateEqualizer;
    services.equalizerAcceptsType = &EqualizerAccepts;
    SetSuiteChainServices(services);
    m_folder = fs::temp_directory_path() / ("qmv-graph-playback-" + std::to_string(::getpid()));
    fs::create_directories(m_folder);
  }
  void TearDown() override {
    CRARFileSource::SetChooser(nullptr);
    RemoveRoutingFromGraph();
    SetSuiteChainServices({});
    fs::remove_all(m_folder);
    m_app.m_pSettings.reset();
    RegistryTest::TearDown();
  }
  CVendrakeApp m_app;
  fs::path m_folder;
};

TEST_F(GraphThreadPlaybackTest, AWavFilePlaysThroughTheWaveParserAndTheEqualizerUnchanged) {
  // With LAV's own WAV reading switched off the system's chain reads it.
  for (size_t i = 0; i < kSourceFilterCount; ++i)
    if (CStringW(kSourceFilterKeys[i].name) == L"SRC_MISC") m_app.m_pSettings->SrcFilters[i] = false;
  // A quarter of a second of stereo 16-bit sound that uses every bit.
  const fs::path wav = m_folder / "tone.wav";
  const int frames = 11025;
  std::vector<short> written(static_cast<size_t>(frames) * 2);
  for (size_t i = 0; i < written.size(); ++i)
    written[i] = static_cast<short>((i * 7919u + (i >> 3) * 104729u) & 0xFFFF);
  ASSERT_TRUE(WriteStereoWav(wav, written));
  std::vector<short> expected(written.size());
  {
    SF_INFO info{};
    SNDFILE* in = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(sf_readf_short(in, expected.data(), frames), frames);
    sf_close(in);
  }

  DWORD graphThread = 0;
  const OpenOutcome outcome = OpenOnGraphThread(wav, &graphThread);
  EXPECT_EQ(outcome.thread, graphThread);
  ASSERT_EQ(outcome.render, S_OK);
  EXPECT_TRUE(outcome.completed);
  ASSERT_EQ(outcome.chain.size(), 3u);
  EXPECT_EQ(outcome.chain[0], L"Quor-Equalizer");
  EXPECT_EQ(outcome.chain[1], L"Wave Parser");
  // The system's File Source (Async), under the name its class is registered by.
  EXPECT_EQ(outcome.chain[2], L"File Source (Async.)");
  ASSERT_EQ(outcome.rendered.size(), expected.size() * sizeof(short));
  EXPECT_EQ(0, memcmp(outcome.rendered.data(), expected.data(), outcome.rendered.size()));
}

// An MP3 made by ffmpeg: the platform's LAV Splitter Source and LAV Audio
// Decoder from the LAVFilters folder, found through the player's tables, then
// the equalizer; the samples are ffmpeg's own decoding of the file.
TEST_F(GraphThreadPlaybackTest, AnMp3PlaysThroughTheLavFiltersOfThePlayersOwnCopy) {
  const fs::path mp3 = m_folder / "tone.mp3";
  ASSERT_TRUE(MakeWithFfmpeg("-f lavfi -i sine=f=997:d=2:sample_rate=44100 -c:a libmp3lame -b:a 128k", mp3));
  const std::vector<BYTE> expected = FfmpegFloatDecoding(mp3);
  ASSERT_FALSE(expected.empty());

  DWORD graphThread = 0;
  const OpenOutcome outcome = OpenOnGraphThread(mp3, &graphThread);
  ASSERT_EQ(outcome.render, S_OK);
  EXPECT_TRUE(outcome.completed);
  ASSERT_EQ(outcome.chain.size(), 3u);
  EXPECT_EQ(outcome.chain[0], L"Quor-Equalizer");
  EXPECT_EQ(outcome.chain[1], L"LAV Audio Decoder (internal)");
  EXPECT_EQ(outcome.chain[2], L"LAV Splitter Source (internal)");
  EXPECT_EQ(outcome.rendererType.subtype, MEDIASUBTYPE_IEEE_FLOAT);
  // The encoder's delay and padding, as its info tag gives them, are trimmed
  // as ffmpeg's decoding trims them: the sound starts and ends exactly where
  // ffmpeg's does, so that the tracks of a gapless album meet without the
  // encoder's silence. `untrimmed` keeps both, to show there was some.
  const std::vector<BYTE> untrimmed = FfmpegFloatDecoding(mp3, "-flags2 +skip_manual");
  ASSERT_GT(untrimmed.size(), expected.size());
  ASSERT_EQ(outcome.rendered.size(), expected.size());
  EXPECT_EQ(0, memcmp(outcome.rendered.data(), expected.data(), expected.size()));
}

// Two WAV files of different sound stored in one RAR archive: the member the
// open request names is the one that plays, read in place by the archive
// source and parsed as WAV; without a name the source asks which one, and
// when nobody answers its own failure is what the open reports.
struct RarMemberCase {
  const char* name;
  bool rar5;
  const wchar_t* member;  // of the open request
  int chosen;             // the chooser's answer; -2: no chooser installed
  HRESULT render;
  int plays;  // which member's samples arrive: 0, 1, or -1 for none
};

TEST_F(GraphThreadPlaybackTest, TheArchiveMemberOfTheOpenRequestIsTheOneThatPlays) {
  const int frames = 4410;
  std::vector<short> samples[2];
  rartest::Bytes files[2];
  for (int m = 0; m < 2; ++m) {
    const fs::path wav = m_folder / ("member" + std::to_string(m) + ".wav");
    samples[m].resize(static_cast<size_t>(frames) * 2);
    for (size_t i = 0; i < samples[m].size(); ++i)
      samples[m][i] = static_cast<short>((i * (m ? 40503u : 7919u) + (i >> 2) * (m ? 2654435761u : 104729u)) & 0xFFFF);
    ASSERT_TRUE(WriteStereoWav(wav, samples[m]));
    std::ifstream in(wav, std::ios::binary);
    files[m].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_GT(files[m].size(), samples[m].size() * sizeof(short));
  }
  ASSERT_NE(samples[0], samples[1]);
  rartest::Volume volume;
  volume.members = {{"first.wav", files[0], files[0].size()}, {"second.wav", files[1], files[1].size()}};
  const fs::path rar4 = m_folder / "sounds4.rar";
  const fs::path rar5 = m_folder / "sounds5.rar";
  rartest::Write(rar4, rartest::Rar4(volume));
  rartest::Write(rar5, rartest::Rar5(volume));
  InstallRoutingIntoGraph(m_app.m_pSettings.get());

  const RarMemberCase cases[] = {
      {"RAR 4, first member named", false, L"first.wav", -2, S_OK, 0},
      {"RAR 4, second member named", false, L"second.wav", -2, S_OK, 1},
      {"RAR 5, second member named", true, L"second.wav", -2, S_OK, 1},
      {"RAR 5, first member named", true, L"first.wav", -2, S_OK, 0},
      {"no member: the chooser picks the second", false, L"", 1, S_OK, 1},
      {"no member, the choice cancelled", true, L"", -1, VFW_E_INVALIDMEDIATYPE, -1},
      // The candidates after the archive source fail otherwise (the file
      // source cannot be rendered): the archive's own failure is reported.
      {"no member and no chooser", false, L"", -2, VFW_E_INVALIDMEDIATYPE, -1},
      {"a member the archive does not hold", true, L"third.wav", 0, VFW_E_INVALIDMEDIATYPE, -1},
  };
  for (const RarMemberCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> offered;
    if (c.chosen != -2) {
      CRARFileSource::SetChooser([&offered, &c](const std::vector<std::wstring>& names) {
        offered = names;
        return c.chosen;
      });
    } else {
      CRARFileSource::SetChooser(nullptr);
    }
    DWORD graphThread = 0;
    const OpenOutcome outcome = OpenOnGraphThread(c.rar5 ? rar5 : rar4, &graphThread, c.member);
    CRARFileSource::SetChooser(nullptr);
    EXPECT_EQ(outcome.render, c.render);
    if (c.chosen != -2 && *c.member == 0) {
      EXPECT_EQ(offered, (std::vector<std::wstring>{L"first.wav", L"second.wav"}));
    } else {
      EXPECT_TRUE(offered.empty());
    }
    if (c.plays < 0) {
      EXPECT_TRUE(outcome.rendered.empty());
      continue;
    }
    EXPECT_TRUE(outcome.completed);
    ASSERT_FALSE(outcome.chain.empty());
    EXPECT_EQ(outcome.chain.back(), L"RAR File Source");
    const std::vector<short>& expected = samples[c.plays];
    ASSERT_EQ(outcome.rendered.size(), expected.size() * sizeof(short));
    EXPECT_EQ(0, memcmp(outcome.rendered.data(), expected.data(), outcome.rendered.size()));
  }
}

// An MKV with H.264 video and AAC sound made by ffmpeg, opened as the player
// opens it: LAV Splitter Source splits it, LAV Audio Decoder and LAV Video
// Decoder decode it, the sound goes through the equalizer to the player's own
// audio renderer, which plays it on a virtual endpoint, and the pictures to
// a renderer of the test.
TEST_F(GraphThreadPlaybackTest, AnMkvPlaysThroughTheLavFiltersToAVirtualEndpoint) {
  qmv::audiotest::UseAudioEndpoints(
      "[endpoint]\nid = graph-mkv\nname = Graph Speakers\ndefault = 1\nchannels = 2\nmix = float32 44100\n"
      "clock = fast\nrecord = 1\n");
  const fs::path mkv = m_folder / "clip.mkv";
  ASSERT_TRUE(MakeWithFfmpeg(
      "-f lavfi -i testsrc=size=160x120:rate=25:d=1 -f lavfi -i sine=f=997:d=1:sample_rate=44100 "
      "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 96k -ac 2",
      mkv));
  const std::vector<BYTE> expected = FfmpegFloatDecoding(mkv);
  ASSERT_FALSE(expected.empty());

  DWORD graphThread = 0;
  const OpenOutcome outcome = OpenOnGraphThread(mkv, &graphThread, CStringW(), false, true);
  EXPECT_EQ(outcome.thread, graphThread);
  ASSERT_EQ(outcome.render, S_OK);
  EXPECT_TRUE(outcome.completed);
  for (const wchar_t* name : {L"LAV Splitter Source (internal)", L"LAV Audio Decoder (internal)",
                              L"LAV Video Decoder (internal)", L"Quor-Equalizer", L"QMV Audio Renderer"})
    EXPECT_NE(std::find(outcome.filters.begin(), outcome.filters.end(), CStringW(name)), outcome.filters.end())
        << CStringA(name).GetString();

  // The pictures: 160 x 120, 4:2:0, one per frame of the file.
  EXPECT_EQ(outcome.videoChain,
            (std::vector<CStringW>{L"LAV Video Decoder (internal)", L"LAV Splitter Source (internal)"}));
  const BITMAPINFOHEADER* header = nullptr;
  if (outcome.videoType.formattype == FORMAT_VideoInfo2)
    header = &reinterpret_cast<const VIDEOINFOHEADER2*>(outcome.videoType.pbFormat)->bmiHeader;
  else if (outcome.videoType.formattype == FORMAT_VideoInfo)
    header = &reinterpret_cast<const VIDEOINFOHEADER*>(outcome.videoType.pbFormat)->bmiHeader;
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->biWidth, 160);
  EXPECT_EQ(std::abs(header->biHeight), 120);
  EXPECT_EQ(outcome.videoFrames.size(), 25u);
  for (size_t size : outcome.videoFrames) EXPECT_GE(size, 160u * 120u * 3u / 2u);

  // The sound the endpoint played is ffmpeg's decoding of the file, bit for
  // bit and from its first sample on: the encoder's priming frame plays too
  // (the file does not say how long the priming is, so ffmpeg keeps it as
  // well), and the renderer writes nothing before it, as the first sample is
  // stamped at the start. The sound ends at the file's duration (whole
  // milliseconds, as Matroska stores it), where the decoder cuts the encoder's
  // padding of the last codec frame.
  const qmv::platform::audio::VirtualRecording played = qmv::audiotest::Recording(L"graph-mkv");
  EXPECT_EQ(played.format.Format.nChannels, 2);
  EXPECT_EQ(played.format.Format.nSamplesPerSec, 44100u);
  EXPECT_EQ(played.format.Format.wBitsPerSample, 32);
  const double seconds = FfprobeDuration(mkv);
  ASSERT_GT(seconds, 1.0);
  const size_t frameBytes = 2 * sizeof(float);
  const size_t frames = static_cast<size_t>(std::llround(seconds * 44100));
  ASSERT_GT(expected.size(), frames * frameBytes) << "ffmpeg's decoding keeps the padding";
  ASSERT_EQ(played.data.size(), frames * frameBytes);
  EXPECT_EQ(0, memcmp(played.data.data(), expected.data(), played.data.size()));
}

}  // namespace
