// The graph manager and its connect core, with the platform's graph inside
// and small test filters: which chain gets built, what a dead end records,
// the loop rules of direct connections and the manager's own bookkeeping.
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/GraphHelpers.h"
#include "graph/FGFilterVideoRenderer.h"
#include "graph/FGManager.h"
#include "graph/tests/GraphTestSupport.h"
#include "platform/com/ComObject.h"
#include "platform/dshow/control.h"
#include "platform/dshow/graph/tests/GraphTestFilters.h"
#include "platform/dshow/mapper/monikers.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/dshow/vmr.h"
#include "platform/testing/TestEnvironment.h"

namespace qmv::graph::testing {
namespace {

using graphtest::GainFilter;
using graphtest::RecordingRenderer;
using graphtest::ToneSource;
using graphtest::WidenFilter;

// A descriptor that makes its filter with a function, as the internal
// descriptors do.
class CMadeFilter : public CFGFilter {
 public:
  // The descriptor declares PCM audio as its one media type pair, so it can be a candidate for the
  // tone's output, even when a test gives it a video renderer's class id.
  CMadeFilter(const CLSID& clsid, LPCWSTR name, std::function<IBaseFilter*()> make, ExtraInterfaces extra = {})
      : CFGFilter(clsid, name, MERIT64(MERIT_NORMAL)), m_make(std::move(make)), m_extra(std::move(extra)) {
    AddMediaTypePair(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
  }
  // The function's pointer carries no reference for the caller, so the AddRef here supplies it.
  // That works both for a filter just made with new and for one a test already holds. When the
  // function returns null the call fails with E_FAIL, and neither the extra interfaces nor the
  // count is touched.
  HRESULT Create(IBaseFilter** ppBF, ExtraInterfaces& extra) override {
    if (!ppBF) return E_POINTER;
    *ppBF = m_make();
    if (!*ppBF) return E_FAIL;
    (*ppBF)->AddRef();
    extra = m_extra;
    ++m_created;
    return S_OK;
  }
  // Counts successful creations, so a test can tell how often the connect core really made a
  // filter, including ones it removed again.
  int m_created = 0;

 private:
  std::function<IBaseFilter*()> m_make;
  ExtraInterfaces m_extra;
};

class CTestManager : public CFGManager {
 public:
  CTestManager() : CFGManager(L"Test graph") {}
  // Puts the descriptor straight into the manager's candidate list and hands the same pointer
  // back, so that a test can read m_created later. The tests do not delete the descriptor
  // themselves.
  CMadeFilter* AddTransform(CMadeFilter* filter) {
    m_transform.emplace_back(filter);
    return filter;
  }
};

class FGManagerTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    m_manager = new CTestManager();
    // The manager is kept through a raw pointer, so it needs a counted reference of its own.
    // m_graph holds a second one, and both must be given up in TearDown.
    m_manager->NonDelegatingAddRef();
    ASSERT_EQ(S_OK,
              m_manager->NonDelegatingQueryInterface(__uuidof(IGraphBuilder2), reinterpret_cast<void**>(&m_graph)));
  }
  void TearDown() override {
    // The interface goes first, then the fixture's own reference, and the base class is torn down
    // last, so the manager is let go while the registry set up for the test still stands.
    m_graph.Release();
    m_manager->NonDelegatingRelease();
    RegistryTest::TearDown();
  }

  // Runs the graph to its end and returns the first value of every sample the
  // recorder got.
  std::vector<int> Play(RecordingRenderer* recorder) {
    ATL::CComQIPtr<IMediaControl> control = m_graph.p;
    ATL::CComQIPtr<IMediaEvent> events = m_graph.p;
    EXPECT_TRUE(control && events);
    // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value.
    // Without this return a missing interface would be dereferenced below.
    if (!control || !events) return {};
    // Run may report S_FALSE while the filters are still changing state, so any success code is
    // accepted.
    EXPECT_TRUE(SUCCEEDED(control->Run()));
    LONG code = 0;
    // The wait is limited to 20 seconds, so a graph that never signals its end fails the test
    // instead of hanging it.
    EXPECT_EQ(S_OK, events->WaitForCompletion(20000, &code));
    // The graph is stopped before the recorder's list is read, so that no sample arrives while the
    // loop walks it.
    control->Stop();
    std::vector<int> values;
    for (const auto& r : recorder->Renders()) values.push_back(r.first);
    return values;
  }

  CTestManager* m_manager = nullptr;
  ATL::CComPtr<IGraphBuilder2> m_graph;
};

TEST_F(FGManagerTest, AnswersForTheGraphAndJoinsFiltersToItself) {
  ATL::CComPtr<IGraphBuilder> builder;
  ASSERT_EQ(S_OK, m_graph->QueryInterface(__uuidof(IGraphBuilder), reinterpret_cast<void**>(&builder)));
  // IsEqualObject compares the IUnknown of both sides, which COM requires to be the same for every
  // interface of one object.
  EXPECT_TRUE(builder.IsEqualObject(m_graph));
  ATL::CComPtr<IGraphBuilderDeadEnd> deadEnds;
  EXPECT_EQ(S_OK, m_graph->QueryInterface(__uuidof(IGraphBuilderDeadEnd), reinterpret_cast<void**>(&deadEnds)));
  // The inner graph's other interfaces come through with our identity.
  ATL::CComQIPtr<IMediaControl> control = m_graph.p;
  ASSERT_TRUE(control);
  EXPECT_TRUE(ATL::CComPtr<IUnknown>(control.p).IsEqualObject(m_graph));

  graphtest::Held<ToneSource> tone(new ToneSource(100));
  ASSERT_EQ(S_OK, m_graph->AddFilter(tone.filter(), L"Tone"));
  FILTER_INFO info{};
  ASSERT_EQ(S_OK, tone.filter()->QueryFilterInfo(&info));
  // A filter must see the manager as its graph, not the graph inside it; otherwise calls a filter
  // makes on its graph would bypass the manager. The identity check below tells the two apart.
  ASSERT_NE(nullptr, info.pGraph);
  EXPECT_TRUE(ATL::CComPtr<IUnknown>(info.pGraph).IsEqualObject(m_graph));
  EXPECT_STREQ(L"Tone", info.achName);
  // QueryFilterInfo returns pGraph with a reference added, which the caller has to release.
  info.pGraph->Release();
}

TEST_F(FGManagerTest, RendersThroughTableCandidatesAndFiltersInTheGraph) {
  graphtest::Held<ToneSource> tone(new ToneSource(400, 50, 8));
  graphtest::Held<RecordingRenderer> recorder(new RecordingRenderer());
  graphtest::Held<GainFilter> gain(new GainFilter(2));
  auto* widen = m_manager->AddTransform(new CMadeFilter(graphtest::CLSID_GraphWiden, L"Widen",
                                                        [] { return static_cast<IBaseFilter*>(new WidenFilter()); }));
  // This descriptor hands out the one recorder the test already holds, where Widen's makes a new
  // filter on each call. That is how the test can look at the recorder's pins and samples after
  // the graph was built.
  IBaseFilter* recorderFilter = recorder.filter();
  auto* rendering = m_manager->AddTransform(
      new CMadeFilter(graphtest::CLSID_GraphRecorder, L"Recorder", [recorderFilter] { return recorderFilter; }));
  // Gain takes no 8-bit audio and is no candidate at all: only because it is
  // in the graph already does Widen's output reach it.
  ASSERT_EQ(S_OK, m_graph->AddFilter(tone.filter(), L"Tone"));
  ASSERT_EQ(S_OK, m_graph->AddFilter(gain.filter(), L"Gain"));

  // With a null target pin the manager has to find the whole chain itself: Tone, Widen, Gain,
  // Recorder.
  EXPECT_EQ(S_OK, m_graph->ConnectFilterToPin(tone.filter(), nullptr));
  // Widen is tried again for Gain's 16-bit output, refuses it and is removed.
  EXPECT_EQ(2, widen->m_created);
  EXPECT_EQ(1, rendering->m_created);
  ATL::CComPtr<IEnumFilters> filters;
  ASSERT_EQ(S_OK, m_graph->EnumFilters(&filters));
  int count = 0;
  // Each pass must release f before the next call, because CComPtr's address operator expects an
  // empty pointer.
  for (ATL::CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) ++count;
  // Tone, Gain, Widen and Recorder make four. A second Widen left behind after refusing Gain's
  // output would make it five.
  EXPECT_EQ(4, count);
  EXPECT_EQ(0u, m_manager->GetDeadEndCount());
  ATL::CComPtr<IPin> gainSource;
  ASSERT_EQ(S_OK, gain->In()->ConnectedTo(&gainSource));
  EXPECT_EQ(graphtest::CLSID_GraphWiden, GetPinFilterClsid(gainSource));
  ATL::CComPtr<IPin> recorderSource;
  ASSERT_EQ(S_OK, recorder->In()->ConnectedTo(&recorderSource));
  EXPECT_TRUE(recorderSource.IsEqualObject(gain->Out()));
  // 8-bit tone 0, 50, 0, ... widened by 256 and doubled.
  std::vector<int> expected;
  // Odd samples come to 50 * 256 * 2 = 25600, which still fits a signed 16-bit value, so no
  // clipping enters the expected list.
  for (int i = 0; i < 8; ++i) expected.push_back(i % 2 ? 50 * 256 * 2 : 0);
  EXPECT_EQ(expected, Play(recorder.get()));
}

TEST_F(FGManagerTest, StopsAfterTheFirstFilterWhenNotToContinue) {
  graphtest::Held<ToneSource> tone(new ToneSource(100, 50, 8));
  auto* widen = m_manager->AddTransform(new CMadeFilter(graphtest::CLSID_GraphWiden, L"Widen",
                                                        [] { return static_cast<IBaseFilter*>(new WidenFilter()); }));
  ASSERT_EQ(S_OK, m_graph->AddFilter(tone.filter(), L"Tone"));
  // The last argument, false, ends the work once one filter has taken the pin. The same tone with
  // the same candidate fails to render in the dead-end test, where the chain must reach a
  // renderer; here the half-built chain counts as success and stays in the graph.
  EXPECT_EQ(S_OK, m_manager->ConnectInternal(tone->Out(), nullptr, false));
  EXPECT_EQ(1, widen->m_created);
  ATL::CComPtr<IBaseFilter> added;
  ASSERT_EQ(S_OK, m_graph->FindFilterByName(L"Widen", &added));
  ATL::CComPtr<IPin> out;
  // FindPin takes the pin's id, "Out", which differs from the pin's name, "XForm Out", that a
  // dead-end path shows.
  ASSERT_EQ(S_OK, added->FindPin(L"Out", &out));
  EXPECT_EQ(S_FALSE, m_graph->PinIsConnected(out));
}

TEST_F(FGManagerTest, RecordsDeadEndsWithTheirPathAndTypes) {
  graphtest::Held<ToneSource> tone(new ToneSource(100, 50, 8));
  // A candidate that takes the pin but leads nowhere is removed again.
  auto* widen = m_manager->AddTransform(new CMadeFilter(graphtest::CLSID_GraphWiden, L"Widen",
                                                        [] { return static_cast<IBaseFilter*>(new WidenFilter()); }));
  ASSERT_EQ(S_OK, m_graph->AddFilter(tone.filter(), L"Tone"));

  EXPECT_EQ(VFW_E_CANNOT_RENDER, m_graph->ConnectFilterToPin(tone.filter(), nullptr));
  // One creation means that no second Widen was made for Widen's own output, unlike the rendering
  // test, where Gain sits between the two attempts.
  EXPECT_EQ(1, widen->m_created);
  ATL::CComPtr<IBaseFilter> left;
  EXPECT_EQ(VFW_E_NOT_FOUND, m_graph->FindFilterByName(L"Widen", &left));
  // Widen has outputs, so taking the pin cleared the dead-end mark: its own
  // output is the dead end, reached through the tone.
  ASSERT_EQ(1u, m_manager->GetDeadEndCount());
  std::vector<CStringW> path;
  std::vector<CMediaType> types;
  ASSERT_EQ(S_OK, m_manager->GetDeadEnd(0, path, types));
  // Each step is written as filter name, two colons and pin name, from the source down to the pin
  // that could not be connected.
  EXPECT_EQ((std::vector<CStringW>{L"Tone::Out", L"Widen::XForm Out"}), path);
  // This has to be an ASSERT, since the lines below read types[0].
  ASSERT_EQ(1u, types.size());
  EXPECT_EQ(MEDIATYPE_Audio, types[0].majortype);
  // Tone delivers 8 bits and Widen 16, so this shows that the recorded types are those of the
  // dead-end pin and not of the pin where rendering began.
  EXPECT_EQ(16, reinterpret_cast<const WAVEFORMATEX*>(types[0].pbFormat)->wBitsPerSample);
  // With one record, 0 is the only valid index; one past the end and a negative index must both be
  // refused.
  EXPECT_EQ(E_FAIL, m_manager->GetDeadEnd(1, path, types));
  EXPECT_EQ(E_FAIL, m_manager->GetDeadEnd(-1, path, types));

  // RenderEx refuses unknown flags after emptying the record.
  EXPECT_EQ(E_INVALIDARG, m_graph->RenderEx(tone->Out(), 2, nullptr));
  EXPECT_EQ(0u, m_manager->GetDeadEndCount());
}

TEST_F(FGManagerTest, DirectConnectionsRefuseLoopsAndRepeatedClasses) {
  graphtest::Held<ToneSource> tone(new ToneSource(100));
  graphtest::Held<GainFilter> first(new GainFilter(2));
  graphtest::Held<GainFilter> second(new GainFilter(3));
  for (auto [filter, name] :
       {std::pair<IBaseFilter*, LPCWSTR>{tone.filter(), L"Tone"}, {first.filter(), L"G1"}, {second.filter(), L"G2"}})
    ASSERT_EQ(S_OK, m_graph->AddFilter(filter, name));
  // Tone to G1 is the starting chain. It puts a GainFilter upstream of G1's output, which the
  // first case below depends on.
  ASSERT_EQ(S_OK, m_graph->ConnectDirect(tone->Out(), first->In(), nullptr));

  // Each row is tried on the same graph. That works because a refused connection leaves the pins
  // free, so G2's input can serve in both rows.
  struct {
    IPin* out;
    IPin* in;
    HRESULT expected;
  } const cases[] = {
      {first->Out(), second->In(), VFW_E_CANNOT_CONNECT},   // the same class upstream
      {second->Out(), second->In(), VFW_E_CIRCULAR_GRAPH},  // a filter into itself
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, m_graph->ConnectDirect(c.out, c.in, nullptr));
  // S_FALSE means not connected: neither refusal left a half-made connection behind.
  EXPECT_EQ(S_FALSE, m_graph->PinIsConnected(second->In()));
}

TEST_F(FGManagerTest, AbortStopsBuildingBeforeAnyPinIsTested) {
  graphtest::Held<ToneSource> tone(new ToneSource(100, 50, 8));
  auto* widen = m_manager->AddTransform(new CMadeFilter(graphtest::CLSID_GraphWiden, L"Widen",
                                                        [] { return static_cast<IBaseFilter*>(new WidenFilter()); }));
  ASSERT_EQ(S_OK, m_graph->AddFilter(tone.filter(), L"Tone"));
  // The abort is not used up by the first call that sees it: the three building calls below, each
  // entering the manager by another way, all return E_ABORT.
  EXPECT_EQ(S_OK, m_graph->Abort());
  EXPECT_EQ(E_ABORT, m_graph->Connect(tone->Out(), nullptr));
  EXPECT_EQ(E_ABORT, m_manager->ConnectInternal(tone->Out(), nullptr, true));
  EXPECT_EQ(E_ABORT, m_graph->ConnectFilterToPin(tone.filter(), nullptr));
  EXPECT_EQ(0, widen->m_created);
}

TEST_F(FGManagerTest, ExtraInterfacesLiveWithTheirFilter) {
  graphtest::Held<ToneSource> tone(new ToneSource(100, 50, 8));
  graphtest::Held<RecordingRenderer> recorder(new RecordingRenderer());
  // The "presenter" a descriptor hands back: any object with an interface
  // of its own will do.
  graphtest::Held<GainFilter> presenter(new GainFilter(1));
  ATL::CComPtr<IUnknown> presenterUnknown(presenter.filter());
  m_manager->AddTransform(new CMadeFilter(graphtest::CLSID_GraphWiden, L"Widen",
                                          [] { return static_cast<IBaseFilter*>(new WidenFilter()); },
                                          {presenterUnknown}));
  ASSERT_EQ(S_OK, m_graph->AddFilter(tone.filter(), L"Tone"));
  ASSERT_EQ(S_OK, m_graph->AddFilter(recorder.filter(), L"Recorder"));
  // The recorder is already in the graph, so Widen is the one filter that has to be made, and its
  // descriptor's extra interface is taken over with it.
  ASSERT_EQ(S_OK, m_graph->Render(tone->Out()));

  ATL::CComPtr<IMediaFilter> found;
  // The tone and the other filters implement IMediaFilter as well, through IBaseFilter. Getting
  // the presenter shows that the lookup answers from the extra interfaces. FALSE leaves the entry
  // in place.
  ASSERT_EQ(S_OK, m_graph->FindFilterInterface(__uuidof(IMediaFilter), reinterpret_cast<void**>(&found), FALSE));
  EXPECT_TRUE(found.IsEqualObject(presenter.filter()));
  // The pointer is emptied because its address is passed to FindFilterInterface again further
  // down.
  found.Release();

  // Removing the filter that brought it releases it.
  ATL::CComPtr<IBaseFilter> widen;
  // This reference keeps Widen alive past its removal, so the extra interface must go when the
  // filter leaves the graph, not when the filter is destroyed.
  ASSERT_EQ(S_OK, m_graph->FindFilterByName(L"Widen", &widen));
  EXPECT_EQ(S_OK, m_graph->RemoveDownstream(tone->Out()));
  EXPECT_EQ(S_FALSE, m_graph->PinIsConnected(tone->Out()));
  EXPECT_EQ(E_NOINTERFACE,
            m_graph->FindFilterInterface(__uuidof(IMediaFilter), reinterpret_cast<void**>(&found), FALSE));

  // Taken out by the caller: found once only.
  m_manager->AddExtraInterface(tone.filter(), presenterUnknown);
  // TRUE hands the entry over to the caller and drops it from the manager, so the same lookup
  // fails the second time.
  EXPECT_EQ(S_OK, m_graph->FindFilterInterface(__uuidof(IMediaFilter), reinterpret_cast<void**>(&found), TRUE));
  found.Release();
  EXPECT_EQ(E_NOINTERFACE,
            m_graph->FindFilterInterface(__uuidof(IMediaFilter), reinterpret_cast<void**>(&found), TRUE));
  EXPECT_EQ(E_POINTER, m_graph->FindFilterInterface(__uuidof(IMediaFilter), nullptr, TRUE));
}

TEST_F(FGManagerTest, RunningObjectTableRegistrationIsOnce) {
  // S_FALSE says there was nothing to do, here and for the repeated register and revoke calls
  // below; it is a success code, not an error.
  EXPECT_EQ(S_FALSE, m_graph->RevokeFromRot());
  EXPECT_EQ(S_OK, m_graph->RegisterInRot());
  EXPECT_EQ(S_FALSE, m_graph->RegisterInRot());
  ATL::CComPtr<IRunningObjectTable> rot;
  ASSERT_EQ(S_OK, GetRunningObjectTable(0, &rot));
  ATL::CComPtr<IEnumMoniker> monikers;
  ASSERT_EQ(S_OK, rot->EnumRunning(&monikers));
  int ours = 0;
  for (ATL::CComPtr<IMoniker> moniker; monikers->Next(1, &moniker, nullptr) == S_OK; moniker.Release()) {
    ATL::CComPtr<IUnknown> object;
    // The table may hold entries of other objects, so an entry counts when its object has the
    // graph's identity.
    if (SUCCEEDED(rot->GetObject(moniker, &object)) && object.IsEqualObject(m_graph)) {
      LPOLESTR name = nullptr;
      ASSERT_EQ(S_OK, moniker->GetDisplayName(nullptr, nullptr, &name));
      EXPECT_NE(nullptr, wcsstr(name, L"(QMV-SENQ)"));
      // The display name of an item moniker starts with its delimiter, here the exclamation mark.
      // The prefix with its closing space is 13 characters long.
      EXPECT_EQ(0, wcsncmp(name, L"!FilterGraph ", 13));
      // GetDisplayName allocates the string with the COM task allocator, so the caller frees it
      // the same way.
      CoTaskMemFree(name);
      ++ours;
    }
  }
  // RegisterInRot was called twice, so a second entry here would mean that the repeated call
  // registered again and left one that a single revoke could miss.
  EXPECT_EQ(1, ours);
  EXPECT_EQ(S_OK, m_graph->RevokeFromRot());
  EXPECT_EQ(S_FALSE, m_graph->RevokeFromRot());
}

}  // namespace
}  // namespace qmv::graph::testing

namespace qmv::graph::testing {
namespace {

// A gain that reports the equalizer's class, as the chain walk sees it.
class CEqualizerLike : public graphtest::GainFilter {
 public:
  // A gain of 1 leaves the samples as they are; the class id is what matters here.
  CEqualizerLike() : GainFilter(1) {}
  STDMETHODIMP GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = {0x0195A1D9, 0x4C35, 0x44C4, {0x83, 0xD9, 0x87, 0x34, 0x1D, 0x6F, 0x1F, 0x1B}};
    return S_OK;
  }
};

TEST_F(FGManagerTest, EqualizerUpstreamIsFoundThroughConnectedInputs) {
  graphtest::Held<ToneSource> tone(new ToneSource(100));
  graphtest::Held<CEqualizerLike> equalizer(new CEqualizerLike());
  graphtest::Held<GainFilter> gain(new GainFilter(2));
  ASSERT_EQ(S_OK, m_graph->AddFilter(tone.filter(), L"Tone"));
  ASSERT_EQ(S_OK, m_graph->AddFilter(equalizer.filter(), L"Equalizer"));
  ASSERT_EQ(S_OK, m_graph->AddFilter(gain.filter(), L"Gain"));
  // The equalizer is already in the graph at this point but not connected. Being present is not
  // enough, since the walk follows connections.
  EXPECT_FALSE(m_manager->IsEqualizerUpstream(gain->Out()));
  ASSERT_EQ(S_OK, m_graph->ConnectDirect(tone->Out(), equalizer->In(), nullptr));
  ASSERT_EQ(S_OK, m_graph->ConnectDirect(equalizer->Out(), gain->In(), nullptr));
  EXPECT_TRUE(m_manager->IsEqualizerUpstream(gain->Out()));
  // The filter that owns the pin counts too: the walk begins at that filter and not at the one
  // before it.
  EXPECT_TRUE(m_manager->IsEqualizerUpstream(equalizer->Out()));
  // The tone has the equalizer downstream, which must not count.
  EXPECT_FALSE(m_manager->IsEqualizerUpstream(tone->Out()));
}

}  // namespace
}  // namespace qmv::graph::testing

namespace qmv::graph::testing {
namespace {

// A video renderer the user chose fails to be made while the connect core
// tries it: a message box (answered by the answer script) offers to switch
// the settings to a renderer that works.
TEST_F(FGManagerTest, AFailedVideoRendererOffersAWorkingOneInItsSettings) {
  CVendrakeApp app;
  app.m_pSettings = std::make_unique<CAppSettings>();
  CAppSettings& settings = *app.m_pSettings;
  const std::string answersLog = (qmv::testing::MakeTestDir("renderer-boxes") / "answers.log").string();
  setenv("QMV_ANSWERS_LOG", answersLog.c_str(), 1);

  // One row gives the class that fails, the answer to the box and whether the EVR's class key
  // exists, followed by the three settings expected afterwards and the start of the box's text.
  struct Case {
    const char* what;
    CLSID failed;
    const char* answer;
    bool evrRegistered;
    int dsVidRen;
    int subtitleRenderer;
    int hwAccel;
    const wchar_t* boxStart;  // empty: no box
  };
  const wchar_t* ownBox = L"The selected video renderer has failed to load.\n\nThe player will now fallback";
  const wchar_t* presenterBox = L"The selected video renderer has failed to load.\n\nThis problem is often caused";
  // Every case starts from 12, 4 and 7, so rows that keep these values expect no change. In the
  // first two rows a yes changes DSVidRen alone, to 11 with the EVR and 6 without. For the two
  // presenters a yes sets DSVidRen to 10 or 4 and also resets SubtitleRenderer to 1 and HWAccel to
  // 0.
  const Case cases[] = {
      {"madVR, yes, EVR registered", CLSID_madVRAllocatorPresenter, "yes", true, 11, 4, 7, ownBox},
      {"QMV renderer, yes, no EVR", CLSID_QmvVRAllocatorPresenter, "yes", false, 6, 4, 7, ownBox},
      {"Orvane renderer, no", CLSID_DXRAllocatorPresenter, "no", true, 12, 4, 7, ownBox},
      {"EVR presenter, yes, EVR registered", CLSID_EVRAllocatorPresenter, "yes", true, 10, 1, 0, presenterBox},
      {"VMR-9 presenter, yes, no EVR", CLSID_VMR9AllocatorPresenter, "yes", false, 4, 1, 0, presenterBox},
      {"EVR presenter, no", CLSID_EVRAllocatorPresenter, "no", false, 12, 4, 7, presenterBox},
      {"any other filter", graphtest::CLSID_GraphWiden, "yes", true, 12, 4, 7, L""},
  };
  // The system filters' entries are written once, on the first look at the
  // filter categories: written now, the EVR's can then be taken away for the
  // cases without it.
  {
    ATL::CComPtr<ICreateDevEnum> devices;
    ATL::CComPtr<IEnumMoniker> legacy;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devices)));
    // The result is ignored: the call is made for its side effect, the writing of the entries.
    devices->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, &legacy, 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 12 is none of the values a switch writes (11, 6, 10, 4), so an unchanged setting cannot be
    // mistaken for a changed one.
    settings.DSVidRen = 12;
    settings.SubtitleRenderer = 4;
    AppWriteProfileInt(L"Internal Filters\\LAVVideo\\HWAccel", L"HWAccel", 7);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"CLSID\\{FA10746C-9B63-4B6C-BC49-FC300EA5F256}");
    RegDeleteTreeW(HKEY_CLASSES_ROOT,
                   L"CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\{FA10746C-9B63-4B6C-BC49-FC300EA5F256}");
    // Both EVR entries were just deleted, whatever the previous case left. Here the bare class key
    // alone comes back, without its category instance, and that is enough for the cases that
    // expect the EVR to be found.
    if (c.evrRegistered) {
      HKEY key = nullptr;
      ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{FA10746C-9B63-4B6C-BC49-FC300EA5F256}", 0,
                                               nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
      RegCloseKey(key);
    }
    // The pattern fits the opening words of both boxes, so one rule answers whichever appears.
    const std::string rule = std::string("messagebox text=\"The selected video renderer*\" -> ") + c.answer;
    setenv("QMV_ANSWERS", rule.c_str(), 1);
    // The log is deleted for each case; otherwise a box from an earlier row could satisfy this
    // one.
    std::remove(answersLog.c_str());

    // Each case gets a manager of its own, so the candidate of one row cannot be tried in the
    // next.
    CTestManager* manager = new CTestManager();
    manager->NonDelegatingAddRef();
    ATL::CComPtr<IGraphBuilder2> graph;
    ASSERT_EQ(S_OK, manager->NonDelegatingQueryInterface(__uuidof(IGraphBuilder2), reinterpret_cast<void**>(&graph)));
    // Returning null makes Create fail with E_FAIL, and the descriptor's class id decides which
    // box, if any, appears.
    manager->AddTransform(new CMadeFilter(c.failed, L"Chosen renderer", [] { return nullptr; }));
    graphtest::Held<ToneSource> tone(new ToneSource(100, 50, 8));
    ASSERT_EQ(S_OK, graph->AddFilter(tone.filter(), L"Tone"));
    // The connection fails even when the answer is yes: the switch changes the settings and does
    // not retry with the other renderer.
    EXPECT_TRUE(FAILED(manager->ConnectInternal(tone->Out(), nullptr, true)));
    graph->RemoveFilter(tone.filter());
    graph.Release();
    manager->NonDelegatingRelease();

    EXPECT_EQ(c.dsVidRen, settings.DSVidRen);
    EXPECT_EQ(c.subtitleRenderer, settings.SubtitleRenderer);
    // The default of -1 keeps an absent entry apart from a stored 0, which two rows expect.
    EXPECT_EQ(c.hwAccel, AppGetProfileInt(L"Internal Filters\\LAVVideo\\HWAccel", L"HWAccel", -1));
    std::ifstream log(answersLog);
    // If no box was shown there may be no file at all; reading from the unopened stream then gives
    // an empty string, which is what the last row expects.
    std::string recorded((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    const CStringA start(c.boxStart);
    if (*c.boxStart) {
      // The record escapes line feeds; compare the text up to the first one.
      const std::string firstLine = std::string(start.GetString()).substr(0, start.Find('\n'));
      EXPECT_NE(std::string::npos, recorded.find(firstLine)) << recorded;
      // Both boxes share their first line, so a later phrase has to tell them apart. Comparing the
      // pointers is enough, because the rows store these very pointers.
      EXPECT_NE(std::string::npos, recorded.find(c.boxStart == ownBox ? "fallback" : "graphics driver")) << recorded;
    } else {
      EXPECT_EQ("", recorded);
    }
  }
  // Environment variables belong to the whole process, so the scripted answers would otherwise
  // reach the tests that run afterwards.
  unsetenv("QMV_ANSWERS");
  unsetenv("QMV_ANSWERS_LOG");
}

}  // namespace
}  // namespace qmv::graph::testing

namespace qmv::graph::testing {
namespace {

// An object that stands for one interface of a renderer's mixer.
class CMixerPart final : public qmv::platform::ComObject<IUnknown> {
 public:
  explicit CMixerPart(const IID& iid) : m_iid(iid) {}

 private:
  // Claims the one interface id it was given but returns a plain IUnknown. Holding, querying and
  // releasing the pointer works; calling a method of the claimed interface would not, as its table
  // has no such entry.
  void* Find(REFIID riid) override { return riid == m_iid ? static_cast<IUnknown*>(this) : ComObject::Find(riid); }

  IID m_iid;
};

// The overlay mixer's pin configuration, as a renderer's descriptor returns it.
class CPinConfig final : public qmv::platform::ComObject<IMixerPinConfig> {
 public:
  STDMETHODIMP SetRelativePosition(DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetRelativePosition(DWORD*, DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetZOrder(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetZOrder(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetColorKey(tagCOLORKEY*) override { return E_NOTIMPL; }
  STDMETHODIMP GetColorKey(tagCOLORKEY*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetBlendingParameter(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetBlendingParameter(DWORD*) override { return E_NOTIMPL; }
  // This pair of methods is the working part, as the test reads the mode back; the other methods
  // just refuse.
  STDMETHODIMP SetAspectRatioMode(AM_ASPECT_RATIO_MODE mode) override {
    m_mode = mode;
    return S_OK;
  }
  STDMETHODIMP GetAspectRatioMode(AM_ASPECT_RATIO_MODE* mode) override {
    *mode = m_mode;
    return S_OK;
  }
  STDMETHODIMP SetStreamTransparent(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetStreamTransparent(BOOL*) override { return E_NOTIMPL; }
  // Starts at a mode other than the stretched one the test expects, so the manager's call is what
  // makes the check pass.
  AM_ASPECT_RATIO_MODE m_mode = AM_ARMODE_CROP;
};

// A renderer with the VMR's aspect-ratio controls and mixer control and the
// EVR's service access (display control and video processor only).
class CMixingRenderer : public RecordingRenderer,
                        public IVMRAspectRatioControl,
                        public IVMRAspectRatioControl9,
                        public IMFGetService {
 public:
  // Several bases bring their own IUnknown. The macro sends their three methods to the filter's
  // owner, so that all interfaces share one identity and one reference count.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IVMRAspectRatioControl))
      return GetInterface(static_cast<IVMRAspectRatioControl*>(this), ppv);
    if (riid == __uuidof(IVMRAspectRatioControl9))
      return GetInterface(static_cast<IVMRAspectRatioControl9*>(this), ppv);
    if (riid == __uuidof(IMFGetService)) return GetInterface(static_cast<IMFGetService*>(this), ppv);
    // Each query makes a new object, so two pointers to the mixer control are not the same object,
    // unlike the interfaces above, which are the renderer itself.
    if (riid == IID_IVMRMixerControl9) return qmv::platform::HandOut(new CMixerPart(riid), riid, ppv);
    return RecordingRenderer::NonDelegatingQueryInterface(riid, ppv);
  }
  // Both controls record into one mode per interface.
  STDMETHODIMP GetAspectRatioMode(LPDWORD mode) override {
    *mode = m_vmrMode;
    return S_OK;
  }
  // Both aspect-ratio interfaces declare this method with the same signature, so one override
  // serves the two and a call through either raises the same counter.
  STDMETHODIMP SetAspectRatioMode(DWORD mode) override {
    m_vmrMode = mode;
    ++m_modeCalls;
    return S_OK;
  }
  STDMETHODIMP GetService(REFGUID service, REFIID riid, LPVOID* ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The service and the interface must match as a pair, so asking the mixer service for its
    // bitmap interface is refused.
    const bool offered = (service == MR_VIDEO_RENDER_SERVICE && riid == IID_IMFVideoDisplayControl) ||
                         (service == MR_VIDEO_MIXER_SERVICE && riid == IID_IMFVideoProcessor);
    if (!offered) return E_NOINTERFACE;
    return qmv::platform::HandOut(new CMixerPart(riid), riid, ppv);
  }
  DWORD m_vmrMode = VMR_ARMODE_LETTER_BOX;
  int m_modeCalls = 0;
};

TEST_F(FGManagerTest, AConnectedVideoRendererFillsItsWindowAndItsMixerIsKept) {
  graphtest::Held<ToneSource> tone(new ToneSource(100));
  graphtest::Held<CMixingRenderer> renderer(new CMixingRenderer());
  ATL::CComPtr<CPinConfig> pinConfig;
  // Attach takes over the reference the new object starts with; a plain assignment would add
  // another that nobody releases.
  pinConfig.Attach(new CPinConfig());
  IBaseFilter* rendererFilter = renderer.filter();
  m_manager->AddTransform(new CMadeFilter(graphtest::CLSID_GraphRecorder, L"Mixing renderer",
                                          [rendererFilter] { return rendererFilter; },
                                          {ATL::CComPtr<IUnknown>(pinConfig.p)}));
  ASSERT_EQ(S_OK, m_graph->AddFilter(tone.filter(), L"Tone"));
  ASSERT_TRUE(SUCCEEDED(m_manager->ConnectInternal(tone->Out(), nullptr, true)));

  // The pin configuration reached the manager as the descriptor's extra interface, while the modes
  // below were set through the renderer's own interfaces.
  EXPECT_EQ(AM_ARMODE_STRETCHED, pinConfig->m_mode);
  EXPECT_EQ(VMR_ARMODE_NONE, renderer->m_vmrMode);
  EXPECT_EQ(2, renderer->m_modeCalls);  // once through each control
  struct Kept {
    const char* what;
    IID iid;
    HRESULT found;
  };
  // The found interfaces come by three ways: the descriptor's extras for the pin configuration,
  // QueryInterface on the renderer for the mixer control, and GetService for the display control
  // and video processor. The two bitmap rows show that an interface the renderer refuses is simply
  // not kept.
  const Kept kept[] = {
      {"pin configuration", __uuidof(IMixerPinConfig), S_OK},
      {"mixer control", IID_IVMRMixerControl9, S_OK},
      {"mixer bitmap (not offered)", IID_IVMRMixerBitmap9, E_NOINTERFACE},
      {"display control", IID_IMFVideoDisplayControl, S_OK},
      {"video processor", IID_IMFVideoProcessor, S_OK},
      {"mixer bitmap service (not offered)", IID_IMFVideoMixerBitmap, E_NOINTERFACE},
  };
  for (const Kept& k : kept) {
    // Declared inside the loop so that it is empty for each lookup, and what was found is released
    // at the end of the pass.
    ATL::CComPtr<IUnknown> found;
    EXPECT_EQ(k.found, m_graph->FindFilterInterface(k.iid, reinterpret_cast<void**>(&found), FALSE)) << k.what;
  }
  // The filters leave the graph while the test still holds them; the fixture lets the manager go
  // later, in TearDown, after these locals are gone.
  for (IBaseFilter* f : {tone.filter(), rendererFilter}) m_graph->RemoveFilter(f);
}

}  // namespace
}  // namespace qmv::graph::testing
