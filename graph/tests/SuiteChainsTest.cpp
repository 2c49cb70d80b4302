// The suite's own chains in the connect core: a CUE+WAV source goes to the
// lossless pair or nowhere, a CD track to the matrix transform and renderer
// its stored mode asks for, or to the lossless pair.
#include <gtest/gtest.h>

#include <mutex>
#include <string_view>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "graph/FGManagerCustom.h"
#include "graph/tests/GraphTestSupport.h"
#include "graph/tests/SampleRecorder.h"
#include "matrix/filters/common/MatrixInterfaces.h"
#include "platform/com/comclasses.h"
#include "platform/dshow/baseclasses/transip.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"

namespace {

using namespace qmv::graph::testing;

const CLSID kCueWavSource = {0x7B21D743, 0x0D12, 0x4BBF, {0x9F, 0x71, 0xCE, 0xDC, 0x7A, 0x63, 0xA2, 0x04}};
const CLSID kMatrixTransform = {0x7D2B72A2, 0xE1C7, 0x4A27, {0xB7, 0x40, 0x73, 0xEA, 0x52, 0x91, 0x90, 0x43}};
const CLSID kMatrixAc3Renderer = {0x71B693E4, 0x993A, 0x46DB, {0x95, 0x8D, 0x44, 0x51, 0x08, 0x92, 0xA1, 0x37}};
const CLSID kMatrixWasapiRenderer = {0xB0534192, 0x19D4, 0x47B9, {0xAF, 0x6B, 0x9E, 0x91, 0x43, 0xE4, 0x8D, 0x67}};

// Builds a stereo PCM type. For 44100 Hz and 16 bits the block is 2 * 16 / 8 = 4 bytes, the byte
// rate 176400, and the sample size 16 * 4 = 64 bytes, which is the length of the frames
// RenderSource sends.
CMediaType Pcm(DWORD rate, WORD bits) {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = MEDIASUBTYPE_PCM;
  mt.formattype = FORMAT_WaveFormatEx;
  auto* wf = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  *wf = {};
  wf->wFormatTag = 1;
  wf->nChannels = 2;
  wf->nSamplesPerSec = rate;
  wf->wBitsPerSample = bits;
  wf->nBlockAlign = static_cast<WORD>(2 * bits / 8);
  wf->nAvgBytesPerSec = rate * wf->nBlockAlign;
  mt.SetSampleSize(16 * wf->nBlockAlign);
  return mt;
}

// Passes samples through unchanged; stands for the lossless decoder and the
// matrix transform (which also takes its mode).
class PassThrough : public CTransInPlaceFilter, public IQuorMatrixControl {
 public:
  explicit PassThrough(const CLSID& clsid) : CTransInPlaceFilter(L"Pass", nullptr, clsid, nullptr) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // Both roles share this class, so the interface is answered only under the matrix transform's
    // id. A filter made as the lossless decoder passes the query on to the base class.
    if (riid == __uuidof(IQuorMatrixControl) && m_clsid == kMatrixTransform)
      return GetInterface(static_cast<IQuorMatrixControl*>(this), ppv);
    return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  // Any audio type is accepted, so a chain that fails to connect does not fail because of this
  // filter's input check.
  HRESULT CheckInputType(const CMediaType* mt) override { return mt->majortype == MEDIATYPE_Audio ? S_OK : E_FAIL; }
  HRESULT Transform(IMediaSample*) override { return S_OK; }
  STDMETHODIMP SetMode(UINT mode) override {
    // The list is static because the graph makes the transform itself and the test holds no
    // pointer to it. It outlives the filters, so each test and each CD case clears it first.
    s_modes.push_back(mode);
    return S_OK;
  }
  STDMETHODIMP SetEngineFlag(BOOL) override { return S_OK; }
  STDMETHODIMP SetBassManagement(BOOL, UINT, float, BOOL, BOOL) override { return S_OK; }
  static inline std::vector<UINT> s_modes;
};

template <class T, class... Args>
HRESULT Make(IBaseFilter** filter, Args... args) {
  // A new object starts with no references. The temporary one keeps it alive during the query;
  // after the release only the caller's reference is left, or, if the query failed, the object is
  // destroyed.
  auto* object = new T(args...);
  object->NonDelegatingAddRef();
  HRESULT hr = object->NonDelegatingQueryInterface(__uuidof(IBaseFilter), reinterpret_cast<void**>(filter));
  object->NonDelegatingRelease();
  return hr;
}

// What the test's routing services answer.
struct Routing {
  bool present = true;
  HRESULT decoderResult = S_OK;
  std::vector<std::pair<CLSID, bool>> created;  // class, made the CUE/WAV way
  bool matrixOn = false;
  UINT cdMode = 0;
  bool ac3 = false;
} g_routing;

HRESULT CreateLossless(const CLSID& clsid, bool cueWay, IBaseFilter** filter, ExtraInterfaces&) {
  // The request is recorded before the result is decided, so a decoder that cannot be made still
  // counts as one creation.
  g_routing.created.emplace_back(clsid, cueWay);
  if (clsid == kQuorLosslessDecoder) {
    if (FAILED(g_routing.decoderResult)) return g_routing.decoderResult;
    return Make<PassThrough>(filter, kQuorLosslessDecoder);
  }
  // Any id other than the decoder's gets the recorder, whose samples RenderSource can read back.
  return Make<SampleRecorder>(filter, MEDIATYPE_Audio);
}
// The track, mode and word are filled in even when the answer is false; only the return value
// switches the matrix on or off.
bool ResolveCdRoute(const CStringW&, UINT* track, UINT* mode, const char** word) {
  *track = 3;
  *mode = g_routing.cdMode;
  *word = "stereo";
  return g_routing.matrixOn;
}

class SuiteChainsTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    // The services read g_routing at the time of the call, so a case can replace its contents
    // later without installing them again.
    g_routing = Routing();
    PassThrough::s_modes.clear();
    m_app.m_pSettings = std::make_unique<CAppSettings>();
    m_app.m_pSettings->AudioRendererType = L"Null Audio Renderer (Uncompressed)";
    SetLossless(true);
    SuiteChainServices services;
    services.losslessPairPresent = [] { return g_routing.present; };
    services.createLossless = &CreateLossless;
    services.resolveCdRoute = &ResolveCdRoute;
    services.ac3Output = [] { return g_routing.ac3; };
    SetSuiteChainServices(services);
    // The matrix filters are made by class id and not through createLossless, so they need
    // registered factories and leave no entry in g_routing.created.
    qmv::platform::RegisterBuiltinClass(kMatrixTransform, [](IUnknown*, REFIID riid, void** ppv) {
      auto* f = new PassThrough(kMatrixTransform);
      f->NonDelegatingAddRef();
      HRESULT hr = f->NonDelegatingQueryInterface(riid, ppv);
      f->NonDelegatingRelease();
      return hr;
    });
    // Both ids get the same recorder, which is not told which of them it was made for. The tests
    // therefore tell the renderers apart by their names in the graph.
    for (const CLSID& renderer : {kMatrixWasapiRenderer, kMatrixAc3Renderer})
      qmv::platform::RegisterBuiltinClass(renderer, [](IUnknown*, REFIID riid, void** ppv) {
        auto* f = new SampleRecorder(MEDIATYPE_Audio);
        f->NonDelegatingAddRef();
        HRESULT hr = f->NonDelegatingQueryInterface(riid, ppv);
        f->NonDelegatingRelease();
        return hr;
      });
  }
  void TearDown() override {
    // The services and registered classes are not members of the fixture, so they have to be
    // withdrawn here or they would stay in place for later tests.
    SetSuiteChainServices({});
    for (const CLSID& c : {kMatrixTransform, kMatrixWasapiRenderer, kMatrixAc3Renderer})
      qmv::platform::UnregisterBuiltinClass(c);
    m_app.m_pSettings.reset();
    RegistryTest::TearDown();
  }
  void SetLossless(bool on) {
    // The switch is looked up by name, so the order of the filter table does not matter. The
    // settings object must exist before this is called.
    for (size_t i = 0; i < kDecoderFilterCount; ++i)
      if (std::wstring_view(kDecoderFilterKeys[i].name) == L"TRA_QUORLOSSLESS") m_app.m_pSettings->TraFilters[i] = on;
  }

  // Renders the source's pin in a fresh player manager for `mediaPath`; the
  // result and the names of the filters in the graph.
  std::pair<HRESULT, std::vector<CStringW>> RenderSource(const CMediaType& mt, const CLSID& sourceClsid,
                                                         const wchar_t* mediaPath, std::vector<BYTE>* played = nullptr) {
    // The reference taken here keeps the manager alive until the end of the function. The inner
    // block makes the graph pointer, the source and the filter list let go before that last
    // release.
    auto* manager = new CFGManagerPlayer(L"CFGManagerPlayer", mediaPath);
    manager->NonDelegatingAddRef();
    std::pair<HRESULT, std::vector<CStringW>> out;
    {
      ATL::CComPtr<IGraphBuilder> graph;
      manager->NonDelegatingQueryInterface(__uuidof(IGraphBuilder), reinterpret_cast<void**>(&graph));
      std::vector<BYTE> frame(64);
      // The bytes run 1, 4, 7 up to 190 without wrapping, so all 64 differ and a shifted or
      // changed sample shows in the comparison. The frame is sent twice.
      for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<BYTE>(i * 3 + 1);
      HeldFilter<FrameSource> source(new FrameSource(mt, {frame, frame}, sourceClsid));
      graph->AddFilter(source.filter(), L"Source");
      // The result is kept and not asserted, because several cases expect the rendering to fail.
      out.first = graph->Render(FirstPin(source.filter(), PINDIR_OUTPUT));
      ATL::CComPtr<IEnumFilters> filters;
      std::vector<ATL::CComPtr<IBaseFilter>> all;
      graph->EnumFilters(&filters);
      // The pointer is emptied after each round, since Next must write into an empty one. The copy
      // in the list keeps the filter alive.
      for (ATL::CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) {
        FILTER_INFO info{};
        f->QueryFilterInfo(&info);
        // QueryFilterInfo hands out a reference to the graph, which would keep the manager alive
        // if it were not released.
        if (info.pGraph) info.pGraph->Release();
        out.second.push_back(info.achName);
        all.push_back(f);
      }
      // The graph runs only when the caller wants the sound. The CD test passes no buffer and
      // looks at the built chain alone.
      if (played && SUCCEEDED(out.first) && RunToCompletion(graph)) {
        for (auto& f : all) {
          CLSID clsid = GUID_NULL;
          f->GetClassID(&clsid);
          // The cast below is unchecked, so the class id must first prove that the filter is a
          // recorder.
          if (clsid != kSampleRecorderClsid) continue;
          for (const auto& sample : static_cast<SampleRecorder*>(static_cast<CBaseRenderer*>(f.p))->Samples())
            played->insert(played->end(), sample.begin(), sample.end());
        }
      }
      // Removal walks the collected list, because changing the graph puts a running filter
      // enumerator out of step.
      for (auto& f : all) graph->RemoveFilter(f);
    }
    manager->NonDelegatingRelease();
    return out;
  }

  CVendrakeApp m_app;
};

bool Has(const std::vector<CStringW>& names, const wchar_t* name) {
  return std::find(names.begin(), names.end(), CStringW(name)) != names.end();
}

// Each row gives the switches, the result of Render and how many filters the lossless service was
// asked for. When the decoder fails, its own error must come back and the renderer must not be
// requested, hence one creation.
TEST_F(SuiteChainsTest, ACueWavSourcePlaysThroughTheLosslessPairOrNotAtAll) {
  struct Case {
    const char* name;
    bool switchOn, present;
    HRESULT decoderResult;
    HRESULT expected;
    size_t creations;
  };
  const Case cases[] = {
      {"lossless decoding switched off", false, true, S_OK, VFW_E_CANNOT_CONNECT, 0},
      {"modules missing", true, false, S_OK, VFW_E_CANNOT_CONNECT, 0},
      {"decoder cannot be made", true, true, E_ACCESSDENIED, E_ACCESSDENIED, 1},
      {"both made", true, true, S_OK, S_OK, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Routing also empties the creation list, so the count starts from zero for each row.
    g_routing = Routing();
    g_routing.present = c.present;
    g_routing.decoderResult = c.decoderResult;
    SetLossless(c.switchOn);
    std::vector<BYTE> played;
    auto [hr, names] = RenderSource(Pcm(44100, 16), kCueWavSource, L"C:\\Albums\\album.wav", &played);
    EXPECT_EQ(hr, c.expected);
    // This assertion ends the whole test when it fails, so the remaining rows do not run.
    ASSERT_EQ(g_routing.created.size(), c.creations);
    for (const auto& made : g_routing.created) EXPECT_TRUE(made.second);
    if (FAILED(c.expected)) {
      // No other renderer was tried: the source is alone.
      EXPECT_EQ(names, std::vector<CStringW>{L"Source"});
      continue;
    }
    EXPECT_TRUE(Has(names, L"Quor-Lossless Audio Decoder"));
    EXPECT_TRUE(Has(names, L"Quor-Lossless Audio Renderer"));
    // The three are the source, the decoder and the renderer; a converter put in between would
    // make it fail.
    EXPECT_EQ(names.size(), 3u);
    std::vector<BYTE> frame(64);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<BYTE>(i * 3 + 1);
    std::vector<BYTE> both = frame;
    both.insert(both.end(), frame.begin(), frame.end());
    // Both frames must arrive in order and unchanged, 128 bytes in all.
    EXPECT_EQ(played, both);
  }
}

// The stored mode travels from g_routing through ResolveCdRoute to SetMode. In the Pro Logic II
// row cdMode 2 must arrive as the single call {2}, and ac3 picks the renderer.
TEST_F(SuiteChainsTest, ACdTrackTakesTheMatrixItsModeAsksForOrTheLosslessPair) {
  struct Case {
    const char* name;
    bool matrixOn, ac3, losslessOn;
    UINT cdMode;
    DWORD rate;
    const wchar_t* renderer;  // null: neither chain
    // The exact list of SetMode calls; an empty one means that no mode was set.
    std::vector<UINT> modes;
  };
  const Case cases[] = {
      {"stereo stored: bypass through the matrix", true, false, true, 0, 44100, L"Quor-Matrix WASAPI Renderer", {0}},
      {"Pro Logic II to the AC-3 renderer", true, true, true, 2, 44100, L"Quor-Matrix AC3 Renderer", {2}},
      {"matrix off: the lossless pair", false, false, true, 0, 44100, L"Quor-Lossless Audio Renderer", {}},
      {"matrix off, lossless off", false, false, false, 0, 44100, nullptr, {}},
      {"48 kHz is no CD track", true, false, true, 0, 48000, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_routing = Routing();
    g_routing.matrixOn = c.matrixOn;
    g_routing.ac3 = c.ac3;
    g_routing.cdMode = c.cdMode;
    PassThrough::s_modes.clear();
    SetLossless(c.losslessOn);
    auto [hr, names] = RenderSource(Pcm(c.rate, 16), kFrameSourceClsid, L"D:\\Track03.cda");
    EXPECT_EQ(PassThrough::s_modes, c.modes);
    // Without an expected chain the result code is left open, and only the absence of the
    // transform and the decoder is checked.
    if (!c.renderer) {
      EXPECT_FALSE(Has(names, L"Quor-Matrix PCM Transform"));
      EXPECT_FALSE(Has(names, L"Quor-Lossless Audio Decoder"));
      continue;
    }
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(Has(names, c.renderer));
    EXPECT_EQ(names.size(), 3u);
    // Only the lossless pair passes through CreateLossless, so its record is looked at just in the
    // row with the matrix off.
    if (!c.matrixOn) {
      ASSERT_EQ(g_routing.created.size(), 2u);
      EXPECT_FALSE(g_routing.created[0].second);  // through the descriptors
    }
  }
}

}  // namespace
