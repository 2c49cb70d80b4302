// The matrix route end to end in the player's graph manager: a FLAC file whose
// companion INI asks for Pro Logic II gets the matrix rows from the set-up
// step, source selection takes the registered Quor-Matrix FLAC source for it,
// and what reaches the renderer is the matrix engine's output, bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "SourceTestMedia.h"
#include "graph/FGManager.h"
#include "graph/tests/GraphTestSupport.h"
#include "platform/com/objbase.h"
#include "platform/dshow/uuids.h"
#include "platform/registry/winreg.h"
#include "routing/MatrixRoute.h"
#include "routing/SourceRows.h"
#include "routing/tests/PcmTestGraph.h"
#include "routing/tests/TempFolderTest.h"

namespace {

using routingtest::ByteRecorder;

// The recorder, offered to the connect core for 32-bit float audio.
class RecorderDescriptor : public CFGFilter {
 public:
  explicit RecorderDescriptor(IBaseFilter* recorder)
      : CFGFilter(routingtest::CLSID_ByteRecorder, L"recorder", MERIT64_DO_USE), m_recorder(recorder) {
    AddMediaTypePair(MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT);
  }
  HRESULT Create(IBaseFilter** ppBF, ExtraInterfaces&) override {
    if (!ppBF) return E_POINTER;
    m_recorder->AddRef();
    *ppBF = m_recorder;
    return S_OK;
  }

 private:
  IBaseFilter* m_recorder;
};

// A graph manager whose lists are the set-up step's rows and the recorder.
class RoutedManager : public CFGManager {
 public:
  RoutedManager(const CStringW& media, IBaseFilter* recorder) : CFGManager(L"Routed", media) {
    RoutedSourceInputs in;
    in.mediaPath = media;
    BuildRoutedSourceRows(in, m_source, m_transform);
    m_transform.emplace_back(new RecorderDescriptor(recorder));
  }
  size_t SourceRows() const { return m_source.size(); }
};

using qmv::graph::testing::SetClassServer;

using RoutedGraphTest = TempFolderTest;

TEST_F(RoutedGraphTest, FlacWithCompanionIniPlaysThroughTheMatrixSource) {
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  // Stereo 16-bit 44.1 kHz, a second and a half of a changing pattern.
  std::vector<std::int32_t> samples(66150 * 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = std::int32_t((i * 7919u) % 30000) - 15000;
  const auto flac = quormatrix::sourcetest::MakeFlacFile(samples, 16, 44100, 4096);
  ASSERT_FALSE(flac.bytes.empty());
  const CStringW media = Write("song.flac", std::string(flac.bytes.begin(), flac.bytes.end()));
  Write("song.flac.ini", "[quor-matrix]\nenabled=1\nmode=pl2\n");

  SetClassServer(CLSID_QuorMatrixFlacSource, CStringW(QMV_MATRIX_FLAC_AX));
  // The output renderer is registered (the route needs it) but cannot be
  // made here: the connect core goes on to the recorder.
  SetClassServer(CLSID_QuorMatrixRendererFilter, Write("not-a-renderer.ax"));
  RegSetKeyValueW(HKEY_CURRENT_USER, kQuorMatrixSettingsKey, L"Mode", REG_SZ, L"pl2", sizeof(L"pl2"));

  auto* recorder = new ByteRecorder();
  ATL::CComPtr<IBaseFilter> recorderHolder(recorder);
  auto* manager = new RoutedManager(media, recorder);
  manager->NonDelegatingAddRef();
  {
    EXPECT_EQ(1u, manager->SourceRows()) << "the matrix source row";
    ATL::CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, manager->NonDelegatingQueryInterface(__uuidof(IGraphBuilder), reinterpret_cast<void**>(&graph)));
    ASSERT_EQ(S_OK, graph->RenderFile(media, nullptr));

    ATL::CComPtr<IPin> upstream;
    ASSERT_EQ(S_OK, recorder->In()->ConnectedTo(&upstream));
    PIN_INFO info{};
    upstream->QueryPinInfo(&info);
    CLSID clsid{};
    info.pFilter->GetClassID(&clsid);
    info.pFilter->Release();
    EXPECT_EQ(CLSID_QuorMatrixFlacSource, clsid);

    ATL::CComQIPtr<IMediaFilter> timing(graph);
    timing->SetSyncSource(nullptr);
    ATL::CComQIPtr<IMediaControl> control(graph);
    ATL::CComQIPtr<IMediaEventEx> events(graph);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    bool complete = false;
    for (int i = 0; i < 300 && !complete; ++i) {
      LONG code = 0;
      LONG_PTR p1 = 0, p2 = 0;
      if (events->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
      events->FreeEventParams(code, p1, p2);
      complete = code == EC_COMPLETE;
      if (code == EC_ERRORABORT) break;
    }
    ASSERT_TRUE(complete);
    control->Stop();

    quormatrix::sourcetest::ReferenceSettings settings;
    settings.mode = 2;  // the engine's Pro Logic II
    const std::vector<float> expected = quormatrix::sourcetest::ReferenceOutput(
        quormatrix::sourcetest::PcmBytes(samples, 16), 16, 44100, flac.blockSizes, settings);
    const std::vector<BYTE> recorded = recorder->Bytes();
    ASSERT_EQ(expected.size() * sizeof(float), recorded.size());
    EXPECT_EQ(0, std::memcmp(expected.data(), recorded.data(), recorded.size()));
  }
  manager->NonDelegatingRelease();
  CoUninitialize();
}

}  // namespace
