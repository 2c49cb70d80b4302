// The matrix route as the player plays it: a FLAC file whose companion INI
// asks for a matrix mode is opened on the graph thread by the playback graph
// manager with the routing installed. The routing's rows bring the matrix
// source and renderer, source selection gives the source the INI's mode (or
// the one the tool bar chose for the track) before it loads, the suite chain puts the equalizer in (which leaves six
// channels alone by default), and the virtual endpoint plays the matrix
// engine's 5.1 output bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RendererTestSupport.h"
#include "SourceTestMedia.h"
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "graph/FGManagerCustom.h"
#include "graph/GraphThread.h"
#include "graph/tests/GraphTestSupport.h"
#include "graph/tests/PlayerTestSettings.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/ksmedia.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"
#include "routing/GraphWiring.h"
#include "routing/MatrixRoute.h"
#include "routing/tests/ProgramFolderLock.h"

namespace {

namespace fs = std::filesystem;
namespace sourcetest = quormatrix::sourcetest;

constexpr DWORD kWaitMs = 30000;

struct PlayOutcome {
  HRESULT render = E_PENDING;
  bool completed = false;
  std::vector<CStringW> chain;  // filter names from the source down
};

std::vector<CStringW> ChainFrom(IBaseFilter* first) {
  std::vector<CStringW> names;
  ATL::CComPtr<IBaseFilter> filter(first);
  while (filter) {
    FILTER_INFO info{};
    filter->QueryFilterInfo(&info);
    names.push_back(info.achName);
    if (info.pGraph) info.pGraph->Release();
    ATL::CComPtr<IBaseFilter> next;
    ATL::CComPtr<IEnumPins> pins;
    if (SUCCEEDED(filter->EnumPins(&pins)))
      for (ATL::CComPtr<IPin> pin; !next && pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
        PIN_DIRECTION dir{};
        ATL::CComPtr<IPin> to;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT && SUCCEEDED(pin->ConnectedTo(&to))) {
          PIN_INFO pi{};
          to->QueryPinInfo(&pi);
          next.Attach(pi.pFilter);
        }
      }
    filter = next;
  }
  return names;
}

// The main window's open step as far as this test needs it: the playback
// graph manager renders the file, plays it to the end and is torn down.
class CPlayingFrame : public CMainFrame {
 public:
  void OpenMediaPrivate(std::unique_ptr<OpenMediaData> request) override {
    auto* file = dynamic_cast<OpenFileData*>(request.get());
    if (file && !file->fileNames.empty()) Play(file->fileNames.front());
    SetLoadState(MediaLoadState::Loaded);
  }
  PlayOutcome m_outcome;

 private:
  void Play(const CStringW& path) {
    auto* manager = new CFGManagerPlayer(L"CFGManagerPlayer", path, nullptr, false, false);
    manager->NonDelegatingAddRef();
    {
      ATL::CComPtr<IGraphBuilder> graph;
      manager->NonDelegatingQueryInterface(__uuidof(IGraphBuilder), reinterpret_cast<void**>(&graph));
      m_outcome.render = graph->RenderFile(path, nullptr);
      if (SUCCEEDED(m_outcome.render)) {
        ATL::CComPtr<IBaseFilter> source;
        ATL::CComPtr<IEnumFilters> filters;
        graph->EnumFilters(&filters);
        for (ATL::CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release())
          if (ATL::CComQIPtr<IFileSourceFilter>(f)) source = f;
        if (source) m_outcome.chain = ChainFrom(source);
        ATL::CComQIPtr<IMediaControl> control(graph);
        ATL::CComQIPtr<IMediaEvent> events(graph);
        if (SUCCEEDED(control->Run())) {
          LONG code = 0;
          m_outcome.completed = SUCCEEDED(events->WaitForCompletion(kWaitMs, &code)) && code == EC_COMPLETE;
        }
        control->Stop();
      }
      std::vector<ATL::CComPtr<IBaseFilter>> all;
      ATL::CComPtr<IEnumFilters> filters;
      if (SUCCEEDED(graph->EnumFilters(&filters)))
        for (ATL::CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) all.push_back(f);
      for (auto& f : all) graph->RemoveFilter(f);
    }
    manager->NonDelegatingRelease();
  }
};

PlayOutcome OpenOnGraphThread(const fs::path& file) {
  CPlayingFrame frame;
  EXPECT_NE(frame.StartGraphThread(), nullptr);
  if (!frame.m_pGraphThread) return {};
  frame.SetLoadState(MediaLoadState::Loading);
  ::ResetEvent(frame.m_evOpenPrivateFinished);
  auto* request = new OpenFileData;
  request->fileNames.push_back(CStringW(file.wstring().c_str()));
  EXPECT_TRUE(frame.m_pGraphThread->PostThreadMessage(CGraphThread::TM_OPEN, 0,
                                                      reinterpret_cast<LPARAM>(static_cast<OpenMediaData*>(request))));
  EXPECT_EQ(::WaitForSingleObject(frame.m_evOpenPrivateFinished, kWaitMs), WAIT_OBJECT_0);
  EXPECT_TRUE(frame.StopGraphThread(kWaitMs));
  return frame.m_outcome;
}

class MatrixRoutePlayerTest : public qmv::graph::testing::RegistryTest {
 protected:
  void SetUp() override {
    m_folderLock = std::make_unique<routingtest::ProgramFolderLock>();
    ASSERT_TRUE(m_folderLock->Held());
    RegistryTest::SetUp();
    m_app.m_pSettings = qmv::graph::testing::NewPlayerSettings();
    InstallRoutingIntoGraph(m_app.m_pSettings.get());
    // The matrix libraries as their installer registers them.
    ASSERT_EQ(S_OK, qmv::matrixtest::CallLibraryExport(QMV_MATRIX_FLAC_AX, "DllRegisterServer"));
    ASSERT_EQ(S_OK, qmv::matrixtest::CallRendererExport("DllRegisterServer"));
    ASSERT_EQ(S_OK, qmv::matrixtest::CallLibraryExport(QMV_MATRIX_AC3_AX, "DllRegisterServer"));
    RegDeleteTreeW(HKEY_CURRENT_USER, kQuorMatrixSettingsKey);
    m_folder = qmv::testing::MakeTestDir("matrix-route-player");
  }
  void TearDown() override {
    RemoveRoutingFromGraph();
    RegDeleteTreeW(HKEY_CURRENT_USER, kQuorMatrixSettingsKey);
    m_app.m_pSettings.reset();
    RegistryTest::TearDown();
  }
  std::unique_ptr<routingtest::ProgramFolderLock> m_folderLock;  // released last
  CVendrakeApp m_app;
  fs::path m_folder;
};

void SetMatrixSetting(const wchar_t* name, const wchar_t* value) {
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, kQuorMatrixSettingsKey, name, REG_SZ, value,
                                           DWORD((wcslen(value) + 1) * sizeof(wchar_t))));
}

std::vector<std::int32_t> Pattern(size_t frames) {
  std::vector<std::int32_t> samples(frames * 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = std::int32_t((i * 7919u) % 30000) - 15000;
  return samples;
}

void ExpectChain(const std::vector<CStringW>& chain, const std::vector<CStringW>& expected) {
  ASSERT_EQ(expected.size(), chain.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NE(-1, chain[i].Find(expected[i])) << CStringA(chain[i]).GetString();
}

struct RouteCase {
  const char* name;
  const char* ini;
  int trackOverride;        // the tool bar's mode for the track, -1: none
  std::uint8_t engineMode;  // the matrix engine's numbering
};

// The tool bar's choice for the file, or none.
void SetTrackOverride(const CStringW& media, int mode) {
  std::lock_guard<std::mutex> lock(TrackMatrixOverride::Mutex());
  TrackMatrixOverride& chosen = TrackMatrixOverride::Instance();
  chosen = TrackMatrixOverride{};
  if (mode < 0) return;
  chosen.active = true;
  chosen.matrixRequested = true;
  chosen.mode = mode;
  chosen.mediaPath = media;
}

TEST_F(MatrixRoutePlayerTest, TheEndpointPlaysTheModeTheINIOrTheTrackAsksFor) {
  const RouteCase cases[] = {
      {"pro logic II", "[quor-matrix]\nenabled=1\nmode=pl2\n", -1, 2},
      {"sq", "[quor-matrix]\nenabled=1\nmode=sq\n", -1, 3},
      {"the track's own choice over the INI", "[quor-matrix]\nenabled=1\nmode=pl2\n", MatrixRouteQS, 4},
  };
  // Stereo 16-bit 44.1 kHz: just over half a second of a changing pattern.
  const std::vector<std::int32_t> samples = Pattern(24000);
  const auto flac = sourcetest::MakeFlacFile(samples, 16, 44100, 4096);
  ASSERT_FALSE(flac.bytes.empty());
  const fs::path media = m_folder / "song.flac";
  std::ofstream(media, std::ios::binary).write(reinterpret_cast<const char*>(flac.bytes.data()), flac.bytes.size());

  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    qmv::matrixtest::UseEndpoints(qmv::matrixtest::FastEndpoint("route", "exclusive = float32\nrates = 44100"));
    std::ofstream(m_folder / "song.flac.ini") << c.ini;
    SetTrackOverride(CStringW(media.c_str()), c.trackOverride);

    const PlayOutcome outcome = OpenOnGraphThread(media);
    SetTrackOverride(CStringW(media.c_str()), -1);
    ASSERT_EQ(S_OK, outcome.render);
    EXPECT_TRUE(outcome.completed);
    ExpectChain(outcome.chain, {L"Quor-Matrix FLAC", L"Quor-Equalizer", L"Quor-Matrix Renderer"});

    sourcetest::ReferenceSettings settings;
    settings.mode = c.engineMode;
    const std::vector<float> expected =
        sourcetest::ReferenceOutput(sourcetest::PcmBytes(samples, 16), 16, 44100, flac.blockSizes, settings);
    const auto recording = qmv::matrixtest::Recording(L"route");
    EXPECT_EQ(6, recording.format.Format.nChannels);
    EXPECT_EQ(0x60Fu, recording.format.dwChannelMask);  // front L R C LFE, side L R
    EXPECT_EQ(44100u, recording.format.Format.nSamplesPerSec);
    EXPECT_EQ(samples.size() / 2, recording.frames);
    ASSERT_EQ(expected.size() * sizeof(float), recording.data.size());
    EXPECT_EQ(0, std::memcmp(expected.data(), recording.data.data(), recording.data.size()))
        << "the endpoint played other samples";
  }
}

// "ac3" as the matrix output: the routing's rows bring the AC-3 renderer, and
// the S/PDIF endpoint receives Dolby Digital bursts for every input frame.
TEST_F(MatrixRoutePlayerTest, TheAc3OutputSendsBurstsToTheReceiver) {
  qmv::matrixtest::UseEndpoints(
      "[endpoint]\nid = spdif\nname = S/PDIF\ndefault = 1\nchannels = 2\nmix = pcm16 48000\nrates = 48000\n"
      "exclusive = ac3spdif\nclock = fast\nrecord = 1\n");
  SetMatrixSetting(L"OutputRenderer", L"ac3");
  SetMatrixSetting(L"AC3EndpointId", L"spdif");
  const size_t frames = 20000;
  const auto flac = sourcetest::MakeFlacFile(Pattern(frames), 16, 48000, 4096);
  ASSERT_FALSE(flac.bytes.empty());
  const fs::path media = m_folder / "album.flac";
  std::ofstream(media, std::ios::binary).write(reinterpret_cast<const char*>(flac.bytes.data()), flac.bytes.size());
  std::ofstream(m_folder / "album.flac.ini") << "[quor-matrix]\nenabled=1\nmode=pl2\n";

  const PlayOutcome outcome = OpenOnGraphThread(media);
  ASSERT_EQ(S_OK, outcome.render);
  EXPECT_TRUE(outcome.completed);
  ExpectChain(outcome.chain, {L"Quor-Matrix FLAC", L"Quor-Equalizer", L"Quor-Matrix AC3 Renderer"});

  const auto recording = qmv::matrixtest::Recording(L"spdif");
  EXPECT_EQ(KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL, recording.format.SubFormat);
  EXPECT_EQ(48000u, recording.format.Format.nSamplesPerSec);
  constexpr size_t kBurstBytes = 6144;  // one AC-3 frame of 1536 samples
  ASSERT_EQ(0u, recording.data.size() % kBurstBytes);
  // Every input frame, with the encoder's 256-frame delay, is in a burst.
  EXPECT_EQ((frames + 256 + 1535) / 1536, recording.data.size() / kBurstBytes);
  for (size_t at = 0; at < recording.data.size(); at += kBurstBytes) {
    const BYTE* burst = recording.data.data() + at;
    EXPECT_EQ(0xF872, burst[0] | burst[1] << 8) << at;  // the burst preamble's sync words
    EXPECT_EQ(0x4E1F, burst[2] | burst[3] << 8) << at;
    EXPECT_EQ(0x01, burst[4] & 0x1F) << at;  // data type: AC-3
  }
}

}  // namespace
